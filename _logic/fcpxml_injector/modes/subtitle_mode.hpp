#pragma once
// The subtitle mode: subtitle titles on the exported timeline as it
// stands, nothing cut. The timeline is not structurally validated; the
// titles go onto the project's own storyline.
#include <string>

#include "fcpxml_injector/modes/run_context.hpp"

namespace quillomark::fcpxml_injector {

// The other modes meet a document without the project's storyline in the
// structural validation, which this mode skips: it is refused up front
// with the same coded violations, noSpine without the project's spine,
// noProject without a project (the renaming at the end needs it), never as
// an unexpected failure halfway through.
void require_project_storyline(const RunState& st);

// The subtitle stage on the uncut timeline, then the renaming with the
// subtitles suffix; returns the new project name for the finish.
std::string run_subtitle_mode(RunContext& run);

}  // namespace quillomark::fcpxml_injector
