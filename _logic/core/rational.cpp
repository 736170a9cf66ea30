/*
 * Exact rationals, each held either in place as two 64-bit terms or, when a term does not fit, as
 * a heap-allocated GMP value. The operations shown keep both forms canonical (reduced, positive
 * denominator) and go back to the in-place form whenever both terms fit. That is why equality can
 * compare the forms directly. In-place operands are combined on 128-bit terms through ratio128,
 * and any other pair goes through GMP and from_canonical. Conversion to double rounds to nearest,
 * and limit_denominator walks continued fractions.
 */
#include "core/rational.hpp"

#include <gmpxx.h>

#include <climits>
#include <cmath>
#include <numeric>
#include <ostream>

namespace quillomark::core {

// mpz_fits_slong_p and mpz_get_si work on long, so a long of 64 bits lets them decide whether a
// GMP term fits in num_ and den_.
static_assert(sizeof(long) == sizeof(std::int64_t), "mpz conversions assume a 64-bit long");

struct Rational::Big {
  mpq_class q;
};

using i128 = __int128;
using u128 = unsigned __int128;

// Reaches the representation for the conversions below; nothing else does.
struct RationalAccess {
  static Rational small(std::int64_t n, std::int64_t d) {
    Rational r;
    r.num_ = n;
    r.den_ = d;
    return r;
  }

  static bool is_big(const Rational& r) { return r.big_ != nullptr; }
  static std::int64_t num(const Rational& r) { return r.num_; }
  static std::int64_t den(const Rational& r) { return r.den_; }
  static const mpq_class& big(const Rational& r) { return r.big_->q; }

  // A canonical (reduced, positive denominator) GMP value, held in place
  // when both terms fit.
  static Rational from_canonical(mpq_class q) {
    const mpz_class& n = q.get_num();
    const mpz_class& d = q.get_den();
    if (mpz_fits_slong_p(n.get_mpz_t()) && mpz_fits_slong_p(d.get_mpz_t())) {
      const long sn = mpz_get_si(n.get_mpz_t());
      const long sd = mpz_get_si(d.get_mpz_t());
      // A term of exactly -2^63 stays in GMP form, so negating an in-place value (operator-,
      // ratio128's magnitude) can never overflow.
      if (sn != LONG_MIN && sd != LONG_MIN) return small(sn, sd);
    }
    Rational r;
    r.big_ = new Rational::Big{std::move(q)};
    return r;
  }

  static u128 gcd128(u128 a, u128 b) {
    // Both terms fit in 64 bits in most calls, so std::gcd handles them and the 128-bit Euclid
    // loop is left for larger terms.
    if (a <= UINT64_MAX && b <= UINT64_MAX)
      return std::gcd(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b));
    while (b != 0) {
      const u128 t = a % b;
      a = b;
      b = t;
    }
    return a;
  }

  static mpz_class mpz_of(i128 v) {
    const bool negative = v < 0;
    // The magnitude is found as -(v + 1) + 1, so the most negative i128 does not overflow; for
    // example v = -5 gives 4 + 1 = 5.
    u128 m = negative ? static_cast<u128>(-(v + 1)) + 1 : static_cast<u128>(v);
    // GMP's C++ constructors take at most an unsigned long, so the magnitude is built from its
    // high and low 64-bit halves.
    mpz_class hi = static_cast<unsigned long>(m >> 64);
    mpz_class z = (hi << 64) + mpz_class(static_cast<unsigned long>(m & UINT64_MAX));
    return negative ? mpz_class(-z) : z;
  }

  // n / d from 128-bit terms (d != 0), reduced.
  static Rational ratio128(i128 n, i128 d) {
    // Moving the sign into the numerator keeps the denominator positive; 6/-4 becomes -6/4, and
    // the gcd of 2 then gives -3/2.
    if (d < 0) {
      n = -n;
      d = -d;
    }
    const u128 an = n < 0 ? static_cast<u128>(-n) : static_cast<u128>(n);
    const u128 g = gcd128(an, static_cast<u128>(d));
    if (g > 1) {
      n /= static_cast<i128>(g);
      d /= static_cast<i128>(g);
    }
    if (n == 0) return Rational();
    // The lower bound is -INT64_MAX, not INT64_MIN, which matches from_canonical's refusal of
    // LONG_MIN.
    if (n >= -INT64_MAX && n <= INT64_MAX && d <= INT64_MAX)
      return small(static_cast<std::int64_t>(n), static_cast<std::int64_t>(d));
    return from_canonical(mpq_class(mpz_of(n), mpz_of(d)));
  }
};

