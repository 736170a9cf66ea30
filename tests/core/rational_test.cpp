#include "core/rational.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using quillomark::core::DivisionByZero;
using quillomark::core::Rational;
namespace core = quillomark::core;

Rational big(const char* num, const char* den = "1") {
  return Rational(mpz_class(num), mpz_class(den));
}

mpz_class pow2(unsigned long e) {
  mpz_class z;
  mpz_ui_pow_ui(z.get_mpz_t(), 2, e);
  return z;
}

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

TEST(Rational, FloorCeilAndTiesToEven) {
  struct Case {
    Rational x;
    long floor, ceil, even;
  };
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
  mpz_class huge = pow2(200);
  EXPECT_EQ(core::round_half_even(Rational(huge + 1) + Rational(1, 2)), huge + 2);
  EXPECT_EQ(core::round_half_even(Rational(huge) + Rational(1, 2)), huge);
}

TEST(Rational, ToDoubleIsCorrectlyRounded) {
  // For terms that are exact doubles, IEEE division is correctly rounded,
  // so it is the reference; 1/10 is where truncation would differ.
  EXPECT_EQ(Rational(1, 10).to_double(), 0.1);
  EXPECT_EQ(Rational(-1, 10).to_double(), -0.1);
  EXPECT_EQ(Rational(1001, 30000).to_double(), 1001.0 / 30000.0);
  std::mt19937_64 rng(7);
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
  const Case cases[] = {
      {Rational(pow2(53) + 1), 9007199254740992.0},      // tie -> even
      {Rational(pow2(53) + 3), 9007199254740996.0},      // tie -> even (upwards)
      {big("10000000000000000000000000000000000000001", "300000000000000000000000000000000000000"),
       33.333333333333336},
      {Rational(mpz_class(1), pow2(1074)), denorm},
      {Rational(mpz_class(1), pow2(1075)), 0.0},          // half the smallest subnormal: tie -> 0
      {Rational(mpz_class(3), pow2(1076)), denorm},       // three quarters of it -> up
      {Rational(mpz_class(-1), pow2(1074)), -denorm},
      {Rational(mpz_class(1), pow2(1022)), std::ldexp(1.0, -1022)},
      {Rational(pow2(1023)) * Rational(2) - Rational(1), inf},  // just below 2^1024 rounds up
      {Rational(pow2(1024)), inf},
      {-Rational(pow2(1100)), -inf},
      {Rational(mpz_class(1), pow2(5000)), 0.0},
      {Rational(pow2(5000) + 1, pow2(5000)), 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x.to_string().substr(0, 60));
    EXPECT_EQ(c.x.to_double(), c.want);
  }
}

TEST(Rational, FromDoubleIsExactAndRoundTrips) {
  EXPECT_EQ(Rational::from_double(0.1), big("3602879701896397", "36028797018963968"));
  EXPECT_EQ(Rational::from_double(-2.5), Rational(-5, 2));
  EXPECT_EQ(Rational::from_double(-0.0), Rational(0));
  EXPECT_EQ(Rational::from_double(std::numeric_limits<double>::denorm_min()),
            Rational(mpz_class(1), pow2(1074)));
  EXPECT_EQ(Rational::from_double(1e300).den(), 1);
  for (double x : {0.1, 1e-300, 123456.789, -59.94, 1e300, 5e-324}) {
    EXPECT_EQ(Rational::from_double(x).to_double(), x) << x;
  }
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
  EXPECT_THROW(core::limit_denominator(Rational(1, 3), 0), std::invalid_argument);
  EXPECT_THROW(core::limit_denominator(std::nan(""), 10), std::invalid_argument);
}

