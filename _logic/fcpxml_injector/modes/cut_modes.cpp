/*
 * Runs the auto_cut and smart_cut modes: it loads the analysis, checks its type against the mode
 * and mends its kept ranges. It then applies the cut with violations reported, logs a summary and
 * renames the project.
 */
#include "fcpxml_injector/modes/cut_modes.hpp"

#include <string>
#include <utility>

#include "fcpxml_injector/failure.hpp"
#include "fcpxml_injector/modes/analysis_stage.hpp"
#include "fcpxml_injector/modes/auto_cut.hpp"
#include "fcpxml_injector/modes/project_renaming.hpp"

namespace quillomark::fcpxml_injector {

std::string run_cut_mode(RunContext& run) {
  const RunMode mode = run.args.mode;
  Analysis analysis = load_mode_analysis(run);
  const std::string type = analysis.analysis_type;
  const std::string quoted = "'" + type + "'";
  // The type checks come before mending and cutting, so a mismatched analysis stops the run with
  // the tree untouched.
  if (mode == RunMode::smart_cut && type != "smart_cut")
    throw InjectorError("--mode smart_cut은 analysis_type='smart_cut'이 필요하다 (현재: " + quoted + ")");
  if (mode == RunMode::auto_cut && type != "silence" && type != "transcript")
    throw InjectorError("--mode auto_cut은 analysis_type='silence' 또는 'transcript'가 필요하다 (현재: " + quoted +
                        "). Smart Cut JSON이면 --mode smart_cut 사용.");
  analysis = mend_kept_ranges(run, std::move(analysis));

  const CutSummary summary = report_violations([&] {
    return apply_auto_cut(run.st, run.spine, *run.clip_entries, analysis,
                          {.include_subtitles = run.args.subtitles});
  });
  // After apply_auto_cut the entries' elements are freed, so the entries are dropped to keep later
  // code from reading them.
  run.clip_entries.reset();  // their elements left the tree with the cut
  run.say("[" + std::string(mode_name(mode)) + "] kind=" + summary.kind + ", clips=" + std::to_string(summary.clips) +
          ", 자막=" + std::to_string(summary.subtitle) + ", 컷마커=" + std::to_string(summary.cut));
  return rename_project(run.root(), SUFFIX_QUILLOMARK, run.args.project_name);
}

}  // namespace quillomark::fcpxml_injector
