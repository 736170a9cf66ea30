#include "fcpxml_injector/mapping/host_index.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

RangeIndex<Frames> _new_ranges(const std::vector<NewClipInfo>& clips) {
  std::vector<Frames> starts, ends;
  starts.reserve(clips.size());
  ends.reserve(clips.size());
  for (const NewClipInfo& c : clips) {
    starts.push_back(c.new_off_f);
    ends.push_back(c.new_off_f + c.dur_f);
  }
  return RangeIndex<Frames>(std::move(starts), std::move(ends));
}

}  // namespace

HostIndex::HostIndex(const std::vector<NewClipInfo>& newclip_info)
    : clips_(newclip_info), ranges_(_new_ranges(newclip_info)) {}

const NewClipInfo* HostIndex::host_of(Frames f) const {
  const auto i = ranges_.first_holding(f);
  return i ? &clips_[*i] : nullptr;
}

RangeIndex<Frames> original_ranges(const std::vector<PieceMappingRow>& mapping) {
  std::vector<Frames> starts, ends;
  starts.reserve(mapping.size());
  ends.reserve(mapping.size());
  for (const PieceMappingRow& r : mapping) {
    starts.push_back(r.orig_s_f);
    ends.push_back(r.orig_e_f);
  }
  return RangeIndex<Frames>(std::move(starts), std::move(ends));
}

}  // namespace quillomark::fcpxml_injector::detail
