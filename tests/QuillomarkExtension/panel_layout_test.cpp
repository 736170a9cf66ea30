// The panel laid out as a person sees it, card by card, at its default
// size (a 1440 x 900 screen) and at the smallest first-run size (900 x
// 700): nothing leaves the window, no two views of a stack overlap, the
// frame keeps its margins, and every fixed width and height the cards ask
// for (the 270 and 376 columns, the 670 buttons, 720 header and card) is
// the one laid out.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "panel/PanelWidgets.hpp"
#include "panel_fixture.hpp"
#include "platform/layout_engine.hpp"
#include "render/text_system.hpp"

namespace quillomark::extension_tests {
namespace {

using namespace platform;

constexpr double TOLERANCE = 0.5;

bool _within(Rect inner, Rect outer) {
  return inner.minX() >= outer.minX() - TOLERANCE && inner.minY() >= outer.minY() - TOLERANCE &&
         inner.maxX() <= outer.maxX() + TOLERANCE && inner.maxY() <= outer.maxY() + TOLERANCE;
}

bool _overlap(Rect a, Rect b) {
  const double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
  const double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
  return w > TOLERANCE && h > TOLERANCE;
}

std::string _where(const View& v) { return v.describeLine() + " at " + stringFromRect(frameInRoot(v)); }

struct PanelLayoutTest : PanelFixture {
  render::TextSystem text;

  PanelLayoutTest() {
    // The panel's own texts, as a beta build (the watermark over all).
    const Bundle loaded = Bundle::load(QM_EXTENSION_BUNDLE_DIR);
    t.bundle = Bundle(loaded.strings(), {{"QMBetaBuild", DefaultsValue(true)}});
  }

  View& root() { return *vc->view(); }
  std::vector<View*> visibleViews() {
    return root().findAll([](const View& v) { return visible(v); });
  }

