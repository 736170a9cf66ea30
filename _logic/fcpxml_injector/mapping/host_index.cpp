/*
 * Indexes the new clips by their storyline span [new_off_f, new_off_f + dur_f) so host_of finds
 * the clip under a frame. It also converts a storyline frame into the host's own time, and indexes
 * the mapping rows by their original span. HostIndex keeps a reference to the clip list, so that
 * list must outlive it.
 */
#include "fcpxml_injector/mapping/host_index.hpp"

#include "fcpxml_injector/timeline/clip_splitting.hpp"

namespace quillomark::fcpxml_injector::detail {

HostIndex::HostIndex(const std::vector<NewClipInfo>& newclip_info)
    : clips_(newclip_info),
      ranges_(ranges_of<SeqFrames>(
          newclip_info, [](const NewClipInfo& c) { return c.new_off_f; },
          [](const NewClipInfo& c) { return c.new_off_f + c.dur_f; })) {}

const NewClipInfo* HostIndex::host_of(SeqFrames f) const {
  const auto i = ranges_.first_holding(f);
  // The result is null when no clip holds f, such as a frame past the last clip.
  return i ? &clips_[*i] : nullptr;
}

std::string host_time_text(const RunState& st, const NewClipInfo& host, SeqFrames at) {
  // Counts frames from the host's first frame. For example, a host at 100 and a frame at 130 give
  // piece_time_text 30 frames.
  return piece_time_text(st, host.clip_elem, at - host.new_off_f);
}

RangeIndex<SeqFrames> original_ranges(const std::vector<PieceMappingRow>& mapping) {
  return ranges_of<SeqFrames>(
      mapping, [](const PieceMappingRow& r) { return r.orig_s_f; },
      [](const PieceMappingRow& r) { return r.orig_e_f; });
}

}  // namespace quillomark::fcpxml_injector::detail
