#pragma once
// A view-based table: one row view per shown row holding the row's cell
// view, handed out by a data source; a selection of rows with its delegate
// notice; clicks with an action and a double action; the arrow keys; and
// views kept for reuse by identifier.
//
// Rows are shown when they lie in the clip view's visible area; a table not
// yet given a size (no clip view, or one of zero height) shows every row,
// so a headless tree holds them all.
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/controls.hpp"
#include "platform/layout_pass.hpp"
#include "platform/responder.hpp"

namespace quillomark::platform {

class ClipView;
class ScrollView;
class TableView;

enum class TableViewStyle { automatic, fullWidth, inset, sourceList, plain };
enum class SelectionHighlightStyle { none, regular, sourceList };
enum class ColumnAutoresizingStyle { none, uniform, sequential, reverseSequential, lastColumnOnly, firstColumnOnly };

struct TableColumn {
  std::string identifier;
  double width = 100;
  double minWidth = 10;
  bool resizesWithTable = true;
};

class TableRowView : public View {
 public:
  std::string className() const override { return "NSTableRowView"; }
  bool isFlipped() const override { return true; }
  bool selected = false;
  SelectionHighlightStyle selectionHighlightStyle = SelectionHighlightStyle::regular;

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;
};

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual std::int64_t numberOfRowsInTableView(TableView& table) = 0;
  // nullptr: a plain row view.
  virtual std::shared_ptr<TableRowView> tableViewRowViewForRow(TableView&, std::int64_t) { return nullptr; }
  virtual std::shared_ptr<View> tableViewViewFor(TableView& table, const TableColumn* column, std::int64_t row) = 0;
};

class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  virtual void tableViewSelectionDidChange(TableView&) {}
};

class TableView : public Control, public KeyResponder, public CustomLayout {
 public:
  std::string className() const override { return "NSTableView"; }
  bool isFlipped() const override { return true; }

  TableViewStyle style = TableViewStyle::automatic;
  bool allowsMultipleSelection = false;
  double rowHeight = 24;
  std::optional<Color> backgroundColor;
  bool usesAlternatingRowBackgroundColors = false;
  bool usesAutomaticRowHeights = false;
  bool hasHeaderView = true;
  bool showsGridLines = false;
  Size intercellSpacing{3, 2};
  SelectionHighlightStyle selectionHighlightStyle = SelectionHighlightStyle::regular;
  ColumnAutoresizingStyle columnAutoresizingStyle = ColumnAutoresizingStyle::lastColumnOnly;
  std::vector<TableColumn> columns;
  std::weak_ptr<TableViewDataSource> dataSource;
  std::weak_ptr<TableViewDelegate> delegate;

  void setDoubleAction(std::string name, std::function<void(View& sender)> handler) {
    double_action_ = Action{std::move(name), std::move(handler)};
  }
  const Action& doubleAction() const { return double_action_; }

  // Rows as the data source last gave them.
  std::int64_t numberOfRows() const { return rows_; }
  // Asks the data source again for everything shown.
  void reloadData();
  // Asks again for the cells of these rows (those shown).
  void reloadDataForRows(const std::set<std::int64_t>& rows);
  // A view that left the table, kept for reuse under `identifier`; nullptr
  // when there is none.
  std::shared_ptr<View> makeViewWithIdentifier(std::string_view identifier);
  // The cell of a row (column 0), shown first when asked to make it.
  View* viewAtRow(std::int64_t row, bool makeIfNecessary);
  TableRowView* rowViewAtRow(std::int64_t row, bool makeIfNecessary);
  // The rows that have views now, in order.
  std::vector<std::int64_t> shownRows() const;

  // Selection. selectedRow: the row selected last that is still selected
  // (-1 for none).
  const std::set<std::int64_t>& selectedRowIndexes() const { return selection_; }
  std::int64_t selectedRow() const;
  std::int64_t numberOfSelectedRows() const { return static_cast<std::int64_t>(selection_.size()); }
  // The delegate hears of a change.
  void selectRowIndexes(const std::set<std::int64_t>& rows, bool byExtendingSelection);
  void deselectAll();
  // The row of the click being handled (-1 for none).
  std::int64_t clickedRow() const { return clicked_row_; }

  // Geometry, in table coordinates (flipped: row 0 at the top).
  Rect rectOfRow(std::int64_t row) const;
  std::int64_t rowAtPoint(Point p) const;
  ClipView* enclosingClipView() const;
  ScrollView* enclosingScrollView() const;
  // The visible part of the table (its bounds without a clip view).
  Rect visibleRect() const;
  void scrollRowToVisible(std::int64_t row);

  // A click on a row (-1: below the rows): the first click selects (Command
  // toggles the row, Shift extends to it) and sends the action; a second
  // click (clickCount 2) sends the double action.
  void clickRow(std::int64_t row, int clickCount = 1, std::uint64_t modifiers = 0);

  // The table's own keys: ↑ and ↓ move the selection (⇧ extends it).
  bool keyDown(const KeyEvent& event) override;
  // Height for the rows, then the rows in sight get their views.
  void layout() override;

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  struct Shown {
    std::shared_ptr<TableRowView> rowView;
    std::shared_ptr<View> cell;
  };
  void show(std::int64_t row);
  void hide(std::int64_t row);
  void place(std::int64_t row, Shown& shown);
  void enqueue(std::shared_ptr<View> view);
  std::pair<std::int64_t, std::int64_t> visibleRowRange() const;
  void setSelection(std::set<std::int64_t> rows, std::int64_t last);

  std::int64_t rows_ = 0;
  std::map<std::int64_t, Shown> shown_;
  std::vector<std::shared_ptr<View>> reuse_;
  std::set<std::int64_t> selection_;
  std::int64_t last_selected_ = -1;
  std::int64_t clicked_row_ = -1;
  double configured_width_ = 0;  // the width the shown cells were made for
  Action double_action_;
};

}  // namespace quillomark::platform
