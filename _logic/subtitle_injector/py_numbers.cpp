/*
 * Reads number text the way Python's int() and float() do. The text is first stripped of blanks,
 * and any Unicode decimal digit is turned into its ASCII digit through ICU. The result is then
 * checked against the grammar: an optional sign, digit runs with single underscores between
 * digits, and for floats a fraction and exponent. Integers become GMP values and floats come from
 * strtod. Any text that does not match yields nullopt, never an exception.
 */
#include "subtitle_injector/py_numbers.hpp"

#include <unicode/uchar.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/text.hpp"

namespace quillomark::subtitle_injector {

namespace {

// The text stripped of blanks, Unicode digits mapped to ASCII; none when a
// non-ASCII character other than a digit remains.
std::optional<std::string> _ascii_form(std::string_view text) {
  // Only the stripped text is scanned, so inner blanks remain and fail the grammar later;
  // fullwidth "１２" becomes "12".
  std::string out;
  for (char32_t cp : core::to_u32(core::strip(text))) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    const int v = _unicode_digit_value(cp);
    if (v < 0) return std::nullopt;
    out += static_cast<char>('0' + v);
  }
  return out;
}

bool _is_digit(char c) { return c >= '0' && c <= '9'; }

// One or more digits with single underscores between them; appends the
// digits to `out` and advances `pos`.
bool _digit_part(const std::string& s, std::size_t& pos, std::string& out) {
  // An underscore is skipped only when a digit follows, so "1_000" gives "1000", while "1__0" and
  // "1_" stop early and the callers' end check rejects them.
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

// Only `a` is lowercased, so `b` must be passed in lowercase.
bool _iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

int _unicode_digit_value(char32_t cp) {
  if (cp >= U'0' && cp <= U'9') return static_cast<int>(cp - U'0');
  // ASCII characters other than 0-9 are refused here, before any ICU lookup.
  if (cp < 0x80 || u_charType(static_cast<UChar32>(cp)) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(static_cast<UChar32>(cp));
}

std::optional<mpz_class> _parse_int_text(std::string_view text) {
  const auto s = _ascii_form(text);
  if (!s) return std::nullopt;
  std::size_t pos = 0;
  bool negative = false;
  // At most one sign is taken, so "+-1" fails when the digit run finds '-'.
  if (pos < s->size() && ((*s)[pos] == '+' || (*s)[pos] == '-')) negative = (*s)[pos++] == '-';
  std::string digits;
  if (!_digit_part(*s, pos, digits) || pos != s->size()) return std::nullopt;
  mpz_class value(digits, 10);
  return negative ? mpz_class(-value) : value;
}

std::optional<double> _parse_float_text(std::string_view text) {
  const auto s = _ascii_form(text);
  if (!s) return std::nullopt;
  std::size_t pos = 0;
  std::string clean;
  if (pos < s->size() && ((*s)[pos] == '+' || (*s)[pos] == '-')) clean += (*s)[pos++];
  const std::string_view rest = std::string_view(*s).substr(pos);
  const bool negative = !clean.empty() && clean[0] == '-';
  // The inf and nan words are matched after the sign, and NaN drops that sign.
  if (_iequals(rest, "inf") || _iequals(rest, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  if (_iequals(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();
  const bool int_part = _digit_part(*s, pos, clean);
  bool frac_part = false;
  if (pos < s->size() && (*s)[pos] == '.') {
    clean += (*s)[pos++];
    frac_part = _digit_part(*s, pos, clean);
  }
  // A lone "." or an empty text is refused, but "5." and ".5" pass.
  if (!int_part && !frac_part) return std::nullopt;
  if (pos < s->size() && ((*s)[pos] == 'e' || (*s)[pos] == 'E')) {
    clean += (*s)[pos++];
    if (pos < s->size() && ((*s)[pos] == '+' || (*s)[pos] == '-')) clean += (*s)[pos++];
    // An exponent needs digits, so "1e" and "1e+" are refused.
    if (!_digit_part(*s, pos, clean)) return std::nullopt;
  }
  if (pos != s->size()) return std::nullopt;
  // strtod in the C locale reads this plain form exactly (correctly rounded).
  return std::strtod(clean.c_str(), nullptr);
}

}  // namespace quillomark::subtitle_injector
