// The review editor laid out as the panel shows it: pinned over a window's
// content at the smallest size the editor allows (900 x 700) with each
// preview size, and at a large screen's size. Nothing leaves the window,
// the header, preview, transport row, search bar and table follow one
// another without overlapping, the preview takes its share of the height
// until the table's 160 points need the rest, the rows' parts keep their
// columns, and what the search bar hides while folded is cut away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "editor_layout_support.hpp"
#include "platform/stack_view.hpp"

namespace quillomark::review_tests {
namespace {

using namespace platform;

constexpr double LAYOUT_TOLERANCE = 0.5;

bool _insideOf(Rect inner, Rect outer) {
  return inner.minX() >= outer.minX() - LAYOUT_TOLERANCE && inner.minY() >= outer.minY() - LAYOUT_TOLERANCE &&
         inner.maxX() <= outer.maxX() + LAYOUT_TOLERANCE && inner.maxY() <= outer.maxY() + LAYOUT_TOLERANCE;
}

bool _overlapping(Rect a, Rect b) {
  const double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
  const double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
  return w > LAYOUT_TOLERANCE && h > LAYOUT_TOLERANCE;
}

bool _sameRect(Rect a, Rect b) {
  return std::fabs(a.minX() - b.minX()) < 1e-6 && std::fabs(a.minY() - b.minY()) < 1e-6 &&
         std::fabs(a.size.width - b.size.width) < 1e-6 && std::fabs(a.size.height - b.size.height) < 1e-6;
}

std::string _described(const View& v) { return v.describeLine() + " at " + stringFromRect(frameInRoot(v)); }

// Rows of different kinds and lengths, more than the table shows at once.
Json manyRows() {
  std::vector<Json> segments;
  for (int i = 0; i < 30; ++i) {
    std::string text = "자막 " + std::to_string(i + 1);
    if (i == 3) text = "";  // an empty row: the red badge
    if (i == 5) {
      text.clear();
      for (int k = 0; k < 12; ++k) text += "아주 긴 자막이 표의 글 칸을 넘칩니다 ";
    }
    const double start = 2.0 * i;
    segments.push_back(segment(start, start + (i == 1 ? 0.25 : 1.8), text));
  }
  Json doc = reviewOf({});
  doc["segments"] = segments;
  return doc;
}

// A row's parts in their columns (cell coordinates from the top left),
// each centred on the row's middle line, none over another; only the
// marker dot is placed over the end of the duration's column.
void checkCellColumns(View& cell, double w) {
  const Rect c = frameInRoot(cell);
  auto at = [&](const char* id) {
    const Rect r = frameInRoot(*cell.findByIdentifier(id));
    return Rect{{r.minX() - c.minX(), r.minY() - c.minY()}, r.size};
  };
  const Rect index = at("indexLabel"), chip = at("timeChip"), text = at("textCell"), duration = at("durLabel");
  const Rect dirty = at("dirtyDot"), badge = at("badgeDot"), marker = at("markerDot");
  EXPECT_EQ(index.maxX(), 42);
  EXPECT_EQ(index.size.width, 34);
  EXPECT_EQ(chip, (Rect{{50, 10}, {136, 24}}));
  EXPECT_EQ(text.minX(), 200);
  EXPECT_EQ(text.maxX(), w - 96);
  EXPECT_EQ(duration.maxX(), w - 34);
  EXPECT_EQ(dirty, (Rect{{w - 28, 19}, {6, 6}}));
  EXPECT_EQ(badge, (Rect{{w - 18, 17}, {10, 10}}));
  EXPECT_EQ(marker, (Rect{{w - 42, 19}, {6, 6}}));
  const std::vector<std::pair<const char*, Rect>> parts{{"index", index}, {"chip", chip},     {"text", text},
                                                        {"duration", duration}, {"dirty", dirty}, {"badge", badge},
                                                        {"marker", marker}};
  for (const auto& [name, r] : parts) {
    EXPECT_NEAR(r.midY(), 22, 0.5) << name;
    EXPECT_TRUE(_insideOf(r, Rect{{0, 0}, c.size})) << name;
  }
  for (size_t i = 0; i < parts.size(); ++i)
    for (size_t j = i + 1; j < parts.size(); ++j) {
      const std::string pair = std::string(parts[i].first) + "/" + parts[j].first;
      if (pair == "duration/marker") continue;
      EXPECT_FALSE(_overlapping(parts[i].second, parts[j].second)) << pair;
    }
}

struct LayoutCase {
  const char* name;
  Size size;
  double ratio;
  bool searchOpen;
};

// Without a printer GoogleTest shows a parameter as its bytes, the name's
// pointer among them: the test list and every failure would show a dump
// that changes from run to run.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << stringFromSize(c.size) << ", preview " << c.ratio << ", search bar " << (c.searchOpen ? "open" : "folded");
}

class EditorLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(EditorLayoutTest, EverythingInItsPlace) {
  const LayoutCase& c = GetParam();
  ShownEditor s(manyRows());
  auto& e = *s.h.editor;
  s.setRatio(c.ratio);
  if (c.searchOpen) views(e).searchBarHeight()->constant = 40;
  views(e).followPill()->hidden = false;
  views(e).overlayLabel()->stringValue = " " + e.model()->rows()[5].text + " ";
  s.layOut(c.size);
  const double w = c.size.width, h = c.size.height;
  const Rect window{{0, 0}, c.size};

