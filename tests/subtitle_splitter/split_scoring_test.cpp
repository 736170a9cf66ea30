#include "subtitle_splitter/split_scoring.hpp"

#include <gtest/gtest.h>

namespace ss = quillomark::subtitle_splitter;

namespace {

TEST(ScoreSplitAfter, WorkedExamples) {
  struct Case {
    const char* prev;
    const char* next;
    int score;
  };
  const Case cases[] = {
      {"갔습니다.", "그리고", 150},  // terminator + connective word; final ending not added
      {"먹고,", "학교에", 90},       // connective tail with comma + comma
      {"있는데", "그래서", 100},
      {"좋네요", "정말", 90},
      {"했다.\"", "사람", 110},      // terminator through a closing quote
      {"좋다,\"", "사람", 40},       // comma through a closing quote
      {"사과를", "먹었다", -20},
      {"하는", "사람", -80},         // modifier tail and particle
      {"철수와", "영희", -80},       // coordinating tail and particle
      {"할", "때", -50},
      {"매우", "좋다", -30},
      {"매우,", "좋다", 40},         // not an adverb with its comma
      {"그래서", "우리는", 10},      // a connective word counts only after the gap
      {"끝.,", "다음", 40},          // period then comma: only the comma rule
      {"가나다라고마바", "다음", 10},  // an entry in the middle earns nothing
      {"좋아서", "우리는", 60},
      {"했습니다.", "그리고", 150},
      {"했다", "그리고", 50},        // 다 alone is no final ending; +40 connective word
      {"끝。", "다음", 10},          // full-width punctuation earns nothing
      {"ㅂ니다", "x", 90},           // compatibility jamo entries match only themselves
      {"합니다", "x", 10},           // ...never the precomposed syllable 합
      {"갑니다", "x", 10},
      {"", "", 10},
      {"가고,", "그런데", 130},
      {"그렇게", "좋다", -30},
      {"사람이나", "동물", -50},      // coordinating tail only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ss::detail::score_split_after(c.prev, c.next), c.score) << c.prev << " | " << c.next;
  }
}

TEST(ScoreSplitAfter, ClassSizesAsDefined) {
  EXPECT_EQ(ss::ENDING_FINAL.size(), 34u);
  EXPECT_EQ(ss::ENDING_CONNECT_WORD.size(), 13u);
  EXPECT_EQ(ss::JOSA_AVOID.size(), 23u);
  EXPECT_EQ(ss::ENDING_CONNECT_TAIL.size(), 38u);
  EXPECT_EQ(ss::MODIFIER_TAIL.size(), 11u);
  EXPECT_EQ(ss::COORD_TAIL.size(), 7u);
  EXPECT_EQ(ss::ADVERB_WORDS.size(), 18u);
}

}  // namespace
