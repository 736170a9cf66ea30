// The review editor's drawing: the selected row's tint and accent bar, the
// separators, the dots and the time chip as the shapes they are drawn as,
// the overlay and the follow pill over what they cover, the table scrolled,
// and coarse pixels of a picture of the whole editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "editor_layout_support.hpp"
#include "platform/render_recording.hpp"
#include "platform/render_tree.hpp"
#include "render/bitmap.hpp"

namespace quillomark::review_tests {
namespace {

using namespace platform;

const Color SELECTION_TINT = Color::rgb(0.35, 0.38, 0.85, 0.28);
const Color ACCENT = Color::rgb(0.45, 0.5, 1.0, 1);
const Color SEPARATOR = Color::named(SystemColor::white).withAlpha(0.06);

bool _near(double a, double b, double tolerance = 1e-6) { return std::fabs(a - b) <= tolerance; }

bool _near(Rect a, Rect b, double tolerance = 1e-6) {
  return _near(a.minX(), b.minX(), tolerance) && _near(a.minY(), b.minY(), tolerance) &&
         _near(a.size.width, b.size.width, tolerance) && _near(a.size.height, b.size.height, tolerance);
}

bool _near(const Color& a, const Color& b, double tolerance = 0.02) {
  return _near(a.red, b.red, tolerance) && _near(a.green, b.green, tolerance) && _near(a.blue, b.blue, tolerance) &&
         _near(a.alpha, b.alpha, tolerance);
}

// The fills of a colour, in drawing order.
std::vector<const DrawOperation*> _fills(const RecordingContext& r, const Color& color) {
  std::vector<const DrawOperation*> out;
  for (const auto& op : r.operations())
    if (op.kind == DrawOperation::Kind::fill && op.color == color) out.push_back(&op);
  return out;
}

const DrawOperation* _fillAt(const RecordingContext& r, Rect bounds) {
  for (const auto& op : r.operations())
    if (op.kind == DrawOperation::Kind::fill && _near(op.deviceBounds(), bounds)) return &op;
  return nullptr;
}

Json reviewRows(int count) {
  std::vector<Json> segments;
  for (int i = 0; i < count; ++i) {
    const double start = 2.0 * i;
    segments.push_back(segment(start, start + (i == 1 ? 0.25 : 1.8), i == 3 ? "" : "자막 " + std::to_string(i + 1)));
  }
  Json doc = reviewOf({});
  doc["segments"] = segments;
  return doc;
}

// The controls in the picture of the editor and the texts they show: the
// string table's where it has the control's key (the repeated-speech button
// has no default text of its own), else the editor's default.
const struct DrawnControl {
  const char* control;
  const char* text;
} DRAWN_CONTROLS[] = {
    {"headline", "자막 검수"},
    {"shortcuts button", "⌨ 단축키  ?"},
    {"trailing periods option", "끝 마침표 제거"},
    {"row count", "30개 자막"},
    {"cancel", "취소"},
    {"apply", "적용"},
    {"repeated speech button", "반복 발화 찾기"},
    {"shortcuts footer", "? 단축키"},
};

// The texts drawn, in drawing order.
std::vector<std::string> _drawnTexts(const RecordingContext& r) {
  std::vector<std::string> out;
  for (const auto& op : r.operations())
    if (op.kind == DrawOperation::Kind::text) out.push_back(op.text.string());
  return out;
}

// The editor drawn with the string table the host loads with the extension.
struct EditorDrawingTest : ::testing::Test {
  ShownEditor s{reviewRows(30), true, Bundle::load(QM_EXTENSION_BUNDLE_DIR)};
  SubtitleReviewEditorView& e = *s.h.editor;

