// Restarts of a sentence: tokens, the pair test at its edges, and the
// markers the model adds for them.
#include <gtest/gtest.h>

#include "SubtitleReviewEditor/RepeatedSpeechDetector.hpp"
#include "SubtitleReviewEditor/ReviewText.hpp"
#include "review_test_support.hpp"

namespace quillomark::review_tests {
namespace {

namespace rsd = extension::RepeatedSpeechDetector;
using extension::OutlierKind;

// speechTokens splits on any whitespace, including the newline and the ideographic space U+3000.
// It lowercases, and it strips punctuation from each token's outer edges (the comma, "!!", the
// guillemets, the parentheses, the ellipsis). A token made only of punctuation, such as "--" or
// "?", disappears.
TEST(RepeatedSpeechTest, TokensAreLowercasedWordsWithoutOuterPunctuation) {
  EXPECT_EQ(rsd::speechTokens("  Hello,  WORLD!! «테스트»\n둘\u3000(셋)... -- ?"),
            (std::vector<std::string>{"hello", "world", "테스트", "둘", "셋"}));
  // Punctuation inside a token stays: the apostrophe, the decimal point and the hyphen.
  EXPECT_EQ(rsd::speechTokens("don't 3.5 e-mail"), (std::vector<std::string>{"don't", "3.5", "e-mail"}));
  EXPECT_TRUE(rsd::speechTokens(" \n\t").empty());
}

// A row is cut at the ASCII comma and at the full-width comma "，". Each clause carries the row's
// own start and end, and the spaces inside a clause are kept. The blank " \n" clause between the
// last two commas yields no attempt.
TEST(RepeatedSpeechTest, RowsAreCutIntoCommaClauses) {
  EXPECT_EQ(rsd::rowAttempts(1, 2, "그래서 우리가, 그래서，우리가 , \n,끝"),
            (std::vector<rsd::Attempt>{{1, 2, "그래서 우리가"}, {1, 2, " 그래서"}, {1, 2, "우리가 "}, {1, 2, "끝"}}));
  EXPECT_TRUE(rsd::rowAttempts(0, 1, "").empty());
}

// Row a spans [0, 2). When b starts at 10 the pair is reported, and at 11 it is not, so the time
// limit lies between those two starts. A shared opening must also be long enough both in
// characters and as a share of a's tokens: "ab cd" (four characters) passes while "a b" does not,
// and three of five tokens pass while two of five do not.
TEST(RepeatedSpeechTest, PairTestAtItsEdges) {
  struct Case {
    const char* name;
    rsd::Attempt a, b;
    bool reported;
  };
  const Case cases[] = {
      {"restart 8 s later", {0, 2, "오늘 배울 내용"}, {10, 12, "오늘 배울 내용은 이것"}, true},
      {"restart 9 s later", {0, 2, "오늘 배울 내용"}, {11, 12, "오늘 배울 내용은 이것"}, false},
      {"later clause earlier in time", {5, 6, "오늘 배울 내용"}, {4, 5, "오늘 배울 내용"}, false},
      {"same row", {3, 6, "오늘 배울"}, {3, 6, " 오늘 배울 내용"}, true},
      {"one shared token", {0, 1, "오늘 배울"}, {1, 2, "오늘 만날"}, false},
      {"two one-character tokens", {0, 1, "a b"}, {1, 2, "a b c"}, false},
      {"two tokens of four characters", {0, 1, "ab cd"}, {1, 2, "ab cd ef"}, true},
      {"two of five tokens", {0, 1, "하나요 둘이요 셋 넷 다섯"}, {1, 2, "하나요 둘이요 여섯"}, false},
      {"three of five tokens", {0, 1, "하나 둘 셋 넷 다섯"}, {1, 2, "하나 둘 셋 일곱"}, true},
      {"case and punctuation", {0, 1, "The QUICK brown"}, {1, 2, "\"the quick!\" brown fox"}, true},
      {"no tokens", {0, 1, "..."}, {1, 2, "..."}, false},
  };
  for (const auto& c : cases) {
    const std::vector<rsd::Attempt> pair{c.a, c.b};
    // Index 1 is the last attempt. Nothing follows it, so it can never be abandoned.
    EXPECT_EQ(rsd::abandonedStart(pair, 0).has_value(), c.reported) << c.name;
    EXPECT_EQ(rsd::detectRepeats(pair).size(), c.reported ? 1u : 0u) << c.name;
    EXPECT_FALSE(rsd::abandonedStart(pair, 1)) << c.name;
  }
  // A single attempt has no partner to restart it.
  EXPECT_TRUE(rsd::detectRepeats({{0, 1, "오늘 배울 내용"}}).empty());
}

// In a chain of growing restarts, each shorter clause is reported once and in time order. The
// final, completed clause is not reported, and neither is the unrelated one after it.
TEST(RepeatedSpeechTest, ReportsEachAbandonedClauseOnceInOrder) {
  const std::vector<rsd::Attempt> attempts{
      {0, 1, "그러니까 이게"}, {1, 2, "그러니까 이게 뭐냐면"}, {2, 3, "그러니까 이게 뭐냐면 말이죠"}, {3, 4, "다른 얘기"}};
  EXPECT_EQ(rsd::detectRepeats(attempts), (std::vector<rsd::Attempt>{attempts[0], attempts[1]}));
}

// Row 0 restarts inside itself. Row 2's last clause is restarted by row 3, so the markers sit at
// the row starts 0 and 5. The edit followed by undo leaves one redo step. The detection adds both
// markers as a single undo step and clears that redo step.
TEST(RepeatedSpeechTest, MarkersAtRowStartsOnceWithOneUndoStep) {
  platform::Strings table{{"ext.subtitleReview.repeat.reason", "반복"}};
  LoadedReview r(reviewOf({segment(0, 3, "제가 말씀드리고 싶은, 제가 말씀드리고 싶은 것은"), segment(3, 4, "네"),
                           segment(5, 6, "이 부분은 정말"), segment(6.5, 9, "이 부분은 정말 중요합니다")}),
                 platform::Bundle(table, {}));
  ASSERT_TRUE(r.model);
  r->setRowText(1, "네.");
  ASSERT_TRUE(r->undo());  // a redo step that the detection must end
  EXPECT_EQ(r->addRepeatedSpeechMarkers(), 2);
  EXPECT_EQ(r->undoCount(), 1u);
  EXPECT_EQ(r->redoCount(), 0u);
  ASSERT_EQ(r->markerCount(), 2u);
  EXPECT_EQ(r->marker(0), Json::parse(R"({"t": 0.0, "label": "반복 · 제가 말씀드리고 싶은", "kind": "repeatedSpeech"})"));
  EXPECT_EQ(r->marker(1).at("t"), 5.0) << "across rows: the last clause of a row and the next row";
  EXPECT_EQ(r->outlierKind(0), OutlierKind::repeat);
  EXPECT_EQ(r->outlierKind(1), OutlierKind::none);
  EXPECT_EQ(r->outlierKind(2), OutlierKind::repeat);

  // Markers already present at those starts are not added again, and no undo step is recorded.
  EXPECT_EQ(r->addRepeatedSpeechMarkers(), 0) << "a second run adds nothing";
  EXPECT_EQ(r->undoCount(), 1u);

  // t = 1.0 lies in row 0 [0, 3), so the toggle removes that row's marker and returns false.
  EXPECT_FALSE(r->toggleMarker("", 1.0)) << "the marker key takes it away";
  EXPECT_EQ(r->outlierKind(0), OutlierKind::none);
  EXPECT_EQ(r->addRepeatedSpeechMarkers(), 1) << "and the detector puts it back";
  EXPECT_EQ(r->outlierKind(0), OutlierKind::repeat);

  // These three undos take back the re-added marker, the toggle's removal and the first detection,
  // in that order.
  ASSERT_TRUE(r->undo());
  ASSERT_TRUE(r->undo());
  ASSERT_TRUE(r->undo());
  EXPECT_EQ(r->markerCount(), 0u);
}

// The bundle has no reason entry here, so the label begins with " · ". The 40-character cut counts
// characters, not UTF-8 bytes.
TEST(RepeatedSpeechTest, LabelIsCutAtFortyCharactersAndHasNoReasonWithoutATableEntry) {
  const std::string clause = "아주 길게 이어지는 문장의 처음 부분이 여기까지 계속되고 있습니다 정말로";
  LoadedReview r(reviewOf({segment(0, 3, clause + ", " + clause + " 끝")}));
  ASSERT_TRUE(r.model);
  ASSERT_EQ(r->addRepeatedSpeechMarkers(), 1);
  const std::string label = r->marker(0).at("label");
  EXPECT_EQ(label.rfind(" · 아주 길게", 0), 0u) << label;
  EXPECT_EQ(extension::characterCount(label), 40u);
}

}  // namespace
}  // namespace quillomark::review_tests
