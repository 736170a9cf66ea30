#include "fcpxml_injector/modes/unified_mode.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/item_place.hpp"
#include "core/numbers.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/failure.hpp"
#include "fcpxml_injector/mapping/cut_mapping.hpp"
#include "fcpxml_injector/mapping/event_transform.hpp"
#include "fcpxml_injector/modes/analysis_stage.hpp"
#include "fcpxml_injector/modes/auto_cut.hpp"
#include "fcpxml_injector/modes/project_renaming.hpp"
#include "fcpxml_injector/modes/review_reroute.hpp"
#include "fcpxml_injector/modes/subtitle_stage.hpp"
#include "fcpxml_injector/timeline/analysis_loading.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/media_lookups.hpp"
#include "fcpxml_injector/timeline/segment_mapping.hpp"
#include "subtitle_injector/run_notes.hpp"
#include "subtitle_injector/spine_cleanup.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// The analysis the cut used and the clips it was cut from (their frames
// only: the elements left the tree with the cut).
struct CutStage {
  Analysis analysis;
  std::vector<ClipEntry> entries;
};

// The review's markers count from the start of the source timeline; one
// at a negative time or at or past its end has no frame to stand on. Such
// markers are dropped with one line that counts them.
void _drop_markers_off_the_timeline(const RunContext& run, const std::vector<ClipEntry>& entries,
                                    std::vector<ReviewMarker>& markers) {
  if (markers.empty() || entries.empty()) return;
  const SeqFrames end_f = timeline_end_frames(entries);
  const double end_sec = frames_to_sec(run.st, end_f.count());
  const auto off_the_timeline = [&](const ReviewMarker& m) {
    // Far outside needs no frame (and gets none that could overflow).
    if (m.t < -1.0 || m.t > end_sec + 1.0) return true;
    const SeqFrames f = sec_to_seq_frames(run.st, m.t);
    return f < SeqFrames() || f >= end_f;
  };
  const std::size_t dropped = std::erase_if(markers, off_the_timeline);
  if (dropped != 0)
    run.say("[review.markers][warn] 타임라인(0s ~ " + core::format_float(end_sec) + "s) 밖 사용자 마커 " +
            std::to_string(dropped) + "개 버림");
}

// A run that writes subtitles takes out those of earlier runs before it
// writes its own, so they play no part in what its cut keeps: a gap that is
// a storyline item only for titles its clean-up takes out (an earlier cut
// kept a piece of it for one, holding nothing else) is left out of the
// entries and goes as an empty gap goes. The cut is then the one the same
// run makes on the timeline without those subtitles. Kept as they are when
// nothing else would be left to cut. The clean-up is asked with the cards
// the subtitle stage hands it.
void _leave_out_gaps_of_old_subtitles(const xmlNode* spine, std::vector<ClipEntry>& entries) {
  std::optional<subtitle_injector::TitleCleanupRule> cleanup;
  const auto only_old_subtitles = [&](const ClipEntry& e) {
    if (e.kind != ClipKind::gap || !detail::holds_only_lane_titles(e.elem)) return false;
    if (!cleanup) cleanup.emplace(spine, STAGE_KEEPS_TITLE);
    for (const xmlNode* title : core::child_elements(e.elem, "title")) {
      const auto lane = core::get_attr(title, "lane");
      if (lane && !lane->empty() && !cleanup->takes_out(title)) return false;
    }
    return true;
  };
  if (std::all_of(entries.begin(), entries.end(), only_old_subtitles)) return;
  std::erase_if(entries, only_old_subtitles);
}

// Subtitles given, and not one left to place once moved onto the cut
// timeline: a result without them would pass for the one asked for (and
// the subtitle clean-up would still take the user's lower thirds). Refused
// with why: only stretches of recognised speech carry subtitles across a
// cut, and an analysis without any (the silence analysis of silence_detect
// numbers none) carries none; else every subtitle lies off the speech the
// analysis recognised.
InjectorError _no_subtitle_moved(const Analysis& analysis, const std::vector<CutMappingRow>& mapping,
                                 std::size_t given) {
  const std::string nothing = "subtitle 주입 실패: 자막을 하나도 배치하지 못함 - ";
  const bool speech = std::any_of(mapping.begin(), mapping.end(),
                                  [](const CutMappingRow& row) { return row.kind == CutRowKind::subtitle; });
  if (!speech)
    return InjectorError(nothing + "분석 문서(analysis_type=" + analysis.analysis_type +
                         ")에 음성 구간(whisper_segment_idx 0 이상)이 없어 자막 " + std::to_string(given) +
                         "개 중 컷 타임라인으로 옮겨지는 것이 없음 — 자막과 함께 자르려면 combined_analyzer 가 쓴 "
                         "Smart Cut 분석(analysis_type=smart_cut)을 --analysis-json 으로 줄 것");
  return InjectorError(nothing + "자막 " + std::to_string(given) +
                       "개가 모두 분석의 음성 구간(whisper_segment_idx 0 이상) 밖 — 자막 문서와 분석이 같은 "
                       "녹음의 것인지 확인할 것");
}

