#include "fcpxml_injector/modes/analysis_stage.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/numbers.hpp"
#include "fcpxml_injector/failure.hpp"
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

Analysis mend_kept_ranges(const RunContext& run, Analysis analysis) {
  const std::vector<Segment>& segs = analysis.segments;
  const std::string list = analysis.analysis_type == "smart_cut" ? "chunks" : "segments";
  const auto name = [&](std::size_t i) { return "analysis " + list + "[" + std::to_string(i) + "]"; };
  const auto range = [](const Segment& s) {
    return "(" + core::format_float(s.start) + "s ~ " + core::format_float(s.end) + "s)";
  };
  std::vector<Segment> mended;
  mended.reserve(segs.size());
  std::optional<std::size_t> previous;  // the last range long enough for a piece, as given
  double shown_to = 0.0;                // where the last piece ends, in seconds (0 before any)
  SeqFrames shown_to_f;                 // and on the sequence's frames
  std::size_t shorter_than_a_frame = 0;
  std::size_t shortened = 0;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    Segment seg = segs[i];
    if (seg.start < 0 || seg.end < 0) throw InjectorError(name(i) + " 의 시간이 음수 " + range(seg));
    const SeqFrames start_f = sec_to_seq_frames(run.st, seg.start);
    const SeqFrames end_f = sec_to_seq_frames(run.st, seg.end);
    if (end_f <= start_f) {
      // No piece, reversed ones included; it stays in the list, where the
      // range before it still measures its cut up to its start.
      ++shorter_than_a_frame;
      mended.push_back(std::move(seg));
      continue;
    }
    // A range that starts at or before the start of the one before it
    // repeats it or puts later speech first: no order of pieces mends that.
    if (previous && seg.start <= segs[*previous].start)
      throw InjectorError(name(i) + " " + range(seg) + " 가 앞 구간 " + list + "[" + std::to_string(*previous) + "] " +
                          range(segs[*previous]) +
                          " 과 겹치거나 순서가 어긋남 (같은 장면이 두 번 또는 뒤의 말이 먼저 나온다)");
    previous = i;
    // Ranges cut from a recogniser's segments can overlap by a few frames:
    // the overlap is shown once, by the earlier range. Compared on frames,
    // so ranges that only meet within a frame are left as they are.
    if (start_f < shown_to_f) {
      ++shortened;
      if (end_f <= shown_to_f) continue;  // nothing of it is left to show
      seg.start = shown_to;
    }
    shown_to = seg.end;
    shown_to_f = end_f;
    mended.push_back(std::move(seg));
  }
  if (shorter_than_a_frame != 0)
    run.say("[cut][warn] 1프레임보다 짧은 구간 " + std::to_string(shorter_than_a_frame) + "개는 컷에 넣지 않음");
  if (shortened != 0)
    run.say("[cut][warn] 앞 구간과 겹친 구간 " + std::to_string(shortened) + "개는 겹친 부분을 빼고 컷에 넣음");
  analysis.segments = std::move(mended);
  return analysis;
}

}  // namespace quillomark::fcpxml_injector
