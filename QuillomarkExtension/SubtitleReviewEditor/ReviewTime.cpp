#include "SubtitleReviewEditor/ReviewTime.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/srt_text.hpp"

namespace quillomark::extension {

namespace {

// Far beyond any recording; keeps the integer conversions defined.
constexpr double LONGEST_SECONDS = 1e12;

double _clamped(double seconds) {
  if (!(seconds > 0)) return 0;  // negative, zero and NaN
  return std::min(seconds, LONGEST_SECONDS);
}

}  // namespace

std::string clockText(double seconds) {
  const double s = _clamped(seconds);
  const auto whole = static_cast<std::int64_t>(s);
  // The tenths come from the time counted in tenths, so that a time such as
  // 2.3 s, stored a hair below 2.3, still shows its .3.
  const std::int64_t tenths = std::clamp<std::int64_t>(static_cast<std::int64_t>(s * 10) - whole * 10, 0, 9);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02" PRId64 ".%01" PRId64, whole / 60, whole % 60, tenths);
  return buf;
}

std::string srtTimestamp(double seconds) {
  return core::srt_time(_clamped(seconds), core::MillisecondRounding::half_away_from_zero);
}

}  // namespace quillomark::extension
