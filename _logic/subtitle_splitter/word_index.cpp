/*
 * Files regular words (finite times, start not after end) by start for binary search and tests the
 * rest one by one. within merges both sets and sorts the positions back into list order.
 */
#include "subtitle_splitter/word_index.hpp"

#include <algorithm>
#include <cmath>

namespace quillomark::subtitle_splitter {

WordIndex::WordIndex(const std::vector<Word>& words) : words_(words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (std::isfinite(w.start) && std::isfinite(w.end) && w.start <= w.end) {
      by_start_.push_back(i);
    } else {
      irregular_.push_back(i);
    }
  }
  std::stable_sort(by_start_.begin(), by_start_.end(), [&](std::size_t a, std::size_t b) {
    return words[a].start < words[b].start;
  });
}

std::vector<const Word*> WordIndex::within(double lo, double hi) const {
  std::vector<std::size_t> hits;
  auto it = std::lower_bound(by_start_.begin(), by_start_.end(), lo,
                             [&](std::size_t i, double v) { return words_[i].start < v; });
  // A regular word whose start passes hi also ends past hi, so the scan can stop at the first such
  // start.
  for (; it != by_start_.end() && words_[*it].start <= hi; ++it) {
    const Word& w = words_[*it];
    if (w.start >= lo && w.end <= hi) hits.push_back(*it);
  }
  for (std::size_t i : irregular_) {
    const Word& w = words_[i];
    if (w.start >= lo && w.end <= hi) hits.push_back(i);
  }
  // Positions from the two sets interleave, so sorting restores list order.
  std::sort(hits.begin(), hits.end());
  std::vector<const Word*> out;
  out.reserve(hits.size());
  for (std::size_t i : hits) out.push_back(&words_[i]);
  return out;
}

}  // namespace quillomark::subtitle_splitter
