// What each review row shows: the cell's record for edited rows, every
// outlier kind and marked rows; the text column; the row view's drawing.
#include <gtest/gtest.h>

#include "SubtitleReviewEditor/ReviewCellView.hpp"
#include "editor_test_support.hpp"

namespace quillomark::extension {
// gtest calls this through argument-dependent lookup to print a record when an EXPECT_EQ fails, so
// it must live in the record's own namespace. An unset optional color prints as "-".
void PrintTo(const ReviewCellRecord& r, std::ostream* os) {
  *os << "{index " << r.index << (r.indexShown ? "" : " hidden") << ", chip \"" << r.chipTitle << "\" tag "
      << r.chipTag << ", text \"" << r.text << "\" tag " << r.textTag << (r.editable ? " editable" : "")
      << (r.highlight.empty() ? "" : ", highlight " + r.highlight)
      << ", color " << (r.textColor ? r.textColor->describe() : "-") << ", duration " << r.duration
      << ", dirty " << r.dirtyShown << ", marker " << r.markerShown << ", badge " << r.badgeShown << " "
      << (r.badgeColor ? r.badgeColor->describe() : "-") << " \"" << r.badgeTooltip << "\", zone "
      << platform::stringFromRect(r.textZone) << "}";
}
}  // namespace quillomark::extension

