#pragma once
// The review form of a silence cut: the proposed cuts (and, when asked, the
// subtitle starts) as markers on the clips as they stand, for the editor to
// tick in the editor; nothing is split, moved or removed.
#include <string>

#include "fcpxml_injector/modes/run_context.hpp"

namespace quillomark::fcpxml_injector {

// Places the markers and renames the project with the review suffix;
// returns the new project name for the finish.
std::string run_marker_only(RunContext& run);

}  // namespace quillomark::fcpxml_injector
