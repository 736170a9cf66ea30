#include "fcpxml_injector/modes/auto_cut.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/mapping/overlays.hpp"
#include "fcpxml_injector/mapping/records.hpp"
#include "fcpxml_injector/mapping/user_markers.hpp"
#include "fcpxml_injector/modes/failures.hpp"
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
    const Frames seg_start_f = sec_to_frames(st, seg.start);
    const Frames seg_end_f = sec_to_frames(st, seg.end);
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

  Frames timeline_end_f = clip_entries.front().seq_end_frames;
  for (const ClipEntry& e : clip_entries) timeline_end_f = std::max(timeline_end_f, e.seq_end_frames);
  const double timeline_end_sec =
      (Rational(timeline_end_f) * st.frame.frame_num() / st.frame.timebase()).to_double();
  const std::vector<SegmentPlan> plans = _plan(st, clip_entries, segs, timeline_end_sec);
  if (std::none_of(plans.begin(), plans.end(), [](const SegmentPlan& p) { return !p.parts.empty(); }))
    throw EmptyCutError("컷 후 spine 에 clip 없음");
  // The texts that become markers, checked before anything changes.
  for (std::size_t i = 0; i < segs.size(); ++i)
    if (!plans[i].parts.empty() && should_emit_subtitle(analysis, i, segs[i], options.include_subtitles))
      require_xml_text(segs[i].text);
  std::vector<Frames> review_frames;
  if (options.review_markers)
    for (const ReviewMarker& m : *options.review_markers) {
      require_xml_text(m.label);
      review_frames.push_back(sec_to_frames(st, m.t));
    }

  std::unordered_map<const ClipEntry*, std::size_t> entry_idx_map;
  std::vector<ClipOriginal> entry_originals;
  entry_originals.reserve(clip_entries.size());
  for (std::size_t k = 0; k < clip_entries.size(); ++k) {
    entry_idx_map.emplace(&clip_entries[k], k);
    entry_originals.push_back(original_of(clip_entries[k].elem));
  }
  // Overlays and the editor's markers are lifted while the old clips still
  // stand; the pieces are cut from the originals without those overlays.
  OverlayHarvest overlays = detail::harvest_overlays(st, clip_entries, entry_originals);
  std::vector<ClipSource> sources;
  sources.reserve(clip_entries.size());
  for (ClipOriginal& original : overlays.filtered_originals) sources.emplace_back(std::move(original));
  const std::vector<HarvestedMarker> user_markers = detail::harvest_user_markers(st, clip_entries);

  const detail::SpineLayout layout = detail::spine_layout(spine);
  // The old clips leave the spine but stay alive until the pieces are cut
  // from them; the empty gaps go for good.
  const std::vector<core::XmlNodePtr> old_clips = detail::clear_storyline(spine, clip_entries);

  std::vector<core::XmlNodePtr> new_clips;
  std::vector<PieceMappingRow> mapping;
  std::vector<NewClipInfo> new_clip_info;
  Frames current_seq_f = 0;
  ProcessedTitles processed_titles;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const Segment& seg = segs[i];
    const std::vector<MappingRow>& parts = plans[i].parts;
    const std::size_t n_sub = parts.size();
    for (std::size_t sub_idx = 0; sub_idx < n_sub; ++sub_idx) {
      const MappingRow& part = parts[sub_idx];
      const ClipEntry& entry = *part.entry;
      const Frames sub_dur_f = part.sub_end - part.sub_start;
      if (sub_dur_f <= 0) continue;
      const Frames src_start_f = timeline_to_source_frame(entry, part.sub_start);
      const bool container = entry.kind == "clip";
      std::string name_suffix = "_" + detail::padded2(i + 1);
      if (n_sub > 1) name_suffix += "_" + std::to_string(sub_idx + 1);
      const std::string id_suffix = "c" + detail::padded2(i + 1) + "_" + std::to_string(sub_idx + 1);

      core::XmlNodePtr piece =
          split_clip(st, sources[entry_idx_map.at(&entry)],
                     {.tag = entry.kind,
                      .new_offset_frames = st.tc_start_frames + current_seq_f,
                      .new_start_frames = src_start_f,
                      .new_duration_frames = sub_dur_f,
                      .name_suffix = name_suffix,
                      .id_suffix = id_suffix,
                      .processed_titles = &processed_titles});
      // Positions in the piece's own time: source frames, except inside a
      // clip container, whose time begins at 0 on its first frame.
      const Frames first_frame = container ? 0 : src_start_f;
      if (sub_idx == 0 && should_emit_subtitle(analysis, i, seg, options.include_subtitles)) {
        core::append_child(piece.get(), make_marker(st, MARKER_SUBTITLE, first_frame, core::strip(seg.text)));
        ++summary.subtitle;
      }
      for (std::size_t r = 0; r < review_frames.size(); ++r) {
        const Frames f = review_frames[r];
        if (f < part.sub_start || f >= part.sub_end) continue;
        core::append_child(piece.get(), make_marker(st, MARKER_SILENCE_CUT, first_frame + (f - part.sub_start),
                                                    (*options.review_markers)[r].label));
        summary.review_markers = summary.review_markers.value_or(0) + 1;
      }
      if (options.emit_cut_markers && sub_idx + 1 == n_sub && plans[i].gap_sec >= GAP_THRESHOLD_SEC) {
        const std::string label = std::string(cut_prefix) + " " + core::format_fixed(plans[i].gap_sec, 1) + "s";
        core::append_child(piece.get(), make_marker(st, cut_type, first_frame + sub_dur_f - 1, label));
        ++summary.cut;
      }
      mapping.push_back({part.sub_start, part.sub_end, current_seq_f});
      new_clip_info.push_back({piece.get(), current_seq_f, sub_dur_f, src_start_f, entry.kind});
      new_clips.push_back(std::move(piece));
      current_seq_f += sub_dur_f;
    }
  }

  const std::vector<xmlNode*> pieces = detail::append_pieces(spine, std::move(new_clips));
  if (!overlays.harvested.empty()) {
    const int attached = detail::reanchor_overlays(st, overlays.harvested, mapping, new_clip_info);
    summary.overlays = attached;
    core::write_line(st.log, "", "[ovl] 관통 컷: 수확 " + std::to_string(overlays.harvested.size()) + " -> 부착 " +
                                     std::to_string(attached) + " 조각");
  }
  if (!user_markers.empty()) {
    const int attached = detail::reattach_user_markers(st, user_markers, mapping, new_clip_info);
    summary.user_markers = attached;
    core::write_line(st.log, "", "[mkr] 사용자 마커 보존: " + std::to_string(user_markers.size()) + " -> " +
                                     std::to_string(attached));
  }
  summary.clips = static_cast<int>(pieces.size());

  detail::finish_rebuild(st, spine, pieces, layout, current_seq_f);
  return summary;
}

}  // namespace quillomark::fcpxml_injector
