// The editor's table (data source, selection, clicks), its search and
// replace, and the commands the text fields' field editor sends.
#include <algorithm>

#include "SubtitleReviewEditor/ReviewText.hpp"
#include "SubtitleReviewEditor/SearchCursor.hpp"
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "platform/format.hpp"
#include "platform/responder.hpp"

namespace quillomark::extension {

using namespace platform;
using Editor = SubtitleReviewEditorView;

namespace {

const Color MATCH_COLOR = Color::rgb(1.0, 0.85, 0.4, 1);

}  // namespace

ReviewCellContext Editor::cellContext() {
  return ReviewCellContext{
      .model = *model_,
      .bundle = services.platform.bundle,
      .editingRow = editingRow_,
      .highlightedText = [this](std::int64_t row, const std::string& text) { return highlightedText(row, text); },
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

// ---- Search ----

bool Editor::searchBarOpen() const { return searchBarHeight && searchBarHeight->constant > 0; }

void Editor::refreshSearch(bool keep, bool jump) {
  searchMatches = model_->findMatches(searchField->stringValue);
  searchCursor = refreshedSearchCursor(searchCursor, searchMatches.size(), keep);
  updateMatchLabel();
  tableView_->reloadData();
  if (jump && searchCursor >= 0) showCurrentMatch();
}

void Editor::updateMatchLabel() {
  matchLabel->stringValue = searchMatchLabel(searchCursor, searchMatches.size(), searchField->stringValue.empty());
}

void Editor::showCurrentMatch() {
  if (searchCursor < 0 || static_cast<std::size_t>(searchCursor) >= searchMatches.size()) return;
  const std::int64_t row = searchMatches[static_cast<std::size_t>(searchCursor)].row;
  if (!isRow(row)) return;
  selectRow(row);
  centerRow(row);
  seekPlayerExactly(model_->rows()[static_cast<std::size_t>(row)].start);
  tableView_->reloadData();
}

std::optional<AttributedString> Editor::highlightedText(std::int64_t row, const std::string& text) const {
  std::vector<std::size_t> mine;
  for (std::size_t i = 0; i < searchMatches.size(); ++i)
    if (searchMatches[i].row == row) mine.push_back(i);
  if (mine.empty()) return std::nullopt;

  const Font font = Font::system(13);
  const Color white = Color::named(SystemColor::white);
  const FoldedText offsets(text);
  auto byteAt = [&](std::size_t unit) -> std::optional<std::size_t> {
    auto it = std::lower_bound(offsets.utf16At.begin(), offsets.utf16At.end(), unit);
    if (it == offsets.utf16At.end() || *it != unit) return std::nullopt;
    return offsets.byteAt[static_cast<std::size_t>(it - offsets.utf16At.begin())];
  };

  AttributedString out;
  std::size_t written = 0;  // bytes of `text` already in runs
  auto plain = [&](std::size_t upTo) {
    if (upTo > written) out.runs.push_back(TextRun{text.substr(written, upTo - written), font, white, {}});
    written = std::max(written, upTo);
  };
  for (std::size_t i : mine) {
    const auto& m = searchMatches[i];
    const auto from = byteAt(m.range.location);
    const auto to = byteAt(m.range.location + m.range.length);
    if (!from || !to || *from < written || *to <= *from) continue;  // outside the text, or stale
    plain(*from);
    TextRun run{text.substr(*from, *to - *from), font, MATCH_COLOR, {}};
    if (static_cast<std::int64_t>(i) == searchCursor) {
      run.color = Color::named(SystemColor::black);
      run.backgroundColor = MATCH_COLOR;
    }
    out.runs.push_back(std::move(run));
    written = *to;
  }
  plain(text.size());
  return out;
}

void Editor::replaceOne() {
  if (searchCursor == -1) refreshSearch(false, true);
  if (searchCursor < 0 || static_cast<std::size_t>(searchCursor) >= searchMatches.size()) {
    beep();
    return;
  }
  const SearchMatch current = searchMatches[static_cast<std::size_t>(searchCursor)];
  const std::string replacement = replaceField->stringValue;
  if (!model_->replaceMatch(current.row, current.range, replacement)) {
    beep();
    return;
  }
  saveEdited();
  refreshCountLabel();
  searchMatches = model_->findMatches(searchField->stringValue);
  searchCursor = searchCursorAfterReplace(searchMatches, current.row, current.range.location, utf16Length(replacement));
  updateMatchLabel();
  tableView_->reloadData();
  if (searchCursor >= 0) showCurrentMatch();
}

void Editor::replaceAllClicked() {
  const std::int64_t n = model_->replaceAll(searchField->stringValue, replaceField->stringValue);
  if (n < 1) {
    beep();
    return;
  }
  saveEdited();
  refreshCountLabel();
  refreshSearch(false, true);
  showNotice(formatString(localized("ext.subtitleReview.replacedNotice", "%d개 자막에서 바꿈 (⌘Z 로 복구)"), {n}));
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
  const bool search = field.identifier == "searchField";
  if (search || field.identifier == "replaceField") {
    if (selector == "insertNewline:") {
      if (search) {
        refreshSearch(true, true);
        stepSearchMatch(services.application.currentEventHasShift() ? -1 : 1);
      } else {
        replaceOne();
      }
      return true;
    }
    if (selector == "insertNewlineIgnoringFieldEditor:" || selector == "insertLineBreak:") {
      if (search) return false;
      replaceAllClicked();
      return true;
    }
    if (selector == "cancelOperation:") {
      toggleSearchBar();
      return true;
    }
    if (selector == "moveDown:" || selector == "moveToRightEndOfLine:") {
      stepSearchMatch(1);
      return true;
    }
    if (selector == "moveUp:" || selector == "moveToLeftEndOfLine:") {
      stepSearchMatch(-1);
      return true;
    }
    return false;
  }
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

void Editor::controlTextDidChange(EditableTextField& field) {
  if (field.identifier == "searchField") refreshSearch(false, true);
}

void Editor::controlTextDidEndEditing(EditableTextField& field) {
  if (field.identifier == "searchField") {
    // Closing the bar ends the field's editing too; a closed bar keeps no
    // matches.
    if (searchBarOpen()) refreshSearch(true, true);
  } else if (field.identifier == "textCell") {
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

}  // namespace quillomark::extension
