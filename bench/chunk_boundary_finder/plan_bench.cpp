// Planning time of a 10-hour recording with 20,000 voice segments, in
// process (no file reading or writing): the planner's own cost.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "chunk_boundary_finder/plan_document.hpp"
#include "chunk_boundary_finder/planner.hpp"
#include "timing.hpp"

namespace bench = quillomark::bench;

using namespace quillomark::chunk_boundary_finder;

int main() {
  constexpr double LENGTH = 36000.0;
  constexpr int SEGMENTS = 20000;
  // Voice runs and pauses of varied length; about one pause in twenty is
  // long enough (>= 2 s) to be a preferred cut.
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> pause(0.2, 1.4);
  std::uniform_real_distribution<double> long_pause(2.0, 4.0);
  std::vector<double> raw;
  double at = 0.5;
  for (int k = 0; k < SEGMENTS; ++k) {
    raw.push_back(at);
    at += 1.0;
    raw.push_back(at);
    at += (k % 20 == 0) ? long_pause(rng) : pause(rng);
  }
  const double scale = (LENGTH - 1.0) / at;
  Json segments = Json::array();
  std::vector<VoiceSegment> typed;
  for (int k = 0; k < SEGMENTS; ++k) {
    const double s = raw[2 * k] * scale, e = raw[2 * k + 1] * scale;
    segments.push_back(Json{{"start", s}, {"end", e}});
    typed.push_back({Seconds::floating(s), Seconds::floating(e)});
  }

  std::size_t chunks = 0;
  const double typed_ms = bench::median_ms(51, [&] { chunks = plan_chunks(typed, Seconds::floating(LENGTH)).chunks.size(); });
  const double doc_ms = bench::median_ms(51, [&] {
    chunks = plan_to_json(plan_chunks(segments, Seconds::floating(LENGTH))).at("chunks").size();
  });
  std::printf("10 h recording, %d voice segments -> %zu chunks\n", SEGMENTS, chunks);
  std::printf("plan_chunks (typed segments):          %.3f ms median of 51\n", typed_ms);
  std::printf("plan_chunks + plan_to_json (from JSON): %.3f ms median of 51\n", doc_ms);
  return 0;
}
