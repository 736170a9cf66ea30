#pragma once
// The new clip under a frame of the new storyline, found by binary search.
#include <optional>
#include <string>
#include <vector>

#include "fcpxml_injector/mapping/range_index.hpp"
#include "fcpxml_injector/mapping/records.hpp"
#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector::detail {

class HostIndex {
 public:
  explicit HostIndex(const std::vector<NewClipInfo>& newclip_info);
  // The first new clip, in list order, with new_off_f <= f < new_off_f + dur_f.
  const NewClipInfo* host_of(SeqFrames f) const;

 private:
  const std::vector<NewClipInfo>& clips_;
  RangeIndex<SeqFrames> ranges_;
};

// The host's own time at frame `at` of the new storyline
// (piece_time_text): an item carried onto the host there plays exactly at
// `at`.
std::string host_time_text(const RunState& st, const NewClipInfo& host, SeqFrames at);

// [orig_s_f, orig_e_f) of each row, in list order.
RangeIndex<SeqFrames> original_ranges(const std::vector<PieceMappingRow>& mapping);

}  // namespace quillomark::fcpxml_injector::detail
