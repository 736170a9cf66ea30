// The editor's commands that change or hand over the document: apply (whose
// saved document the injector then takes), cancel and its confirmation,
// the marker at the playhead, deleting subtitles only, the Command-key
// shortcuts and the SRT export.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "SubtitleReviewEditor/ReviewSrt.hpp"
#include "SubtitleReviewEditor/ReviewTime.hpp"
#include "core/xml.hpp"
#include "editor_test_support.hpp"
#include "platform/responder.hpp"

namespace quillomark::review_tests {
namespace {

using namespace platform;

constexpr const char* CONFIRM_TITLE_PREFIX = "편집한 내용이 ";

// Each test opens the editor through the harness h. Until open runs, e stays null; player is the
// recording player handed to the editor, so tests can set its time and read back its play rate.
struct CommandsFixture : ::testing::Test {
  EditorHarness h;
  SubtitleReviewEditorView* e = nullptr;
  std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();

  void open(const Json& review) {
    // The onboarding flag is stored in the harness defaults before the editor opens, so the editor
    // finds it already set when it starts.
    h.defaults()->setBool("QMSubtitleReviewOnboarded", true);
    e = &h.open(review);
    h.showInWindow();
    // Swapping in the recording player after opening routes every pause, rate and playhead read in
    // these tests through this fixture's object.
    in(e).player = player;
    // Keys sent through h.key go to the first responder, so the table must hold focus for Return,
    // Delete and Command-Z to reach the editor.
    makeFirstResponder(*h.window, e->tableView().get());
  }
  void openFour() {
    // Four rows of two seconds each. The third holds only spaces: Apply drops it, and the table
    // shows it as empty after Option-Delete.
    open(reviewOf({segment(0, 2, "하나 둘."), segment(2, 4, "셋 넷"), segment(4, 6, "  "), segment(6, 8, "일곱.")}));
  }
  // Opens the row's text for editing with Return and types `text`.
  void typeInto(std::int64_t row, const std::string& text) {
    e->selectRow(row);
    h.key(KeyCode::returnKey);
    // Stops the helper when Return did not open this row, so typed text cannot land elsewhere. As
    // an ASSERT inside a helper, it returns only from the helper, not from the test.
    ASSERT_EQ(e->editingRow(), row);
    h.type(text);
  }
  // Reads the edited document back from disk, so checks see what was saved rather than the model
  // in memory.
  Json savedEdited() const { return core::parse_json(testkit::read_text(h.editedPath())); }
};

// ---- Apply ----

TEST_F(CommandsFixture, ApplyCommitsTheOpenEditDropsEmptyRowsAndStripsPeriodsWhenAsked) {
  // Both settings run in one test. Each pass removes the edited file first, so the editor reopens
  // from the recognised document and not from the previous pass's result.
  for (bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "strip periods" : "keep periods");
    std::filesystem::remove(h.editedPath());
    openFour();
    views(e).stripPeriodsCheck()->state = strip ? ControlState::on : ControlState::off;
    // A nonzero rate set here means the later check for zero shows that Apply itself paused
    // playback.
    player->playRate = 1;
    // The typed "!" is left uncommitted, so Apply must end the edit itself; that is why editingRow
    // is expected back at -1.
    typeInto(1, "!");
    e->applyClicked();
    EXPECT_EQ(h.applied, 1);
    EXPECT_EQ(player->playRate, 0) << "the player pauses";
    EXPECT_EQ(e->editingRow(), -1);
    // Worked case: row 2's spaces-only text is dropped, so four rows become three. With stripping,
    // "하나 둘." loses its final period, while "셋 넷!" has none to lose.
    const std::vector<std::string> expected =
        strip ? std::vector<std::string>{"하나 둘", "셋 넷!", "일곱"} : std::vector<std::string>{"하나 둘.", "셋 넷!", "일곱."};
    EXPECT_EQ(h.savedEditedTexts(), expected);
    const Json saved = savedEdited();
    // Ids are renumbered from zero once the blank row is gone, so the row that was index 3 is
    // saved with id 2.
    for (std::size_t i = 0; i < saved["segments"].size(); ++i) EXPECT_EQ(saved["segments"][i]["id"], i);
    // Reset so that the next pass's applied count of 1 covers only its own Apply.
    h.applied = 0;
  }
}

TEST_F(CommandsFixture, ApplyWithoutEditsStillSavesTheEditedDocument) {
  open(reviewOf({segment(0, 2, "하나"), segment(2, 4, "둘")}));
  // The edited file is absent before Apply, so its presence afterwards shows that Apply writes it
  // even with no change.
  ASSERT_FALSE(std::filesystem::exists(h.editedPath()));
  e->applyClicked();
  EXPECT_EQ(h.savedEditedTexts(), (std::vector<std::string>{"하나", "둘"}));
  EXPECT_EQ(h.applied, 1);
  EXPECT_EQ(h.cancelled, 0);
}

// The document Apply leaves behind is what the injector takes: the edited
// text becomes the title and the stretch deleted with its media leaves the
// timeline.
TEST_F(CommandsFixture, TheInjectorTakesTheAppliedDocument) {
  Json review = reviewOf({segment(1, 3, "첫 문장"), segment(5, 7, "지울 문장"), segment(12, 14, "마지막 문장")});
  review["presplit"] = true;
  open(review);
  // Typing appends to the row's existing text, so row 0 becomes "첫 문장 고침", the string searched for
  // in the output.
  typeInto(0, " 고침");
  // Unlike Option-Delete, this deletion takes the row's media with it, which is what the injector
  // cuts from the timeline.
  ASSERT_TRUE(e->model()->deleteRowsWithMedia({1}));
  e->refreshAfterEdit(1, false);
  e->applyClicked();
  ASSERT_EQ(h.applied, 1);

  // The injector runs with a temporary HOME that holds the white title template under the Motion
  // Templates folder, where the tool is expected to find it.
  testkit::TempDir work;
  const fs::path home = work / "home";
  const fs::path templ = home / "Movies/Motion Templates.localized/Titles.localized/Quillomark/Quillomark_white";
  fs::create_directories(templ);
  fs::copy_file(testkit::fixture("subtitle_injector_tool/Quillomark_white.moti"), templ / "Quillomark_white.moti");
  const fs::path out = work / "reviewed.fcpxml";
  core::ProcessOptions opts;
  opts.env = {{"HOME", home.string()}};
  const core::ProcessResult r = testkit::run_tool(
      "fcpxml_injector", {"--mode", "subtitle", "--source-xml", testkit::fixture("fcpxml_injector/export_25_tc1h.fcpxml").string(),
                          "--subtitles-json", h.editedPath().string(), "--output-xml", out.string()},
      opts);
  // On failure, the tool's stderr is printed to show why it exited nonzero.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The stderr line tagged review.cut must report the single deleted stretch.
  EXPECT_NE(r.err.find("[review.cut] 무컷 진입 + 구간 삭제 1건"), std::string::npos) << r.err;

  core::XmlDocPtr doc = core::parse_xml_file(out);
  const auto sequences = core::descendants(core::root_element(doc.get()), "sequence");
  // Exactly one sequence is expected; its duration of 90000/2500 s works out to 36 s.
  ASSERT_EQ(sequences.size(), 1u);
  // The 40 s source less the two seconds deleted with their subtitle and
  // the two of its empty gap, which the cut drops.
  EXPECT_EQ(core::get_attr(sequences[0], "duration").value_or(""), "90000/2500s");
  const std::string xml = testkit::read_text(out);
  EXPECT_NE(xml.find("첫 문장 고침"), std::string::npos);
  EXPECT_NE(xml.find("마지막 문장"), std::string::npos);
  EXPECT_EQ(xml.find("지울 문장"), std::string::npos);
}

// ---- Cancel ----

TEST_F(CommandsFixture, CancelAsksOnlyWhenSomethingChangedAndFollowsTheAnswer) {
  // Each case makes one kind of change, optionally queues an alert answer, and presses Cancel. It
  // then checks the counters, the alert and whether the edited file remains.
  enum class Change { none, undone, text, deletedWithMedia };
  struct Case {
    const char* name;
    Change change;
    std::optional<int> answer;  // nothing: no alert expected
    int applied, cancelled;
    // Whether the edited document exists after Cancel. Applying the original removes it, while a
    // change that was undone again still leaves the file its edits wrote.
    bool editedFileLeft;
  };
  const Case cases[] = {
      {"no change", Change::none, std::nullopt, 0, 1, false},
      {"a change undone again", Change::undone, std::nullopt, 0, 1, true},
      {"keep editing", Change::text, 0, 0, 0, true},
      {"apply the original", Change::text, 1, 1, 0, false},
      {"abort", Change::text, 2, 0, 1, true},
      {"rows deleted with their media", Change::deletedWithMedia, 2, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(h.editedPath());  // each case opens the recognised document
    h.applied = h.cancelled = 0;
    // Clears the alerts recorded so far, so the count of shown alerts covers only this case.
    h.t.alerts.clearShown();
    openFour();
    player->playRate = 1;
    switch (c.change) {
      case Change::none: break;
      case Change::undone:
        typeInto(0, "x");
        // Command-Z during the edit undoes the typed x. The document then matches the original
        // again, so Cancel asks nothing even though the file was written.
        h.key(KeyCode::z, Modifier::command);
        break;
      case Change::text: typeInto(0, "x"); break;
      case Change::deletedWithMedia:
        ASSERT_TRUE(e->model()->deleteRowsWithMedia({3}));
        // After row 3 is deleted only rows 0 to 2 remain, and the index given to refreshAfterEdit
        // lies within them.
        e->refreshAfterEdit(2, false);
        break;
    }
    // The answer is queued before the click because the confirmation is modal and is answered
    // while cancelClicked runs.
    if (c.answer) h.t.alerts.answerNext(*c.answer);
    e->cancelClicked();
    // Every case pauses the player, including the one with no change.
    EXPECT_EQ(player->playRate, 0);
    EXPECT_EQ(h.applied, c.applied);
    EXPECT_EQ(h.cancelled, c.cancelled);
    const auto shown = h.t.alerts.shown();
    ASSERT_EQ(shown.size(), c.answer ? 1u : 0u);
    if (c.answer) {
      const Alert& a = shown[0].alert;
      // The count in the message is the number of edited texts: 1 after the typed x, and 0 when
      // rows were only deleted with their media, which still triggers the question.
      EXPECT_EQ(a.messageText, std::string(CONFIRM_TITLE_PREFIX) + (c.change == Change::text ? "1" : "0") + "건 있습니다");
      EXPECT_EQ(a.buttons, (std::vector<std::string>{"계속 편집", "원본으로 적용", "작업 취소"}));
      EXPECT_FALSE(shown[0].asSheet) << "the confirmation is modal";
    }
    EXPECT_EQ(std::filesystem::exists(h.editedPath()), c.editedFileLeft);
    EXPECT_TRUE(std::filesystem::exists(h.reviewPath())) << "the recognised document is never touched";
  }
}

TEST_F(CommandsFixture, KeepEditingLeavesTheTypedTextSaved) {
  openFour();
  // Row 2 held only spaces. After choosing to keep editing, the typed text is both shown and
  // already saved, and the count label reports one edited row of four.
  typeInto(2, "새 글");
  h.t.alerts.answerNext(0);
  e->cancelClicked();
  EXPECT_EQ(h.text(2), "새 글");
  EXPECT_EQ(h.savedEditedTexts()[2], "새 글");
  EXPECT_EQ(views(e).countLabel()->stringValue, "1개 수정됨 · 4개 자막");
}

// ---- Marker and subtitle-only delete ----

TEST_F(CommandsFixture, MarkerAtThePlayheadTakesTheRowTextAndTogglesWithNotices) {
  open(reviewOf({segment(1, 2, "첫째"), segment(3, 4, "둘째")}));
  struct Case {
    double t;
    std::string label;
  };
  for (const Case& c : {Case{0.5, ""}, Case{1.5, "첫째"}, Case{2.5, "첫째"}, Case{9, "둘째"}}) {
    // Rows sit at 1–2 s and 3–4 s. At 0.5 s no row has started, so the label is empty. At 1.5 s
    // and in the gap at 2.5 s the label is the first row's, and at 9 s, past every row, it is the
    // second row's.
    player->time = c.t;
    e->toggleMarkerAtPlayhead();
    ASSERT_EQ(e->model()->markerCount(), 1u) << c.t;
    EXPECT_EQ(e->model()->marker(0)["label"], c.label) << c.t;
    // Each toggle is written to disk at once.
    EXPECT_EQ(savedEdited()["user_markers"].size(), 1u);
    // rfind at position 0 tests that the notice starts with the added-marker text followed by the
    // clock form of the time, whatever comes after.
    EXPECT_EQ(views(e).noticeLabel()->stringValue.rfind("마커 추가 " + extension::clockText(c.t), 0), 0u)
        << views(e).noticeLabel()->stringValue;
    e->toggleMarkerAtPlayhead();  // the same time again: removed
    EXPECT_EQ(e->model()->markerCount(), 0u);
    EXPECT_EQ(views(e).noticeLabel()->stringValue, "마커 제거됨");
    // Removing the last marker drops the user_markers key from the saved document instead of
    // leaving an empty list.
    EXPECT_FALSE(savedEdited().contains("user_markers"));
  }
  const int beeps = h.app.beepCount();
  // A negative time and a NaN time each beep once and add no marker.
  player->time = -1;
  e->toggleMarkerAtPlayhead();
  player->time = std::nan("");
  e->toggleMarkerAtPlayhead();
  EXPECT_EQ(h.app.beepCount(), beeps + 2);
  EXPECT_EQ(e->model()->markerCount(), 0u);
}

TEST_F(CommandsFixture, OptionDeleteRemovesTheSelectedSubtitlesButNotTheirMedia) {
  openFour();
  const int beeps = h.app.beepCount();
  e->tableView()->selectRowIndexes({}, false);
  h.key(KeyCode::deleteKey, Modifier::option);
  EXPECT_EQ(h.app.beepCount(), beeps + 1) << "nothing selected";
  e->tableView()->selectRowIndexes({1, 3}, false);
  h.key(KeyCode::deleteKey, Modifier::option);
  // Rows 1 and 3 are removed. The spaces-only row 2 is shown as empty text, while the saved
  // document keeps its spaces.
  EXPECT_EQ(h.texts(), (std::vector<std::string>{"하나 둘.", ""}));
  EXPECT_EQ(h.savedEditedTexts(), (std::vector<std::string>{"하나 둘.", "  "}));
  EXPECT_FALSE(savedEdited().contains("removed_ranges")) << "the video stays";
  EXPECT_EQ(views(e).noticeLabel()->stringValue, "자막만 2개 삭제 — 영상은 유지됩니다");
  // Index 1, the lower of the removed indexes, now names the former row 2.
  EXPECT_EQ(e->tableView()->selectedRow(), 1) << "the first selected row, within the rows left";
  EXPECT_EQ(views(e).countLabel()->stringValue, "2개 자막");
}

// ---- Command-key shortcuts ----

TEST_F(CommandsFixture, CommandZWhileEditingUndoesThatVeryEdit) {
  openFour();
  // The "?" stays in the open edit of row 0. Command-Z is reported handled and restores the
  // original text, both on screen and on disk.
  typeInto(0, "?");
  EXPECT_TRUE(h.key(KeyCode::z, Modifier::command));
  EXPECT_EQ(h.text(0), "하나 둘.");
  EXPECT_EQ(h.savedEditedTexts()[0], "하나 둘.");
  EXPECT_TRUE(h.key(KeyCode::z, Modifier::command | Modifier::shift));
  // Redo brings the edit back and shows that the typed text was appended after the original
  // period.
  EXPECT_EQ(h.text(0), "하나 둘.?");
  const int beeps = h.app.beepCount();
  EXPECT_TRUE(h.key(KeyCode::z, Modifier::command | Modifier::shift));
  // With nothing left to redo, the key is still reported handled but beeps.
  EXPECT_EQ(h.app.beepCount(), beeps + 1) << "nothing left to redo";
}

TEST_F(CommandsFixture, CommandGStepsThroughMatchesOnlyWhileTheSearchBarIsOpen) {
  open(reviewOf({segment(0, 1, "가 나"), segment(1, 2, "가"), segment(2, 3, "다 가")}));
  // While the bar is closed, Command-G is not handled and is left to the standard key handling.
  EXPECT_FALSE(e->performKeyEquivalent(KeyEvent::key(KeyCode::g, Modifier::command))) << "closed: standard handling";
  EXPECT_TRUE(h.key(KeyCode::f, Modifier::command));
  ASSERT_GT(views(e).searchBarHeight()->constant, 0);
  views(e).searchField()->stringValue = "가";
  e->refreshSearch(false, true);
  // All three rows contain the searched text, so the label reads 1/3 with the cursor at index 0.
  ASSERT_EQ(views(e).matchLabel()->stringValue, "1/3");
  ASSERT_EQ(in(e).searchCursor, 0);
  std::vector<std::int64_t> cursors;
  for (int i = 0; i < 3; ++i) {
    e->performKeyEquivalent(KeyEvent::key(KeyCode::g, Modifier::command));
    cursors.push_back(in(e).searchCursor);
  }
  // Three Command-G presses step the cursor from 0 to 1, then 2, then wrap to 0.
  EXPECT_EQ(cursors, (std::vector<std::int64_t>{1, 2, 0}));
  e->performKeyEquivalent(KeyEvent::key(KeyCode::g, Modifier::command | Modifier::shift));
  // Shift-Command-G from index 0 wraps backwards to the last match, 2.
  EXPECT_EQ(in(e).searchCursor, 2);
  // Command-F again closes the bar and clears the search.
  EXPECT_TRUE(e->performKeyEquivalent(KeyEvent::key(KeyCode::f, Modifier::command)));
  EXPECT_EQ(views(e).searchBarHeight()->constant, 0);
  EXPECT_EQ(views(e).matchLabel()->stringValue, "");
  for (std::int64_t row = 0; row < 3; ++row) {
    // viewAtRow is asked to make the view, so each of the three rows has a cell to inspect.
    auto* cell = dynamic_cast<extension::ReviewCellView*>(e->tableView()->viewAtRow(row, true));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->record().highlight, "") << "no match left in row " << row;
  }
  // Closing the bar hands focus back to the table.
  EXPECT_EQ(h.window->firstResponder(), e->tableView().get());
}

TEST_F(CommandsFixture, CommandArrowsAreTheFieldEditorsWhileEditing) {
  openFour();
  typeInto(1, "");
  // While a row is being edited, the editor does not handle Command-Left, and the edit stays open.
  EXPECT_FALSE(e->performKeyEquivalent(KeyEvent::key(KeyCode::leftArrow, Modifier::command)));
  EXPECT_EQ(e->editingRow(), 1) << "still editing";
  e->endEditing(false);
  EXPECT_TRUE(e->performKeyEquivalent(KeyEvent::key(KeyCode::leftArrow, Modifier::command)));
  // Keys without Command are left to the standard handling.
  EXPECT_FALSE(e->performKeyEquivalent(KeyEvent::key(KeyCode::z)));
}

// ---- SRT ----

// The cues the timing lines of `srt` say it holds, in the same form.
std::vector<std::string> cuesWritten(const std::string& srt) {
  // Matches a whole timing line. Hours take one or more digits, so lines past 99 hours count, and
  // text lines whose arrow was written as an arrow sign never match.
  static const std::regex timing(R"((\d+):(\d\d):(\d\d),(\d{3}) --> (\d+):(\d\d):(\d\d),(\d{3}))");
  // Turns the four captures starting at first into milliseconds: 00:00:03,250 gives
  // ((0*60+0)*60+3)*1000+250 = 3250.
  const auto ms = [](const std::smatch& m, int first) {
    return ((std::stoll(m[first]) * 60 + std::stoll(m[first + 1])) * 60 + std::stoll(m[first + 2])) * 1000 +
           std::stoll(m[first + 3]);
  };
  std::vector<std::string> out;
  for (const std::string& line : testkit::lines_of(srt)) {
    std::smatch m;
    if (std::regex_match(line, m, timing))
      out.push_back(std::to_string(ms(m, 1)) + "," + std::to_string(ms(m, 5) - ms(m, 1)));
  }
  return out;
}

// The export's bytes, and ffmpeg reading from them exactly the cues written:
// no row's text ends its cue, forges one of its own or stops the reading.
TEST(ReviewSrt, CueBytes) {
  struct Case {
    const char* name;
    std::vector<Json> segments;
    std::string srt;
  };
  const Case cases[] = {
      {"an empty text and a zero-length row take no number",
       {segment(0, 1.5, "안녕하세요"), segment(1.5, 2, "  "), segment(2, 3.25, "반갑습니다"), segment(4, 4, "순간")},
       "1\n00:00:00,000 --> 00:00:01,500\n안녕하세요\n\n2\n00:00:02,000 --> 00:00:03,250\n반갑습니다\n\n"},
      {"line breaks kept, blank lines and carriage returns dropped",
       {segment(0, 1, "첫 줄\n\n둘째 줄\r\n \n셋째 줄\n")},
       "1\n00:00:00,000 --> 00:00:01,000\n첫 줄\n둘째 줄\n셋째 줄\n\n"},
      {"a text of line breaks only exports nothing and numbering stays consecutive",
       {segment(0, 1, "하나"), segment(1, 2, "\n\n"), segment(2, 3, "\r\n"), segment(3, 4, "둘")},
       "1\n00:00:00,000 --> 00:00:01,000\n하나\n\n2\n00:00:03,000 --> 00:00:04,000\n둘\n\n"},
      {"a line that reads as a timing line keeps its words, its arrow written as an arrow sign",
       {segment(0, 1, "하나\n00:00:01,000 --> 99:00:00,000\n가짜")},
       "1\n00:00:00,000 --> 00:00:01,000\n하나\n00:00:01,000 \u2192 99:00:00,000\n가짜\n\n"},
      {"hours past 99 and rounding to the millisecond",
       {segment(360000.0004, 360001.9996, "백 시간")},
       "1\n100:00:00,000 --> 100:00:02,000\n백 시간\n\n"},
      {"a vertical tab and a form feed around a timing line's arrow count as blanks",
       {segment(0, 1, "넷\n00:00:01,000\v-->\f99:00:00,000\n가짜"), segment(2, 3, "다섯")},
       "1\n00:00:00,000 --> 00:00:01,000\n넷\n00:00:01,000\v\u2192\f99:00:00,000\n가짜\n\n"
       "2\n00:00:02,000 --> 00:00:03,000\n다섯\n\n"},
      {"a NUL, at which ffmpeg would stop reading the file, is left out",
       {segment(0, 1, std::string("여\0섯", 7)), segment(2, 3, "일곱")},
       "1\n00:00:00,000 --> 00:00:01,000\n여섯\n\n2\n00:00:02,000 --> 00:00:03,000\n일곱\n\n"},
  };
  // All exports and all expected texts are concatenated, so ffmpeg reads a single file once.
  std::string exported, written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, so the model loads a document holding only that case's
    // segments.
    ReviewFolder f;
    Json doc = {{"segments", c.segments}};
    f.writeReview(doc);
    auto model = f.load();
    const auto srt = extension::buildSrt(model->rows());
    EXPECT_EQ(srt.text, c.srt);
    // Each cue has one timing line with exactly one '>'. Text arrows are written as the arrow
    // sign, whose UTF-8 bytes contain no '>', so counting '>' counts cues.
    EXPECT_EQ(srt.cueCount, static_cast<std::int64_t>(std::count(c.srt.begin(), c.srt.end(), '>')));
    exported += srt.text;
    written += c.srt;
  }
  // One file of every export, read once. ffmpeg orders the cues by time and
  // drops a cue that repeats another's time and text, so no two rows share
  // both.
  std::vector<std::string> read = testkit::srt_cues_ffmpeg_reads(exported);
  std::vector<std::string> expected = cuesWritten(written);
  // Both lists are sorted because ffmpeg orders cues by time, and every concatenated case starts
  // again from zero.
  std::sort(read.begin(), read.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(read, expected);
  // The suggested name is checked only against its pattern, here for the epoch date.
  EXPECT_TRUE(std::regex_match(extension::suggestedSrtFileName(Date{0}), std::regex(R"(subtitles_\d{6}_\d{6}\.srt)")));
}

TEST_F(CommandsFixture, ExportWritesTheChosenFileAndTellsHowManyCues) {
  // Row 1 is empty and gets no cue, so the two cues written are numbered 1 and 2.
  open(reviewOf({segment(0, 1, "하나"), segment(1, 2, ""), segment(2, 3, "셋")}));
  const fs::path target = h.container / "out" / "mine.srt";
  fs::create_directories(target.parent_path());
  // The next save panel is answered with this path before the click opens it.
  h.t.savePanels.saveNextAt(target);
  e->exportSRTClicked();
  h.settle();
  const auto shown = h.t.savePanels.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(std::regex_match(shown[0].panel.nameFieldStringValue, std::regex(R"(subtitles_\d{6}_\d{6}\.srt)")));
  EXPECT_EQ(shown[0].panel.allowedFileTypes, std::vector<std::string>{"srt"});
  EXPECT_TRUE(shown[0].panel.canCreateDirectories);
  EXPECT_EQ(testkit::read_text(target),
            "1\n00:00:00,000 --> 00:00:01,000\n하나\n\n2\n00:00:02,000 --> 00:00:03,000\n셋\n\n");
  EXPECT_EQ(views(e).noticeLabel()->stringValue, "SRT 저장됨 (2개 자막)");
  // Exporting writes only the SRT; no edited review document appears.
  EXPECT_FALSE(fs::exists(h.editedPath())) << "the export saves no review document";

  // A cancelled panel writes nothing.
  h.t.savePanels.cancelNext();
  // The target is removed before the cancelled export, so its absence afterwards shows that
  // nothing was written.
  fs::remove(target);
  e->exportSRTClicked();
  h.settle();
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(CommandsFixture, ExportRefusesWhatItCannotWrite) {
  // The recording the review plays and its audio, under other names too.
  const fs::path media = h.container / "media" / "talk.mov";
  const fs::path wav = h.container / "media" / "talk.wav";
  fs::create_directories(media.parent_path());
  testkit::write_text(media, "the recording");
  testkit::write_text(wav, "its audio");
  // A symbolic link and a hard link give the media files names ending in .srt, the one type the
  // panel allows.
  fs::create_symlink(media, h.container / "link-to-media.srt");
  fs::create_hard_link(wav, h.container / "hard-link-to-wav.srt");
  Json doc = reviewOf({segment(0, 1, "하나")});
  doc["mediaPath"] = media.string();
  doc["wavPath"] = wav.string();
  open(doc);
  // The recognised document's text is kept so the test can show later that no attempt changed it.
  const std::string review = testkit::read_text(h.reviewPath());
  // Every target must fail: the review itself, a path in a missing folder, both media files, and
  // the same media reached through links or through a path spelled with . and ..
  const fs::path targets[] = {
      h.reviewPath(),                                  // the recognised document
      h.container / "missing" / "x.srt",               // a folder that is not there
      media,                                           // the recording itself
      wav,                                             // its audio
      h.container / "link-to-media.srt",               // a link to the recording
      h.container / "hard-link-to-wav.srt",            // another name of the audio
      h.container / "media" / "." / ".." / "media" / "talk.mov",  // another spelling
  };
  for (const fs::path& target : targets) {
    SCOPED_TRACE(target.string());
    const int beeps = h.app.beepCount();
    h.t.log.clear();
    h.t.savePanels.saveNextAt(target);
    e->exportSRTClicked();
    h.settle();
    // Each refused target beeps once and logs exactly one system line that starts with the SRT
    // save failure prefix.
    EXPECT_EQ(h.app.beepCount(), beeps + 1);
    ASSERT_EQ(h.t.log.systemLines().size(), 1u);
    EXPECT_EQ(h.t.log.systemLines()[0].rfind("[Editor] SRT 저장 실패: ", 0), 0u);
    EXPECT_NE(views(e).noticeLabel()->stringValue.rfind("SRT 저장됨", 0), 0u);
  }
  // After all attempts, the review and both media files hold their original contents, and the link
  // is still a symbolic link.
  EXPECT_EQ(testkit::read_text(h.reviewPath()), review);
  EXPECT_EQ(testkit::read_text(media), "the recording");
  EXPECT_EQ(testkit::read_text(wav), "its audio");
  EXPECT_TRUE(fs::is_symlink(h.container / "link-to-media.srt"));

  // Nothing to export: a beep and no panel.
  open(reviewOf({segment(0, 1, " "), segment(2, 2, "x")}));
  const auto panels = h.t.savePanels.shown().size();
  const int beeps = h.app.beepCount();
  e->exportSRTClicked();
  EXPECT_EQ(h.app.beepCount(), beeps + 1);
  // With no cue to write, the export beeps and shows no panel.
  EXPECT_EQ(h.t.savePanels.shown().size(), panels);
}

}  // namespace
}  // namespace quillomark::review_tests
