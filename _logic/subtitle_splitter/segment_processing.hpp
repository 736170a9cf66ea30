#pragma once
// Turns one transcript segment into subtitle events: with word timestamps
// (AI parts, one fitting event, or chunks cut by characters then by time),
// or without them (the segment's span shared out by characters).
#include <vector>

#include "subtitle_splitter/policy.hpp"
#include "subtitle_splitter/transcript_loading.hpp"

namespace quillomark::subtitle_splitter {

std::vector<SubtitleEvent> process_segment_with_words(const Segment& seg,
                                                      const std::vector<Word>& seg_words,
                                                      const SubtitlePolicy& policy);

// Folds events of fewer than five non-space characters into a neighbour.
namespace detail {
std::vector<SubtitleEvent> merge_short_events_within_segment(
    const std::vector<SubtitleEvent>& events, const SubtitlePolicy& policy);
}  // namespace detail

std::vector<SubtitleEvent> process_segment_baseline_only(const Segment& seg,
                                                         const SubtitlePolicy& policy);

}  // namespace quillomark::subtitle_splitter
