#pragma once
// The subtitle mode: subtitle titles on the exported timeline as it
// stands, nothing cut. The timeline is not structurally validated; the
// titles go onto the project's own storyline.
#include <string>

#include "fcpxml_injector/modes/run_context.hpp"

namespace quillomark::fcpxml_injector {

// The subtitle stage on the uncut timeline, then the renaming with the
// subtitles suffix; returns the new project name for the finish.
std::string run_subtitle_mode(RunContext& run);

}  // namespace quillomark::fcpxml_injector
