#include "fcpxml_injector/modes/subtitle_mode.hpp"

#include "fcpxml_injector/modes/project_renaming.hpp"
#include "fcpxml_injector/modes/subtitle_stage.hpp"

namespace quillomark::fcpxml_injector {

std::string run_subtitle_mode(RunContext& run) {
  run_subtitle_stage(run, SUBTITLE_MODE_LINES);
  return rename_project(run.root(), SUFFIX_SUBTITLES, run.args.project_name);
}

}  // namespace quillomark::fcpxml_injector