using A = RationalAccess;

namespace {

mpq_class to_mpq(const Rational& r) {
  if (A::is_big(r)) return A::big(r);
  mpq_class q(A::num(r), A::den(r));  // already canonical
  return q;
}

Rational from_mpq(const mpq_class& q) {
  // The terms built by lcm and limit_denominator are not yet canonical. A zero denominator is
  // refused before canonicalize is allowed to divide by it.
  if (q.get_den() == 0) throw DivisionByZero("division by zero");
  mpq_class c(q);
  c.canonicalize();
  return A::from_canonical(std::move(c));
}

Rational from_mpz(const mpz_class& z) { return A::from_canonical(mpq_class(z)); }

}  // namespace

void Rational::copy_big(const Rational& other) { big_ = new Big(*other.big_); }

void Rational::free_big() noexcept {
  delete big_;
  big_ = nullptr;
}

// The value goes through mpz, so anything above INT64_MAX takes the GMP form.
Rational Rational::from_unsigned(std::uint64_t n) { return from_mpz(mpz_class(static_cast<unsigned long>(n))); }

Rational Rational::from_double(double x) {
  if (std::isnan(x)) throw std::invalid_argument("cannot convert NaN to integer ratio");
  if (std::isinf(x)) throw std::invalid_argument("cannot convert Infinity to integer ratio");
  if (x == 0.0) return Rational();
  int e = 0;
  const double m = std::frexp(x, &e);  // x = m * 2^e, 0.5 <= |m| < 1
  // frexp puts |m| in [0.5, 1), so m * 2^53 is an integer below 2^53 that holds every mantissa
  // bit. For 0.75, m = 0.75 and e = 0, giving mant = 3 * 2^51 and exp = -53.
  std::int64_t mant = static_cast<std::int64_t>(std::ldexp(m, 53));
  int exp = e - 53;
  // Removing factors of two makes mant odd, so a power-of-two denominator needs no reduction. For
  // 0.75 this ends at mant 3 and exp -2, which is 3/4.
  while ((mant & 1) == 0) {  // mant != 0 here
    mant /= 2;
    ++exp;
  }
  // Since |mant| < 2^53, a shift of at most 9 stays under 2^62, and exp >= -62 keeps 1 << -exp
  // within int64.
  if (exp >= 0 && exp <= 9) return A::small(mant << exp, 1);  // |mant| < 2^53
  if (exp < 0 && exp >= -62) return A::small(mant, std::int64_t{1} << -exp);  // mant odd: reduced
  mpq_class q;
  mpq_set_d(q.get_mpq_t(), x);  // exact for every finite double
  q.canonicalize();
  return A::from_canonical(std::move(q));
}

std::optional<Rational> Rational::from_integer_text(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // Eighteen digits at most are below 10^18 < 2^63, so the loop cannot overflow. The sign comes
  // from whether a '-' was removed.
  if (digits.size() <= 18) {
    std::int64_t v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    return A::small(digits.size() == text.size() ? v : -v, 1);
  }
  // GMP parses the whole text, a leading '-' included, and from_mpz returns the value in place if
  // it fits.
  return from_mpz(mpz_class(std::string(text), 10));
}

Rational Rational::num() const {
  // A big value's term goes through from_mpz, so a term that fits comes back in place.
  if (big_) return from_mpz(big_->q.get_num());
  return A::small(num_, 1);
}

Rational Rational::den() const {
  if (big_) return from_mpz(big_->q.get_den());
  return A::small(den_, 1);
}

int Rational::sign() const {
  if (big_) return sgn(big_->q);
  return (num_ > 0) - (num_ < 0);
}

bool Rational::is_integer() const {
  if (big_) return big_->q.get_den() == 1;
  return den_ == 1;
}

Rational Rational::operator-() const {
  if (big_) return A::from_canonical(-big_->q);
  return A::small(-num_, den_);
}

