/*
 * Reads number text into exact rationals or doubles, and prints doubles as text. The int, float
 * and exact readers each first pass the text through _ascii_form, then take it apart with
 * _digit_part; the float and exact readers share _decimal_parts, which splits the text into sign,
 * whole digits, fraction digits and exponent. parse_float_text rebuilds a plain string from those
 * parts for strtod, while parse_exact_decimal builds a Rational from the digits scaled by a power
 * of ten. The leading readers skip this path and call from_chars on the raw text. round_to reuses
 * format_fixed's text rounding.
 */
#include "core/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include <unicode/uchar.h>

#include "core/text.hpp"

namespace quillomark::core {

namespace {

// The text stripped of white space, Unicode digits mapped to ASCII; none
// when a non-ASCII character other than a digit remains.
std::optional<std::string> _ascii_form(std::string_view text) {
  std::string out;
  const std::string stripped = strip(text);
  bool ascii = true;
  // Pure ASCII text is returned as it is, non-digits included; the caller's grammar then rejects
  // what does not fit.
  for (unsigned char c : stripped) ascii = ascii && c < 0x80;
  if (ascii) return stripped;
  // Only the non-ASCII path decodes code points, so a fullwidth digit five becomes '5' and ASCII
  // passes unchanged.
  for (char32_t cp : to_u32(stripped)) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    const int v = unicode_digit_value(cp);
    // One non-ASCII character that is not a decimal digit refuses the whole text.
    if (v < 0) return std::nullopt;
    out += static_cast<char>('0' + v);
  }
  return out;
}

bool _is_digit(char c) { return c >= '0' && c <= '9'; }

// One or more digits with single underscores between them; appends the
// digits to `out` and advances `pos`.
bool _digit_part(const std::string& s, std::size_t& pos, std::string& out) {
  // The part must start with a digit. An underscore is skipped only when a digit follows it, so
  // "1_000" yields "1000" with pos 5, while "1_" and "1__2" stop at the first underscore and leave
  // it for the caller's end check to refuse.
  if (pos >= s.size() || !_is_digit(s[pos])) return false;
  while (pos < s.size()) {
    if (_is_digit(s[pos])) {
      out += s[pos++];
    } else if (s[pos] == '_' && pos + 1 < s.size() && _is_digit(s[pos + 1])) {
      ++pos;
    } else {
      break;
    }
  }
  return true;
}

bool _iequals(std::string_view a, std::string_view b) {
  // Only `a` is lowered, so `b` must be given in lower case.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// The decimal form shared by float() and Fraction(): sign, digits, fraction,
// exponent. Fills the parts (digits only, underscores removed).
struct DecimalParts {
  bool negative = false;
  std::string whole;
  std::string fraction;
  std::string exponent;  // with its sign, empty when absent
};

std::optional<DecimalParts> _decimal_parts(const std::string& s) {
  DecimalParts p;
  std::size_t pos = 0;
  // Trace of "-1_0.5e+3": negative, whole "10", fraction "5", exponent "+3".
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) p.negative = s[pos++] == '-';
  const bool whole = _digit_part(s, pos, p.whole);
  bool fraction = false;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    fraction = _digit_part(s, pos, p.fraction);
  }
  // "5." passes (whole only) and ".5" passes (fraction only), but "." and "e5" are refused.
  if (!whole && !fraction) return std::nullopt;
  if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
    ++pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) p.exponent += s[pos++];
    // An exponent needs at least one digit after its sign: "1e" and "1e+" are refused.
    if (!_digit_part(s, pos, p.exponent)) return std::nullopt;
  }
  // Anything left over, such as trailing letters or a second dot, refuses the text.
  if (pos != s.size()) return std::nullopt;
  return p;
}

// Upper bound on the magnitude of the exponent parse_exact_decimal accepts.
constexpr long MAX_DECIMAL_EXPONENT = 100000;

}  // namespace

