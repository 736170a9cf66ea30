#include "core/xml_attribute_limit.hpp"

#include <iconv.h>
#include <libxml/encoding.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/escape_controls.hpp"
#include "core/xml.hpp"

namespace quillomark::core {

namespace {

// ---------------------------------------------------------------------------
// The text as libxml2 reads it, as UTF-8.

// Parts whose end the scan looks for give up past these lengths, well
// inside libxml2's own limits (names and literals 50,000 characters,
// comments, CDATA and instructions 10,000,000), so a part the scan passes
// over whole is one libxml2 reads whole too.
constexpr std::size_t NAME_LIMIT = 1000;
constexpr std::size_t LITERAL_LIMIT = 4096;
constexpr std::size_t SECTION_LIMIT = std::size_t{4} << 20;

// Longest encoding name a message repeats.
constexpr std::size_t SHOWN_NAME_LIMIT = 64;

struct IconvClose {
  iconv_t cd;
  ~IconvClose() { iconv_close(cd); }
};

enum class Conversion { done, unknown_encoding, not_text };

// `data` in encoding `from`, as UTF-8, appended to `out`.
Conversion _convert(std::string_view data, const std::string& from, std::string& out) {
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return Conversion::unknown_encoding;
  const IconvClose closer{cd};
  // iconv takes a char** for its input without writing through it.
  char* in = const_cast<char*>(data.data());
  std::size_t in_left = data.size();
  std::size_t start = out.size();
  out.resize(start + data.size() + 16);
  while (in_left > 0) {
    char* to = out.data() + start;
    std::size_t to_left = out.size() - start;
    const std::size_t rc = iconv(cd, &in, &in_left, &to, &to_left);
    start = static_cast<std::size_t>(to - out.data());
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno != E2BIG) return Conversion::not_text;  // a bad sequence, or one cut off at the end
    out.resize(out.size() * 2);
  }
  out.resize(start);
  return Conversion::done;
}

bool _is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool _is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool _is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool _same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool _starts_at(std::string_view text, std::size_t at, std::string_view what) {
  return at <= text.size() && text.substr(at, what.size()) == what;
}

std::size_t _skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && _is_blank(text[at])) ++at;
  return at;
}

// The encoding the XML declaration at the start of `text` names, and where
// the declaration's encoding part ends, read as libxml2 reads it: the
// version (if it is there and however it ends), then blanks and
// `encoding = "Name"` with Name = [A-Za-z][A-Za-z0-9._-]*.
struct Declared {
  std::string_view encoding;
  std::size_t end = 0;  // just past the closing quote
};
std::optional<Declared> _declared_encoding(std::string_view text) {
  std::size_t at = _starts_at(text, 0, "\xEF\xBB\xBF") ? 3 : 0;
  if (!_starts_at(text, at, "<?xml") || at + 5 >= text.size() || !_is_blank(text[at + 5])) return std::nullopt;
  at = _skip_blanks(text, at + 5);
  if (_starts_at(text, at, "version")) {
    at = _skip_blanks(text, at + 7);
    if (at < text.size() && text[at] == '=') {
      at = _skip_blanks(text, at + 1);
      if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        const char quote = text[at++];
        if (at < text.size() && _is_ascii_digit(text[at])) {
          ++at;
          if (at < text.size() && text[at] == '.') {
            ++at;
            while (at < text.size() && _is_ascii_digit(text[at])) ++at;
          }
        }
        if (at < text.size() && text[at] == quote) ++at;
      }
    }
  }
  at = _skip_blanks(text, at);
  if (!_starts_at(text, at, "encoding")) return std::nullopt;
  at = _skip_blanks(text, at + 8);
  if (at >= text.size() || text[at] != '=') return std::nullopt;
  at = _skip_blanks(text, at + 1);
  if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
  const char quote = text[at++];
  const std::size_t first = at;
  if (at >= text.size() || !_is_ascii_letter(text[at])) return std::nullopt;
  while (at < text.size() && (_is_ascii_letter(text[at]) || _is_ascii_digit(text[at]) || text[at] == '.' ||
                              text[at] == '_' || text[at] == '-'))
    ++at;
  if (at >= text.size() || text[at] != quote) return std::nullopt;
  return Declared{text.substr(first, at - first), at + 1};
}

// Encodings libxml2 reads without switching from what the first bytes said.
bool _keeps_first_encoding(std::string_view declared) {
  for (std::string_view same : {"UTF-8", "UTF8", "UTF-16", "UTF16"})
    if (_same_name(declared, same)) return true;
  return false;
}

std::string _shown(std::string_view encoding) { return escape_controls(encoding.substr(0, SHOWN_NAME_LIMIT)); }

