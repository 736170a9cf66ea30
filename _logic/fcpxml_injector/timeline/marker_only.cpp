/*
 * Walks the analysis segments in order, maps each onto the clip entries through SegmentMapper and
 * appends subtitle and cut markers to the clip elements the mapped rows name; no clip is moved.
 * Marker starts go through each clip's OwnTime, so they sit on that clip's own frame grid, and the
 * counts of what was placed are returned.
 */
#include "fcpxml_injector/timeline/marker_only.hpp"

#include <algorithm>
#include <string>

#include "core/numbers.hpp"
#include "core/text.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/timeline/analysis_loading.hpp"
#include "fcpxml_injector/timeline/constants.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/markers.hpp"
#include "fcpxml_injector/timeline/own_time.hpp"
#include "fcpxml_injector/timeline/segment_mapping.hpp"

namespace quillomark::fcpxml_injector {

MarkerCounts inject_markers_only(const RunState& st, const Analysis& analysis,
                                 const std::vector<ClipEntry>& clip_entries, bool include_subtitles) {
  const std::vector<Segment>& segs = analysis.segments;
  MarkerCounts counts;
  counts.segments = static_cast<int>(segs.size());
  // Resolved before the empty-clip return, so an unknown analysis type throws even when no clip
  // entries are given.
  const std::string_view cut_type = cut_marker_type_for(analysis.analysis_type);
  const std::string_view cut_prefix = cut_label_prefix_for(analysis.analysis_type);
  // Without clips, counts.segments still reports the segments while both marker counts stay 0.
  if (clip_entries.empty()) return counts;

  // The storyline's end in seconds, so the last segment's silence is measured in the same unit as
  // the segment times.
  const double timeline_end_sec = frames_to_sec(st, timeline_end_frames(clip_entries).count());

  const SegmentMapper mapper(clip_entries);
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const Segment& seg = segs[i];
    // Segment seconds round to sequence frames; a segment on no clip gives no rows and gets
    // neither marker, its silence included.
    const auto rows = mapper.map_segment_to_entries(sec_to_seq_frames(st, seg.start), sec_to_seq_frames(st, seg.end));
    if (rows.empty()) continue;
    if (should_emit_subtitle(analysis, i, seg, include_subtitles)) {
      const MappingRow& first = rows.front();
      const std::string at =
          detail::own_time_of(st, *first.entry).text_of(timeline_to_source_frame(*first.entry, first.sub_start));
      core::append_child(first.entry->elem, make_marker(st, MARKER_SUBTITLE, at, core::strip(seg.text)));
      ++counts.subtitle;
    }
    // The silence after the segment, in the analysis's own seconds.
    double gap_sec = 0.0;
    // Example: a segment ending at 10.0 with the next starting at 10.4 gives 0.4, labelled
    // "<prefix> 0.4s"; a last segment ending at or past the storyline end keeps 0.
    if (i + 1 < segs.size()) gap_sec = segs[i + 1].start - seg.end;
    else if (timeline_end_sec - seg.end > 0) gap_sec = timeline_end_sec - seg.end;
    if (gap_sec >= GAP_THRESHOLD_SEC) {
      const MappingRow& last = rows.back();
      const std::string label = std::string(cut_prefix) + " " + core::format_fixed(gap_sec, 1) + "s";
      const std::string at = detail::own_time_of(st, *last.entry)
                                 .text_of(timeline_to_source_frame(*last.entry, last.sub_end) - SrcFrames(1));
      core::append_child(last.entry->elem, make_marker(st, cut_type, at, label));
      ++counts.cut;
    }
  }
  return counts;
}

}  // namespace quillomark::fcpxml_injector