  // Every view a picture shows lies inside the window.
  const auto shown = s.shownViews();
  ASSERT_GT(shown.size(), 60u);
  for (View* v : shown) EXPECT_TRUE(_insideOf(visibleRectInRoot(*v), window)) << _described(*v);

  // The editor's parts, top to bottom, edge to edge.
  const Rect header = frameInRoot(*e.subviews().front());
  const Rect preview = frameInRoot(*views(e).playerContainer());
  const Rect transport = frameInRoot(*views(e).transportBar());
  const Rect search = frameInRoot(*views(e).searchBar());
  const Rect scroll = frameInRoot(*views(e).scrollView());
  EXPECT_EQ(header, (Rect{{18, 12}, {w - 36, 30}}));
  const double searchHeight = c.searchOpen ? 40 : 0;
  // The preview's share of the height gives way to the table's 160 points.
  const double previewHeight = std::min(c.ratio * h, h - 12 - 30 - 8 - 40 - searchHeight - 6 - 160 - 8);
  EXPECT_NEAR(preview.size.height, previewHeight, 1e-6);
  EXPECT_TRUE(_sameRect(preview, Rect{{0, 50}, {w, previewHeight}})) << stringFromRect(preview);
  EXPECT_TRUE(_sameRect(transport, Rect{{0, preview.maxY()}, {w, 40}})) << stringFromRect(transport);
  EXPECT_TRUE(_sameRect(search, Rect{{0, transport.maxY()}, {w, searchHeight}})) << stringFromRect(search);
  EXPECT_TRUE(_sameRect(scroll, Rect{{0, search.maxY() + 6}, {w, h - 8 - search.maxY() - 6}})) << stringFromRect(scroll);
  EXPECT_GE(scroll.size.height, 160 - 1e-6);
  const std::vector<Rect> parts{header, preview, transport, search, scroll};
  for (size_t i = 0; i < parts.size(); ++i)
    for (size_t j = i + 1; j < parts.size(); ++j) EXPECT_FALSE(_overlapping(parts[i], parts[j])) << i << " " << j;

  // The folded search bar shows nothing of what it holds.
  for (View* v : views(e).searchBar()->findAll([](const View&) { return true; })) {
    const Rect visible = visibleRectInRoot(*v);
    if (c.searchOpen) EXPECT_TRUE(_insideOf(visible, search)) << _described(*v);
    else EXPECT_EQ(visible.size.height, 0) << _described(*v);
  }

