#pragma once
// Finds the words that lie inside a time window without scanning the whole
// transcript for every subtitle: the limit and rebalancing passes ask this
// once per subtitle or pair, so a scan would make them quadratic.
#include <cstddef>
#include <vector>

#include "subtitle_splitter/transcript_loading.hpp"

namespace quillomark::subtitle_splitter {

class WordIndex {
 public:
  // Keeps a reference to `words`, which must outlive the index.
  explicit WordIndex(const std::vector<Word>& words);

  // Words with start >= lo and end <= hi, in list order: exactly the words a
  // scan of the list with that test would give.
  std::vector<const Word*> within(double lo, double hi) const;

 private:
  const std::vector<Word>& words_;
  // Positions of the words with finite times and start <= end, ordered by
  // start (then position). Only these can be found by start alone, since
  // start <= end <= hi bounds their start.
  std::vector<std::size_t> by_start_;
  // Everything else (end before start, non-finite times) is tested one by one.
  std::vector<std::size_t> irregular_;
};

}  // namespace quillomark::subtitle_splitter
