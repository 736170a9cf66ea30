#include "subtitle_splitter/segment_processing.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "split_helpers.hpp"
#include "subtitle_splitter/failure.hpp"

using namespace splitter_test;

namespace {

ss::Segment segment(const std::string& text, Json ai_parts = nullptr) {
  ss::Segment s;
  s.text = text;
  s.ai_parts = ss::ai_parts_from_json(&ai_parts);
  return s;
}

TEST(ProcessSegmentWithWords, NothingWithoutTextOrWords) {
  const auto lecture = ss::policy_from_preset("lecture");
  EXPECT_TRUE(ss::process_segment_with_words(segment("  "), timed_words("가 나", 0, 1), lecture).empty());
  EXPECT_TRUE(ss::process_segment_with_words(segment("가 나"), {}, lecture).empty());
}

TEST(ProcessSegmentWithWords, AiPartsGroupTheWordsWhenTheyLineUp) {
  const auto lecture = ss::policy_from_preset("lecture");
  // The words carry their own spelling; the parts only decide the grouping.
  const auto words = timed_words("오늘은 날씨가 정말 좋아서, 우리는 공원에 갔다", 0.0, 9.0);
  const std::string text = "오늘은 날씨가 정말 좋아서 우리는 공원에 갔다";
  struct Case {
    Json parts;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // one long part: not held to the limits (9 s > 7 s)
      {Json::array({"오늘은날씨가정말좋아서,우리는공원에갔다"}),
       {"오늘은 날씨가 정말 좋아서,|우리는 공원에 갔다"}},
      // a tiny fragment stays on its own here
      {Json::array({"오늘은 날씨가 정말 좋아서, 우리는 공원에", "갔다"}),
       {"오늘은 날씨가 정말 좋아서, 우리는 공원에", "갔다"}},
      // characters do not add up: ignored; the segment fits and shows its own text
      {Json::array({"오늘은 날씨가", "정말"}), {"오늘은 날씨가 정말 좋아서 우리는 공원에 갔다"}},
      // not a list, or empty: ignored
      {Json("오늘은"), {"오늘은 날씨가 정말 좋아서 우리는 공원에 갔다"}},
      {Json::array(), {"오늘은 날씨가 정말 좋아서 우리는 공원에 갔다"}},
  };
  ss::SubtitlePolicy roomy = lecture;
  roomy.max_duration_sec = 10.0;  // lets the fallback road keep one event
  for (const auto& c : cases) {
    const auto events = ss::process_segment_with_words(segment(text, c.parts), words, roomy);
    EXPECT_EQ(lines_of(events), c.want) << c.parts.dump();
  }
  const auto first = ss::process_segment_with_words(segment(text, cases[1].parts), words, roomy);
  EXPECT_EQ(first[1].start, words.back().start);
  EXPECT_EQ(first[1].end, words.back().end);
  EXPECT_THROW(ss::process_segment_with_words(segment(text, Json::array({1})), words, roomy),
               ss::SplitterFailure);
}

TEST(ProcessSegmentWithWords, FittingSegmentShowsItsOwnTextOverTheWordSpan) {
  ss::SubtitlePolicy p;  // hard total 62, max 5 s
  p.max_chars_per_line = 10;
  p.max_lines = 1;  // hard total round(12.5) = 12
  const std::string text = "가나다라마 바사아자차";  // 11 characters
  auto words = timed_words("가나다라마 바사아자차!", 2.0, 7.0);  // exactly 5 s
  const auto events = ss::process_segment_with_words(segment("  " + text + " "), words, p);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].plain_text(), text);
  EXPECT_EQ(events[0].start, 2.0);
  EXPECT_EQ(events[0].end, 7.0);
}

TEST(ProcessSegmentWithWords, ChunksShareTheWordsOutByCharacters) {
  ss::SubtitlePolicy p;
  p.max_chars_per_line = 10;
  p.max_lines = 1;  // chunks of about 10, hard 12
  p.max_duration_sec = 100.0;
  const std::string text = "가나다라마 바사아자차 카타파하가 나다라마바";
  struct Case {
    std::string words_text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // chunks of 10, 5 and 5 non-space characters
      {"가나다라마 바사아자차 카타파하가 나다라마바",
       {"가나다라마 바사아자차", "카타파하가", "나다라마바"}},
      // more characters in the words than in the text: the surplus goes last
      {"가나다라마 바사아자차 카타파하가 나다라마바 덤덤",
       {"가나다라마 바사아자차", "카타파하가", "나다라마바 덤덤"}},
      // fewer: the last chunk gets no words
      {"가나다라마 바사아자차", {"가나다라마 바사아자차"}},
      // the words' own spelling is shown on this road
      {"가나다라마바사아자차 카타파하가나다라마바", {"가나다라마바사아자차", "카타파하가나다라마바"}},
  };
  for (const auto& c : cases) {
    const auto events =
        ss::process_segment_with_words(segment(text), timed_words(c.words_text, 0, 8), p);
    EXPECT_EQ(lines_of(events), c.want) << c.words_text;
  }
  // A chunk road word without "text" is a missing key.
  auto words = timed_words(text, 0, 8);
  words[0].text.reset();
  words[0].word = "가나다라마";
  EXPECT_THROW(ss::process_segment_with_words(segment(text), words, p), ss::SplitterFailure);
}

