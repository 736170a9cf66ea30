/*
 * Fills a printf-like format with FormatArg values. formatString scans the format once: plain text
 * is copied, %% gives %, and each conversion reads an optional N$ position, then flags, width and
 * precision through _readSpec, then one letter that _appendConverted handles. Integers and reals
 * go through snprintf with the gathered spec, while %@ and %s use the argument's own text. Each
 * argument is converted to the kind its conversion needs.
 */
#include "platform/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quillomark::platform {

std::int64_t FormatArg::asInteger() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  if (auto* d = std::get_if<double>(&v_)) {
    // Non-finite values and magnitudes of 9.2e18 or more give 0 instead of a cast outside the
    // int64 range; others truncate toward zero, so 2.9 gives 2 and -2.9 gives -2.
    if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return 0;
    return static_cast<std::int64_t>(*d);
  }
  return 0;
}

double FormatArg::asDouble() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* d = std::get_if<double>(&v_)) return *d;
  return 0;
}

std::string FormatArg::asText() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return std::to_string(*i);
  // The only alternative left is double; to_chars without a format gives the shortest text that
  // reads back to the same value, so 0.1 gives "0.1".
  const double d = std::get<double>(v_);
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, res.ptr);
}

namespace {

bool _isDigit(char c) { return c >= '0' && c <= '9'; }

// A positional index "N$" at `i` (from 0), moving `i` past it.
std::optional<size_t> _readPosition(std::string_view fmt, size_t& i) {
  size_t j = i;
  size_t n = 0;
  while (j < fmt.size() && _isDigit(fmt[j])) n = n * 10 + static_cast<size_t>(fmt[j++] - '0');
  // "0$" and digits without a following '$' are no position and leave i in place, so "%5d" reads 5
  // as a width; "%2$d" gives index 1.
  if (j == i || j >= fmt.size() || fmt[j] != '$' || n == 0) return std::nullopt;
  i = j + 1;
  return n - 1;
}

// The flags, width and precision at `i` as a printf spec ("%-5.2"); the
// length modifiers after them are skipped: every integer is 64-bit here.
std::string _readSpec(std::string_view fmt, size_t& i) {
  std::string spec = "%";
  while (i < fmt.size() && (fmt[i] == '-' || fmt[i] == '+' || fmt[i] == ' ' || fmt[i] == '#' || fmt[i] == '0'))
    spec.push_back(fmt[i++]);
  while (i < fmt.size() && _isDigit(fmt[i])) spec.push_back(fmt[i++]);
  if (i < fmt.size() && fmt[i] == '.') {
    spec.push_back(fmt[i++]);
    while (i < fmt.size() && _isDigit(fmt[i])) spec.push_back(fmt[i++]);
  }
  // Length modifiers are dropped because _appendConverted adds its own ll.
  while (i < fmt.size() && (fmt[i] == 'l' || fmt[i] == 'h' || fmt[i] == 'q' || fmt[i] == 'z' || fmt[i] == 'j' ||
                            fmt[i] == 't' || fmt[i] == 'L'))
    ++i;
  return spec;
}

// Appends `arg` (none: nothing) converted by `conv` with `spec`; false when
// `conv` is no conversion.
bool _appendConverted(std::string& out, char conv, const std::string& spec, const FormatArg* arg) {
  char buf[512];
  switch (conv) {
    case '@':
    case 's':
      if (arg) out += arg->asText();
      return true;
    case 'd':
    case 'i':
      if (arg) {
        // Example: spec "%05" with 42 builds "%05lld" and prints 00042; output past 511 bytes is
        // cut off by snprintf.
        std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), static_cast<long long>(arg->asInteger()));
        out += buf;
      }
      return true;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (arg) {
        // A negative value is read as unsigned: -1 with %x prints ffffffffffffffff.
        std::snprintf(buf, sizeof buf, (spec + "ll" + conv).c_str(), static_cast<unsigned long long>(arg->asInteger()));
        out += buf;
      }
      return true;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      if (arg) {
        std::snprintf(buf, sizeof buf, (spec + conv).c_str(), arg->asDouble());
        out += buf;
      }
      return true;
    case 'c':
      // Only the low byte of the integer is kept.
      if (arg) out.push_back(static_cast<char>(arg->asInteger()));
      return true;
    default: return false;
  }
}

}  // namespace

std::string formatString(std::string_view fmt, std::initializer_list<FormatArg> args) {
  std::vector<const FormatArg*> list;
  for (const auto& a : args) list.push_back(&a);
  std::string out;
  size_t next_arg = 0;
  size_t i = 0;
  while (i < fmt.size()) {
    const char c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    const size_t start = i++;
    if (i < fmt.size() && fmt[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    const std::optional<size_t> position = _readPosition(fmt, i);
    // Without a position the next argument follows the last one used, positional or not: "%2$d %d"
    // reads arguments 2 and 3.
    const size_t index = position.value_or(next_arg);
    const std::string spec = _readSpec(fmt, i);
    // A % with no conversion letter before the end is copied as written and ends the scan.
    if (i >= fmt.size()) {
      out.append(fmt.substr(start));
      break;
    }
    const char conv = fmt[i++];
    // Advanced even when the argument is missing or the letter is no conversion.
    next_arg = index + 1;
    if (!_appendConverted(out, conv, spec, index < list.size() ? list[index] : nullptr))
      out.append(fmt.substr(start, i - start));  // not a conversion: kept as written
  }
  return out;
}

}  // namespace quillomark::platform
