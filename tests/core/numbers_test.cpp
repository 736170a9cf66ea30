#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/numbers.hpp"

using namespace quillomark::core;

TEST(FormatFloat, MatchesShortestRoundTripWithFraction) {
  struct Case { double x; const char* text; };
  const Case cases[] = {
      {30.0, "30.0"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {0.0, "0.0"}, {-0.0, "-0.0"},
      {1e-4, "0.0001"}, {1e-5, "1e-05"}, {1.5e-7, "1.5e-07"}, {1e16, "1e+16"},
      {9999999999999998.0, "9999999999999998.0"}, {123456789012345680.0, "1.2345678901234568e+17"},
      {0.1 + 0.2, "0.30000000000000004"}, {1.0 / 3.0, "0.3333333333333333"},
      {12.345, "12.345"}, {2.0e300, "2e+300"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float(c.x), c.text) << c.text;
  EXPECT_EQ(format_float(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(format_float(std::nan("")), "nan");
}

TEST(Rounding, TiesToEvenOnTheExactBinaryValue) {
  struct Case { double x; int n; double rounded; const char* fixed; };
  const Case cases[] = {
      {2.675, 2, 2.67, "2.67"},     // 2.67499999... in binary
      {0.125, 2, 0.12, "0.12"},     // exact half goes to even
      {0.375, 2, 0.38, "0.38"},
      {1.0005, 3, 1.0, "1.000"},    // 1.000499999...
      {2.5, 0, 2.0, "2"},
      {3.5, 0, 4.0, "4"},
      {-0.05, 1, -0.1, "-0.1"},     // -0.05000000000000000277
      {0.45, 1, 0.5, "0.5"},        // 0.4500000000000000111
      {123.4565, 3, 123.457, "123.457"},  // 123.45650000000000546
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_to(c.x, c.n), c.rounded) << c.x;
    EXPECT_EQ(format_fixed(c.x, c.n), c.fixed) << c.x;
  }
  EXPECT_EQ(round_half_even(0.5), 0.0);
  EXPECT_EQ(round_half_even(1.5), 2.0);
  EXPECT_EQ(round_half_even(-2.5), -2.0);
  EXPECT_TRUE(std::isnan(round_to(std::nan(""), 3)));
}
