/*
 * Draws a view tree back to front. drawTree starts _drawNode at the root, which sets up each
 * view's coordinates: offset by its frame, with y flipped when its flippedness differs from its
 * parent's. drawView then paints the layer, the control look chosen by dynamic type, and drawRect,
 * and the node clips for masking layers and clip views before recursing. Control drawers place
 * things in top-down terms through rectFromTop and _pointFromTop, so one set of numbers serves
 * flipped and unflipped views. Every node's changes sit between saveGState and restoreGState, so
 * nothing leaks to siblings.
 */
#include "platform/render_tree.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/layout_intrinsic.hpp"
#include "platform/render_symbols.hpp"
#include "platform/scroll_view.hpp"
#include "platform/table_view.hpp"

namespace quillomark::platform {

namespace {

using namespace ControlMetrics;

// The dark appearance of the platform's controls.
const Color LABEL = Color::labelColor();
const Color PLACEHOLDER = Color::tertiaryLabelColor();
const Color FIELD_FILL = Color::white(0.16);
const Color FIELD_BORDER = Color::white(0.32);
const Color PUSH_FILL = Color::white(0.33);
const Color TRACK = Color::white(1, 0.15);
const Color CONTROL_ACCENT = Color::systemBlue();
constexpr double DISABLED_ALPHA = 0.45;

// Point counterpart of rectFromTop: in an unflipped view 20 high, a point 5 down from the top has
// y = 15.
Point _pointFromTop(const View& view, Point p) {
  return view.isFlipped() ? p : Point{p.x, view.frame.size.height - p.y};
}

// The text with the control's alignment where no run sets a paragraph.
AttributedString _aligned(AttributedString text, TextAlignment alignment) {
  // Any run with its own paragraph style wins for the whole text. Otherwise only the first run
  // gets the alignment, and empty text comes back untouched.
  for (const auto& run : text.runs)
    if (run.paragraph) return text;
  if (!text.runs.empty()) text.runs.front().paragraph = ParagraphStyle{alignment, 0};
  return text;
}

void _drawLayer(const View& view, GraphicsContext& context) {
  const Layer& layer = view.layer;
  // Nothing to draw without a fill or a visible border; a border needs both a positive width and a
  // colour.
  if (!layer.backgroundColor && !(layer.borderWidth > 0 && layer.borderColor)) return;
  const Rect b = view.bounds();
  // The radius is capped at half the shorter side: a 40×20 view with corner radius 30 gets 10, a
  // capsule.
  const double radius = std::min(layer.cornerRadius, std::min(b.size.width, b.size.height) / 2);
  if (layer.backgroundColor) context.fillRoundedRect(b, radius, *layer.backgroundColor);
  if (layer.borderWidth > 0 && layer.borderColor) {
    const double w = layer.borderWidth;
    // The stroke is centred on its path, so it is inset by half the width to keep the whole border
    // inside the bounds. The radius shrinks to match, never below zero.
    context.strokeRoundedRect(b.insetBy(w / 2, w / 2), std::max(0.0, radius - w / 2), w, *layer.borderColor);
  }
}

void _drawTextField(const TextField& field, GraphicsContext& context) {
  const Rect b = field.bounds();
  // A bezeled field draws its own rounded box; the half-point inset keeps the 1-point outline
  // fully inside the bounds.
  if (field.bezeled) {
    context.fillRoundedRect(b, 4, FIELD_FILL);
    context.strokeRoundedRect(b.insetBy(0.5, 0.5), 3.5, 1, FIELD_BORDER);
  } else if (field.drawsBackground && field.backgroundColor) {
    context.fillRect(b, *field.backgroundColor);
  }
  bool placeholder = false;
  // displayedText reports through the flag whether it gave the placeholder, whose runs are then
  // recoloured even where they had a colour.
  AttributedString text = displayedText(field, &placeholder);
  if (text.empty()) return;
  if (placeholder)
    for (auto& run : text.runs) run.color = PLACEHOLDER;
  text = _aligned(withDefaultColor(std::move(text), field.textColor.value_or(LABEL)), field.alignment);

  // The width is at least 1, so a field narrower than its insets still lays out.
  const double insetX = field.bezeled ? fieldInsetX : labelInset;
  const double width = std::max(1.0, b.size.width - 2 * insetX);
  TextLayoutOptions options;
  // Only a wrapping multi-line field wraps; single-line mode caps the lines at 1 whatever
  // maximumNumberOfLines says.
  if (field.wraps && !field.usesSingleLineMode) options.wrapWidth = width;
  options.maximumLines = field.usesSingleLineMode ? 1 : field.maximumNumberOfLines;
  const Size measured = context.measureText(text, options);
  const double height = measured.height;
  // A label sets its text at its top; a field centres its line.
  const double top = field.bezeled ? std::max(0.0, (b.size.height - height) / 2) : 0;
  // A text longer than its field (a row's text in a narrow column) is cut
  // at the field's edges, never drawn over its neighbours.
  const bool cut = measured.width > width + 0.5 || height > b.size.height + 0.5;
  // The 0.5 tolerance keeps measuring noise from clipping text that fits; the saved state is
  // restored after drawing.
  if (cut) {
    context.saveGState();
    context.clip(Shape::rectangle(b));
  }
  // Only the text of a disabled field is dimmed; the bezel drawn above is not.
  if (!field.enabled) context.beginTransparencyLayer(DISABLED_ALPHA);
  // For a bezeled field 22 high with text 16 high, top = 3, so the line sits centred.
  context.drawText(text, rectFromTop(field, Rect{{insetX, top}, {width, height}}), options);
  if (!field.enabled) context.endTransparencyLayer();
  if (cut) context.restoreGState();
}

// A table's background fills what of it is in sight, also below its last
// row, as the platform's table fills its clip view.
void _drawTable(const TableView& table, GraphicsContext& context) {
  // A table without a background colour draws nothing.
  if (!table.backgroundColor) return;
  const Rect b = table.bounds();
  const Rect v = table.visibleRect();
  // The fill runs from 0 to whichever ends lower, the table or its visible rect: a 100-high table
  // seen through a rect ending at 300 fills 300.
  context.fillRect(Rect{{0, 0}, {b.size.width, std::max(b.maxY(), v.maxY())}}, *table.backgroundColor);
}

void _drawCheckbox(const Button& button, const ButtonContent& content, GraphicsContext& context) {
  const Rect b = button.bounds();
  // The box sits 1 point in from the left, centred vertically.
  const Rect box = rectFromTop(button, Rect{{1, (b.size.height - checkboxBox) / 2}, {checkboxBox, checkboxBox}});
  const bool on = button.state == ControlState::on;
  // Radio buttons share this drawer with switch buttons: a circle instead of a rounded square, and
  // a white dot instead of a checkmark when on.
  const bool radio = button.buttonType == ButtonType::radio;
  const Shape shape = radio ? Shape::ellipse(box) : Shape::roundedRect(box, 3);
  if (on) {
    context.fill(shape, CONTROL_ACCENT);
    if (radio) context.fillEllipse(box.insetBy(4.5, 4.5), Color::white(1));
    else drawSymbol(context, SymbolImage{"checkmark", 10, FontWeight::bold, std::nullopt}, box, Color::white(1));
  } else {
    context.fill(shape, Color::white(1, 0.12));
    context.stroke(radio ? Shape::ellipse(box.insetBy(0.5, 0.5)) : Shape::roundedRect(box.insetBy(0.5, 0.5), 2.5), 1,
                   Color::white(1, 0.4));
  }
  if (!content.title) return;
  // The title starts after the box and the gap, at the size buttonContent measured, centred
  // vertically.
  const double x = 1 + checkboxBox + checkboxGap;
  const Size t = *content.title;
  const AttributedString title = _aligned(withDefaultColor(displayedTitle(button), LABEL), TextAlignment::left);
  context.drawText(title, rectFromTop(button, Rect{{x, (b.size.height - t.height) / 2}, {t.width, t.height}}));
}

void _drawButton(const Button& button, GraphicsContext& context) {
  // content holds the measured size of the image and of the title, each set only when that part is
  // present.
  const ButtonContent content = buttonContent(button, context.measurer());
  // A disabled button is dimmed as a whole, bezel included, through one layer closed at the end.
  if (!button.enabled) context.beginTransparencyLayer(DISABLED_ALPHA);
  if (button.buttonType == ButtonType::switchButton || button.buttonType == ButtonType::radio) {
    _drawCheckbox(button, content, context);
  } else {
    const Rect b = button.bounds();
    // Only a bordered button with the rounded bezel gets a filled bezel; every other button draws
    // just its content.
    const bool push = button.bordered && button.bezelStyle == BezelStyle::rounded;
    // A borderless button tints its title as its image.
    const Color titleColor = push ? LABEL : button.contentTintColor.value_or(LABEL);
    if (push) {
      // An explicit bezel colour wins. Otherwise a button whose key equivalent is Return is drawn
      // in the accent colour.
      const Color fill = button.bezelColor ? *button.bezelColor
                         : button.keyEquivalent == "\r" ? CONTROL_ACCENT
                                                        : PUSH_FILL;
      context.fillRoundedRect(b, 5, fill);
    }
    const Size all = content.size();
    // Image and title form one centred row: x starts at half the spare width, and each drawn piece
    // advances it by its width plus imageTitleGap.
    double x = (b.size.width - all.width) / 2;
    // Trailing or right image positions put the title first; every other position draws the image
    // first.
    const bool titleFirst = button.imagePosition == ImagePosition::imageTrailing ||
                            button.imagePosition == ImagePosition::imageRight;
    auto drawImage = [&] {
      const Size s = *content.image;
      drawSymbol(context, *button.image,
                 rectFromTop(button, Rect{{x, (b.size.height - s.height) / 2}, s}),
                 button.contentTintColor.value_or(LABEL));
      x += s.width + imageTitleGap;
    };
    auto drawTitle = [&] {
      const Size s = *content.title;
      const AttributedString title =
          _aligned(withDefaultColor(displayedTitle(button), titleColor), TextAlignment::center);
      context.drawText(title, rectFromTop(button, Rect{{x, (b.size.height - s.height) / 2}, s}));
      x += s.width + imageTitleGap;
    };
    if (content.image && !titleFirst) drawImage();
    if (content.title) drawTitle();
    if (content.image && titleFirst) drawImage();
  }
  if (!button.enabled) context.endTransparencyLayer();
}

void _drawImageView(const ImageView& view, GraphicsContext& context) {
  // A view without an image draws nothing.
  if (!view.image) return;
  const Rect b = view.bounds();
  SymbolImage image = *view.image;
  const Size natural = symbolImageSize(image);
  // This only scales down, since the factor is capped at 1. A symbol 26 wide in a 13-wide view at
  // point size 0 (taken as 13) is drawn at 6.5.
  if (view.imageScaling == ImageScaling::proportionallyDown && natural.width > 0 && natural.height > 0) {
    const double factor = std::min({1.0, b.size.width / natural.width, b.size.height / natural.height});
    image.pointSize = (image.pointSize > 0 ? image.pointSize : 13) * factor;
  }
  // The image's hierarchical colour beats the view's tint, which beats the label colour.
  drawSymbol(context, image, b, view.image->hierarchicalColor.value_or(view.contentTintColor.value_or(LABEL)));
}

void _drawProgress(const ProgressIndicator& p, GraphicsContext& context) {
  const Rect b = p.bounds();
  if (p.style == ProgressIndicatorStyle::spinning) {
    // A stopped spinner is drawn only when displayedWhenStopped is set.
    if (!p.isAnimating() && !p.displayedWhenStopped) return;
    const Point c{b.midX(), b.midY()};
    const double r = std::min(b.size.width, b.size.height) / 2;
    // There are 12 spokes at 30° steps, from 45% to 90% of the radius, with alpha rising from 0.15
    // on the first to 0.85 on the last.
    for (int i = 0; i < 12; ++i) {
      const double angle = i * std::numbers::pi / 6;
      const Point inner{c.x + 0.45 * r * std::cos(angle), c.y + 0.45 * r * std::sin(angle)};
      const Point outer{c.x + 0.9 * r * std::cos(angle), c.y + 0.9 * r * std::sin(angle)};
      context.stroke(Shape::polyline({inner, outer}), std::max(1.0, 0.15 * r), Color::white(1, 0.15 + 0.7 * i / 11));
    }
    return;
  }
  // The bar track is at most 6 points thick, centred vertically, with round ends.
  const double thickness = std::min(b.size.height, 6.0);
  const Rect track = rectFromTop(p, Rect{{0, (b.size.height - thickness) / 2}, {b.size.width, thickness}});
  context.fillRoundedRect(track, thickness / 2, TRACK);
  // Indeterminate bars and empty or inverted ranges show only the track, which also keeps the
  // division below off zero.
  if (p.indeterminate || !(p.maxValue > p.minValue)) return;
  // The fraction is clamped to 0...1: a value of 30 in 0...120 fills a quarter of the track.
  const double f = std::clamp((p.doubleValue - p.minValue) / (p.maxValue - p.minValue), 0.0, 1.0);
  if (f > 0) {
    Rect done = track;
    done.size.width = track.size.width * f;
    context.fillRoundedRect(done, thickness / 2, CONTROL_ACCENT);
  }
}

void _drawSlider(const Slider& s, GraphicsContext& context) {
  const Rect b = s.bounds();
  // Tick marks take 4 points at the bottom. The knob is 8 to 18 points, and the track is centred
  // in the height left above the ticks.
  const double ticks = s.numberOfTickMarks > 0 ? 4 : 0;
  const double knob = std::max(8.0, std::min(18.0, b.size.height - ticks));
  const double mid = (b.size.height - ticks) / 2;
  // The knob's centre travels from knob/2 to width - knob/2. A 100-wide slider with an 18 knob at
  // half value puts it at 9 + 0.5 × 82 = 50.
  const double span = std::max(0.0, b.size.width - knob);
  const double f = s.maxValue > s.minValue
                       ? std::clamp((s.doubleValue() - s.minValue) / (s.maxValue - s.minValue), 0.0, 1.0)
                       : 0.0;
  const double knobX = knob / 2 + f * span;
  context.fillRoundedRect(rectFromTop(s, Rect{{knob / 2, mid - 2}, {span, 4}}), 2, TRACK);
  // The filled part runs from the track's left end to the knob's centre.
  context.fillRoundedRect(rectFromTop(s, Rect{{knob / 2, mid - 2}, {knobX - knob / 2, 4}}), 2, CONTROL_ACCENT);
  for (int i = 0; i < s.numberOfTickMarks; ++i) {
    // Ticks spread evenly over the knob's travel; a single tick sits in the middle.
    const double x = knob / 2 + (s.numberOfTickMarks > 1 ? span * i / (s.numberOfTickMarks - 1) : span / 2);
    context.fillRect(rectFromTop(s, Rect{{x - 0.5, b.size.height - 3}, {1, 3}}), Color::white(1, 0.35));
  }
  const Rect k = rectFromTop(s, Rect{{knobX - knob / 2, mid - knob / 2}, {knob, knob}});
  context.fillEllipse(k, Color::white(0.8));
  context.stroke(Shape::ellipse(k.insetBy(0.25, 0.25)), 0.5, Color::white(0, 0.3));
}

void _drawStepper(const Stepper& s, GraphicsContext& context) {
  const Rect b = s.bounds();
  const double w = b.size.width, h = b.size.height;
  context.fillRoundedRect(b, 4, PUSH_FILL);
  // A dark line at mid-height splits the bezel into an up half and a down half, each with a
  // centred triangle.
  context.fillRect(rectFromTop(s, Rect{{2, h / 2 - 0.5}, {w - 4, 1}}), Color::white(0, 0.35));
  // The triangle's half-width scales with the smaller of the width and half the height.
  const double cx = w / 2, a = std::min(w, h / 2) * 0.22;
  auto at = [&](double x, double y) { return _pointFromTop(s, Point{x, y}); };
  context.fill(Shape::polygon({at(cx - a, h / 4 + a / 2), at(cx + a, h / 4 + a / 2), at(cx, h / 4 - a / 2)}), LABEL);
  context.fill(Shape::polygon({at(cx - a, 3 * h / 4 - a / 2), at(cx + a, 3 * h / 4 - a / 2),
                               at(cx, 3 * h / 4 + a / 2)}),
               LABEL);
}

void _drawSegmented(const SegmentedControl& s, GraphicsContext& context) {
  const Rect b = s.bounds();
  context.fillRoundedRect(b, 5, Color::white(1, 0.12));
  if (s.labels.empty()) return;
  std::vector<AttributedString> labels;
  std::vector<double> widths;
  double total = 0;
  for (const auto& l : s.labels) {
    labels.push_back(AttributedString{{TextRun{l, s.font, LABEL, ParagraphStyle{TextAlignment::center, 0}}}});
    // A segment's natural width is its text plus padding on both sides, at least 24.
    widths.push_back(std::max(24.0, context.measureText(labels.back()).width + 2 * segmentPadding));
    total += widths.back();
  }
  // Natural widths are scaled so the segments fill the control exactly: 40 and 60 in a 150-wide
  // control become 60 and 90.
  const double scale = total > 0 ? b.size.width / total : 1;
  double x = 0;
  for (size_t i = 0; i < labels.size(); ++i) {
    const double w = widths[i] * scale;
    // The selected segment gets a lighter inset pill. A divider is drawn at a segment's left edge
    // only when neither it nor the one before is selected.
    const bool selected = static_cast<int>(i) == s.selectedSegment;
    if (selected) context.fillRoundedRect(rectFromTop(s, Rect{{x + 1, 1}, {w - 2, b.size.height - 2}}), 4,
                                          Color::white(1, 0.3));
    else if (i > 0 && static_cast<int>(i) - 1 != s.selectedSegment)
      context.fillRect(rectFromTop(s, Rect{{x - 0.5, 5}, {1, b.size.height - 10}}), Color::white(1, 0.15));
    const Size t = context.measureText(labels[i]);
    // Only the labels are dimmed when disabled, not the pill or the dividers.
    if (!s.enabled) context.beginTransparencyLayer(DISABLED_ALPHA);
    context.drawText(labels[i], rectFromTop(s, Rect{{x, (b.size.height - t.height) / 2}, {w, t.height}}));
    if (!s.enabled) context.endTransparencyLayer();
    x += w;
  }
}

void _drawPopUp(const PopUpButton& p, GraphicsContext& context) {
  const Rect b = p.bounds();
  const double w = b.size.width, h = b.size.height;
  context.fillRoundedRect(b, 5, PUSH_FILL);
  // Without a selected item only the bezel and arrows are drawn. The title is cut short of the
  // arrow area on the right.
  if (const auto* item = p.selectedItem()) {
    const AttributedString title{{TextRun{item->title, p.font, LABEL, std::nullopt}}};
    const Size t = context.measureText(title);
    context.drawText(title, rectFromTop(p, Rect{{segmentPadding, (h - t.height) / 2},
                                                {std::max(1.0, w - segmentPadding - popUpArrowArea), t.height}}));
  }
  // The arrow area is a 16-wide accent box ending 4 points from the right edge. Two white
  // triangles point away from mid-height around x = width - 12.
  const Rect arrows = rectFromTop(p, Rect{{w - 20, 3}, {16, h - 6}});
  context.fillRoundedRect(arrows, 4, CONTROL_ACCENT);
  const double cx = w - 12, cy = h / 2, a = 3;
  auto at = [&](double x, double y) { return _pointFromTop(p, Point{x, y}); };
  context.fill(Shape::polygon({at(cx - a, cy - 1.5), at(cx + a, cy - 1.5), at(cx, cy - 1.5 - a)}), Color::white(1));
  context.fill(Shape::polygon({at(cx - a, cy + 1.5), at(cx + a, cy + 1.5), at(cx, cy + 1.5 + a)}), Color::white(1));
}

void _drawNode(const View& view, GraphicsContext& context, bool parentFlipped, bool isRoot) {
  // A hidden view is skipped with its whole subtree.
  if (view.hidden) return;
  context.saveGState();
  // The root is drawn at the context's origin; every other view is offset by its frame origin in
  // its parent.
  if (!isRoot) context.translateBy(view.frame.origin.x, view.frame.origin.y);
  // The axis flips only where flippedness changes between parent and child, so nested unflipped
  // views are not flipped twice.
  if (parentFlipped != view.isFlipped()) {
    context.translateBy(0, view.frame.size.height);
    context.scaleBy(1, -1);
  }
  drawView(view, context);
  // Masking clips only the subviews; the view's own drawing above is not clipped.
  if (view.layer.masksToBounds) {
    const Rect b = view.bounds();
    context.clip(Shape::roundedRect(b, std::min(view.layer.cornerRadius, std::min(b.size.width, b.size.height) / 2)));
  }
  // A clip view shows the part of its document from the scroll position on,
  // and nothing of it outside its own bounds.
  if (const auto* clip = dynamic_cast<const ClipView*>(&view)) {
    // Subviews of a clip view shift by its scroll position: a boundsOrigin y of 40 draws the
    // document 40 points higher.
    context.clip(Shape::rectangle(view.bounds()));
    context.translateBy(-clip->boundsOrigin.x, -clip->boundsOrigin.y);
  }
  for (const auto& sub : view.subviews()) _drawNode(*sub, context, view.isFlipped(), false);
  context.restoreGState();
}

}  // namespace

Rect rectFromTop(const View& view, Rect r) {
  // An unflipped view measures y from the bottom: a 10-high rect 4 from the top of a 30-high view
  // starts at y = 16.
  if (view.isFlipped()) return r;
  return Rect{{r.origin.x, view.frame.size.height - r.maxY()}, r.size};
}

AttributedString withDefaultColor(AttributedString text, const Color& color) {
  // Runs that already carry a colour keep it.
  for (auto& run : text.runs)
    if (!run.color) run.color = color;
  return text;
}

void drawSymbol(GraphicsContext& context, const SymbolImage& image, Rect box, const Color& color) {
  const std::string_view glyph = symbolGlyph(image.name);
  // For an unknown symbol, a filled dot half the box's shorter side across is drawn at the box's
  // centre.
  if (glyph.empty()) {
    const double d = std::min(box.size.width, box.size.height) * 0.5;
    context.fillEllipse(Rect{{box.midX() - d / 2, box.midY() - d / 2}, {d, d}}, color);
    return;
  }
  // A point size of 0 or less falls back to 13.
  const AttributedString text{{TextRun{std::string(glyph), Font::system(image.pointSize > 0 ? image.pointSize : 13,
                                                                         image.weight),
                                       color, ParagraphStyle{TextAlignment::center, 0}}}};
  const Size t = context.measureText(text);
  context.drawText(text, Rect{{box.midX() - t.width / 2, box.midY() - t.height / 2}, t});
}

void drawView(const View& view, GraphicsContext& context) {
  _drawLayer(view, context);
  // At most one control look is drawn, for the first type in this order that the view is. A view
  // of none of these types gets only its layer and drawRect.
  if (auto* field = dynamic_cast<const TextField*>(&view)) _drawTextField(*field, context);
  else if (auto* button = dynamic_cast<const Button*>(&view)) _drawButton(*button, context);
  else if (auto* image = dynamic_cast<const ImageView*>(&view)) _drawImageView(*image, context);
  else if (auto* progress = dynamic_cast<const ProgressIndicator*>(&view)) _drawProgress(*progress, context);
  else if (auto* slider = dynamic_cast<const Slider*>(&view)) _drawSlider(*slider, context);
  else if (auto* stepper = dynamic_cast<const Stepper*>(&view)) _drawStepper(*stepper, context);
  else if (auto* segmented = dynamic_cast<const SegmentedControl*>(&view)) _drawSegmented(*segmented, context);
  else if (auto* popUp = dynamic_cast<const PopUpButton*>(&view)) _drawPopUp(*popUp, context);
  else if (auto* table = dynamic_cast<const TableView*>(&view)) _drawTable(*table, context);
  // drawRect comes last, so a subclass paints over the layer and the control look.
  view.drawRect(context, view.bounds());
}

// The root is given a flipped parent because the context's origin is top left with y downward.
void drawTree(const View& root, GraphicsContext& context) { _drawNode(root, context, true, true); }

void drawDragImage(const DragImage& image, GraphicsContext& context) {
  const Rect box{{0, 0}, image.size};
  context.fillRoundedRect(box, image.cornerRadius, image.fill);
  const AttributedString text{{TextRun{image.text, image.font, image.textColor,
                                       ParagraphStyle{TextAlignment::center, 0}}}};
  const Size t = context.measureText(text);
  context.drawText(text, Rect{{box.midX() - t.width / 2, box.midY() - t.height / 2}, t});
}

}  // namespace quillomark::platform