  // Stacks that show: their arranged views inside them, one after the
  // other with the stack's spacing, none over another.
  for (StackView* stack : e.descendantsOfType<StackView>()) {
    if (visibleRectInRoot(*stack).size.height == 0) continue;
    std::vector<View*> arranged;
    for (View* v : stack->arrangedSubviews())
      if (!v->hidden) arranged.push_back(v);
    for (size_t i = 0; i < arranged.size(); ++i) {
      EXPECT_TRUE(_insideOf(frameInRoot(*arranged[i]), frameInRoot(*stack))) << _described(*arranged[i]);
      if (i + 1 < arranged.size()) {
        const Rect a = frameInRoot(*arranged[i]), b = frameInRoot(*arranged[i + 1]);
        const bool vertical = stack->orientation == StackOrientation::vertical;
        EXPECT_NEAR(vertical ? b.minY() - a.maxY() : b.minX() - a.maxX(), stack->spacingAfter(*arranged[i]), 1e-6)
            << _described(*arranged[i]);
      }
      for (size_t j = i + 1; j < arranged.size(); ++j)
        EXPECT_FALSE(_overlapping(frameInRoot(*arranged[i]), frameInRoot(*arranged[j])))
            << _described(*arranged[i]) << " / " << _described(*arranged[j]);
    }
  }

  // Every fixed width and height a builder asked for is the one laid out.
  for (View* v : shown)
    for (const auto& k : v->constraints()) {
      if (k->firstItem.lock().get() != v || k->secondAttribute || k->priority != LayoutPriority::required) continue;
      const Rect f = frameInRoot(*v);
      const double actual = k->firstAttribute == LayoutAttribute::width    ? f.size.width
                            : k->firstAttribute == LayoutAttribute::height ? f.size.height
                                                                           : -1;
      if (actual < 0) continue;
      if (k->relation == LayoutRelation::equal) {
        EXPECT_NEAR(actual, k->constant, 1e-6) << k->describe();
      } else if (k->relation == LayoutRelation::greaterThanOrEqual) {
        EXPECT_GE(actual, k->constant - 1e-6) << k->describe();
      }
    }

  // A one-line label is never narrower than its text (a row's text field
  // scrolls its text instead).
  for (View* v : shown) {
    auto* label = dynamic_cast<TextField*>(v);
    auto* editable = dynamic_cast<EditableTextField*>(v);
    if (!label || label->bezeled || label->wraps || (editable && editable->scrollable)) continue;
    if (label->stringValue.empty()) continue;
    const double needed = s.text.measure(AttributedString{{TextRun{label->stringValue, label->font, {}, {}}}}).width;
    EXPECT_GE(label->frame.size.width + LAYOUT_TOLERANCE, needed) << _described(*v);
  }

  // The rows: those in sight fill the table's width, 44 points each, one
  // under the other from the top of the list.
  const auto rows = e.tableView()->shownRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 0);
  EXPECT_EQ(static_cast<double>(rows.size()), std::ceil(scroll.size.height / 44));
  for (auto r : rows) {
    View* cell = e.tableView()->viewAtRow(r, false);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(frameInRoot(*cell), (Rect{{0, scroll.minY() + 44.0 * static_cast<double>(r)}, {w, 44}}));
    checkCellColumns(*cell, w);
  }

  // The follow pill in the table's bottom right corner, over the rows.
  EXPECT_EQ(frameInRoot(*views(e).followPill()).maxX(), scroll.maxX() - 20);
  EXPECT_EQ(frameInRoot(*views(e).followPill()).maxY(), scroll.maxY() - 16);
  const auto& top = e.subviews();
  EXPECT_GT(std::find(top.begin(), top.end(), views(e).followPill()),
            std::find(top.begin(), top.end(), views(e).scrollView()));

