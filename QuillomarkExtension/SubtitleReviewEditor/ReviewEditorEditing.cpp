// Editing a row's text in its cell, and what follows every edit: the save
// of the edited document, the reload, the count and the search again.
#include "SubtitleReviewEditor/SearchCursor.hpp"
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "platform/format.hpp"
#include "platform/responder.hpp"

namespace quillomark::extension {

using namespace platform;
using Editor = SubtitleReviewEditorView;

// Reads the text from the window's field editor, not from the cell. If focus has left the field,
// nothing is committed and the edit stays open.
void Editor::commitOpenEdit() {
  if (editingRow_ < 0) return;
  Window* w = window();
  auto* fieldEditor = w ? dynamic_cast<TextView*>(w->firstResponder()) : nullptr;
  if (!fieldEditor) return;
  model_->setRowText(editingRow_, fieldEditor->string());
  endEditing(false);
}

// Commits any other open edit first. viewAtRow is asked to make the cell when it is not shown, and
// `keep` holds the cell alive while focus moves into it. The row's text is kept for a later
// revert, and the caret is placed at the end of the text.
void Editor::beginEditing(std::int64_t row) {
  if (!isRow(row)) return;
  commitOpenEdit();
  selectRow(row);
  View* cell = tableView_->viewAtRow(row, true);
  if (!cell) return;
  const auto keep = cell->shared_from_this();
  auto* field = dynamic_cast<EditableTextField*>(cell->findByIdentifier("textCell"));
  if (!field) return;
  editingRow_ = row;
  editingOriginalText = model_->rows()[static_cast<std::size_t>(row)].text;
  field->editable = true;
  field->selectable = true;
  focus(field);
  if (TextView* fieldEditor = field->currentEditor()) fieldEditor->setSelectedRange({fieldEditor->length(), 0});
  installEditKeyMonitor();
}

void Editor::abortRowFieldEditing(std::int64_t row) {
  View* cell = tableView_->viewAtRow(row, false);
  if (auto* field = cell ? dynamic_cast<EditableTextField*>(cell->findByIdentifier("textCell")) : nullptr)
    field->abortEditing();
}

// editingRow_ is cleared before the field is aborted, so any call that re-enters here returns
// early. Saving and reloading happen whether the edit is kept or reverted.
void Editor::endEditing(bool revert) {
  if (editingRow_ < 0) return;
  const std::int64_t row = editingRow_;
  editingRow_ = -1;
  removeEditKeyMonitor();
  abortRowFieldEditing(row);
  if (revert) model_->setRowText(row, editingOriginalText);
  saveEdited();
  refreshCountLabel();
  if (isRow(row)) tableView_->reloadDataForRows({row});
  refreshOverlay();
  focus(tableView_.get());
}

void Editor::installEditKeyMonitor() {
  // Removes any earlier monitor so only one is installed at a time.
  removeEditKeyMonitor();
  editKeyMonitor = services.application.addLocalKeyDownMonitor(
      [weak = weakSelf()](const KeyEvent& event) -> std::optional<KeyEvent> {
        auto self = weak.lock();
        if (!self || self->editingRow_ < 0) return event;
        // Flags are masked to these five modifiers, so Shift alone matches but Shift with Command
        // does not. Every other key passes on to the field editor.
        constexpr std::uint64_t considered =
            Modifier::capsLock | Modifier::shift | Modifier::control | Modifier::option | Modifier::command;
        // Shift-Space plays and pauses while the text is edited.
        if (event.keyCode == KeyCode::space && (event.deviceIndependentFlags() & considered) == Modifier::shift) {
          self->togglePlayback();
          return std::nullopt;
        }
        return event;
      });
}

void Editor::removeEditKeyMonitor() {
  if (editKeyMonitor) services.application.removeMonitor(*editKeyMonitor);
  editKeyMonitor.reset();
}

// A cleared selection or a row that no longer exists drops the highlight. The search is refreshed
// only while its bar is open.
void Editor::refreshAfterEdit(std::int64_t row, bool clearSelection) {
  saveEdited();
  tableView_->reloadData();
  if (clearSelection || !isRow(row)) highlightedRow = -1;
  else selectRow(row);
  refreshCountLabel();
  if (search_.isOpen()) search_.refresh(true, false);
  refreshOverlay();
}

}  // namespace quillomark::extension
