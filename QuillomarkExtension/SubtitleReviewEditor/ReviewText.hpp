#pragma once
// Text as the review editor counts it: characters as the user sees them
// (extended grapheme clusters), UTF-16 code units where the editor's text
// fields and search ranges speak them, blanks and tabs as the only trimmed
// characters, and case ignored by the Unicode case folding without a locale.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillomark::extension {

// Blanks (Unicode space separators) and tabs removed at both ends; line
// breaks stay.
std::string trimBlanks(std::string_view text);
// White space and line breaks (the Unicode White_Space property) removed at
// both ends.
std::string trimWhitespace(std::string_view text);
bool isWhitespace(char32_t cp);

// The text with every malformed UTF-8 sequence replaced by U+FFFD, so that
// whatever the user typed can always be written.
std::string validUTF8(std::string_view text);

std::size_t utf16Length(std::string_view text);

// Walks the character boundaries of one text after another with a single
// break iterator (opening one is the costly part).
class CharacterBreaks {
 public:
  CharacterBreaks();
  ~CharacterBreaks();
  CharacterBreaks(const CharacterBreaks&) = delete;
  CharacterBreaks& operator=(const CharacterBreaks&) = delete;

  // Byte offsets of every boundary of `text`, 0 and text.size() included.
  std::vector<std::size_t> boundaries(std::string_view text);
  std::size_t count(std::string_view text);
  // Characters that are not white space.
  std::size_t countNonWhitespace(std::string_view text);
  // The first `n` characters (all of them when there are fewer).
  std::string prefix(std::string_view text, std::size_t n);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::size_t characterCount(std::string_view text);

// The character offset of a UTF-16 location (a caret from a text field):
// the number of characters that end at or before it, so a location inside
// a character counts that character as after it.
std::size_t characterOffsetForUTF16Location(std::string_view text, std::size_t location);

// Lowercased by the full Unicode mapping without a locale.
std::string lowercased(std::string_view text);

// A text prepared for finding a query in it with case ignored: its code
// points folded one by one (simple case folding, no locale), with the UTF-16
// and byte offset of each, so that hits map back to ranges of the text.
struct FoldedText {
  std::u32string folded;
  std::vector<std::size_t> utf16At;  // folded.size() + 1 offsets
  std::vector<std::size_t> byteAt;   // folded.size() + 1 offsets

  explicit FoldedText(std::string_view text);
  static std::u32string fold(std::string_view text);

  // Every hit of `query` (already folded, not empty), left to right, the
  // next search starting where the previous hit ends. Each hit is
  // [first, last) in code point positions.
  std::vector<std::pair<std::size_t, std::size_t>> hits(std::u32string_view query) const;
  bool contains(std::u32string_view query) const;
};

}  // namespace quillomark::extension
