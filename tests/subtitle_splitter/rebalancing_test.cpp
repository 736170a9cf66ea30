/*
 * Checks rebalance_short_events, which takes subtitle events, their timed words and a policy, and
 * lines_for, which wraps text into lines. Each event is turned into "start-end line|line" text, so
 * one comparison covers both timing and lines. The cases cover when adjacent pairs merge, when
 * they are split at a word boundary and when they come back unchanged, including inputs exactly at
 * the duration limits.
 */
#include <gtest/gtest.h>

#include "core/numbers.hpp"
#include "split_helpers.hpp"
#include "subtitle_splitter/rebalancing.hpp"

using namespace splitter_test;

namespace {

using E = ss::SubtitleEvent;

// One timed word as a test writes it; words_of turns it into ss::Word in start, end, text order.
struct Timed {
  std::string text;
  double start, end;
};

std::vector<ss::Word> words_of(const std::vector<Timed>& ws) {
  std::vector<ss::Word> out;
  for (const auto& w : ws) out.push_back({w.start, w.end, w.text});
  return out;
}

std::string core_fmt(double x) { return quillomark::core::format_float(x); }

// "start-end line|line" per event.
std::vector<std::string> shown(const std::vector<E>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    // Each time goes through core::format_float, which renders 0 as "0.0" (see the expected
    // strings below), and lines are joined with "|".
    out.push_back(core_fmt(e.start) + "-" + core_fmt(e.end) + " " + quillomark::core::join(e.lines, "|"));
  }
  return out;
}

TEST(RebalanceShortEvents, LeavesWhatItCannotImprove) {
  const auto lecture = ss::policy_from_preset("lecture");
  // An empty list and a lone event have no pair to change; with no word timestamps the 0.2 s event
  // stays short, because there is nowhere to cut.
  EXPECT_TRUE(ss::rebalance_short_events({}, {}, lecture).empty());
  const std::vector<E> one = {E{0, 0.2, {"가"}}};
  EXPECT_EQ(shown(ss::rebalance_short_events(one, {}, lecture)), shown(one));
  // No word timestamps: nothing to cut at.
  const std::vector<E> two = {E{0, 0.2, {"가"}}, E{0.2, 2.0, {"나"}}};
  EXPECT_EQ(shown(ss::rebalance_short_events(two, {}, lecture)), shown(two));
}

TEST(RebalanceShortEvents, PairConditions) {
  const auto lecture = ss::policy_from_preset("lecture");
  std::string long_token;
  // 21 copies of one syllable make the single token for the "a token longer than a line" case.
  for (int i = 0; i < 21; ++i) long_token += "가";
  struct Case {
    const char* why;
    std::vector<E> events;
    std::vector<Timed> words;
    bool merged;
  };
  // Each case is a two-event pair with its words; merged means one event comes back, otherwise the
  // pair must come back exactly as given.
  const std::vector<Case> cases = {
      {"gap of 0.8 s", {E{0.4, 1.0, {"가나다"}}, E{1.8, 3.0, {"라마바"}}},
       {{"가나다", 0.4, 1.0}, {"라마바", 1.8, 3.0}}, true},
      {"gap over 0.8 s", {E{0.4, 1.0, {"가나다"}}, E{1.81, 3.0, {"라마바"}}},
       {{"가나다", 0.4, 1.0}, {"라마바", 1.81, 3.0}}, false},
      {"overlap", {E{0.4, 1.0, {"가나다"}}, E{0.9, 3.0, {"라마바"}}},
       {{"가나다", 0.4, 0.9}, {"라마바", 0.9, 3.0}}, false},
      {"full-width question mark", {E{0.4, 1.0, {"가나다？"}}, E{1.0, 3.0, {"라마바"}}},
       {{"가나다？", 0.4, 1.0}, {"라마바", 1.0, 3.0}}, false},
      {"full stop then spaces", {E{0.4, 1.0, {"가나다.  "}}, E{1.0, 3.0, {"라마바"}}},
       {{"가나다.", 0.4, 1.0}, {"라마바", 1.0, 3.0}}, false},
      {"both exactly the minimum", {E{0.0, 1.0, {"가나다"}}, E{1.0, 2.0, {"라마바"}}},
       {{"가나다", 0.0, 1.0}, {"라마바", 1.0, 2.0}}, false},
      {"word just inside the tolerance", {E{2.0, 2.5, {"가나다"}}, E{2.5, 3.5, {"라마바"}}},
       {{"가나다", 1.9995, 2.5}, {"라마바", 2.5, 3.5}}, true},
      {"word just outside it", {E{2.0, 2.5, {"가나다"}}, E{2.5, 3.5, {"라마바"}}},
       {{"가나다", 2.0, 2.5}, {"라마바", 2.5, 3.502}}, false},
      {"words spell something else", {E{0.4, 1.0, {"가나다"}}, E{1.0, 3.0, {"라마바"}}},
       {{"가나다", 0.4, 1.0}, {"라마사", 1.0, 3.0}}, false},
      {"a token longer than a line", {E{0.4, 1.0, {long_token}}, E{1.0, 3.0, {"라마바"}}},
       {{long_token, 0.4, 1.0}, {"라마바", 1.0, 3.0}}, false},
      {"merged pair too long", {E{0.0, 0.5, {"가나다"}}, E{0.5, 7.5, {"라마바"}}},
       {{"가나다", 0.0, 0.5}, {"라마바", 0.5, 7.5}}, false},
  };
  for (const auto& c : cases) {
    const auto out = ss::rebalance_short_events(c.events, words_of(c.words), lecture);
    EXPECT_EQ(out.size(), c.merged ? 1u : 2u) << c.why;
    if (!c.merged) {
      // Exact equality here also shows that no split moved the boundary between the two events.
      EXPECT_EQ(shown(out), shown(c.events)) << c.why;
    }
  }
}

