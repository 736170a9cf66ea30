#pragma once
// Breaks a text at word gaps into lines (one subtitle's display lines) or
// into event-sized chunks, choosing among the gaps by split-point score
// minus the distance from evenly spaced targets.
#include <optional>
#include <string>
#include <vector>

#include "subtitle_splitter/policy.hpp"

namespace quillomark::subtitle_splitter {

// `target` must be positive (a value error (SplitterFailure) otherwise, once the text
// needs splitting); `max_lines` none means no limit.
std::vector<std::string> split_balanced(const std::string& text, long long target,
                                        long long hard,
                                        std::optional<long long> max_lines = std::nullopt);

// Greedy fill without scores; split_balanced's way out when its lines end up
// far too long.
namespace detail {
std::vector<std::string> split_balanced_fallback(const std::string& text, long long target,
                                                  long long hard,
                                                  std::optional<long long> max_lines);
}  // namespace detail

// The display lines of one event under the policy's per-line limits.
std::vector<std::string> split_into_lines(const std::string& text, const SubtitlePolicy& policy);

// Event-sized chunks of a text under the policy's per-event limits.
std::vector<std::string> split_long_text(const std::string& text, const SubtitlePolicy& policy);

}  // namespace quillomark::subtitle_splitter
