/*
 * Turns an analysis's segments into subtitle cut mapping rows, using the same frames the cut lays.
 * Each segment is listed to the diagnostic log, converted to sequence frames and split by
 * SegmentMapper over the clip entries. Its touching parts are then merged into rows whose
 * new_start follows a running count of laid frames.
 */
#include "fcpxml_injector/mapping/cut_mapping.hpp"

#include <string>

#include "fcpxml_injector/mapping/diagnostics.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/segment_mapping.hpp"

namespace quillomark::fcpxml_injector {

const char* kind_name(CutRowKind kind) { return kind == CutRowKind::subtitle ? "subtitle" : "inter_voice"; }

namespace detail {

std::vector<CutMappingRow> build_silence_cut_mapping(const RunState& st, const Analysis& analysis,
                                                     const std::vector<ClipEntry>& clip_entries) {
  const std::vector<Segment>& segs = analysis.segments;
  diag_line(st, "[DIAG.chunk_meta] total=" + std::to_string(segs.size()) + " segments in analysis");
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const Segment& seg = segs[i];
    // A missing whisper index is shown as -1 and counts as inter_voice.
    const std::int64_t idx = seg.whisper_segment_idx.value_or(-1);
    diag_line(st, "[DIAG.chunk_meta] #" + std::to_string(i) + ": orig=[" + secs3(seg.start) + ", " + secs3(seg.end) +
                      "] dur=" + secs3(seg.end - seg.start) +
                      " kind=" + kind_name(idx >= 0 ? CutRowKind::subtitle : CutRowKind::inter_voice) + " seg_idx=" +
                      std::to_string(idx) + " text='[len=" + std::to_string(capped_len(seg.text, 30)) + "]'");
  }

  const Rational& fd = st.frame.duration();
  std::vector<CutMappingRow> rows;
  const SegmentMapper mapper(clip_entries);
  SeqFrames laid;  // whole frames laid on the cut timeline so far
  for (const Segment& seg : segs) {
    const SeqFrames start_f = sec_to_seq_frames(st, seg.start);
    const SeqFrames end_f = sec_to_seq_frames(st, seg.end);
    // A segment that rounds to no frames, or runs backwards, gets no row and lays nothing.
    if (end_f <= start_f) continue;
    const CutRowKind kind = seg.whisper_segment_idx.value_or(-1) >= 0 ? CutRowKind::subtitle : CutRowKind::inter_voice;
    const std::vector<MappingRow> parts = mapper.map_segment_to_entries(start_f, end_f);
    for (std::size_t p = 0; p < parts.size();) {
      // Parts that touch are one stretch on both timelines.
      const SeqFrames from = parts[p].sub_start;
      SeqFrames to = parts[p].sub_end;
      // Example: parts [10,20) and [20,35) merge into one row from frame 10 to 35, and laid grows
      // by 25, so a later part [50,60) gets a new_start of 25 frames.
      for (++p; p < parts.size() && parts[p].sub_start == to; ++p) to = parts[p].sub_end;
      // Frame counts become times by multiplying by the sequence frame duration.
      rows.push_back({Rational(from.count()) * fd, Rational(to.count()) * fd, Rational(laid.count()) * fd, kind});
      laid += to - from;
    }
  }
  return rows;
}

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
