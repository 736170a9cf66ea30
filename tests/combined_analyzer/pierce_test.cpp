/*
 * Checks how pierce_protected_area splits one protected area at long silences inside it and shares
 * the area's words among the pieces. Every test goes through the pierce helper, which captures
 * stderr around the call so the [DIAG.pierce] lines can be compared along with the returned
 * pieces. The cases cover a worked split, conditions that leave the area whole, segments without
 * words that make the function give up, word placement by midpoint, and bad word data that only
 * matters once a cut exists.
 */
#include "combined_analyzer/pierce.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "combined_analyzer/failure.hpp"
#include "core/json.hpp"
#include "testkit.hpp"

namespace ca = quillomark::combined_analyzer;
namespace tk = quillomark::testkit;
using quillomark::core::Json;
using quillomark::core::parse_json;
using ca::AreaPiece;

namespace {

ca::WhisperSegment seg(const char* words_json) {
  ca::WhisperSegment s;
  const Json words = parse_json(words_json);
  s.words = ca::words_from_json(&words, 0);
  return s;
}

struct Outcome {
  std::vector<AreaPiece> pieces;
  std::vector<std::string> lines;
};

Outcome pierce(double s, double e, std::vector<ca::SubtitleRef> info, std::vector<ca::Span> silences,
               double threshold, double padding, const std::vector<ca::WhisperSegment>& segs) {
  testing::internal::CaptureStderr();
  Outcome o;
  o.pieces = ca::detail::pierce_protected_area(s, e, info, silences, threshold, padding, segs);
  o.lines = tk::lines_of(testing::internal::GetCapturedStderr());
  return o;
}

// One segment of three words; the gap from 11.9 to 13.2 holds the silence most tests cut at.
const std::vector<ca::WhisperSegment> ONE_TWO_THREE{seg(R"([
  {"word": " one", "start": 10.0, "end": 10.5},
  {"word": " two", "start": 10.9, "end": 11.9},
  {"word": " three", "start": 13.2, "end": 13.6}])")};

TEST(PierceProtectedArea, WorkedExample) {
  // Silence [11.1, 13.1] is 2.0 s, at least the threshold 1.0, and padding 0.1 shrinks it to the
  // cut [11.2, 13.0]; "one" (midpoint 10.25) and "three" (13.4) fall inside the two pieces.
  auto o = pierce(9.9, 14.5, {{0, "one two three"}}, {{11.1, 13.1}}, 1.0, 0.1, ONE_TWO_THREE);
  ASSERT_EQ(o.pieces.size(), 2u);
  EXPECT_EQ(o.pieces[0].start, 9.9);
  EXPECT_NEAR(o.pieces[0].end, 11.2, 1e-12);
  EXPECT_EQ(o.pieces[0].text, "one two");  // midpoint 11.4 lies in the cut: nearest range
  EXPECT_EQ(o.pieces[0].whisper_segment_idx, 0);
  EXPECT_NEAR(o.pieces[1].start, 13.0, 1e-12);
  EXPECT_EQ(o.pieces[1].end, 14.5);
  EXPECT_EQ(o.pieces[1].text, "three");
  EXPECT_EQ(o.lines, (std::vector<std::string>{
                         "[DIAG.pierce] 영역 [9.900, 14.500] → 1개 관통 컷, 2개 조각",
                         "[DIAG.pierce]   piece#0: [9.900, 11.200] idx=0 text_len=7",
                         "[DIAG.pierce]   piece#1: [13.000, 14.500] idx=0 text_len=5",
                     }));
}

TEST(PierceProtectedArea, AreasThatComeBackWhole) {
  struct Case {
    const char* name;
    std::vector<ca::Span> silences;
    double threshold;
    double padding;
  };
  // The area is [9.9, 14.5] each time. A silence must lie strictly inside the area, reach the
  // threshold, and leave a cut of at least 0.2 s after padding; in the last case padding 0.45 on
  // each side leaves [11.45, 11.55], only 0.1 s.
  const Case cases[] = {
      {"threshold zero", {{11.1, 13.1}}, 0.0, 0.1},
      {"threshold negative", {{11.1, 13.1}}, -1.0, 0.1},
      {"silence starts at the area start", {{9.9, 13.1}}, 1.0, 0.1},
      {"silence ends at the area end", {{11.1, 14.5}}, 1.0, 0.1},
      {"silence crosses the edge", {{9.0, 11.5}}, 1.0, 0.1},
      {"silence shorter than the threshold", {{11.1, 12.0}}, 1.0, 0.1},
      {"cut of 0.1 s is dropped", {{11.0, 12.0}}, 1.0, 0.45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Segments 1 and 2 are absent from ONE_TWO_THREE, yet nothing fails, since without a cut the
    // segments are never looked at.
    auto o = pierce(9.9, 14.5, {{0, "one"}, {1, ""}, {2, "two"}}, c.silences, c.threshold, c.padding,
                    ONE_TWO_THREE);
    ASSERT_EQ(o.pieces.size(), 1u);
    // Empty subtitle texts are skipped in the whole-area text.
    EXPECT_EQ(o.pieces[0], (AreaPiece{9.9, 14.5, 0, "one two"}));
    EXPECT_TRUE(o.lines.empty());
  }
}

TEST(PierceProtectedArea, ThresholdAndMinimumCutAreInclusive) {
  // Exactly the threshold long, cut exactly 0.2 s after padding 0.4: pierced.
  auto o = pierce(0.0, 3.0, {{0, "x"}}, {{1.0, 2.0}}, 1.0, 0.4, ONE_TWO_THREE);
  // All three words lie past the area's end, and the split still happens.
  EXPECT_EQ(o.pieces.size(), 2u);
}

TEST(PierceProtectedArea, SegmentsWithoutWordsStopThePiercing) {
  // Index 1 has an empty word list and index 2 a null one; an index past the vector's end, as 7
  // below, is reported the same way.
  const std::vector<ca::WhisperSegment> segs{ONE_TWO_THREE[0], seg("[]"), seg("null")};
  struct Case {
    std::vector<ca::SubtitleRef> info;
    const char* line;
  };
  // The refs are checked in order and the first segment without words is named; the area then
  // comes back whole with the first ref's index and the texts joined by a space.
  const Case cases[] = {
      {{{0, "a"}, {1, "b"}}, "[DIAG.pierce] seg#1 words 없음 — 영역 [9.900, 14.500] 관통 포기"},
      {{{2, "a"}, {1, "b"}}, "[DIAG.pierce] seg#2 words 없음 — 영역 [9.900, 14.500] 관통 포기"},
      {{{0, "a"}, {7, "b"}}, "[DIAG.pierce] seg#7 words 없음 — 영역 [9.900, 14.500] 관통 포기"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto o = pierce(9.9, 14.5, c.info, {{11.1, 13.1}}, 1.0, 0.1, segs);
    ASSERT_EQ(o.pieces.size(), 1u);
    EXPECT_EQ(o.pieces[0], (AreaPiece{9.9, 14.5, c.info[0].segment_index, "a b"}));
    EXPECT_EQ(o.lines, std::vector<std::string>{c.line});
  }
}

TEST(PierceProtectedArea, WordsGoByMidpointAndCarryTheirSegment) {
  // An area merged from segments 3 and 4, two cuts: a piece with words of
  // both carries 3, a later one only of 4 carries 4; a piece without words
  // gets empty text and the first index.
  std::vector<ca::WhisperSegment> segs(3);
  // Three empty segments pad the vector so the refs can use indices 3 and 4; the string start
  // "0.7" is accepted as a time.
  segs.push_back(seg(R"([{"word": "가", "start": 0.2, "end": 0.6}, {"word": " 나", "start": "0.7", "end": 0.9}])"));
  segs.push_back(seg(R"([{"word": " 다", "start": 1.0, "end": 1.4}, {"word": " 라", "start": 6.0, "end": 6.4},
                         {"word": " 마", "start": 8.0, "end": 8.1}])"));
  // Padding 0 keeps the cuts equal to the silences, giving pieces [0,2], [4,4.5], [5.5,6.9] and
  // [7.9,10]; midpoints 0.4, 0.8 and 1.2 put three words in the first piece.
  auto o = pierce(0.0, 10.0, {{3, "가 나"}, {4, "다 라 마"}}, {{2.0, 4.0}, {4.5, 5.5}, {6.9, 7.9}}, 1.0, 0.0, segs);
  ASSERT_EQ(o.pieces.size(), 4u);
  EXPECT_EQ(o.pieces[0], (AreaPiece{0.0, 2.0, 3, "가 나 다"}));
  EXPECT_EQ(o.pieces[1], (AreaPiece{4.0, 4.5, 3, ""}));
  EXPECT_EQ(o.pieces[2], (AreaPiece{5.5, 6.9, 4, "라"}));
  EXPECT_EQ(o.pieces[3], (AreaPiece{7.9, 10.0, 4, "마"}));
  EXPECT_EQ(o.lines[0], "[DIAG.pierce] 영역 [0.000, 10.000] → 3개 관통 컷, 4개 조각");
  // text_len 5 for "가 나 다" counts characters, not the 11 bytes of its UTF-8 form.
  EXPECT_EQ(o.lines[1], "[DIAG.pierce]   piece#0: [0.000, 2.000] idx=3 text_len=5");
}

TEST(PierceProtectedArea, NearnessAtEdgesAndShortPieces) {
  // A midpoint before the area goes to the first range; one at a range's end
  // is placed by nearness into that range; the last piece of 0.05 s is
  // returned with its word.
  auto segs = std::vector<ca::WhisperSegment>{seg(R"([
    {"word": "앞", "start": -1.0, "end": -0.5},
    {"word": "끝", "start": 1.5, "end": 2.5},
    {"word": "뒤", "start": 9.96, "end": 9.98}])")};
  // Midpoints are -0.75, 2.0 and 9.97; words are joined as written, so the space-less 앞 and 끝 give
  // 앞끝.
  auto o = pierce(0.0, 10.0, {{0, ""}}, {{2.0, 9.95}}, 1.0, 0.0, segs);
  ASSERT_EQ(o.pieces.size(), 2u);
  EXPECT_EQ(o.pieces[0].text, "앞끝");
  EXPECT_EQ(o.pieces[1], (AreaPiece{9.95, 10.0, 0, "뒤"}));
}

TEST(PierceProtectedArea, BadWordsFailOnlyWhenReached) {
  // Both segments must raise AnalyzerFailure once a cut forces their words to be read: a start
  // that is not a number, and a word that is not a string.
  const std::vector<ca::WhisperSegment> bad_time{seg(R"([{"word": "a", "start": "x", "end": 1.0}])")};
  const std::vector<ca::WhisperSegment> bad_word{seg(R"([{"word": 3, "start": 10.0, "end": 10.5}])")};
  for (const auto* segs : {&bad_time, &bad_word}) {
    // Nothing to pierce: the words are never read.
    EXPECT_EQ(pierce(9.9, 14.5, {{0, "t"}}, {}, 1.0, 0.1, *segs).pieces.size(), 1u);
    // Anything the failing call prints is captured and dropped so it stays out of the test log.
    testing::internal::CaptureStderr();
    EXPECT_THROW(ca::detail::pierce_protected_area(9.9, 14.5, {{0, "t"}}, {{11.1, 13.1}}, 1.0, 0.1, *segs),
                 ca::AnalyzerFailure);
    testing::internal::GetCapturedStderr();
  }
}

}  // namespace
