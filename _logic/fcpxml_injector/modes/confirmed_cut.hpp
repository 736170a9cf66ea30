#pragma once
// The confirmed cut, second half of the cut review: the marker-only mode
// left a cut marker on each proposed cut, the user ticked the ones to take
// (completed="1") and exported again. Every storyline clip is split right
// after each ticked marker's frame and the pieces are laid end to end: no
// media is removed, so the new storyline is exactly as long as the old.
// Every plain marker of the storyline clips is consumed; chapter markers
// move onto the piece that shows them; connected titles, overlays and
// captions follow the pieces (a caption whole, in pieces that add up to
// its length).
#include <optional>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "fcpxml_injector/modes/run_context.hpp"
#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector {

struct ConfirmedCutResult {
  int clips = 0;                   // pieces on the new storyline
  int subtitle = 0;                // chapter markers carried onto pieces
  std::string kind;                // the entries' one kind, or "mixed"
  int accepted_cuts = 0;           // markers with completed="1"
  int rejected_or_unreviewed = 0;  // every other marker
  std::optional<int> overlays;     // present when overlays were lifted off the old clips
  std::optional<int> captions;     // caption pieces; present when captions were lifted
};

// Rebuilds `spine` in place (see above), removing its empty gaps too, lays
// the pieces from the sequence's tcStart, clamps the connected titles and
// sets the sequence's duration. Pieces are named with "_01", "_02"... per
// clip. Throws the ConstraintViolation noEntries (no entries) or
// noAcceptedCuts (no ticked marker) before the tree changes; a marker
// start that is no time throws its conversion error, also before. The
// entries' elements leave the tree and are freed.
ConfirmedCutResult apply_confirmed_cut(RunState& st, xmlNode* spine, const std::vector<ClipEntry>& clip_entries);

// The mode: the cut (its violations answer with the wire line), the
// summary line and the renaming; returns the new project name.
std::string run_confirmed_cut(RunContext& run);

}  // namespace quillomark::fcpxml_injector
