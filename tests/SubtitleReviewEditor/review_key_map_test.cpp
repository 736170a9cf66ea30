// The review table's key map: every bound key with each modifier class,
// delivered as the platform delivers keys.
#include <gtest/gtest.h>

#include <map>

#include "SubtitleReviewEditor/ReviewKeyTableView.hpp"
#include "platform/application.hpp"
#include "platform/responder.hpp"
#include "platform/window.hpp"

namespace quillomark::extension {
namespace {

using namespace platform;

// Five plain rows give the arrow keys room to move the selection.
struct FiveRows : TableViewDataSource {
  std::int64_t numberOfRowsInTableView(TableView&) override { return 5; }
  std::shared_ptr<View> tableViewViewFor(TableView&, const TableColumn*, std::int64_t) override {
    return std::make_shared<View>();
  }
};

// A key table in a window with every slot recording what it was sent.
struct KeyTable {
  // The application delivers the key events and counts the beeps.
  Application app;
  Window window{Rect{{0, 0}, {800, 600}}};
  std::shared_ptr<FiveRows> rows = std::make_shared<FiveRows>();
  std::shared_ptr<ReviewKeyTableView> table = std::make_shared<ReviewKeyTableView>();
  std::vector<std::string> sent;

  // Multiple selection lets ⇧↓ extend the selection. The table is made first responder so sent
  // keys reach it. Every command slot from 0 to REVIEW_KEY_COMMAND_COUNT − 1 records its binding's
  // description, so a key that reaches no slot leaves sent empty.
  KeyTable() {
    table->allowsMultipleSelection = true;
    table->dataSource = rows;
    window.setContentView(table);
    table->reloadData();
    makeFirstResponder(window, table.get());
    for (std::size_t i = 0; i < REVIEW_KEY_COMMAND_COUNT; ++i)
      table->setHandler(static_cast<ReviewKeyCommand>(i),
                        [this](const ReviewKeyBinding& b) { sent.push_back(describe(b)); });
  }

  // A command as the table below names it, with its argument.
  static std::string describe(const ReviewKeyBinding& b) {
    const std::string name(reviewKeyCommandName(b.command));
    switch (b.command) {
      // Seconds are truncated to an int, so −5.0 shows as "seekBy(-5)".
      case ReviewKeyCommand::seekBy: return name + "(" + std::to_string(static_cast<int>(b.seconds)) + ")";
      case ReviewKeyCommand::jumpOutlier: return name + (b.forward ? "(next)" : "(previous)");
      case ReviewKeyCommand::pageMove: return name + "(" + std::to_string(b.amount) + ")";
      // This case does not use the command's name; it prints "prevNext", as the expectation table
      // spells it.
      case ReviewKeyCommand::prevNextSubtitle: return "prevNext(" + std::to_string(b.amount) + ")";
      default: return name;
    }
  }

