/*
 * Decodes UTF-8 by hand for trimming, validating, counting UTF-16 units and case folding, and
 * hands grapheme boundaries and lowercasing to ICU. The `_next` decoder underlies every loop here:
 * a bad byte yields U+FFFD and moves on by exactly one byte, so each loop advances and ends.
 * CharacterBreaks keeps one ICU break iterator and one UText that are reused from call to call,
 * and count, countNonWhitespace and prefix all work from the boundary list it builds. FoldedText
 * keeps a UTF-16 and a byte offset next to each folded code point, so a hit found in the folded
 * text maps back to ranges of the original.
 */
#include "SubtitleReviewEditor/ReviewText.hpp"

#include <algorithm>
#include <stdexcept>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include "core/text.hpp"

namespace quillomark::extension {

namespace {

// Decodes one code point at `i` (U+FFFD for one bad byte) and advances `i`.
char32_t _next(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // The caller must pass i < s.size(); the lead byte decides the sequence length.
  const unsigned char c = byte(i);
  if (c < 0x80) { ++i; return c; }
  int len = 0;
  char32_t cp = 0, min = 0;
  // A stray continuation byte (10xxxxxx) or a byte of 0xF8 and above matches none of these, leaves
  // len at 0 and fails below.
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
  // A sequence cut off by the end of the text fails here.
  bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
  for (int k = 1; ok && k < len; ++k) {
    const unsigned char cc = byte(i + static_cast<std::size_t>(k));
    if ((cc & 0xC0) != 0x80) ok = false;
    else cp = (cp << 6) | (cc & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the minimum of 0x80), values past U+10FFFF
  // and UTF-16 surrogates.
  if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
  // Advancing one byte only lets the bytes that follow be read again as lead bytes of their own.
  if (!ok) { ++i; return 0xFFFD; }
  i += static_cast<std::size_t>(len);
  return cp;
}

template <class Pred>
std::string _trim(std::string_view s, Pred drop) {
  // begin is the start of the first kept code point and end the end of the last one. Example: "
  // ab " with blanks dropped gives begin 2 and end 4, so "ab". The result is a slice of the input,
  // so undropped malformed bytes stay as they were.
  std::size_t begin = 0, end = 0, i = 0;
  bool kept = false;
  while (i < s.size()) {
    const std::size_t at = i;
    if (drop(_next(s, i))) continue;
    if (!kept) begin = at;
    kept = true;
    end = i;
  }
  return kept ? std::string(s.substr(begin, end - begin)) : std::string();
}

// A line feed is a control character and not a space separator, so trimBlanks leaves line breaks
// in place.
bool _isBlank(char32_t cp) {
  return cp == U'\t' || u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR;
}

}  // namespace

std::string trimBlanks(std::string_view text) { return _trim(text, _isBlank); }

bool isWhitespace(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

std::string trimWhitespace(std::string_view text) { return _trim(text, isWhitespace); }

std::string validUTF8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    // U+FFFD itself takes three bytes: one byte giving it is a bad byte.
    if (_next(text, i) == 0xFFFD && i - at == 1) return core::to_utf8(core::to_u32(text));
  }
  // Well-formed text comes back byte for byte.
  return std::string(text);
}

std::size_t utf16Length(std::string_view text) {
  std::size_t n = 0;
  // Code points from U+10000 up take a surrogate pair. Example: "a😀" counts 1 + 2 = 3, and each
  // malformed byte counts 1.
  for (std::size_t i = 0; i < text.size();) n += _next(text, i) >= 0x10000 ? 2 : 1;
  return n;
}

// Owns both ICU handles; utext stays open between calls so utext_openUTF8 can reuse it.
struct CharacterBreaks::Impl {
  UBreakIterator* iterator = nullptr;
  UText* utext = nullptr;
  ~Impl() {
    if (iterator) ubrk_close(iterator);
    if (utext) utext_close(utext);
  }
};

CharacterBreaks::CharacterBreaks() : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale name selects ICU's root rules for character breaks; a failure here throws
  // from the constructor.
  impl_->iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU character break iterator unavailable");
}

CharacterBreaks::~CharacterBreaks() = default;

