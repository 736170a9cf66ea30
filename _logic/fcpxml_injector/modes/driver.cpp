#include "fcpxml_injector/modes/driver.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/fcp_time.hpp"
#include "core/file_checks.hpp"
#include "core/quoted_text.hpp"
#include "core/text.hpp"
#include "core/time_refusal.hpp"
#include "core/work_folder.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/failure.hpp"
#include "fcpxml_injector/mapping/title_notes.hpp"
#include "fcpxml_injector/modes/analysis_stage.hpp"
#include "fcpxml_injector/modes/chapter_only.hpp"
#include "fcpxml_injector/modes/confirmed_cut.hpp"
#include "fcpxml_injector/modes/cut_modes.hpp"
#include "fcpxml_injector/modes/finishing.hpp"
#include "fcpxml_injector/modes/marker_only_mode.hpp"
#include "fcpxml_injector/modes/review_reroute.hpp"
#include "fcpxml_injector/modes/run_context.hpp"
#include "fcpxml_injector/modes/spine_rebuild.hpp"
#include "fcpxml_injector/modes/split_preview.hpp"
#include "fcpxml_injector/modes/subtitle_mode.hpp"
#include "fcpxml_injector/modes/unified_mode.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/validation.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// The output may replace the source (the new timeline is complete in
// memory before it is written) but never another input of the run, a
// source named before it included, and never a folder or special file.
void _check_output(const RunContext& run) {
  core::check_output_target(run.args.output_xml, run.args.kept_from_output());
  // The self-check report is written by every run that finishes: checked
  // the same way, the source included.
  core::check_output_target(selfcheck_report_path(core::work_folder()), run.args.documents_read());
}

// The frame grid of the run is the sequence's: a sequence without a
// format, a format without a frameDuration, or one that is not a positive
// time the grid was read from, would leave the cut on a grid the timeline
// does not have. Refused as a timeline the injector cannot edit.
void _require_sequence_frame(const RunState& st) {
  const auto refuse = [](const std::string& detail) {
    throw ConstraintViolation(ViolationCode::invalidFrameDuration, detail);
  };
  const xmlNode* sequence = st.index.sequence;
  if (!sequence) refuse("<sequence>를 찾을 수 없다");
  const std::string format_id = core::get_attr(sequence, "format").value_or("");
  if (format_id.empty()) refuse("<sequence>에 format 이 없다");
  const xmlNode* format = st.index.format(format_id);
  if (!format) refuse("format " + core::quoted_text(format_id) + " 를 찾을 수 없다");
  const std::optional<std::string> text = core::get_attr(format, "frameDuration");
  if (!text) refuse("format " + core::quoted_text(format_id) + " 에 frameDuration 이 없다");
  // What it declares was judged with the storyline's times
  // (require_readable_sequence_frame).
}

std::string _clip_kind_log(const std::optional<std::vector<ClipEntry>>& entries) {
  return !entries || entries->empty() ? "subtitle-mode" : detail::kind_label(*entries);
}

std::string _dispatch(RunContext& run) {
  switch (run.args.mode) {
    case RunMode::chapter_only: return run_chapter_only(run);
    case RunMode::subtitle: return run_subtitle_mode(run);
    case RunMode::unified: return run_unified(run);
    case RunMode::confirmed_cut: return run_confirmed_cut(run);
    case RunMode::marker_only: require_analysis_json(run); return run_marker_only(run);
    case RunMode::auto_cut:
    case RunMode::smart_cut: break;
  }
  require_analysis_json(run);
  return run_cut_mode(run);
}

// The run once its timeline is parsed.
int _run_on_document(RunContext& run) {
  if (run.args.validate_only) {
    report_violations([&] { return validate_constraints(run.st, run.root(), true); });
    report_violations([&] { _require_sequence_frame(run.st); });
    run.say("[validate] OK");
    return 0;
  }
  _check_output(run);
  // The notes the run makes are its own (title_notes.hpp).
  detail::drop_input_notes(run.root());
  set_timebase_from_root(run.st, run.root());
  run_review_reroute(run);

  const bool allow_markers = run.args.mode != RunMode::marker_only;
  if (run.args.mode != RunMode::subtitle) {
    run.clip_entries = report_violations([&] { return validate_constraints(run.st, run.root(), allow_markers); });
  } else {
    report_violations([&] { require_storyline(run.st); });
  }
  if (run.clip_entries) report_violations([&] { _require_sequence_frame(run.st); });
  run.clip_kind_log = _clip_kind_log(run.clip_entries);
  run.say("[input] mode=" + std::string(mode_name(run.args.mode)) + ", clip_kind=" + run.clip_kind_log);
  run.spine = primary_spine(run.st);
  run.source_held_titles = core::first_descendant(run.root(), "title") != nullptr;
  // Before any mode moves, cuts or replaces a title.
  if (run.spine) detail::note_titles(run.spine);

  const std::string new_name = _dispatch(run);
  return finish_run(run, new_name);
}

}  // namespace

int run(const InjectorArgs& args) {
  RunContext run;
  run.args = args;
  run.st.subtitle_tiling = !run.args.no_subtitle_tiling;
  // The preview reads only the transcript: the timeline is never opened.
  if (run.args.split_preview_out) return run_split_preview(run.args);

  run.doc = core::parse_xml_file(run.args.source_xml);
  return core::refuse_unreadable_times(
      run.args.source_xml, [](const std::string& refusal) { return InjectorError(refusal); },
      [&] { return _run_on_document(run); });
}

}  // namespace quillomark::fcpxml_injector