  // The command the key sent, or "-" when the table's own handling got it.
  std::string press(std::uint16_t code, std::uint64_t modifiers) {
    // sent is cleared first so only this key's commands count. More than one command reads as
    // "several", which no expectation contains.
    sent.clear();
    app.sendKeyDown(window, KeyEvent::key(code, modifiers));
    if (sent.empty()) return "-";
    return sent.size() == 1 ? sent.front() : "several";
  }
};

// Modifier classes as columns: none, ⇧, ⌥, ⌃, ⇪, ⇧⌥, ⌘, ⇪⇧.
const std::uint64_t CLASSES[] = {0,
                                 Modifier::shift,
                                 Modifier::option,
                                 Modifier::control,
                                 Modifier::capsLock,
                                 Modifier::shift | Modifier::option,
                                 Modifier::command,
                                 Modifier::capsLock | Modifier::shift};
// These names are in the same order as CLASSES and label the failure messages.
const char* const CLASS_NAMES[] = {"none", "⇧", "⌥", "⌃", "⇪", "⇧⌥", "⌘", "⇪⇧"};

// ⌘ disables every binding. Space, letters, arrows and slash bind only with no modifier or their
// listed ones, so ⇪ alone turns them off. Delete, Forward Delete, Home, End and the page keys take
// every class but ⌘, and ⌥Delete is the one key whose command changes with the class.
TEST(ReviewKeyMapTest, EveryKeyWithEachModifierClass) {
  struct Row {
    const char* name;
    std::uint16_t code;
    std::vector<std::string> expected;  // one per class above
  };
  // D shortens the many deleteRows cells.
  const std::string D = "deleteRows";
  const std::vector<Row> table = {
      {"Space", KeyCode::space, {"togglePlay", "-", "-", "-", "-", "-", "-", "-"}},
      {"J", KeyCode::j, {"shuttleReverse", "-", "-", "-", "-", "-", "-", "-"}},
      {"K", KeyCode::k, {"shuttleStop", "-", "-", "-", "-", "-", "-", "-"}},
      {"L", KeyCode::l, {"shuttleForward", "-", "-", "-", "-", "-", "-", "-"}},
      {"←", KeyCode::leftArrow, {"seekBy(-1)", "seekBy(-5)", "prevNext(-1)", "-", "-", "-", "-", "-"}},
      {"→", KeyCode::rightArrow, {"seekBy(1)", "seekBy(5)", "prevNext(1)", "-", "-", "-", "-", "-"}},
      {"B", KeyCode::b, {"jumpOutlier(next)", "jumpOutlier(previous)", "-", "-", "-", "-", "-", "-"}},
      {"P", KeyCode::p, {"cyclePreview", "-", "-", "-", "-", "-", "-", "-"}},
      {"Return", KeyCode::returnKey, {"beginEdit", "-", "-", "-", "-", "-", "-", "-"}},
      {"/", KeyCode::slash, {"-", "showKeymap", "-", "-", "-", "-", "-", "-"}},
      {"M", KeyCode::m, {"mergeNext", "mergePrevious", "addMarker", "-", "-", "-", "-", "-"}},
      {"Delete", KeyCode::deleteKey, {D, D, "deleteSubtitleOnly", D, D, D, "-", D}},
      {"Forward Delete", KeyCode::forwardDelete, {D, D, D, D, D, D, "-", D}},
      {"Home", KeyCode::home, {"jumpFirst", "jumpFirst", "jumpFirst", "jumpFirst", "jumpFirst", "jumpFirst", "-", "jumpFirst"}},
      {"End", KeyCode::end, {"jumpLast", "jumpLast", "jumpLast", "jumpLast", "jumpLast", "jumpLast", "-", "jumpLast"}},
      {"Page Up", KeyCode::pageUp,
       {"pageMove(-1)", "pageMove(-1)", "pageMove(-1)", "pageMove(-1)", "pageMove(-1)", "pageMove(-1)", "-",
        "pageMove(-1)"}},
      {"Page Down", KeyCode::pageDown,
       {"pageMove(1)", "pageMove(1)", "pageMove(1)", "pageMove(1)", "pageMove(1)", "pageMove(1)", "-", "pageMove(1)"}},
      {"↑", KeyCode::upArrow, {"-", "-", "-", "-", "-", "-", "-", "-"}},
      {"↓", KeyCode::downArrow, {"-", "-", "-", "-", "-", "-", "-", "-"}},
      {"A", KeyCode::a, {"-", "-", "-", "-", "-", "-", "-", "-"}},
  };
  // One table serves all the presses, and the moving selection does not change any binding.
  KeyTable k;
  for (const auto& row : table)
    for (std::size_t c = 0; c < std::size(CLASSES); ++c)
      EXPECT_EQ(k.press(row.code, CLASSES[c]), row.expected[c]) << row.name << " with " << CLASS_NAMES[c];
}

TEST(ReviewKeyMapTest, ArrowsCarryTheirOwnFlagsWhichDoNotCount) {
  // Real arrow events hold Numeric Pad and Function; they are no modifiers.
  const KeyEvent left = KeyEvent::key(KeyCode::leftArrow, Modifier::option);
  // The event builder gives arrow keys Numeric Pad and Function, as real arrow events carry.
  EXPECT_TRUE(left.has(Modifier::numericPad | Modifier::function));
  EXPECT_EQ(reviewModifierClass(left.modifierFlags), ReviewModifierClass::optionOnly);
  EXPECT_EQ(reviewKeyBinding(left.keyCode, left.modifierFlags),
            (ReviewKeyBinding{.command = ReviewKeyCommand::prevNextSubtitle, .amount = -1}));
  // Caps Lock makes Option-Left a key the table handles itself.
  EXPECT_EQ(reviewKeyBinding(KeyCode::leftArrow, left.modifierFlags | Modifier::capsLock), std::nullopt);
  // Help is not one of the listed classes, so it falls in other.
  EXPECT_EQ(reviewModifierClass(Modifier::help), ReviewModifierClass::other);
}

TEST(ReviewKeyMapTest, UnboundKeysReachTheTableAndBoundOnesAreConsumed) {
  KeyTable k;
  // ↓ and ↑ move the table's selection; ⇧↓ extends it.
  EXPECT_EQ(k.press(KeyCode::downArrow, 0), "-");
  // ↓ with no selection selects the first row.
  EXPECT_EQ(k.table->selectedRowIndexes(), (std::set<std::int64_t>{0}));
  k.press(KeyCode::downArrow, 0);
  k.press(KeyCode::downArrow, Modifier::shift);
  // After ↓ moves to row 1, ⇧↓ adds row 2 and makes it the selected row.
  EXPECT_EQ(k.table->selectedRowIndexes(), (std::set<std::int64_t>{1, 2}));
  EXPECT_EQ(k.table->selectedRow(), 2);
  k.press(KeyCode::upArrow, 0);
  // A plain ↑ collapses the selection to row 1.
  EXPECT_EQ(k.table->selectedRowIndexes(), (std::set<std::int64_t>{1}));
  EXPECT_EQ(k.app.beepCount(), 0);

  // A key nobody takes ends with the beep; a bound key with an empty slot
  // is consumed quietly.
  k.press(KeyCode::deleteKey, Modifier::command);
  // ⌘Delete has no binding, and the table does not take it either, so it ends in the beep.
  EXPECT_EQ(k.app.beepCount(), 1);
  k.table->setHandler(ReviewKeyCommand::mergeNext, nullptr);
  // M with no modifier is still bound, so the table never sees it even with no handler in its
  // slot.
  EXPECT_EQ(k.press(KeyCode::m, 0), "-");
  EXPECT_EQ(k.app.beepCount(), 1);
}

}  // namespace
}  // namespace quillomark::extension