std::vector<std::size_t> CharacterBreaks::boundaries(std::string_view text) {
  // Starting with 0 makes the empty text give {0}, so count returns 0 and prefix returns "".
  std::vector<std::size_t> out{0};
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  // ICU reads the bytes in place without copying them, so `text` only has to outlive this call.
  impl_->utext = utext_openUTF8(impl_->utext, text.data(), static_cast<int64_t>(text.size()), &status);
  ubrk_setUText(impl_->iterator, impl_->utext, &status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU character breaks failed");
  for (int32_t at = ubrk_next(impl_->iterator); at != UBRK_DONE; at = ubrk_next(impl_->iterator))
    out.push_back(static_cast<std::size_t>(at));
  // Guarantees that text.size() is the last entry even if ICU stops short of it.
  if (out.back() != text.size()) out.push_back(text.size());
  return out;
}

// Boundaries minus one. Example: "e" + U+0301 + "x" has boundaries {0, 3, 4}, so 2 characters.
std::size_t CharacterBreaks::count(std::string_view text) { return boundaries(text).size() - 1; }

std::size_t CharacterBreaks::countNonWhitespace(std::string_view text) {
  const auto at = boundaries(text);
  std::size_t n = 0;
  for (std::size_t k = 0; k + 1 < at.size(); ++k) {
    // A character is white space when its base is: a cluster holds at most
    // one white space code point, alone.
    std::size_t i = at[k];
    // Only the first code point of each cluster is decoded.
    if (!isWhitespace(_next(text, i))) ++n;
  }
  return n;
}

std::string CharacterBreaks::prefix(std::string_view text, std::size_t n) {
  const auto at = boundaries(text);
  // n is capped at the last boundary index, so n = 0 gives "" and any n past the count gives the
  // whole text.
  return std::string(text.substr(0, at[std::min(n, at.size() - 1)]));
}

// Opens a fresh break iterator on every call.
std::size_t characterCount(std::string_view text) { return CharacterBreaks().count(text); }

std::size_t characterOffsetForUTF16Location(std::string_view text, std::size_t location) {
  const auto at = CharacterBreaks().boundaries(text);
  std::size_t units = 0, characters = 0, byte = 0;
  // units is the UTF-16 length up to the end of cluster k. Example: "ab" at location 1 gives units
  // 1 for k = 1 (kept) and 2 for k = 2 (break), so 1. For "😀" at location 1, the first cluster
  // already ends at 2, so 0.
  for (std::size_t k = 1; k < at.size(); ++k) {
    while (byte < at[k]) units += _next(text, byte) >= 0x10000 ? 2 : 1;
    if (units > location) break;
    characters = k;
  }
  return characters;
}

std::string lowercased(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  // A UTF-16 text never needs more units than its UTF-8 text has bytes.
  std::u16string source(text.size(), u'\0');
  int32_t length = 0;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(source.data()), static_cast<int32_t>(source.size()), &length,
                       text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  // Each failure below falls back to the input unchanged.
  if (U_FAILURE(status)) return std::string(text);
  source.resize(static_cast<std::size_t>(length));
  // Lowercasing can lengthen a text (U+0130 becomes two code points).
  std::u16string lower(source.size() * 3 + 1, u'\0');
  status = U_ZERO_ERROR;
  const int32_t lowered = u_strToLower(reinterpret_cast<UChar*>(lower.data()), static_cast<int32_t>(lower.size()),
                                       reinterpret_cast<const UChar*>(source.data()), length, "", &status);
  if (U_FAILURE(status)) return std::string(text);
  // Every UTF-16 unit takes at most three UTF-8 bytes (a surrogate pair takes four for two units).
  std::string out(static_cast<std::size_t>(lowered) * 3, '\0');
  int32_t written = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, reinterpret_cast<const UChar*>(lower.data()),
              lowered, &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(written));
  return out;
}

FoldedText::FoldedText(std::string_view text) {
  folded.reserve(text.size());
  utf16At.reserve(text.size() + 1);
  byteAt.reserve(text.size() + 1);
  std::size_t units = 0, i = 0;
  while (i < text.size()) {
    // The offsets go in before decoding, so entry k is where code point k starts; the final push
    // after the loop adds the end, so a hit [first, last) maps to byteAt[first]..byteAt[last].
    utf16At.push_back(units);
    byteAt.push_back(i);
    const char32_t cp = _next(text, i);
    // Simple folding maps each code point to exactly one, which keeps folded aligned with the
    // offset tables.
    folded.push_back(static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT)));
    units += cp >= 0x10000 ? 2 : 1;
  }
  utf16At.push_back(units);
  byteAt.push_back(text.size());
}

std::u32string FoldedText::fold(std::string_view text) { return FoldedText(text).folded; }

std::vector<std::pair<std::size_t, std::size_t>> FoldedText::hits(std::u32string_view query) const {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // An empty query would match at every position, so it yields no hits.
  if (query.empty()) return out;
  auto from = folded.begin();
  while (true) {
    const auto hit = std::search(from, folded.end(), query.begin(), query.end());
    if (hit == folded.end()) break;
    const auto first = static_cast<std::size_t>(hit - folded.begin());
    out.emplace_back(first, first + query.size());
    // The next search starts past the whole hit, so hits never overlap. Example: "aa" in "aaa"
    // gives only [0, 2).
    from = hit + static_cast<std::ptrdiff_t>(query.size());
  }
  return out;
}

bool FoldedText::contains(std::u32string_view query) const {
  // An empty query is never contained.
  return !query.empty() && std::search(folded.begin(), folded.end(), query.begin(), query.end()) != folded.end();
}

}  // namespace quillomark::extension
