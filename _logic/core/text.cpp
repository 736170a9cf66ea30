/*
 * Decodes, measures, splits, trims and quotes UTF-8 text one code point at a time. A private
 * decoder turns bytes into code points and yields one U+FFFD for each byte it cannot read. Most
 * functions here decode the input, work on the code points and re-encode them with to_utf8, so
 * malformed input comes back with U+FFFD in place of the bad bytes. Whitespace follows is_space.
 * NFC normalisation and grapheme breaking go to ICU and throw std::runtime_error when ICU reports
 * a failure.
 */
#include "core/text.hpp"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quillomark::core {

namespace {

// Calls f(code point) for each character; a malformed sequence yields one
// U+FFFD per bad byte. No allocation, so counting stays cheap in hot loops.
template <class F>
void _for_each_cp(std::string_view s, F&& f) {
  size_t i = 0;
  const size_t n = s.size();
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    unsigned char c = byte(i);
    if (c < 0x80) { f(static_cast<char32_t>(c)); ++i; continue; }
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The lead byte's high bits give the length: 110xxxxx is 2 bytes, 1110xxxx is 3 and 11110xxx
    // is 4. A stray continuation byte or a byte of 0xF8 and up leaves len at 0, so ok is false.
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
    // A sequence cut short by the end of the input fails here. For "\xE2\x82" at the end, 0xE2
    // yields U+FFFD, and then 0x82 yields another U+FFFD because it is a continuation byte with
    // len 0.
    bool ok = len > 0 && i + static_cast<size_t>(len) <= n;
    for (int k = 1; ok && k < len; ++k) {
      unsigned char cc = byte(i + static_cast<size_t>(k));
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    // `min` rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates and values
    // above U+10FFFF are rejected too.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    // Only one byte is skipped, so the bytes after it are read again as the possible start of a
    // sequence.
    if (!ok) { f(static_cast<char32_t>(0xFFFD)); ++i; continue; }
    f(cp);
    i += static_cast<size_t>(len);
  }
}

}  // namespace

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  // A code point never takes less than one byte, so the input's byte count is enough room.
  out.reserve(s.size());
  _for_each_cp(s, [&](char32_t cp) { out.push_back(cp); });
  return out;
}

// Encodes by size class. For example, 0xE9 becomes 0xC0|(0xE9>>6) = C3, then 0x80|0x29 = A9.
std::string to_utf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

std::string to_utf8(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps) out += to_utf8(cp);
  return out;
}

std::size_t cp_len(std::string_view s) {
  std::size_t count = 0;
  _for_each_cp(s, [&](char32_t) { ++count; });
  return count;
}

