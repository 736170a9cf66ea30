// Subtitle events through a silence cut, in process: a 29.97 Smart Cut
// analysis laid out as cut rows, then 3,000 events through 2,000 rows (two
// hours) and 6,000 events through 4,000 rows (four hours, so each event
// meets as many rows as before and the ratio shows how the work grows with
// the counts); diagnostic lines go to /dev/null, as a run writes them to
// its standard error. Best of 15 rounds.
// Goals: 3,000 x 2,000 <= 50 ms; 6,000 x 4,000 <= 2.2 x that.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fcpxml_injector/mapping/cut_mapping.hpp"
#include "fcpxml_injector/mapping/event_transform.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"

using namespace quillomark;
using namespace quillomark::fcpxml_injector;

namespace {

constexpr double HOUR_SEC = 3600.0;

// The best of `rounds` wall times: on a shared machine the other rounds
// measure the neighbours.
template <class F>
double best_ms(int rounds, F&& run) {
  double best = 0.0;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (r == 0 || ms < best) best = ms;
  }
  return best;
}

// `n` kept chunks over `length` seconds, a silence after each; every third
// is voice between subtitles. Bounds fall anywhere between frames.
Analysis smart_cut(int n, double length, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> jitter(0.0, 0.4);
  Analysis a{"smart_cut", {}};
  const double slot = length / n;
  for (int i = 0; i < n; ++i) {
    const double start = i * slot + jitter(rng), end = (i + 1) * slot - 0.3 - jitter(rng);
    a.segments.push_back({start, end, "말씀", i % 3 == 2 ? std::int64_t{-1} : std::int64_t{i}});
  }
  return a;
}

// `n` subtitle events of 1 to 4 s over `length` seconds (many cross a cut).
std::vector<detail::SubtitleEvent> events(int n, double length, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> len(1.0, 4.0), jitter(0.0, 0.5);
  std::vector<detail::SubtitleEvent> out;
  const double slot = length / n;
  for (int i = 0; i < n; ++i) {
    const double start = i * slot + jitter(rng);
    out.push_back({start, start + len(rng), {"자막 " + std::to_string(i), "두 번째 줄"}});
  }
  return out;
}

double transform_ms(RunState& st, int n_events, int n_rows, double length, std::size_t* kept) {
  std::mt19937_64 rng(7 + n_rows);
  const std::vector<ClipEntry> entries{{nullptr, SeqFrames(0), SeqFrames(sec_to_frames(st, length) + 1), SrcFrames(0),
                                        ClipKind::asset_clip, SrcFrames(0)}};
  const auto rows = detail::build_silence_cut_mapping(st, smart_cut(n_rows, length, rng), entries);
  const auto in = events(n_events, length, rng);
  return best_ms(15, [&] { *kept = detail::transform_subtitle_events_for_silence_cut(st, in, rows).size(); });
}

}  // namespace

int main() {
  RunState st;
  st.log = std::fopen("/dev/null", "w");
  if (!st.log) return 1;
  std::size_t kept3 = 0, kept6 = 0;
  const double ms3 = transform_ms(st, 3000, 2000, 2 * HOUR_SEC, &kept3);
  const double ms6 = transform_ms(st, 6000, 4000, 4 * HOUR_SEC, &kept6);
  std::fclose(st.log);
  std::printf(
      "subtitle events through a cut: 3000 x 2000 rows (2 h) %.2f ms (%zu kept; goal <= 50 ms), "
      "6000 x 4000 rows (4 h) %.2f ms (%zu kept)\n",
      ms3, kept3, ms6, kept6);
  std::printf("6000 x 4000 / 3000 x 2000 time ratio: %.2f (goal <= 2.2)\n", ms6 / ms3);
  return 0;
}
