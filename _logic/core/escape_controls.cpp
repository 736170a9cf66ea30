#include "core/escape_controls.hpp"

#include <cstdio>

namespace quillomark::core {

namespace {

std::string _escaped(const char* form, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, form, value);
  return buf;
}

// The length of the well-formed UTF-8 sequence at the start of `text` and
// the code point it encodes, or 0 when its first byte starts none: a lone
// continuation byte, a lead byte no character uses (0xC0, 0xC1, 0xF5 and
// above), a sequence cut short, an overlong form, a surrogate or a value
// past U+10FFFF.
struct Decoded {
  std::size_t length = 0;
  unsigned code_point = 0;
};

Decoded _decode(std::string_view text) {
  const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
  const unsigned lead = byte(0);
  if (lead < 0x80) return {1, lead};
  std::size_t length = 0;
  unsigned low = 0x80;  // the range of the second byte, narrower after some leads
  unsigned high = 0xBF;
  unsigned value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // the surrogates U+D800..U+DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return {};
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned b = byte(k);
    if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return {};
    value = (value << 6) | (b & 0x3Fu);
  }
  return {length, value};
}

// The C1 controls, the line and paragraph separators, which some readers
// take for line breaks, and the bidirectional controls, which reorder what
// follows them on the line: a name holding one could show a line reversed.
bool _is_escaped_character(unsigned code_point) {
  return (code_point >= 0x80 && code_point <= 0x9F) || code_point == 0x061C || code_point == 0x200E ||
         code_point == 0x200F || code_point == 0x2028 || code_point == 0x2029 ||
         (code_point >= 0x202A && code_point <= 0x202E) || (code_point >= 0x2066 && code_point <= 0x2069);
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const Decoded d = _decode(text.substr(i));
    if (d.length == 0) {
      // No character: a terminal may take such a byte for one (0x9B starts
      // a control sequence, 0x85 a line), so it is shown, never sent.
      out += _escaped("\\x%02x", c);
      i += 1;
      continue;
    }
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += _escaped("\\x%02x", c);
    } else if (_is_escaped_character(d.code_point)) {
      out += _escaped("\\u%04x", d.code_point);
    } else {
      out.append(text.substr(i, d.length));
    }
    i += d.length;
  }
  return out;
}

std::string escape_controls_in_json(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    const Decoded d = _decode(json.substr(i));
    const std::size_t length = d.length == 0 ? 1 : d.length;
    // Outside its strings JSON is ASCII: every one of these is in a
    // string, where the escape stands for it.
    if (d.length != 0 && (d.code_point == 0x7F || _is_escaped_character(d.code_point))) {
      out += _escaped("\\u%04x", d.code_point);
    } else {
      out.append(json.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string escape_non_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = _decode(text.substr(i)).length;
    if (length == 0) {
      out += _escaped("\\x%02x", static_cast<unsigned char>(text[i]));
      i += 1;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace quillomark::core