  // The overlay: a long subtitle takes two lines at most 90 % of the
  // preview's width, centred, 12 points above the preview's bottom.
  const Rect overlay = frameInRoot(*views(e).overlayLabel());
  EXPECT_LE(overlay.size.width, 0.9 * w + 1e-6);
  EXPECT_NEAR(overlay.midX(), w / 2, 1e-6);
  EXPECT_NEAR(overlay.maxY(), preview.maxY() - 12, 1e-6);
  const double twoLines =
      s.text.measure(AttributedString{{TextRun{"가\n가", views(e).overlayLabel()->font, {}, {}}}}).height;
  EXPECT_NEAR(overlay.size.height, twoLines, 1.0);
}

const LayoutCase LAYOUT_CASES[] = {
    {"smallest", {900, 700}, 0.40, false},
    {"smallest55", {900, 700}, 0.55, false},
    {"smallest70", {900, 700}, 0.70, false},
    {"smallestSearching", {900, 700}, 0.40, true},
    {"large", {1440, 900}, 0.40, false},
    {"large70Searching", {1440, 900}, 0.70, true},
};
INSTANTIATE_TEST_SUITE_P(Sizes, EditorLayoutTest, ::testing::ValuesIn(LAYOUT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The smallest size the editor's contents allow lies within the minimum
// content size it gives its window: the transport row is its widest part,
// and no spacer or slider is squeezed below nothing to make it narrower.
TEST(EditorFittingTest, TheContentsFitTheWindowsMinimumSize) {
  ShownEditor s(manyRows());
  s.layOut({900, 700});
  auto& e = *s.h.editor;
  const Size fit = fittingSize(e, s.text);
  const Size transport = fittingSize(*views(e).transportBar()->subviews().back(), s.text);
  double natural = 0;
  for (View* v : static_cast<StackView&>(*views(e).transportBar()->subviews().back()).arrangedSubviews())
    natural += fittingSize(*v, s.text).width;
  EXPECT_NEAR(transport.width, natural + 11 * 12, 1e-6);
  EXPECT_NEAR(fit.width, transport.width + 36, 1e-6);
  EXPECT_LE(fit.width, 900);
  // Height: the fixed parts, the table's 160 and a preview of 40 % of it.
  EXPECT_NEAR(fit.height, (12 + 30 + 8 + 40 + 6 + 160 + 8) / 0.6, 1e-6);
  EXPECT_LE(fit.height, 700);
  EXPECT_EQ(s.h.window->contentMinSize, (Size{900, 700}));
}

// Scrolled down the list, the rows in sight are the ones drawn where the
// table shows them, and the onboarding card stands over the middle.
TEST(EditorScrollTest, ScrolledRowsAndTheOnboardingCard) {
  ShownEditor s(manyRows(), /*onboarded=*/false);
  s.layOut({900, 700});
  auto& e = *s.h.editor;
  ASSERT_NE(views(e).onboardingOverlay(), nullptr);
  EXPECT_EQ(frameInRoot(*views(e).onboardingOverlay()), (Rect{{0, 0}, {900, 700}}));
  const Rect card = frameInRoot(*views(e).onboardingOverlay()->subviews().front());
  EXPECT_EQ(card.size.width, 480);
  EXPECT_EQ(card.midX(), 450);
  EXPECT_NEAR(card.midY(), 350 - 20, 1e-6);
  for (View* v : views(e).onboardingOverlay()->subviews().front()->findAll([](const View&) { return true; }))
    EXPECT_TRUE(_insideOf(frameInRoot(*v), card)) << _described(*v);

  const Rect scroll = frameInRoot(*views(e).scrollView());
  views(e).scrollView()->scrollBy(44 * 20 + 10);
  s.layOut({900, 700});
  const auto rows = e.tableView()->shownRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 20);
  for (auto r : rows) {
    View* row = e.tableView()->rowViewAtRow(r, false);
    EXPECT_EQ(frameInRoot(*row).minY(), scroll.minY() + 44.0 * static_cast<double>(r - 20) - 10);
    const Rect visible = visibleRectInRoot(*row);
    EXPECT_TRUE(_insideOf(visible, scroll)) << r;
    EXPECT_GT(visible.size.height, 0) << r;
  }
}

}  // namespace
}  // namespace quillomark::review_tests
