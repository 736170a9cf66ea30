/*
 * Builds a grid view from rows of views and looks views up by column and row. Each non-null view
 * becomes a subview, and each row keeps weak references to its cells. Rows may differ in length:
 * the column count is the longest row's, and a missing cell reads as nullptr.
 */
#include "platform/grid_view.hpp"

#include <algorithm>

namespace quillomark::platform {

std::shared_ptr<GridView> GridView::withRows(const std::vector<std::vector<std::shared_ptr<View>>>& rows) {
  auto grid = std::make_shared<GridView>();
  // Null entries stay in the row as empty cells, so the views after them keep their column index.
  for (const auto& row : rows) {
    std::vector<std::weak_ptr<View>> cells;
    for (const auto& view : row) {
      if (view) {
        // Clearing the flag makes the layout engine solve the cell's frame from constraints rather
        // than keep its frame as given.
        view->translatesAutoresizingMaskIntoConstraints = false;
        grid->addSubview(view);
      }
      cells.push_back(view);
    }
    grid->rows_.push_back(std::move(cells));
  }
  return grid;
}

std::int64_t GridView::numberOfColumns() const {
  std::size_t n = 0;
  // Rows of 2, 3 and 1 cells give 3 columns.
  for (const auto& r : rows_) n = std::max(n, r.size());
  return static_cast<std::int64_t>(n);
}

View* GridView::cellAt(std::int64_t column, std::int64_t row) const {
  // Out-of-range rows and negative columns give nullptr before any indexing.
  if (row < 0 || row >= numberOfRows() || column < 0) return nullptr;
  const auto& cells = rows_[static_cast<std::size_t>(row)];
  // A column past the end of a short row is an empty cell.
  if (static_cast<std::size_t>(column) >= cells.size()) return nullptr;
  // A cell that was null, or whose view no longer exists, locks to an empty pointer and yields
  // nullptr.
  return cells[static_cast<std::size_t>(column)].lock().get();
}

void GridView::describeAttributes(std::vector<std::string>& out) const {
  // Two rows of three cells read "2x3".
  out.push_back(std::to_string(numberOfRows()) + "x" + std::to_string(numberOfColumns()));
  out.push_back("rowSpacing=" + geometryNumber(rowSpacing));
  out.push_back("columnSpacing=" + geometryNumber(columnSpacing));
  View::describeAttributes(out);
}

}  // namespace quillomark::platform
