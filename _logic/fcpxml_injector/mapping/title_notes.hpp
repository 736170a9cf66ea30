#pragma once
// The run's notes on its titles, from the start of a run to its finish.
//
// What the duration clamp must know of a title from the timeline as it
// came in, and which a cut or the subtitles change, is noted on the title
// itself, as an attribute under a name no editor writes. A note lives
// through these steps, each done here:
// 1. dropped from the input: whatever attribute of these names the input
//    holds, on any element, goes before the run reads the tree
//    (drop_input_notes), so every note the run meets is its own;
// 2. made at the start, on the titles as the source has them, before any
//    mode moves, cuts or replaces a title (note_titles);
// 3. read by the clamp, by a cut and by the subtitle clean-up
//    (is_noted_card, noted_end); copies of a noted title carry its notes;
// 4. moved or forgotten by a cut (move_title_end_notes,
//    forget_title_end_notes);
// 5. removed before the document is written (forget_title_notes), so no
//    written document holds one.
//
// The names, and the removal steps 1 and 5 share, are the subtitle
// injector's (subtitle_injector/run_notes.hpp): its command line drops an
// input's copies too, and that library is the one this program links.
#include <optional>

#include <libxml/tree.h>

#include "fcpxml_injector/timeline/run_state.hpp"
#include "subtitle_injector/run_notes.hpp"

namespace quillomark::fcpxml_injector::detail {

// A title card (subtitle_injector::TitleCards::is_title_card): a title on a gap whose
// connected items show no picture, the gap holding nothing or only sound,
// and not one the subtitle injection wrote. A cut may give the gap's piece
// a piece of b-roll that ran over it; the title on it is still the card it
// was. Its value is "1".
using subtitle_injector::TITLE_CARD_NOTE;
// A title that ran past the storyline's end, where it ends: it keeps that
// end as what hangs past the storyline (a music bed) keeps its own. Its
// value is a time.
using subtitle_injector::TITLE_END_NOTE;

// The spine's children whose connected titles are noted and clamped: the
// clips (asset-clip, mc-clip, clip), and the gaps, whose titles show like
// any other: they bound the title before them and are bounded in turn.
bool is_title_host(const xmlNode* n);

// Step 1: removes both notes from `root` and every element below it.
void drop_input_notes(xmlNode* root);

// Step 2: notes the titles with a lane connected to the spine's
// asset-clip, mc-clip, clip and gap children (their direct children):
// TITLE_CARD_NOTE on the title cards, TITLE_END_NOTE on those that end past
// the storyline's end (the latest end of the spine's children, empty gaps
// included). A title whose times cannot be read gets no end note (the
// clamp reports it). Nothing else changes.
void note_titles(xmlNode* spine);

// Whether `title` was noted a title card at the start of the run (its
// copies too): no title shortens it and the clamp never lengthens it, a
// cut shortens it with its gap, the subtitle clean-up leaves it and the
// subtitles over it stand on a lane above it.
bool is_noted_card(const xmlNode* title);

// The end noted on `title`, nullopt when it has none. Throws the time
// conversion's error for a note that is no time.
std::optional<Rational> noted_end(const xmlNode* title);

// Step 4: moves the end noted on every title under `spine` by `by` (a cut
// kept the storyline's last frame and moved it so); returns the latest end
// now noted, nullopt when no title carries one.
std::optional<Rational> move_title_end_notes(xmlNode* spine, const Rational& by);

// Step 4: removes the end notes under `spine` (a cut lost the storyline's
// last frame: what ran past it stops with the picture).
void forget_title_end_notes(xmlNode* spine);

// Step 5: removes every note from `node` and every element below it (the
// spine, or the whole document).
void forget_title_notes(xmlNode* node);

}  // namespace quillomark::fcpxml_injector::detail
