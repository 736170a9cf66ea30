// Search and replace over the rows: case ignored without a locale, ranges
// in UTF-16 units, the editor's cursor rules after a replace.
#include <gtest/gtest.h>

#include "SubtitleReviewEditor/SearchCursor.hpp"
#include "review_test_support.hpp"

namespace quillomark::review_tests {
namespace {

using Match = SubtitleReviewModel::SearchMatch;
using Range = SubtitleReviewModel::Utf16Range;

}  // namespace
}  // namespace quillomark::review_tests

namespace quillomark::extension {
// Lets googletest print a match as (row R, location+length) in a failure message; it sits in the
// match type's own namespace so argument-dependent lookup finds it.
void PrintTo(const SubtitleReviewModel::SearchMatch& m, std::ostream* os) {
  *os << "(row " << m.row << ", " << m.range.location << "+" << m.range.length << ")";
}
}  // namespace quillomark::extension

namespace quillomark::review_tests {
namespace {

// Four bytes in UTF-8 but a surrogate pair in UTF-16, so every range after it differs from a byte
// or code-point offset.
const std::string GRIN = "\U0001F600";  // two UTF-16 units

TEST(ReviewSearchTest, MatchesIgnoreCaseAndCountUtf16Units) {
  LoadedReview r(reviewOf({segment(0, 1, "aaaa"), segment(1, 2, GRIN + "abc" + GRIN + "ABC"),
                           segment(2, 3, "오늘은 Hello, 오늘은 hELLO"), segment(3, 4, "ΣΊΣΥΦΟΣ σίσυφος")}));
  ASSERT_TRUE(r.model);
  struct Case {
    std::string query;
    std::vector<Match> matches;
  };
  // Ranges count UTF-16 units: in row 1 the emoji takes 0–1, "abc" starts at 2, the second emoji
  // at 5 and "ABC" at 7. "aa" in "aaaa" gives two hits, not three, so hits never overlap, and the
  // Greek query ending in σ still matches the capitals and the final ς.
  const Case cases[] = {
      {"aa", {{0, {0, 2}}, {0, {2, 2}}}},
      {"ABC", {{1, {2, 3}}, {1, {7, 3}}}},
      {GRIN + "a", {{1, {0, 3}}, {1, {5, 3}}}},
      {"오늘은 hello", {{2, {0, 9}}, {2, {11, 9}}}},
      {"σίσυφοσ", {{3, {0, 7}}, {3, {8, 7}}}},
      {"", {}},
      {"없음", {}},
  };
  // searchRows is expected to list each row with a hit once, in order: the match rows with repeats
  // dropped.
  for (const auto& c : cases) {
    EXPECT_EQ(r->findMatches(c.query), c.matches) << c.query;
    std::vector<std::int64_t> rows;
    for (const auto& m : c.matches)
      if (rows.empty() || rows.back() != m.row) rows.push_back(m.row);
    EXPECT_EQ(r->searchRows(c.query), rows) << c.query;
  }
}

TEST(ReviewSearchTest, ReplaceMatchReplacesExactlyTheStoredRange) {
  LoadedReview r(reviewOf({segment(0, 1, GRIN + "abc ABC"), segment(1, 2, "가나")}));
  ASSERT_TRUE(r.model);
  // Rows outside the table are refused, as are a range past the text (row 1 is two units long), a
  // length whose end overflows and a start inside the emoji; none of them leaves an undo step.
  EXPECT_FALSE(r->replaceMatch(2, {0, 1}, "x"));
  EXPECT_FALSE(r->replaceMatch(-1, {0, 1}, "x"));
  EXPECT_FALSE(r->replaceMatch(1, {2, 1}, "x")) << "beyond the text";
  EXPECT_FALSE(r->replaceMatch(1, {0, static_cast<std::size_t>(-1)}, "x"));
  EXPECT_FALSE(r->replaceMatch(0, {1, 2}, "x")) << "half of a surrogate pair";
  EXPECT_EQ(r->undoCount(), 0u);

  // Row 0 is the emoji (0–1), "abc" (2–4), a blank (5) and "ABC" (6–8).
  ASSERT_TRUE(r->replaceMatch(0, {6, 3}, "Def"));
  EXPECT_EQ(r.text(0), GRIN + "abc Def");
  ASSERT_TRUE(r->replaceMatch(0, {0, 2}, " \t"));
  EXPECT_EQ(r.text(0), "abc Def") << "the result is trimmed";
  EXPECT_EQ(r->segment(0).at("text"), "abc Def");
  ASSERT_TRUE(r->replaceMatch(1, {2, 0}, "다"));
  EXPECT_EQ(r.text(1), "가나다") << "an empty range inserts";
  EXPECT_EQ(r->undoCount(), 3u);
  ASSERT_TRUE(r->replaceMatch(1, {0, 1}, "가"));
  EXPECT_EQ(r->undoCount(), 3u) << "the same text again is no change to undo";
  // Undo goes back over the insertion, the last real change, since the replace with the same text
  // made no step.
  ASSERT_TRUE(r->undo());
  EXPECT_EQ(r.text(1), "가나");
}

TEST(ReviewSearchTest, ReplaceAllCountsChangedRowsOnly) {
  LoadedReview r(reviewOf({segment(0, 1, "Apple apple"), segment(1, 2, "APPLE pie"), segment(2, 3, "banana"),
                           segment(3, 4, "apple")}));
  ASSERT_TRUE(r.model);
  // The count is of rows, not hits: row 0 holds two, row 2 none, and all the changed rows make one
  // undo step.
  EXPECT_EQ(r->replaceAll("apple", "Apple"), 3) << "a replacement differing in case changes those rows";
  EXPECT_EQ(r.text(0), "Apple Apple");
  EXPECT_EQ(r.text(1), "Apple pie");
  EXPECT_EQ(r.text(3), "Apple");
  EXPECT_EQ(r->undoCount(), 1u);
  ASSERT_TRUE(r->undo());
  EXPECT_EQ(r.text(1), "APPLE pie");
  ASSERT_TRUE(r->redo());
  EXPECT_EQ(r->replaceAll("", "x"), 0);
  EXPECT_EQ(r->replaceAll("cherry", "x"), 0);

  // Nothing changes: no undo step, and the redo history stays.
  r->setRowText(2, "banana split");
  // Undoing this edit leaves a redo step, which the replaceAll calls below change nothing and must
  // keep.
  ASSERT_TRUE(r->undo());
  EXPECT_EQ(r->replaceAll("APPLE", "Apple"), 0);
  EXPECT_EQ(r->replaceAll("pie", "pie "), 0) << "only a trailing blank, trimmed away";
  EXPECT_EQ(r->undoCount(), 1u);
  ASSERT_TRUE(r->redo());
  EXPECT_EQ(r.text(2), "banana split");

  // After the redo, rows 0 and 3 become empty and row 1 becomes " pie", trimmed to "pie"; row 2
  // holds no "apple".
  EXPECT_EQ(r->replaceAll("apple", ""), 3);
  EXPECT_EQ(r.text(0), "");
  EXPECT_EQ(r.text(1), "pie");
  // Only row 2 still holds an "a"; each of its three becomes "aa", and the inserted letters are
  // not matched again, so the replace ends.
  EXPECT_EQ(r->replaceAll("A", "aa"), 1) << "no replacement is searched again";
  EXPECT_EQ(r.text(2), "baanaanaa split");
}

TEST(ReviewSearchTest, CursorRulesAfterAReplace) {
  LoadedReview r(reviewOf({segment(0, 1, "고양이 고양이"), segment(1, 2, "개"), segment(2, 3, "고양이")}));
  ASSERT_TRUE(r.model);
  auto matches = r->findMatches("고양이");
  ASSERT_EQ(matches.size(), 3u);
  // Replace the first: the second, further on in the same row, is current.
  ASSERT_TRUE(r->replaceMatch(0, matches[0].range, "호랑이야"));
  matches = r->findMatches("고양이");
  // "호랑이야" is four units, so the insertion ends at 4 and the next hit at or past that end, {0, {5,
  // 3}}, becomes current.
  EXPECT_EQ(extension::searchCursorAfterReplace(matches, 0, 0, 4), 0);
  EXPECT_EQ(matches[0], (Match{0, {5, 3}}));
  // Replace the last: wrap-around to the first.
  ASSERT_TRUE(r->replaceMatch(2, matches[1].range, "냥"));
  matches = r->findMatches("고양이");
  // No hit lies after the replace in row 2 or in a later row, so the cursor wraps to index 0.
  EXPECT_EQ(extension::searchCursorAfterReplace(matches, 2, 0, 1), 0);
  // Replace the only one left: no match, the label shows 0.
  ASSERT_TRUE(r->replaceMatch(0, matches[0].range, "냥"));
  matches = r->findMatches("고양이");
  EXPECT_EQ(extension::searchCursorAfterReplace(matches, 0, 5, 1), -1);
  EXPECT_EQ(extension::searchMatchLabel(-1, matches.size(), false), "0");

  const std::vector<Match> three{{0, {0, 1}}, {0, {4, 1}}, {3, {0, 1}}};
  // The replace ends at 4 and a hit starting at 4 counts; ending at 5 passes it, and a replace in
  // row 1 moves on to row 3's hit.
  EXPECT_EQ(extension::searchCursorAfterReplace(three, 0, 0, 4), 1) << "a match right after the inserted text";
  EXPECT_EQ(extension::searchCursorAfterReplace(three, 0, 0, 5), 2);
  EXPECT_EQ(extension::searchCursorAfterReplace(three, 1, 0, 0), 2);
}

TEST(ReviewSearchTest, CursorAndLabelOfTheSearchState) {
  struct Case {
    std::int64_t cursor;
    std::size_t count;
    bool keep;
    std::int64_t refreshed;
  };
  // A cursor past the count falls back to 0, as does any cursor when keep is false; an empty
  // result gives -1, and a kept -1 stays -1.
  for (const auto& c : {Case{-1, 3, true, -1}, Case{2, 3, true, 2}, Case{3, 3, true, 0}, Case{2, 3, false, 0},
                        Case{1, 0, true, -1}, Case{-1, 0, false, -1}})
    EXPECT_EQ(extension::refreshedSearchCursor(c.cursor, c.count, c.keep), c.refreshed)
        << c.cursor << " " << c.count << " " << c.keep;
  // The label shows the 1-based cursor over the count, 0 when none is current, and nothing for a
  // count of 0 with the flag set.
  EXPECT_EQ(extension::searchMatchLabel(-1, 3, false), "0/3");
  EXPECT_EQ(extension::searchMatchLabel(1, 3, false), "2/3");
  EXPECT_EQ(extension::searchMatchLabel(-1, 0, true), "");
  // Steps wrap at both ends, -1 steps forward to 0, and with no matches the cursor is -1.
  EXPECT_EQ(extension::steppedSearchCursor(2, 3, 1), 0);
  EXPECT_EQ(extension::steppedSearchCursor(0, 3, -1), 2);
  EXPECT_EQ(extension::steppedSearchCursor(-1, 3, 1), 0);
  EXPECT_EQ(extension::steppedSearchCursor(0, 0, 1), -1);
}

}  // namespace
}  // namespace quillomark::review_tests