  Rect rowInRoot(std::int64_t row) { return frameInRoot(*e.tableView()->rowViewAtRow(row, false)); }
  std::unique_ptr<RecordingContext> record() {
    auto r = std::make_unique<RecordingContext>(s.text);
    drawTree(*s.h.root, *r);
    return r;
  }
};

TEST_F(EditorDrawingTest, TheSelectedRowIsTintedWithTheAccentBarAtItsLeftEdge) {
  s.layOut({900, 700});
  e.selectRow(2);
  const auto r = record();
  const Rect row = rowInRoot(2);
  ASSERT_EQ(row, (Rect{{0, frameInRoot(*views(e).scrollView()).minY() + 88}, {900, 44}}));

  const auto tints = _fills(*r, SELECTION_TINT);
  const auto bars = _fills(*r, ACCENT);
  ASSERT_EQ(tints.size(), 1u);
  EXPECT_TRUE(_near(tints[0]->deviceBounds(), row));
  // The bar: 3 points wide, the row's full height, over the tint.
  std::vector<const DrawOperation*> rowBars;
  for (const auto* op : bars)
    if (op->shape.kind == Shape::Kind::rect) rowBars.push_back(op);
  ASSERT_EQ(rowBars.size(), 1u);
  EXPECT_TRUE(_near(rowBars[0]->deviceBounds(), Rect{{0, row.minY()}, {3, 44}}));
  EXPECT_GT(rowBars[0], tints[0]);
  EXPECT_EQ(rowBars[0]->operation, CompositingOperation::sourceOver);
  // Both under the row's cell: the time chip comes after them.
  const Rect chip = frameInRoot(*e.tableView()->viewAtRow(2, false)->findByIdentifier("timeChip"));
  const DrawOperation* chipFill = _fillAt(*r, chip);
  ASSERT_NE(chipFill, nullptr);
  EXPECT_GT(chipFill, rowBars[0]);

  // A separator on every row in sight, 12 points in from each side.
  const auto separators = _fills(*r, SEPARATOR);
  const auto shown = e.tableView()->shownRows();
  ASSERT_EQ(separators.size(), shown.size());
  for (size_t i = 0; i < shown.size(); ++i)
    EXPECT_TRUE(_near(separators[i]->deviceBounds(), Rect{{12, rowInRoot(shown[i]).minY()}, {876, 1}})) << i;

  // Two rows selected: two bars; without a highlight, none.
  e.tableView()->selectRowIndexes({2, 4}, false);
  EXPECT_EQ(_fills(*record(), SELECTION_TINT).size(), 2u);
  e.tableView()->selectionHighlightStyle = SelectionHighlightStyle::none;
  e.tableView()->layout();
  const auto plain = record();
  EXPECT_TRUE(_fills(*plain, SELECTION_TINT).empty());
  EXPECT_EQ(_fills(*plain, SEPARATOR).size(), shown.size());
}

// The dots as the circles they are drawn as, each in its colour, only where
// they show; the chip as a rounded box with its border and tinted title.
TEST_F(EditorDrawingTest, DotsAndTheTimeChip) {
  e.model()->setRowText(0, "고친 자막");
  ASSERT_TRUE(e.model()->toggleMarker("마커", 4.5));
  e.tableView()->reloadData();
  s.layOut({900, 700});
  const auto r = record();

  struct Dot {
    std::int64_t row;
    const char* id;
    Rect inCell;
    double radius;
    Color color;
  } const dots[] = {
      {0, "dirtyDot", {{872, 19}, {6, 6}}, 3, ACCENT},
      {2, "markerDot", {{858, 19}, {6, 6}}, 3, Color::rgb(0.29, 0.87, 0.5, 1)},
      {1, "badgeDot", {{882, 17}, {10, 10}}, 5, Color::rgb(0.94, 0.7, 0.36, 1)},  // short
      {3, "badgeDot", {{882, 17}, {10, 10}}, 5, Color::rgb(0.94, 0.49, 0.49, 1)},  // empty
  };
  for (const Dot& d : dots) {
    SCOPED_TRACE(d.id + std::to_string(d.row));
    const Rect row = rowInRoot(d.row);
    const Rect where{{d.inCell.minX(), row.minY() + d.inCell.minY()}, d.inCell.size};
    const DrawOperation* op = _fillAt(*r, where);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->shape.kind, Shape::Kind::roundedRect);
    EXPECT_EQ(op->shape.radius, d.radius);  // half the side: a circle
    EXPECT_EQ(op->color, d.color);
  }
  // Hidden dots are not drawn: no dirty dot on row 1, no marker on row 0,
  // no badge on row 0.
  EXPECT_EQ(_fillAt(*r, Rect{{872, rowInRoot(1).minY() + 19}, {6, 6}}), nullptr);
  EXPECT_EQ(_fillAt(*r, Rect{{858, rowInRoot(0).minY() + 19}, {6, 6}}), nullptr);
  EXPECT_EQ(_fillAt(*r, Rect{{882, rowInRoot(0).minY() + 17}, {10, 10}}), nullptr);

