#pragma once
// Structural validation: the one shape of timeline the injector rebuilds
// (one primary storyline of asset, multicam and container clips end to
// end, with empty or media-carrying gaps between them), and its clips as
// clip entries. Any other shape is refused with a ConstraintViolation.
#include <vector>

#include <libxml/tree.h>

#include "fcpxml_injector/timeline/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector {

// The primary storyline: the spine of the run's sequence (the project's,
// never a compound clip's in the resources, nor a spine outside any
// sequence, which is a clip's own storyline). nullptr when there is none.
xmlNode* primary_spine(const RunState& st);

// Starts the run on `root` (set_timebase_from_root), reads the sequence's
// tcStart into st.tc_start_frames, checks the storyline in a fixed order
// and returns its clip entries in spine order, their sequence frames
// counted from tcStart. The first failing check throws its
// ConstraintViolation; a time attribute that cannot be read throws the
// conversion's own error. The tree is not changed. With
// `allow_existing_markers` false a marker or chapter marker directly on a
// spine clip is refused (marker injection must never write over them).
// A connected storyline (connectedStoryline) or an audition
// (unsupportedElement) directly on a storyline clip or on any gap, empty
// or not, or anywhere inside an item a cut carries off one (an item on a
// lane, or a caption or title without a lane on a clip other than a
// container), is refused: no cut could carry it. Gaps side by side cover a
// hole between two clips together, as one gap covering it does.
std::vector<ClipEntry> validate_constraints(RunState& st, xmlNode* root, bool allow_existing_markers = false);

}  // namespace quillomark::fcpxml_injector
