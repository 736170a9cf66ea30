/*
 * Checks that split_transcript picks its mode from the segments' words, that segments without
 * words borrow words by position, that recogniser word pieces are regrouped to the text's tokens
 * before AI parts are timed, and that bad documents or policies throw SplitterFailure. The last
 * test calls merge_adjacent_same_text directly, checking which neighbouring events with equal text
 * are joined and what times the joined event gets. The tests' own comments show that
 * segment_json's last argument decides whether a segment carries words.
 */
#include "subtitle_splitter/pipeline.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "split_helpers.hpp"
#include "subtitle_splitter/failure.hpp"

using namespace splitter_test;

namespace {

// Word matching needs at least one usable word. A word that is only a space, or a word on a
// segment whose text is blank, leaves the mode at baseline. That blank segment also gives no
// event, so the fourth case yields one event from two segments.
TEST(SplitTranscript, ModeFollowsTheFlatWordList) {
  const auto lecture = ss::policy_from_preset("lecture");
  struct Case {
    Json doc;
    const char* mode;
    std::size_t events;
  };
  const Json blank_words = {{"segments",
                             Json::array({{{"start", 0}, {"end", 2}, {"text", "안녕하세요 여러분"},
                                           {"words", Json::array({{{"word", " "}, {"start", 0}, {"end", 1}}})}}})}};
  const Json silent_segment_words = {
      {"segments", Json::array({{{"start", 0}, {"end", 2}, {"text", " "},
                                 {"words", Json::array({{{"word", "가"}, {"start", 0}, {"end", 1}}})}},
                                {{"start", 2}, {"end", 4}, {"text", "안녕하세요 여러분"}}})}};
  const Case cases[] = {
      {{{"segments", Json::array()}}, ss::MODE_BASELINE_ONLY, 0},
      {{{"segments", Json::array({segment_json("안녕하세요 여러분", 0, 2, false)})}}, ss::MODE_BASELINE_ONLY, 1},
      {blank_words, ss::MODE_BASELINE_ONLY, 1},
      {silent_segment_words, ss::MODE_BASELINE_ONLY, 1},
      {{{"segments", Json::array({segment_json("안녕하세요 여러분", 0, 2, false),
                                  segment_json("반갑습니다 오늘은", 2, 4, true)})}},
       ss::MODE_WORD_MATCHING, 2},
  };
  for (const auto& c : cases) {
    const auto split = ss::split_transcript(c.doc, lecture);
    EXPECT_EQ(split.mode, c.mode) << c.doc.dump();
    EXPECT_EQ(split.events.size(), c.events) << c.doc.dump();
  }
}

TEST(SplitTranscript, WordlessSegmentsTakeFlatWordsByPosition) {
  const auto lecture = ss::policy_from_preset("lecture");
  // Segment 2 has no words: it takes flat words from cursor 0 (segment 1's),
  // not from after them; segment 4 continues where segment 2 stopped.
  const Json doc = {{"segments", Json::array({
                                     segment_json("첫째 문장입니다", 0, 2, true),
                                     segment_json("둘째 문장", 2, 4, false),
                                     segment_json("셋째 문장이고요", 4, 6, true),
                                     segment_json("넷째", 6, 8, false),
                                 })}};
  const auto split = ss::split_transcript(doc, lecture);
  ASSERT_EQ(split.mode, ss::MODE_WORD_MATCHING);
  std::vector<std::pair<double, double>> times;
  for (const auto& e : split.events) times.push_back({e.start, e.end});
  // 둘째 문장 takes words 0-1 (0..2 s); 넷째 takes word 2 (셋째, 4..5 s).
  ASSERT_EQ(split.events.size(), 4u);
  EXPECT_EQ(split.events[1].plain_text(), "둘째 문장");
  // Borrowed words decide the event's times, so segment 2 shows at 0..2 s, segment 1's span, not
  // at its own 2..4 s.
  EXPECT_EQ(times[1], std::make_pair(0.0, 2.0));
  EXPECT_EQ(split.events[3].plain_text(), "넷째");
  EXPECT_EQ(times[3].first, 4.0);

  // When the cursor has run out, a wordless segment gives nothing.
  const Json exhausted = {{"segments", Json::array({segment_json("하나 둘", 0, 2, false),
                                                    segment_json("셋", 2, 3, true),
                                                    segment_json("넷 다섯", 3, 5, false)})}};
  // Only 셋 carries a word here. Segment 1 borrows it from cursor 0, which leaves nothing for
  // segment 3, so segment 3 is dropped rather than kept on its own times.
  const auto ex = ss::split_transcript(exhausted, lecture);
  ASSERT_EQ(ex.events.size(), 2u);
  EXPECT_EQ(ex.events[0].plain_text(), "하나 둘");  // got the one word that was left
  EXPECT_EQ(ex.events[1].plain_text(), "셋");
}

TEST(SplitTranscript, RecogniserPiecesAreRetokenisedToTheTextsTokens) {
  const auto lecture = ss::policy_from_preset("lecture");
  // The recogniser split 학교에 into 학교 + 에: the event shows the text's token.
  Json seg = {{"start", 0}, {"end", 3}, {"text", "저는 학교에 갑니다"},
              {"words", Json::array({{{"word", " 저는"}, {"start", 0.0}, {"end", 0.8}},
                                     {{"word", " 학교"}, {"start", 1.0}, {"end", 1.4}},
                                     {{"word", "에"}, {"start", 1.4}, {"end", 1.6}},
                                     {{"word", " 갑니다"}, {"start", 1.8}, {"end", 3.0}}})}};
  seg["ai_parts"] = Json::array({"저는 학교에", "갑니다"});
  // Regrouping joins 학교 (1.0-1.4) and 에 (1.4-1.6) into 학교에 spanning 1.0-1.6. So the first part
  // ends at 1.6 and the second starts at 갑니다's 1.8, leaving the 0.2 s between them uncovered.
  const auto split = ss::split_transcript({{"segments", Json::array({seg})}}, lecture);
  // AI parts map over the retokenised words, so 학교에 is one word here.
  ASSERT_EQ(split.events.size(), 2u);
  EXPECT_EQ(split.events[0].plain_text(), "저는 학교에");
  EXPECT_EQ(split.events[0].end, 1.6);
  EXPECT_EQ(split.events[1].start, 1.8);

  // A piece straddling two tokens keeps the recogniser's pieces.
  seg["words"] = Json::array({{{"word", " 저는학"}, {"start", 0.0}, {"end", 1.0}},
                              {{"word", "교에"}, {"start", 1.0}, {"end", 1.6}},
                              {{"word", " 갑니다"}, {"start", 1.8}, {"end", 3.0}}});
  // 저는학 crosses the text tokens 저는 and 학교에, so no regrouping is done and the parts are matched
  // against the recogniser's own pieces.
  seg["ai_parts"] = Json::array({"저는학 교에", "갑니다"});
  const auto kept = ss::split_transcript({{"segments", Json::array({seg})}}, lecture);
  ASSERT_EQ(kept.events.size(), 2u);
  EXPECT_EQ(kept.events[0].plain_text(), "저는학 교에");
}

TEST(SplitTranscript, RefusesBadInputWithTypedFailures) {
  ss::SubtitlePolicy zero;
  zero.max_duration_sec = 0.0;
  // A zero maximum duration is refused by split_transcript itself. A top-level array is refused,
  // and so is an object without segments, which is not read as empty.
  EXPECT_THROW(ss::split_transcript({{"segments", Json::array()}}, zero), ss::SplitterFailure);
  EXPECT_THROW(ss::split_transcript(Json::array(), ss::SubtitlePolicy{}), ss::SplitterFailure);
  EXPECT_THROW(ss::split_transcript(Json::object(), ss::SubtitlePolicy{}), ss::SplitterFailure);
}

TEST(MergeAdjacentSameText, JoinsNeighboursShowingTheSameText) {
  using E = ss::SubtitleEvent;
  struct Case {
    std::vector<E> in;
    std::vector<std::pair<double, double>> want;
  };
  // Texts are compared as plain text, so line breaks don't matter. The gap must be below 1.0 s
  // (1.999 - 1 merges, 2.0 - 1 does not) and is measured from the merged event's current end: 2.9
  // - 2 = 0.9 merges, though 2.9 - 1 would not. The merged end is the later event's end even when
  // that is earlier.
  const std::vector<Case> cases = {
      {{}, {}},
      {{E{0, 1, {"가 나"}}, E{1.5, 2, {"가", "나"}}}, {{0, 2}}},      // same text, other breaks
      {{E{0, 1, {"가"}}, E{2.0, 3, {"가"}}}, {{0, 1}, {2, 3}}},        // 1.0 s apart: kept
      {{E{0, 1, {"가"}}, E{1.999, 3, {"가"}}}, {{0, 3}}},              // 0.999 s apart
      {{E{0, 1, {}}, E{1, 2, {}}}, {{0, 1}, {1, 2}}},                  // empty texts never
      {{E{0, 1, {"가"}}, E{1, 2, {"나"}}, E{2, 3, {"가"}}}, {{0, 1}, {1, 2}, {2, 3}}},
      {{E{0, 1, {"가"}}, E{1.5, 2, {"가"}}, E{2.9, 4, {"가"}}}, {{0, 4}}},  // a run collapses
      {{E{0, 5, {"가"}}, E{1, 2, {"가"}}}, {{0, 2}}},                  // overlap: E's end as is
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto out = ss::detail::merge_adjacent_same_text(cases[i].in);
    std::vector<std::pair<double, double>> got;
    for (const auto& e : out) got.push_back({e.start, e.end});
    EXPECT_EQ(got, cases[i].want) << "case " << i;
  }
  const auto kept = ss::detail::merge_adjacent_same_text({E{0, 1, {"가", "나"}}, E{1.5, 2, {"가 나"}}});
  EXPECT_EQ(kept[0].lines, (std::vector<std::string>{"가", "나"}));  // P keeps its own breaks
}

}  // namespace