TEST(Rational, LcmAndMultiples) {
  EXPECT_EQ(core::lcm(Rational(1001, 24000), Rational(1001, 30000)), Rational(1001, 6000));
  EXPECT_EQ(core::lcm(Rational(1, 24), Rational(1, 30)), Rational(1, 6));
  EXPECT_EQ(core::lcm(Rational(1, 25), Rational(1001, 30000)), Rational(1001, 25));
  EXPECT_EQ(core::lcm(Rational(0), Rational(1, 30)), Rational(0));
  EXPECT_EQ(core::lcm(mpz_class(30000), mpz_class(24000)), 120000);
  EXPECT_TRUE(core::is_multiple_of(Rational(2002, 30000), Rational(1001, 30000)));
  EXPECT_TRUE(core::is_multiple_of(Rational(-1001, 10000), Rational(1001, 30000)));
  EXPECT_FALSE(core::is_multiple_of(Rational(1, 30), Rational(1001, 30000)));
  EXPECT_TRUE(core::is_multiple_of(Rational(0), Rational(0)));
  EXPECT_FALSE(core::is_multiple_of(Rational(1), Rational(0)));
}

TEST(Rational, FormatsTimeText) {
  struct Case {
    Rational t;
    const char* reduced;
    long target;
    const char* on_denom;
  };
  const Case cases[] = {
      {Rational(0), "0s", 30000, "0s"},
      {Rational(1, 2), "1/2s", 30000, "15000/30000s"},
      {Rational(3), "3s", 30000, "90000/30000s"},
      {Rational(3), "3s", 1, "3/1s"},
      {Rational(2002, 60000), "1001/30000s", 60000, "2002/60000s"},
      {Rational(1, 3), "1/3s", 60000, "20000/60000s"},
      {Rational(1, 7), "1/7s", 30000, "30000/210000s"},
      {Rational(1001, 24000), "1001/24000s", 30000, "5005/120000s"},
      {Rational(-1, 2), "-1/2s", 30000, "-15000/30000s"},
      {Rational(1, 2), "1/2s", 0, "0s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reduced);
    EXPECT_EQ(core::format_time(c.t), c.reduced);
    EXPECT_EQ(core::format_time_on_denominator(c.t, c.target), c.on_denom);
  }
  Rational huge = big("123456789012345678901234567890", "11");
  EXPECT_EQ(core::format_time_on_denominator(huge, 30000),
            "3703703670370370367037037036700000/330000s");
}

TEST(Rational, ParsesPlainTimeText) {
  struct Case {
    const char* text;
    std::optional<Rational> want;
  };
  const Case cases[] = {
      {"0s", Rational(0)},
      {"0/1s", Rational(0)},
      {"00s", Rational(0)},
      {"0030s", Rational(30)},
      {"5s", Rational(5)},
      {"2002/60000s", Rational(1001, 30000)},
      {"123456789012345678901234567890/3s", big("41152263004115226300411522630")},
      {"", std::nullopt},
      {"s", std::nullopt},
      {"5", std::nullopt},
      {"-1/2s", std::nullopt},
      {"1.5s", std::nullopt},
      {" 3s", std::nullopt},
      {"3s ", std::nullopt},
      {"1/2/3s", std::nullopt},
      {"/2s", std::nullopt},
      {"1/s", std::nullopt},
      {"1001/30000sX", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(core::parse_time(c.text), c.want);
  }
  EXPECT_THROW(core::parse_time("1/0s"), DivisionByZero);
}

TEST(Rational, ParsesIntegersAndExactDecimals) {
  EXPECT_EQ(core::parse_integer("-30000"), mpz_class(-30000));
  EXPECT_EQ(core::parse_integer("+7"), mpz_class(7));
  EXPECT_EQ(core::parse_integer("1 "), std::nullopt);
  EXPECT_EQ(core::parse_integer("-"), std::nullopt);
  struct Case {
    const char* text;
    std::optional<Rational> want;
  };
  const Case cases[] = {
      {"30", Rational(30)},          {"1.5", Rational(3, 2)},    {"1e-3", Rational(1, 1000)},
      {"-2.5E1", Rational(-25)},     {".5", Rational(1, 2)},     {"5.", Rational(5)},
      {"0.1", Rational(1, 10)},      {"+1e+2", Rational(100)},   {".", std::nullopt},
      {"e5", std::nullopt},          {"1e", std::nullopt},       {"1.2.3", std::nullopt},
      {"", std::nullopt},            {"inf", std::nullopt},      {"1e999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(core::parse_decimal(c.text), c.want);
  }
}

}  // namespace
