// The review document: which copy loads, how segments read as rows, what a
// save writes (everything it read, ids renumbered, atomically), identity
// and dirty count, and the undo history.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <gtest/gtest.h>

#include "SharedSettings.hpp"
#include "platform/memory_shared_store.hpp"
#include "review_test_support.hpp"

namespace quillomark::review_tests {
namespace {

// The document carries keys the model never reads: top-level keys, extra segment fields, a null,
// and an extra marker field "x". Both segments have id 7, and the first text has outer whitespace.
// A round trip must keep all of these.
Json fullDocument() {
  return core::parse_json(R"({
    "mediaPath": "/Volumes/촬영/인터뷰 A.mov",
    "wavPath": "/tmp/quillomark/project.wav",
    "presplit": true,
    "helperVersion": {"build": 42, "notes": ["a/b", null, 1.5]},
    "segments": [
      {"id": 7, "start": 0, "end": 1.5, "text": "  첫 자막\n", "speaker": "A",
       "words": [{"word": "첫", "start": 0, "end": 0.7, "probability": 0.9},
                 {"word": " 자막", "start": 0.7, "end": 1.5}]},
      {"id": 7, "start": 2.25, "end": 4, "text": "두 번째 \"따옴표\" 자막", "confidence": null}
    ],
    "removed_ranges": [[10, 12.5], [20.25, 21]],
    "user_markers": [{"t": 3, "label": "확인"}, {"t": 1.25, "label": "반복", "kind": "repeatedSpeech", "x": 1}],
    "timelineClips": [{"path": "/a.mov", "start": 0, "duration": 60}],
    "layeredPreview": {"layers": []}
  })");
}

TEST(ReviewDocumentTest, RoundTripKeepsEveryKeyAndRenumbersIds) {
  LoadedReview r(fullDocument());
  ASSERT_TRUE(r.model);
  EXPECT_EQ(r->mediaPath(), "/Volumes/촬영/인터뷰 A.mov");
  EXPECT_EQ(r->wavPath(), "/tmp/quillomark/project.wav");
  EXPECT_FALSE(r->restoredFromEdited());
  EXPECT_EQ(r->removedRanges(), (std::vector<std::vector<double>>{{10, 12.5}, {20.25, 21}}));
  EXPECT_EQ(r->markerCount(), 2u);
  // A key the model does not interpret is still kept in the root dictionary as read.
  EXPECT_EQ(r->rootDict().at("layeredPreview"), Json::parse(R"({"layers": []})"));
  ASSERT_TRUE(r->saveReview(r.edited()));

  const std::string written = testkit::read_text(r.edited());
  EXPECT_EQ(written.find('\n'), std::string::npos) << "compact, one line";
  EXPECT_EQ(written.find(": "), std::string::npos);
  EXPECT_NE(written.find("첫 자막"), std::string::npos) << "non-ASCII written as it is";
  // Only the ids change, to each segment's position. The untrimmed text and every other key come
  // back exactly as they were read.
  Json expected = fullDocument();
  expected["segments"][0]["id"] = 0;
  expected["segments"][1]["id"] = 1;
  EXPECT_EQ(r.savedEdited(), expected) << written;
}

// Loose values read as defaults: the string "4", the boolean start and any missing start become
// 0.0, and the numeric text becomes "". Leading whitespace is trimmed from the text, but the
// trailing newline is kept.
TEST(ReviewDocumentTest, RowsReadLooseValues) {
  LoadedReview r(core::parse_json(R"({"segments": [
      {"start": 3, "end": "4", "text": "  \t가 나\n"},
      {"end": 2.5},
      {"start": true, "end": 1, "text": 12}]})"));
  ASSERT_TRUE(r.model);
  using Row = SubtitleReviewModel::Row;
  EXPECT_EQ(r->rows(), (std::vector<Row>{{0, 3.0, 0.0, "가 나\n"}, {1, 0.0, 2.5, ""}, {2, 0.0, 1.0, ""}}));
  // The key is start|end with three decimals, then the row's text. The static form applied to a
  // raw segment trims the text on both sides: 1.0005 gives "1.000" and 2.4444 gives "2.444".
  EXPECT_EQ(r->segmentKey(0), "3.000|0.000|가 나\n");
  EXPECT_EQ(SubtitleReviewModel::segmentKey(segment(1.0005, 2.4444, " 말 ")), "1.000|2.444|말");
}

