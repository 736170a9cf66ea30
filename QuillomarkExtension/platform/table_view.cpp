/*
 * Runs a table view that makes views only for the rows in sight. layout sizes the table to rows_ ×
 * rowHeight and finds the visible rows from the enclosing clip view. It hides rows that left the
 * view and shows rows that came in, asking the data source for row views and cells. Hidden views
 * go to a reuse list that makeViewWithIdentifier draws from. The selection is a set of rows plus
 * the last selected row. setSelection marks the shown row views and tells the delegate only when
 * the set changes. Clicks and arrow keys drive the selection through it.
 */
#include "platform/table_view.hpp"

#include <algorithm>
#include <cmath>

#include "platform/scroll_view.hpp"

namespace quillomark::platform {

void TableRowView::describeAttributes(std::vector<std::string>& out) const {
  if (selected) out.push_back("[selected]");
  View::describeAttributes(out);
}

// ---- Rows and their views ----

void TableView::enqueue(std::shared_ptr<View> view) {
  // The view is detached from its superview and kept for reuse. A null view, such as a row without
  // a cell, is ignored.
  if (!view) return;
  view->removeFromSuperview();
  reuse_.push_back(std::move(view));
}

std::shared_ptr<View> TableView::makeViewWithIdentifier(std::string_view identifier) {
  // The view put away last comes back first, so a reload hands each row
  // the views it had.
  for (auto it = reuse_.rbegin(); it != reuse_.rend(); ++it)
    if ((*it)->identifier == identifier) {
      auto view = std::move(*it);
      reuse_.erase(std::next(it).base());
      return view;
    }
  return nullptr;
}

// The row view spans the row's rect, and the cell fills the row view from its origin. For row 3
// with rowHeight 20 and width 300, the row view sits at y 60 with size 300×20, and the cell at 0,0
// with size 300×20.
void TableView::place(std::int64_t row, Shown& shown) {
  const Rect r = rectOfRow(row);
  shown.rowView->frame = r;
  shown.rowView->selected = selection_.count(row) > 0;
  shown.rowView->selectionHighlightStyle = selectionHighlightStyle;
  if (shown.cell) shown.cell->frame = Rect{{0, 0}, r.size};
}

void TableView::show(std::int64_t row) {
  // Nothing happens for a row already shown, a row out of range, or a table without a live data
  // source.
  if (shown_.count(row) || row < 0 || row >= rows_) return;
  auto source = dataSource.lock();
  if (!source) return;
  Shown shown;
  shown.rowView = source->tableViewRowViewForRow(*this, row);
  if (!shown.rowView) shown.rowView = std::make_shared<TableRowView>();
  // Only the first column is offered to the data source, or null when there are no columns.
  const TableColumn* column = columns.empty() ? nullptr : &columns.front();
  shown.cell = source->tableViewViewFor(*this, column, row);
  if (shown.cell) shown.rowView->addSubview(shown.cell);
  place(row, shown);
  // Rows stay in row order among the table's subviews.
  addSubview(shown.rowView);
  shown_[row] = std::move(shown);
}

void TableView::hide(std::int64_t row) {
  auto it = shown_.find(row);
  if (it == shown_.end()) return;
  // The entry is moved out before it is erased. Both the row view and the cell go to the reuse
  // list, and enqueue detaches the cell from its row view.
  Shown shown = std::move(it->second);
  shown_.erase(it);
  enqueue(std::move(shown.rowView));
  enqueue(std::move(shown.cell));
}

std::vector<std::int64_t> TableView::shownRows() const {
  std::vector<std::int64_t> out;
  for (const auto& [row, shown] : shown_) out.push_back(row);
  return out;
}

void TableView::reloadData() {
  // The strong reference keeps the table alive for the whole call, even if a data source or
  // delegate callback drops it.
  const auto keep = shared_from_this();
  while (!shown_.empty()) hide(shown_.rbegin()->first);
  auto source = dataSource.lock();
  // A negative row count is taken as 0.
  rows_ = source ? std::max<std::int64_t>(0, source->numberOfRowsInTableView(*this)) : 0;
  layout();
  // Rows that are gone leave the selection.
  std::set<std::int64_t> kept;
  for (auto r : selection_)
    if (r < rows_) kept.insert(r);
  if (kept != selection_) setSelection(std::move(kept), last_selected_);
}

// Only rows currently shown are remade. The row view stays, and only the cell is replaced. The old
// cell goes to the reuse list first, so the data source can get it back through
// makeViewWithIdentifier.
void TableView::reloadDataForRows(const std::set<std::int64_t>& rows) {
  auto source = dataSource.lock();
  if (!source) return;
  const auto keep = shared_from_this();
  const TableColumn* column = columns.empty() ? nullptr : &columns.front();
  for (auto row : rows) {
    auto it = shown_.find(row);
    if (it == shown_.end()) continue;
    enqueue(std::move(it->second.cell));
    it->second.cell = source->tableViewViewFor(*this, column, row);
    if (it->second.cell) it->second.rowView->addSubview(it->second.cell);
    place(row, it->second);
  }
}

View* TableView::viewAtRow(std::int64_t row, bool makeIfNecessary) {
  if (makeIfNecessary) show(row);
  auto it = shown_.find(row);
  return it == shown_.end() ? nullptr : it->second.cell.get();
}

TableRowView* TableView::rowViewAtRow(std::int64_t row, bool makeIfNecessary) {
  if (makeIfNecessary) show(row);
  auto it = shown_.find(row);
  return it == shown_.end() ? nullptr : it->second.rowView.get();
}

// ---- Geometry ----

Rect TableView::rectOfRow(std::int64_t row) const {
  // A row out of range gives an empty rect.
  if (row < 0 || row >= rows_) return Rect{};
  return Rect{{0, static_cast<double>(row) * rowHeight}, {frame.size.width, rowHeight}};
}

// For example, with rowHeight 20, y 45 gives floor(2.25) = 2. A negative y or a point past the
// last row gives -1.
std::int64_t TableView::rowAtPoint(Point p) const {
  if (p.y < 0 || !(rowHeight > 0)) return -1;
  const auto row = static_cast<std::int64_t>(std::floor(p.y / rowHeight));
  return row < rows_ ? row : -1;
}

ClipView* TableView::enclosingClipView() const { return dynamic_cast<ClipView*>(superview()); }

// The table must be the document view of a clip view that is itself inside a scroll view.
ScrollView* TableView::enclosingScrollView() const {
  ClipView* clip = enclosingClipView();
  return clip ? dynamic_cast<ScrollView*>(clip->superview()) : nullptr;
}

Rect TableView::visibleRect() const {
  if (ClipView* clip = enclosingClipView()) return clip->documentVisibleRect();
  return bounds();
}

// The range is half-open, [first, last). With no clip view, a zero height or a zero row height,
// all rows count as visible. For example, with rowHeight 20 and a visible span of y 30 to 90,
// floor(1.5) = 1 and ceil(4.5) = 5, giving rows 1 through 4.
std::pair<std::int64_t, std::int64_t> TableView::visibleRowRange() const {
  ClipView* clip = enclosingClipView();
  if (!clip || !(clip->frame.size.height > 0) || !(rowHeight > 0)) return {0, rows_};
  const Rect v = clip->documentVisibleRect();
  const auto first = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(v.minY() / rowHeight)));
  const auto last = std::min<std::int64_t>(rows_, static_cast<std::int64_t>(std::ceil(v.maxY() / rowHeight)));
  return {first, std::max(first, last)};
}

