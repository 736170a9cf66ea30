/*
 * Works out the natural size of each kind of control and the text that a field or button shows.
 * intrinsicSizeOf uses a view's own intrinsicContentSize when it gives one. Otherwise it tries
 * each control class in turn and hands off to a helper for that class. Fields and buttons are
 * measured through displayedText and buttonContent, the same text that is drawn. Sizes that hold
 * measured text are rounded up to whole points.
 */
#include "platform/layout_intrinsic.hpp"

#include <algorithm>
#include <cmath>

namespace quillomark::platform {

double ControlMetrics::controlHeight(ControlSize size) {
  switch (size) {
    case ControlSize::regular: return 22;
    case ControlSize::small: return 19;
    case ControlSize::mini: return 16;
    case ControlSize::large: return 28;
  }
  // Reached only for a value outside the four named sizes, which is then treated as regular.
  return 22;
}

namespace {

using namespace ControlMetrics;

// Switch and radio buttons share one layout: a box, then the title beside it.
bool _isCheckbox(const Button& b) {
  return b.buttonType == ButtonType::switchButton || b.buttonType == ButtonType::radio;
}

// The height of one line of a font: a text of one space.
double _lineHeight(const Font& font, const TextMeasurer& measurer) {
  return measurer.measure(AttributedString{{TextRun{" ", font, std::nullopt, std::nullopt}}}).height;
}

// The width comes from the text set without wrapping, capped by preferredMaxLayoutWidth for a
// wrapping field. The height is measured again, wrapped at the given width (or that natural width)
// less the insets. For example, a bezeled field whose text measures 100×16 gives 108×22; given a
// width of 60, it wraps at 52 and two lines give 108×38.
IntrinsicSize _textField(const TextField& field, const TextMeasurer& measurer, std::optional<double> width) {
  bool placeholder = false;
  const AttributedString text = displayedText(field, &placeholder);
  const double insetX = field.bezeled ? fieldInsetX : labelInset;
  const double insetY = field.bezeled ? fieldInsetY : 0;
  // Single-line mode overrides maximumNumberOfLines.
  const int lines = field.usesSingleLineMode ? 1 : field.maximumNumberOfLines;
  const bool wraps = field.wraps && !field.usesSingleLineMode;

  // An empty field still takes one line's height, so it does not collapse to zero.
  Size one = text.empty() ? Size{0, _lineHeight(field.font, measurer)}
                          : measurer.measure(text, TextLayoutOptions{0, lines});
  double w = one.width + 2 * insetX;
  if (wraps && field.preferredMaxLayoutWidth > 0) w = std::min(w, field.preferredMaxLayoutWidth);
  double h = one.height;
  if (wraps && !text.empty()) {
    const double frameWidth = width ? *width : w;
    // At least 1, because a wrap width of 0 would mean no wrapping at all.
    const double wrapAt = std::max(1.0, frameWidth - 2 * insetX);
    h = measurer.measure(text, TextLayoutOptions{wrapAt, lines}).height;
  }
  return IntrinsicSize{std::ceil(w), std::ceil(h + 2 * insetY)};
}

// A check box with a 50-point title is 14 + 4 + 50 + 2 = 70 wide. A rounded push button with a
// 40-point title is 40 + 24 = 64 wide, never less than 32, with the fixed height of its control
// size.
IntrinsicSize _button(const Button& button, const TextMeasurer& measurer) {
  const ButtonContent content = buttonContent(button, measurer);
  const Size c = content.size();
  if (_isCheckbox(button)) {
    const double w = checkboxBox + (content.title ? checkboxGap + content.title->width : 0);
    return IntrinsicSize{std::ceil(w + 2), std::ceil(std::max(checkboxBox + 2, c.height))};
  }
  if (button.bordered && button.bezelStyle == BezelStyle::rounded)
    return IntrinsicSize{std::ceil(std::max(c.width + 2 * pushPadding, 32.0)), controlHeight(button.controlSize)};
  if (button.bezelStyle == BezelStyle::inline_)
    return IntrinsicSize{std::ceil(c.width + 2 * 6), std::ceil(c.height + 2)};
  return IntrinsicSize{std::ceil(c.width + 2 * borderlessPadding), std::ceil(c.height + 2)};
}

IntrinsicSize _progress(const ProgressIndicator& p) {
  if (p.style == ProgressIndicatorStyle::spinning) {
    // Regular and large spinners are both 32.
    const double side = p.controlSize == ControlSize::small ? 16 : p.controlSize == ControlSize::mini ? 10 : 32;
    return IntrinsicSize{side, side};
  }
  // A bar has no natural width, so its length is left to constraints.
  return IntrinsicSize{std::nullopt, p.controlSize == ControlSize::small ? 12.0 : 20.0};
}

IntrinsicSize _slider(const Slider& s) {
  // Only the thickness across the track is natural; tick marks add 4.
  double thickness = s.controlSize == ControlSize::small ? 17 : s.controlSize == ControlSize::mini ? 15 : 21;
  if (s.numberOfTickMarks > 0) thickness += 4;
  if (s.vertical) return IntrinsicSize{thickness, std::nullopt};
  return IntrinsicSize{std::nullopt, thickness};
}

IntrinsicSize _stepper(const Stepper& s) {
  if (s.controlSize == ControlSize::small) return IntrinsicSize{13, 19};
  if (s.controlSize == ControlSize::mini) return IntrinsicSize{11, 15};
  return IntrinsicSize{15, 22};
}

double _titleWidth(const std::string& title, const Font& font, const TextMeasurer& measurer) {
  if (title.empty()) return 0;
  return measurer.measure(AttributedString{{TextRun{title, font, std::nullopt, std::nullopt}}}).width;
}

// Starts at 2 for the outer border. Each segment is at least 24 wide, with 1 between segments.
// Labels 30 and 10 wide give 2 + 46 + 1 + 24 = 73.
IntrinsicSize _segmented(const SegmentedControl& s, const TextMeasurer& measurer) {
  double w = 2;
  for (size_t i = 0; i < s.labels.size(); ++i)
    w += std::max(24.0, _titleWidth(s.labels[i], s.font, measurer) + 2 * segmentPadding) + (i ? 1 : 0);
  return IntrinsicSize{std::ceil(w), controlHeight(s.controlSize)};
}

// Sized for the widest item, so the width does not change with the selection.
IntrinsicSize _popUp(const PopUpButton& p, const TextMeasurer& measurer) {
  double widest = 0;
  for (const auto& item : p.items) widest = std::max(widest, _titleWidth(item.title, p.font, measurer));
  return IntrinsicSize{std::ceil(widest + 2 * segmentPadding + popUpArrowArea), controlHeight(p.controlSize)};
}

}  // namespace

AttributedString displayedText(const TextField& field, bool* placeholder) {
  if (placeholder) *placeholder = false;
  // An attributed value wins even when it is the only thing set.
  if (!field.attributedStringValue.empty()) return field.attributedStringValue;
  const std::optional<ParagraphStyle> paragraph = ParagraphStyle{field.alignment, 0};
  if (field.stringValue.empty() && !field.placeholderString.empty()) {
    if (placeholder) *placeholder = true;
    // A placeholder run has no colour of its own, unlike the value's run, which carries textColor.
    return AttributedString{{TextRun{field.placeholderString, field.font, std::nullopt, paragraph}}};
  }
  // An empty result with no placeholder; callers then fall back to one line's height.
  if (field.stringValue.empty()) return AttributedString{};
  return AttributedString{{TextRun{field.stringValue, field.font, field.textColor, paragraph}}};
}

AttributedString displayedTitle(const Button& button) {
  if (!button.attributedTitle.empty()) return button.attributedTitle;
  if (button.title.empty()) return AttributedString{};
  return AttributedString{{TextRun{button.title, button.font, std::nullopt, std::nullopt}}};
}

// The first run that carries a paragraph style decides.
ParagraphStyle paragraphOf(const AttributedString& text, TextAlignment controlAlignment) {
  for (const auto& run : text.runs)
    if (run.paragraph) return *run.paragraph;
  return ParagraphStyle{controlAlignment, 0};
}

Size symbolImageSize(const SymbolImage& image) {
  // An unset size counts as 13, giving 16×14.
  const double p = image.pointSize > 0 ? image.pointSize : 13;
  return Size{std::round(p * 1.2), std::round(p * 1.1)};
}

Size ButtonContent::size() const {
  Size s;
  if (image) s = *image;
  if (title) {
    // The gap is added only when both an image and a title are shown.
    s.width += title->width + (image ? ControlMetrics::imageTitleGap : 0);
    s.height = std::max(s.height, title->height);
  }
  return s;
}

ButtonContent buttonContent(const Button& button, const TextMeasurer& measurer) {
  ButtonContent c;
  const AttributedString title = displayedTitle(button);
  const bool showsImage = button.image && button.imagePosition != ImagePosition::noImage;
  if (showsImage) c.image = symbolImageSize(*button.image);
  // The title is measured on one line, unwrapped; imageOnly drops it.
  if (!title.empty() && button.imagePosition != ImagePosition::imageOnly) c.title = measurer.measure(title);
  return c;
}

IntrinsicSize intrinsicSizeOf(const View& view, const TextMeasurer& measurer, std::optional<double> width) {
  // Any own size, even one with a single dimension, replaces the class default entirely.
  if (IntrinsicSize own = view.intrinsicContentSize(measurer); !own.empty()) return own;
  if (auto* field = dynamic_cast<const TextField*>(&view)) return _textField(*field, measurer, width);
  if (auto* button = dynamic_cast<const Button*>(&view)) return _button(*button, measurer);
  if (auto* image = dynamic_cast<const ImageView*>(&view)) {
    // An image view without an image has no natural size.
    if (!image->image) return {};
    const Size s = symbolImageSize(*image->image);
    return IntrinsicSize{s.width, s.height};
  }
  if (auto* p = dynamic_cast<const ProgressIndicator*>(&view)) return _progress(*p);
  if (auto* s = dynamic_cast<const Slider*>(&view)) return _slider(*s);
  if (auto* s = dynamic_cast<const Stepper*>(&view)) return _stepper(*s);
  if (auto* s = dynamic_cast<const SegmentedControl*>(&view)) return _segmented(*s, measurer);
  if (auto* p = dynamic_cast<const PopUpButton*>(&view)) return _popUp(*p, measurer);
  return {};
}

}  // namespace quillomark::platform