TEST(RebalanceShortEvents, MergesBeforeSplitsAndEarlierSplitsWinTies) {
  ss::SubtitlePolicy p;
  p.max_chars_per_line = 10;
  p.max_lines = 1;
  p.max_duration_sec = 7.0;
  // Event 0 lasts only 0.6 s, and its words run to 1.6 s; events 2 and 3 are adjacent and short
  // enough together to merge into 3.2-5.0.
  const std::vector<E> events = {E{0.0, 0.6, {"가나다라마 바사"}}, E{0.6, 3.0, {"아자차카타"}},
                                 E{3.2, 3.5, {"파하"}}, E{3.5, 5.0, {"가나"}}};
  const auto words = words_of({{"가나다라마", 0.0, 1.2},
                               {"바사", 1.2, 1.6},
                               {"아자차카타", 1.6, 3.0},
                               {"파하", 3.2, 3.5},
                               {"가나", 3.5, 5.0}});
  // Pair 0 can only be split (two cuts of equal score 4); pair 2 can merge.
  // The merge goes first, then the first of the equal splits.
  EXPECT_EQ(shown(ss::rebalance_short_events(events, words, p)),
            (std::vector<std::string>{"0.0-1.2 가나다라마", "1.2-3.0 바사 아자차카타",
                                      "3.2-5.0 파하 가나"}));
}

TEST(RebalanceShortEvents, ShortMiddleJoinsTheEarlierNeighbourFirst) {
  const auto lecture = ss::policy_from_preset("lecture");
  // The 0.5 s middle event could join either neighbour; the expected result joins it to the first,
  // giving 0.0-2.0, and leaves "마바" alone.
  const std::vector<E> events = {E{0.0, 1.5, {"가나"}}, E{1.5, 2.0, {"다라"}}, E{2.0, 3.5, {"마바"}}};
  const auto words = words_of({{"가나", 0.0, 1.5}, {"다라", 1.5, 2.0}, {"마바", 2.0, 3.5}});
  EXPECT_EQ(shown(ss::rebalance_short_events(events, words, lecture)),
            (std::vector<std::string>{"0.0-2.0 가나 다라", "2.0-3.5 마바"}));
}

TEST(RebalanceShortEvents, SplitCutsAtTheLastWordOfTheLeftText) {
  const auto lecture = ss::policy_from_preset("lecture");
  // Merging would last 8 s (over 7): the cut moves to where both halves last.
  const std::vector<E> events = {E{0.0, 0.5, {"하나"}}, E{0.5, 8.0, {"둘 셋 넷"}}};
  // The expected cut falls after "둘" at its end, 2.9 s, so the halves last 2.9 s and 5.1 s, both
  // inside the preset's 1.0 to 7.0 s.
  const auto words = words_of({{"하나", 0.0, 0.5}, {"둘", 0.6, 2.9}, {"셋", 3.0, 5.0}, {"넷", 5.2, 8.0}});
  EXPECT_EQ(shown(ss::rebalance_short_events(events, words, lecture)),
            (std::vector<std::string>{"0.0-2.9 하나 둘", "2.9-8.0 셋 넷"}));
}

TEST(RebalanceShortEvents, DurationLimitsIncludeTheirBounds) {
  const auto lecture = ss::policy_from_preset("lecture");  // 1.0 s to 7.0 s
  struct Case {
    const char* why;
    std::vector<E> events;
    std::vector<Timed> words;
    std::vector<std::string> want;
  };
  // The halves of 1.0 s and 7.0 s, and a merge of 7.0 s, are all accepted, so both limits are
  // inclusive.
  const std::vector<Case> cases = {
      {"split halves of exactly 1.0 s and 7.0 s", {E{0.0, 0.5, {"하나"}}, E{0.5, 8.0, {"둘 셋"}}},
       {{"하나", 0.0, 0.5}, {"둘", 0.5, 1.0}, {"셋", 1.0, 8.0}},
       {"0.0-1.0 하나 둘", "1.0-8.0 셋"}},
      {"merge of exactly 7.0 s", {E{0.0, 0.5, {"하나"}}, E{0.5, 7.0, {"둘"}}},
       {{"하나", 0.0, 0.5}, {"둘", 0.5, 7.0}},
       {"0.0-7.0 하나 둘"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(ss::rebalance_short_events(c.events, words_of(c.words), lecture)), c.want) << c.why;
  }
}

TEST(LinesFor, GreedyFillWithinThePolicy) {
  ss::SubtitlePolicy p;
  p.max_chars_per_line = 5;
  p.max_lines = 2;
  // With 5 characters per line, "가 나 다" is exactly 5 characters, spaces included, and adding " 라"
  // would make 7. Empty text gives no lines rather than nullopt. A 6-character token can never
  // fit. "가나다 라마바 사아" needs three lines, one more than max_lines allows.
  EXPECT_EQ(ss::lines_for("가 나 다 라", p), (std::optional<std::vector<std::string>>{{"가 나 다", "라"}}));
  EXPECT_EQ(ss::lines_for("", p), (std::optional<std::vector<std::string>>{std::vector<std::string>{}}));
  EXPECT_EQ(ss::lines_for("가나다라마바", p), std::nullopt);
  EXPECT_EQ(ss::lines_for("가나다 라마바 사아", p), std::nullopt);  // three lines
}

}  // namespace