// The document as UTF-8 the way libxml2 decodes it; `storage` holds a
// converted copy when one is needed. Throws XmlParseError for what the scan
// cannot follow.
std::string_view _as_parsed(std::string_view data, const std::string& label, std::string& storage) {
  const auto refuse = [&](const std::string& why) { return XmlParseError(label + ": " + why + " - 읽지 않음"); };
  const auto convert = [&](std::string_view part, const std::string& from) {
    switch (_convert(part, from, storage)) {
      case Conversion::done: return;
      case Conversion::unknown_encoding: throw refuse("알 수 없는 인코딩 " + _shown(from));
      case Conversion::not_text: throw refuse(_shown(from) + " 로 읽을 수 없는 바이트가 있음");
    }
  };
  // libxml2 looks at the first four bytes only when there are four.
  const xmlCharEncoding first = data.size() >= 4
                                    ? xmlDetectCharEncoding(reinterpret_cast<const unsigned char*>(data.data()), 4)
                                    : XML_CHAR_ENCODING_NONE;
  std::string_view text = data;
  bool switched_already = true;
  switch (first) {
    case XML_CHAR_ENCODING_NONE:
    case XML_CHAR_ENCODING_UTF8: switched_already = false; break;
    case XML_CHAR_ENCODING_UTF16LE: convert(data, "UTF-16LE"); break;
    case XML_CHAR_ENCODING_UTF16BE: convert(data, "UTF-16BE"); break;
    // libxml2 reads both byte orders as big-endian UCS-4 (by its name
    // ISO-10646-UCS-4); little-endian bytes are then no text.
    case XML_CHAR_ENCODING_UCS4BE:
    case XML_CHAR_ENCODING_UCS4LE: convert(data, "UCS-4BE"); break;
    // libxml2 stops at once on the two unusual byte orders of UCS-4.
    case XML_CHAR_ENCODING_UCS4_2143:
    case XML_CHAR_ENCODING_UCS4_3412: throw refuse("UCS-4 의 바이트 순서를 읽을 수 없음");
    default: throw refuse("문서가 EBCDIC 임");
  }
  if (switched_already) text = storage;
  const std::optional<Declared> declared = _declared_encoding(text);
  if (!declared || _keeps_first_encoding(declared->encoding)) return text;
  if (switched_already) {
    // The one name that keeps a converter libxml2 switched to by itself.
    const bool same = (first == XML_CHAR_ENCODING_UTF16LE && _same_name(declared->encoding, "UTF-16LE")) ||
                      (first == XML_CHAR_ENCODING_UTF16BE && _same_name(declared->encoding, "UTF-16BE"));
    if (same) return text;
    throw refuse("인코딩 선언 " + _shown(declared->encoding) + " 이 첫 바이트의 인코딩과 다름");
  }
  // libxml2 reads the declaration itself as it came and converts the rest.
  storage.assign(data.substr(0, declared->end));
  convert(data.substr(declared->end), std::string(declared->encoding));
  return storage;
}

// ---------------------------------------------------------------------------
// The count.

// A character no document may hold, at `at`: libxml2 ends a comment, CDATA
// section, instruction or literal there and reads on as text or gives up.
// (C0 controls but tab, line feed and carriage return; U+FFFE, U+FFFF and
// surrogates as UTF-8.)
bool _is_forbidden(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x20) return c != '\t' && c != '\n' && c != '\r';
  if (at + 1 >= text.size()) return false;
  const auto next = static_cast<unsigned char>(text[at + 1]);
  if (c == 0xED) return next >= 0xA0 && next <= 0xBF;
  if (c == 0xEF && at + 2 < text.size()) return next == 0xBF && (text[at + 2] == '\xBE' || text[at + 2] == '\xBF');
  return false;
}

// Where a name starting at `at` ends: what libxml2 could take for a name
// lies inside it (name characters of ASCII, and every byte beyond ASCII).
std::size_t _name_end(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const char c = text[at];
    const bool name_char = _is_ascii_letter(c) || _is_ascii_digit(c) || c == '.' || c == '-' || c == '_' || c == ':' ||
                           static_cast<unsigned char>(c) >= 0x80;
    if (!name_char) break;
    ++at;
  }
  return at;
}

class AttributeScan {
 public:
  AttributeScan(std::string_view text, const std::string& label) : text_(text), label_(label) {}

