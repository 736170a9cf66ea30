#include "platform/media_time.hpp"

#include <cmath>
#include <limits>
#include <numeric>

namespace quillomark::platform {

std::optional<MediaTime> MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
  if (timescale <= 0) return std::nullopt;
  const double ticks = std::nearbyint(seconds * timescale);
  // 2^62 leaves room for sums.
  if (!std::isfinite(ticks) || std::fabs(ticks) > 4.6e18) return std::nullopt;
  return MediaTime{static_cast<std::int64_t>(ticks), timescale};
}

namespace {

// Both times over one timescale; the values of media times stay far below
// the range where this could overflow (hours at 60000 ticks a second).
std::int64_t mediaTimeCommonScale(const MediaTime& a, const MediaTime& b) {
  return std::lcm(static_cast<std::int64_t>(a.timescale), static_cast<std::int64_t>(b.timescale));
}

}  // namespace

MediaTime MediaTime::operator+(const MediaTime& o) const {
  if (timescale == o.timescale) return MediaTime{value + o.value, timescale};
  const std::int64_t scale = mediaTimeCommonScale(*this, o);
  return MediaTime{value * (scale / timescale) + o.value * (scale / o.timescale), static_cast<std::int32_t>(scale)};
}

bool MediaTime::operator==(const MediaTime& o) const {
  const std::int64_t scale = mediaTimeCommonScale(*this, o);
  return value * (scale / timescale) == o.value * (scale / o.timescale);
}

bool MediaTime::operator<(const MediaTime& o) const {
  const std::int64_t scale = mediaTimeCommonScale(*this, o);
  return value * (scale / timescale) < o.value * (scale / o.timescale);
}

}  // namespace quillomark::platform
