// The editor's table (data source, selection, clicks), its search and
// replace, and the commands the text fields' field editor sends.
#include <algorithm>

#include "SubtitleReviewEditor/ReviewText.hpp"
#include "SubtitleReviewEditor/ReviewTransport.hpp"
#include "SubtitleReviewEditor/SearchCursor.hpp"
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "platform/format.hpp"
#include "platform/responder.hpp"

namespace quillomark::extension {

using namespace platform;
using Editor = SubtitleReviewEditorView;

namespace {


}  // namespace

ReviewCellContext Editor::cellContext() {
  return ReviewCellContext{
      .model = *model_,
      .bundle = services.platform.bundle,
      .editingRow = editingRow_,
      .highlightedText = [this](std::int64_t row, const std::string& text) { return search_.highlightedText(row, text); },
      .chipAction = action(&Editor::chipClicked),
      .textDelegate = std::static_pointer_cast<Editor>(shared_from_this()),
  };
}

void Editor::focus(View* view) {
  if (Window* w = window()) makeFirstResponder(*w, view);
}

// ---- Data source and delegate ----

std::int64_t Editor::numberOfRowsInTableView(TableView&) { return static_cast<std::int64_t>(model_->rows().size()); }

std::shared_ptr<TableRowView> Editor::tableViewRowViewForRow(TableView& table, std::int64_t) {
  return reviewRowView(table);
}

std::shared_ptr<View> Editor::tableViewViewFor(TableView& table, const TableColumn*, std::int64_t row) {
  return reviewCell(table, row, cellContext());
}

void Editor::tableViewSelectionDidChange(TableView& table) {
  selectionJustChanged = true;
  if (table.numberOfSelectedRows() != 1) return;
  const std::int64_t row = table.selectedRow();
  if (!isRow(row) || row == highlightedRow) return;
  highlightedRow = row;
  followSuspended = false;
  followPill->hidden = true;
  seekPlayerExactly(model_->rows()[static_cast<std::size_t>(row)].start);
}

// ---- Clicks ----

void Editor::chipClicked(View& sender) {
  const std::int64_t row = sender.tag;
  if (!isRow(row)) return;
  selectRow(row);
  seekPlayerExactly(model_->rows()[static_cast<std::size_t>(row)].start);
}

bool Editor::mouseInTextZone() const {
  const Window* w = window();
  const Point inWindow = w ? services.application.mouseLocationInWindow(*w) : Point{};
  const Point p = convertFromWindow(*tableView_, inWindow);
  return p.x >= REVIEW_TEXT_LEADING && p.x <= tableView_->frame.size.width - REVIEW_TEXT_TRAILING_INSET;
}

void Editor::tableClicked() {
  const std::int64_t row = tableView_->clickedRow();
  // The first click on a row selects it; a second click on its text edits.
  if (isRow(row) && !selectionJustChanged && row == tableView_->selectedRow() && mouseInTextZone()) beginEditing(row);
  selectionJustChanged = false;
}

void Editor::tableDoubleClicked() {
  const std::int64_t row = tableView_->clickedRow();
  if (isRow(row) && mouseInTextZone()) beginEditing(row);
}

// ---- The field editor's commands ----

bool Editor::controlTextViewDoCommandBySelector(EditableTextField& field, TextView& fieldEditor,
                                                std::string_view selector) {
  if (auto handled = search_.fieldCommand(field, selector)) return *handled;
  if (field.identifier != "textCell" || editingRow_ < 0) return false;
  if (selector == "insertTab:" || selector == "insertBacktab:") {
    commitEditAndMove(editingRow_, selector == "insertTab:" ? 1 : -1, fieldEditor);
    return true;
  }
  if (selector == "insertLineBreak:" || selector == "insertNewlineIgnoringFieldEditor:" ||
      (selector == "insertNewline:" && services.application.currentEventHasShift()))
    return splitAtCaret(editingRow_, fieldEditor);
  if (selector == "cancelOperation:") {
    endEditing(true);
    return true;
  }
  // Plain Return ends the field's editing, which commits the text.
  return false;
}

void Editor::controlTextDidChange(EditableTextField& field) { search_.fieldDidChange(field); }

void Editor::controlTextDidEndEditing(EditableTextField& field) {
  if (search_.fieldDidEndEditing(field)) return;
  if (field.identifier == "textCell") {
    if (editingRow_ >= 0 && field.tag == editingRow_) {
      model_->setRowText(field.tag, field.stringValue);
      endEditing(false);
    }
  }
}

void Editor::commitEditAndMove(std::int64_t row, int direction, TextView& fieldEditor) {
  model_->setRowText(row, fieldEditor.string());
  editingRow_ = -1;
  removeEditKeyMonitor();
  abortRowFieldEditing(row);
  saveEdited();
  refreshCountLabel();
  if (isRow(row)) tableView_->reloadDataForRows({row});
  const std::int64_t target = row + direction;
  if (!isRow(target)) focus(tableView_.get());
  else beginEditing(target);
}

bool Editor::splitAtCaret(std::int64_t row, TextView& fieldEditor) {
  const std::string text = fieldEditor.string();
  const std::size_t caret = fieldEditor.selectedRange().location;
  editingRow_ = -1;
  removeEditKeyMonitor();
  focus(tableView_.get());
  model_->setRowText(row, text);
  // The row keeps the text without its leading blanks, so the caret moves
  // back by as many characters.
  const std::size_t leading = characterCount(text + "x") - characterCount(trimBlanks(text + "x"));
  const std::size_t offset = characterOffsetForUTF16Location(text, caret);
  const bool split = offset > leading && model_->splitRow(row, static_cast<std::int64_t>(offset - leading));
  if (split) {
    refreshAfterEdit(row + 1, false);
  } else {
    beep();
    // The edit ended with the typed text kept: it is saved like any other
    // committed text, and the cell shows it as stored.
    saveEdited();
    refreshCountLabel();
    if (isRow(row)) tableView_->reloadDataForRows({row});
  }
  return split;
}

// ---- Selection and scrolling ----

void Editor::selectRow(std::int64_t row) {
  if (!isRow(row)) return;
  highlightedRow = row;
  followSuspended = false;
  followPill->hidden = true;
  programmaticScroll = true;
  tableView_->selectRowIndexes({row}, false);
  tableView_->scrollRowToVisible(row);
  programmaticScroll = false;
}

void Editor::centerRow(std::int64_t row) {
  ClipView* clip = tableView_->enclosingClipView();
  ScrollView* scroll = tableView_->enclosingScrollView();
  if (!clip || !scroll) return;
  const double clipHeight = clip->frame.size.height;
  const double y = std::max(0.0, std::min(tableView_->frame.size.height - clipHeight,
                                          tableView_->rectOfRow(row).midY() - clipHeight / 2));
  programmaticScroll = true;
  clip->scrollToPoint(Point{0, y});
  scroll->reflectScrolledClipView(*clip);
  programmaticScroll = false;
}


// ---- Follow ----

void Editor::scrollChanged() {
  // Only the user's scroll during playback takes the table away from the
  // playhead; scrolling while paused never does.
  if (programmaticScroll || !transport_.isPlaying() || followSuspended) return;
  followSuspended = true;
  followPill->hidden = false;
}

void Editor::resumeFollow() {
  followSuspended = false;
  followPill->hidden = true;
  const double t = transport_.currentTime();
  if (auto row = transportRowAt(model_->rows(), t)) {
    programmaticScroll = true;
    tableView_->scrollRowToVisible(*row);
    programmaticScroll = false;
  }
}

// ---- Search and replace, in their part ----

void Editor::replaceOne() { search_.replaceOne(); }
void Editor::replaceAllClicked() { search_.replaceAll(); }
void Editor::toggleSearchBar() { search_.toggle(); }
void Editor::stepSearchMatch(std::int64_t delta) { search_.step(delta); }

}  // namespace quillomark::extension