  // What holds for every card at every size.
  void checkWholePanel(Size size, const std::string& name) {
    SCOPED_TRACE(name + " at " + stringFromSize(size));
    const Rect window{{0, 0}, size};
    for (View* v : visibleViews()) EXPECT_TRUE(_within(frameInRoot(*v), window)) << _where(*v);

    // The arranged views of a stack: inside it, one after the other.
    for (StackView* stack : root().descendantsOfType<StackView>()) {
      if (!visible(*stack)) continue;
      std::vector<View*> arranged;
      for (View* v : stack->arrangedSubviews())
        if (!v->hidden) arranged.push_back(v);
      const bool vertical = stack->orientation == StackOrientation::vertical;
      for (size_t i = 0; i < arranged.size(); ++i) {
        EXPECT_TRUE(_within(frameInRoot(*arranged[i]), frameInRoot(*stack))) << _where(*arranged[i]);
        if (i + 1 < arranged.size()) {
          // With the spacing the card gives after each view.
          const Rect a = frameInRoot(*arranged[i]), b = frameInRoot(*arranged[i + 1]);
          EXPECT_NEAR(vertical ? b.minY() - a.maxY() : b.minX() - a.maxX(), stack->spacingAfter(*arranged[i]), 1e-6)
              << _where(*arranged[i]);
        }
        for (size_t j = i + 1; j < arranged.size(); ++j)
          EXPECT_FALSE(_overlap(frameInRoot(*arranged[i]), frameInRoot(*arranged[j])))
              << _where(*arranged[i]) << " / " << _where(*arranged[j]);
      }
    }

    // Every fixed width and height a builder set is the one laid out.
    for (View* v : visibleViews())
      for (const auto& c : v->constraints()) {
        if (c->firstItem.lock().get() != v || c->secondAttribute || c->priority != LayoutPriority::required) continue;
        const Rect f = frameInRoot(*v);
        double actual = 0;
        if (c->firstAttribute == LayoutAttribute::width) actual = f.size.width;
        else if (c->firstAttribute == LayoutAttribute::height) actual = f.size.height;
        else continue;
        if (c->relation == LayoutRelation::equal) {
          EXPECT_NEAR(actual, c->constant, 1e-6) << c->describe() << " " << _where(*v);
        } else if (c->relation == LayoutRelation::greaterThanOrEqual) {
          EXPECT_GE(actual, c->constant - 1e-6) << _where(*v);
        }
      }

    // A one-line label is never narrower than its text.
    for (View* v : visibleViews()) {
      auto* label = dynamic_cast<TextField*>(v);
      if (!label || label->bezeled || label->wraps || label->displayedText().empty()) continue;
      const double needed = text.measure(label->attributedStringValue.empty()
                                             ? AttributedString{{TextRun{label->stringValue, label->font, {}, {}}}}
                                             : label->attributedStringValue)
                                .width;
      EXPECT_GE(label->frame.size.width + TOLERANCE, needed) << _where(*v);
    }

    // The frame: header, card container, drop bar and watermark.
    const double w = size.width, h = size.height;
    const Rect header = frameInRoot(*vc->outlet("headerView"));
    const Rect card = frameInRoot(*vc->outlet("cardContainer"));
    const Rect bar = frameInRoot(*Hook::dropBar(*vc));
    EXPECT_EQ(header, (Rect{{(w - 720) / 2, 16}, {720, 26}}));
    EXPECT_EQ(card.origin, (Point{(w - 720) / 2, 62}));
    EXPECT_EQ(card.size.width, 720);
    EXPECT_GE(card.size.height, 420);
    EXPECT_LE(card.maxY(), h - 60 + 1e-6);
    EXPECT_EQ(bar, (Rect{{16, h - 54}, {w - 32, 44}}));
    EXPECT_FALSE(_overlap(header, card));
    EXPECT_FALSE(_overlap(card, bar));
    auto marks = root().descendantsOfType<extension::BetaWatermarkView>();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(frameInRoot(*marks[0]), window);

    // The card's stack: 22 points from the top, 24 from the sides.
    auto stacks = vc->outlet("cardContainer")->descendantsOfType<StackView>();
    ASSERT_FALSE(stacks.empty());
    const Rect stack = frameInRoot(*stacks.front());
    EXPECT_EQ(stack.origin, (Point{card.minX() + 24, card.minY() + 22}));
    EXPECT_EQ(stack.size.width, 672);
    EXPECT_LE(stack.maxY(), card.maxY() - 22 + 1e-6);

    // Header: icon, title and buttons side by side, none over another.
    std::vector<Rect> parts;
    for (const auto& s : vc->outlet("headerView")->subviews()) parts.push_back(frameInRoot(*s));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], (Rect{{header.minX(), header.minY() + 2}, {22, 22}}));
    EXPECT_EQ(parts[1].minX(), header.minX() + 30);
    EXPECT_EQ(parts[2].maxX(), header.maxX());
    EXPECT_FALSE(_overlap(parts[0], parts[1]));
    EXPECT_LE(parts[1].maxX(), parts[2].minX() - 8 + 1e-6);
  }
};

struct PanelCase {
  const char* name;
  std::int64_t task = 0;
  std::int64_t options = 3;
  bool helper = true;
  std::string state;  // published after loading; empty: the launcher as it opens
  std::function<void(PanelLayoutTest&)> extraChecks;
};