// The rows come from the edited copy, while originalCount counts the review's 3 segments. Row 1's
// changed text makes it dirty, and the review's third segment, missing from the copy, adds
// nothing.
TEST(ReviewDocumentTest, EditedCopyIsPreferredWhenItHoldsSegments) {
  ReviewFolder f;
  f.writeReview(reviewOf({segment(0, 1, "원본 하나"), segment(1, 2, "원본 둘"), segment(2, 3, "원본 셋")}));
  f.writeEdited(reviewOf({segment(0, 1, "원본 하나"), segment(1, 2, "고친 둘")}));
  auto model = f.load();
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->restoredFromEdited());
  EXPECT_EQ(model->rows().at(1).text, "고친 둘");
  EXPECT_EQ(model->originalCount(), 3);
  EXPECT_EQ(model->dirtyCount(), 1) << "the edited row is dirty, the deleted one does not count";
  EXPECT_FALSE(model->isSegmentDirty(0));
  EXPECT_TRUE(model->isSegmentDirty(1));

  // Through the shared store: the edited copy lies in the App Group container.
  platform::MemorySharedStore store;
  store.setContainer(f.dir.path());
  ASSERT_TRUE(extension::subtitleReviewEditedURL(store));
  EXPECT_TRUE(SubtitleReviewModel::loadReview(f.review(), store, f.bundle)->restoredFromEdited());
  // Without a container there is no edited location, so the review's 3 rows load.
  store.setContainer(std::nullopt);
  auto noContainer = SubtitleReviewModel::loadReview(f.review(), store, f.bundle);
  ASSERT_TRUE(noContainer);
  EXPECT_FALSE(noContainer->restoredFromEdited());
  EXPECT_EQ(noContainer->rows().size(), 3u);
}

TEST(ReviewDocumentTest, UnusableEditedCopyFallsBackToTheReview) {
  // Each of these is refused as an edited copy: no segments, a non-object segment, segments that
  // is not an array, a top-level array, truncated JSON and an empty file.
  const std::string edits[] = {
      R"({"segments": []})",
      R"({"segments": [{"text": "a"}, 3]})",
      R"({"segments": {"text": "a"}})",
      R"([{"segments": [{"text": "a"}]}])",
      R"({"segments": [{"text": "a"})",
      "",
  };
  for (const auto& edited : edits) {
    ReviewFolder f;
    f.writeReview(reviewOf({segment(0, 1, "원본")}));
    testkit::write_text(f.edited(), edited);
    auto model = f.load();
    ASSERT_TRUE(model) << edited;
    EXPECT_FALSE(model->restoredFromEdited()) << edited;
    EXPECT_EQ(model->rows().at(0).text, "원본") << edited;
  }
  ReviewFolder folder;  // an edited "copy" that is a folder
  folder.writeReview(reviewOf({segment(0, 1, "원본")}));
  fs::create_directory(folder.edited());
  ASSERT_TRUE(folder.load());
  EXPECT_FALSE(folder.load()->restoredFromEdited());
  ReviewFolder huge;  // a sparse 100 GB "copy": refused unread
  huge.writeReview(reviewOf({segment(0, 1, "원본")}));
  testkit::write_text(huge.edited(), "");
  // 100 << 30 bytes is 100 GiB, yet the file takes no real disk space as a sparse file. Loading
  // must refuse it without reading it.
  fs::resize_file(huge.edited(), std::uintmax_t{100} << 30);
  ASSERT_TRUE(huge.load());
  EXPECT_FALSE(huge.load()->restoredFromEdited());
}

TEST(ReviewDocumentTest, EditedCopyWithoutAUsableReviewCountsEveryRowClean) {
  // The three cases are a missing file, text that is not JSON, and segments that is not an array.
  // None of them gives a usable original, so every edited row counts as clean and as an original.
  for (const std::string& review : {std::string(), std::string("not json"), std::string(R"({"segments": 1})")}) {
    ReviewFolder f;
    if (!review.empty()) testkit::write_text(f.review(), review);
    f.writeEdited(reviewOf({segment(0, 1, "가"), segment(1, 2, "나")}));
    auto model = f.load();
    ASSERT_TRUE(model) << review;
    EXPECT_TRUE(model->restoredFromEdited());
    EXPECT_EQ(model->dirtyCount(), 0) << review;
    EXPECT_EQ(model->originalCount(), 2) << review;
  }
  // A usable original with zero segments differs from that case: originalCount is 0 and the one
  // row counts as dirty.
  ReviewFolder emptyOriginal;  // an original with no segments: every row edited
  emptyOriginal.writeReview(Json::parse(R"({"segments": []})"));
  emptyOriginal.writeEdited(reviewOf({segment(0, 1, "가")}));
  auto model = emptyOriginal.load();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->originalCount(), 0);
  EXPECT_EQ(model->dirtyCount(), 1);
}

