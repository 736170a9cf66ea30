#include "core/quoted_text.hpp"

#include "core/escape_controls.hpp"
#include "core/text.hpp"

namespace quillomark::core {

namespace {

// The length of the UTF-8 character `text` starts with, when it is one
// well-formed character; 0 when its first byte begins none.
std::size_t _character_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0x80) return 1;
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || length > text.size()) return 0;
  // A malformed sequence decodes to one replacement character a byte.
  const std::string_view character = text.substr(0, length);
  const std::u32string decoded = to_u32(character);
  return decoded.size() == 1 && to_utf8(decoded) == character ? length : 0;
}

}  // namespace

std::string quoted_text(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  while (!text.empty()) {
    const std::size_t length = _character_length(text);
    const std::string_view character = text.substr(0, length == 0 ? 1 : length);
    text.remove_prefix(character.size());
    if (character.size() == 1 && (character.front() == quote || character.front() == '\\')) {
      out += '\\';
      out += character.front();
      continue;
    }
    const std::string escaped = escape_controls(character);
    if (length == 0 || escaped != character) {
      out += escaped;
      continue;
    }
    // What Python does not print but escape_controls leaves (a no-break
    // space, a format character) in Python's form, inside its quotes.
    const std::string repr = python_repr(character);
    out.append(repr, 1, repr.size() - 2);
  }
  return out + quote;
}

}  // namespace quillomark::core