TEST_F(PanelLayoutTest, EveryCardFitsTheDefaultAndTheFirstRunSize) {
  const std::vector<PanelCase> cases = {
      {"launcher", 0, 3, true, "",
       [](PanelLayoutTest& p) {
         // Two columns, 270 and 376 wide, 24 apart, in a 670 row.
         StackView* row = nullptr;
         for (StackView* s : p.vc->outlet("cardContainer")->descendantsOfType<StackView>())
           if (s->orientation == StackOrientation::horizontal && s->alignment == StackAlignment::top) row = s;
         ASSERT_NE(row, nullptr);
         const auto columns = row->arrangedSubviews();
         ASSERT_EQ(columns.size(), 2u);
         const Rect r = frameInRoot(*row), left = frameInRoot(*columns[0]), right = frameInRoot(*columns[1]);
         EXPECT_EQ(r.size.width, 670);
         EXPECT_EQ(left.minX(), r.minX());
         EXPECT_EQ(left.size.width, Hook::leftColWidth(*p.vc));
         EXPECT_EQ(right.minX(), r.minX() + 270 + 24);
         EXPECT_EQ(right.size.width, Hook::rightColWidth(*p.vc));
         // The two small tiles share their 270 row; the four chips their 376.
         for (std::int64_t tag : {1, 2})
           EXPECT_EQ(p.control("idleTaskButtonClicked:", static_cast<size_t>(tag)).frame.size.width, 131);
         for (size_t i = 0; i < 4; ++i) EXPECT_EQ(p.control("idleSensitivityClicked:", i).frame.size.width, 91);
         EXPECT_EQ(frameInRoot(p.control("idleLaunchClicked:")).size.width, 670);
       }},
      {"launcher, helper not running", 0, 3, false, ""},
      {"launcher, subtitles only with translation", 2, 2 | 16, true, ""},
      {"launcher, silence only", 1, 1, true, ""},
      {"launcher, chapter task with chapters", 3, 3, true, stateJson("idle", 0, R"("chapterCount": 3)")},
      {"launcher, chapter task without chapters", 3, 3, false, ""},
      {"analysing at zero", 0, 3, true, stateJson("analyzing", 0.004)},
      {"analysis complete", 0, 3, true,
       stateJson("analysisComplete", 1, R"("analysisKind": "smart", "segmentCount": 42, "cutCount": 17)")},
      {"applying", 0, 3, true, stateJson("applying", 0.65, R"("applyKind": "chapters")")},
      {"applied", 0, 3, true,
       stateJson("applied", 1,
                 R"("applyKind": "chapters", "projectName": "인터뷰_0412", "workDurationSec": 194.6, "canReReview": true)")},
      {"review stage 1", 0, 3, true, stateJson("reviewStage1", 1, R"("markerCount": 12, "projectName": "p")")},
      {"review stage 2", 0, 3, true, stateJson("reviewStage2", 1, R"("cutCount": 4)")},
      {"error", 0, 3, true,
       R"({"kind": "error", "phase": "", "progress": 0, "message": "내보내기 실패: 내보내기 실패: 프로젝트를 찾을 수 없습니다", "errorDetail": "FCP가 응답하지 않습니다", "forceIdle": false, "canReReview": false})"},
      {"subtitle review without its document", 0, 3, true, stateJson("subtitleReview", 1, R"("segmentCount": 8)")},
  };
  for (const auto& c : cases) {
    d->setInteger("idle.task", c.task);
    d->setInteger("QuillomarkAnalysisOptions", c.options);
    load();
    if (vc->isHelperRunning() != c.helper) helperRunning(c.helper);
    if (!c.state.empty()) publish(c.state);
    for (Size size : {Size{1267, 792}, Size{900, 700}}) {
      layoutTree(root(), size, text);
      checkWholePanel(size, c.name);
      if (c.extraChecks) c.extraChecks(*this);
    }
  }
}

TEST_F(PanelLayoutTest, NarrowPanelKeepsTwentyPointMargins) {
  load();
  publish(stateJson("analyzing", 0.4));
  for (double width : {760.0, 700.0, 600.0}) {
    layoutTree(root(), {width, 600}, text);
    for (View* v : {vc->outlet("headerView").get(), vc->outlet("cardContainer").get()}) {
      const Rect f = frameInRoot(*v);
      EXPECT_EQ(f.minX(), width >= 760 ? (width - 720) / 2 : 20) << width;
      EXPECT_EQ(f.size.width, std::min(720.0, width - 40)) << width;
    }
    EXPECT_LE(frameInRoot(*vc->outlet("cardContainer")).maxY(), 600 - 60 + 1e-6);
  }
}

}  // namespace
}  // namespace quillomark::extension_tests