  void run() {
    if (const std::size_t start = _starts_at(text_, 0, "\xEF\xBB\xBF") ? 3 : 0;
        _starts_at(text_, start, "<?xml") && start + 5 < text_.size() && _is_blank(text_[start + 5])) {
      // The XML declaration ends at its first '>', whatever it holds.
      pos_ = start + 5;
      pass_over(">");
    }
    for (;;) {
      pos_ = text_.find('<', pos_);
      if (pos_ == std::string_view::npos) return;
      if (markup_skipped_like_libxml2_) {
        if (starts("<!--")) {
          pos_ += 4;
          pass_over("-->");
          continue;
        }
        if (starts("<![CDATA[")) {
          pos_ += 9;
          pass_over("]]>");
          continue;
        }
        if (starts("<?") && instruction_has_target(pos_ + 2)) {
          pos_ += 2;
          pass_over("?>");
          continue;
        }
        if (starts("<!DOCTYPE") && in_prolog_) {
          in_prolog_ = false;
          doctype();
          continue;
        }
      }
      if (starts("<!ATTLIST")) {
        attribute_list();
        continue;
      }
      start_tag();
    }
  }

 private:
  bool starts(std::string_view what) const { return _starts_at(text_, pos_, what); }

  [[noreturn]] void refuse(std::size_t at, const std::string& what) const {
    std::size_t line = 1;
    for (std::size_t i = 0; i < at; ++i) line += text_[i] == '\n';
    throw XmlParseError(label_ + ":" + std::to_string(line) + ": " + what + " - 읽지 않음");
  }

  // From pos_, past `end` (true); at a forbidden character, or past
  // SECTION_LIMIT, the scan reads on from there as markup (false).
  bool pass_over(std::string_view end) {
    const std::size_t limit = std::min(text_.size(), pos_ + SECTION_LIMIT);
    for (std::size_t at = pos_; at < limit; ++at) {
      if (_is_forbidden(text_, at)) {
        pos_ = at;
        return false;
      }
      if (_starts_at(text_, at, end)) {
        pos_ = at + end.size();
        return true;
      }
    }
    pos_ = limit;
    return false;
  }

  // libxml2 takes "<?" for an instruction only with a target name after it;
  // without one it reads on as text.
  bool instruction_has_target(std::size_t at) const {
    if (at >= text_.size() || !(_is_ascii_letter(text_[at]) || text_[at] == '_' || text_[at] == ':')) return false;
    return _name_end(text_, at) - at <= NAME_LIMIT;
  }

  // A start tag (or anything else after '<' that is no part passed over):
  // its '=' outside quoted values. A value ends at its quote or at a '<',
  // where libxml2 gives up on the tag and reads markup again.
  void start_tag() {
    in_prolog_ = false;
    const std::size_t tag = pos_;
    std::size_t count = 0;
    std::size_t at = pos_ + 1;
    while (at < text_.size()) {
      const char c = text_[at];
      if (c == '>') {
        ++at;
        break;
      }
      if (c == '<') break;
      if (c == '"' || c == '\'') {
        ++at;
        while (at < text_.size() && text_[at] != c && text_[at] != '<') ++at;
        if (at < text_.size() && text_[at] == c) ++at;
        continue;
      }
      if (c == '=' && ++count > MAX_ATTRIBUTES_PER_ELEMENT)
        refuse(tag, "한 요소에 속성이 " + std::to_string(MAX_ATTRIBUTES_PER_ELEMENT) + "개 넘게 있음");
      ++at;
    }
    pos_ = at;
  }

  // <!ATTLIST name defs>: each definition ends in #REQUIRED, #IMPLIED or a
  // quoted default value. Counted wherever the scan meets one, whatever
  // part it may stand in. Returns whether it ended at its '>'.
  bool attribute_list() {
    const std::size_t declaration = pos_;
    std::size_t at = _skip_blanks(text_, pos_ + 9);
    const std::size_t name_start = at;
    while (at < text_.size() && !_is_blank(text_[at]) && text_[at] != '>' && text_[at] != '<' && text_[at] != '"' &&
           text_[at] != '\'')
      ++at;
    const std::string_view element = text_.substr(name_start, at - name_start);
    std::size_t count = 0;
    bool closed = false;
    while (at < text_.size()) {
      const char c = text_[at];
      if (c == '>') {
        closed = true;
        ++at;
        break;
      }
      if (c == '<') break;
      if (c == '"' || c == '\'') {
        ++count;
        ++at;
        while (at < text_.size() && text_[at] != c && text_[at] != '<') ++at;
        if (at < text_.size() && text_[at] == c) ++at;
        continue;
      }
      if (c == '#' && (_starts_at(text_, at, "#REQUIRED") || _starts_at(text_, at, "#IMPLIED"))) ++count;
      ++at;
    }
    if (count > 0 && (declared_[element] += count) > MAX_ATTRIBUTES_PER_ELEMENT)
      refuse(declaration, "한 요소에 선언된 속성이 " + std::to_string(MAX_ATTRIBUTES_PER_ELEMENT) + "개 넘게 있음");
    pos_ = at;
    return closed;
  }