void TableView::layout() {
  const auto keep = shared_from_this();
  frame.size.height = static_cast<double>(rows_) * rowHeight;
  // A column that resizes with the table takes the table's width, but never less than its
  // minWidth.
  for (auto& column : columns)
    if (column.resizesWithTable) column.width = std::max(column.minWidth, frame.size.width);
  const auto [first, last] = visibleRowRange();
  std::vector<std::int64_t> gone;
  for (const auto& [row, shown] : shown_)
    if (row < first || row >= last) gone.push_back(row);
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) hide(*it);
  for (auto row = first; row < last; ++row) show(row);
  // Every shown row is placed again, since the width or the selection may have changed.
  for (auto& [row, shown] : shown_) place(row, shown);
  // Cells made before the table had its width are made again for it.
  if (frame.size.width != configured_width_) {
    configured_width_ = frame.size.width;
    const std::vector<std::int64_t> rows = shownRows();
    reloadDataForRows(std::set<std::int64_t>(rows.begin(), rows.end()));
  }
}

// The scroll moves as little as possible. A row above the view aligns with the top, a row below
// aligns with the bottom, and otherwise nothing moves. For example, with a clip height of 100 at
// origin 0, row 7 spanning 140 to 160 moves the origin to 60.
void TableView::scrollRowToVisible(std::int64_t row) {
  ClipView* clip = enclosingClipView();
  if (!clip || row < 0 || row >= rows_) return;
  const Rect r = rectOfRow(row);
  Point origin = clip->boundsOrigin;
  if (r.minY() < origin.y) origin.y = r.minY();
  else if (r.maxY() > origin.y + clip->frame.size.height) origin.y = r.maxY() - clip->frame.size.height;
  clip->scrollToPoint(origin);
}

// ---- Selection ----

std::int64_t TableView::selectedRow() const {
  // This is the last selected row while it is still selected, otherwise the highest selected row.
  if (selection_.empty()) return -1;
  return selection_.count(last_selected_) ? last_selected_ : *selection_.rbegin();
}

