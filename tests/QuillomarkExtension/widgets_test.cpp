// Headless widgets: hit testing (flipped views, click-through views and
// the watermark), constraints, dumps, and the panel's own widgets.
#include <gtest/gtest.h>

#include "panel/PanelWidgets.hpp"
#include "platform/controls.hpp"
#include "platform/stack_view.hpp"
#include "platform/window.hpp"

namespace quillomark::extension {
namespace {

using namespace platform;

TEST(HitTest, FrontMostVisibleViewInEitherCoordinateSystem) {
  auto root = std::make_shared<View>(Rect{{0, 0}, {400, 300}});
  // In a FlippedView y grows downwards; its frame covers the whole root.
  auto flipped = std::make_shared<FlippedView>();
  flipped->frame = Rect{{0, 0}, {400, 300}};
  root->addSubview(flipped);
  // In the flipped container y grows downwards: this button sits at the top.
  auto top = std::make_shared<Button>();
  top->frame = Rect{{10, 10}, {100, 40}};
  flipped->addSubview(top);
  auto hiddenOver = std::make_shared<Button>();
  hiddenOver->frame = top->frame;
  hiddenOver->hidden = true;
  flipped->addSubview(hiddenOver);

  // Root coordinates are bottom-up: the top strip is near y = 300.
  EXPECT_EQ(root->hitTest({20, 280}), top.get());
  // Root y 20 is flipped y 280, below the button, so the flipped view itself is hit.
  EXPECT_EQ(root->hitTest({20, 20}), flipped.get());
  // A point outside the root hits nothing.
  EXPECT_EQ(root->hitTest({500, 20}), nullptr);
}

TEST(HitTest, ClickThroughViewsAndTheWatermarkPassClicksToWhatIsBelow) {
  auto root = std::make_shared<View>(Rect{{0, 0}, {400, 300}});
  auto tile = std::make_shared<Button>();
  tile->frame = Rect{{10, 10}, {270, 58}};
  root->addSubview(tile);
  auto icon = std::make_shared<QMClickThroughImageView>();
  icon->frame = Rect{{14, 19}, {20, 20}};
  tile->addSubview(icon);
  auto text = std::make_shared<QMClickThroughTextField>();
  text->frame = Rect{{42, 10}, {200, 38}};
  tile->addSubview(text);
  // The watermark goes in front of everything and covers the root.
  auto mark = installBetaWatermark(*root);
  mark->frame = root->bounds();

  // The points fall on the icon, the text field and bare tile; every one reports the tile, since
  // click-through views and the watermark pass the hit on.
  for (Point p : {Point{25, 30}, Point{100, 30}, Point{275, 60}}) EXPECT_EQ(root->hitTest(p), tile.get());
  // Away from the tile, the hit passes through the watermark to the root.
  EXPECT_EQ(root->hitTest({350, 200}), root.get());
}

TEST(Watermark, TilesCoverTheGrownAreaWithOddRowsOffsetByHalfATile) {
  BetaWatermarkView mark(Rect{{0, 0}, {440, 320}});
  EXPECT_EQ(mark.watermarkText, "BETA");
  EXPECT_EQ(mark.textAlpha, 0.07);
  EXPECT_EQ(mark.tileSize, (Size{220, 160}));
  EXPECT_EQ(mark.fontSize, 34);
  // The rotation is -π/6 radians.
  EXPECT_NEAR(mark.rotation, -0.5235987755982988, 1e-15);
  // The watermark is not flipped, so y grows upwards.
  EXPECT_FALSE(mark.isFlipped());

  const Size text{100, 40};
  const auto origins = mark.tileTextOrigins(text);
  // Area: bounds grown by 440 on every side: x -440..880, y -440..760.
  std::map<double, std::vector<double>> rows;
  for (Point p : origins) rows[p.y].push_back(p.x);
  ASSERT_EQ(rows.size(), 8u);  // y = -440, -280, ..., 680
  int r = 0;
  for (const auto& [y, xs] : rows) {
    // The text sits vertically centred in its tile: (160 - 40) / 2 = 60.
    EXPECT_EQ(y, -440 + 160 * r + (160 - 40) / 2.0);
    // Text is centred across the tile, (220 - 100) / 2 = 60, and odd rows start half a tile (110)
    // further right.
    const double first = -440 + (r % 2 ? 110 : 0) + (220 - 100) / 2.0;
    EXPECT_EQ(xs.front(), first) << "row " << r;
    for (size_t i = 1; i < xs.size(); ++i) EXPECT_EQ(xs[i] - xs[i - 1], 220);
    // Each row's last tile starts before the area's right edge at 880.
    EXPECT_LT(xs.back() - (220 - 100) / 2.0, 880);
    ++r;
  }
  // The second row is offset 110 from the first.
  EXPECT_EQ(rows.begin()->second.front() + 110, std::next(rows.begin())->second.front());
}

// Only a boolean true counts: "YES" and 1 are refused, even though the loose conversions would
// read them as true.
TEST(BetaBuild, OnlyTheFlagTrueCounts) {
  struct Case {
    std::optional<DefaultsValue> value;
    bool beta;
  };
  const Case cases[] = {{std::nullopt, false}, {DefaultsValue(true), true}, {DefaultsValue(false), false},
                        {DefaultsValue("YES"), false}, {DefaultsValue(1), false}};
  for (const auto& c : cases) {
    std::map<std::string, DefaultsValue, std::less<>> info;
    if (c.value) info.emplace("QMBetaBuild", *c.value);
    EXPECT_EQ(isBetaBuild(Bundle(Strings(), info)), c.beta) << (c.value ? c.value->toJson() : "absent");
  }
}

TEST(Watermark, InstalledInFrontAndPinnedToAllFourEdges) {
  auto root = std::make_shared<View>();
  root->addSubview(std::make_shared<Button>());
  auto mark = installBetaWatermark(*root);
  // The last subview is the front-most one.
  EXPECT_EQ(root->subviews().back(), mark);
  EXPECT_TRUE(mark->wantsLayer);
  EXPECT_FALSE(mark->translatesAutoresizingMaskIntoConstraints);
  // Each edge has exactly one constraint, to the same edge of the root with constant 0.
  for (auto attr : {LayoutAttribute::leading, LayoutAttribute::trailing, LayoutAttribute::top, LayoutAttribute::bottom}) {
    auto cs = mark->constraintsAffecting(attr);
    ASSERT_EQ(cs.size(), 1u) << layoutAttributeName(attr);
    EXPECT_EQ(cs[0]->secondItem.lock(), root);
    EXPECT_EQ(cs[0]->secondAttribute, attr);
    EXPECT_EQ(cs[0]->constant, 0);
  }
}

TEST(Constraints, InstalledOnTheCommonAncestorAndDroppedWithTheView) {
  auto root = std::make_shared<View>();
  auto box = std::make_shared<View>();
  auto a = std::make_shared<View>();
  auto b = std::make_shared<View>();
  root->addSubview(box);
  box->addSubview(a);
  root->addSubview(b);
  // a and b are in different subtrees, so the constraint belongs to their common ancestor, root.
  auto across = a->topAnchor().equalTo(b->bottomAnchor(), 20);
  auto inside = a->leadingAnchor().equalTo(box->leadingAnchor(), 8);
  // A width constant on a alone is held by a itself; defaultHigh is 750, as describe shows.
  auto own = withPriority(a->widthAnchor().equalToConstant(720), LayoutPriority::defaultHigh);
  LayoutConstraint::activate({across, inside, own});
  EXPECT_EQ(across->holder(), root);
  EXPECT_EQ(inside->holder(), box);
  EXPECT_EQ(own->holder(), a);
  EXPECT_EQ(own->describe(), "NSView.width = 720 @750");

  box->removeFromSuperview();  // takes `a` along: the constraint to `b` goes
  // a has left root's tree, so the constraint across to b is deactivated.
  EXPECT_FALSE(across->isActive());
  // a and box moved together, so the constraint between them stays.
  EXPECT_TRUE(inside->isActive());
  EXPECT_TRUE(own->isActive());

  auto stranger = std::make_shared<View>();
  // Two views with no common ancestor cannot be constrained: activating throws logic_error.
  EXPECT_THROW(b->topAnchor().equalTo(stranger->topAnchor())->setActive(true), std::logic_error);
}

TEST(Dump, ReadableTreeWithWhatTheBuildersSet) {
  auto root = std::make_shared<View>();
  root->wantsLayer = true;
  root->layer.backgroundColor = Color::white(0.11);
  auto stack = StackView::vertical(4);
  root->addSubview(stack);
  auto label = TextField::label("대기 중");
  label->font = Font::system(16, FontWeight::semibold);
  label->textColor = Color::systemGreen();
  stack->addArrangedSubview(label);
  stack->setCustomSpacing(18, *label);
  auto button = Button::push("취소");
  button->tag = 3;
  button->identifier = "cancel";
  button->enabled = false;
  button->setAction("cancelClicked:", [](View&) {});
  stack->addArrangedSubview(button);
  auto hidden = TextField::label("secret");
  hidden->hidden = true;
  stack->addArrangedSubview(hidden);

  // The dump indents each level by two spaces and lists only the properties that differ from
  // defaults, except that fonts always appear (system 13 regular by default). Custom spacing shows
  // as after={index:points}, and [hidden] and [disabled] flags come last.
  EXPECT_EQ(root->dump(),
            "NSView bg=white(0.11)\n"
            "  NSStackView vertical align=centerX spacing=4 after={0:18}\n"
            "    NSTextField \"대기 중\" font=system 16 semibold color=systemGreen\n"
            "    NSButton #cancel tag=3 \"취소\" font=system 13 regular bezel=rounded action=cancelClicked: "
            "[disabled]\n"
            "    NSTextField \"secret\" font=system 13 regular [hidden]\n");
  // With hiddenViews off, the hidden label is left out.
  EXPECT_EQ(root->dump({.hiddenViews = false}).find("secret"), std::string::npos);
  EXPECT_EQ(root->findByText("취소"), button.get());
  EXPECT_EQ(root->viewWithTag(3), button.get());
  EXPECT_EQ(root->findByIdentifier("cancel"), button.get());
  // Both labels are counted, including the hidden one.
  EXPECT_EQ(root->descendantsOfType<TextField>().size(), 2u);
}

TEST(Controls, ClicksChangeStateAndSendTheActionOnlyWhenEnabled) {
  int sent = 0;
  auto box = Button::checkbox("ext.subtitle.tiling.label");
  box->setAction("subtitleTilingChanged:", [&](View& sender) {
    ++sent;
    EXPECT_EQ(&sender, box.get());
  });
  // The first click turns the checkbox on and sends the action once. The disabled click changes
  // nothing and sends nothing.
  box->performClick();
  EXPECT_EQ(box->state, ControlState::on);
  box->enabled = false;
  box->performClick();
  EXPECT_EQ(box->state, ControlState::on);
  EXPECT_EQ(sent, 1);

  Slider slider;
  slider.minValue = 0.1;
  slider.maxValue = 1.0;
  // 19 tick marks over 0.1..1.0 are 0.05 apart, so 0.33 snaps to 0.35, and 7 is clamped to 1.0.
  slider.numberOfTickMarks = 19;
  slider.allowsTickMarkValuesOnly = true;
  slider.setDoubleValue(0.33);
  EXPECT_NEAR(slider.doubleValue(), 0.35, 1e-12);
  slider.setDoubleValue(7);
  EXPECT_EQ(slider.doubleValue(), 1.0);

  Stepper stepper;
  stepper.minValue = 10;
  stepper.maxValue = 40;
  stepper.setDoubleValue(40);
  // stepUp at the maximum stays at 40.
  stepper.stepUp();
  EXPECT_EQ(stepper.integerValue(), 40);

  PopUpButton popup;
  popup.addItem("short", "movie");
  popup.addItem("standard", "lecture");
  std::string picked;
  popup.setAction("subtitlePresetChanged:", [&](View& v) {
    // The action reads the item's represented object, not its title.
    picked = *static_cast<PopUpButton&>(v).selectedItem()->representedObject;
  });
  popup.pickItem(1);
  EXPECT_EQ(picked, "lecture");
  EXPECT_EQ(popup.displayedText(), "standard");

  // integerValue reads a leading integer after spaces (" 55x" gives 55), and gives 0 when there is
  // none.
  auto field = TextField::field(" 55x");
  EXPECT_EQ(field->integerValue(), 55);
  EXPECT_EQ(TextField::field("abc")->integerValue(), 0);
}

TEST(WindowAndViews, EnteringAWindowIsAnnouncedAndResizesObserved) {
  struct Probe : View {
    int moves = 0;
    void viewDidMoveToWindow() override { ++moves; }
  };
  auto content = std::make_shared<View>();
  auto probe = std::make_shared<Probe>();
  content->addSubview(probe);
  int resizes = 0;
  {
    Window window(Rect{{100, 100}, {900, 700}});
    Cancellable c = window.observeResize([&] { ++resizes; });
    // Setting the content view sizes it to the window and tells the probe it moved to a window.
    window.setContentView(content);
    EXPECT_EQ(probe->window(), &window);
    EXPECT_EQ(content->frame.size, (Size{900, 700}));
    window.setFrame(Rect{{100, 50}, {900, 750}});
    // The second frame change moves the window without resizing it, so only the first counts.
    window.setFrame(Rect{{0, 0}, {900, 750}});  // moved only: no resize
    EXPECT_TRUE(window.makeFirstResponder(probe.get()));
    // A view outside the window cannot become first responder.
    EXPECT_FALSE(window.makeFirstResponder(std::make_shared<View>().get()));
    EXPECT_EQ(window.firstResponder(), probe.get());
  }
  // When the window is destroyed, the probe leaves it: two moves in all, and one resize.
  EXPECT_EQ(probe->window(), nullptr);
  EXPECT_EQ(probe->moves, 2);
  EXPECT_EQ(resizes, 1);
}

}  // namespace
}  // namespace quillomark::extension
