// The table part: the key map's handlers, the table in its scroll view,
// selection and follow, clicks, and editing a row's text in its cell.
#include "SubtitleReviewEditor/ReviewTable.hpp"

#include <algorithm>

#include "SubtitleReviewEditor/ReviewText.hpp"
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "platform/responder.hpp"

namespace quillomark::extension {

using namespace platform;
using Editor = SubtitleReviewEditorView;

namespace {

// What each command of the key map does in the editor.
struct KeyCommandHandler {
  ReviewKeyCommand command;
  void (*run)(Editor& editor, const ReviewKeyBinding& binding);
};

// One entry for each of the 18 commands. `connectKeyTable` installs each entry's function as the
// table's handler for that command. The binding's argument is passed only to the commands that
// take one.
const KeyCommandHandler KEY_COMMAND_HANDLERS[] = {
    {ReviewKeyCommand::togglePlay, [](Editor& e, const ReviewKeyBinding&) { e.togglePlayback(); }},
    {ReviewKeyCommand::shuttleReverse, [](Editor& e, const ReviewKeyBinding&) { e.shuttleReverse(); }},
    {ReviewKeyCommand::shuttleStop, [](Editor& e, const ReviewKeyBinding&) { e.shuttleStop(); }},
    {ReviewKeyCommand::shuttleForward, [](Editor& e, const ReviewKeyBinding&) { e.shuttleForward(); }},
    {ReviewKeyCommand::seekBy, [](Editor& e, const ReviewKeyBinding& b) { e.seekBy(b.seconds); }},
    {ReviewKeyCommand::mergeNext, [](Editor& e, const ReviewKeyBinding&) { e.mergeSelectedWithNext(); }},
    {ReviewKeyCommand::mergePrevious, [](Editor& e, const ReviewKeyBinding&) { e.mergeSelectedWithPrevious(); }},
    {ReviewKeyCommand::deleteRows, [](Editor& e, const ReviewKeyBinding&) { e.deleteSelectedRanges(); }},
    {ReviewKeyCommand::beginEdit,
     [](Editor& e, const ReviewKeyBinding&) { e.beginEditing(e.tableView()->selectedRow()); }},
    {ReviewKeyCommand::jumpFirst, [](Editor& e, const ReviewKeyBinding&) { e.jumpToEdge(true); }},
    {ReviewKeyCommand::jumpLast, [](Editor& e, const ReviewKeyBinding&) { e.jumpToEdge(false); }},
    {ReviewKeyCommand::jumpOutlier, [](Editor& e, const ReviewKeyBinding& b) { e.jumpToOutlier(b.forward); }},
    {ReviewKeyCommand::pageMove, [](Editor& e, const ReviewKeyBinding& b) { e.pageMove(b.amount); }},
    {ReviewKeyCommand::showKeymap, [](Editor& e, const ReviewKeyBinding&) { e.helpClicked(); }},
    {ReviewKeyCommand::cyclePreview, [](Editor& e, const ReviewKeyBinding&) { e.cyclePreviewClicked(); }},
    {ReviewKeyCommand::addMarker, [](Editor& e, const ReviewKeyBinding&) { e.toggleMarkerAtPlayhead(); }},
    {ReviewKeyCommand::deleteSubtitleOnly, [](Editor& e, const ReviewKeyBinding&) { e.deleteSelectedSubtitlesOnly(); }},
    {ReviewKeyCommand::prevNextSubtitle,
     [](Editor& e, const ReviewKeyBinding& b) { b.amount < 0 ? e.jumpToPreviousSubtitle() : e.jumpToNextSubtitle(); }},
};

}  // namespace

// Removes the key monitor, so the application no longer calls it once the table is gone.
ReviewTable::~ReviewTable() { removeEditKeyMonitor(); }

void ReviewTable::followPlayhead(std::int64_t row) {
  // Follow: the row under the playhead becomes the selection, unless the
  // user is editing or has scrolled away.
  if (row == highlightedRow_ || editingRow_ >= 0 || followSuspended_) return;
  // Named first, so the selection handler takes the change as the editor's
  // own and does not seek.
  highlightedRow_ = row;
  // Marked as the editor's own scroll, so that `scrollChanged` does not suspend following.
  programmaticScroll_ = true;
  tableView_->selectRowIndexes({row}, false);
  tableView_->scrollRowToVisible(row);
  programmaticScroll_ = false;
}

void ReviewTable::buildFollowPill() {
  followPill_->title = editor_.localized("ext.subtitleReview.followPill", "↓ 현재 자막으로");
  followPill_->bezelStyle = BezelStyle::rounded;
  followPill_->controlSize = ControlSize::small;
  followPill_->setAction("resumeFollow", editor_.action(&Editor::resumeFollow));
  followPill_->hidden = true;
}

// `editingRow` is copied when the context is made. `highlightedText` forwards each row to the
// search bar when the cell draws.
ReviewCellContext ReviewTable::cellContext() {
  return ReviewCellContext{
      .model = *editor_.model_,
      .bundle = editor_.services_.platform.bundle,
      .editingRow = editingRow_,
      .highlightedText = [this](std::int64_t row,
                                const std::string& text) { return editor_.search_.highlightedText(row, text); },
      .chipAction = editor_.action(&Editor::chipClicked),
      .textDelegate = std::static_pointer_cast<Editor>(editor_.shared_from_this()),
  };
}

void ReviewTable::selectionDidChange(TableView& table) {
  // Tells `tableClicked` that this click changed the selection, so the same click does not also
  // start editing.
  selectionJustChanged_ = true;
  if (table.numberOfSelectedRows() != 1) return;
  const std::int64_t row = table.selectedRow();
  // Only one selected row seeks, and only when it differs from `highlightedRow_`; `followPlayhead`
  // sets `highlightedRow_` first for that reason.
  if (!editor_.isRow(row) || row == highlightedRow_) return;
  highlightedRow_ = row;
  followSuspended_ = false;
  followPill_->hidden = true;
  editor_.seekPlayerExactly(editor_.model_->rows()[static_cast<std::size_t>(row)].start);
}

void ReviewTable::chipClicked(View& sender) {
  // The chip's tag is its row index.
  const std::int64_t row = sender.tag;
  if (!editor_.isRow(row)) return;
  selectRow(row);
  editor_.seekPlayerExactly(editor_.model_->rows()[static_cast<std::size_t>(row)].start);
}

// The text zone is the band from `REVIEW_TEXT_LEADING` to the table width minus
// `REVIEW_TEXT_TRAILING_INSET`. Without a window, the origin is used.
bool ReviewTable::mouseInTextZone() const {
  const Window* w = editor_.window();
  const Point inWindow = w ? editor_.services_.application.mouseLocationInWindow(*w) : Point{};
  const Point p = convertFromWindow(*tableView_, inWindow);
  return p.x >= REVIEW_TEXT_LEADING && p.x <= tableView_->frame.size.width - REVIEW_TEXT_TRAILING_INSET;
}

void ReviewTable::tableClicked() {
  const std::int64_t row = tableView_->clickedRow();
  // The first click on a row selects it; a second click on its text edits.
  if (editor_.isRow(row) && !selectionJustChanged_ && row == tableView_->selectedRow() && mouseInTextZone())
    beginEditing(row);
  // Reset after every click, so the next click on the same row can edit.
  selectionJustChanged_ = false;
}

void ReviewTable::tableDoubleClicked() {
  const std::int64_t row = tableView_->clickedRow();
  if (editor_.isRow(row) && mouseInTextZone()) beginEditing(row);
}

// Used by Tab and Shift-Tab. It stores the typed text, ends the edit and saves, then edits the
// neighbouring row. Past either end it focuses the table instead; for example, Shift-Tab on row 0
// gives target -1.
void ReviewTable::commitEditAndMove(std::int64_t row, int direction, TextView& fieldEditor) {
  editor_.model_->setRowText(row, fieldEditor.string());
  // Cleared before the field's editing is aborted, so that the end-of-editing notice which may
  // follow is ignored by `textCellDidEndEditing`.
  editingRow_ = -1;
  removeEditKeyMonitor();
  abortRowFieldEditing(row);
  editor_.saveEdited();
  editor_.refreshCountLabel();
  if (editor_.isRow(row)) tableView_->reloadDataForRows({row});
  const std::int64_t target = row + direction;
  if (!editor_.isRow(target)) editor_.focus(tableView_.get());
  else beginEditing(target);
}

bool ReviewTable::splitAtCaret(std::int64_t row, TextView& fieldEditor) {
  const std::string text = fieldEditor.string();
  const std::size_t caret = fieldEditor.selectedRange().location;
  editingRow_ = -1;
  removeEditKeyMonitor();
  editor_.focus(tableView_.get());
  editor_.model_->setRowText(row, text);
  // The row keeps the text without its leading blanks, so the caret moves
  // back by as many characters.
  const std::size_t leading = characterCount(text + "x") - characterCount(trimBlanks(text + "x"));
  const std::size_t offset = characterOffsetForUTF16Location(text, caret);
  // The caret must be past the leading blanks, or the first half would be empty and no split is
  // attempted.
  const bool split = offset > leading && editor_.model_->splitRow(row, static_cast<std::int64_t>(offset - leading));
  if (split) {
    editor_.refreshAfterEdit(row + 1, false);
  } else {
    editor_.beep();
    // The edit ended with the typed text kept: it is saved like any other
    // committed text, and the cell shows it as stored.
    editor_.saveEdited();
    editor_.refreshCountLabel();
    if (editor_.isRow(row)) tableView_->reloadDataForRows({row});
  }
  return split;
}

void ReviewTable::selectRow(std::int64_t row) {
  if (!editor_.isRow(row)) return;
  highlightedRow_ = row;
  followSuspended_ = false;
  followPill_->hidden = true;
  programmaticScroll_ = true;
  tableView_->selectRowIndexes({row}, false);
  tableView_->scrollRowToVisible(row);
  programmaticScroll_ = false;
}

// Scrolls so that the row's middle is in the middle of the clip view, clamped between 0 and the
// table height minus the clip height. For example, with a clip of 400 and a row middle of 150, y
// is −50, which becomes 0.
void ReviewTable::centerRow(std::int64_t row) {
  ClipView* clip = tableView_->enclosingClipView();
  ScrollView* scroll = tableView_->enclosingScrollView();
  if (!clip || !scroll) return;
  const double clipHeight = clip->frame.size.height;
  const double y = std::max(
      0.0, std::min(tableView_->frame.size.height - clipHeight, tableView_->rectOfRow(row).midY() - clipHeight / 2));
  programmaticScroll_ = true;
  clip->scrollToPoint(Point{0, y});
  scroll->reflectScrolledClipView(*clip);
  programmaticScroll_ = false;
}

void ReviewTable::scrollChanged() {
  // Only the user's scroll during playback takes the table away from the
  // playhead; scrolling while paused never does.
  if (programmaticScroll_ || !editor_.transport_.isPlaying() || followSuspended_) return;
  followSuspended_ = true;
  followPill_->hidden = false;
}

// Only scrolls to the row under the current time. It leaves `highlightedRow_` alone, so the next
// `followPlayhead` call selects that row.
void ReviewTable::resumeFollow() {
  followSuspended_ = false;
  followPill_->hidden = true;
  const double t = editor_.transport_.currentTime();
  if (auto row = transportRowAt(editor_.model_->rows(), t)) {
    programmaticScroll_ = true;
    tableView_->scrollRowToVisible(*row);
    programmaticScroll_ = false;
  }
}

// The open edit's text lives in the window's field editor. If the first responder is not a text
// view, nothing is stored and the edit stays open.
void ReviewTable::commitOpenEdit() {
  if (editingRow_ < 0) return;
  Window* w = editor_.window();
  auto* fieldEditor = w ? dynamic_cast<TextView*>(w->firstResponder()) : nullptr;
  if (!fieldEditor) return;
  editor_.model_->setRowText(editingRow_, fieldEditor->string());
  endEditing(false);
}

// Any open edit is committed first. `viewAtRow` with `true` creates the cell if needed. The caret
// is placed at the end of the text, and the Shift-Space monitor is installed.
void ReviewTable::beginEditing(std::int64_t row) {
  if (!editor_.isRow(row)) return;
  commitOpenEdit();
  selectRow(row);
  View* cell = tableView_->viewAtRow(row, true);
  if (!cell) return;
  // A strong reference to the cell for the rest of this method.
  const auto keep = cell->shared_from_this();
  auto* field = dynamic_cast<EditableTextField*>(cell->findByIdentifier("textCell"));
  if (!field) return;
  editingRow_ = row;
  // Kept so that Esc can restore the text as it was before the edit.
  editingOriginalText_ = editor_.model_->rows()[static_cast<std::size_t>(row)].text;
  field->editable = true;
  field->selectable = true;
  editor_.focus(field);
  if (TextView* fieldEditor = field->currentEditor()) fieldEditor->setSelectedRange({fieldEditor->length(), 0});
  installEditKeyMonitor();
}

void ReviewTable::abortRowFieldEditing(std::int64_t row) {
  View* cell = tableView_->viewAtRow(row, false);
  if (auto* field = cell ? dynamic_cast<EditableTextField*>(cell->findByIdentifier("textCell")) : nullptr)
    field->abortEditing();
}

// Reverting writes the original text back into the model. The row is saved and reloaded either
// way.
void ReviewTable::endEditing(bool revert) {
  if (editingRow_ < 0) return;
  const std::int64_t row = editingRow_;
  editingRow_ = -1;
  removeEditKeyMonitor();
  abortRowFieldEditing(row);
  if (revert) editor_.model_->setRowText(row, editingOriginalText_);
  editor_.saveEdited();
  editor_.refreshCountLabel();
  if (editor_.isRow(row)) tableView_->reloadDataForRows({row});
  editor_.refreshOverlay();
  editor_.focus(tableView_.get());
}

void ReviewTable::installEditKeyMonitor() {
  removeEditKeyMonitor();
  editKeyMonitor_ = editor_.services_.application.addLocalKeyDownMonitor(
      [weak = editor_.weakSelf()](const KeyEvent& event) -> std::optional<KeyEvent> {
        auto self = weak.lock();
        // With the editor gone, or no edit open, every key passes through unchanged.
        if (!self || self->table_.editingRow_ < 0) return event;
        constexpr std::uint64_t considered =
            Modifier::capsLock | Modifier::shift | Modifier::control | Modifier::option | Modifier::command;
        // Shift-Space plays and pauses while the text is edited.
        if (event.keyCode == KeyCode::space && (event.deviceIndependentFlags() & considered) == Modifier::shift) {
          self->transport_.togglePlayback();
          return std::nullopt;
        }
        return event;
      });
}

void ReviewTable::removeEditKeyMonitor() {
  if (editKeyMonitor_) editor_.services_.application.removeMonitor(*editKeyMonitor_);
  editKeyMonitor_.reset();
}

void ReviewTable::connectKeyTable() {
  // Every handler holds the editor weakly: the table never keeps it alive.
  for (const KeyCommandHandler& h : KEY_COMMAND_HANDLERS)
    tableView_->setHandler(h.command, [weak = editor_.weakSelf(), run = h.run](const ReviewKeyBinding& binding) {
      if (auto self = weak.lock()) run(*self, binding);
    });
}

void ReviewTable::buildTable() {
  auto& t = *tableView_;
  t.style = TableViewStyle::fullWidth;
  t.allowsMultipleSelection = true;
  t.rowHeight = REVIEW_ROW_HEIGHT;
  t.backgroundColor = Color::white(0.115);
  t.usesAlternatingRowBackgroundColors = false;
  t.usesAutomaticRowHeights = false;
  t.dataSource = std::static_pointer_cast<Editor>(editor_.shared_from_this());
  t.delegate = std::static_pointer_cast<Editor>(editor_.shared_from_this());
  t.hasHeaderView = false;
  t.showsGridLines = false;
  t.intercellSpacing = Size{0, 0};
  t.selectionHighlightStyle = SelectionHighlightStyle::regular;
  t.setAction("tableClicked", editor_.action(&Editor::tableClicked));
  t.setDoubleAction("tableDoubleClicked", editor_.action(&Editor::tableDoubleClicked));
  // One column that follows the table's width, never narrower than 300.
  t.columns = {TableColumn{.identifier = "row", .width = 300, .minWidth = 300, .resizesWithTable = true}};
  t.columnAutoresizingStyle = ColumnAutoresizingStyle::lastColumnOnly;

  scrollView_->setDocumentView(tableView_);
  scrollView_->hasVerticalScroller = true;
  scrollView_->drawsBackground = false;
  scrollView_->automaticallyAdjustsContentInsets = false;
  scrollView_->contentInsets = EdgeInsets{0, 0, 8, 0};
  scrollView_->contentView()->postsBoundsChangedNotifications = true;
  // Bounds changes of the clip view feed `scrollChanged`. The observer holds the editor weakly.
  scrollObservation_ = scrollView_->contentView()->observeBoundsChange([weak = editor_.weakSelf()] {
    if (auto self = weak.lock()) self->table_.scrollChanged();
  });
  tableView_->reloadData();
}

// Returns true when the command was handled here. Tab and Shift-Tab move to the neighbouring row,
// a line break or Shift-Return splits at the caret, and Esc reverts.
bool ReviewTable::textCellCommand(EditableTextField& field, TextView& fieldEditor, std::string_view selector) {
  if (field.identifier != "textCell" || editingRow_ < 0) return false;
  if (selector == "insertTab:" || selector == "insertBacktab:") {
    commitEditAndMove(editingRow_, selector == "insertTab:" ? 1 : -1, fieldEditor);
    return true;
  }
  if (selector == "insertLineBreak:" || selector == "insertNewlineIgnoringFieldEditor:" ||
      (selector == "insertNewline:" && editor_.services_.application.currentEventHasShift()))
    return splitAtCaret(editingRow_, fieldEditor);
  if (selector == "cancelOperation:") {
    endEditing(true);
    return true;
  }
  // Plain Return ends the field's editing, which commits the text.
  return false;
}

void ReviewTable::textCellDidEndEditing(EditableTextField& field) {
  // A notice from a cell of another row is ignored, as is a notice that arrives after editing has
  // ended.
  if (field.identifier != "textCell" || editingRow_ < 0 || field.tag != editingRow_) return;
  editor_.model_->setRowText(field.tag, field.stringValue);
  endEditing(false);
}

}  // namespace quillomark::extension
