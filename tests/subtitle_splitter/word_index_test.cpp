#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "subtitle_splitter/word_index.hpp"

namespace ss = quillomark::subtitle_splitter;

namespace {

// The index must give exactly what a scan of the list gives, in list order,
// also for words out of time order, ending before they start, or not finite.
TEST(WordIndex, FindsWhatAScanFinds) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> t(0.0, 20.0);
  std::vector<ss::Word> words;
  for (int i = 0; i < 400; ++i) {
    const double s = std::round(t(rng) * 10) / 10;  // many equal starts
    words.push_back({s, s + std::round(t(rng)) / 20, "w"});
  }
  words.push_back({5.0, 4.0, "inverted"});
  words.push_back({3.05, 3.05, "instant"});  // starts exactly at a window's end
  words.push_back({std::numeric_limits<double>::quiet_NaN(), 3.0, "nan"});
  words.push_back({2.0, std::numeric_limits<double>::infinity(), "inf"});
  words.push_back({-std::numeric_limits<double>::infinity(), 1.0, "-inf"});
  const ss::WordIndex index(words);
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::pair<double, double>> windows = {{-inf, inf}, {4.999, 6.001}, {2.0, 2.0}, {30, 40},
                                                    {-1, -0.5}, {3.0, 2.0},
                                                    {2.5, 3.05}, {3.05, 3.05}};
  for (int i = 0; i < 200; ++i) {
    const double a = t(rng);
    windows.push_back({a - 0.001, a + t(rng) / 4 + 0.001});
  }
  for (auto [lo, hi] : windows) {
    std::vector<const ss::Word*> scan;
    for (const auto& w : words) {
      if (w.start >= lo && w.end <= hi) scan.push_back(&w);
    }
    EXPECT_EQ(index.within(lo, hi), scan) << lo << " " << hi;
  }
}

}  // namespace
