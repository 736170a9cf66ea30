// The editor's answers as the table's data source and delegate and as its
// text fields' delegate, handed to the part each concerns, and the refresh
// that follows every edit.
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "platform/responder.hpp"

namespace quillomark::extension {

using namespace platform;
using Editor = SubtitleReviewEditorView;

void Editor::focus(View* view) {
  if (Window* w = window()) makeFirstResponder(*w, view);
}

// ---- Data source and delegate ----

std::int64_t Editor::numberOfRowsInTableView(TableView&) { return static_cast<std::int64_t>(model_->rows().size()); }

std::shared_ptr<TableRowView> Editor::tableViewRowViewForRow(TableView& table, std::int64_t) {
  return reviewRowView(table);
}

std::shared_ptr<View> Editor::tableViewViewFor(TableView& table, const TableColumn*, std::int64_t row) {
  return reviewCell(table, row, table_.cellContext());
}

void Editor::tableViewSelectionDidChange(TableView& table) { table_.selectionDidChange(table); }

// ---- The field editor's commands ----

bool Editor::controlTextViewDoCommandBySelector(EditableTextField& field, TextView& fieldEditor,
                                                std::string_view selector) {
  if (auto handled = search_.fieldCommand(field, selector)) return *handled;
  return table_.textCellCommand(field, fieldEditor, selector);
}

void Editor::controlTextDidChange(EditableTextField& field) { search_.fieldDidChange(field); }

void Editor::controlTextDidEndEditing(EditableTextField& field) {
  if (!search_.fieldDidEndEditing(field)) table_.textCellDidEndEditing(field);
}

// ---- After an edit ----

void Editor::refreshAfterEdit(std::int64_t row, bool clearSelection) {
  saveEdited();
  tableView()->reloadData();
  if (clearSelection || !isRow(row)) table_.forgetHighlight();
  else selectRow(row);
  refreshCountLabel();
  if (search_.isOpen()) search_.refresh(true, false);
  refreshOverlay();
}

}  // namespace quillomark::extension
