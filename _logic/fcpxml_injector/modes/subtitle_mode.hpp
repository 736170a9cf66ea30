#pragma once
// The subtitle mode: subtitle titles on the exported timeline as it
// stands, nothing cut. The timeline is not structurally validated; the
// titles go onto the project's own storyline.
#include <string>

#include "fcpxml_injector/modes/run_context.hpp"

namespace quillomark::fcpxml_injector {

// The other modes meet a document without the storyline they work on in
// the structural validation, which this mode skips: it is refused up front
// with the same coded violation, noSpine.
void require_storyline(const RunState& st);

// The subtitle stage on the uncut timeline, then the renaming with the
// subtitles suffix; returns the new project name for the finish. A document
// without a project is refused before any subtitle work, with the failure
// the renaming would give it (require_project), as in every other mode.
std::string run_subtitle_mode(RunContext& run);

}  // namespace quillomark::fcpxml_injector