TEST(ProcessSegmentWithWords, LongWordRunsAreCutByTime) {
  const auto lecture = ss::policy_from_preset("lecture");  // 7 s
  const std::string text = "오늘은 날씨가 정말 좋아서 우리는 공원에 가기로 했습니다";
  const auto events = ss::process_segment_with_words(segment(text), timed_words(text, 0, 10), lecture);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].plain_text(), "오늘은 날씨가 정말 좋아서");  // the connective tail near 5 s
  EXPECT_EQ(events[0].start, 0.0);
  EXPECT_EQ(events[1].end, 10.0);
}

TEST(MergeShortEventsWithinSegment, FoldsFragmentsOfFewerThanFiveCharacters) {
  const auto lecture = ss::policy_from_preset("lecture");
  auto ev = [](double s, double e, std::string text) { return ss::SubtitleEvent{s, e, {text}}; };
  struct Case {
    std::vector<ss::SubtitleEvent> in;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {{ev(0, 1, "가나 다라"), ev(1, 2, "마바사아자차")}, {"가나 다라 마바사아자차"}},   // 4 chars
      {{ev(0, 1, "가나 다라마"), ev(1, 2, "마바사아자차")}, {"가나 다라마", "마바사아자차"}},  // 5 chars
      {{ev(0, 1, "가")}, {"가"}},
      {{ev(0, 1, "가"), ev(1, 2, "나다라마바"), ev(2, 3, "사아자차카")}, {"가 나다라마바", "사아자차카"}},
      {{ev(0, 1, "나다라마바"), ev(1, 2, "가"), ev(2, 3, "사아자차카")}, {"나다라마바 가", "사아자차카"}},
      {{ev(0, 1, "나다라마바"), ev(1, 2, "사아자차카"), ev(2, 3, "가")}, {"나다라마바", "사아자차카 가"}},
      {{ev(0, 1, "가"), ev(1, 2, "나"), ev(2, 3, "다"), ev(3, 4, "라마바사아")}, {"가 나 다 라마바사아"}},
  };
  for (const auto& c : cases) {
    const auto out = ss::detail::merge_short_events_within_segment(c.in, lecture);
    std::vector<std::string> texts;
    for (const auto& e : out) texts.push_back(e.plain_text());
    EXPECT_EQ(texts, c.want);
  }
  const auto merged = ss::detail::merge_short_events_within_segment(cases[3].in, lecture);
  EXPECT_EQ(merged[0].start, 0.0);
  EXPECT_EQ(merged[0].end, 2.0);
}

TEST(ProcessSegmentBaselineOnly, SharesTheSpanByCharacters) {
  ss::Segment seg;
  const auto lecture = ss::policy_from_preset("lecture");
  seg.text = " \t ";
  EXPECT_TRUE(ss::process_segment_baseline_only(seg, lecture).empty());

  // 50 characters in exactly 7 s: one event over the whole span.
  seg.text = "가나다라마바사아자차 가나다라마바사아자차 가나다라마바사아자차 가나다라마바사아자차 가나다라마바";
  seg.start = 3.0;
  seg.end = 10.0;
  auto events = ss::process_segment_baseline_only(seg, lecture);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].start, 3.0);
  EXPECT_EQ(events[0].end, 10.0);

  // Chunks of 10 and 30 characters over 4 s from 10 s.
  ss::SubtitlePolicy p;
  p.max_lines = 1;
  p.max_chars_per_line = 21;  // total 21, hard 26
  std::string thirty;
  for (int i = 0; i < 15; ++i) thirty += "가나";
  seg.text = "가나다라마바사아다. " + thirty;
  seg.start = 10.0;
  seg.end = 14.0;
  events = ss::process_segment_baseline_only(seg, p);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].start, 10.0);
  EXPECT_EQ(events[0].end, 11.0);
  EXPECT_EQ(events[1].start, 11.0);
  EXPECT_EQ(events[1].end, 14.0);

  // Longer than the maximum but one chunk: one event however long.
  seg.text = "짧은 문장";
  seg.end = 100.0;
  EXPECT_EQ(ss::process_segment_baseline_only(seg, lecture).size(), 1u);

  // The last event ends exactly at the segment's end whatever the shares.
  seg.text = "가나다 라마바 사아자 차카타 파하가 나다라 마바사 아자차 카타파 하가나 다라마 바사아 자차카 타파하";
  seg.start = 0.1;
  seg.end = 0.7;
  p.max_chars_per_line = 7;
  events = ss::process_segment_baseline_only(seg, p);
  ASSERT_GT(events.size(), 2u);
  EXPECT_EQ(events.back().end, 0.7);
  for (std::size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i].start, events[i - 1].end);
}

}  // namespace
