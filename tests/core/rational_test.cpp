/*
 * Tests Rational, an exact fraction type whose numbers can grow past 64 bits. The checks cover
 * lowest-terms normalisation, arithmetic and comparison across the 64-bit boundary, floor, ceil
 * and ties-to-even rounding, correctly rounded to_double, exact from_double, limit_denominator's
 * closest fraction, and lcm and is_multiple_of on rationals. The helpers big and pow2 build values
 * too large for native integers, so the boundary checks run on huge terms.
 */
#include "core/rational.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

using quillomark::core::DivisionByZero;
using quillomark::core::Rational;
namespace core = quillomark::core;

// Dereferences the parsed optionals, so both texts must be plain decimal integers. The default
// denominator "1" makes an integer.
Rational big(const char* num, const char* den = "1") {
  return *Rational::from_integer_text(num) / *Rational::from_integer_text(den);
}

// Takes one doubling per step, so pow2(1075) does 1075 multiplications and e = 0 gives 1.
Rational pow2(unsigned long e) {
  Rational z(1);
  for (unsigned long i = 0; i < e; ++i) z *= 2;
  return z;
}

// 2002/60000 has a gcd of 2 and reduces to 1001/30000; a negative denominator moves its sign onto
// the numerator.
TEST(Rational, KeepsLowestTermsWithSignOnNumerator) {
  Rational a(2002, 60000);
  EXPECT_EQ(a.num(), 1001);
  EXPECT_EQ(a.den(), 30000);
  Rational b(1001, -30000);
  EXPECT_EQ(b.num(), -1001);
  EXPECT_EQ(b.den(), 30000);
  EXPECT_EQ(Rational(-1001, -30000), a);
  EXPECT_EQ(Rational(100, 6000), Rational(1, 60));
  EXPECT_TRUE(Rational(6, 3).is_integer());
  EXPECT_THROW(Rational(1, 0), DivisionByZero);
  EXPECT_THROW(Rational(1) / Rational(0), DivisionByZero);
}

TEST(Rational, ArithmeticNeverOverflows) {
  // A hundred thousand 29.97 frames summed one by one, then far beyond 64 bits.
  Rational frame(1001, 30000), sum;
  for (int i = 0; i < 100000; ++i) sum += frame;
  EXPECT_EQ(sum, Rational(100100000, 30000));
  EXPECT_EQ(sum.to_string(), "10010/3");

  // a is roughly 1.15e18 / 7.98e16, about 14.4, which is why it compares greater than 14.
  Rational a = big("1152921504606846977", "79792266297612001");  // (2^60+1)/7^20
  Rational b = big("-3", "108347059433883722041830251");          // -3/11^25
  EXPECT_EQ((a + b).to_string(),
            "124915654782240694861876551746833660473665224/"
            "8645257418911644522815844232835672702442251");
  EXPECT_EQ(a + b - b, a);
  EXPECT_EQ((a * b) / b, a);
  EXPECT_LT(b, Rational(0));
  EXPECT_GT(a, Rational(14));
  EXPECT_EQ(-(-a), a);
}

