#pragma once
// The median wall time of a few runs of one piece of work, in milliseconds:
// the in-process benchmarks' common measure.
#include <algorithm>
#include <chrono>
#include <vector>

namespace quillomark::bench {

template <class F>
double median_ms(int rounds, F&& run) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace quillomark::bench
