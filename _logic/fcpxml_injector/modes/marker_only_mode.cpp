/*
 * Loads the mode's analysis, puts cut markers (and subtitle markers when --subtitles is on) on the
 * storyline's clips without changing them, logs both counts and renames the project with the
 * review suffix.
 */
#include "fcpxml_injector/modes/marker_only_mode.hpp"

#include "fcpxml_injector/modes/analysis_stage.hpp"
#include "fcpxml_injector/modes/project_renaming.hpp"
#include "fcpxml_injector/timeline/marker_only.hpp"

namespace quillomark::fcpxml_injector {

std::string run_marker_only(RunContext& run) {
  const Analysis analysis = load_mode_analysis(run);
  // Dereferences clip_entries, so the set-up must have filled it; the run context leaves it absent
  // in subtitle mode.
  const MarkerCounts counts = inject_markers_only(run.st, analysis, *run.clip_entries, run.args.subtitles);
  run.say("[marker_only] kind=" + run.clip_kind_log + ", 자막=" + std::to_string(counts.subtitle) +
          ", 컷마커=" + std::to_string(counts.cut));
  return rename_project(run.root(), SUFFIX_REVIEW, run.args.project_name);
}

}  // namespace quillomark::fcpxml_injector
