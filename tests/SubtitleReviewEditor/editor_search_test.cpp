// Search and replace in the editor, as the user drives them: typing in the
// search field, its keys, the replace buttons and their notices, and the
// clicks on rows and time chips.
#include <gtest/gtest.h>

#include "SubtitleReviewEditor/ReviewCellView.hpp"
#include "editor_test_support.hpp"

namespace quillomark::review_tests {
namespace {

using namespace platform;

Json fruitReview() {
  return reviewOf({segment(0, 2, "apple banana apple"), segment(2, 4, "cherry"), segment(4, 6, "Apple pie"),
                   segment(6, 8, "aaaa")});
}

struct SearchFixture : ::testing::Test {
  EditorHarness h;
  std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
  SubtitleReviewEditorView* e = nullptr;

  void SetUp() override {
    h.defaults()->setBool("QMSubtitleReviewOnboarded", true);
    e = &h.open(fruitReview());
    in(e).player = player;
    h.showInWindow();
  }
  void openBarAndType(const std::string& query) {
    e->toggleSearchBar();
    ASSERT_TRUE(h.fieldEditor());
    ASSERT_EQ(h.fieldEditor()->editedField().get(), views(e).searchField().get());
    h.type(query);
  }
  std::string highlight(std::int64_t row) {
    auto* cell = dynamic_cast<extension::ReviewCellView*>(e->tableView()->viewAtRow(row, true));
    return cell ? cell->record().highlight : "?";
  }
};

TEST_F(SearchFixture, TypingShowsTheFirstMatchAndTheKeysStepThroughThem) {
  openBarAndType("apple");
  // Three matches, the first one current: two in row 0, one in row 2.
  EXPECT_EQ(highlight(0),
            "\"apple\" (system 13 regular, black, on rgb(1, 0.85, 0.4)) + \" banana \" (system 13 regular, white) + "
            "\"apple\" (system 13 regular, rgb(1, 0.85, 0.4))");
  EXPECT_EQ(highlight(1), "");
  EXPECT_EQ(highlight(2), "\"Apple\" (system 13 regular, rgb(1, 0.85, 0.4)) + \" pie\" (system 13 regular, white)");
  EXPECT_EQ(highlight(3), "");
  EXPECT_EQ(views(e).matchLabel()->stringValue, "1/3");
  EXPECT_EQ(e->tableView()->selectedRow(), 0);
  EXPECT_EQ(player->seeks.back(), 0);

  struct Step {
    std::uint16_t key;
    std::uint64_t modifiers;
    const char* label;
    std::int64_t row;
  } const steps[] = {
      {KeyCode::returnKey, 0, "2/3", 0},
      {KeyCode::returnKey, 0, "3/3", 2},
      {KeyCode::returnKey, 0, "1/3", 0},                 // wraps
      {KeyCode::returnKey, Modifier::shift, "3/3", 2},   // back, wrapping
      {KeyCode::downArrow, 0, "1/3", 0},
      {KeyCode::upArrow, 0, "3/3", 2},
      {KeyCode::rightArrow, Modifier::command, "1/3", 0},
      {KeyCode::leftArrow, Modifier::command, "3/3", 2},
  };
  for (const auto& s : steps) {
    h.key(s.key, s.modifiers);
    EXPECT_EQ(views(e).matchLabel()->stringValue, s.label) << describeKey(KeyEvent::key(s.key, s.modifiers));
    EXPECT_EQ(e->tableView()->selectedRow(), s.row);
  }
  EXPECT_EQ(player->seeks.back(), 4);
  EXPECT_EQ(h.fieldEditor()->editedField().get(), views(e).searchField().get()) << "the field keeps the focus";
  EXPECT_EQ(h.app.beepCount(), 0);
}

TEST_F(SearchFixture, TheCurrentMatchIsFilledAndTheOthersColoured) {
  openBarAndType("apple");
  h.key(KeyCode::returnKey);  // the second match, in row 0
  EXPECT_EQ(highlight(0),
            "\"apple\" (system 13 regular, rgb(1, 0.85, 0.4)) + \" banana \" (system 13 regular, white) + "
            "\"apple\" (system 13 regular, black, on rgb(1, 0.85, 0.4))");
  EXPECT_EQ(highlight(1), "");
  EXPECT_EQ(highlight(2), "\"Apple\" (system 13 regular, rgb(1, 0.85, 0.4)) + \" pie\" (system 13 regular, white)");

  // Equal letters match where the last match ended, not in between.
  views(e).searchField()->stringValue = "aa";
  e->refreshSearch(false, false);
  EXPECT_EQ(highlight(3),
            "\"aa\" (system 13 regular, black, on rgb(1, 0.85, 0.4)) + \"aa\" (system 13 regular, rgb(1, 0.85, 0.4))");
}

TEST_F(SearchFixture, MatchLabelStates) {
  e->toggleSearchBar();
  EXPECT_EQ(views(e).matchLabel()->stringValue, "");
  h.type("zebra");
  EXPECT_EQ(views(e).matchLabel()->stringValue, "0");
  EXPECT_EQ(in(e).searchCursor, -1);
  views(e).searchField()->stringValue = "apple";
  in(e).searchCursor = -1;
  e->refreshSearch(true, false);
  EXPECT_EQ(views(e).matchLabel()->stringValue, "0/3") << "matches, none current";
}

TEST_F(SearchFixture, ReplaceOneMovesOnAndWrapsAround) {
  openBarAndType("apple");
  makeFirstResponder(*h.window, views(e).replaceField().get());
  h.type("kiwi");
  // Return in the replace field replaces the current match (row 0, first).
  h.key(KeyCode::returnKey);
  EXPECT_EQ(h.text(0), "kiwi banana apple");
  EXPECT_EQ(views(e).matchLabel()->stringValue, "1/2") << "the match after the inserted text";
  EXPECT_EQ(highlight(0),
            "\"kiwi banana \" (system 13 regular, white) + \"apple\" (system 13 regular, black, on rgb(1, 0.85, 0.4))");

  e->stepSearchMatch(1);  // the last match: row 2
  EXPECT_EQ(views(e).matchLabel()->stringValue, "2/2");
  e->replaceOne();
  EXPECT_EQ(h.text(2), "kiwi pie");
  EXPECT_EQ(views(e).matchLabel()->stringValue, "1/1") << "wrapped to the first";
  EXPECT_EQ(e->tableView()->selectedRow(), 0);

  e->replaceOne();
  EXPECT_EQ(h.text(0), "kiwi banana kiwi");
  EXPECT_EQ(in(e).searchCursor, -1);
  EXPECT_EQ(views(e).matchLabel()->stringValue, "0");
  EXPECT_EQ(h.app.beepCount(), 0);
  e->replaceOne();
  EXPECT_EQ(h.app.beepCount(), 1) << "nothing left to replace";

  // Every replacement was saved and counted.
  EXPECT_EQ(h.savedEditedTexts(), (std::vector<std::string>{"kiwi banana kiwi", "cherry", "kiwi pie", "aaaa"}));
  EXPECT_EQ(views(e).countLabel()->stringValue, "2개 수정됨 · 4개 자막");
}

TEST_F(SearchFixture, ReplaceAllCountsRowsAndNotices) {
  openBarAndType("APPLE");
  makeFirstResponder(*h.window, views(e).replaceField().get());
  h.type("apple");
  // Option-Return in the replace field replaces every match. Only the row
  // whose case changes counts.
  h.key(KeyCode::returnKey, Modifier::option);
  EXPECT_EQ(h.texts(), (std::vector<std::string>{"apple banana apple", "cherry", "apple pie", "aaaa"}));
  EXPECT_EQ(views(e).noticeLabel()->stringValue, "1개 자막에서 바꿈 (⌘Z 로 복구)");
  EXPECT_EQ(views(e).matchLabel()->stringValue, "1/3");
  EXPECT_EQ(e->model()->undoCount(), 1u);

  // Nothing changes any more: the beep, and no undo step.
  e->replaceAllClicked();
  EXPECT_EQ(h.app.beepCount(), 1);
  EXPECT_EQ(e->model()->undoCount(), 1u);
  h.t.queue.advance(4.0);
  EXPECT_EQ(views(e).noticeLabel()->stringValue, "");
}

TEST_F(SearchFixture, EscapeClosesTheBarAndLeavesNoMatchesBehind) {
  openBarAndType("apple");
  ASSERT_FALSE(highlight(0).empty());
  h.key(KeyCode::escape);
  EXPECT_EQ(views(e).searchBarHeight()->constant, 0);
  EXPECT_EQ(in(e).searchCursor, -1);
  EXPECT_EQ(views(e).matchLabel()->stringValue, "");
  for (std::int64_t row = 0; row < 4; ++row) EXPECT_EQ(highlight(row), "") << "no match left in row " << row;
  EXPECT_EQ(h.window->firstResponder(), e->tableView().get());
  // Reopened, the field still holds the query; Return searches again and
  // steps to the first match.
  e->toggleSearchBar();
  EXPECT_EQ(views(e).searchBarHeight()->constant, 40);
  h.key(KeyCode::returnKey);
  EXPECT_EQ(views(e).matchLabel()->stringValue, "1/3");
}

TEST_F(SearchFixture, ClicksSelectFirstThenEditTheText) {
  auto& table = *e->tableView();
  h.pointAtTableX(300);  // over the text column
  table.clickRow(1);
  EXPECT_EQ(table.selectedRow(), 1);
  EXPECT_EQ(e->editingRow(), -1) << "the first click only selects";
  EXPECT_EQ(player->seeks.back(), 2);
  table.clickRow(1);
  EXPECT_EQ(e->editingRow(), 1) << "the second click on its text edits";
  ASSERT_TRUE(h.fieldEditor());
  EXPECT_EQ(h.fieldEditor()->editedField().get(), h.textField(1));
  EXPECT_EQ(h.fieldEditor()->selectedRange(), (TextRange{6, 0})) << "the caret at the end";

  // Outside the text column a click on the selected row does not edit.
  h.key(KeyCode::escape);
  h.pointAtTableX(100);
  table.clickRow(1);
  table.clickRow(1);
  EXPECT_EQ(e->editingRow(), -1);
  // A double click on the text edits at once.
  h.pointAtTableX(700);
  table.clickRow(3);
  table.clickRow(3, 2);
  EXPECT_EQ(e->editingRow(), 3);
}

TEST_F(SearchFixture, AChipClickSelectsItsRowAndSeeks) {
  auto* chip = dynamic_cast<Button*>(e->tableView()->viewAtRow(2, false)->findByIdentifier("timeChip"));
  ASSERT_TRUE(chip);
  chip->performClick();
  EXPECT_EQ(e->tableView()->selectedRowIndexes(), (std::set<std::int64_t>{2}));
  EXPECT_EQ(in(e).highlightedRow, 2);
  EXPECT_EQ(player->seeks, (std::vector<double>{4}));  // once: the selection was the editor's own
}

TEST_F(SearchFixture, AUserSelectionSeeksOnceAndMultipleSelectionsDoNot) {
  auto& table = *e->tableView();
  in(e).followSuspended = true;
  views(e).followPill()->hidden = false;
  table.selectRowIndexes({3}, false);
  EXPECT_EQ(player->seeks, (std::vector<double>{6}));
  EXPECT_FALSE(in(e).followSuspended);
  EXPECT_TRUE(views(e).followPill()->hidden);
  table.selectRowIndexes({1}, true);
  EXPECT_EQ(player->seeks.size(), 1u) << "two rows selected";
  EXPECT_TRUE(in(e).selectionJustChanged);
}

}  // namespace
}  // namespace quillomark::review_tests
