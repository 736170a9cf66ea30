#pragma once
// Subtitle durations on the finished storyline: connected titles never
// overlap one another and never outlast the picture.
#include <optional>
#include <string_view>

#include <libxml/tree.h>

#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector::detail {

// Every title with a lane below the spine's asset-clip, mc-clip, clip and
// gap children (any depth, any lane; not one inside an item on a lane,
// whose time is that item's), in order of its timeline start (host
// offset + title offset - host start, stable), is bounded by the start of
// the next one, the last by the latest clip end (a gap ends no picture).
// The bound is floored to whole sequence frames; less than one frame of
// room leaves a title as it is. With st.subtitle_tiling every title is set
// to its bound (lengthened or shortened); without it only a title that
// runs past its bound is cut to it. Two kinds of title, known by the notes
// of note_titles, keep their own length, tiling or not:
// - a title card (TITLE_CARD_NOTE) is only cut to its bound, never
//   lengthened to it;
// - the last title, when it ran past the storyline's end (TITLE_END_NOTE),
//   may keep what it has of its noted end past the end of the picture; it
//   is cut to that end, and lengthened past the picture by nothing.
// A rewritten duration is written reduced with its slash ("3003/2000s",
// "5/1s"). Offsets and starts never change. Returns the number of
// durations rewritten. A title without a duration, or a time that cannot
// be read, throws the conversion's error; titles rewritten before it stay
// rewritten.
int clamp_subtitle_durations(const RunState& st, xmlNode* spine);

// What the clamp must know of a title from the timeline as it came in,
// which a cut or the subtitles change: it is noted on the title, as an
// attribute, from the start of a run until its finish removes every note
// (forget_title_notes) before the document is written, so no written
// document holds one. Copies of a noted title carry its notes.
//
// A title card (subtitle_injector::is_title_card): a title on a gap whose
// connected items show no picture, the gap holding nothing or only sound,
// and not one the subtitle injection wrote. A cut may give the gap's piece
// a piece of b-roll that ran over it; the title on it is still the card it
// was. Its value is "1".
inline constexpr std::string_view TITLE_CARD_NOTE = "quillomark-title-card";
// A title that ran past the storyline's end, where it ends: it keeps that
// end as what hangs past the storyline (a music bed) keeps its own. Its
// value is a time.
inline constexpr std::string_view TITLE_END_NOTE = "quillomark-end-past-storyline";

// Notes the titles with a lane connected to the spine's asset-clip,
// mc-clip, clip and gap children (their direct children): TITLE_CARD_NOTE
// on the title cards, TITLE_END_NOTE on those that end
// past the storyline's end (the latest end of the spine's children, empty
// gaps included). A title whose times cannot be read gets no end note (the
// clamp reports it). Nothing else changes.
void note_titles(xmlNode* spine);

// Whether `title` was noted a title card at the start of the run (its
// copies too): the clamp never lengthens it, a cut shortens it with its
// gap, and the subtitle clean-up leaves it.
bool is_noted_card(const xmlNode* title);

// Moves the end noted on every title under `spine` by `by` (a cut kept the
// storyline's last frame and moved it so); returns the latest end now
// noted, nullopt when no title carries one.
std::optional<Rational> move_title_end_notes(xmlNode* spine, const Rational& by);

// Removes the end notes under `spine` (a cut lost the storyline's last
// frame: what ran past it stops with the picture).
void forget_title_end_notes(xmlNode* spine);

// Removes every note under `node` (the spine, or the whole document).
void forget_title_notes(xmlNode* node);

}  // namespace quillomark::fcpxml_injector::detail
