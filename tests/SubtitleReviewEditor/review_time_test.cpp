// The editor's two time texts at their rounding edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "SubtitleReviewEditor/ReviewTime.hpp"

namespace quillomark::extension {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(ReviewTimeTest, ClockTextShowsTheTenthReachedNeverRoundedUp) {
  struct Case {
    double seconds;
    const char* text;
  } const cases[] = {
      {0, "00:00.0"},
      {65.97, "01:05.9"},   // truncated, not 01:06.0
      {59.99, "00:59.9"},
      {60.0, "01:00.0"},
      {3599.95, "59:59.9"},
      {6000, "100:00.0"},   // minutes past two digits
      {2.3, "00:02.3"},     // stored a hair below 2.3, still its .3
      {4.6, "00:04.6"},
      {0.0999, "00:00.0"},
      {-3, "00:00.0"},
      {NaN, "00:00.0"},
      {-std::numeric_limits<double>::infinity(), "00:00.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(clockText(c.seconds), c.text) << c.seconds;
}

TEST(ReviewTimeTest, SrtTimestampRoundsToMillisecondsHalvesAway) {
  struct Case {
    double seconds;
    const char* text;
  } const cases[] = {
      {0, "00:00:00,000"},
      {0.0625, "00:00:00,063"},   // the half millisecond rounds up
      {0.0004, "00:00:00,000"},
      {0.0005, "00:00:00,001"},
      {1.0005, "00:00:01,001"},
      {59.9996, "00:01:00,000"},  // the rounding carries into the minute
      {3661.25, "01:01:01,250"},
      {360000, "100:00:00,000"},  // hours past 99
      {-1, "00:00:00,000"},
      {NaN, "00:00:00,000"},
  };
  for (const auto& c : cases) EXPECT_EQ(srtTimestamp(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace quillomark::extension