bool is_space(char32_t c) {
  // Python's str.isspace: bidirectional class WS, B or S, or category Zs.
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // U+2000 to U+200A is the run from en quad to hair space.
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_xml_text(std::string_view s) {
  const std::u32string cps = to_u32(s);
  // Malformed bytes decode to U+FFFD, which re-encodes as EF BF BD and so no longer matches the
  // input. A real U+FFFD in well-formed input survives the round trip and is accepted.
  if (to_utf8(cps) != s) return false;  // malformed bytes decode to U+FFFD
  for (const char32_t c : cps) {
    const bool ok = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
                    (c >= 0x10000 && c <= 0x10FFFF);
    if (!ok) return false;
  }
  return true;
}

// A run of whitespace ends one part. Leading and trailing whitespace produce no empty parts, and
// input that is empty or all whitespace gives an empty vector.
std::vector<std::string> split_ws(std::string_view s) {
  std::vector<std::string> out;
  std::u32string cur;
  for (char32_t c : to_u32(s)) {
    if (is_space(c)) {
      if (!cur.empty()) { out.push_back(to_utf8(cur)); cur.clear(); }
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(to_utf8(cur));
  return out;
}

namespace {
std::string _strip(std::string_view s, bool left, bool right) {
  std::u32string u = to_u32(s);
  size_t b = 0, e = u.size();
  if (left) while (b < e && is_space(u[b])) ++b;
  // The right scan stops at `b`, so input that is all whitespace trims to an empty string.
  if (right) while (e > b && is_space(u[e - 1])) --e;
  return to_utf8(std::u32string_view(u).substr(b, e - b));
}
}  // namespace

std::string strip(std::string_view s) { return _strip(s, true, true); }
std::string lstrip(std::string_view s) { return _strip(s, true, false); }
std::string rstrip(std::string_view s) { return _strip(s, false, true); }

std::string remove_ws(std::string_view s) {
  std::u32string out;
  for (char32_t c : to_u32(s))
    if (!is_space(c)) out.push_back(c);
  return to_utf8(out);
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The separator goes only between parts: {"a","b"} with ", " gives "a, b", and no parts give
    // "".
    if (i) out.append(sep);
    out += parts[i];
  }
  return out;
}

std::string cp_prefix(std::string_view s, std::size_t n) {
  std::u32string u = to_u32(s);
  // `n` counts code points. When `n` is at least the length, the whole text is returned, still
  // re-encoded.
  if (n < u.size()) u.resize(n);
  return to_utf8(u);
}

std::string byte_prefix(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return std::string(s);
  // Back to the first byte of the character the limit falls in (a UTF-8
  // continuation byte is 10xxxxxx).
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  // `cut` stops on a lead byte, which is left out. For "aé" (61 C3 A9) with max_bytes 2, s[2] is
  // A9, so cut falls back to 1 and the result is "a".
  return std::string(s.substr(0, cut));
}

std::string cp_substr(std::string_view s, std::size_t pos, std::size_t n) {
  std::u32string u = to_u32(s);
  // A `pos` at or past the end gives ""; substr clamps an `n` that runs past the end.
  if (pos >= u.size()) return {};
  return to_utf8(std::u32string_view(u).substr(pos, n));
}

namespace {

// Python's str.isprintable for one character: everything but the "Other"
// and "Separator" categories, the plain space excepted.
bool _printable(char32_t cp) {
  // The space character is category Zs but counts as printable.
  if (cp == U' ') return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string python_repr(std::string_view s) {
  const std::u32string cps = to_u32(s);
  const bool has_single = cps.find(U'\'') != std::u32string::npos;
  const bool has_double = cps.find(U'"') != std::u32string::npos;
  // Double quotes are used only when the text has a single quote and no double quote: it's becomes
  // "it's". Otherwise single quotes are used.
  const char32_t quote = (has_single && !has_double) ? U'"' : U'\'';
  std::string out(1, static_cast<char>(quote));
  char buf[16];
  for (char32_t cp : cps) {
    // Only the chosen quote character is escaped; the other one is written as it is.
    if (cp == quote || cp == U'\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == U'\t') {
      out += "\\t";
    } else if (cp == U'\n') {
      out += "\\n";
    } else if (cp == U'\r') {
      out += "\\r";
    } else if (!_printable(cp)) {
      const char* form = cp < 0x100 ? "\\x%02x" : cp < 0x10000 ? "\\u%04x" : "\\U%08x";
      std::snprintf(buf, sizeof buf, form, static_cast<unsigned>(cp));
      out += buf;
    } else {
      out += to_utf8(cp);
    }
  }
  out += static_cast<char>(quote);
  return out;
}

std::string nfc(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU NFC normaliser unavailable");
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  icu::UnicodeString out = norm->normalize(in, status);
  if (U_FAILURE(status)) throw std::runtime_error("NFC normalisation failed");
  std::string result;
  out.toUTF8String(result);
  return result;
}

std::size_t grapheme_count(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) throw std::runtime_error("ICU break iterator unavailable");
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  it->setText(u);
  std::size_t count = 0;
  it->first();
  while (it->next() != icu::BreakIterator::DONE) ++count;
  return count;
}

std::vector<std::size_t> grapheme_boundaries(std::u32string_view cps) {
  // The list always starts at 0. For non-empty input, the last entry is the number of code points.
  std::vector<std::size_t> out{0};
  if (cps.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) throw std::runtime_error("ICU break iterator unavailable");
  const icu::UnicodeString u = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(cps.data()),
                                                             static_cast<int32_t>(cps.size()));
  it->setText(u);
  it->first();
  // UTF-16 offsets back to code points: walk the text once alongside.
  int32_t unit = 0;
  std::size_t cp = 0;
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
    // ICU gives boundaries in UTF-16 units, and a supplementary character takes two. For "a😀" the
    // boundaries at units 1 and 3 become code points 1 and 2.
    while (unit < b) {
      unit += U16_LENGTH(u.char32At(unit));
      ++cp;
    }
    out.push_back(cp);
  }
  return out;
}

}  // namespace quillomark::core