namespace quillomark::review_tests {
namespace {

using namespace platform;
using extension::ReviewCellRecord;
using extension::ReviewCellView;
using extension::ReviewRowView;

// SEVERE is the badge color for the empty row and the overlapping row. WARNING is the color for
// the short, long, over-40 and repeat rows.
const Color SEVERE = Color::rgb(0.94, 0.49, 0.49, 1);
const Color WARNING = Color::rgb(0.94, 0.7, 0.36, 1);
const Color WHITE = Color::named(SystemColor::white);

// 41 copies of one Hangul syllable is one character past the 40-character limit, but 123 bytes in
// UTF-8.
std::string fortyOneCharacters() {
  std::string s;
  for (int i = 0; i < 41; ++i) s += "가";
  return s;
}

// Row 4 [21, 22.5) overlaps row 5, which starts at 22.0. Row 1 lasts 0.25 s and row 2 lasts 16 s.
Json outlierReview() {
  Json doc = reviewOf({
      segment(0.0, 1.5, "첫 줄"),                       // 0 plain, edited below
      segment(2.0, 2.25, "짧다"),                       // 1 short
      segment(3.0, 19.0, "길다"),                       // 2 long
      segment(20.0, 21.0, ""),                          // 3 empty
      segment(21.0, 22.5, "겹침"),                      // 4 overlaps the next
      segment(22.0, 23.0, fortyOneCharacters()),       // 5 more than 40 characters
      segment(24.0, 25.0, "마커 있는 줄"),              // 6 a user marker inside
      segment(26.0, 27.0, "반복"),                      // 7 repeated speech
  });
  doc["user_markers"] = Json::array();
  // 24.5 falls inside row 6 [24, 25). It has no kind, so the row only shows its marker.
  doc["user_markers"].push_back({{"t", 24.5}, {"label", "확인"}});
  // The repeatedSpeech kind at row 7's start gives that row both the marker and the repeat badge.
  doc["user_markers"].push_back({{"t", 26.0}, {"label", "반복"}, {"kind", "repeatedSpeech"}});
  return doc;
}

struct CellFixture : ::testing::Test {
  EditorHarness h;
  void SetUp() override {
    // The bundle is set before the editor opens, so the repeat badge's tooltip comes from this
    // entry.
    h.t.bundle = Bundle(Strings{{"ext.subtitleReview.repeat.reason", "말 끊김 — 반복 발화"}}, {});
    h.open(outlierReview());
    h.showInWindow();
  }
  ReviewCellRecord record(std::int64_t row) {
    // Passing true makes the view if it does not exist yet. Any view that is not a ReviewCellView
    // yields a default record, which then fails the comparison.
    auto* cell = dynamic_cast<ReviewCellView*>(h.editor->tableView()->viewAtRow(row, true));
    return cell ? cell->record() : ReviewCellRecord{};
  }
  // The index is 1-based while both tags are the 0-based row. The 704-pt text zone matches the
  // harness's default table width.
  static ReviewCellRecord plain(std::int64_t row, const char* chip, const std::string& text, const char* duration) {
    ReviewCellRecord r;
    r.index = std::to_string(row + 1);
    r.indexShown = true;
    r.chipTitle = chip;
    r.chipTag = row;
    r.text = text;
    r.textTag = row;
    r.textColor = WHITE;
    r.duration = duration;
    r.textZone = Rect{{200, 0}, {704, 44}};
    return r;
  }
  static ReviewCellRecord flagged(ReviewCellRecord r, Color color, const char* tooltip) {
    r.badgeShown = true;
    r.badgeColor = color;
    r.badgeTooltip = tooltip;
    return r;
  }
};

// Row 1's start 2.25 reads as "00:02.2", and its 0.25 s length reads as "0.2s".
TEST_F(CellFixture, EachOutlierKindAndAMarkedRow) {
  ReviewCellRecord marked = plain(6, "00:24.0 - 00:25.0", "마커 있는 줄", "1.0s");
  marked.markerShown = true;
  ReviewCellRecord repeat = flagged(plain(7, "00:26.0 - 00:27.0", "반복", "1.0s"), WARNING, "말 끊김 — 반복 발화");
  repeat.markerShown = true;
  const ReviewCellRecord expected[] = {
      plain(0, "00:00.0 - 00:01.5", "첫 줄", "1.5s"),
      flagged(plain(1, "00:02.0 - 00:02.2", "짧다", "0.2s"), WARNING, "0.5초 미만 — 유령 자막 의심"),
      flagged(plain(2, "00:03.0 - 00:19.0", "길다", "16.0s"), WARNING, "15초 초과 — 과병합 의심"),
      flagged(plain(3, "00:20.0 - 00:21.0", "", "1.0s"), SEVERE, "빈 텍스트 — 삭제 검토"),
      flagged(plain(4, "00:21.0 - 00:22.5", "겹침", "1.5s"), SEVERE, "다음 자막과 시간 겹침"),
      flagged(plain(5, "00:22.0 - 00:23.0", fortyOneCharacters(), "1.0s"), WARNING, "40자 초과 — 과병합, 분할 검토"),
      marked,
      repeat,
  };
  for (std::int64_t row = 0; row < 8; ++row) EXPECT_EQ(record(row), expected[row]) << "row " << row;
}

// The dirty dot compares the row with its loaded segment. Setting the old text back clears it
// without any undo.
TEST_F(CellFixture, TheDirtyDotFollowsTheSegmentsIdentity) {
  h.editor->model()->setRowText(0, "고친 줄");
  h.editor->tableView()->reloadData();
  ReviewCellRecord dirty = plain(0, "00:00.0 - 00:01.5", "고친 줄", "1.5s");
  dirty.dirtyShown = true;
  EXPECT_EQ(record(0), dirty);
  // Set back to its old text, the row is the unedited one again.
  h.editor->model()->setRowText(0, "첫 줄");
  h.editor->tableView()->reloadData();
  EXPECT_FALSE(record(0).dirtyShown);
}

TEST_F(CellFixture, TheTextColumnFollowsTheTableWidth) {
  struct Case {
    double tableWidth;
    double zoneWidth;
  } const cases[] = {{1000, 704}, {300, 4}, {250, 0}};
  for (const auto& c : cases) {
    views(h.editor).scrollView()->frame.size.width = c.tableWidth;
    views(h.editor).scrollView()->layout();
    h.editor->tableView()->reloadData();
    auto* cell = dynamic_cast<ReviewCellView*>(h.editor->tableView()->viewAtRow(0, false));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textZone, (Rect{{200, 0}, {c.zoneWidth, 44}})) << c.tableWidth;
    // The I-beam cursor rect exists only while the text zone has some width.
    if (c.zoneWidth > 0) EXPECT_EQ(cell->cursorRects(), (std::vector<ReviewCellView::CursorRect>{{cell->textZone, "IBeam"}}));
    else EXPECT_TRUE(cell->cursorRects().empty()) << "no I-beam area";
  }
}

TEST_F(CellFixture, CellsAndRowViewsAreReusedAndRowsOutsideGetNone) {
  auto& table = *h.editor->tableView();
  View* first = table.viewAtRow(0, false);
  TableRowView* firstRow = table.rowViewAtRow(0, false);
  table.reloadData();
  EXPECT_EQ(table.viewAtRow(0, false), first);
  EXPECT_EQ(table.rowViewAtRow(0, false), firstRow);
  EXPECT_EQ(firstRow->identifier, "rowView");
  EXPECT_EQ(first->identifier, "cell");
  // There are 8 rows, so 8 is one past the end. Both it and -1 get no view.
  EXPECT_EQ(h.editor->tableViewViewFor(table, nullptr, 8), nullptr);
  EXPECT_EQ(h.editor->tableViewViewFor(table, nullptr, -1), nullptr);

  // A cell that lost its duration label is shown as it is.
  auto* cell = dynamic_cast<ReviewCellView*>(first);
  // Once its durLabel is gone, configuring the cell, even for a different row, leaves its whole
  // record unchanged.
  cell->findByIdentifier("durLabel")->removeFromSuperview();
  const ReviewCellRecord before = cell->record();
  extension::configureReviewCell(*cell, 3, 1000, h.editor->cellContext());
  EXPECT_EQ(cell->record(), before);
}

TEST_F(CellFixture, TheRowBeingEditedIsEditable) {
  h.editor->beginEditing(2);
  ASSERT_EQ(h.editor->editingRow(), 2);
  h.editor->tableView()->reloadData();
  EXPECT_TRUE(record(2).editable);
  EXPECT_FALSE(record(1).editable);
}

// The fills are in the row's own coordinates: the origin is (0, 0) even though the row's frame
// sits at y 88.
TEST(ReviewRowViewTest, SelectionAndSeparatorFills) {
  ReviewRowView row;
  row.frame = Rect{{0, 88}, {1000, 44}};
  const auto fills = row.selectionFills();
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].rect, (Rect{{0, 0}, {1000, 44}}));
  EXPECT_EQ(fills[0].color, Color::rgb(0.35, 0.38, 0.85, 0.28));
  // The second fill is a 3-pt accent bar at the left edge. Both fills default to sourceOver.
  EXPECT_EQ(fills[1].rect, (Rect{{0, 0}, {3, 44}}));
  EXPECT_EQ(fills[1].color, Color::rgb(0.45, 0.5, 1.0, 1));
  EXPECT_EQ(fills[1].operation, extension::CompositingOperation::sourceOver);
  EXPECT_EQ(row.selectionFills(extension::CompositingOperation::copy)[0].operation,
            extension::CompositingOperation::copy);
  // The separator is inset 12 pt on each side, 1000 − 24 = 976, and is 1 pt high.
  EXPECT_EQ(row.separatorFill().rect, (Rect{{12, 0}, {976, 1}}));
  EXPECT_EQ(row.separatorFill().color.alpha, 0.06);
  row.selectionHighlightStyle = SelectionHighlightStyle::none;
  EXPECT_TRUE(row.selectionFills().empty());
}

