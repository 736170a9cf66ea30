#include "fcpxml_injector/modes/auto_cut.hpp"

#include <algorithm>
#include <string>

#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/failure.hpp"
#include "fcpxml_injector/modes/cut_rebuild.hpp"
#include "fcpxml_injector/modes/spine_rebuild.hpp"
#include "fcpxml_injector/modes/xml_text.hpp"
#include "fcpxml_injector/timeline/clip_splitting.hpp"
#include "fcpxml_injector/timeline/constants.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/markers.hpp"
#include "fcpxml_injector/timeline/segment_mapping.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// One segment's frames and the parts of it on each clip, worked out before
// the tree changes.
struct SegmentPlan {
  std::vector<MappingRow> parts;  // empty: the segment makes nothing
  double gap_sec = 0.0;           // the silence after it, in the analysis's seconds
};

std::vector<SegmentPlan> _plan(const RunState& st, const std::vector<ClipEntry>& entries,
                               const std::vector<Segment>& segs, double timeline_end_sec) {
  std::vector<SegmentPlan> plans(segs.size());
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const Segment& seg = segs[i];
    const SeqFrames seg_start_f = sec_to_seq_frames(st, seg.start);
    const SeqFrames seg_end_f = sec_to_seq_frames(st, seg.end);
    // The next segment counts even when it makes nothing itself.
    if (i + 1 < segs.size()) plans[i].gap_sec = segs[i + 1].start - seg.end;
    else plans[i].gap_sec = std::max(0.0, timeline_end_sec - seg.end);
    if (seg_end_f > seg_start_f) plans[i].parts = map_segment_to_entries(seg_start_f, seg_end_f, entries);
  }
  return plans;
}

}  // namespace

CutSummary apply_auto_cut(RunState& st, xmlNode* spine, const std::vector<ClipEntry>& clip_entries,
                          const Analysis& analysis, const CutOptions& options) {
  const std::vector<Segment>& segs = analysis.segments;
  const std::string_view cut_type = cut_marker_type_for(analysis.analysis_type);
  const std::string_view cut_prefix = cut_label_prefix_for(analysis.analysis_type);
  CutSummary summary;
  summary.kind = detail::kind_label(clip_entries);
  if (clip_entries.empty()) return summary;

  const double timeline_end_sec = frames_to_sec(st, timeline_end_frames(clip_entries).count());
  const std::vector<SegmentPlan> plans = _plan(st, clip_entries, segs, timeline_end_sec);
  if (std::none_of(plans.begin(), plans.end(), [](const SegmentPlan& p) { return !p.parts.empty(); }))
    throw EmptyCutError("컷 후 spine 에 clip 없음");
  // The texts that become markers, checked before anything changes.
  for (std::size_t i = 0; i < segs.size(); ++i)
    if (!plans[i].parts.empty() && should_emit_subtitle(analysis, i, segs[i], options.include_subtitles))
      require_xml_text(segs[i].text);
  std::vector<SeqFrames> review_frames;
  if (options.review_markers)
    for (const ReviewMarker& m : *options.review_markers) {
      require_xml_text(m.label);
      review_frames.push_back(sec_to_seq_frames(st, m.t));
    }

  detail::CutRebuild rebuild(st, spine, clip_entries, true);
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const Segment& seg = segs[i];
    const std::vector<MappingRow>& parts = plans[i].parts;
    const std::size_t n_sub = parts.size();
    for (std::size_t sub_idx = 0; sub_idx < n_sub; ++sub_idx) {
      const MappingRow& part = parts[sub_idx];
      const ClipEntry& entry = *part.entry;
      const SeqFrames sub_dur_f = part.range().length();
      if (sub_dur_f <= SeqFrames()) continue;
      const SrcFrames src_start_f = timeline_to_source_frame(entry, part.sub_start);
      std::string name_suffix = "_" + detail::padded2(i + 1);
      if (n_sub > 1) name_suffix += "_" + std::to_string(sub_idx + 1);
      std::string id_suffix = "c" + detail::padded2(i + 1) + "_" + std::to_string(sub_idx + 1);

      xmlNode* piece = rebuild.add_piece(static_cast<std::size_t>(&entry - clip_entries.data()), src_start_f, sub_dur_f,
                                         std::move(name_suffix), std::move(id_suffix));
      // A marker `into` frames into the piece, in the piece's own time as
      // the piece was written (its start can lie off the asked frame).
      const auto place = [&](std::string_view type, SeqFrames into, std::string_view value) {
        core::append_child(piece, make_marker(st, type, piece_time_text(st, piece, into), value));
      };
      if (sub_idx == 0 && should_emit_subtitle(analysis, i, seg, options.include_subtitles)) {
        place(MARKER_SUBTITLE, SeqFrames(), core::strip(seg.text));
        ++summary.subtitle;
      }
      for (std::size_t r = 0; r < review_frames.size(); ++r) {
        const SeqFrames f = review_frames[r];
        if (!part.range().holds(f)) continue;
        place(MARKER_SILENCE_CUT, f - part.sub_start, (*options.review_markers)[r].label);
        summary.review_markers = summary.review_markers.value_or(0) + 1;
      }
      if (options.emit_cut_markers && sub_idx + 1 == n_sub && plans[i].gap_sec >= GAP_THRESHOLD_SEC) {
        const std::string label = std::string(cut_prefix) + " " + core::format_fixed(plans[i].gap_sec, 1) + "s";
        place(cut_type, sub_dur_f - SeqFrames(1), label);
        ++summary.cut;
      }
    }
  }

  const detail::CarriedOver carried = rebuild.finish("관통 컷");
  summary.overlays = carried.overlays;
  summary.captions = carried.captions;
  summary.user_markers = carried.user_markers;
  summary.clips = carried.clips;
  return summary;
}

}  // namespace quillomark::fcpxml_injector