Rational& Rational::operator+=(const Rational& o) {
  if (!big_ && !o.big_) {
    // With equal denominators, only the numerators are added, and ratio128 reduces the sum: 1/6 +
    // 1/6 = 2/6 becomes 1/3.
    if (den_ == o.den_)
      return *this = A::ratio128(static_cast<i128>(num_) + o.num_, den_);
    // Each product of two 64-bit terms is below 2^126, so the 128-bit sum and product cannot
    // overflow.
    return *this = A::ratio128(static_cast<i128>(num_) * o.den_ + static_cast<i128>(o.num_) * den_,
                               static_cast<i128>(den_) * o.den_);
  }
  // GMP results are canonical, and from_canonical returns them to the in-place form when they fit.
  return *this = A::from_canonical(to_mpq(*this) + to_mpq(o));
}

Rational& Rational::operator-=(const Rational& o) { return *this += -o; }

Rational& Rational::operator*=(const Rational& o) {
  if (!big_ && !o.big_)
    return *this = A::ratio128(static_cast<i128>(num_) * o.num_, static_cast<i128>(den_) * o.den_);
  return *this = A::from_canonical(to_mpq(*this) * to_mpq(o));
}

Rational& Rational::operator/=(const Rational& o) {
  // Zero is checked first because ratio128 needs a nonzero denominator and GMP would divide by
  // zero.
  if (o.is_zero()) throw DivisionByZero("division by zero");
  if (!big_ && !o.big_)
    return *this = A::ratio128(static_cast<i128>(num_) * o.den_, static_cast<i128>(den_) * o.num_);
  return *this = A::from_canonical(to_mpq(*this) / to_mpq(o));
}

bool operator==(const Rational& a, const Rational& b) {
  // Both forms are canonical and a value is held in place whenever it fits.
  if (!a.big_ && !b.big_) return a.num_ == b.num_ && a.den_ == b.den_;
  if (a.big_ && b.big_) return a.big_->q == b.big_->q;
  return false;
}

std::strong_ordering operator<=>(const Rational& a, const Rational& b) {
  int c = 0;
  if (!a.big_ && !b.big_) {
    // The denominators are positive, so cross-multiplying keeps the order, and the 128-bit
    // products cannot overflow.
    const i128 l = static_cast<i128>(a.num_) * b.den_;
    const i128 r = static_cast<i128>(b.num_) * a.den_;
    c = (l > r) - (l < r);
  } else {
    c = cmp(to_mpq(a), to_mpq(b));
  }
  if (c < 0) return std::strong_ordering::less;
  if (c > 0) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

namespace {

std::size_t _bits(const mpz_class& z) { return z == 0 ? 0 : mpz_sizeinbase(z.get_mpz_t(), 2); }

double _to_double(const mpq_class& value) {
  // Integer division with enough extra bits, then one rounding to nearest
  // (ties to even) at the position the result's binary exponent allows;
  // a plain mpq_get_d would truncate.
  if (sgn(value) == 0) return 0.0;
  const bool negative = sgn(value) < 0;
  mpz_class a = abs(value.get_num());
  const mpz_class& b = value.get_den();
  const long na = static_cast<long>(_bits(a));
  const long nb = static_cast<long>(_bits(b));
  // a/b lies in [2^(na-nb-1), 2^(na-nb+1)).
  const long e_est = na - nb;
  // An estimate above 1100 is past the largest double exponent, and one below -1200 is past the
  // smallest subnormal 2^-1074. These give a signed infinity or a signed zero.
  if (e_est > 1100) return negative ? -HUGE_VAL : HUGE_VAL;
  if (e_est < -1200) return negative ? -0.0 : 0.0;
  // Scale so that the integer quotient has at least 55 bits.
  const long s = 56 - e_est;
  mpz_class scaled = a;
  mpz_class den = b;
  if (s >= 0)
    scaled <<= static_cast<mp_bitcnt_t>(s);
  else
    den <<= static_cast<mp_bitcnt_t>(-s);
  mpz_class q, r;
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), scaled.get_mpz_t(), den.get_mpz_t());
  const bool sticky = r != 0;
  const long qbits = static_cast<long>(_bits(q));
  // value = q * 2^-s (plus a fraction of one unit when sticky). Keep 53
  // bits, or fewer when the value is subnormal (unit 2^-1074).
  long drop = qbits - 53;
  // Bits below 2^-1074 cannot be held, and in q * 2^-s those are the lowest s - 1074 bits. At
  // least that many are dropped, which gives subnormal results their fewer bits.
  if (s - 1074 > drop) drop = s - 1074;
  // A value this small rounds to zero, and the early return also avoids shifting by a huge count.
  if (drop > qbits + 1) return negative ? -0.0 : 0.0;
  mpz_class m = q >> static_cast<mp_bitcnt_t>(drop);
  mpz_class rest = q - (m << static_cast<mp_bitcnt_t>(drop));
  mpz_class half = mpz_class(1) << static_cast<mp_bitcnt_t>(drop - 1);
  int c = cmp(rest, half);
  // Ties round to even. The remainder matches half exactly, but a nonzero sticky remainder means
  // the true value lies above it and rounds up. For example, m = 5 with an exact half and no
  // sticky gives 6.
  if (c > 0 || (c == 0 && (sticky || mpz_odd_p(m.get_mpz_t())))) m += 1;
  // Rounding up can make m equal 2^53, which is still exact, and ldexp renormalizes it.
  double mant = m.get_d();  // at most 2^53: exact
  double v = std::ldexp(mant, static_cast<int>(drop - s));
  return negative ? -v : v;
}