// Values move between 64-bit terms and big ones as arithmetic needs; the
// value, its comparisons and its text never show which form holds it.
TEST(Rational, SixtyFourBitEdgesAreSeamless) {
  // max + 1 and -min both equal 2^63, which is outside int64, and max * max needs about 126 bits.
  const Rational max(INT64_MAX);
  const Rational min(INT64_MIN);
  EXPECT_EQ(min.to_string(), "-9223372036854775808");
  EXPECT_EQ((max + 1).to_string(), "9223372036854775808");
  EXPECT_EQ(max + 1 - 1, max);
  EXPECT_EQ(-min, max + 1);
  EXPECT_EQ(min - 1 + 1, min);
  EXPECT_EQ((max * max) / max, max);
  EXPECT_EQ(Rational(UINT64_MAX).to_string(), "18446744073709551615");
  EXPECT_EQ(Rational(1, INT64_MAX) * INT64_MAX, 1);
  EXPECT_LT(Rational(1, INT64_MAX), Rational(1, INT64_MAX - 1));
  EXPECT_LT(max, max + Rational(1, 2));
  EXPECT_GT(min + Rational(1, 3), min);
  EXPECT_EQ(max.to_int64(), INT64_MAX);
  // to_int64 yields nullopt both for an integer out of range and for a non-integer.
  EXPECT_EQ((max + 1).to_int64(), std::nullopt);
  EXPECT_EQ(Rational(3, 2).to_int64(), std::nullopt);
  EXPECT_EQ(core::floor(max + Rational(1, 2)), max);
  EXPECT_EQ(core::ceil(min - Rational(1, 2)), min);
  EXPECT_EQ(core::trunc(Rational(-7, 2)), -3);
  Rational copy = max + 5;
  Rational moved = std::move(copy);
  copy = moved;
  EXPECT_EQ(copy, moved);
  // Leading zeros and a sign are accepted; an empty text or any non-digit yields nullopt.
  EXPECT_EQ(Rational::from_integer_text("-00042"), Rational(-42));
  EXPECT_EQ(Rational::from_integer_text("4x"), std::nullopt);
  EXPECT_EQ(Rational::from_integer_text(""), std::nullopt);
}

TEST(Rational, FloorCeilAndTiesToEven) {
  struct Case {
    Rational x;
    long floor, ceil, even;
  };
  // Each row gives floor, ceil and ties-to-even. 3/2 and 5/2 both round to 2, and -3/2 to -2. 8/3
  // (about 2.67) is not a tie and rounds to 3.
  const Case cases[] = {
      {Rational(1, 2), 0, 1, 0},      {Rational(3, 2), 1, 2, 2},     {Rational(5, 2), 2, 3, 2},
      {Rational(-1, 2), -1, 0, 0},    {Rational(-3, 2), -2, -1, -2}, {Rational(-5, 2), -3, -2, -2},
      {Rational(7, 3), 2, 3, 2},      {Rational(-7, 3), -3, -2, -2}, {Rational(-1, 100), -1, 0, 0},
      {Rational(8, 3), 2, 3, 3},      {Rational(4), 4, 4, 4},        {Rational(-4), -4, -4, -4},
      {Rational(30000, 1001), 29, 30, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x.to_string());
    EXPECT_EQ(core::floor(c.x), c.floor);
    EXPECT_EQ(core::ceil(c.x), c.ceil);
    EXPECT_EQ(core::round_half_even(c.x), c.even);
  }
  // Exact halves far beyond double precision still go to the even neighbour.
  Rational huge = pow2(200);
  EXPECT_EQ(core::round_half_even(huge + 1 + Rational(1, 2)), huge + 2);
  EXPECT_EQ(core::round_half_even(huge + Rational(1, 2)), huge);
}

