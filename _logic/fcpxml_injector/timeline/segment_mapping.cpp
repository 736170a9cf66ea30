/*
 * Maps sequence-frame segments onto clip entries through a span index filled and sealed once at
 * construction, and shifts frames between the sequence and an entry's own time by its start
 * offset.
 */
#include "fcpxml_injector/timeline/segment_mapping.hpp"

#include <algorithm>

namespace quillomark::fcpxml_injector {

SegmentMapper::SegmentMapper(const std::vector<ClipEntry>& clip_entries) : entries_(clip_entries) {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    spans_.add(core::Rational(entries_[i].seq_start_frames.count()), core::Rational(entries_[i].seq_end_frames.count()),
               i);
  // Sealed once every entry is added; all queries come after.
  spans_.seal();
}

std::vector<MappingRow> SegmentMapper::map_segment_to_entries(SeqFrames seg_start_f, SeqFrames seg_end_f) const {
  std::vector<MappingRow> rows;
  const SeqRange segment{seg_start_f, seg_end_f};
  // The entries it overlaps, in their list order.
  for (const std::size_t i :
       spans_.overlapping(core::Rational(seg_start_f.count()), core::Rational(seg_end_f.count()))) {
    const SeqRange part = intersection(segment, entries_[i].seq_range());
    // An entry that only touches the segment intersects to nothing and gives no row: segment [10,
    // 20) with entry [20, 30) gives [20, 20).
    if (!part.empty()) rows.push_back({&entries_[i], part.start, part.end});
  }
  return rows;
}

SeqFrames timeline_end_frames(const std::vector<ClipEntry>& clip_entries) {
  SeqFrames end = clip_entries.front().seq_end_frames;
  for (const ClipEntry& e : clip_entries) end = std::max(end, e.seq_end_frames);
  return end;
}

SrcFrames timeline_to_source_frame(const ClipEntry& entry, SeqFrames timeline_f) {
  // E.g. source start 100, sequence start 40, frame 45: 100 + 5 = 105.
  return entry.source_start_frames + source_length(timeline_f - entry.seq_start_frames);
}

SeqFrames source_to_timeline_frame(const ClipEntry& entry, SrcFrames source_f) {
  return entry.seq_start_frames + sequence_length(source_f - entry.source_start_frames);
}

}  // namespace quillomark::fcpxml_injector