  // The chip: its fill, its 1-point border inside it, its title in the
  // chip's tint, monospaced digits 10.5 medium, centred.
  const Rect chip{{50, rowInRoot(0).minY() + 10}, {136, 24}};
  const DrawOperation* fill = _fillAt(*r, chip);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->shape, Shape::roundedRect(Rect{{0, 0}, {136, 24}}, 5));
  EXPECT_EQ(fill->color, Color::rgb(0.12, 0.13, 0.2, 1));
  const DrawOperation* border = fill + 1;
  EXPECT_EQ(border->kind, DrawOperation::Kind::stroke);
  EXPECT_EQ(border->lineWidth, 1);
  EXPECT_EQ(border->color, Color::rgb(0.2, 0.23, 0.34, 1));
  const auto titles = r->texts("00:00.0 - 00:01.8");
  ASSERT_EQ(titles.size(), 1u);
  const TextRun& run = titles[0]->text.runs.front();
  EXPECT_EQ(run.font, Font::monospacedDigitSystem(10.5, FontWeight::medium));
  EXPECT_EQ(run.color, Color::rgb(0.56, 0.63, 1, 1));
  EXPECT_NEAR(titles[0]->deviceBounds().midX(), chip.midX(), 0.5);
  EXPECT_NEAR(titles[0]->deviceBounds().midY(), chip.midY(), 0.5);

  // The row's text in white system 13 from the text column's edge.
  const auto texts = r->texts("고친 자막");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text.runs.front().font, Font::system(13));
  EXPECT_EQ(texts[0]->text.runs.front().color, Color::named(SystemColor::white));
  EXPECT_NEAR(texts[0]->deviceBounds().minX(), 202, 1e-6);
}

// A text longer than its column is cut at the column's end, before the
// duration and the dots.
TEST_F(EditorDrawingTest, AnOverlongRowTextIsCutAtItsColumn) {
  std::string longText;
  for (int i = 0; i < 12; ++i) longText += "아주 긴 자막이 표의 글 칸을 넘칩니다 ";
  e.model()->setRowText(0, longText);
  e.tableView()->reloadData();
  s.layOut({900, 700});
  const auto r = record();
  const std::string shown = e.model()->rows()[0].text;
  const auto texts = r->texts(shown);
  ASSERT_EQ(texts.size(), 1u);
  const Rect field = frameInRoot(*e.tableView()->viewAtRow(0, false)->findByIdentifier("textCell"));
  EXPECT_GT(s.text.measure(texts[0]->text).width, field.size.width);
  const DrawOperation* clip = texts[0] - 1;
  ASSERT_EQ(clip->kind, DrawOperation::Kind::clip);
  EXPECT_TRUE(_near(clip->deviceBounds(), field));
  EXPECT_EQ(field.maxX(), 900 - 96);
}

// Scrolled, the rows are drawn where they show, cut at the list's top.
TEST_F(EditorDrawingTest, TheScrolledListDrawsItsRowsInSight) {
  s.layOut({900, 700});
  e.selectRow(21);
  views(e).scrollView()->scrollBy(44 * 20 + 10 - views(e).scrollView()->contentView()->boundsOrigin.y);
  const auto r = record();
  const Rect list = frameInRoot(*views(e).scrollView());
  const auto bars = _fills(*r, SELECTION_TINT);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_TRUE(_near(bars[0]->deviceBounds(), Rect{{0, list.minY() + 44 - 10}, {900, 44}}));
  // The clip view cuts what it shows to the list.
  bool clipped = false;
  for (const auto& op : r->operations())
    if (op.kind == DrawOperation::Kind::clip && _near(op.deviceBounds(), list)) clipped = true;
  EXPECT_TRUE(clipped);
  // The table's background fills the list also below a short table.
  ShownEditor few(reviewRows(2));
  few.layOut({900, 700});
  RecordingContext r2(few.text);
  drawTree(*few.h.root, r2);
  const Rect fewList = frameInRoot(*views(few.h.editor).scrollView());
  EXPECT_NE(_fillAt(r2, fewList), nullptr);
}

