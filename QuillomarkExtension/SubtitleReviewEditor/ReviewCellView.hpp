#pragma once
// One row of the review table: the row view with its selection look and
// separator, and the cell with the row number, the time chip, the text,
// the duration and three status dots (edited, marker, outlier badge).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SubtitleReviewEditor/SubtitleReviewModel.hpp"
#include "platform/bundle.hpp"
#include "platform/controls.hpp"
#include "platform/render_context.hpp"
#include "platform/shared_store.hpp"
#include "platform/table_view.hpp"
#include "platform/text_editing.hpp"

namespace quillomark::extension {

// Row height of the review table, and the text column's edges in a cell.
inline constexpr double REVIEW_ROW_HEIGHT = 44;
inline constexpr double REVIEW_TEXT_LEADING = 200;
inline constexpr double REVIEW_TEXT_TRAILING_INSET = 96;

// How a fill is put over what is under it: the graphics context's own.
using CompositingOperation = platform::CompositingOperation;

// One fill of a drawing, as data.
struct FillCommand {
  platform::Rect rect;
  platform::Color color;
  CompositingOperation operation = CompositingOperation::sourceOver;
  bool operator==(const FillCommand&) const = default;
};

class ReviewRowView : public platform::TableRowView {
 public:
  std::string className() const override { return "ReviewRowView"; }

  // drawSelectionInRect: the row tinted and the accent bar at its left edge,
  // nothing without a highlight; `contextOperation` is the current
  // graphics context's compositing (source-over when there is none).
  std::vector<FillCommand> selectionFills(std::optional<CompositingOperation> contextOperation = {}) const;
  // drawSeparatorInRect: a hairline inset 12 points on both sides.
  FillCommand separatorFill(std::optional<CompositingOperation> contextOperation = {}) const;
  // Draws them under the cell: the selection look while the row is
  // selected, then the separator, with the context's compositing.
  void drawRect(platform::GraphicsContext& context, platform::Rect dirtyRect) const override;
};

// What a configured cell shows, as the tests and the drawing read it.
struct ReviewCellRecord {
  std::string index;
  bool indexShown = false;
  std::string chipTitle;
  std::int64_t chipTag = 0;
  std::string text;
  std::int64_t textTag = 0;
  bool editable = false;
  std::string highlight;  // the highlighted text's runs, empty without matches
  std::optional<platform::Color> textColor;
  std::string duration;
  bool dirtyShown = false;
  bool markerShown = false;
  bool badgeShown = false;
  std::optional<platform::Color> badgeColor;
  std::string badgeTooltip;
  platform::Rect textZone;
  bool operator==(const ReviewCellRecord&) const = default;
};

class ReviewCellView : public platform::View {
 public:
  std::string className() const override { return "ReviewCellView"; }

  std::weak_ptr<platform::TextField> indexLabel;
  platform::Rect textZone;  // the text column, in cell coordinates

  struct CursorRect {
    platform::Rect rect;
    std::string cursor;
    bool operator==(const CursorRect&) const = default;
  };
  // resetCursorRects: the I-beam over the text column, which a click edits.
  std::vector<CursorRect> cursorRects() const;

  ReviewCellRecord record() const;
};

// What configuring a cell needs from the editor.
struct ReviewCellContext {
  const SubtitleReviewModel& model;
  const platform::Bundle& bundle;
  std::int64_t editingRow = -1;
  // The row text with its search matches marked, or nothing without matches.
  std::function<std::optional<platform::AttributedString>(std::int64_t row, const std::string& text)> highlightedText;
  // The time chip's action ("chipClicked:") and the text field's delegate.
  std::function<void(platform::View& sender)> chipAction;
  std::weak_ptr<platform::TextFieldDelegate> textDelegate;
};

// A new cell with every subview, identifier "cell".
std::shared_ptr<ReviewCellView> makeReviewCell(const ReviewCellContext& context);
// Shows row `row` in the cell; a cell missing its chip, text or duration is
// left as it is.
void configureReviewCell(ReviewCellView& cell, std::int64_t row, double tableWidth, const ReviewCellContext& context);

// The providers the table's data source hands out: a reused or new row
// view ("rowView"), and a configured cell for a row (reused or new,
// nothing for a position outside the rows).
std::shared_ptr<ReviewRowView> reviewRowView(platform::TableView& table);
std::shared_ptr<ReviewCellView> reviewCell(platform::TableView& table, std::int64_t row,
                                           const ReviewCellContext& context);

// The strip-periods box's state, kept in the shared defaults (nothing is
// kept when they cannot be opened).
void storeStripPeriodsOption(platform::SharedStore& store, const platform::Button& box);

}  // namespace quillomark::extension