constexpr std::int64_t EXACT_DOUBLE_LIMIT = std::int64_t{1} << 53;

}  // namespace

double Rational::to_double() const {
  if (!big_ && num_ >= -EXACT_DOUBLE_LIMIT && num_ <= EXACT_DOUBLE_LIMIT && den_ <= EXACT_DOUBLE_LIMIT) {
    // Both terms are exact doubles: IEEE division rounds correctly.
    return static_cast<double>(num_) / static_cast<double>(den_);
  }
  return _to_double(to_mpq(*this));
}

std::string Rational::to_string() const {
  if (big_) {
    if (big_->q.get_den() == 1) return big_->q.get_num().get_str();
    return big_->q.get_num().get_str() + "/" + big_->q.get_den().get_str();
  }
  if (den_ == 1) return std::to_string(num_);
  return std::to_string(num_) + "/" + std::to_string(den_);
}

std::optional<std::int64_t> Rational::to_int64() const {
  // Only an in-place integer is returned; a GMP integer gives nullopt even when it would fit.
  if (!is_integer() || big_) return std::nullopt;
  return num_;
}

std::ostream& operator<<(std::ostream& out, const Rational& r) { return out << r.to_string(); }

Rational floor(const Rational& x) {
  if (!A::is_big(x)) {
    const std::int64_t n = A::num(x), d = A::den(x);
    // C++ division truncates toward zero, so a negative non-integer steps down by one: for -7/2,
    // the quotient is -3 and the remainder -1, giving -4.
    std::int64_t q = n / d;
    if (n % d != 0 && n < 0) q -= 1;
    return A::small(q, 1);
  }
  mpz_class r;
  mpz_fdiv_q(r.get_mpz_t(), A::big(x).get_num_mpz_t(), A::big(x).get_den_mpz_t());
  return from_mpz(r);
}

Rational ceil(const Rational& x) { return -floor(-x); }

Rational trunc(const Rational& x) { return x.sign() < 0 ? ceil(x) : floor(x); }

Rational round_half_even(const Rational& x) {
  Rational f = floor(x);
  // The fraction is compared with 1/2, and a tie goes to the even neighbour: 5/2 gives 2 and 7/2
  // gives 4.
  const Rational frac = x - f;  // in [0, 1)
  const auto c = frac <=> Rational(1, 2);
  if (c > 0 || (c == 0 && !is_multiple_of(f, 2))) f += 1;
  return f;
}

Rational abs(const Rational& x) { return x.sign() < 0 ? -x : x; }

bool is_multiple_of(const Rational& x, const Rational& step) {
  // Only zero counts as a multiple of zero, which keeps the division below from seeing a zero
  // step.
  if (step.is_zero()) return x.is_zero();
  return (x / step).is_integer();
}