// Row views are re-marked even when the set is the same, but the delegate hears only of a changed
// set.
void TableView::setSelection(std::set<std::int64_t> rows, std::int64_t last) {
  const bool changed = rows != selection_;
  selection_ = std::move(rows);
  last_selected_ = last;
  for (auto& [row, shown] : shown_) shown.rowView->selected = selection_.count(row) > 0;
  if (!changed) return;
  const auto keep = shared_from_this();
  if (auto d = delegate.lock()) d->tableViewSelectionDidChange(*this);
}

// Rows out of range are ignored. The set iterates in ascending order, so last becomes the highest
// valid row given. Without multiple selection, the result collapses to that one row.
void TableView::selectRowIndexes(const std::set<std::int64_t>& rows, bool byExtendingSelection) {
  std::set<std::int64_t> next = byExtendingSelection ? selection_ : std::set<std::int64_t>{};
  std::int64_t last = last_selected_;
  for (auto r : rows)
    if (r >= 0 && r < rows_) {
      next.insert(r);
      last = r;
    }
  if (!allowsMultipleSelection && next.size() > 1) next = {last};
  setSelection(std::move(next), last);
}

void TableView::deselectAll() { setSelection({}, -1); }

// ---- Input ----

void TableView::clickRow(std::int64_t row, int clickCount, std::uint64_t modifiers) {
  const auto keep = shared_from_this();
  clicked_row_ = row;
  // A single click with row < 0 clears the selection. Command toggles the row, shift extends from
  // the current selected row, and a plain click selects only the row; the action is sent in each
  // case. A second or later click leaves the selection alone and runs only the double action.
  if (clickCount <= 1) {
    if (row < 0) {
      deselectAll();
    } else if (allowsMultipleSelection && (modifiers & Modifier::command)) {
      std::set<std::int64_t> next = selection_;
      if (!next.erase(row)) next.insert(row);
      setSelection(std::move(next), row);
    } else if (allowsMultipleSelection && (modifiers & Modifier::shift) && selectedRow() >= 0) {
      const std::int64_t anchor = selectedRow();
      std::set<std::int64_t> range;
      // For example, an anchor of 2 and a click on 5 add rows 2 through 5 to the selection.
      for (auto r = std::min(anchor, row); r <= std::max(anchor, row); ++r) range.insert(r);
      selectRowIndexes(range, true);
      // selectRowIndexes left the highest row as last. This line makes the clicked row the last
      // selected instead: with anchor 4 and a click on 1, it is 1 rather than 4.
      last_selected_ = row;
    } else {
      selectRowIndexes({row}, false);
    }
    sendAction();
  } else if (double_action_.handler) {
    // The handler is copied before the call, so it stays valid even if it replaces the double
    // action.
    auto handler = double_action_.handler;
    handler(*this);
  }
}

// Arrow keys are always consumed, even on an empty table. Command combinations and other keys are
// passed on.
bool TableView::keyDown(const KeyEvent& event) {
  if (event.has(Modifier::command)) return false;
  if (event.keyCode != KeyCode::upArrow && event.keyCode != KeyCode::downArrow) return false;
  if (rows_ == 0) return true;
  const bool down = event.keyCode == KeyCode::downArrow;
  const std::int64_t from = selectedRow();
  // With no selection, down picks row 0 and up picks the last row. Otherwise the selection steps
  // one row, clamped at either end.
  const std::int64_t to =
      from < 0 ? (down ? 0 : rows_ - 1) : std::clamp<std::int64_t>(from + (down ? 1 : -1), 0, rows_ - 1);
  selectRowIndexes({to}, event.has(Modifier::shift) && allowsMultipleSelection);
  scrollRowToVisible(to);
  return true;
}

void TableView::describeAttributes(std::vector<std::string>& out) const {
  out.push_back("rows=" + std::to_string(rows_));
  out.push_back("rowHeight=" + geometryNumber(rowHeight));
  if (allowsMultipleSelection) out.push_back("multipleSelection");
  if (style == TableViewStyle::fullWidth) out.push_back("style=fullWidth");
  if (selectionHighlightStyle == SelectionHighlightStyle::none) out.push_back("highlight=none");
  if (backgroundColor) out.push_back("bg=" + backgroundColor->describe());
  if (!hasHeaderView) out.push_back("noHeader");
  std::string cols;
  for (const auto& c : columns) {
    if (!cols.empty()) cols += ",";
    cols += c.identifier + "(min " + geometryNumber(c.minWidth) + ")";
  }
  if (!cols.empty()) out.push_back("columns=" + cols);
  if (!selection_.empty()) {
    std::string s;
    for (auto r : selection_) s += (s.empty() ? "" : ",") + std::to_string(r);
    out.push_back("selected=" + s);
  }
  if (double_action_.handler) out.push_back("doubleAction=" + double_action_.name);
  Control::describeAttributes(out);
}

}  // namespace quillomark::platform
