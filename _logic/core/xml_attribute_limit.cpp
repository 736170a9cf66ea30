#include "core/xml_attribute_limit.hpp"

#include <iconv.h>
#include <libxml/encoding.h>

#include <cerrno>
#include <optional>
#include <string>

#include "core/escape_controls.hpp"
#include "core/xml.hpp"

namespace quillomark::core {

namespace {

// ---------------------------------------------------------------------------
// The text as libxml2 reads it, as UTF-8.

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

std::size_t _line_at(std::string_view text, std::size_t at) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n';
  return line;
}

// ---------------------------------------------------------------------------
// The internal subset.

// Where the doctype's internal subset opens (its '['), if it has one. The
// prolog is passed over as libxml2 reads it: the XML declaration and every
// processing instruction end at the first "?>", a comment at the first
// "-->", and blanks lie between them. A '[' then opens a subset where
// libxml2 reaches it after the doctype's name and external identifier: a
// name holds no quote, '[' or '>', and a literal ends at its own quote. A
// prolog that libxml2 would refuse before its '[' (a double hyphen in a
// comment, a doctype without a name, a stray word before the '[') can only
// lead here to a subset too, never away from one.
std::optional<std::size_t> _internal_subset_at(std::string_view text) {
  constexpr auto none = std::string_view::npos;
  std::size_t at = _starts_at(text, 0, "\xEF\xBB\xBF") ? 3 : 0;
  for (;;) {
    at = _skip_blanks(text, at);
    std::size_t end = none;
    if (_starts_at(text, at, "<?")) {
      if ((end = text.find("?>", at + 2)) == none) return std::nullopt;
      at = end + 2;
    } else if (_starts_at(text, at, "<!--")) {
      if ((end = text.find("-->", at + 4)) == none) return std::nullopt;
      at = end + 3;
    } else {
      break;
    }
  }
  if (!_starts_at(text, at, "<!DOCTYPE")) return std::nullopt;
  for (at += 9; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '[') return at;
    if (c == '>') return std::nullopt;
    if ((c == '"' || c == '\'') && (at = text.find(c, at + 1)) == none) return std::nullopt;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The count.
//
// No '<' stands inside a start tag (libxml2 refuses one even in a quoted
// value), so every element's attributes lie between its '<' and the next
// '<'. Each '<' of the text begins a run that is counted as a start tag,
// whatever it is: a comment, an instruction, CDATA, a DOCTYPE literal or a
// real tag. Nothing is passed over, so no markup can lead the count past an
// element libxml2 reads; a run libxml2 takes for something else can only
// add to it.

class AttributeScan {
 public:
  AttributeScan(std::string_view text, const std::string& label) : text_(text), label_(label) {}

  void run() const {
    for (std::size_t at = text_.find('<'); at != std::string_view::npos; at = text_.find('<', at)) at = start_tag(at);
  }

 private:
  [[noreturn]] void refuse(std::size_t at, const std::string& what) const {
    throw XmlParseError(label_ + ":" + std::to_string(_line_at(text_, at)) + ": " + what + " - 읽지 않음");
  }

  // Past the quoted value whose quote is at `at`: its closing quote, or the
  // '<' that ends the run (libxml2 gives up on the tag there).
  std::size_t past_value(std::size_t at) const {
    const char quote = text_[at++];
    while (at < text_.size() && text_[at] != quote && text_[at] != '<') ++at;
    return at < text_.size() && text_[at] == quote ? at + 1 : at;
  }

  // The run from the '<' at `tag`: its '=' outside quoted values, up to its
  // '>' or the next '<'. In a start tag libxml2 reads, a quote opens a
  // value exactly where the count takes one to, and each attribute has one
  // '='. Returns where the run ends.
  std::size_t start_tag(std::size_t tag) const {
    std::size_t count = 0;
    std::size_t at = tag + 1;
    while (at < text_.size()) {
      const char c = text_[at];
      if (c == '>') return at + 1;
      if (c == '<') return at;
      if (c == '"' || c == '\'') {
        at = past_value(at);
        continue;
      }
      if (c == '=' && ++count > MAX_ATTRIBUTES_PER_ELEMENT)
        refuse(tag, "한 요소에 속성이 " + std::to_string(MAX_ATTRIBUTES_PER_ELEMENT) + "개 넘게 있음");
      ++at;
    }
    return at;
  }

  std::string_view text_;
  const std::string& label_;
};

}  // namespace

void check_before_parsing(std::string_view document, std::string_view name) {
  const std::string label = escape_controls(name);
  std::string storage;
  const std::string_view text = _as_parsed(document, label, storage);
  if (const std::optional<std::size_t> subset = _internal_subset_at(text))
    throw XmlDeclarationsRefused(label + ":" + std::to_string(_line_at(text, *subset)) +
                                 ": 문서에 내부 DTD 부분집합이 있음 - 내부 DTD 부분집합을 쓰는 문서는 읽지 않음");
  AttributeScan(text, label).run();
}

}  // namespace quillomark::core
