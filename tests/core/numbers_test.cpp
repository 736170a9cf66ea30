/*
 * Tests the number helpers: format_float's shortest round-trip text, half-to-even rounding, three
 * text readers that behave like Python's int(), float() and Fraction(), the leading-number readers
 * that follow from_chars, and require_finite. Each table pairs an input with the expected text,
 * and the input is attached to any failure.
 */
#include "core/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillomark::core;

// A whole value keeps a ".0" fraction. Exponent form starts at 1e16 and below 1e-4, so 1e-4 stays
// "0.0001" while 1e-5 becomes "1e-05", and 9999999999999998.0 just below 1e16 stays fixed.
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

// Ties are judged on the stored binary value, not on the decimal text. 2.675 is stored slightly
// below the tie and goes down to 2.67, while 0.125 is an exact tie and goes to the even 0.12.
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
  // An exact half goes to the nearest even integer on both sides of zero: 0.5 gives 0, 1.5 gives 2
  // and -2.5 gives -2.
  EXPECT_EQ(round_half_even(0.5), 0.0);
  EXPECT_EQ(round_half_even(1.5), 2.0);
  EXPECT_EQ(round_half_even(-2.5), -2.0);
  // NaN passes through rounding unchanged rather than being refused.
  EXPECT_TRUE(std::isnan(round_to(std::nan(""), 3)));
}

// The three readers side by side: Python's int(), float() and Fraction().
TEST(NumberText, ReadersSideBySide) {
  struct Row {
    const char* text;
    const char* as_int;      // exact integer, "!" when refused
    const char* as_float;    // shortest repr of the double, "!" when refused
    const char* as_decimal;  // exact value, "!" when refused
  };
  const Row rows[] = {
      {"30", "30", "30.0", "30"},
      {"-30000", "-30000", "-30000.0", "-30000"},
      {"+7", "7", "7.0", "7"},
      {" 1 ", "1", "1.0", "1"},
      {"\u3000" "12\u3000", "12", "12.0", "12"},  // ideographic spaces around
      {"1_000", "1000", "1000.0", "1000"},
      {"1__0", "!", "!", "!"},
      {"_1", "!", "!", "!"},
      {"1.5", "!", "1.5", "3/2"},
      {".5", "!", "0.5", "1/2"},
      {"5.", "!", "5.0", "5"},
      {"1e-3", "!", "0.001", "1/1000"},
      {"-2.5E1", "!", "-25.0", "-25"},
      {"+1e+2", "!", "100.0", "100"},
      {"0.1", "!", "0.1", "1/10"},
      {"1_0.2_5", "!", "10.25", "41/4"},
      {"1_.5", "!", "!", "!"},
      {"1e_5", "!", "!", "!"},
      {"\u0661\u0662", "12", "12.0", "12"},  // Arabic-Indic digits
      {"nan", "!", "nan", "!"},
      {"-Infinity", "!", "-inf", "!"},
      {"1e999999", "!", "inf", "!"},
      {"0x10", "!", "!", "!"},
      {".", "!", "!", "!"},
      {"e5", "!", "!", "!"},
      {"1e", "!", "!", "!"},
      {"1.2.3", "!", "!", "!"},
      {"", "!", "!", "!"},
      {"-", "!", "!", "!"},
      {"１", "1", "1.0", "1"},  // a fullwidth digit is a decimal digit too
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    // Every text is tried by all three readers. An underscore is accepted only between two digits.
    // The int reader refuses any point or exponent, the exact reader refuses nan and infinity, and
    // float overflow gives inf rather than a refusal.
    const auto i = parse_int_text(r.text);
    EXPECT_EQ(i ? i->to_string() : "!", r.as_int);
    const auto f = parse_float_text(r.text);
    EXPECT_EQ(f ? format_float(*f) : "!", r.as_float);
    const auto d = parse_exact_decimal(r.text);
    EXPECT_EQ(d ? d->to_string() : "!", r.as_decimal);
  }
  // The integer reader is not limited to 64 bits: thirty digits read back exactly.
  EXPECT_EQ(parse_int_text("123456789012345678901234567890")->to_string(), "123456789012345678901234567890");
}

// The start of a text read as from_chars reads it: where the number ends,
// and no number at all for a sign from_chars refuses or an overflow.
TEST(NumberText, LeadingNumbers) {
  struct Row {
    const char* text;
    const char* as_float;  // "value/length", "!" for none
    const char* as_int;
  };
  const Row rows[] = {
      {"1267, 792}", "1267.0/4", "1267/4"},
      {"-0.5x", "-0.5/4", "0/2"},
      {"1e3", "1000.0/3", "1/1"},
      {"2.5e", "2.5/3", "2/1"},
      {"inf", "inf/3", "!"},
      {"NaN!", "nan/3", "!"},
      {"+5", "!", "!"},
      {" 5", "!", "!"},
      {"", "!", "!"},
      {"1e999", "!", "1/1"},
      {"9223372036854775808", "9.223372036854776e+18/19", "!"},
      {"-9223372036854775808", "-9.223372036854776e+18/20", "-9223372036854775808/20"},
  };
  // Length counts the characters consumed. A leading plus or space is refused, as in from_chars.
  // "1e999" overflows as a float and gives none, while the int reader stops after "1".
  // 9223372036854775808 overflows int64, but its negative fits exactly.
  for (const auto& r : rows) {
    const auto f = parse_leading_float(r.text);
    EXPECT_EQ(f ? format_float(f->value) + "/" + std::to_string(f->length) : "!", r.as_float) << r.text;
    const auto i = parse_leading_int(r.text);
    EXPECT_EQ(i ? std::to_string(i->value) + "/" + std::to_string(i->length) : "!", r.as_int) << r.text;
  }
}

TEST(NumberText, FiniteNumbersRequired) {
  EXPECT_EQ(require_finite(1.5, "--min-dur"), 1.5);
  try {
    require_finite(std::nan(""), "--min-dur");
    ADD_FAILURE();
  } catch (const NonFiniteNumber& e) {
    // The message names the option and the offending value.
    EXPECT_EQ(std::string(e.what()), "--min-dur must be a finite number (got nan)");
  }
  EXPECT_THROW(require_finite(-std::numeric_limits<double>::infinity(), "x"), NonFiniteNumber);
}