TEST(ReviewDocumentTest, NoReviewDocumentMeansNoModel) {
  // The review must give an array of segment objects, at least one of them. Any other shape,
  // truncated or non-JSON bytes yields no model.
  const std::string reviews[] = {
      R"({"segments": [{"text": "a"}, 1]})", R"({"segments": []})", R"({"other": 1})", "[1]", "{", "\xFF\xFE",
  };
  for (const auto& review : reviews) {
    ReviewFolder f;
    testkit::write_text(f.review(), review);
    EXPECT_FALSE(f.load()) << review;
  }
  ReviewFolder missing;
  EXPECT_FALSE(missing.load());
  ReviewFolder fifo;  // refused at once, never waited on
  // Opening a FIFO for reading could block until a writer appears, so loading must refuse it
  // without waiting.
  ASSERT_EQ(::mkfifo(fifo.review().c_str(), 0600), 0);
  EXPECT_FALSE(fifo.load());
  ReviewFolder huge;  // a sparse 100 GB document, refused before anything is allocated
  testkit::write_text(huge.review(), "");
  fs::resize_file(huge.review(), std::uintmax_t{100} << 30);
  EXPECT_FALSE(huge.load());
  ReviewFolder deep;
  // The 100,000 nested arrays in a key the model does not read still make the document fail to
  // load.
  testkit::write_text(deep.review(), R"({"segments": [{"text": "a"}], "x": )" + std::string(100000, '[') +
                                         std::string(100000, ']') + "}");
  EXPECT_FALSE(deep.load());
}

