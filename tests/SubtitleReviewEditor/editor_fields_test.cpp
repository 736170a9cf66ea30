// Editing a row's text in its cell: the field editor's commands (Return,
// Tab, Shift-Tab, Escape, the split at the caret) and Shift-Space while
// editing.
#include <gtest/gtest.h>

#include "editor_test_support.hpp"

namespace quillomark::review_tests {
namespace {

using namespace platform;

// Each test opens four rows, the last only 0.8 s long, with onboarding marked done so no overlay
// appears. The table takes the focus so that keys sent through the harness reach it first.
struct FieldFixture : ::testing::Test {
  EditorHarness h;
  SubtitleReviewEditorView* e = nullptr;

  void SetUp() override {
    h.defaults()->setBool("QMSubtitleReviewOnboarded", true);
    e = &h.open(reviewOf({segment(0, 2, "하나 둘"), segment(2, 4, "셋 넷"), segment(4, 6, "다섯 여섯"),
                          segment(6, 6.8, "ab cd")}));
    h.showInWindow();
    makeFirstResponder(*h.window, e->tableView().get());
  }
  // Return in the table edits the selected row.
  void edit(std::int64_t row) {
    e->selectRow(row);
    h.key(KeyCode::returnKey);
    // An ASSERT failing here returns only from this helper; the calling test goes on unless it
    // checks for a fatal failure itself.
    ASSERT_EQ(e->editingRow(), row);
    ASSERT_TRUE(h.fieldEditor());
  }
  // Offsets count UTF-16 units, and each Hangul syllable and space here is one unit: offset 3 in
  // "다섯 여섯" lies after "다섯 ".
  void moveCaretTo(std::size_t utf16) { h.fieldEditor()->setSelectedRange({utf16, 0}); }
};

TEST_F(FieldFixture, ReturnCommitsTheTypedText) {
  edit(0);
  // Editing opens with the caret at the end: "하나 둘" is four units long.
  EXPECT_EQ(h.fieldEditor()->selectedRange(), (TextRange{4, 0}));
  EXPECT_EQ(h.app.monitorCount(), 1u) << "Shift-Space is watched while editing";
  // The two trailing spaces are dropped on commit, as the expected text below shows.
  h.type("!  ");
  h.key(KeyCode::returnKey);
  EXPECT_EQ(h.text(0), "하나 둘!");
  EXPECT_EQ(e->editingRow(), -1);
  EXPECT_EQ(h.window->firstResponder(), e->tableView().get());
  EXPECT_EQ(h.textField(0)->stringValue, "하나 둘!") << "the cell shows the stored, trimmed text";
  EXPECT_FALSE(h.textField(0)->editable);
  EXPECT_EQ(h.savedEditedTexts()[0], "하나 둘!");
  // One row edited out of four.
  EXPECT_EQ(views(e).countLabel()->stringValue, "1개 수정됨 · 4개 자막");
  EXPECT_EQ(h.app.monitorCount(), 0u);
  EXPECT_EQ(e->model()->undoCount(), 1u);
}

TEST_F(FieldFixture, TabAndShiftTabCommitAndEditTheNeighbour) {
  edit(0);
  h.type("x");
  h.key(KeyCode::tab);
  EXPECT_EQ(h.text(0), "하나 둘x");
  EXPECT_EQ(e->editingRow(), 1);
  EXPECT_EQ(e->tableView()->selectedRow(), 1);
  EXPECT_EQ(h.fieldEditor()->editedField().get(), h.textField(1));
  // The caret lands at the end of row 1: "셋 넷" is three units long.
  EXPECT_EQ(h.fieldEditor()->selectedRange(), (TextRange{3, 0}));
  h.key(KeyCode::tab, Modifier::shift);
  EXPECT_EQ(e->editingRow(), 0);
  EXPECT_EQ(h.text(1), "셋 넷");
  // The step back commits row 1 unchanged, so the only undo step is still row 0's edit.
  EXPECT_EQ(e->model()->undoCount(), 1u) << "an unchanged row records no step";
  EXPECT_EQ(h.app.monitorCount(), 1u);

  // Shift-Tab in the first row and Tab in the last leave editing with the
  // table focused.
  h.key(KeyCode::tab, Modifier::shift);
  EXPECT_EQ(e->editingRow(), -1);
  EXPECT_EQ(h.window->firstResponder(), e->tableView().get());
  edit(3);
  h.key(KeyCode::tab);
  EXPECT_EQ(e->editingRow(), -1);
  EXPECT_EQ(h.window->firstResponder(), e->tableView().get());
  EXPECT_EQ(h.app.monitorCount(), 0u);
}

TEST_F(FieldFixture, EscapeRevertsToTheTextEditingBeganWith) {
  edit(1);
  h.type(" zzz");
  EXPECT_EQ(h.textField(1)->stringValue, "셋 넷 zzz") << "the field follows the typing";
  h.key(KeyCode::escape);
  EXPECT_EQ(h.text(1), "셋 넷");
  EXPECT_EQ(h.textField(1)->stringValue, "셋 넷");
  EXPECT_EQ(e->editingRow(), -1);
  EXPECT_EQ(h.window->firstResponder(), e->tableView().get());
  EXPECT_EQ(e->model()->undoCount(), 0u);
  EXPECT_EQ(h.app.beepCount(), 0);
}

TEST_F(FieldFixture, EveryLineBreakCommandSplitsAtTheCaret) {
  struct Case {
    const char* name;
    std::uint64_t modifiers;
  } const cases[] = {{"Shift-Return", Modifier::shift},
                     {"Option-Return", Modifier::option},
                     {"Control-Return", Modifier::control}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes until undo() reports false, so each modifier splits the original row 2. The reload
    // makes the cells show the restored texts.
    while (e->model()->undo()) {
    }
    e->tableView()->reloadData();
    edit(2);
    moveCaretTo(3);  // after "다섯 "
    h.key(KeyCode::returnKey, c.modifiers);
    EXPECT_EQ(h.texts(), (std::vector<std::string>{"하나 둘", "셋 넷", "다섯", "여섯", "ab cd"}));
    EXPECT_EQ(e->tableView()->selectedRow(), 3) << "the second half";
    EXPECT_EQ(e->editingRow(), -1);
    EXPECT_EQ(h.window->firstResponder(), e->tableView().get());
    // The save after a split writes the edited text of all five rows.
    EXPECT_EQ(h.savedEditedTexts().size(), 5u);
  }
  EXPECT_EQ(h.app.beepCount(), 0);
}

TEST_F(FieldFixture, TheCaretCountsFromTheTrimmedText) {
  edit(2);
  moveCaretTo(0);
  h.type("  ");
  // Offset 5 in "  다섯 여섯" lies after "  다섯 ". Without the two leading spaces that trimming
  // removes, that is offset 3, the same split point as in the previous test.
  moveCaretTo(5);  // after "  다섯 "
  h.key(KeyCode::returnKey, Modifier::shift);
  EXPECT_EQ(h.text(2), "다섯");
  EXPECT_EQ(h.text(3), "여섯");
}

TEST_F(FieldFixture, ARefusedSplitBeepsAndKeepsTheTypedText) {
  edit(3);  // 0.8 s long: no half can reach 0.5 s
  moveCaretTo(0);
  h.type("X");
  h.key(KeyCode::returnKey, Modifier::shift);
  // A single beep is the only sign of the refusal: the row count stays at four, and the typed X is
  // still committed.
  EXPECT_EQ(h.app.beepCount(), 1);
  EXPECT_EQ(h.texts().size(), 4u);
  EXPECT_EQ(h.text(3), "Xab cd");
  EXPECT_EQ(h.textField(3)->stringValue, "Xab cd");
  EXPECT_EQ(e->editingRow(), -1);
  EXPECT_EQ(h.window->firstResponder(), e->tableView().get());
  EXPECT_EQ(h.savedEditedTexts()[3], "Xab cd") << "kept text is saved like any other";
}

TEST_F(FieldFixture, ShiftSpaceTogglesPlaybackWhileEditing) {
  auto player = std::make_shared<RecordingPlayer>();
  in(e).player = player;
  // L twice plays at 2x; Space pauses and keeps that speed for the next play.
  h.key(KeyCode::l);
  h.key(KeyCode::l);
  h.key(KeyCode::space);
  // A rate of 0 is the paused state.
  ASSERT_EQ(player->playRate, 0);
  edit(0);
  h.key(KeyCode::space, Modifier::shift);
  EXPECT_EQ(player->playRate, 2) << "plays at the last forward speed";
  EXPECT_EQ(h.fieldEditor()->string(), "하나 둘") << "types no space";
  // The numeric-pad flag on top of Shift still counts as the shortcut and pauses playback; Caps
  // Lock, below, does not.
  h.key(KeyCode::space, Modifier::shift | Modifier::numericPad);
  EXPECT_EQ(player->playRate, 0);
  h.key(KeyCode::space);
  EXPECT_EQ(h.fieldEditor()->string(), "하나 둘 ");
  h.key(KeyCode::space, Modifier::shift | Modifier::capsLock);
  EXPECT_EQ(h.fieldEditor()->string(), "하나 둘  ") << "Caps Lock: not the shortcut";
  EXPECT_EQ(player->playRate, 0);

  // Without a player the shortcut beeps.
  in(e).player.reset();
  h.key(KeyCode::space, Modifier::shift);
  EXPECT_EQ(h.app.beepCount(), 1);
}

TEST_F(FieldFixture, BeginningAnotherRowCommitsTheOpenEdit) {
  edit(0);
  h.type("?");
  // The pointer sits over the text column, so the first click selects row 2 and the double click
  // edits it, committing row 0 first.
  h.pointAtTableX(300);
  e->tableView()->clickRow(2);
  e->tableView()->clickRow(2, 2);
  EXPECT_EQ(h.text(0), "하나 둘?");
  EXPECT_EQ(e->editingRow(), 2);
  EXPECT_EQ(h.fieldEditor()->editedField().get(), h.textField(2));
  EXPECT_EQ(h.textField(0)->stringValue, "하나 둘?");
  EXPECT_FALSE(h.textField(0)->editable);
}

TEST_F(FieldFixture, TheEditorGoneTheMonitorGoesToo) {
  edit(0);
  auto table = e->tableView();
  // The editor leaves the view tree and the harness drops its reference; with it gone, the
  // Shift-Space monitor must be removed too.
  h.root->removeAllSubviews();
  h.editor.reset();
  EXPECT_EQ(h.app.monitorCount(), 0u);
  // The table outlives the editor; its commands then do nothing.
  table->send({extension::ReviewKeyCommand::togglePlay});
  table->send({extension::ReviewKeyCommand::beginEdit});
  EXPECT_EQ(h.app.beepCount(), 0);
}

}  // namespace
}  // namespace quillomark::review_tests
