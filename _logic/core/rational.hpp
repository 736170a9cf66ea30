#pragma once
// Exact rational numbers: the one time type of FCPXML work. No sum, product
// or lcm of frame durations can overflow or lose a tick.
//
// A Rational is always reduced, its denominator positive and the sign on the
// numerator. Integers are Rationals with denominator 1 (floor, lcm and the
// terms themselves are Rationals too). Terms that fit 64 bits are held in
// place; larger ones move to arbitrary-precision integers behind the scenes,
// so the header stays free of any big-number library.
//
// Reading and writing time text (the grammars and forms of the documents)
// is core/fcp_time.hpp.
#include <compare>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace quillomark::core {

// Division by zero (a zero divisor, or a time text such as "1/0s"). Kept
// apart from std::invalid_argument so callers can report it as such.
class DivisionByZero : public std::domain_error {
 public:
  using std::domain_error::domain_error;
};

class Rational {
 public:
  Rational() noexcept = default;  // 0
  // Whole numbers convert implicitly; a double never does (it would
  // truncate): use from_double.
  template <std::integral T>
  Rational(T n) {  // NOLINT
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      if (n > static_cast<T>(SMALL_MAX)) {
        *this = from_unsigned(static_cast<std::uint64_t>(n));
        return;
      }
    } else if constexpr (std::is_signed_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      if (n < -SMALL_MAX) {
        *this = -Rational(-(n + 1)) - Rational(1);
        return;
      }
    }
    num_ = static_cast<std::int64_t>(n);
  }
  // num / den, reduced; throws DivisionByZero when den == 0.
  template <std::integral A, std::integral B>
  Rational(A num, B den) : Rational(Rational(num) / Rational(den)) {}
  Rational(double) = delete;

  Rational(const Rational& other) : num_(other.num_), den_(other.den_) {
    if (other.big_) copy_big(other);
  }
  Rational(Rational&& other) noexcept : num_(other.num_), den_(other.den_), big_(other.big_) {
    other.big_ = nullptr;
  }
  Rational& operator=(const Rational& other) {
    if (this != &other) {
      if (big_) free_big();
      num_ = other.num_;
      den_ = other.den_;
      if (other.big_) copy_big(other);
    }
    return *this;
  }
  Rational& operator=(Rational&& other) noexcept {
    if (this != &other) {
      if (big_) free_big();
      num_ = other.num_;
      den_ = other.den_;
      big_ = other.big_;
      other.big_ = nullptr;
    }
    return *this;
  }
  ~Rational() {
    if (big_) free_big();
  }

  // The exact binary value of a finite double; throws std::invalid_argument
  // for NaN ("cannot convert NaN to integer ratio") and for infinities.
  static Rational from_double(double x);
  // A whole number from ASCII decimal digits after an optional '-'; nullopt
  // for any other text. Number text in its document forms: core/numbers.hpp.
  static std::optional<Rational> from_integer_text(std::string_view text);

  // The terms of the reduced fraction (den() > 0).
  Rational num() const;
  Rational den() const;
  int sign() const;
  bool is_zero() const { return !big_ && num_ == 0; }
  bool is_integer() const;

  Rational operator-() const;
  Rational& operator+=(const Rational& o);
  Rational& operator-=(const Rational& o);
  Rational& operator*=(const Rational& o);
  Rational& operator/=(const Rational& o);  // throws DivisionByZero

  friend Rational operator+(Rational a, const Rational& b) { return a += b; }
  friend Rational operator-(Rational a, const Rational& b) { return a -= b; }
  friend Rational operator*(Rational a, const Rational& b) { return a *= b; }
  friend Rational operator/(Rational a, const Rational& b) { return a /= b; }
  friend bool operator==(const Rational& a, const Rational& b);
  friend std::strong_ordering operator<=>(const Rational& a, const Rational& b);

  // Correctly rounded (nearest, ties to even) like Python's float(Fraction);
  // overflow gives +-inf, underflow +-0 or a subnormal.
  double to_double() const;

  // "n" for a whole number, else "n/d" (reduced terms, sign on n).
  std::string to_string() const;

  // The value as an int64 when it is a whole number that fits.
  std::optional<std::int64_t> to_int64() const;

  // Internal: the arbitrary-precision form, defined where the arithmetic is.
  struct Big;

 private:
  // Terms held in place lie within +-SMALL_MAX (no INT64_MIN, so negation
  // never overflows).
  static constexpr std::int64_t SMALL_MAX = INT64_MAX;
  static Rational from_unsigned(std::uint64_t n);
  void copy_big(const Rational& other);
  void free_big() noexcept;
  friend struct RationalAccess;

  std::int64_t num_ = 0;
  std::int64_t den_ = 1;
  Big* big_ = nullptr;  // owned; set only when a term does not fit in place
};

// Written as to_string() writes it (test reports, diagnostics).
std::ostream& operator<<(std::ostream& out, const Rational& r);

// Integer parts, as whole-number Rationals: floor toward minus infinity,
// ceil toward plus infinity, trunc toward zero.
Rational floor(const Rational& x);
Rational ceil(const Rational& x);
Rational trunc(const Rational& x);
// Nearest integer, exact halves to the even integer (0.5 -> 0, 1.5 -> 2, -2.5 -> -2).
Rational round_half_even(const Rational& x);

Rational abs(const Rational& x);

// Whether x / step is a whole number (no tolerance). A zero step answers
// true only for x == 0.
bool is_multiple_of(const Rational& x, const Rational& step);

// The smallest positive value that is a whole multiple of both a and b: lcm
// of the numerators over gcd of the denominators (for whole numbers, their
// lcm). A zero argument gives 0.
Rational lcm(const Rational& a, const Rational& b);

// The closest rational with denominator <= max_denominator, by the
// continued-fraction rule of Python's fractions.Fraction.limit_denominator
// (a tie between the two last candidates goes to the convergent p1/q1).
// Throws std::invalid_argument when max_denominator < 1.
Rational limit_denominator(const Rational& x, std::int64_t max_denominator);
// Same over the exact binary value of a double (from_double first, so NaN
// and infinities throw std::invalid_argument). Floating seconds of the
// documents become exact times this way: 30000 in the injectors, 720000 in
// the chapter exports.
Rational limit_denominator(double x, std::int64_t max_denominator);

}  // namespace quillomark::core
