/*
 * Turns a subtitle-only run over a reviewed document with deletions into a unified cut.
 * run_review_reroute checks and loads the removed ranges, validates the timeline, and subtracts
 * the ranges from the sequence length to get kept ranges. It writes those beside the output as a
 * silence analysis. The run's options are rewritten only after that write succeeds, so any earlier
 * failure leaves them as parsed. Reported violations and the missing-project violation pass
 * through unchanged; every other failure becomes an InjectorError.
 */
#include "fcpxml_injector/modes/review_reroute.hpp"

#include <algorithm>
#include <string>

#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/failure.hpp"
#include "fcpxml_injector/modes/document_values.hpp"
#include "fcpxml_injector/modes/project_renaming.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/validation.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// The reroute's own failures, reported with their reason.
class RerouteFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

double _sequence_seconds(const RunState& st) {
  const xmlNode* sequence = st.index.sequence;
  // These RerouteFailures are caught in run_review_reroute and reported inside its "재라우팅 실패(...)"
  // error.
  if (!sequence) throw RerouteFailure("sequence 없음");
  const auto duration = core::get_attr(sequence, "duration");
  if (!duration) throw RerouteFailure("sequence duration 없음");
  // The duration text is read as frames of the run's sequence rate, then turned into seconds.
  return frames_to_sec(st, fcp_time_to_frames(st, *duration));
}

std::filesystem::path _write_synthetic(const RunContext& run, const std::vector<detail::KeptRange>& kept) {
  const std::filesystem::path& output = run.args.output_xml;
  // A bare file name as output puts the synthetic analysis in the current folder.
  const std::filesystem::path folder = output.has_parent_path() ? output.parent_path() : std::filesystem::path(".");
  core::make_folders(folder);
  const std::filesystem::path target = folder / REVIEW_SYNTHETIC_ANALYSIS;
  // Never over one of the run's own documents.
  core::write_json_file(target, detail::synthetic_analysis(kept),
                        {.style = core::JsonStyle::one_line, .ensure_ascii = true}, run.args.documents_read());
  return target;
}

}  // namespace

void check_removed_ranges(const std::optional<std::filesystem::path>& subtitles_json) {
  // An absent, non-regular, unreadable or non-object document returns silently here.
  if (!subtitles_json || core::file_kind(*subtitles_json) != core::FileKind::regular) return;
  core::Json doc;
  try {
    doc = core::read_json_file(*subtitles_json);
  } catch (const std::exception&) {
    return;
  }
  if (!doc.is_object()) return;
  const auto ranges = doc.find("removed_ranges");
  // A removed_ranges that fails json_truthy counts as no deletion and is not checked further.
  if (ranges == doc.end() || !json_truthy(*ranges)) return;
  const auto refuse = [](const std::string& what) {
    throw InjectorError("review 문서의 " + what + " — 사용자가 삭제한 구간을 무시한 타임라인은 만들지 않는다");
  };
  if (!ranges->is_array()) refuse("removed_ranges 가 [start, end] 목록이 아니다");
  for (std::size_t i = 0; i < ranges->size(); ++i) {
    const core::Json& range = (*ranges)[i];
    const std::string name = "removed_ranges[" + std::to_string(i) + "]";
    // Entries need at least two elements; any beyond the first two are not read.
    if (!range.is_array() || range.size() < 2) refuse(name + " 가 [start, end] 가 아니다");
    const std::optional<double> start = review_seconds(range[0]);
    const std::optional<double> end = review_seconds(range[1]);
    if (!start || !end) refuse(name + " 의 start/end 가 유한한 숫자가 아니다");
    // Written as !(end > start), so equal bounds are refused: [5, 5] ends the run.
    if (!(*end > *start))
      refuse(name + " 가 시작(" + core::format_float(*start) + "s) 전이나 그 자리에서 끝남 (" +
             core::format_float(*end) + "s)");
  }
}