// The overlay's look over the video, and the follow pill over the rows.
TEST_F(EditorDrawingTest, TheOverlayAndTheFollowPill) {
  views(e).overlayLabel()->stringValue = " 자막 2 ";
  views(e).followPill()->hidden = false;
  s.layOut({900, 700});
  const auto r = record();
  const Rect overlay = frameInRoot(*views(e).overlayLabel());
  const DrawOperation* box = _fillAt(*r, overlay);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->color, Color::named(SystemColor::black).withAlpha(0.55));
  const auto texts = r->texts(" 자막 2 ");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text.runs.front().font, Font::boldSystem(15));
  EXPECT_EQ(texts[0]->text.runs.front().color, Color::named(SystemColor::white));
  EXPECT_EQ(texts[0]->textOptions.maximumLines, 2);
  EXPECT_NEAR(texts[0]->deviceBounds().midX(), 450, 0.5);
  EXPECT_GT(box, _fillAt(*r, frameInRoot(*views(e).playerContainer())));

  const auto pill = r->texts("↓ 현재 자막으로");
  ASSERT_EQ(pill.size(), 1u);
  const DrawOperation* pillFill = _fillAt(*r, frameInRoot(*views(e).followPill()));
  ASSERT_NE(pillFill, nullptr);
  const auto separators = _fills(*r, SEPARATOR);
  ASSERT_FALSE(separators.empty());
  EXPECT_GT(pillFill, separators.back()) << "the pill is drawn over the rows";
}

// How many pixels of the rectangle pass the test.
int _count(const render::Bitmap& b, Rect r, const std::function<bool(const Color&)>& test) {
  int n = 0;
  for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y)
    for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) n += test(b.pixel(x, y));
  return n;
}

TEST_F(EditorDrawingTest, APictureOfTheEditor) {
  e.model()->setRowText(0, "고친 자막");
  e.tableView()->reloadData();
  views(e).overlayLabel()->stringValue = " 자막 3 ";
  s.layOut({900, 700});
  e.selectRow(2);
  const render::Bitmap picture = render::renderTree(*s.h.root, s.text);
  ASSERT_EQ(picture.width, 900);
  ASSERT_EQ(picture.height, 700);
  const testkit::TempDir dir;
  const fs::path png = dir / "editor.png";
  render::writePNG(png, picture);
  EXPECT_EQ(testkit::read_text(png).substr(1, 3), "PNG");
  // QM_EDITOR_PNG=path keeps a copy to look at.
  if (const char* keep = std::getenv("QM_EDITOR_PNG")) render::writePNG(keep, picture);

  // The header shows its title and buttons: bright pixels on the dark
  // ground.
  const Rect header = frameInRoot(*e.subviews().front());
  auto bright = [](const Color& c) { return 0.3 * c.red + 0.59 * c.green + 0.11 * c.blue > 0.6; };
  EXPECT_GT(_count(picture, header, bright), 200);
  // The preview is black but for its overlay.
  const Rect preview = frameInRoot(*views(e).playerContainer());
  EXPECT_TRUE(_near(picture.pixel(20, static_cast<int>(preview.minY()) + 20), Color::white(0)));
  // The accent bar where the selected row is, and only there.
  const Rect selected = rowInRoot(2);
  for (int x = 0; x < 3; ++x)
    EXPECT_TRUE(_near(picture.pixel(x, static_cast<int>(selected.midY())), ACCENT)) << x;
  EXPECT_FALSE(_near(picture.pixel(1, static_cast<int>(rowInRoot(1).midY())), ACCENT));
  auto accent = [](const Color& c) { return _near(c, ACCENT); };
  const Rect list = frameInRoot(*views(e).scrollView());
  EXPECT_EQ(_count(picture, Rect{{0, list.minY()}, {3, list.size.height}}, accent), 44 * 3);
  // The selected row is tinted: bluer than its neighbour.
  const Color tinted = picture.pixel(400, static_cast<int>(selected.minY()) + 4);
  const Color plain = picture.pixel(400, static_cast<int>(rowInRoot(1).minY()) + 4);
  EXPECT_GT(tinted.blue - plain.blue, 0.1);
  EXPECT_TRUE(_near(plain, Color::white(0.115)));
  // The dirty dot of row 0 in the accent colour at its centre.
  const Rect row0 = rowInRoot(0);
  EXPECT_TRUE(_near(picture.pixel(875, static_cast<int>(row0.minY()) + 22), ACCENT));

  // Each control shows its text, and no text drawn is a key the string
  // table lacks.
  const auto drawn = _drawnTexts(*record());
  for (const DrawnControl& c : DRAWN_CONTROLS)
    EXPECT_TRUE(std::ranges::find(drawn, std::string(c.text)) != drawn.end()) << c.control << ": " << c.text;
  const std::regex rawKey(R"((^|[^A-Za-z0-9_])ext\.[A-Za-z])");
  for (const std::string& text : drawn) EXPECT_FALSE(std::regex_search(text, rawKey)) << text;
}

}  // namespace
}  // namespace quillomark::review_tests