TEST(ReviewDocumentTest, SaveDropsEmptyListsAndRenumbersAfterASplit) {
  Json doc = reviewOf({segment(0, 4, "하나 둘 셋 넷"), segment(4, 6, "다섯")});
  // A removed_ranges value that is not a list reads as no ranges.
  doc["removed_ranges"] = "broken";
  doc["user_markers"] = Json::parse(R"([{"t": 1, "label": "m"}])");
  LoadedReview r(doc);
  ASSERT_TRUE(r.model);
  EXPECT_TRUE(r->removedRanges().empty());
  EXPECT_FALSE(r->toggleMarker("", 1.5)) << "the playhead's row holds the marker: removed";
  // Splitting row 0 at 3 makes three segments. None of the segments from reviewOf has an id, so
  // the save assigns ids 0 to 2.
  ASSERT_TRUE(r->splitRow(0, 3));
  ASSERT_TRUE(r->saveReview(r.edited()));
  const Json saved = r.savedEdited();
  // An empty ranges list and an empty markers list are left out of the saved file entirely.
  EXPECT_FALSE(saved.contains("removed_ranges"));
  EXPECT_FALSE(saved.contains("user_markers"));
  ASSERT_EQ(saved.at("segments").size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(saved["segments"][i].at("id"), i);
  EXPECT_EQ(saved["segments"][0].begin().key(), "id") << "a missing id is written first";
}

TEST(ReviewDocumentTest, SaveIsAtomicAndRefusesTargetsItMustNotReplace) {
  LoadedReview r(reviewOf({segment(0, 1, "가")}));
  ASSERT_TRUE(r.model);
  testkit::write_text(r.edited(), "old");
  ASSERT_TRUE(r->saveReview(r.edited()));
  EXPECT_EQ(r.savedEdited().at("segments").size(), 1u);
  std::size_t files = 0;
  // The directory holds only the review and the edited copy, which shows that the save's temporary
  // file was renamed or removed.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(r.dir.path())) ++files;
  EXPECT_EQ(files, 2u) << "no temporary file is left beside the document";

  const std::string original = testkit::read_text(r.review());
  // The review itself is refused whether it is named directly, through a "." component or through
  // a hard link, and its bytes stay unchanged.
  EXPECT_FALSE(r->saveReview(r.review())) << "the unedited document is never written";
  EXPECT_FALSE(r->saveReview(r.dir.path() / "." / "subtitle_review.json"));
  fs::create_hard_link(r.review(), r.dir / "hardlink.json");
  EXPECT_FALSE(r->saveReview(r.dir / "hardlink.json"));
  EXPECT_EQ(testkit::read_text(r.review()), original);

  // The save also refuses a directory, a FIFO, a symlink to a directory and a path whose folder is
  // missing, and it leaves the symlink in place.
  fs::create_directory(r.dir / "folder");
  EXPECT_FALSE(r->saveReview(r.dir / "folder"));
  EXPECT_TRUE(fs::is_directory(r.dir / "folder"));
  ASSERT_EQ(::mkfifo((r.dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(r->saveReview(r.dir / "fifo"));
  fs::create_symlink(r.dir / "folder", r.dir / "link");
  EXPECT_FALSE(r->saveReview(r.dir / "link"));
  EXPECT_TRUE(fs::is_symlink(r.dir / "link"));
  EXPECT_FALSE(r->saveReview(r.dir / "missing" / "edited.json"));
}

TEST(ReviewDocumentTest, AFailedSaveLeavesThePreviousDocumentWhole) {
  Json doc = reviewOf({});
  // 200 segments make the file large enough that half its size cuts the next save off partway
  // through.
  for (int i = 0; i < 200; ++i) doc["segments"].push_back(segment(i, i + 1, "자막 " + std::to_string(i)));
  LoadedReview r(doc);
  ASSERT_TRUE(r.model);
  ASSERT_TRUE(r->saveReview(r.edited()));
  const std::string previous = testkit::read_text(r.edited());
  r->setRowText(0, "바뀐 자막");
  // The disk fills up halfway through the next save.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // The cap is half the size of the last good file, so the new save cannot complete.
  small.rlim_cur = previous.size() / 2;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = r->saveReview(r.edited());
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(saved);
  EXPECT_EQ(testkit::read_text(r.edited()), previous);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(r.dir.path())) ++files;
  EXPECT_EQ(files, 2u) << "the partial temporary file is gone";
  EXPECT_TRUE(r->saveReview(r.edited())) << "the next save writes the whole state";
  EXPECT_EQ(r.savedEdited()["segments"][0]["text"], "바뀐 자막");
}

// There are 101 changes but only 100 steps, so the first change is dropped from the undo history.
TEST(ReviewDocumentTest, UndoKeepsAHundredStepsAndANewChangeEndsRedo) {
  LoadedReview r(reviewOf({segment(0, 1, "0")}));
  ASSERT_TRUE(r.model);
  for (int i = 1; i <= 101; ++i) r->setRowText(0, std::to_string(i));
  EXPECT_EQ(r->undoCount(), 100u);
  while (r->undo()) {
  }
  EXPECT_EQ(r.text(0), "1") << "the first change can no longer be undone";
  EXPECT_EQ(r->redoCount(), 100u);
  ASSERT_TRUE(r->redo());
  EXPECT_EQ(r.text(0), "2");
  // After one redo the undo count is 1. The new change clears the 99 remaining redo steps and
  // brings the undo count to 2.
  r->setRowText(0, "new");
  EXPECT_EQ(r->redoCount(), 0u);
  EXPECT_FALSE(r->redo());
  r->setRowText(0, "  new\t");
  EXPECT_EQ(r->undoCount(), 2u) << "setting the same trimmed text records nothing";
}

// Deleting row 1 with its media records the range [1, 2]. The marker at 0.5 lands in row 0, and
// after the text edit only row 0 counts as dirty, since the deleted row does not.
TEST(ReviewDocumentTest, UndoRestoresSegmentsRangesAndMarkersTogether) {
  LoadedReview r(reviewOf({segment(0, 1, "가"), segment(1, 2, "나"), segment(2, 3, "다")}));
  ASSERT_TRUE(r.model);
  ASSERT_TRUE(r->deleteRowsWithMedia({1}));
  ASSERT_TRUE(r->toggleMarker("표시", 0.5));
  r->setRowText(0, "고침");
  EXPECT_EQ(r->dirtyCount(), 1);
  ASSERT_TRUE(r->undo());
  ASSERT_TRUE(r->undo());
  EXPECT_EQ(r->markerCount(), 0u);
  EXPECT_FALSE(r->hasMarker(0));
  EXPECT_EQ(r->removedRanges().size(), 1u);
  // This third undo takes back the delete: it restores the row and empties the ranges in one step,
  // and the dirty count returns to 0.
  ASSERT_TRUE(r->undo());
  EXPECT_TRUE(r->removedRanges().empty());
  EXPECT_EQ(r->rows().size(), 3u);
  EXPECT_EQ(r.text(1), "나");
  EXPECT_EQ(r->dirtyCount(), 0);
  EXPECT_FALSE(r->undo());
  // Three redos replay the delete, the marker and the edit together.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(r->redo());
  EXPECT_EQ(r.text(0), "고침");
  EXPECT_TRUE(r->hasMarker(0));
  EXPECT_EQ(r->removedRanges(), (std::vector<std::vector<double>>{{1, 2}}));
}

}  // namespace
}  // namespace quillomark::review_tests