// Where each title of the storyline showed on the exported timeline, noted
// on it before the cut moves it: the subtitle stage's look line names the
// title it took the look from there, as the user finds it in the export,
// not on the cut timeline, from which the clean-up then takes it.
void _note_title_places(xmlNode* spine) {
  for (xmlNode* title : core::descendants(spine, "title")) {
    const std::string place = core::item_place(title, "원본 타임라인");
    if (!place.empty()) core::set_attr(title, subtitle_injector::TITLE_PLACE_NOTE, place);
  }
}

CutStage _cut(RunContext& run, CutSummary& summary) {
  const InjectorArgs& args = run.args;
  if (!args.analysis_json) throw InjectorError("unified --apply-silence-cut/--add-cut-markers 는 --analysis-json 필수");
  CutStage stage;
  stage.analysis = load_analysis(*args.analysis_json);
  run.say("[input] analysis_type=" + stage.analysis.analysis_type +
          ", segments=" + std::to_string(stage.analysis.segments.size()));
  stage.analysis = mend_kept_ranges(run, std::move(stage.analysis));
  check_removed_ranges(args.subtitles_json);
  ReviewExtras extras = load_review_extras(args.subtitles_json);
  if (!extras.removed.empty()) {
    Subtraction sub = subtract_removed_ranges(stage.analysis, extras.removed);
    stage.analysis = std::move(sub.analysis);
    run.say("[review.cut] 사용자 구간 삭제 " + std::to_string(extras.removed.size()) + "건 차감 → segments=" +
            std::to_string(stage.analysis.segments.size()) + " (통삭제 " + std::to_string(sub.dropped) + ")");
  }
  stage.entries = std::move(*run.clip_entries);
  run.clip_entries.reset();
  if (args.inject_subtitles) _leave_out_gaps_of_old_subtitles(run.spine, stage.entries);
  _drop_markers_off_the_timeline(run, stage.entries, extras.markers);
  CutOptions options;
  options.include_subtitles = false;
  options.emit_cut_markers = args.add_cut_markers;
  if (!extras.markers.empty()) options.review_markers = extras.markers;
  try {
    summary = report_violations(
        [&] { return apply_auto_cut(run.st, run.spine, stage.entries, stage.analysis, options); });
  } catch (const EmptyCutError&) {
    throw InjectorError("cut 후 spine 에 clip 없음");
  }
  run.say("[unified.cut] kind=" + summary.kind + ", clips=" + std::to_string(summary.clips) +
          ", 컷마커=" + std::to_string(summary.cut));
  return stage;
}

}  // namespace

std::string run_unified(RunContext& run) {
  const InjectorArgs& args = run.args;
  const bool cut = args.apply_silence_cut || args.add_cut_markers;
  if (!cut && !args.inject_subtitles)
    throw InjectorError(
        "unified 모드는 최소 1개 옵션 플래그 필요: --apply-silence-cut / --inject-subtitles / --add-cut-markers");
  run.say("[unified] silence_cut=" + std::string(bool_text(args.apply_silence_cut)) +
          " subtitles=" + std::string(bool_text(args.inject_subtitles)) +
          " cut_markers=" + std::string(bool_text(args.add_cut_markers)));

  CutSummary summary;
  summary.kind = "skipped";
  std::optional<CutStage> stage;
  if (cut && args.inject_subtitles && run.spine) _note_title_places(run.spine);
  if (cut) stage = _cut(run, summary);

  long long subtitles = 0;
  if (args.inject_subtitles) {
    EventMove move;
    // The titles follow the picture: events move by the rows of the very
    // cut just made; without a cut they keep their times.
    if (stage)
      move = [&](std::vector<SubtitleEvent> events) {
        const std::size_t given = events.size();
        const std::vector<CutMappingRow> mapping =
            detail::build_silence_cut_mapping(run.st, stage->analysis, stage->entries);
        if (!mapping.empty()) events = detail::transform_subtitle_events_for_silence_cut(run.st, events, mapping);
        if (events.empty() && given != 0) throw _no_subtitle_moved(stage->analysis, mapping, given);
        if (events.empty()) run.say("[warn] 시간 변환 후 자막 0개 (모두 silence 영역)");
        return events;
      };
    subtitles = run_subtitle_stage(run, UNIFIED_STAGE_LINES, move);
  }
  run.say("[unified.done] clips=" + std::to_string(summary.clips) + ", 컷마커=" + std::to_string(summary.cut) +
          ", 자막=" + std::to_string(subtitles));
  return rename_project(run.root(), SUFFIX_QUILLOMARK, run.args.project_name);
}

}  // namespace quillomark::fcpxml_injector
