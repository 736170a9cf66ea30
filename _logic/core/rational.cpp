#include "core/rational.hpp"

#include <climits>
#include <cmath>

namespace quillomark::core {

static_assert(sizeof(long) == sizeof(long long), "mpz conversions assume a 64-bit long");

namespace {

mpq_class _make(const mpz_class& num, const mpz_class& den) {
  if (den == 0) throw DivisionByZero("division by zero");
  mpq_class q(num, den);
  q.canonicalize();
  return q;
}

std::size_t _bits(const mpz_class& z) {
  return z == 0 ? 0 : mpz_sizeinbase(z.get_mpz_t(), 2);
}

bool _all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

mpz_class _digits(std::string_view s) {
  return mpz_class(std::string(s), 10);
}

}  // namespace

Rational::Rational(const mpz_class& n) : q_(n) {}
Rational::Rational(const mpz_class& num, const mpz_class& den) : q_(_make(num, den)) {}

Rational Rational::operator-() const {
  Rational r;
  r.q_ = -q_;
  return r;
}
Rational& Rational::operator+=(const Rational& o) { q_ += o.q_; return *this; }
Rational& Rational::operator-=(const Rational& o) { q_ -= o.q_; return *this; }
Rational& Rational::operator*=(const Rational& o) { q_ *= o.q_; return *this; }
Rational& Rational::operator/=(const Rational& o) {
  if (o.is_zero()) throw DivisionByZero("division by zero");
  q_ /= o.q_;
  return *this;
}

std::strong_ordering operator<=>(const Rational& a, const Rational& b) {
  int c = cmp(a.q_, b.q_);
  if (c < 0) return std::strong_ordering::less;
  if (c > 0) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

double Rational::to_double() const {
  // Integer division with enough extra bits, then one rounding to nearest
  // (ties to even) at the position the result's binary exponent allows;
  // a plain mpq_get_d would truncate.
  if (is_zero()) return 0.0;
  const bool negative = sign() < 0;
  mpz_class a = abs(q_.get_num());
  const mpz_class& b = q_.get_den();
  const long na = static_cast<long>(_bits(a));
  const long nb = static_cast<long>(_bits(b));
  // a/b lies in [2^(na-nb-1), 2^(na-nb+1)).
  const long e_est = na - nb;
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
  if (s - 1074 > drop) drop = s - 1074;
  if (drop > qbits + 1) return negative ? -0.0 : 0.0;
  mpz_class m = q >> static_cast<mp_bitcnt_t>(drop);
  mpz_class rest = q - (m << static_cast<mp_bitcnt_t>(drop));
  mpz_class half = mpz_class(1) << static_cast<mp_bitcnt_t>(drop - 1);
  int c = cmp(rest, half);
  if (c > 0 || (c == 0 && (sticky || mpz_odd_p(m.get_mpz_t())))) m += 1;
  double mant = m.get_d();  // at most 2^53: exact
  double v = std::ldexp(mant, static_cast<int>(drop - s));
  return negative ? -v : v;
}

Rational Rational::from_double(double x) {
  if (std::isnan(x)) throw std::invalid_argument("cannot convert NaN to integer ratio");
  if (std::isinf(x)) throw std::invalid_argument("cannot convert Infinity to integer ratio");
  Rational r;
  mpq_set_d(r.q_.get_mpq_t(), x);  // exact for every finite double
  r.q_.canonicalize();
  return r;
}

std::string Rational::to_string() const {
  if (is_integer()) return q_.get_num().get_str();
  return q_.get_num().get_str() + "/" + q_.get_den().get_str();
}

mpz_class floor(const Rational& x) {
  mpz_class r;
  mpz_fdiv_q(r.get_mpz_t(), x.mpq().get_num_mpz_t(), x.mpq().get_den_mpz_t());
  return r;
}

mpz_class ceil(const Rational& x) {
  mpz_class r;
  mpz_cdiv_q(r.get_mpz_t(), x.mpq().get_num_mpz_t(), x.mpq().get_den_mpz_t());
  return r;
}

mpz_class round_half_even(const Rational& x) {
  mpz_class f = floor(x);
  Rational frac = x - Rational(f);
  int c = cmp(frac.mpq(), mpq_class(1, 2));
  if (c > 0 || (c == 0 && mpz_odd_p(f.get_mpz_t()))) f += 1;
  return f;
}

Rational abs(const Rational& x) { return x.sign() < 0 ? -x : x; }

bool is_multiple_of(const Rational& x, const Rational& step) {
  if (step.is_zero()) return x.is_zero();
  return (x / step).is_integer();
}

mpz_class gcd(const mpz_class& a, const mpz_class& b) {
  mpz_class r;
  mpz_gcd(r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
  return r;
}

mpz_class lcm(const mpz_class& a, const mpz_class& b) {
  mpz_class r;
  mpz_lcm(r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
  return r;
}

Rational lcm(const Rational& a, const Rational& b) {
  if (a.is_zero() || b.is_zero()) return Rational();
  return Rational(lcm(a.num(), b.num()), gcd(a.den(), b.den()));
}

Rational limit_denominator(const Rational& x, const mpz_class& max_denominator) {
  if (max_denominator < 1) throw std::invalid_argument("max_denominator should be at least 1");
  if (x.den() <= max_denominator) return x;
  mpz_class p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  mpz_class n = x.num(), d = x.den();
  for (;;) {
    mpz_class a;
    mpz_fdiv_q(a.get_mpz_t(), n.get_mpz_t(), d.get_mpz_t());
    mpz_class q2 = q0 + a * q1;
    if (q2 > max_denominator) break;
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
  mpz_class top = max_denominator - q0;
  mpz_fdiv_q(k.get_mpz_t(), top.get_mpz_t(), q1.get_mpz_t());
  Rational bound1(p0 + k * p1, q0 + k * q1);
  Rational bound2(p1, q1);
  if (abs(bound2 - x) <= abs(bound1 - x)) return bound2;
  return bound1;
}

Rational limit_denominator(double x, const mpz_class& max_denominator) {
  return limit_denominator(Rational::from_double(x), max_denominator);
}

std::string to_string(const mpz_class& z) { return z.get_str(); }

double to_double(const mpz_class& z) { return Rational(z).to_double(); }

std::optional<std::int64_t> to_int64(const mpz_class& z) {
  if (!mpz_fits_slong_p(z.get_mpz_t())) return std::nullopt;
  return static_cast<std::int64_t>(mpz_get_si(z.get_mpz_t()));
}

std::string format_time(const Rational& t) {
  if (t.is_zero()) return "0s";
  return t.to_string() + "s";
}

std::string format_time_on_denominator(const Rational& t, const mpz_class& target_denom) {
  if (t.is_zero()) return "0s";
  mpz_class d = lcm(target_denom, t.den());
  if (d == 0) return "0s";
  mpz_class n = t.num() * (d / t.den());
  return n.get_str() + "/" + d.get_str() + "s";
}

std::optional<Rational> parse_time(std::string_view text) {
  if (text.size() < 2 || text.back() != 's') return std::nullopt;
  std::string_view body = text.substr(0, text.size() - 1);
  auto slash = body.find('/');
  if (slash == std::string_view::npos) {
    if (!_all_digits(body)) return std::nullopt;
    return Rational(_digits(body));
  }
  std::string_view n = body.substr(0, slash), d = body.substr(slash + 1);
  if (!_all_digits(n) || !_all_digits(d)) return std::nullopt;
  return Rational(_digits(n), _digits(d));
}

std::optional<mpz_class> parse_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (!_all_digits(text)) return std::nullopt;
  mpz_class z = _digits(text);
  return negative ? mpz_class(-z) : z;
}

std::optional<Rational> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::string_view mantissa = text, exponent;
  auto e = text.find_first_of("eE");
  if (e != std::string_view::npos) {
    mantissa = text.substr(0, e);
    exponent = text.substr(e + 1);
  }
  std::string_view whole = mantissa, frac;
  auto dot = mantissa.find('.');
  if (dot != std::string_view::npos) {
    whole = mantissa.substr(0, dot);
    frac = mantissa.substr(dot + 1);
  }
  if (whole.empty() && frac.empty()) return std::nullopt;
  if (!whole.empty() && !_all_digits(whole)) return std::nullopt;
  if (!frac.empty() && !_all_digits(frac)) return std::nullopt;
  long exp10 = 0;
  if (e != std::string_view::npos) {
    auto ez = parse_integer(exponent);
    if (!ez) return std::nullopt;
    // An exponent beyond this would make a number too large to hold sensibly.
    if (abs(*ez) > 100000) return std::nullopt;
    exp10 = ez->get_si();
  }
  std::string digits = std::string(whole) + std::string(frac);
  mpz_class n = _digits(digits.empty() ? std::string_view("0") : std::string_view(digits));
  exp10 -= static_cast<long>(frac.size());
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(exp10 < 0 ? -exp10 : exp10));
  Rational r = exp10 < 0 ? Rational(n, p) : Rational(mpz_class(n * p));
  return negative ? -r : r;
}

}  // namespace quillomark::core
