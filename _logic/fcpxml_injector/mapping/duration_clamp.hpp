#pragma once
// Subtitle durations on the finished storyline: connected titles never
// overlap one another and never outlast the picture.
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
// to its bound (lengthened
// or shortened); without it only a title that runs past its bound is cut
// to it. A rewritten duration is written reduced with its slash
// ("3003/2000s", "5/1s"). Offsets and starts never change. Returns the
// number of durations rewritten. A title without a duration, or a time
// that cannot be read, throws the conversion's error; titles rewritten
// before it stay rewritten.
int clamp_subtitle_durations(const RunState& st, xmlNode* spine);

}  // namespace quillomark::fcpxml_injector::detail