TEST(StripPeriodsOptionTest, TheBoxStateIsKeptWhenTheSuiteOpens) {
  EditorHarness h;
  h.open(reviewOf({segment(0, 1, "하나.")}));
  auto& box = *views(h.editor).stripPeriodsCheck();
  EXPECT_EQ(box.state, ControlState::off);
  box.performClick();
  EXPECT_EQ(h.defaults()->typedBool("subtitleReview.stripTrailingPeriods"), true);
  box.performClick();
  EXPECT_EQ(h.defaults()->typedBool("subtitleReview.stripTrailingPeriods"), false);
  // With the suites unavailable, the click still flips the box to on, but the stored value stays
  // false.
  h.t.store.setSuitesAvailable(false);
  box.performClick();
  EXPECT_EQ(box.state, ControlState::on);
  h.t.store.setSuitesAvailable(true);
  EXPECT_EQ(h.defaults()->typedBool("subtitleReview.stripTrailingPeriods"), false);

  // The next editor starts from the stored state.
  h.defaults()->setBool("subtitleReview.stripTrailingPeriods", true);
  h.open(reviewOf({segment(0, 1, "하나.")}));
  EXPECT_EQ(views(h.editor).stripPeriodsCheck()->state, ControlState::on);
}

}  // namespace
}  // namespace quillomark::review_tests
