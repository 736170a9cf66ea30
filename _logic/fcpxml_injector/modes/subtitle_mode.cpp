/*
 * Runs the subtitle mode: project check, the subtitle stage with its own lines, then the renaming;
 * require_storyline guards the spine beforehand.
 */
#include "fcpxml_injector/modes/subtitle_mode.hpp"

#include "fcpxml_injector/modes/project_renaming.hpp"
#include "fcpxml_injector/modes/subtitle_stage.hpp"
#include "fcpxml_injector/timeline/validation.hpp"
#include "fcpxml_injector/timeline/violation.hpp"

namespace quillomark::fcpxml_injector {

void require_storyline(const RunState& st) {
  // A null primary spine counts as no storyline.
  if (!primary_spine(st)) throw ConstraintViolation(ViolationCode::noSpine, "<spine>을 찾을 수 없다");
}

std::string run_subtitle_mode(RunContext& run) {
  require_project(run.root());
  run_subtitle_stage(run, SUBTITLE_MODE_LINES);
  return rename_project(run.root(), SUFFIX_SUBTITLES, run.args.project_name);
}

}  // namespace quillomark::fcpxml_injector