TEST(Rational, ToDoubleIsCorrectlyRounded) {
  // For terms that are exact doubles, IEEE division is correctly rounded,
  // so it is the reference; 1/10 is where truncation would differ.
  EXPECT_EQ(Rational(1, 10).to_double(), 0.1);
  EXPECT_EQ(Rational(-1, 10).to_double(), -0.1);
  EXPECT_EQ(Rational(1001, 30000).to_double(), 1001.0 / 30000.0);
  std::mt19937_64 rng(7);
  // Both terms stay within 2^53 in magnitude, so they convert to doubles exactly. The fixed seed
  // makes the 20000 pairs the same on every run.
  std::uniform_int_distribution<long> num(-(1L << 53), 1L << 53), den(1, 1L << 53);
  for (int i = 0; i < 20000; ++i) {
    long n = num(rng), d = den(rng);
    ASSERT_EQ(Rational(n, d).to_double(), static_cast<double>(n) / static_cast<double>(d))
        << n << "/" << d;
  }

  struct Case {
    Rational x;
    double want;
  };
  const double denorm = std::numeric_limits<double>::denorm_min();
  const double inf = std::numeric_limits<double>::infinity();
  // 2^53 + 1 lies midway between 2^53 and 2^53 + 2, and 2^53 + 3 midway between +2 and +4; each
  // goes to the even significand. 2^-1075 is half of 2^-1074, the smallest subnormal, and ties to
  // 0. 2^1024 - 1 rounds up past the largest finite double, so it becomes infinity. 1 + 2^-5000
  // rounds to 1.0.
  const Case cases[] = {
      {pow2(53) + 1, 9007199254740992.0},      // tie -> even
      {pow2(53) + 3, 9007199254740996.0},      // tie -> even (upwards)
      {big("10000000000000000000000000000000000000001", "300000000000000000000000000000000000000"),
       33.333333333333336},
      {Rational(1) / pow2(1074), denorm},
      {Rational(1) / pow2(1075), 0.0},          // half the smallest subnormal: tie -> 0
      {Rational(3) / pow2(1076), denorm},       // three quarters of it -> up
      {Rational(-1) / pow2(1074), -denorm},
      {Rational(1) / pow2(1022), std::ldexp(1.0, -1022)},
      {pow2(1023) * Rational(2) - Rational(1), inf},  // just below 2^1024 rounds up
      {pow2(1024), inf},
      {-pow2(1100), -inf},
      {Rational(1) / pow2(5000), 0.0},
      {(pow2(5000) + 1) / pow2(5000), 1.0},
  };
  for (const auto& c : cases) {
    // Traces are cut to 60 characters because values such as 2^5000 print thousands of digits.
    SCOPED_TRACE(c.x.to_string().substr(0, 60));
    EXPECT_EQ(c.x.to_double(), c.want);
  }
}

TEST(Rational, FromDoubleIsExactAndRoundTrips) {
  // The double nearest 0.1 is exactly 3602879701896397 / 2^55, so from_double does no rounding.
  EXPECT_EQ(Rational::from_double(0.1), big("3602879701896397", "36028797018963968"));
  EXPECT_EQ(Rational::from_double(-2.5), Rational(-5, 2));
  EXPECT_EQ(Rational::from_double(-0.0), Rational(0));
  EXPECT_EQ(Rational::from_double(std::numeric_limits<double>::denorm_min()),
            Rational(1) / pow2(1074));
  // 1e300 is an integer-valued double, so its denominator is 1.
  EXPECT_EQ(Rational::from_double(1e300).den(), 1);
  for (double x : {0.1, 1e-300, 123456.789, -59.94, 1e300, 5e-324}) {
    EXPECT_EQ(Rational::from_double(x).to_double(), x) << x;
  }
  // NaN and infinities have no rational value and throw.
  EXPECT_THROW(Rational::from_double(std::nan("")), std::invalid_argument);
  EXPECT_THROW(Rational::from_double(-std::numeric_limits<double>::infinity()),
               std::invalid_argument);
}

