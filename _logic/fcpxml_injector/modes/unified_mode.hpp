#pragma once
// The unified mode, the main task in one run: the storyline cut to the
// kept ranges of an analysis (with markers at the cuts when asked), then
// subtitle titles whose times were first moved onto the cut timeline.
// --apply-silence-cut and --add-cut-markers each ask for the cut,
// --inject-subtitles for the subtitles; at least one is needed. Only the
// cut reads the analysis.
#include <string>

#include "fcpxml_injector/modes/run_context.hpp"

namespace quillomark::fcpxml_injector {

// Runs the stages asked for and renames the project with the quillomark
// suffix; returns the new name for the finish. The cut also takes the
// removed ranges and the user's markers of the reviewed subtitles document.
// Refusals throw InjectorError; a violation of the cut answers with the
// wire line.
std::string run_unified(RunContext& run);

}  // namespace quillomark::fcpxml_injector
