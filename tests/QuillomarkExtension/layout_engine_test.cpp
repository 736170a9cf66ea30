// The layout engine on small trees, with texts measured by a stand-in
// (7 points a character, 16 a line) so every frame is an exact number:
// stacks and their spacing, distribution and hidden views, priorities
// against margins, containers sized by what they hold, flipped and
// unflipped coordinates, and the layout hook.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/controls.hpp"
#include "platform/layout_engine.hpp"
#include "platform/stack_view.hpp"

namespace quillomark::platform {
namespace {

// 7 points a character, 16 a line; wrapped lines hold what fits.
class BlockMeasurer : public TextMeasurer {
 public:
  // Characters are counted per line as UTF-8 code points: bytes of the form 10xxxxxx continue a
  // character and are skipped. Each character is 7 points wide and each row 16 high. With a wrap
  // width a line splits into ceil(chars / perRow) rows, so 30 characters with a 100-point wrap
  // take 3 rows of 14 characters, 98 wide and 48 high.
  Size measure(const AttributedString& text, const TextLayoutOptions& options) const override {
    std::vector<size_t> lines{0};
    for (unsigned char c : text.string()) {
      if (c == '\n') lines.push_back(0);
      else if ((c & 0xC0) != 0x80) ++lines.back();
    }
    double widest = 0;
    size_t count = 0;
    for (size_t chars : lines) {
      size_t rows = 1;
      double width = 7.0 * static_cast<double>(chars);
      if (options.wrapWidth > 0) {
        // perRow is at least 1, so a wrap narrower than one character cannot divide by zero.
        const auto perRow = std::max<size_t>(1, static_cast<size_t>(options.wrapWidth / 7));
        // An empty line still takes one row.
        rows = std::max<size_t>(1, (chars + perRow - 1) / perRow);
        width = 7.0 * static_cast<double>(std::min(chars, perRow));
      }
      widest = std::max(widest, width);
      count += rows;
    }
    // A positive maximumLines caps the row count, though not the width.
    if (options.maximumLines > 0) count = std::min(count, static_cast<size_t>(options.maximumLines));
    return Size{widest, 16.0 * static_cast<double>(count)};
  }
};

const BlockMeasurer MEASURER;

// A flipped view puts its origin at the top left, so frames in the root read from the top down.
struct Flipped : View {
  bool isFlipped() const override { return true; }
};

std::shared_ptr<View> root(Size size) {
  auto r = std::make_shared<Flipped>();
  r->frame = Rect{{0, 0}, size};
  return r;
}

// A view with a required fixed width and height that takes no autoresizing constraints.
std::shared_ptr<View> box(double width, double height) {
  auto v = std::make_shared<View>();
  v->translatesAutoresizingMaskIntoConstraints = false;
  LayoutConstraint::activate({v->widthAnchor().equalToConstant(width), v->heightAnchor().equalToConstant(height)});
  return v;
}

// The stack is 400 − 48 = 352 wide at x 24. The badge is centred at 24 + (352 − 44) / 2 = 178, and
// the label sits at y 22 + 44 + 14 (the custom spacing) = 80, x 170. The button then follows at y
// 80 + 16 + 4 = 100, x 50.
TEST(LayoutEngine, VerticalStackCentresItsViewsWithItsSpacingAndCustomSpacing) {
  auto r = root({400, 300});
  auto stack = StackView::vertical(4);
  stack->translatesAutoresizingMaskIntoConstraints = false;
  r->addSubview(stack);
  // With only a ≤ bottom constraint, the stack takes the height of what it holds, 118, and not the
  // root's 300.
  LayoutConstraint::activate({stack->topAnchor().equalTo(r->topAnchor(), 22),
                              stack->leadingAnchor().equalTo(r->leadingAnchor(), 24),
                              stack->trailingAnchor().equalTo(r->trailingAnchor(), -24),
                              stack->bottomAnchor().lessThanOrEqualTo(r->bottomAnchor(), -22)});
  auto badge = box(44, 44);
  auto label = TextField::label("headline");  // 8 characters: 56 + 4 wide, 16 high
  auto hidden = box(100, 100);
  hidden->hidden = true;
  auto button = box(300, 40);
  stack->addArrangedSubview(badge);
  stack->setCustomSpacing(14, *badge);
  stack->addArrangedSubview(label);
  stack->addArrangedSubview(hidden);
  stack->addArrangedSubview(button);
  layoutTree(*r, {400, 300}, MEASURER);

  EXPECT_EQ(frameInRoot(*stack), (Rect{{24, 22}, {352, 44 + 14 + 16 + 4 + 40}}));
  EXPECT_EQ(frameInRoot(*badge), (Rect{{178, 22}, {44, 44}}));
  EXPECT_EQ(frameInRoot(*label), (Rect{{170, 80}, {60, 16}}));
  // The hidden view takes no room: the button follows the label at 4.
  EXPECT_EQ(frameInRoot(*button), (Rect{{50, 100}, {300, 40}}));
}

// The stack is 270 wide with spacing 8, aligned to the top, holding labels 25 ("abc", 21 + 4) and
// 32 ("abcd", 28 + 4) wide.
TEST(LayoutEngine, HorizontalStacksShareTheirLengthByDistribution) {
  struct Case {
    const char* name;
    StackDistribution distribution;
    bool spacer;
    std::vector<Rect> frames;  // the arranged views (the stack is at the origin)
  };
  // Fill equally splits 270 − 8 = 262 into two 131s, with the second at 139. With the spacer, it
  // gets 270 − 25 − 32 − 16 = 197 and no height, since it has none of its own.
  const Case cases[] = {
      {"fill equally", StackDistribution::fillEqually, false, {Rect{{0, 0}, {131, 16}}, Rect{{139, 0}, {131, 16}}}},
      // Labels keep their text width; the extra room stays at the end.
      {"gravity", StackDistribution::gravityAreas, false, {Rect{{0, 0}, {25, 16}}, Rect{{33, 0}, {32, 16}}}},
      // A plain view between them takes the room and pushes the last label
      // to the end.
      {"gravity with spacer",
       StackDistribution::gravityAreas,
       true,
       {Rect{{0, 0}, {25, 16}}, Rect{{33, 0}, {197, 0}}, Rect{{238, 0}, {32, 16}}}},
  };
  for (const auto& c : cases) {
    auto r = root({270, 100});
    auto stack = StackView::horizontal(8);
    stack->alignment = StackAlignment::top;
    stack->distribution = c.distribution;
    stack->translatesAutoresizingMaskIntoConstraints = false;
    r->addSubview(stack);
    LayoutConstraint::activate({stack->topAnchor().equalTo(r->topAnchor()),
                                stack->leadingAnchor().equalTo(r->leadingAnchor()),
                                stack->widthAnchor().equalToConstant(270)});
    std::vector<std::shared_ptr<View>> views{TextField::label("abc")};
    if (c.spacer) views.push_back(std::make_shared<View>());
    views.push_back(TextField::label("abcd"));
    for (const auto& v : views) stack->addArrangedSubview(v);
    layoutTree(*r, {270, 100}, MEASURER);
    ASSERT_EQ(views.size(), c.frames.size()) << c.name;
    for (size_t i = 0; i < views.size(); ++i) EXPECT_EQ(frameInRoot(*views[i]), c.frames[i]) << c.name << " view " << i;
  }
}

// The header and the card container: 720 wide at priority 750, centred,
// at least 20 points from either side.
TEST(LayoutEngine, PreferredWidthGivesWayToRequiredMargins) {
  // At 1267 the header centres at (1267 − 720) / 2 = 273.5; at 760 it fits exactly at 20; at 700
  // the required margins shrink it to 660.
  const std::pair<double, Rect> cases[] = {{1267, Rect{{273.5, 16}, {720, 26}}},
                                           {760, Rect{{20, 16}, {720, 26}}},
                                           {700, Rect{{20, 16}, {660, 26}}}};
  for (const auto& [width, expected] : cases) {
    auto r = root({width, 300});
    auto header = std::make_shared<View>();
    header->translatesAutoresizingMaskIntoConstraints = false;
    r->addSubview(header);
    LayoutConstraint::activate({
        header->topAnchor().equalTo(r->topAnchor(), 16),
        header->centerXAnchor().equalTo(r->centerXAnchor()),
        header->leadingAnchor().greaterThanOrEqualTo(r->leadingAnchor(), 20),
        header->trailingAnchor().lessThanOrEqualTo(r->trailingAnchor(), -20),
        withPriority(header->widthAnchor().equalToConstant(720), LayoutPriority::defaultHigh),
        header->heightAnchor().equalToConstant(26),
    });
    layoutTree(*r, {width, 300}, MEASURER);
    EXPECT_EQ(header->frame, expected) << width;
  }
}

// The boxed label is 74 wide, so the box is 74 + 24 = 98 by 16 + 20 = 36. The row's minimum of 30
// beats the small label's 16, so the label, pinned top and bottom, stretches to 30 while keeping
// its width of 7 + 4 = 11.
TEST(LayoutEngine, ContainerTakesTheSizeOfWhatItHoldsAndItsOwnMinimum) {
  // A box pinned around a label with insets, and a row at least 16 high
  // holding a label pinned to its top and bottom: in a vertical stack
  // that gives them no height of their own.
  auto r = root({300, 300});
  auto stack = StackView::vertical(0);
  stack->alignment = StackAlignment::leading;
  stack->translatesAutoresizingMaskIntoConstraints = false;
  r->addSubview(stack);
  LayoutConstraint::activate({stack->topAnchor().equalTo(r->topAnchor()),
                              stack->leadingAnchor().equalTo(r->leadingAnchor())});

  auto boxed = std::make_shared<View>();
  auto inner = TextField::label("ten chars!");  // 70 + 4
  inner->translatesAutoresizingMaskIntoConstraints = false;
  boxed->addSubview(inner);
  LayoutConstraint::activate({inner->topAnchor().equalTo(boxed->topAnchor(), 10),
                              inner->bottomAnchor().equalTo(boxed->bottomAnchor(), -10),
                              inner->leadingAnchor().equalTo(boxed->leadingAnchor(), 12),
                              inner->trailingAnchor().equalTo(boxed->trailingAnchor(), -12)});
  auto row = std::make_shared<View>();
  auto small = TextField::label("x");
  small->font = Font::system(10);
  small->translatesAutoresizingMaskIntoConstraints = false;
  row->addSubview(small);
  LayoutConstraint::activate({small->topAnchor().equalTo(row->topAnchor()),
                              small->bottomAnchor().equalTo(row->bottomAnchor()),
                              small->leadingAnchor().equalTo(row->leadingAnchor()),
                              row->heightAnchor().greaterThanOrEqualToConstant(30)});
  stack->addArrangedSubview(boxed);
  stack->addArrangedSubview(row);
  layoutTree(*r, {300, 300}, MEASURER);

  EXPECT_EQ(frameInRoot(*boxed), (Rect{{0, 0}, {98, 36}}));
  EXPECT_EQ(frameInRoot(*inner), (Rect{{12, 10}, {74, 16}}));
  EXPECT_EQ(frameInRoot(*row).size.height, 30);
  EXPECT_EQ(frameInRoot(*small), (Rect{{0, 36}, {11, 30}}));
  // Asked alone, the box's fitting size agrees with the frame the stack gave it.
  EXPECT_EQ(fittingSize(*boxed, MEASURER), (Size{98, 36}));
}

// A preview a fraction of its parent's height (priority 750) above a list
// that keeps at least 160 points: the fraction gives way when both do not
// fit.
TEST(LayoutEngine, ProportionalHeightGivesWayToARequiredMinimum) {
  // The player starts at 12 + 30 + 8 = 50. At 700 the fraction gives 280 and the list keeps 316.
  // At 400 the fraction's 160 would leave the list 136, so the player shrinks to 400 − 8 − 160 −
  // 46 − 50 = 136 instead.
  const std::pair<double, double> cases[] = {{700, 280}, {400, 136}};
  for (const auto& [height, preview] : cases) {
    auto r = root({900, height});
    auto header = box(100, 30);
    auto player = std::make_shared<View>();
    auto list = std::make_shared<View>();
    player->translatesAutoresizingMaskIntoConstraints = false;
    list->translatesAutoresizingMaskIntoConstraints = false;
    r->addSubview(header);
    r->addSubview(player);
    r->addSubview(list);
    LayoutConstraint::activate({
        header->topAnchor().equalTo(r->topAnchor(), 12),
        header->leadingAnchor().equalTo(r->leadingAnchor(), 18),
        player->topAnchor().equalTo(header->bottomAnchor(), 8),
        player->leadingAnchor().equalTo(r->leadingAnchor()),
        player->trailingAnchor().equalTo(r->trailingAnchor()),
        withPriority(player->heightAnchor().equalTo(r->heightAnchor(), 0.4, 0), LayoutPriority::defaultHigh),
        list->topAnchor().equalTo(player->bottomAnchor(), 46),
        list->leadingAnchor().equalTo(r->leadingAnchor()),
        list->trailingAnchor().equalTo(r->trailingAnchor()),
        list->bottomAnchor().equalTo(r->bottomAnchor(), -8),
        list->heightAnchor().greaterThanOrEqualToConstant(160),
    });
    layoutTree(*r, {900, height}, MEASURER);
    EXPECT_EQ(player->frame, (Rect{{0, 50}, {900, preview}})) << height;
    EXPECT_EQ(list->frame, (Rect{{0, 50 + preview + 46}, {900, height - 8 - (50 + preview + 46)}})) << height;
  }
}

// The label's text needs only 18, yet its required width of 56 wins over its required hug; the
// slider takes the rest, 180 at x 66, which puts the field at 66 + 180 + 10 = 256.
TEST(LayoutEngine, RequiredWidthBeatsARequiredHugOfTheText) {
  // The advanced panel's row labels: 56 wide, hugging their text at 1000.
  auto r = root({300, 100});
  auto row = StackView::horizontal(10);
  row->translatesAutoresizingMaskIntoConstraints = false;
  r->addSubview(row);
  LayoutConstraint::activate({row->topAnchor().equalTo(r->topAnchor()), row->leadingAnchor().equalTo(r->leadingAnchor()),
                              row->widthAnchor().equalToConstant(300)});
  auto label = TextField::label("ab");
  label->huggingHorizontal = LayoutPriority::required;
  label->compressionHorizontal = LayoutPriority::required;
  label->widthAnchor().equalToConstant(56)->setActive(true);
  auto slider = std::make_shared<Slider>();
  auto field = TextField::field("0.40");
  field->huggingHorizontal = LayoutPriority::required;
  field->widthAnchor().equalToConstant(44)->setActive(true);
  row->addArrangedSubview(label);
  row->addArrangedSubview(slider);
  row->addArrangedSubview(field);
  layoutTree(*r, {300, 100}, MEASURER);
  EXPECT_EQ(label->frame.size.width, 56);
  EXPECT_EQ(slider->frame.origin.x, 66);
  EXPECT_EQ(slider->frame.size.width, 300 - 56 - 44 - 20);  // the slider has no length of its own
  EXPECT_EQ(field->frame.origin.x, 256);
}

TEST(LayoutEngine, WrappingLabelBreaksAtItsPreferredWidth) {
  auto r = root({500, 200});
  // 104 minus the label's 4 of padding leaves 100 for text: 14 characters a line, so 30 characters
  // take 3 rows (48 high), centred at (500 − 104) / 2 = 198.
  auto label = TextField::wrappingLabel(std::string(30, 'a'));  // 210 points on one line
  label->preferredMaxLayoutWidth = 104;                        // 100 for text: 14 characters a line
  label->translatesAutoresizingMaskIntoConstraints = false;
  r->addSubview(label);
  LayoutConstraint::activate({label->topAnchor().equalTo(r->topAnchor()),
                              label->centerXAnchor().equalTo(r->centerXAnchor())});
  layoutTree(*r, {500, 200}, MEASURER);
  EXPECT_EQ(label->frame, (Rect{{198, 0}, {104, 48}}));  // 3 lines
}

// The parent sits at (5, 10) and is 100 by 80; the child's x is 100 − 5 − 30 = 65. Unflipped, its
// y is 80 − 10 − 20 = 50, while frameInRoot gives (70, 20) either way.
TEST(LayoutEngine, FramesFollowTheSuperviewsCoordinatesWhileFrameInRootReadsTopDown) {
  for (bool flipped : {false, true}) {
    auto r = root({200, 100});
    std::shared_ptr<View> parent = flipped ? std::static_pointer_cast<View>(std::make_shared<Flipped>())
                                           : std::make_shared<View>();
    parent->translatesAutoresizingMaskIntoConstraints = false;
    r->addSubview(parent);
    LayoutConstraint::activate({parent->topAnchor().equalTo(r->topAnchor(), 10),
                                parent->leadingAnchor().equalTo(r->leadingAnchor(), 5),
                                parent->widthAnchor().equalToConstant(100),
                                parent->heightAnchor().equalToConstant(80)});
    auto child = box(30, 20);
    parent->addSubview(child);
    LayoutConstraint::activate({child->topAnchor().equalTo(parent->topAnchor(), 10),
                                child->trailingAnchor().equalTo(parent->trailingAnchor(), -5)});
    layoutTree(*r, {200, 100}, MEASURER);
    // In the unflipped parent the child's origin is its bottom left.
    EXPECT_EQ(child->frame, (Rect{{65, flipped ? 10.0 : 50.0}, {30, 20}})) << flipped;
    EXPECT_EQ(frameInRoot(*child), (Rect{{70, 20}, {30, 20}})) << flipped;
  }
}

TEST(LayoutEngine, LayoutHookRunsOnceItsSubviewsArePlacedAndBeforeTheirOwn) {
  // The hook records its subviews' frames as it finds them, then gives rows the table's width and
  // a height of 88, to show how later layout inside rows uses that size.
  struct Table : View {
    std::vector<Rect> seen;
    std::shared_ptr<View> rows = std::make_shared<View>();  // placed by its frame
    void layout() override {
      for (const auto& s : subviews()) seen.push_back(s->frame);
      rows->frame = Rect{{0, 0}, {frame.size.width, 88}};
    }
  };
  auto r = root({300, 200});
  auto table = std::make_shared<Table>();
  table->translatesAutoresizingMaskIntoConstraints = false;
  r->addSubview(table);
  LayoutConstraint::activate({table->topAnchor().equalTo(r->topAnchor(), 20),
                              table->leadingAnchor().equalTo(r->leadingAnchor()),
                              table->trailingAnchor().equalTo(r->trailingAnchor()),
                              table->bottomAnchor().equalTo(r->bottomAnchor())});
  auto header = box(50, 10);
  table->addSubview(header);
  table->addSubview(table->rows);
  LayoutConstraint::activate({header->topAnchor().equalTo(table->topAnchor()),
                              header->leadingAnchor().equalTo(table->leadingAnchor())});
  auto cell = box(40, 44);
  table->rows->addSubview(cell);
  LayoutConstraint::activate({cell->centerYAnchor().equalTo(table->rows->centerYAnchor()),
                              cell->trailingAnchor().equalTo(table->rows->trailingAnchor())});
  // The table is 200 − 20 = 180 high and unflipped, so the top-pinned header already sits at y 180
  // − 10 = 170 when the hook runs. The cell is laid out inside the 88-high rows: y (88 − 44) / 2 =
  // 22, x 300 − 40 = 260.
  layoutTree(*r, {300, 200}, MEASURER);
  ASSERT_EQ(table->seen.size(), 2u);
  EXPECT_EQ(table->seen[0], (Rect{{0, 170}, {50, 10}}));  // already placed (unflipped: from the bottom)
  // The rows the hook placed were laid out at their new size.
  EXPECT_EQ(cell->frame, (Rect{{260, 22}, {40, 44}}));
}

}  // namespace
}  // namespace quillomark::platform
