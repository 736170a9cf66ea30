/*
 * Spans are appended by add, then seal sorts them by start and builds a tree over their sorted
 * positions, whose max_end_ entry for each node is the furthest end in that node's stretch. seal
 * must run after the last add and before any query, since both the order and the tree come from
 * it. overlapping finds, by binary search, the spans that start before `to`, then collect walks
 * down only into stretches whose furthest end passes `from`.
 */
#include "fcpxml_injector/timeline/span_index.hpp"

#include <algorithm>
#include <utility>

namespace quillomark::fcpxml_injector::detail {

void SpanIndex::add(core::Rational start, core::Rational end, std::size_t id) {
  spans_.push_back({std::move(start), std::move(end), id});
}

void SpanIndex::seal() {
  std::stable_sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  // 4·n entries are enough for a tree that halves [0, n) down to single positions; node k's
  // children sit at 2k+1 and 2k+2.
  max_end_.assign(spans_.empty() ? 0 : 4 * spans_.size(), core::Rational());
  if (!spans_.empty()) build(0, 0, spans_.size());
}

void SpanIndex::build(std::size_t node, std::size_t lo, std::size_t hi) {
  if (hi - lo == 1) {
    max_end_[node] = spans_[lo].end;
    return;
  }
  const std::size_t mid = lo + (hi - lo) / 2;
  build(2 * node + 1, lo, mid);
  build(2 * node + 2, mid, hi);
  max_end_[node] = std::max(max_end_[2 * node + 1], max_end_[2 * node + 2]);
}

void SpanIndex::collect(std::size_t node, std::size_t lo, std::size_t hi, std::size_t limit,
                        const core::Rational& from, std::vector<std::size_t>& out) const {
  // A stretch at or past `limit` starts no earlier than `to`, and one whose furthest end is at or
  // before `from` ends before the range (half-open: from 5 excludes a span [2, 5)).
  if (lo >= limit || max_end_[node] <= from) return;
  if (hi - lo == 1) {
    // Empty or inverted spans are dropped only here, so they still count toward their stretch's
    // furthest end.
    if (spans_[lo].start < spans_[lo].end) out.push_back(spans_[lo].id);
    return;
  }
  const std::size_t mid = lo + (hi - lo) / 2;
  collect(2 * node + 1, lo, mid, limit, from, out);
  collect(2 * node + 2, mid, hi, limit, from, out);
}

std::vector<std::size_t> SpanIndex::overlapping(const core::Rational& from, const core::Rational& to) const {
  std::vector<std::size_t> out;
  if (spans_.empty() || !(from < to)) return out;
  // Spans starting before `to`; among them those ending after `from`.
  const auto limit = std::lower_bound(spans_.begin(), spans_.end(), to,
                                      [](const Span& s, const core::Rational& t) { return s.start < t; });
  collect(0, 0, spans_.size(), static_cast<std::size_t>(limit - spans_.begin()), from, out);
  // collect yields ids in start order, so they are sorted to come back ascending.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace quillomark::fcpxml_injector::detail
