#include "core/escape_controls.hpp"

#include <cstdio>

namespace quillomark::core {

namespace {

std::string _escaped(const char* form, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, form, value);
  return buf;
}

// The code point of the three bytes 0xE2 `second` `third` (U+2000..U+2FFF),
// or 0 when they are no such character.
unsigned _punctuation_code_point(unsigned second, unsigned third) {
  const auto continuation = [](unsigned b) { return b >= 0x80 && b <= 0xBF; };
  if (!continuation(second) || !continuation(third)) return 0;
  return 0x2000u + ((second - 0x80u) << 6) + (third - 0x80u);
}

// The line and paragraph separators, which some readers take for line
// breaks, and the bidirectional controls, which reorder what follows them
// on the line: a name holding one could show a line reversed.
bool _is_escaped_format(unsigned code_point) {
  return code_point == 0x200E || code_point == 0x200F || code_point == 0x2028 || code_point == 0x2029 ||
         (code_point >= 0x202A && code_point <= 0x202E) || (code_point >= 0x2066 && code_point <= 0x2069);
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += _escaped("\\x%02x", c);
    } else if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
      out += _escaped("\\u%04x", next(1));
      i += 1;
    } else if (c == 0xD8 && next(1) == 0x9C) {
      out += _escaped("\\u%04x", 0x061Cu);
      i += 1;
    } else if (c == 0xE2 && _is_escaped_format(_punctuation_code_point(next(1), next(2)))) {
      out += _escaped("\\u%04x", _punctuation_code_point(next(1), next(2)));
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace quillomark::core
