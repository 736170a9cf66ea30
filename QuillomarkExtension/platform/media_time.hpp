#pragma once
// Media times as whole counts of a timescale (ticks per second), the way
// compositions place their pieces: 3.5 s at timescale 6000 is 21000/6000.
#include <cstdint>
#include <optional>

namespace quillomark::platform {

struct MediaTime {
  std::int64_t value = 0;
  std::int32_t timescale = 1;

  // `seconds` rounded to the nearest tick (ties to even); nothing for a
  // number that is not finite or does not fit.
  static std::optional<MediaTime> fromSeconds(double seconds, std::int32_t timescale);
  static MediaTime zero(std::int32_t timescale) { return MediaTime{0, timescale}; }

  double seconds() const { return static_cast<double>(value) / timescale; }
  // Exact sums and comparisons across timescales (the result takes the
  // larger timescale when it divides evenly, else the product).
  MediaTime operator+(const MediaTime& other) const;
  bool operator==(const MediaTime& other) const;
  bool operator<(const MediaTime& other) const;
  bool operator<=(const MediaTime& other) const { return !(other < *this); }
};

inline MediaTime max(const MediaTime& a, const MediaTime& b) { return a < b ? b : a; }
inline MediaTime min(const MediaTime& a, const MediaTime& b) { return b < a ? b : a; }

struct MediaTimeRange {
  MediaTime start;
  MediaTime duration;
  MediaTime end() const { return start + duration; }
  bool operator==(const MediaTimeRange&) const = default;
};

}  // namespace quillomark::platform
