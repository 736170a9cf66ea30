// The review edits with their undo, and the outlier rules.
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "review_test_support.hpp"

namespace quillomark::review_tests {
namespace {

using extension::OutlierKind;

// One row of the split table. time, left and right are read only when splits is true, so the
// refused cases leave them at 0 and empty.
struct SplitCase {
  const char* name;
  Json segment;
  std::int64_t offset;
  bool splits;
  double time;  // the split time when it splits
  std::string left, right;
};

// Each case splits row 1 at a character offset. The split time is taken from the word timing where
// the segment has usable words, and otherwise from the offset's share of the characters. For
// example, offset 5 of 10 over 10–12 s gives 10 + 2 × 5/10 = 11.
TEST(ReviewEditsTest, SplitRowAtACharacterOffset) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  // The six user-perceived characters are 가, the three conjoining jamo that form one syllable, e
  // with its combining accent, the joined family emoji, 나 and 다. Offset 4 cuts after the family,
  // so the time is 12 × 4/6 = 8.
  const std::string mixed = "가\u1112\u1161\u11ABe\u0301" + family + "나다";  // 6 characters
  const Json words = Json::array({word("안녕하세요", 0, 1.2), word(" 여러분", 1.3, 2.1), word(" 반갑습니다", 2.2, 4)});
  const std::string greeting = "안녕하세요 여러분 반갑습니다";
  // "first half too short" would cut at 10.2 s, leaving a 0.2 s left half, and offset 9 leaves 0.2
  // s on the right. The 0.6 s left half that splitRow(0, 2) makes in the next test is accepted. In
  // the word cases the time is the end of the word that holds or ends before the cut: 1.2 for
  // offsets 2 and 6, and 2.1 for offset 9.
  const SplitCase cases[] = {
      {"proportional", segment(10, 12, "0123456789"), 5, true, 11.0, "01234", "56789"},
      {"first half too short", segment(10, 12, "0123456789"), 1, false},
      {"second half too short", segment(10, 12, "0123456789"), 9, false},
      {"offset zero", segment(0, 10, "0123456789"), 0, false},
      {"offset at the end", segment(0, 10, "0123456789"), 10, false},
      {"offset past the end", segment(0, 10, "0123456789"), 11, false},
      {"negative offset", segment(0, 10, "0123456789"), -1, false},
      {"blanks around the cut are trimmed", segment(0, 6, "하나  \t둘"), 3, true, 3.0, "하나", "둘"},
      {"graphemes, combining marks and emoji", segment(0, 12, mixed), 4, true, 8.0,
       "가\u1112\u1161\u11ABe\u0301" + family, "나다"},
      {"word end after the left part's characters", segment(0, 4, greeting, words), 6, true, 1.2, "안녕하세요",
       "여러분 반갑습니다"},
      {"inside a word: that word's end", segment(0, 4, greeting, words), 2, true, 1.2, "안녕",
       "하세요 여러분 반갑습니다"},
      {"two words", segment(0, 4, greeting, words), 9, true, 2.1, "안녕하세요 여러분", "반갑습니다"},
      {"word end too early", segment(0, 4, "아 네 그렇죠", Json::array({word("아", 0, 0.2), word(" 네", 0.2, 2)})), 1,
       false},
  };
  for (const auto& c : cases) {
    // A row before the case's segment puts that segment at index 1, so each split must leave row 0
    // alone. The row also shows that negative times load.
    LoadedReview r(reviewOf({segment(-5, -1, "앞"), c.segment}));
    ASSERT_TRUE(r.model) << c.name;
    EXPECT_EQ(r->splitRow(1, c.offset), c.splits) << c.name;
    if (!c.splits) {
      // A refused split changes nothing: the row count stays at 2 and no undo step is recorded.
      EXPECT_EQ(r->rows().size(), 2u) << c.name;
      EXPECT_EQ(r->undoCount(), 0u) << c.name;
      continue;
    }
    ASSERT_EQ(r->rows().size(), 3u) << c.name;
    EXPECT_EQ(r.text(1), c.left) << c.name;
    EXPECT_EQ(r.text(2), c.right) << c.name;
    // The left half's end and the right half's start are the same split time, so the halves meet
    // with no gap or overlap.
    EXPECT_DOUBLE_EQ(r->rows()[1].end, c.time) << c.name;
    EXPECT_DOUBLE_EQ(r->rows()[2].start, c.time) << c.name;
    // The right half keeps the original segment's end unchanged.
    EXPECT_EQ(r->rows()[2].end, c.segment.at("end").get<double>()) << c.name;
    ASSERT_TRUE(r->undo());
    // Undo must restore the stored segment JSON exactly, not just its text and times.
    EXPECT_EQ(r->segment(1), c.segment) << c.name;
    ASSERT_TRUE(r->redo());
    EXPECT_EQ(r.text(2), c.right) << c.name;
  }
}

// Each edit runs on a fresh model loaded from the same document. It must change the serialized
// document and record exactly one undo step. Undo must then give back the exact bytes with no
// dirty rows, and redo must give back the exact edited bytes.
TEST(ReviewEditsTest, EveryEditIsOneStepThatUndoesAndRedoesWhole) {
  Json doc = reviewOf({segment(0, 2, "첫 문장입니다.", Json::array({word("첫", 0, 0.6), word(" 문장입니다.", 0.6, 2)})),
                       segment(2, 3, ""), segment(3, 5, "사과 apple APPLE"), segment(5, 8, "그래서 우리가, 그래서 우리가 말이죠")});
  // The marker at 3.5 s lies inside row 2 (3–5 s), so toggleMarker at 4.0 s finds it and removes
  // it, and that removal returns false.
  doc["user_markers"] = Json::parse(R"([{"t": 3.5, "label": "m"}])");
  struct Edit {
    const char* name;
    std::function<bool(SubtitleReviewModel&)> run;
  };
  // The expected counts follow from the document: row 1 is the only empty text, only row 0 ends in
  // a single period, and only row 3 repeats a phrase.
  const Edit edits[] = {
      {"setRowText", [](auto& m) { m.setRowText(2, "바꾼 글"); return true; }},
      {"splitRow", [](auto& m) { return m.splitRow(0, 2); }},
      {"mergeWithNext", [](auto& m) { return m.mergeWithNext(1); }},
      {"removeEmptyRows", [](auto& m) { return m.removeEmptyRows() == 1; }},
      {"stripTrailingPeriods", [](auto& m) { return m.stripTrailingPeriods() == 1; }},
      {"deleteSubtitlesOnly", [](auto& m) { return m.deleteSubtitlesOnly({0, 2}); }},
      {"deleteRowsWithMedia", [](auto& m) { return m.deleteRowsWithMedia({0, 2}); }},
      {"toggleMarker adds", [](auto& m) { return m.toggleMarker("새", 0.5); }},
      {"toggleMarker removes", [](auto& m) { return !m.toggleMarker("", 4.0); }},
      {"addRepeatedSpeechMarkers", [](auto& m) { return m.addRepeatedSpeechMarkers() == 1; }},
      {"replaceMatch", [](auto& m) { return m.replaceMatch(2, {3, 5}, "pear"); }},
      {"replaceAll", [](auto& m) { return m.replaceAll("apple", "배") == 1; }},
  };
  for (const auto& e : edits) {
    LoadedReview r(doc);
    ASSERT_TRUE(r.model);
    const std::string before = r->serializedDocument();
    ASSERT_TRUE(e.run(*r)) << e.name;
    const std::string after = r->serializedDocument();
    EXPECT_NE(after, before) << e.name;
    EXPECT_EQ(r->undoCount(), 1u) << e.name;
    ASSERT_TRUE(r->undo()) << e.name;
    EXPECT_EQ(r->serializedDocument(), before) << e.name;
    // Undoing back to the loaded state leaves no row counted as dirty.
    EXPECT_EQ(r->dirtyCount(), 0) << e.name;
    ASSERT_TRUE(r->redo()) << e.name;
    EXPECT_EQ(r->serializedDocument(), after) << e.name;
    // After the one redo, nothing is left to redo.
    EXPECT_FALSE(r->redo()) << e.name;
  }
}

// Cutting at offset 6, after "안녕하세요 ", sends the first word left and the other two right. speaker
// and id are copied to both halves as they were, so id stays 0 on both and the split itself does
// not renumber.
TEST(ReviewEditsTest, SplitSharesWordsAndCopiesEveryOtherKey) {
  Json seg = segment(0, 4, "안녕하세요 여러분 반갑습니다",
                     Json::array({word("안녕하세요", 0, 1.2), word(" 여러분", 1.3, 2.1), word(" 반갑습니다", 2.2, 4)}));
  seg["speaker"] = "B";
  seg["id"] = 0;
  LoadedReview r(reviewOf({seg}));
  ASSERT_TRUE(r.model);
  ASSERT_TRUE(r->splitRow(0, 6));
  const Json left = r->segment(0), right = r->segment(1);
  EXPECT_EQ(left.at("words").size(), 1u);
  EXPECT_EQ(right.at("words").size(), 2u);
  EXPECT_EQ(right.at("words")[0].at("word"), " 여러분");
  for (const auto& half : {left, right}) {
    EXPECT_EQ(half.at("speaker"), "B");
    EXPECT_EQ(half.at("id"), 0);
  }
}

TEST(ReviewEditsTest, SplitWithOneWordOrNoWordTimeIsProportional) {
  // One word: k is 0, the right half takes the word, the left keeps the list.
  LoadedReview one(reviewOf({segment(0, 2, "하나 둘", Json::array({word("하나", 0, 0.3)}))}));
  ASSERT_TRUE(one.model);
  ASSERT_TRUE(one->splitRow(0, 2));
  // Four characters cut at offset 2 over 0–2 s give 2 × 2/4 = 1.0 s, not the word's 0.3 s end.
  EXPECT_DOUBLE_EQ(one->rows()[0].end, 1.0);
  EXPECT_EQ(one->segment(0).at("words").size(), 1u);
  EXPECT_EQ(one->segment(1).at("words"), Json::array({word("하나", 0, 0.3)}));

  // Neither word has a numeric end (one is missing, one is a string), so the time falls back to
  // the offset share: 4 × 2/5 = 1.6 s for "a bcd".
  Json noEnd = Json::array({word("a", 0, 0), word(" b", 0, 0)});
  noEnd[0].erase("end");
  noEnd[1]["end"] = "late";
  LoadedReview words(reviewOf({segment(0, 4, "a bcd", noEnd)}));
  ASSERT_TRUE(words.model);
  ASSERT_TRUE(words->splitRow(0, 2));
  EXPECT_DOUBLE_EQ(words->rows()[0].end, 1.6);

  // The second element is the number 7, so the whole list is ignored for timing. The 1.6 s comes
  // from the offset, not from the first word's 3.9 s end.
  LoadedReview malformed(reviewOf({segment(0, 4, "a bcd", Json::array({word("a", 0, 3.9), 7}))}));
  ASSERT_TRUE(malformed.model);
  ASSERT_TRUE(malformed->splitRow(0, 2)) << "a word list with a non-object reads as absent";
  EXPECT_DOUBLE_EQ(malformed->rows()[0].end, 1.6);
  EXPECT_EQ(malformed->segment(1).at("words").size(), 2u) << "both halves keep the list as it was";
}

// Row 1 stores its end as the string "stored", so the merge must copy the next segment's end value
// without reading it as a number.
TEST(ReviewEditsTest, MergeWithNext) {
  Json second = segment(2, 3, "둘", Json::array({word("둘", 2, 3)}));
  second["end"] = "stored";
  LoadedReview r(reviewOf({segment(0, 1, ""), second, segment(3, 4, "셋"), segment(4, 5, "넷")}));
  ASSERT_TRUE(r.model);
  // Refused merges (the last row, index −1 and an index past the end) add no undo step.
  EXPECT_FALSE(r->mergeWithNext(3)) << "the last row";
  EXPECT_FALSE(r->mergeWithNext(-1));
  EXPECT_FALSE(r->mergeWithNext(4));
  EXPECT_EQ(r->undoCount(), 0u);

  ASSERT_TRUE(r->mergeWithNext(0));
  const Json merged = r->segment(0);
  EXPECT_EQ(merged.at("text"), " 둘") << "the blank is written even after an empty text";
  // The row text is read trimmed, so the stored leading blank does not show.
  EXPECT_EQ(r.text(0), "둘");
  EXPECT_EQ(merged.at("end"), "stored") << "the next segment's stored end, as it is";
  // The merged row starts where the first row started.
  EXPECT_EQ(merged.at("start"), 0.0);
  // The first row had no words, so the merged list is the second row's list.
  EXPECT_EQ(merged.at("words"), Json::array({word("둘", 2, 3)}));
  EXPECT_EQ(r->rows().size(), 3u);

  // Erasing the end key leaves only the row's parsed end, 0 from segment(0, 0, ...), for the merge
  // to use.
  Json noEnd = segment(0, 0, "넷");
  noEnd.erase("end");
  LoadedReview r2(reviewOf({segment(3, 4, "셋", Json::array()), noEnd}));
  ASSERT_TRUE(r2.model);
  ASSERT_TRUE(r2->mergeWithNext(0));
  EXPECT_EQ(r2->segment(0).at("text"), "셋 넷");
  EXPECT_EQ(r2->segment(0).at("end"), 0.0) << "without a stored end, the next row's end";
  EXPECT_EQ(r2->segment(0).at("words"), Json::array()) << "no words on either side: the first's list stays";
  // Undo brings back both rows.
  ASSERT_TRUE(r2->undo());
  EXPECT_EQ(r2->rows().size(), 2u);
}

// " " and "\t" count as empty. Stripping removes a single trailing period: "끝." and "그래요 ." lose
// it, and the blank before it, while "음..." and "a.." keep their runs of periods.
TEST(ReviewEditsTest, RemoveEmptyRowsAndStripPeriods) {
  LoadedReview r(reviewOf({segment(0, 1, " "), segment(1, 2, "끝."), segment(2, 3, "음..."), segment(3, 4, "\t"),
                           segment(4, 5, "a.."), segment(5, 6, "그래요 .")}));
  ASSERT_TRUE(r.model);
  EXPECT_EQ(r->removeEmptyRows(), 2);
  EXPECT_EQ(r->rows().size(), 4u);
  // Removing empty rows deletes subtitles only and records no media ranges.
  EXPECT_TRUE(r->removedRanges().empty());
  EXPECT_EQ(r->removeEmptyRows(), 0);
  EXPECT_EQ(r->stripTrailingPeriods(), 2);
  EXPECT_EQ(r.text(0), "끝");
  EXPECT_EQ(r.text(1), "음...");
  EXPECT_EQ(r.text(2), "a..");
  EXPECT_EQ(r.text(3), "그래요");
  EXPECT_EQ(r->segment(3).at("text"), "그래요");
  // The second pass finds nothing and, like the zero-result removeEmptyRows call, adds no undo
  // step, so the count stays at 2.
  EXPECT_EQ(r->stripTrailingPeriods(), 0);
  EXPECT_EQ(r->undoCount(), 2u);

  LoadedReview allEmpty(reviewOf({segment(0, 1, ""), segment(1, 2, " ")}));
  ASSERT_TRUE(allEmpty.model);
  EXPECT_EQ(allEmpty->removeEmptyRows(), 0) << "at least one row remains";
  EXPECT_EQ(allEmpty->undoCount(), 0u);
}

TEST(ReviewEditsTest, DeletingRowsKeepsOneAndRecordsMediaRanges) {
  auto doc = reviewOf({segment(0, 1, "가"), segment(2, 2, "나"), segment(3, 4.5, "다"), segment(5, 6, "라")});
  LoadedReview r(doc);
  ASSERT_TRUE(r.model);
  // Deleting every row is refused, with or without an extra out-of-range index (9). So is a set
  // that holds only invalid indexes, or no indexes at all.
  EXPECT_FALSE(r->deleteRowsWithMedia({0, 1, 2, 3}));
  EXPECT_FALSE(r->deleteSubtitlesOnly({0, 1, 2, 3, 9}));
  EXPECT_FALSE(r->deleteRowsWithMedia({-1, 4}));
  EXPECT_FALSE(r->deleteSubtitlesOnly({}));
  EXPECT_EQ(r->undoCount(), 0u);

  // Index order does not matter and 7 is ignored. Row 1 spans 2–2 s and leaves no range, so the
  // recorded ranges are (0, 1) and (3, 4.5).
  ASSERT_TRUE(r->deleteRowsWithMedia({2, 1, 0, 7}));
  EXPECT_EQ(r->removedRanges(), (std::vector<std::vector<double>>{{0, 1}, {3, 4.5}}))
      << "ascending, and none for a row without length";
  EXPECT_EQ(r->rows().size(), 1u);
  EXPECT_EQ(r.text(0), "라");

  LoadedReview s(doc);
  ASSERT_TRUE(s.model);
  // Deleting only the subtitles removes rows 0 and 3 but records no media ranges.
  ASSERT_TRUE(s->deleteSubtitlesOnly({0, 3}));
  EXPECT_TRUE(s->removedRanges().empty());
  EXPECT_EQ(s.text(0), "나");
  EXPECT_EQ(s.text(1), "다");
}

TEST(ReviewEditsTest, ToggleMarkerUnderThePlayhead) {
  Json doc = reviewOf({segment(10, 20, "긴 자막")});
  doc["user_markers"] = Json::parse(R"([{"t": 11, "label": "a"}, {"t": 19.9, "label": "b", "kind": "repeatedSpeech"}])");
  LoadedReview r(doc);
  ASSERT_TRUE(r.model);
  // No row under the playhead: markers within 1 s of it match.
  ASSERT_TRUE(r->toggleMarker("첫", 3.0));
  // 3.9 s is 0.9 s from the marker at 3.0 s, so that marker is removed and the call returns false.
  EXPECT_FALSE(r->toggleMarker("x", 3.9));
  EXPECT_EQ(r->markerCount(), 2u);
  ASSERT_TRUE(r->toggleMarker("첫", 3.0));
  // 4.0 s is exactly 1 s from 3.0 s, which does not match, so a new marker is added.
  EXPECT_TRUE(r->toggleMarker("둘", 4.0));
  EXPECT_EQ(r->markerCount(), 4u);
  // Inside a row every marker of the row goes, however far.
  EXPECT_TRUE(r->hasMarker(0));
  // 10.0 s is inside the row, so both of the row's markers go, at 11 and 19.9 s, including the
  // repeated-speech one.
  EXPECT_FALSE(r->toggleMarker("", 10.0));
  EXPECT_EQ(r->markerCount(), 2u);
  EXPECT_FALSE(r->hasMarker(0));
  // The label is trimmed and then cut to 40 characters: 45 m's become 40.
  ASSERT_TRUE(r->toggleMarker("  " + std::string(45, 'm') + " ", 10.0));
  EXPECT_EQ(r->marker(2).at("label"), std::string(40, 'm'));
  EXPECT_EQ(r->marker(2).at("t"), 10.0);
  EXPECT_FALSE(r->marker(2).contains("kind"));
  EXPECT_TRUE(r->hasMarker(0));
  // The six steps are: add, remove, add, add, remove two, add.
  EXPECT_EQ(r->undoCount(), 6u) << "every toggle is one step, also one that removes";
  // With a NaN time nothing changes and no step is recorded.
  EXPECT_FALSE(r->toggleMarker("", std::nan(""))) << "a player without a time";
  EXPECT_EQ(r->undoCount(), 6u);
  ASSERT_TRUE(r->undo());
  EXPECT_FALSE(r->hasMarker(0));
  // The second undo restores both markers removed at 10.0 s, which brings the count back to four.
  ASSERT_TRUE(r->undo());
  EXPECT_TRUE(r->hasMarker(0));
  EXPECT_EQ(r->markerCount(), 4u);
}

TEST(ReviewEditsTest, HasMarkerTakesTheRowsHalfOpenRange) {
  Json doc = reviewOf({segment(0, 1, "가"), segment(1, 2, "나"), segment(5, 6, "다")});
  doc["user_markers"] = Json::parse(R"([{"t": 1, "label": "a"}, {"t": "5", "label": "b"}, {"label": "c"}])");
  LoadedReview r(doc);
  ASSERT_TRUE(r.model);
  // Row 0 covers [0, 1), so the marker at exactly 1 s belongs to row 1 only.
  EXPECT_FALSE(r->hasMarker(0));
  EXPECT_TRUE(r->hasMarker(1));
  EXPECT_FALSE(r->hasMarker(2)) << "a time that is no number";
  // Index 3 is past the last row.
  EXPECT_FALSE(r->hasMarker(3));
}

TEST(ReviewEditsTest, OutlierKindsInOrderAtTheirThresholds) {
  // These are 120 ASCII characters, three times the limit, so the row is textLong.
  const std::string forty(40 * 3, 'x');
  std::string korean40, korean41;
  // 40 Hangul syllables are 40 characters but 120 bytes, so the length limit counts characters,
  // not bytes.
  for (int i = 0; i < 40; ++i) korean40 += "가";
  korean41 = korean40 + "나";
  std::string emoji40;
  // Each thumbs-up with a skin tone is two code points but one character, so 40 of them stay
  // within the limit.
  for (int i = 0; i < 40; ++i) emoji40 += "\U0001F44D\U0001F3FD";
  const std::string fifty(50, 'a');
  // The cases fix the priority and the bounds. Empty wins over short (0.3 s), and long wins over
  // textLong (50 characters over 16 s). Short is below 0.5 s and long is above 15 s, with neither
  // bound itself flagged.
  struct Case {
    Json row;
    OutlierKind kind;
  };
  // Each case is row 0, followed by a row at 1000 s unless it overlaps.
  const Case cases[] = {
      {segment(0, 0.3, ""), OutlierKind::empty},
      {segment(0, 16, fifty), OutlierKind::long_},
      {segment(0, 0.49, "짧음"), OutlierKind::short_},
      {segment(0, 0.5, "짧지 않음"), OutlierKind::none},
      {segment(0, 15, "정확히 15초"), OutlierKind::none},
      {segment(0, 15.01, "15초 넘음"), OutlierKind::long_},
      {segment(0, 2, korean40), OutlierKind::none},
      {segment(0, 2, korean41), OutlierKind::textLong},
      {segment(0, 2, emoji40), OutlierKind::none},
      {segment(0, 2, forty), OutlierKind::textLong},
  };
  for (const auto& c : cases) {
    // The far row at 1000 s keeps row 0 from overlapping anything.
    LoadedReview r(reviewOf({c.row, segment(1000, 1001, "다음")}));
    ASSERT_TRUE(r.model);
    EXPECT_EQ(r->outlierKind(0), c.kind) << c.row.dump();
  }
  // Row 0 ends 0.01 s after row 1 starts and is not flagged. Row 1 ends 0.02 s after row 2 starts
  // and is flagged. Row 2 ends exactly where row 3 starts.
  LoadedReview overlap(reviewOf({segment(0, 1.01, "가"), segment(1, 2, "나"), segment(1.98, 3, "다"),
                                 segment(3, 3.2, "")}));
  ASSERT_TRUE(overlap.model);
  EXPECT_EQ(overlap->outlierKind(0), OutlierKind::none) << "overlapping by exactly 0.01 s";
  EXPECT_EQ(overlap->outlierKind(1), OutlierKind::overlap);
  EXPECT_EQ(overlap->outlierKind(2), OutlierKind::none);
  EXPECT_EQ(overlap->outlierKind(3), OutlierKind::empty);
  // Indexes 4 and −1 are out of range and give none.
  EXPECT_EQ(overlap->outlierKind(4), OutlierKind::none);
  EXPECT_EQ(overlap->outlierKind(-1), OutlierKind::none);

  // Row 0 is empty, yet the repeated-speech marker at its start takes precedence. The second
  // marker has no label and sits 0.0001 s after row 1's start.
  Json marked = reviewOf({segment(3, 3.2, ""), segment(4, 5, "가")});
  marked["user_markers"] =
      Json::parse(R"([{"t": 3, "label": "", "kind": "repeatedSpeech"}, {"t": 4.0001, "kind": "repeatedSpeech"}])");
  LoadedReview repeat(marked);
  ASSERT_TRUE(repeat.model);
  EXPECT_EQ(repeat->outlierKind(0), OutlierKind::repeat) << "a repeated-speech marker at the start wins";
  EXPECT_EQ(repeat->outlierKind(1), OutlierKind::none) << "only exactly at the start";
}

// With no string table, short_ and textLong have built-in reasons, while repeat and none give an
// empty string.
TEST(ReviewEditsTest, OutlierReasonsComeFromTheStringTable) {
  LoadedReview plain(reviewOf({segment(0, 1, "가")}));
  ASSERT_TRUE(plain.model);
  EXPECT_EQ(plain->outlierReason(OutlierKind::short_), "0.5초 미만 — 유령 자막 의심");
  EXPECT_EQ(plain->outlierReason(OutlierKind::textLong), "40자 초과 — 과병합, 분할 검토");
  EXPECT_EQ(plain->outlierReason(OutlierKind::repeat), "") << "no default text";
  EXPECT_EQ(plain->outlierReason(OutlierKind::none), "");

  platform::Strings table{{"ext.subtitleReview.outlier.long", "too long"},
                          {"ext.subtitleReview.repeat.reason", "반복 발화"}};
  // A table entry replaces the built-in reason for its key.
  LoadedReview localized(reviewOf({segment(0, 1, "가")}), platform::Bundle(table, {}));
  ASSERT_TRUE(localized.model);
  EXPECT_EQ(localized->outlierReason(OutlierKind::long_), "too long");
  EXPECT_EQ(localized->outlierReason(OutlierKind::none), "반복 발화");
}

}  // namespace
}  // namespace quillomark::review_tests
