#include "core/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace quillomark::core {

std::string format_float(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (x == 0.0) return std::signbit(x) ? "-0.0" : "0.0";

  // Shortest round-trip digits in scientific form, then laid out the way
  // Python's repr lays them: positional for 1e-4 <= |x| < 1e16.
  char buf[64];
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
    if (point <= 0) {
      out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
      out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
  } else {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char ebuf[16];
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
  if (decimals > 400) decimals = 400;
  char buf[800];  // a double has at most 309 integer digits
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return std::string(buf, static_cast<size_t>(n));
}

double round_to(double x, int decimals) {
  if (!std::isfinite(x)) return x;
  if (decimals >= 0) {
    if (decimals > 330) return x;
    std::string s = format_fixed(x, decimals);
    double r = 0.0;
    std::from_chars(s.data(), s.data() + s.size(), r);
    return r;
  }
  // Negative places: round x / 10^k to a whole number, exactly.
  double scale = std::pow(10.0, -decimals);
  double q = std::nearbyint(x / scale);
  return q * scale;
}

double round_half_even(double x) { return std::nearbyint(x); }

}  // namespace quillomark::core
