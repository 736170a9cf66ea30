// How the review editor counts and trims text: characters as the user sees
// them, UTF-16 units of the text fields, blanks and tabs only.
#include <gtest/gtest.h>

#include "SubtitleReviewEditor/ReviewText.hpp"

namespace quillomark::extension {
namespace {

// Hangul written as conjoining jamo, an accent as a combining mark, a
// skin-toned emoji and a family joined by zero-width joiners: one
// character each.
const std::string JAMO_HAN = "\u1112\u1161\u11AB";
const std::string E_ACUTE = "e\u0301";
const std::string THUMB = "\U0001F44D\U0001F3FD";
const std::string FAMILY = "\U0001F468\u200D\U0001F469\u200D\U0001F467";

TEST(ReviewTextTest, CharactersAreGraphemeClusters) {
  struct Case {
    std::string text;
    std::size_t characters;
    std::size_t utf16;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"안녕하세요", 5, 5},
      {JAMO_HAN + "국", 2, 4},
      {E_ACUTE + THUMB + FAMILY, 3, 2 + 4 + 8},
      {"a\r\nb", 3, 4},  // CR LF is one character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(characterCount(c.text), c.characters) << c.text;
    EXPECT_EQ(utf16Length(c.text), c.utf16) << c.text;
  }
  CharacterBreaks breaks;
  EXPECT_EQ(breaks.prefix("가" + THUMB + FAMILY + "나", 3), "가" + THUMB + FAMILY);
  EXPECT_EQ(breaks.prefix("가나", 9), "가나");
  EXPECT_EQ(breaks.countNonWhitespace(" 가 \u3000" + E_ACUTE + "\n"), 2u);
}

TEST(ReviewTextTest, TrimmingTakesBlanksAndTabsButKeepsLineBreaks) {
  EXPECT_EQ(trimBlanks("  \t가 나\u3000\u00A0"), "가 나");
  EXPECT_EQ(trimBlanks("  가\n"), "가\n");
  EXPECT_EQ(trimBlanks("\n가"), "\n가");
  EXPECT_EQ(trimBlanks(" \t "), "");
  EXPECT_EQ(trimWhitespace(" \n가\r\n\u3000"), "가");
}

TEST(ReviewTextTest, Utf16CaretBecomesACharacterOffset) {
  const std::string text = "가" + THUMB + "b";  // UTF-16: 1, 4, 1
  struct Case {
    std::size_t location;
    std::size_t offset;
  };
  // Inside the emoji the caret counts the emoji as after it.
  for (const auto& c : {Case{0, 0}, Case{1, 1}, Case{3, 1}, Case{5, 2}, Case{6, 3}, Case{99, 3}})
    EXPECT_EQ(characterOffsetForUTF16Location(text, c.location), c.offset) << c.location;
}

TEST(ReviewTextTest, MalformedUtf8IsReplacedNotKept) {
  EXPECT_EQ(validUTF8("가\xFF나"), "가\uFFFD나");
  EXPECT_EQ(validUTF8("\uFFFD정상"), "\uFFFD정상");
}

TEST(ReviewTextTest, FoldedTextFindsHitsWithoutOverlapAndMapsThemToUtf16) {
  const FoldedText text("aAaA");
  const auto hits = text.hits(FoldedText::fold("aa"));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0], (std::pair<std::size_t, std::size_t>{0, 2}));
  EXPECT_EQ(hits[1], (std::pair<std::size_t, std::size_t>{2, 4}));
  const FoldedText wide("\U0001F600Straße");
  EXPECT_EQ(wide.utf16At[1], 2u);
  EXPECT_TRUE(wide.contains(FoldedText::fold("STRASSE")) == false) << "simple folding: ß is not ss";
  EXPECT_TRUE(wide.contains(FoldedText::fold("STRAẞE")));
}

}  // namespace
}  // namespace quillomark::extension