Rational lcm(const Rational& a, const Rational& b) {
  // The result is the lcm of the numerators over the gcd of the denominators, and mpz_lcm gives it
  // a nonnegative sign. For 1/2 and 1/3, this is lcm(1, 1) / gcd(2, 3) = 1.
  if (a.is_zero() || b.is_zero()) return Rational();
  const mpq_class qa = to_mpq(a), qb = to_mpq(b);
  mpz_class n, d;
  mpz_lcm(n.get_mpz_t(), qa.get_num_mpz_t(), qb.get_num_mpz_t());
  mpz_gcd(d.get_mpz_t(), qa.get_den_mpz_t(), qb.get_den_mpz_t());
  return from_mpq(mpq_class(n, d));
}

namespace {

// The walk below on 128-bit terms, for a value held in place and a limit
// under 2^31: convergent terms then stay under 2^95 and the bounds under
// 2^126. Documents convert every time through here, so it runs without a
// single allocation. nullopt for anything larger.
std::optional<Rational> _limit_denominator_small(const Rational& x, std::int64_t max_denominator) {
  // For a GMP value or a limit of 2^31 or more, nullopt sends the caller to the GMP walk.
  if (A::is_big(x) || max_denominator >= (std::int64_t{1} << 31)) return std::nullopt;
  const i128 limit = max_denominator;
  i128 n = A::num(x), d = A::den(x);
  // p0/q0 and p1/q1 are the last two convergents, seeded with 0/1 and 1/0.
  i128 p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  for (;;) {
    i128 a = n / d;
    if (n % d != 0 && n < 0) --a;  // floor (d > 0)
    const i128 q2 = q0 + a * q1;
    // The caller returns early when the denominator is within the limit. The last convergent,
    // whose denominator is den(x), therefore always breaks here, before the remainder d reaches
    // zero.
    if (q2 > limit) break;
    const i128 p2 = p0 + a * p1;
    p0 = p1;
    q0 = q1;
    p1 = p2;
    q1 = q2;
    const i128 nd = n - a * d;
    n = d;
    d = nd;
  }
  // k is the largest step that keeps the semiconvergent's denominator q0 + k * q1 within the
  // limit. Between that semiconvergent and the last convergent, the closer one wins, and a tie
  // goes to the convergent. For 3/10 with limit 3, bound1 = 0/1 and bound2 = 1/3, and 1/3 is
  // returned.
  const i128 k = (limit - q0) / q1;
  const Rational bound1 = A::ratio128(p0 + k * p1, q0 + k * q1);
  const Rational bound2 = A::ratio128(p1, q1);
  if (abs(bound2 - x) <= abs(bound1 - x)) return bound2;
  return bound1;
}

}  // namespace

Rational limit_denominator(const Rational& x, std::int64_t max_denominator) {
  if (max_denominator < 1) throw std::invalid_argument("max_denominator should be at least 1");
  // This early return is what guarantees both walks stop before a zero remainder.
  if (x.den() <= Rational(max_denominator)) return x;
  if (auto fast = _limit_denominator_small(x, max_denominator)) return *fast;
  // This is the same walk on GMP integers, for values or limits that the 128-bit version refuses.
  const mpz_class limit = static_cast<long>(max_denominator);
  const mpq_class q = to_mpq(x);
  mpz_class p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  mpz_class n = q.get_num(), d = q.get_den();
  for (;;) {
    mpz_class a;
    mpz_fdiv_q(a.get_mpz_t(), n.get_mpz_t(), d.get_mpz_t());
    mpz_class q2 = q0 + a * q1;
    if (q2 > limit) break;
    mpz_class p2 = p0 + a * p1;
    p0 = p1;
    q0 = q1;
    p1 = p2;
    q1 = q2;
    mpz_class nd = n - a * d;
    n = d;
    d = nd;
  }
  mpz_class k;
  mpz_class top = limit - q0;
  mpz_fdiv_q(k.get_mpz_t(), top.get_mpz_t(), q1.get_mpz_t());
  const Rational bound1 = from_mpq(mpq_class(p0 + k * p1, q0 + k * q1));
  const Rational bound2 = from_mpq(mpq_class(p1, q1));
  if (abs(bound2 - x) <= abs(bound1 - x)) return bound2;
  return bound1;
}

Rational limit_denominator(double x, std::int64_t max_denominator) {
  // The double is first converted exactly, so 0.1 is limited from its exact binary value, not from
  // one tenth.
  return limit_denominator(Rational::from_double(x), max_denominator);
}

}  // namespace quillomark::core
