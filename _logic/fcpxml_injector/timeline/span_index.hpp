#pragma once
// Which of many time spans overlap a range, without visiting the others:
// the spans sorted by start, with the furthest end of every stretch of
// them kept in a tree, so a query descends only into stretches that reach
// into the range.
#include <cstddef>
#include <vector>

#include "core/rational.hpp"

namespace quillomark::fcpxml_injector::detail {

class SpanIndex {
 public:
  // A span [start, end) under the caller's `id`; an empty or inverted span
  // never overlaps anything.
  void add(core::Rational start, core::Rational end, std::size_t id);
  // Call once after the last add, before any query.
  void seal();
  // The ids of the spans that share time with [from, to), ascending.
  std::vector<std::size_t> overlapping(const core::Rational& from, const core::Rational& to) const;

 private:
  struct Span {
    core::Rational start;
    core::Rational end;
    std::size_t id;
  };
  void build(std::size_t node, std::size_t lo, std::size_t hi);
  void collect(std::size_t node, std::size_t lo, std::size_t hi, std::size_t limit, const core::Rational& from,
               std::vector<std::size_t>& out) const;

  std::vector<Span> spans_;
  std::vector<core::Rational> max_end_;  // per tree node over spans_ positions
};

}  // namespace quillomark::fcpxml_injector::detail
