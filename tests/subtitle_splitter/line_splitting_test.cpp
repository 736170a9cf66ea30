#include "subtitle_splitter/line_splitting.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace ss = quillomark::subtitle_splitter;
using Lines = std::vector<std::string>;

namespace {

struct Case {
  const char* text;
  long long target, hard;
  std::optional<long long> max_lines;
  Lines want;
};

TEST(SplitBalanced, WorkedExamples) {
  const Case cases[] = {
      {"", 20, 25, 2, {}},
      {"   \u3000 ", 20, 25, 2, {}},
      // short enough: unchanged, outer spaces kept
      {"  짧은 문장  ", 20, 25, 2, {"  짧은 문장  "}},
      // one word, however long
      {"가나다라마바사아자차카타파하가나다라마바사아자차카타파하", 10, 12, 2,
       {"가나다라마바사아자차카타파하가나다라마바사아자차카타파하"}},
      // one line allowed: unchanged
      {"오늘은 날씨가 정말 좋아서 우리는 공원에 가기로 했습니다", 20, 25, 1,
       {"오늘은 날씨가 정말 좋아서 우리는 공원에 가기로 했습니다"}},
      // the connective tail after 좋아서 wins (59.25)
      {"오늘은 날씨가 정말 좋아서 우리는 공원에 가기로 했습니다", 20, 25, 2,
       {"오늘은 날씨가 정말 좋아서", "우리는 공원에 가기로 했습니다"}},
      // second line 31 > 25 + 4: the greedy fallback's lines
      {"오늘은 날씨가 정말 좋아서 우리는 공원에 가기로 했습니다. 그리고 점심도 먹었습니다", 20, 25, 2,
       {"오늘은 날씨가 정말 좋아서 우리는 공원에", "가기로 했습니다. 그리고 점심도 먹었습니다"}},
      // every gap within 6 characters of an end: one line of up to hard + 4
      {"가나다 라마바사아자 차카", 10, 10, 2, {"가나다 라마바사아자 차카"}},
      // hard below 6: no gap qualifies; short enough for hard + 4
      {"가나 다라 마바", 5, 5, 2, {"가나 다라 마바"}},
      // ... and too long: the fallback
      {"가나 다라 마바 사아", 5, 5, std::nullopt, {"가나 다라", "마바 사아"}},
      // a tail of three non-space characters joins the line before
      {"가나다라마바사아 가 나 다", 10, 12, std::nullopt, {"가나다라마바사아 가 나 다"}},
      // ... unless the joined line would pass hard + 4
      {"가나다라마바사아 가 나 다", 10, 9, std::nullopt, {"가나다라마바사아", "가 나 다"}},
      // both gaps lie 3.5 characters from the target with equal scores: the earlier wins
      {"가나다라마바사 가나다라마바 가나다라마바", 12, 15, 2,
       {"가나다라마바사", "가나다라마바 가나다라마바"}},
      // rebuilt lines use single spaces
      {"오늘은   날씨가 정말  좋아서\t우리는 공원에 가기로 했습니다", 20, 25, 2,
       {"오늘은 날씨가 정말 좋아서", "우리는 공원에 가기로 했습니다"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ss::split_balanced(c.text, c.target, c.hard, c.max_lines), c.want) << c.text;
  }
}

TEST(SplitBalanced, FallbackFillsGreedily) {
  const Case cases[] = {
      {"가나 다라마바사아자차카타파하가나다 라마 바사", 10, 12, std::nullopt,
       {"가나", "다라마바사아자차카타파하가나다", "라마 바사"}},
      {"가나다라마바 사아자차카 타파하가나 다라마바사 아자차카타파", 10, 12, std::nullopt,
       {"가나다라마바 사아자차카", "타파하가나 다라마바사", "아자차카타파"}},
      {"가나다라마바 사아자차카 타파하가나 다라마바사 아자차카타파", 10, 12, 2,
       {"가나다라마바 사아자차카", "타파하가나 다라마바사 아자차카타파"}},
      {"", 10, 12, std::nullopt, {}},
      // a line that reaches the share of its chunk exactly is closed
      {"가나다 라마 바사아자차", 6, 20, std::nullopt, {"가나다 라마", "바사아자차"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ss::detail::split_balanced_fallback(c.text, c.target, c.hard, c.max_lines), c.want)
        << c.text;
  }
}

TEST(SplitBalanced, NeverMoreLinesThanAllowedAndRefusesZeroTarget) {
  const std::string text =
      "그래서 저는 오늘 아침에 일어나서 학교에 가기 전에 도서관에 들러서 책을 빌렸고 그 책을 "
      "읽으면서 버스를 기다렸습니다";
  for (long long max_lines = 1; max_lines <= 4; ++max_lines) {
    EXPECT_LE(ss::split_balanced(text, 10, 12, max_lines).size(), std::size_t(max_lines));
  }
  EXPECT_THROW(ss::split_balanced(text, 0, 12, 2), ss::SplitterFailure);
  EXPECT_EQ(ss::split_balanced("짧다", 0, 12, 2), Lines{"짧다"});  // nothing to split
}

TEST(SplitBalanced, PolicyEntryPoints) {
  const auto lecture = ss::policy_from_preset("lecture");
  const std::string text = "오늘은 날씨가 정말 좋아서 우리는 공원에 가기로 했습니다";
  EXPECT_EQ(ss::split_into_lines(text, lecture),
            (Lines{"오늘은 날씨가 정말 좋아서", "우리는 공원에 가기로 했습니다"}));
  EXPECT_EQ(ss::split_long_text(text, lecture), Lines{text});  // fits 50
  const std::string longer =
      "오늘은 날씨가 정말 좋아서 우리는 공원에 가기로 했습니다. 그리고 점심도 먹었습니다. "
      "오후에는 다시 집으로 돌아와서 쉬었습니다";
  EXPECT_EQ(ss::split_long_text(longer, lecture),
            (Lines{"오늘은 날씨가 정말 좋아서 우리는 공원에 가기로 했습니다.",
                   "그리고 점심도 먹었습니다. 오후에는 다시 집으로 돌아와서 쉬었습니다"}));
  ss::SubtitlePolicy zero;
  zero.max_chars_per_line = 0;
  EXPECT_THROW(ss::split_into_lines(text, zero), ss::SplitterFailure);
  EXPECT_THROW(ss::split_long_text(text, zero), ss::SplitterFailure);
}

// A recogniser can hand over one segment holding a whole lecture without
// word timestamps. Choosing each break by rescanning every gap made this
// quadratic (minutes for a few hundred thousand words, past the test
// timeout); the events must still come out whole and within the limits.
TEST(SplitBalanced, VeryLongSegmentTextSplitsInReasonableTime) {
  const auto lecture = ss::policy_from_preset("lecture");
  const std::vector<std::string> vocab = {"그래서", "저는", "오늘", "아침에", "학교에", "갔습니다,", "그리고",
                                          "책을", "읽었다.", "매우", "큰", "도서관"};
  std::string text;
  for (std::size_t i = 0; i < 300000; ++i) {
    if (i > 0) text += ' ';
    text += vocab[(i * 7 + i / 5) % vocab.size()];
  }
  const Lines events = ss::split_long_text(text, lecture);
  ASSERT_GT(events.size(), 10000u);
  std::string joined;
  for (const auto& e : events) {
    EXPECT_LE(static_cast<long long>(quillomark::core::cp_len(e)), lecture.hard_chars_total() + 4);
    joined += (joined.empty() ? "" : " ") + e;
  }
  EXPECT_EQ(joined, text);
}

}  // namespace