  // From here on nothing is passed over: every '<' is read as markup.
  void give_up_at(std::size_t at) {
    markup_skipped_like_libxml2_ = false;
    pos_ = at;
  }

  // A literal of the DOCTYPE at `at` (libxml2 reads one only right after
  // SYSTEM or PUBLIC): past its closing quote, or nothing where libxml2
  // would stop inside it. A public identifier holds only its own characters.
  std::optional<std::size_t> literal(std::size_t at, bool public_id) const {
    if (at >= text_.size() || (text_[at] != '"' && text_[at] != '\'')) return std::nullopt;
    const char quote = text_[at];
    const std::size_t limit = std::min(text_.size(), at + 1 + LITERAL_LIMIT);
    for (std::size_t i = at + 1; i < limit; ++i) {
      const char c = text_[i];
      if (c == quote) return i + 1;
      if (_is_forbidden(text_, i)) return std::nullopt;
      if (public_id && !(_is_ascii_letter(c) || _is_ascii_digit(c) ||
                         std::string_view(" \r\n-'()+,./:=?;!*#@$_%").find(c) != std::string_view::npos))
        return std::nullopt;
    }
    return std::nullopt;
  }

  // <!DOCTYPE Name (SYSTEM lit | PUBLIC lit lit)? [internal subset]? >,
  // followed the way libxml2 reads it; at anything else it gives up.
  void doctype() {
    std::size_t at = _skip_blanks(text_, pos_ + 9);
    const std::size_t name_start = at;
    while (at < text_.size() && !_is_blank(text_[at]) &&
           std::string_view("[>\"'<").find(text_[at]) == std::string_view::npos && !_is_forbidden(text_, at))
      ++at;
    if (at == name_start || at - name_start > NAME_LIMIT) return give_up_at(at);
    at = _skip_blanks(text_, at);
    const bool system = _starts_at(text_, at, "SYSTEM");
    if (system || _starts_at(text_, at, "PUBLIC")) {
      std::optional<std::size_t> end = literal(_skip_blanks(text_, at + 6), !system);
      if (end && !system) end = literal(_skip_blanks(text_, *end), false);
      if (!end) return give_up_at(at);
      at = _skip_blanks(text_, *end);
    }
    if (at < text_.size() && text_[at] == '>') {
      pos_ = at + 1;
      return;
    }
    if (at >= text_.size() || text_[at] != '[') return give_up_at(at);
    internal_subset(at + 1);
  }

  // Declarations until "]" and ">". Comments, instructions and element
  // declarations are passed over as libxml2 passes over them and attribute
  // lists are counted; entity and notation declarations (whose literals may
  // hold anything), parameter references and anything else end the
  // following.
  void internal_subset(std::size_t at) {
    for (;;) {
      at = _skip_blanks(text_, at);
      pos_ = at;
      if (at >= text_.size()) return;
      if (text_[at] == ']') {
        const std::size_t close = _skip_blanks(text_, at + 1);
        if (close < text_.size() && text_[close] == '>') {
          pos_ = close + 1;
          return;
        }
        return give_up_at(at);
      }
      if (starts("<!--") || (starts("<?") && instruction_has_target(at + 2))) {
        const bool comment = starts("<!--");
        pos_ += comment ? 4 : 2;
        // Cut short, libxml2 stops reading declarations there.
        if (!pass_over(comment ? "-->" : "?>")) return give_up_at(pos_);
        at = pos_;
        continue;
      }
      if (starts("<!ATTLIST")) {
        if (!attribute_list()) return give_up_at(pos_);
        at = pos_;
        continue;
      }
      if (starts("<!ELEMENT")) {
        std::size_t end = at + 9;
        while (end < text_.size() && text_[end] != '>' && text_[end] != '<' && text_[end] != '"' &&
               text_[end] != '\'' && !_is_forbidden(text_, end) && end - at < LITERAL_LIMIT)
          ++end;
        if (end >= text_.size() || text_[end] != '>') return give_up_at(at);
        at = end + 1;
        continue;
      }
      return give_up_at(at);
    }
  }

  std::string_view text_;
  const std::string& label_;
  std::size_t pos_ = 0;
  bool markup_skipped_like_libxml2_ = true;
  bool in_prolog_ = true;
  std::unordered_map<std::string_view, std::size_t> declared_;
};

}  // namespace

void check_attribute_counts(std::string_view document, std::string_view name) {
  const std::string label = escape_controls(name);
  std::string storage;
  const std::string_view text = _as_parsed(document, label, storage);
  AttributeScan(text, label).run();
}

}  // namespace quillomark::core
