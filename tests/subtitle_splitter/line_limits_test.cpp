#include <gtest/gtest.h>

#include "split_helpers.hpp"
#include "subtitle_splitter/line_limits.hpp"

using namespace splitter_test;

namespace {

ss::BoundaryFn linear(double per_char) {
  return [per_char](long long offset) { return per_char * double(offset); };
}

TEST(BalancedLimitLines, ExactSearchExamples) {
  int asked = 0;
  const ss::BoundaryFn counting = [&](long long) {
    ++asked;
    return 0.0;
  };
  EXPECT_TRUE(ss::balanced_limit_lines("  ", 10, counting, 2, 1.0).empty());
  EXPECT_EQ(asked, 0);

  std::string word45;
  for (int i = 0; i < 45; ++i) word45 += "가";
  const auto pieces = ss::balanced_limit_lines(word45, 20, linear(0.1), 2, 1.0);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(quillomark::core::cp_len(pieces[0]), 20u);
  EXPECT_EQ(quillomark::core::cp_len(pieces[1]), 20u);
  EXPECT_EQ(quillomark::core::cp_len(pieces[2]), 5u);

  // Words of 3, 2, 2 and 4 letters under a limit of 9.
  const std::string text = "abc de fg hijk";
  EXPECT_EQ(ss::balanced_limit_lines(text, 9, linear(0.1), 2, 1.0),
            (std::vector<std::string>{"abc de", "fg hijk"}));  // evenness, not greedy
  const ss::BoundaryFn timed = [](long long offset) {
    switch (offset) {
      case 0: return 0.0;
      case 3: return 0.3;
      case 5: return 0.5;
      case 7: return 1.2;
      default: return 2.0;
    }
  };
  EXPECT_EQ(ss::balanced_limit_lines(text, 9, timed, 1, 1.0),
            (std::vector<std::string>{"abc de fg", "hijk"}));  // lasting beats evenness
  EXPECT_EQ(ss::balanced_limit_lines("abc def ghi", 7, linear(0.1), 2, 1.0),
            (std::vector<std::string>{"abc def", "ghi"}));  // tie: fewer tokens last
  EXPECT_EQ(ss::balanced_limit_lines("ab c", 1, linear(0.1), 2, 1.0),
            (std::vector<std::string>{"a", "b", "c"}));
}

ss::SubtitlePolicy policy_of(long long chars, long long lines) {
  ss::SubtitlePolicy p;
  p.max_chars_per_line = chars;
  p.max_lines = lines;
  return p;
}

TEST(EnforceWordBoundaryLimits, RebreaksAndKeepsTimes) {
  const auto p = policy_of(9, 2);
  std::vector<ss::SubtitleEvent> events = {{1.0, 3.0, {"abc de fg", "hijk"}}, {4.0, 5.0, {}}};
  const auto out = ss::enforce_word_boundary_limits(events, {}, p);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].lines, (std::vector<std::string>{"abc de", "fg hijk"}));
  EXPECT_EQ(out[0].start, 1.0);
  EXPECT_EQ(out[0].end, 3.0);
  EXPECT_TRUE(out[1].lines.empty());  // an empty subtitle stays, with its times
  EXPECT_EQ(out[1].end, 5.0);
}

TEST(EnforceWordBoundaryLimits, CutsAtWordTimesOrByCharacters) {
  // 60 non-space characters in 10 words of 6, at 13 characters per line:
  // five lines of 12 non-space characters, groups of 24, 24 and 12.
  std::string text;
  for (int i = 0; i < 10; ++i) text += (i ? " " : "") + std::string("가나다라마바");
  const std::vector<ss::SubtitleEvent> one = {{10.0, 16.0, {text}}};
  auto out = ss::enforce_word_boundary_limits(one, {}, policy_of(13, 2));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].lines.size(), 2u);
  EXPECT_EQ(out[2].lines.size(), 1u);
  EXPECT_DOUBLE_EQ(out[0].end, 12.4);
  EXPECT_DOUBLE_EQ(out[1].end, 14.8);
  EXPECT_EQ(out[1].start, out[0].end);
  EXPECT_EQ(out[2].end, 16.0);

  // With words that spell the text, cuts lie at word ends (not next starts).
  std::vector<ss::Word> words;
  for (int i = 0; i < 10; ++i) {
    const double s = 10.0 + 0.6 * i;
    words.push_back({s, s + 0.42, std::string("가나다라마바")});
  }
  out = ss::enforce_word_boundary_limits(one, words, policy_of(13, 2));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_DOUBLE_EQ(out[0].end, words[3].end);
  EXPECT_DOUBLE_EQ(out[1].start, words[3].end);
  EXPECT_DOUBLE_EQ(out[1].end, words[7].end);

  // A word missing from the recognised list: every cut is proportional.
  words.erase(words.begin() + 5);
  out = ss::enforce_word_boundary_limits(one, words, policy_of(13, 2));
  EXPECT_DOUBLE_EQ(out[0].end, 12.4);
}

TEST(EnforceWordBoundaryLimits, LongWordsAreCutInsideTheirOwnSpan) {
  std::string word30;
  for (int i = 0; i < 30; ++i) word30 += "가";
  const std::vector<ss::SubtitleEvent> one = {{2.0, 5.0, {word30}}};
  const std::vector<ss::Word> words = {{2.0, 5.0, word30}};
  auto out = ss::enforce_word_boundary_limits(one, words, policy_of(12, 2));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].lines.size(), 2u);
  EXPECT_DOUBLE_EQ(out[0].end, 2.0 + 3.0 * 24 / 30);

  out = ss::enforce_word_boundary_limits(one, words, policy_of(12, 1));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_DOUBLE_EQ(out[0].end, 2.0 + 3.0 * 12 / 30);
  EXPECT_DOUBLE_EQ(out[1].end, 2.0 + 3.0 * 24 / 30);
  EXPECT_EQ(quillomark::core::cp_len(out[2].lines[0]), 6u);

  // The text's end maps to the subtitle's end, not to its last word's: here
  // that gives the last line 2.2 s, so the first line takes two words.
  const std::vector<ss::SubtitleEvent> trailing = {{0.0, 3.0, {"가나다 라마바 사아자"}}};
  const std::vector<ss::Word> early = {{0.0, 0.4, "가나다"}, {0.4, 0.8, "라마바"}, {0.8, 1.0, "사아자"}};
  out = ss::enforce_word_boundary_limits(trailing, early, policy_of(7, 1));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].lines, std::vector<std::string>{"가나다 라마바"});
  EXPECT_DOUBLE_EQ(out[0].end, 0.8);
  EXPECT_EQ(out[1].end, 3.0);

  // Long in time but within the line limits: stays one subtitle.
  const std::vector<ss::SubtitleEvent> slow = {{0.0, 60.0, {"가나 다라"}}};
  EXPECT_EQ(ss::enforce_word_boundary_limits(slow, {}, policy_of(12, 2)).size(), 1u);
}

}  // namespace
