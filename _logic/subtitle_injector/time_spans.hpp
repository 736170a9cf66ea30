#pragma once
// Stretches of the timeline, and the one search the clip lookups and the
// card lanes both make over them: stretches taken in order of their start,
// each with the furthest end reached by it and those before, tell whether
// any of them overlaps a stretch, or goes on past a moment, in one binary
// search.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/rational.hpp"

namespace quillomark::subtitle_injector {

// A stretch of the timeline, [start, end).
struct TimeSpan {
  core::Rational start;
  core::Rational end;
};

class SpanReach {
 public:
  // Takes `span`, which starts no earlier than the one taken before it.
  void add(const TimeSpan& span) {
    starts_.push_back(span.start);
    reach_.push_back(reach_.empty() || span.end > reach_.back() ? span.end : reach_.back());
  }
  bool empty() const { return starts_.empty(); }
  // The first start and the furthest end; not when empty.
  const core::Rational& first_start() const { return starts_.front(); }
  const core::Rational& last_end() const { return reach_.back(); }
  // Whether a stretch taken overlaps [start, end): one that starts before
  // `end` reaches past `start`.
  bool overlaps(const core::Rational& start, const core::Rational& end) const {
    const std::size_t k = starting_before(end);
    return k > 0 && reach_[k - 1] > start;
  }
  // Whether a stretch taken that starts before `t` goes on past it.
  bool goes_on_past(const core::Rational& t) const { return overlaps(t, t); }
  // The first start at or after `t`.
  std::optional<core::Rational> next_start_from(const core::Rational& t) const {
    const std::size_t k = starting_before(t);
    if (k == starts_.size()) return std::nullopt;
    return starts_[k];
  }

 private:
  std::size_t starting_before(const core::Rational& t) const {
    return static_cast<std::size_t>(std::lower_bound(starts_.begin(), starts_.end(), t) - starts_.begin());
  }

  std::vector<core::Rational> starts_;  // ascending
  std::vector<core::Rational> reach_;   // the running maximum of the ends
};

}  // namespace quillomark::subtitle_injector