TEST(Rational, LimitDenominatorFollowsTheContinuedFractionRule) {
  struct Case {
    double x;
    long max;
    Rational want;
  };
  // Each row is the closest fraction with denominator at most max. For 0.00001 with a limit of
  // 30000, 0 is 1e-5 away and 1/30000 about 2.3e-5 away, so 0 wins.
  const Case from_doubles[] = {
      {0.5, 30000, Rational(1, 2)},
      {0.1, 30000, Rational(1, 10)},
      {-0.1, 30000, Rational(-1, 10)},
      {0.03336666666666667, 30000, Rational(1001, 30000)},
      {59.94, 30000, Rational(2997, 50)},
      {12.345678, 30000, Rational(150679, 12205)},
      {-12.345678, 30000, Rational(-150679, 12205)},
      {0.00001, 30000, Rational(0)},
      {-0.00001, 30000, Rational(0)},
      {2.0, 30000, Rational(2)},
      {3.141592653589793, 1000, Rational(355, 113)},
      {1.1, 1000000, Rational(11, 10)},
  };
  for (const auto& c : from_doubles) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(core::limit_denominator(c.x, c.max), c.want);
  }
  // Equal distances go to the last convergent.
  struct Exact {
    Rational x;
    long max;
    Rational want;
  };
  // 1/2 with a limit of 1 is equally far from 0 and 1 and gives 0. 3/2 gives 1, -1/2 gives -1, and
  // -7/4 with a limit of 2 gives -2 over -3/2.
  const Exact ties[] = {
      {Rational(1, 2), 1, Rational(0)},     {Rational(3, 2), 1, Rational(1)},
      {Rational(-1, 2), 1, Rational(-1)},   {Rational(-7, 4), 2, Rational(-2)},
      {Rational(1, 4), 3, Rational(1, 3)},  {Rational(-1, 4), 3, Rational(-1, 3)},
      {Rational(5, 7), 7, Rational(5, 7)},
  };
  for (const auto& c : ties) {
    SCOPED_TRACE(c.x.to_string());
    EXPECT_EQ(core::limit_denominator(c.x, c.max), c.want);
  }
  // A limit of 0 or a NaN input throws.
  EXPECT_THROW(core::limit_denominator(Rational(1, 3), 0), std::invalid_argument);
  EXPECT_THROW(core::limit_denominator(std::nan(""), 10), std::invalid_argument);
}

// Random times of a long timeline, small and large, against every
// denominator up to the limit: nothing closer exists.
TEST(Rational, LimitDenominatorFindsTheClosest) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> seconds(-20000.0, 20000.0);
  const long max = 1000;
  for (int i = 0; i < 300; ++i) {
    // One draw in three is scaled down by 1e6 so that small values near zero are also covered.
    const double x = i % 3 == 0 ? seconds(rng) / 1e6 : seconds(rng);
    const Rational exact = Rational::from_double(x);
    const Rational got = core::limit_denominator(x, max);
    ASSERT_LE(got.den(), Rational(max)) << x;
    const Rational err = core::abs(got - exact);
    // For each q, floor(exact*q)/q and the next multiple of 1/q bracket the exact value, so
    // checking those two candidates checks every fraction with denominator q.
    for (long q = 1; q <= max; ++q) {
      const Rational p = core::floor(exact * Rational(q));
      for (const Rational& c : {p / Rational(q), (p + Rational(1)) / Rational(q)})
        ASSERT_LE(err, core::abs(c - exact)) << x << " has " << c.to_string() << " closer than " << got.to_string();
    }
  }
}

TEST(Rational, LcmAndMultiples) {
  // The lcm of rationals is the smallest positive value that both divide a whole number of times:
  // lcm(1/24, 1/30) = 1/6. 1001/25 is 1001 times 1/25 and 1200 times 1001/30000.
  EXPECT_EQ(core::lcm(Rational(1001, 24000), Rational(1001, 30000)), Rational(1001, 6000));
  EXPECT_EQ(core::lcm(Rational(1, 24), Rational(1, 30)), Rational(1, 6));
  EXPECT_EQ(core::lcm(Rational(1, 25), Rational(1001, 30000)), Rational(1001, 25));
  EXPECT_EQ(core::lcm(Rational(0), Rational(1, 30)), Rational(0));
  EXPECT_EQ(core::lcm(Rational(30000), Rational(24000)), 120000);
  // 2002/30000 is twice the frame and -1001/10000 is -3 times it. 1/30 is 1000/30000, which 1001
  // does not divide.
  EXPECT_TRUE(core::is_multiple_of(Rational(2002, 30000), Rational(1001, 30000)));
  EXPECT_TRUE(core::is_multiple_of(Rational(-1001, 10000), Rational(1001, 30000)));
  EXPECT_FALSE(core::is_multiple_of(Rational(1, 30), Rational(1001, 30000)));
  // Zero counts as a multiple of zero, but no nonzero value does.
  EXPECT_TRUE(core::is_multiple_of(Rational(0), Rational(0)));
  EXPECT_FALSE(core::is_multiple_of(Rational(1), Rational(0)));
}

}  // namespace