int unicode_digit_value(char32_t cp) {
  // ASCII digits are answered directly; other ASCII returns -1 before ICU is asked.
  if (cp >= U'0' && cp <= U'9') return static_cast<int>(cp - U'0');
  if (cp < 0x80 || u_charType(static_cast<UChar32>(cp)) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(static_cast<UChar32>(cp));
}

std::optional<Rational> parse_int_text(std::string_view text) {
  const auto s = _ascii_form(text);
  if (!s) return std::nullopt;
  std::size_t pos = 0;
  bool negative = false;
  if (pos < s->size() && ((*s)[pos] == '+' || (*s)[pos] == '-')) negative = (*s)[pos++] == '-';
  std::string digits;
  // The sign is followed directly by digits, so "+_1", "-" and "1_" all fail here.
  if (!_digit_part(*s, pos, digits) || pos != s->size()) return std::nullopt;
  auto value = Rational::from_integer_text(digits);
  if (!value) return std::nullopt;
  return negative ? -*value : *value;
}

std::optional<double> parse_float_text(std::string_view text) {
  const auto s = _ascii_form(text);
  if (!s) return std::nullopt;
  std::string_view rest = *s;
  // The sign is read before it is stripped, so only the infinities take it; "-nan" gives the same
  // quiet NaN as "nan".
  const bool negative = !rest.empty() && rest.front() == '-';
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  if (_iequals(rest, "inf") || _iequals(rest, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (_iequals(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();
  const auto parts = _decimal_parts(*s);
  if (!parts) return std::nullopt;
  std::string clean = parts->negative ? "-" : "";
  // A missing whole part becomes "0", so ".5" reaches strtod as "0.5" and "5." as "5", with
  // underscores already gone.
  clean += parts->whole.empty() ? "0" : parts->whole;
  if (!parts->fraction.empty()) clean += "." + parts->fraction;
  if (!parts->exponent.empty()) clean += "e" + parts->exponent;
  // strtod in the C locale reads this plain form correctly rounded.
  return std::strtod(clean.c_str(), nullptr);
}

std::optional<LeadingNumber<double>> parse_leading_float(std::string_view text) {
  double value = 0;
  // No stripping and no Unicode mapping here: the text must begin with the number itself. A value
  // out of range sets result_out_of_range and gives nothing.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc()) return std::nullopt;
  return LeadingNumber<double>{value, static_cast<std::size_t>(end - text.data())};
}

std::optional<LeadingNumber<std::int64_t>> parse_leading_int(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // length counts the characters from_chars consumed, so a caller can continue reading right after
  // the number ("1440x900" gives 1440 and length 4).
  if (ec != std::errc()) return std::nullopt;
  return LeadingNumber<std::int64_t>{value, static_cast<std::size_t>(end - text.data())};
}

std::optional<Rational> parse_exact_decimal(std::string_view text) {
  const auto s = _ascii_form(text);
  if (!s) return std::nullopt;
  const auto parts = _decimal_parts(*s);
  if (!parts) return std::nullopt;
  long exp10 = 0;
  if (!parts->exponent.empty()) {
    std::string_view e = parts->exponent;
    const bool negative = e.front() == '-';
    if (e.front() == '+' || e.front() == '-') e.remove_prefix(1);
    while (e.size() > 1 && e.front() == '0') e.remove_prefix(1);
    // Checking the digit count before stol keeps stol from overflowing; the 100000 limit then
    // applies to both signs, since the sign is applied afterwards.
    if (e.size() > 6) return std::nullopt;
    exp10 = std::stol(std::string(e));
    if (exp10 > MAX_DECIMAL_EXPONENT) return std::nullopt;
    if (negative) exp10 = -exp10;
  }
  const std::string digits = parts->whole + parts->fraction;
  Rational value = *Rational::from_integer_text(digits.empty() ? "0" : digits);
  // Each fraction digit lowers the power of ten: "1.25e1" gives digits "125" and exp10 1 - 2 = -1,
  // so 125/10, which is 25/2.
  exp10 -= static_cast<long>(parts->fraction.size());
  if (exp10 != 0) {
    const long k = exp10 < 0 ? -exp10 : exp10;
    // 10^k is written out as "1" followed by k zeros; k can reach 100000 plus the number of
    // fraction digits.
    const Rational power = *Rational::from_integer_text("1" + std::string(static_cast<std::size_t>(k), '0'));
    value = exp10 < 0 ? value / power : value * power;
  }
  return parts->negative ? -value : value;
}

double require_finite(double x, std::string_view what) {
  if (std::isfinite(x)) return x;
  // The message names the value as format_float prints it: "nan", "inf" or "-inf".
  throw NonFiniteNumber(std::string(what) + " must be a finite number (got " + format_float(x) + ")");
}

std::string format_float(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // Zero keeps its sign, so -0.0 prints "-0.0".
  if (x == 0.0) return std::signbit(x) ? "-0.0" : "0.0";

  // Shortest round-trip digits in scientific form, then laid out the way
  // Python's repr lays them: positional for 1e-4 <= |x| < 1e16.
  char buf[64];
  // The scientific form gives the shortest round-trip digits. Trace of 123.45: "1.2345e+02" gives
  // digits "12345" and exponent 2, point 3, and so "123.45".
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  auto epos = sci.find('e');
  std::string mantissa = sci.substr(0, epos);
  int exponent = std::atoi(sci.c_str() + epos + 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;

  std::string out;
  if (exponent >= -4 && exponent < 16) {
    int point = exponent + 1;  // digits before the decimal point
    // A value below 1 gets leading zeros: 0.00012 is "1.2e-04", point -3, and so "0." + "000" +
    // "12".
    if (point <= 0) {
      out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
      // Whole values are padded and keep a fraction: 30.0 is "3e+01", digits "3", point 2, and so
      // "30.0".
      out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
  } else {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char ebuf[16];
    // The exponent is padded to at least two digits ("1e-05", "1e+16"); three digits stay as they
    // are.
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += ebuf;
  }
  return negative ? "-" + out : out;
}

std::string format_fixed(double x, int decimals) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // glibc's printf rounds the exact binary value, ties to even.
  if (decimals < 0) decimals = 0;
  // Clamping keeps the output inside buf: at most 309 integer digits, a sign, a point and 400
  // decimals.
  if (decimals > 400) decimals = 400;
  char buf[800];  // a double has at most 309 integer digits
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return std::string(buf, static_cast<size_t>(n));
}

double round_to(double x, int decimals) {
  if (!std::isfinite(x)) return x;
  if (decimals >= 0) {
    // Beyond 330 decimals x is returned unchanged, without going through text.
    if (decimals > 330) return x;
    std::string s = format_fixed(x, decimals);
    double r = 0.0;
    // The value is rounded as text, then read back: round_to(2.675, 2) formats "2.67" and returns
    // the double nearest 2.67.
    std::from_chars(s.data(), s.data() + s.size(), r);
    return r;
  }
  // Negative places: round x / 10^k to a whole number, exactly.
  double scale = std::pow(10.0, -decimals);
  // The division is a floating-point step; ties go to even under the default rounding mode:
  // round_to(1250, -2) gives 12.5, then 12, then 1200.
  double q = std::nearbyint(x / scale);
  return q * scale;
}

double round_half_even(double x) { return std::nearbyint(x); }

}  // namespace quillomark::core
