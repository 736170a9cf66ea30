/*
 * Builds and fills the rows of the subtitle review table. makeReviewCell lays out one cell's index
 * label, time chip, text field, duration label and three dots with fixed constraints.
 * configureReviewCell fills those views from a model row each time the table hands the cell out,
 * finding them by identifier. reviewCell and reviewRowView first take a view the table can reuse
 * under the same identifier and only make a new one when there is none. ReviewRowView draws the
 * selection and a faint separator, and record reads back what a cell shows.
 */
#include "SubtitleReviewEditor/ReviewCellView.hpp"

#include <algorithm>
#include <cstdio>

#include "Env.hpp"
#include "SubtitleReviewEditor/ReviewEditorKeys.hpp"
#include "SubtitleReviewEditor/ReviewTime.hpp"

namespace quillomark::extension {

using namespace platform;

namespace {

const Color SELECTION_FILL = Color::rgb(0.35, 0.38, 0.85, 0.28);
const Color SELECTION_BAR = Color::rgb(0.45, 0.5, 1.0, 1);
const Color CHIP_FILL = Color::rgb(0.12, 0.13, 0.2, 1);
const Color CHIP_BORDER = Color::rgb(0.2, 0.23, 0.34, 1);
const Color CHIP_TINT = Color::rgb(0.56, 0.63, 1, 1);
const Color DIRTY_DOT = Color::rgb(0.45, 0.5, 1.0, 1);
const Color MARKER_DOT = Color::rgb(0.29, 0.87, 0.5, 1);
const Color BADGE_SEVERE = Color::rgb(0.94, 0.49, 0.49, 1);   // empty, overlap
const Color BADGE_WARNING = Color::rgb(0.94, 0.7, 0.36, 1);   // the other kinds

// The radius is half the size the constraints give later (3 for 6-point dots, 5 for the 10-point
// badge), so each dot draws as a circle. The badge is made with no fill, and configureReviewCell
// gives it a colour.
std::shared_ptr<View> _dot(const std::string& identifier, double radius, std::optional<Color> fill) {
  auto dot = std::make_shared<View>();
  dot->identifier = identifier;
  dot->translatesAutoresizingMaskIntoConstraints = false;
  dot->wantsLayer = true;
  dot->layer.cornerRadius = radius;
  dot->layer.backgroundColor = fill;
  return dot;
}

}  // namespace

// ---- Row view ----

std::vector<FillCommand> ReviewRowView::selectionFills(std::optional<CompositingOperation> contextOperation) const {
  // With a highlight style set, it returns a tint over the whole row and a 3-point bar at its left
  // edge. Both use the context's operation, or sourceOver when none is given.
  if (selectionHighlightStyle == SelectionHighlightStyle::none) return {};
  const CompositingOperation op = contextOperation.value_or(CompositingOperation::sourceOver);
  return {
      FillCommand{bounds(), SELECTION_FILL, op},
      FillCommand{Rect{{0, 0}, {3, frame.size.height}}, SELECTION_BAR, op},
  };
}

FillCommand ReviewRowView::separatorFill(std::optional<CompositingOperation> contextOperation) const {
  // The line is inset 12 points at each side: a 100-point row gives a 76-point line, and rows
  // narrower than 24 points give a zero-width line.
  return FillCommand{Rect{{12, 0}, {std::max(0.0, frame.size.width - 24), 1}}, Color::named(SystemColor::white).withAlpha(0.06),
                     contextOperation.value_or(CompositingOperation::sourceOver)};
}

// The selection is drawn only when the row is selected, and the separator always goes last, on top
// of it. Each fill runs inside a saved graphics state, so its compositing operation does not carry
// over to the next fill.
void ReviewRowView::drawRect(GraphicsContext& context, Rect) const {
  const CompositingOperation op = context.compositingOperation();
  std::vector<FillCommand> fills;
  if (selected) fills = selectionFills(op);
  fills.push_back(separatorFill(op));
  for (const FillCommand& f : fills) {
    context.saveGState();
    context.setCompositingOperation(f.operation);
    context.fillRect(f.rect, f.color);
    context.restoreGState();
  }
}

// ---- Cell ----

std::vector<ReviewCellView::CursorRect> ReviewCellView::cursorRects() const {
  // The I-beam cursor covers only the text zone. A cell not yet configured has an empty zone and
  // gets no cursor.
  if (textZone.isEmpty()) return {};
  return {CursorRect{textZone, "IBeam"}};
}

ReviewCellRecord ReviewCellView::record() const {
  // findByIdentifier is called through a non-const reference, so const is cast away here. Fields
  // whose subview is missing keep their defaults.
  auto& self = const_cast<ReviewCellView&>(*this);
  ReviewCellRecord r;
  if (auto index = indexLabel.lock()) {
    r.index = index->displayedText();
    r.indexShown = !index->hidden;
  }
  if (auto* chip = dynamic_cast<Button*>(self.findByIdentifier("timeChip"))) {
    r.chipTitle = chip->displayedText();
    r.chipTag = chip->tag;
  }
  if (auto* text = dynamic_cast<TextField*>(self.findByIdentifier("textCell"))) {
    r.text = text->stringValue;
    r.textTag = text->tag;
    r.editable = text->editable;
    // With no attributed value the highlight is recorded as an empty string.
    r.highlight = text->attributedStringValue.empty() ? "" : text->attributedStringValue.describe();
    r.textColor = text->textColor;
  }
  if (auto* duration = dynamic_cast<TextField*>(self.findByIdentifier("durLabel"))) r.duration = duration->stringValue;
  if (View* dirty = self.findByIdentifier("dirtyDot")) r.dirtyShown = !dirty->hidden;
  if (View* marker = self.findByIdentifier("markerDot")) r.markerShown = !marker->hidden;
  if (View* badge = self.findByIdentifier("badgeDot")) {
    r.badgeShown = !badge->hidden;
    r.badgeColor = badge->layer.backgroundColor;
    r.badgeTooltip = badge->toolTip;
  }
  r.textZone = textZone;
  return r;
}

namespace {

std::shared_ptr<Button> _timeChip(const std::function<void(View&)>& action) {
  auto chip = std::make_shared<Button>();
  chip->identifier = "timeChip";
  chip->translatesAutoresizingMaskIntoConstraints = false;
  chip->bordered = false;
  chip->bezelStyle = BezelStyle::regularSquare;
  chip->wantsLayer = true;
  chip->layer.backgroundColor = CHIP_FILL;
  chip->layer.borderColor = CHIP_BORDER;
  chip->layer.borderWidth = 1;
  chip->layer.cornerRadius = 5;
  chip->font = Font::monospacedDigitSystem(10.5, FontWeight::medium);
  chip->contentTintColor = CHIP_TINT;
  // The action is registered under the selector name. configureReviewCell later sets the chip's
  // tag to the row, which is how the action can tell which row was clicked.
  chip->setAction("chipClicked:", action);
  return chip;
}

std::shared_ptr<EditableTextField> _rowTextField(const std::weak_ptr<TextFieldDelegate>& delegate) {
  auto text = std::make_shared<EditableTextField>();
  text->identifier = "textCell";
  text->translatesAutoresizingMaskIntoConstraints = false;
  text->bezeled = false;
  text->bordered = false;
  text->drawsBackground = false;
  text->font = Font::system(13);
  text->textColor = Color::named(SystemColor::white);
  text->focusRingType = FocusRingType::none;
  text->usesSingleLineMode = true;
  text->scrollable = true;
  text->wraps = false;
  text->lineBreakMode = LineBreakMode::clipping;
  // The field starts read-only. configureReviewCell turns on editing and selection only for the
  // row being edited.
  text->editable = false;
  text->selectable = false;
  text->delegate = delegate;
  return text;
}

}  // namespace

std::shared_ptr<ReviewCellView> makeReviewCell(const ReviewCellContext& context) {
  auto cell = std::make_shared<ReviewCellView>();
  // This identifier is the one reviewCell asks the table for when it reuses a cell.
  cell->identifier = "cell";

  auto index = TextField::label("");
  index->identifier = "indexLabel";
  index->translatesAutoresizingMaskIntoConstraints = false;
  index->font = Font::monospacedDigitSystem(10);
  index->textColor = Color::tertiaryLabelColor();
  index->alignment = TextAlignment::right;
  cell->indexLabel = index;

  auto chip = _timeChip(context.chipAction);

  auto text = _rowTextField(context.textDelegate);

  auto duration = TextField::label("");
  duration->identifier = "durLabel";
  duration->translatesAutoresizingMaskIntoConstraints = false;
  duration->font = Font::monospacedDigitSystem(10.5);
  duration->textColor = Color::tertiaryLabelColor();

  auto dirty = _dot("dirtyDot", 3, DIRTY_DOT);
  dirty->toolTip = context.bundle.localizedString("ext.subtitleReview.dirty.tooltip", "수정됨");
  auto badge = _dot("badgeDot", 5, std::nullopt);
  auto marker = _dot("markerDot", 3, MARKER_DOT);
  marker->toolTip = context.bundle.localizedString("ext.subtitleReview.markerDot.tooltip",
                                                   "마커 — 새 프로젝트 타임라인에 삽입 (⌥M 제거)");

  for (const auto& v : std::vector<std::shared_ptr<View>>{index, chip, text, duration, dirty, badge, marker})
    cell->addSubview(v);

  // The index column ends 42 points from the leading edge and is 34 wide, so it starts at 8. The
  // chip runs from 50 to 186. At the trailing side the badge sits 8 points in, the dirty dot 22 in
  // and the marker dot 36 in.
  LayoutConstraint::activate({
      index->trailingAnchor().equalTo(cell->leadingAnchor(), 42),
      index->widthAnchor().equalToConstant(34),
      index->centerYAnchor().equalTo(cell->centerYAnchor()),
      chip->leadingAnchor().equalTo(cell->leadingAnchor(), 50),
      chip->widthAnchor().equalToConstant(136),
      chip->heightAnchor().equalToConstant(24),
      chip->centerYAnchor().equalTo(cell->centerYAnchor()),
      text->leadingAnchor().equalTo(cell->leadingAnchor(), REVIEW_TEXT_LEADING),
      text->trailingAnchor().equalTo(cell->trailingAnchor(), -REVIEW_TEXT_TRAILING_INSET),
      text->centerYAnchor().equalTo(cell->centerYAnchor()),
      duration->trailingAnchor().equalTo(cell->trailingAnchor(), -34),
      duration->centerYAnchor().equalTo(cell->centerYAnchor()),
      dirty->trailingAnchor().equalTo(cell->trailingAnchor(), -22),
      dirty->widthAnchor().equalToConstant(6),
      dirty->heightAnchor().equalToConstant(6),
      dirty->centerYAnchor().equalTo(cell->centerYAnchor()),
      badge->trailingAnchor().equalTo(cell->trailingAnchor(), -8),
      badge->widthAnchor().equalToConstant(10),
      badge->heightAnchor().equalToConstant(10),
      badge->centerYAnchor().equalTo(cell->centerYAnchor()),
      marker->trailingAnchor().equalTo(cell->trailingAnchor(), -36),
      marker->widthAnchor().equalToConstant(6),
      marker->heightAnchor().equalToConstant(6),
      marker->centerYAnchor().equalTo(cell->centerYAnchor()),
  });
  return cell;
}

void configureReviewCell(ReviewCellView& cell, std::int64_t row, double tableWidth, const ReviewCellContext& context) {
  auto* chip = dynamic_cast<Button*>(cell.findByIdentifier("timeChip"));
  auto* text = dynamic_cast<TextField*>(cell.findByIdentifier("textCell"));
  auto* duration = dynamic_cast<TextField*>(cell.findByIdentifier("durLabel"));
  // A cell missing any of its three main views, or a row outside the model, leaves the cell as it
  // was.
  if (!chip || !text || !duration) return;
  const auto& rows = context.model.rows();
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return;
  const SubtitleReviewModel::Row& r = rows[static_cast<std::size_t>(row)];

  if (auto index = cell.indexLabel.lock()) {
    // Rows are numbered from 1 on screen.
    index->stringValue = std::to_string(row + 1);
    index->hidden = false;
  }
  chip->tag = row;
  chip->title = clockText(r.start) + " - " + clockText(r.end);

  // The row being edited shows plain text with no highlight, so its text can be edited directly.
  const bool editing = row == context.editingRow;
  text->stringValue = r.text;
  text->tag = row;
  text->editable = editing;
  text->selectable = editing;
  std::optional<AttributedString> highlighted;
  if (!editing && context.highlightedText) highlighted = context.highlightedText(row, r.text);
  if (highlighted) {
    text->attributedStringValue = *highlighted;
  } else {
    // A reused cell may still hold another row's highlight, so the attributed value is cleared and
    // the colour reset to white.
    text->attributedStringValue = {};
    text->textColor = Color::named(SystemColor::white);
  }

  char buf[64];
  // The duration has one decimal place: a row from 12.0 to 15.46 shows "3.5s".
  std::snprintf(buf, sizeof buf, "%.1fs", r.end - r.start);
  duration->stringValue = buf;

  if (View* dirty = cell.findByIdentifier("dirtyDot"))
    dirty->hidden = !context.model.isSegmentDirty(static_cast<std::size_t>(row));
  if (View* marker = cell.findByIdentifier("markerDot")) marker->hidden = !context.model.hasMarker(row);
  if (View* badge = cell.findByIdentifier("badgeDot")) {
    const OutlierKind kind = context.model.outlierKind(row);
    badge->hidden = kind == OutlierKind::none;
    if (kind != OutlierKind::none) {
      // Empty and overlap rows get the red-toned badge, and every other flagged kind gets the
      // amber one.
      badge->layer.backgroundColor =
          kind == OutlierKind::empty || kind == OutlierKind::overlap ? BADGE_SEVERE : BADGE_WARNING;
      badge->toolTip = context.model.outlierReason(kind);
    }
  }

  // The zone is the table width minus the text's leading and trailing insets, clamped at 0, and
  // one row high. cursorRects and record use it.
  cell.textZone = Rect{{REVIEW_TEXT_LEADING, 0},
                       {std::max(0.0, tableWidth - REVIEW_TEXT_LEADING - REVIEW_TEXT_TRAILING_INSET), REVIEW_ROW_HEIGHT}};
}

std::shared_ptr<ReviewRowView> reviewRowView(TableView& table) {
  // A reused view is taken only if the table returns one of this type. Otherwise a new one is made
  // under the same identifier.
  if (auto reused = std::dynamic_pointer_cast<ReviewRowView>(table.makeViewWithIdentifier("rowView"))) return reused;
  auto row = std::make_shared<ReviewRowView>();
  row->identifier = "rowView";
  return row;
}

std::shared_ptr<ReviewCellView> reviewCell(TableView& table, std::int64_t row, const ReviewCellContext& context) {
  // An out-of-range row gives null before any view is taken or made.
  if (row < 0 || static_cast<std::size_t>(row) >= context.model.rows().size()) return nullptr;
  auto cell = std::dynamic_pointer_cast<ReviewCellView>(table.makeViewWithIdentifier("cell"));
  if (!cell) cell = makeReviewCell(context);
  configureReviewCell(*cell, row, table.frame.size.width, context);
  return cell;
}

void storeStripPeriodsOption(SharedStore& store, const Button& box) {
  // Only the on state stores true; off and mixed store false. If the suite cannot be opened,
  // nothing is written.
  if (auto defaults = store.openSuite(Env::appGroupID))
    defaults->setBool(ReviewEditorKey::stripTrailingPeriods, box.state == ControlState::on);
}

}  // namespace quillomark::extension
