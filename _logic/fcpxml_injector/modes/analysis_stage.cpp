#include "fcpxml_injector/modes/analysis_stage.hpp"

#include <optional>
#include <string>

#include "core/numbers.hpp"
#include "fcpxml_injector/modes/failures.hpp"
#include "fcpxml_injector/modes/xml_text.hpp"
#include "fcpxml_injector/timeline/analysis_loading.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"

namespace quillomark::fcpxml_injector {

void require_analysis_json(const RunContext& run) {
  if (!run.args.analysis_json)
    throw InjectorError(std::string(mode_name(run.args.mode)) + " 모드는 --analysis-json이 필수다");
}

Analysis load_mode_analysis(const RunContext& run) {
  require_analysis_json(run);
  Analysis analysis = load_analysis(*run.args.analysis_json);
  run.say("[input] analysis_type=" + analysis.analysis_type + ", segments=" + std::to_string(analysis.segments.size()));
  run.say("[input] subtitles=" + std::string(bool_text(run.args.subtitles)));
  // The texts that become subtitle markers go into the timeline.
  for (std::size_t i = 0; i < analysis.segments.size(); ++i)
    if (should_emit_subtitle(analysis, i, analysis.segments[i], run.args.subtitles))
      require_xml_text(analysis.segments[i].text);
  return analysis;
}

void check_kept_ranges(const RunContext& run, const Analysis& analysis) {
  const std::vector<Segment>& segs = analysis.segments;
  const std::string list = analysis.analysis_type == "smart_cut" ? "chunks" : "segments";
  const auto name = [&](std::size_t i) { return "analysis " + list + "[" + std::to_string(i) + "]"; };
  const auto range = [](const Segment& s) {
    return "(" + core::format_float(s.start) + "s ~ " + core::format_float(s.end) + "s)";
  };
  std::optional<std::size_t> latest;  // the last range that makes a piece
  SeqFrames latest_end_f;
  std::size_t shorter_than_a_frame = 0;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const Segment& seg = segs[i];
    if (seg.start < 0 || seg.end < 0) throw InjectorError(name(i) + " 의 시간이 음수 " + range(seg));
    if (seg.end < seg.start) throw InjectorError(name(i) + " 가 시작 전에 끝남 " + range(seg));
    const SeqFrames start_f = sec_to_seq_frames(run.st, seg.start);
    const SeqFrames end_f = sec_to_seq_frames(run.st, seg.end);
    if (end_f <= start_f) {
      ++shorter_than_a_frame;
      continue;
    }
    // Compared on frames: ranges that only meet within a frame show no
    // frame twice.
    if (latest && start_f < latest_end_f)
      throw InjectorError(name(i) + " " + range(seg) + " 가 앞 구간 " + list + "[" + std::to_string(*latest) + "] " +
                          range(segs[*latest]) +
                          " 과 겹치거나 순서가 어긋남 (같은 장면이 두 번 또는 뒤의 말이 먼저 나온다)");
    latest = i;
    latest_end_f = end_f;
  }
  if (shorter_than_a_frame != 0)
    run.say("[cut][warn] 1프레임보다 짧은 구간 " + std::to_string(shorter_than_a_frame) + "개는 컷에 넣지 않음");
}

}  // namespace quillomark::fcpxml_injector
