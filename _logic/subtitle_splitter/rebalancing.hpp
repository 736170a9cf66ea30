#pragma once
// Removes subtitles shorter than the minimum duration by re-cutting a pair of
// neighbours at a recognised word boundary, or joining them.
#include <optional>
#include <string>
#include <vector>

#include "subtitle_splitter/policy.hpp"
#include "subtitle_splitter/transcript_loading.hpp"

namespace quillomark::subtitle_splitter {

std::vector<SubtitleEvent> rebalance_short_events(const std::vector<SubtitleEvent>& events,
                                                  const std::vector<Word>& words,
                                                  const SubtitlePolicy& policy);

// Greedy fill into lines of at most `max_chars_per_line`; none when a token
// is longer than that or more than `max_lines` lines are needed.
std::optional<std::vector<std::string>> lines_for(const std::string& text,
                                                  const SubtitlePolicy& policy);

}  // namespace quillomark::subtitle_splitter