namespace detail {

bool needs_review_cut_synth(const InjectorArgs& args) {
  // Subtitle mode always qualifies; unified only when it would neither cut nor mark cuts.
  if (args.mode == RunMode::subtitle) return true;
  return args.mode == RunMode::unified && !args.apply_silence_cut && !args.add_cut_markers;
}

std::vector<KeptRange> kept_ranges(double total_sec, std::vector<RemovedRange> removed) {
  // Sorting lets one forward cursor sweep merge overlapping and touching ranges.
  std::sort(removed.begin(), removed.end(), [](const RemovedRange& a, const RemovedRange& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::vector<KeptRange> kept;
  double cursor = 0.0;
  for (const RemovedRange& r : removed) {
    // Example: total 10 with removed [2,4], [3,6], [8,12] keeps [0,2] and [6,8]; touching [2,4],
    // [4,5] merge because 4 > 4 is false.
    if (cursor < total_sec && r.start > cursor) kept.push_back({cursor, std::min(r.start, total_sec)});
    cursor = std::max(cursor, r.end);
  }
  // The tail after the last removal is kept only when the cursor stopped short of the end.
  if (cursor < total_sec) kept.push_back({cursor, total_sec});
  for (std::size_t i = 0; i < kept.size(); ++i) kept[i].whisper_segment_idx = static_cast<long long>(i);
  return kept;
}

core::Json synthetic_analysis(const std::vector<KeptRange>& kept) {
  core::Json segments = core::Json::array();
  for (const KeptRange& k : kept)
    segments.push_back({{"start", k.start}, {"end", k.end}, {"whisper_segment_idx", k.whisper_segment_idx}});
  // Shaped as a silence analysis so the unified mode's cut reads it like any other.
  return {{"analysis_type", "silence"}, {"segments", std::move(segments)}};
}

}  // namespace detail

void run_review_reroute(RunContext& run) {
  if (!detail::needs_review_cut_synth(run.args)) return;
  check_removed_ranges(run.args.subtitles_json);
  const ReviewExtras extras = load_review_extras(run.args.subtitles_json);
  // Without removed ranges the run goes on exactly as asked.
  if (extras.removed.empty()) return;

  std::filesystem::path synthetic;
  std::size_t kept_count = 0;
  try {
    // The timeline is validated before any file is written; a violation leaves through the first
    // catch with its wire line.
    report_violations([&] { return validate_constraints(run.st, run.root(), true); });
    const std::vector<detail::KeptRange> kept = detail::kept_ranges(_sequence_seconds(run.st), extras.removed);
    // Removed ranges that cover the whole sequence leave nothing to cut to and are refused.
    if (kept.empty()) throw RerouteFailure("removed 가 전체를 덮음");
    // Without a project the run could only end at the renaming: refused
    // before the synthetic analysis is written, so it leaves nothing behind.
    require_project(run.root());
    synthetic = _write_synthetic(run, kept);
    kept_count = kept.size();
  } catch (const ReportedViolation&) {
    throw;
  } catch (const ConstraintViolation&) {
    throw;  // the missing project, answered as in every mode
  } catch (const std::exception& e) {
    // A time of the timeline that cannot be read is the input's fault,
    // named as in every mode.
    if (auto refusal = unreadable_time_error(run.args.source_xml, e)) throw *refusal;
    throw InjectorError(std::string("[review.cut] 재라우팅 실패(") + core::escape_controls(e.what()) +
                        ") — 사용자가 삭제한 구간을 무시한 타임라인은 만들지 않는다");
  }
  InjectorArgs& args = run.args;
  args.analysis_json = synthetic;
  // Read in --analysis-json's place from now on: the timeline replaces it
  // no more than the analysis it was given.
  args.inputs.add("--analysis-json", synthetic.string(), true);
  // Overwrites the mode switches so the unified mode cuts to the synthetic analysis and writes
  // subtitles, without cut markers.
  args.mode = RunMode::unified;
  args.apply_silence_cut = true;
  args.inject_subtitles = true;
  args.add_cut_markers = false;
  run.say("[review.cut] 무컷 진입 + 구간 삭제 " + std::to_string(extras.removed.size()) +
          "건 → unified 재라우팅 (보존 " + std::to_string(kept_count) + " 구간)");
}

}  // namespace quillomark::fcpxml_injector
