// The platform widgets the editor stands on: key delivery, the table with
// its shown rows, selection and scrolling, and text fields edited through
// the field editor.
#include <gtest/gtest.h>

#include "platform/application.hpp"
#include "platform/responder.hpp"
#include "platform/scroll_view.hpp"
#include "platform/table_view.hpp"
#include "platform/text_editing.hpp"
#include "platform/window.hpp"

namespace quillomark::platform {
namespace {

// keyDown returns takesKeys, so true ends delivery and false lets the key go on up the responder
// chain.
struct KeyLog : View, KeyResponder {
  std::vector<std::string>* log;
  std::string name;
  bool takesKeys = false;
  KeyLog(std::vector<std::string>* l, std::string n, bool takes) : log(l), name(std::move(n)), takesKeys(takes) {}
  bool keyDown(const KeyEvent&) override {
    log->push_back(name + ".keyDown");
    return takesKeys;
  }
};

TEST(KeyDeliveryTest, MonitorsThenKeyEquivalentsThenTheResponderChainThenTheBeep) {
  Application app;
  Window window(Rect{{0, 0}, {400, 300}});
  std::vector<std::string> log;
  auto outer = std::make_shared<KeyLog>(&log, "outer", true);
  auto inner = std::make_shared<KeyLog>(&log, "inner", false);
  auto button = Button::push("OK");
  button->keyEquivalent = "\r";
  button->setAction("ok", [&](View&) { log.push_back("button"); });
  window.setContentView(outer);
  outer->addSubview(inner);
  outer->addSubview(button);
  // The inner view is first responder, so keys that reach the chain start with it.
  window.makeFirstResponder(inner.get());

  // Up the chain: the inner view passes, the outer one takes it.
  app.sendKeyDown(window, KeyEvent::key(KeyCode::a));
  // The inner view logs and returns false, so the key goes on to outer, which logs and takes it.
  EXPECT_EQ(log, (std::vector<std::string>{"inner.keyDown", "outer.keyDown"}));
  // Return is the button's key equivalent and is offered to it first.
  log.clear();
  // Only "button" is logged: the key equivalent is matched before the chain, so neither KeyLog
  // sees Return.
  app.sendKeyDown(window, KeyEvent::key(KeyCode::returnKey));
  EXPECT_EQ(log, (std::vector<std::string>{"button"}));
  // A hidden or disabled button takes nothing; Option-Return is not its key.
  log.clear();
  button->enabled = false;
  app.sendKeyDown(window, KeyEvent::key(KeyCode::returnKey));
  button->enabled = true;
  app.sendKeyDown(window, KeyEvent::key(KeyCode::returnKey, Modifier::option));
  // Four entries: the disabled-button Return and the Option-Return each pass inner and then outer,
  // and none reach the button.
  EXPECT_EQ(log.size(), 4u);
  EXPECT_EQ(std::count(log.begin(), log.end(), "button"), 0);

  // A monitor sees the key first and may consume or change it.
  log.clear();
  // The monitor swallows Space by returning nullopt and turns every other key into Return, so the
  // A that follows reaches the button as its key equivalent.
  auto token = app.addLocalKeyDownMonitor([&](const KeyEvent& e) -> std::optional<KeyEvent> {
    log.push_back("monitor " + describeKey(e));
    if (e.keyCode == KeyCode::space) return std::nullopt;
    EXPECT_EQ(app.currentEvent()->keyCode, e.keyCode);
    return KeyEvent::key(KeyCode::returnKey);
  });
  app.sendKeyDown(window, KeyEvent::key(KeyCode::space, Modifier::shift));
  app.sendKeyDown(window, KeyEvent::key(KeyCode::a));
  // Shift-Space is logged by the monitor and then dropped; A becomes Return and fires the button.
  EXPECT_EQ(log, (std::vector<std::string>{"monitor ⇧Space", "monitor A", "button"}));
  app.removeMonitor(token);
  // currentEvent matches the key while the monitor runs and is null once delivery is over.
  EXPECT_EQ(app.currentEvent(), nullptr);

  // Nobody takes it: the beep.
  outer->takesKeys = false;
  // With both KeyLogs passing and no key equivalent matching, sendKeyDown returns false and beeps;
  // the count is 1 because this is the first key nobody took.
  EXPECT_FALSE(app.sendKeyDown(window, KeyEvent::key(KeyCode::a)));
  EXPECT_EQ(app.beepCount(), 1);
}

struct Rows : TableViewDataSource, TableViewDelegate {
  std::int64_t count = 100;
  int made = 0;
  int selectionNotices = 0;
  std::int64_t numberOfRowsInTableView(TableView&) override { return count; }
  // A cell handed back by makeViewWithIdentifier is reused; only freshly made cells raise `made`.
  std::shared_ptr<View> tableViewViewFor(TableView& table, const TableColumn*, std::int64_t row) override {
    auto cell = std::dynamic_pointer_cast<TextField>(table.makeViewWithIdentifier("cell"));
    if (!cell) {
      cell = TextField::label("");
      cell->identifier = "cell";
      ++made;
    }
    cell->stringValue = std::to_string(row);
    return cell;
  }
  void tableViewSelectionDidChange(TableView&) override { ++selectionNotices; }
};

struct ScrolledTable {
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>();
  std::shared_ptr<TableView> table = std::make_shared<TableView>();
  // 100 rows of 44 points in a 500 x 440 scroll view leave 10 rows in sight; layout runs after
  // reloadData so the visible rows get their views.
  ScrolledTable() {
    table->rowHeight = 44;
    table->dataSource = rows;
    table->delegate = rows;
    scroll->setDocumentView(table);
    scroll->frame = Rect{{0, 0}, {500, 440}};
    table->reloadData();
    scroll->layout();
  }
};

TEST(TableViewTest, OnlyRowsInSightHaveViewsAndTheyAreReused) {
  ScrolledTable s;
  auto& table = *s.table;
  // Height is 100 rows times 44, or 4400, and the width follows the 500-point scroll view.
  EXPECT_EQ(table.frame.size, (Size{500, 4400}));
  std::vector<std::int64_t> expected(10);
  for (int i = 0; i < 10; ++i) expected[i] = i;
  EXPECT_EQ(table.shownRows(), expected);
  const int made = s.rows->made;

  int notices = 0;
  s.scroll->contentView()->postsBoundsChangedNotifications = true;
  auto observation = s.scroll->contentView()->observeBoundsChange([&] { ++notices; });
  table.scrollRowToVisible(15);
  // Row 15 ends at 16 * 44 = 704, and the least scroll that shows it puts that end at the bottom,
  // 704 - 440 = 264, so rows 6 to 15 are shown.
  EXPECT_EQ(s.scroll->contentView()->boundsOrigin, (Point{0, 16 * 44 - 440}));
  EXPECT_EQ(table.shownRows().front(), 6);
  EXPECT_EQ(table.shownRows().back(), 15);
  // One notice, because posting bounds changes was turned on before the scroll.
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(s.rows->made, made) << "rows that left lent their views";
  EXPECT_EQ(table.viewAtRow(15, false)->displayedText(), "15");
  table.scrollRowToVisible(10);
  // Row 10 lies within rows 6 to 15, so no scroll happens and no notice is sent.
  EXPECT_EQ(notices, 1) << "already in sight";

  // Scrolling stops at the document's end; a row out of sight is made on request.
  s.scroll->scrollBy(1e6);
  // The scroll clamps at 4400 - 440 = 3960, the last position that still fills the view.
  EXPECT_EQ(s.scroll->contentView()->boundsOrigin.y, 4400 - 440);
  EXPECT_EQ(table.viewAtRow(0, false), nullptr);
  EXPECT_EQ(table.viewAtRow(0, true)->displayedText(), "0");
  EXPECT_EQ(table.rectOfRow(99), (Rect{{0, 99 * 44}, {500, 44}}));
  EXPECT_EQ(table.rowAtPoint({10, 99 * 44 + 1}), 99);
  // y = 4400 lies just past row 99's span from 4356 to 4400, so no row is there.
  EXPECT_EQ(table.rowAtPoint({10, 100 * 44}), -1);
}

TEST(TableViewTest, SelectionNoticesClicksAndReloads) {
  ScrolledTable s;
  auto& table = *s.table;
  table.allowsMultipleSelection = true;
  table.selectRowIndexes({3}, false);
  // Repeating the same selection changes nothing, so only one notice is sent.
  table.selectRowIndexes({3}, false);
  EXPECT_EQ(s.rows->selectionNotices, 1) << "no notice when nothing changed";
  table.selectRowIndexes({7}, true);
  table.selectRowIndexes({5}, true);
  EXPECT_EQ(table.selectedRowIndexes(), (std::set<std::int64_t>{3, 5, 7}));
  // selectedRow is the row selected last, 5, not the highest index.
  EXPECT_EQ(table.selectedRow(), 5) << "the last one selected";
  EXPECT_TRUE(table.rowViewAtRow(5, false)->selected);

  int actions = 0, doubles = 0;
  table.setAction("clicked", [&](View&) { ++actions; });
  table.setDoubleAction("doubleClicked", [&](View&) { ++doubles; });
  // A Command-click on a selected row removes it from the selection.
  table.clickRow(5, 1, Modifier::command);
  EXPECT_EQ(table.selectedRowIndexes(), (std::set<std::int64_t>{3, 7}));
  table.clickRow(8);
  table.clickRow(8, 2);
  // A plain click replaces the selection; of the three clicks, two send the action and one sends
  // the double action.
  EXPECT_EQ(table.selectedRowIndexes(), (std::set<std::int64_t>{8}));
  EXPECT_EQ(table.clickedRow(), 8);
  EXPECT_EQ(actions, 2);
  EXPECT_EQ(doubles, 1);

  // Rows that are gone leave the selection.
  s.rows->count = 5;
  table.reloadData();
  // Only rows 0 to 4 remain, so the selected row 8 drops out; the frame shrinks to 5 * 44 = 220.
  EXPECT_TRUE(table.selectedRowIndexes().empty());
  EXPECT_EQ(table.shownRows().size(), 5u);
  EXPECT_EQ(table.frame.size.height, 5 * 44);
}

struct FieldLog : TextFieldDelegate {
  std::vector<std::string> log;
  bool takeNewline = false;
  // Returning true tells the field that the delegate handled the command, which here happens only
  // for insertNewline: when takeNewline is set.
  bool controlTextViewDoCommandBySelector(EditableTextField& f, TextView&, std::string_view s) override {
    log.push_back(f.identifier + " " + std::string(s));
    return takeNewline && s == "insertNewline:";
  }
  void controlTextDidChange(EditableTextField& f) override { log.push_back(f.identifier + " changed " + f.stringValue); }
  void controlTextDidEndEditing(EditableTextField& f) override { log.push_back(f.identifier + " ended " + f.stringValue); }
};

struct TwoFields {
  Application app;
  Window window{Rect{{0, 0}, {400, 300}}};
  std::shared_ptr<View> root = std::make_shared<View>();
  std::shared_ptr<EditableTextField> a = std::make_shared<EditableTextField>();
  std::shared_ptr<EditableTextField> b = std::make_shared<EditableTextField>();
  std::shared_ptr<FieldLog> delegate = std::make_shared<FieldLog>();
  TwoFields() {
    a->identifier = "a";
    // Two Hangul syllables around an emoji: 1 + 2 + 1 = 4 UTF-16 units.
    a->stringValue = "가😀나";
    b->identifier = "b";
    b->stringValue = "b";
    a->delegate = delegate;
    b->delegate = delegate;
    // The nextKeyView links form a loop, so Tab and Shift-Tab move between the two fields.
    a->nextKeyView = b;
    b->nextKeyView = a;
    window.setContentView(root);
    root->addSubview(a);
    root->addSubview(b);
  }
  // While a field is being edited, the window's first responder is its field editor, a TextView,
  // not the field.
  TextView* editor() const { return dynamic_cast<TextView*>(window.firstResponder()); }
  void key(std::uint16_t code, std::uint64_t mods = 0) { app.sendKeyDown(window, KeyEvent::key(code, mods)); }
};

TEST(FieldEditorTest, EditingCountsUtf16AndKeepsCharactersWhole) {
  TwoFields f;
  ASSERT_TRUE(makeFirstResponder(f.window, f.a.get()));
  TextView* editor = f.editor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->editedField(), f.a);
  EXPECT_EQ(f.a->currentEditor(), editor);
  EXPECT_EQ(editor->selectedRange(), (TextRange{0, 4})) << "the whole text, the emoji two units";
  f.key(KeyCode::rightArrow);
  EXPECT_EQ(editor->selectedRange(), (TextRange{4, 0}));
  f.key(KeyCode::leftArrow);
  // Left from 4 stops at 3, before the last syllable; Delete then removes units 1 to 3, the whole
  // emoji, leaving the caret at 1.
  f.key(KeyCode::deleteKey);
  EXPECT_EQ(editor->string(), "가나") << "the emoji goes whole";
  EXPECT_EQ(editor->selectedRange(), (TextRange{1, 0}));
  // Typing at caret 1 inserts between the two syllables.
  f.app.sendKeyDown(f.window, KeyEvent::typing("다"));
  EXPECT_EQ(f.a->stringValue, "가다나");
  // Option-Return inserts a newline at caret 2 instead of ending the editing.
  f.key(KeyCode::returnKey, Modifier::option);  // a line break the field keeps
  EXPECT_EQ(f.a->stringValue, "가다\n나");
  EXPECT_EQ(f.delegate->log.back(), "a changed 가다\n나");
}

TEST(FieldEditorTest, ReturnAndTabEndTheEditingAndTabMovesOn) {
  TwoFields f;
  makeFirstResponder(f.window, f.a.get());
  f.key(KeyCode::tab);
  // The delegate sees insertTab: first, then the editing ends with the text unchanged and focus
  // moves to b.
  EXPECT_EQ(f.delegate->log, (std::vector<std::string>{"a insertTab:", "a ended 가😀나"}));
  ASSERT_TRUE(f.editor());
  EXPECT_EQ(f.editor()->editedField(), f.b);
  EXPECT_EQ(f.a->currentEditor(), nullptr);
  f.key(KeyCode::tab, Modifier::shift);
  EXPECT_EQ(f.editor()->editedField(), f.a) << "back to the field before";

  // A command the delegate takes skips the standard behaviour.
  f.delegate->log.clear();
  f.delegate->takeNewline = true;
  f.key(KeyCode::returnKey);
  // With the delegate taking insertNewline:, the field does not end editing and logs nothing more.
  EXPECT_EQ(f.delegate->log, (std::vector<std::string>{"a insertNewline:"}));
  f.delegate->takeNewline = false;
  // Without the delegate taking it, Return ends the editing and leaves the window with no first
  // responder.
  f.key(KeyCode::returnKey);
  EXPECT_EQ(f.delegate->log.back(), "a ended 가😀나");
  EXPECT_EQ(f.window.firstResponder(), nullptr);

  // Focus moving elsewhere ends the editing; abortEditing drops the text.
  makeFirstResponder(f.window, f.b.get());
  f.app.sendKeyDown(f.window, KeyEvent::typing("!"));
  f.delegate->log.clear();
  makeFirstResponder(f.window, f.root.get());
  // Starting an edit selects all of b, so the typed "!" replaces "b", and focus moving to root
  // ends the editing with that text.
  EXPECT_EQ(f.delegate->log, (std::vector<std::string>{"b ended !"}));
  makeFirstResponder(f.window, f.b.get());
  f.app.sendKeyDown(f.window, KeyEvent::typing("?"));
  f.b->stringValue = "kept";
  // abortEditing ends the editing without writing the editor's text back, so "kept" survives and
  // the typed "?" is lost; it returns true only while editing is active.
  EXPECT_TRUE(f.b->abortEditing());
  EXPECT_EQ(f.b->stringValue, "kept");
  EXPECT_EQ(f.window.firstResponder(), nullptr);
  EXPECT_FALSE(f.b->abortEditing());

  // Escape is not a field's: it goes on up the chain and ends in the beep.
  makeFirstResponder(f.window, f.a.get());
  // Escape is neither handled by the field editor nor a key equivalent, so it beeps and the
  // editing continues.
  f.key(KeyCode::escape);
  EXPECT_EQ(f.app.beepCount(), 1);
  EXPECT_TRUE(f.editor());
}

TEST(FieldEditorTest, ALabelIsNotEdited) {
  TwoFields f;
  f.a->editable = false;
  f.a->selectable = false;
  makeFirstResponder(f.window, f.a.get());
  // A field that is neither editable nor selectable becomes first responder itself, with no field
  // editor attached.
  EXPECT_EQ(f.window.firstResponder(), f.a.get());
  EXPECT_EQ(f.a->currentEditor(), nullptr);
}

}  // namespace
}  // namespace quillomark::platform
