#pragma once
// Exact FCPXML time: rationals of arbitrary-precision integers (GMP), so no
// sum, product or lcm of frame durations can overflow or lose a tick.
//
// A Rational is always reduced, its denominator positive and the sign on the
// numerator. Integers are Rationals with denominator 1.
#include <gmpxx.h>

#include <compare>
#include <concepts>
#include <type_traits>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillomark::core {

// Division by zero (a zero divisor, or a time text such as "1/0s"). Kept
// apart from std::invalid_argument so callers can report it as such.
class DivisionByZero : public std::domain_error {
 public:
  using std::domain_error::domain_error;
};

class Rational {
 public:
  Rational() = default;  // 0
  // Whole numbers convert implicitly; a double never does (it would
  // truncate): use from_double.
  template <std::integral T>
  Rational(T n) : Rational(_int(n)) {}  // NOLINT
  template <std::integral A, std::integral B>
  Rational(A num, B den) : Rational(_int(num), _int(den)) {}  // throws DivisionByZero when den == 0
  Rational(double) = delete;
  Rational(const mpz_class& n);               // NOLINT
  Rational(const mpz_class& num, const mpz_class& den);  // throws DivisionByZero
  // From a GMP rational, canonicalised on the way in. A template so that an
  // mpz expression (a * b) picks the integer constructor unambiguously.
  template <class Q>
    requires std::same_as<Q, mpq_class>
  explicit Rational(const Q& q) : Rational(q.get_num(), q.get_den()) {}

  const mpq_class& mpq() const { return q_; }
  mpz_class num() const { return q_.get_num(); }
  mpz_class den() const { return q_.get_den(); }
  int sign() const { return sgn(q_); }
  bool is_zero() const { return sgn(q_) == 0; }
  bool is_integer() const { return q_.get_den() == 1; }

  Rational operator-() const;
  Rational& operator+=(const Rational& o);
  Rational& operator-=(const Rational& o);
  Rational& operator*=(const Rational& o);
  Rational& operator/=(const Rational& o);  // throws DivisionByZero

  friend Rational operator+(Rational a, const Rational& b) { return a += b; }
  friend Rational operator-(Rational a, const Rational& b) { return a -= b; }
  friend Rational operator*(Rational a, const Rational& b) { return a *= b; }
  friend Rational operator/(Rational a, const Rational& b) { return a /= b; }
  friend bool operator==(const Rational& a, const Rational& b) { return a.q_ == b.q_; }
  friend std::strong_ordering operator<=>(const Rational& a, const Rational& b);

  // Correctly rounded (nearest, ties to even) like Python's float(Fraction);
  // overflow gives +-inf, underflow +-0 or a subnormal.
  double to_double() const;

  // The exact binary value of a finite double; throws std::invalid_argument
  // for NaN ("cannot convert NaN to integer ratio") and for infinities.
  static Rational from_double(double x);

  // "n" for a whole number, else "n/d" (reduced terms, sign on n).
  std::string to_string() const;

 private:
  template <std::integral T>
  static mpz_class _int(T v) {
    mpz_class z;
    if constexpr (std::is_signed_v<T>)
      mpz_set_si(z.get_mpz_t(), static_cast<long>(v));
    else
      mpz_set_ui(z.get_mpz_t(), static_cast<unsigned long>(v));
    return z;
  }
  mpq_class q_;
};

// floor toward minus infinity, ceil toward plus infinity.
mpz_class floor(const Rational& x);
mpz_class ceil(const Rational& x);
// Nearest integer, exact halves to the even integer (0.5 -> 0, 1.5 -> 2, -2.5 -> -2).
mpz_class round_half_even(const Rational& x);

Rational abs(const Rational& x);

// Whether x / step is a whole number (no tolerance). A zero step answers
// true only for x == 0.
bool is_multiple_of(const Rational& x, const Rational& step);

// Integer helpers. lcm is never negative; lcm(0, n) == 0.
mpz_class gcd(const mpz_class& a, const mpz_class& b);
mpz_class lcm(const mpz_class& a, const mpz_class& b);

// The smallest positive duration that is a whole multiple of both a and b:
// lcm of the numerators over gcd of the denominators (lowest terms). A zero
// argument gives 0.
Rational lcm(const Rational& a, const Rational& b);

// The closest rational with denominator <= max_denominator, by the
// continued-fraction rule of Python's fractions.Fraction.limit_denominator
// (a tie between the two last candidates goes to the convergent p1/q1).
// Throws std::invalid_argument when max_denominator < 1.
Rational limit_denominator(const Rational& x, const mpz_class& max_denominator);
// Same over the exact binary value of a double (from_double first).
Rational limit_denominator(double x, const mpz_class& max_denominator);

// Decimal text of an integer ("-12").
std::string to_string(const mpz_class& z);
// A double holding an integer exactly when it fits (used for small counts).
double to_double(const mpz_class& z);
// The integer as int64 when it fits.
std::optional<std::int64_t> to_int64(const mpz_class& z);

// --- Generic time text -------------------------------------------------
// Tools with their own reading rules keep them; these are the plain forms.

// Reduced FCPXML time text: "0s", "3s", "1001/30000s", "-1/2s".
std::string format_time(const Rational& t);

// Time text on a chosen denominator, never rounded: the denominator is
// lcm(target_denom, t.den()), so 1/7 on 30000 gives "30000/210000s" and
// 3 on 30000 gives "90000/30000s". 0 gives "0s", and so does a target of 0.
std::string format_time_on_denominator(const Rational& t, const mpz_class& target_denom);

// Plain ASCII digit runs only (no sign, blank, decimal point): "N/Ds" or
// "Ns" or "0s", nothing after the final s. nullopt for any other text;
// throws DivisionByZero for a zero denominator ("1/0s").
std::optional<Rational> parse_time(std::string_view text);

// An optional sign then one or more ASCII digits, nothing else.
std::optional<mpz_class> parse_integer(std::string_view text);

// An exact decimal number: optional sign, digits with an optional fraction
// ("30", "1.5", ".5", "5."), optional exponent ("1e-3"). nullopt otherwise.
std::optional<Rational> parse_decimal(std::string_view text);

}  // namespace quillomark::core
