/*
 * Implements control behaviour: clicks and value changes update state and then call the control's
 * action handler, and describeAttributes appends short text tokens about each control. Subclasses
 * push their own tokens first and then call their base, so Control's action, size and disabled
 * tokens follow the subclass's, and View's tokens come before Control's. Factory functions set the
 * flags each kind of text field and button starts with. Numeric controls clamp values into their
 * range before storing them, and text fields read numbers through DefaultsValue's leading-number
 * parsing.
 */
#include "platform/controls.hpp"

#include <algorithm>
#include <cmath>

#include "platform/defaults_value.hpp"

namespace quillomark::platform {

const char* textAlignmentName(TextAlignment a) {
  switch (a) {
    case TextAlignment::natural: return "natural";
    case TextAlignment::left: return "left";
    case TextAlignment::center: return "center";
    case TextAlignment::right: return "right";
    case TextAlignment::justified: return "justified";
  }
  // Reached only for a value outside the enumerators; it falls back to the default name, as the
  // two helpers below do.
  return "natural";
}

namespace {

const char* _controlSizeName(ControlSize s) {
  switch (s) {
    case ControlSize::regular: return "regular";
    case ControlSize::small: return "small";
    case ControlSize::mini: return "mini";
    case ControlSize::large: return "large";
  }
  return "regular";
}

const char* _bezelName(BezelStyle b) {
  switch (b) {
    case BezelStyle::rounded: return "rounded";
    case BezelStyle::regularSquare: return "regularSquare";
    case BezelStyle::inline_: return "inline";
    case BezelStyle::smallSquare: return "smallSquare";
    case BezelStyle::texturedRounded: return "texturedRounded";
    case BezelStyle::recessed: return "recessed";
    case BezelStyle::circular: return "circular";
  }
  return "rounded";
}

// Numbers in descriptions use the same formatting as geometryNumber.
std::string _num(double v) { return geometryNumber(v); }

}  // namespace

// Plain text is the runs' text joined with nothing between them; all formatting is dropped.
std::string AttributedString::string() const {
  std::string s;
  for (const auto& r : runs) s += r.text;
  return s;
}

// Runs are joined with " + ", each giving its quoted text, font and whichever optional colours and
// paragraph style it has; line spacing appears only when non-zero.
std::string AttributedString::describe() const {
  std::string s;
  for (const auto& r : runs) {
    if (!s.empty()) s += " + ";
    s += quotedText(r.text) + " (" + r.font.describe();
    if (r.color) s += ", " + r.color->describe();
    if (r.backgroundColor) s += ", on " + r.backgroundColor->describe();
    if (r.paragraph) {
      s += std::string(", ") + textAlignmentName(r.paragraph->alignment);
      if (r.paragraph->lineSpacing != 0) s += " spacing " + _num(r.paragraph->lineSpacing);
    }
    s += ")";
  }
  return s;
}

std::string SymbolImage::describe() const {
  std::string s = name;
  // Size and weight appear only when pointSize is non-zero, so a weight set on a zero-size symbol
  // is left out.
  if (pointSize != 0) s += "(" + _num(pointSize) + " " + fontWeightName(weight) + ")";
  if (hierarchicalColor) s += " hierarchical=" + hierarchicalColor->describe();
  return s;
}

bool Control::sendAction() {
  if (!action_.handler) return false;
  auto handler = action_.handler;  // the handler may replace this control's action
  // The control itself is passed as the sender.
  handler(*this);
  return true;
}

void Control::performClick() {
  // A disabled control drops the click, and sendAction's result is discarded.
  if (enabled) sendAction();
}

void Control::describeFont(std::vector<std::string>& out) const { out.push_back("font=" + font.describe()); }

void Control::describeAttributes(std::vector<std::string>& out) const {
  // View's tokens come first here; a regular size and an enabled state add nothing.
  View::describeAttributes(out);
  if (!action_.name.empty()) out.push_back("action=" + action_.name);
  if (controlSize != ControlSize::regular) out.push_back(std::string("size=") + _controlSizeName(controlSize));
  if (!enabled) out.push_back("[disabled]");
}

// A label has no bezel, cannot be edited or selected and keeps to one line; other flags keep their
// member defaults.
std::shared_ptr<TextField> TextField::label(std::string text) {
  auto f = std::make_shared<TextField>();
  f->stringValue = std::move(text);
  f->bezeled = false;
  f->editable = false;
  f->selectable = false;
  f->usesSingleLineMode = true;
  return f;
}

// Unlike label, this one is selectable and wraps, and usesSingleLineMode stays false.
std::shared_ptr<TextField> TextField::wrappingLabel(std::string text) {
  auto f = std::make_shared<TextField>();
  f->stringValue = std::move(text);
  f->bezeled = false;
  f->editable = false;
  f->selectable = true;
  f->wraps = true;
  return f;
}

// An editable bezeled field that draws its background; a fill appears in its description only once
// backgroundColor is also set.
std::shared_ptr<TextField> TextField::field(std::string text) {
  auto f = std::make_shared<TextField>();
  f->stringValue = std::move(text);
  f->bezeled = true;
  f->editable = true;
  f->selectable = true;
  f->drawsBackground = true;
  return f;
}

std::string TextField::displayedText() const {
  // Attributed text wins whenever it has any runs, even runs whose text is empty.
  return attributedStringValue.empty() ? stringValue : attributedStringValue.string();
}

// The text is read as a string value, so "  42px" gives 42, "abc" gives 0, and digits beyond the
// 64-bit range clamp to its limit.
std::int64_t TextField::integerValue() const { return DefaultsValue(displayedText()).integerConversion(); }

double TextField::doubleValue() const { return DefaultsValue(displayedText()).doubleConversion(); }

void TextField::describeAttributes(std::vector<std::string>& out) const {
  // The text token always comes first: the attributed runs when present, else the quoted string.
  if (!attributedStringValue.empty()) out.push_back(attributedStringValue.describe());
  else out.push_back(quotedText(stringValue));
  if (!placeholderString.empty()) out.push_back("placeholder=" + quotedText(placeholderString));
  describeFont(out);
  if (textColor) out.push_back("color=" + textColor->describe());
  if (alignment != TextAlignment::natural) out.push_back(std::string("align=") + textAlignmentName(alignment));
  if (editable) out.push_back("editable");
  if (wraps) out.push_back("wraps");
  if (maximumNumberOfLines != 0) out.push_back("lines<=" + std::to_string(maximumNumberOfLines));
  if (preferredMaxLayoutWidth != 0) out.push_back("maxWidth=" + _num(preferredMaxLayoutWidth));
  // A fill token needs both drawsBackground and a colour.
  if (drawsBackground && backgroundColor) out.push_back("fill=" + backgroundColor->describe());
  Control::describeAttributes(out);
}

// A check box is a borderless switch button whose state starts off.
std::shared_ptr<Button> Button::checkbox(std::string title) {
  auto b = std::make_shared<Button>();
  b->title = std::move(title);
  b->buttonType = ButtonType::switchButton;
  b->bordered = false;
  return b;
}

// buttonType stays momentaryPushIn, so a click leaves state untouched.
std::shared_ptr<Button> Button::push(std::string title) {
  auto b = std::make_shared<Button>();
  b->title = std::move(title);
  b->bezelStyle = BezelStyle::rounded;
  return b;
}

std::string Button::displayedText() const { return attributedTitle.empty() ? title : attributedTitle.string(); }

void Button::performClick() {
  if (!enabled) return;
  // Toggling types flip between on and off, and a mixed state becomes on; a radio button always
  // becomes on, and momentary types keep their state. The state changes before the action, so the
  // handler sees the new state.
  if (buttonType == ButtonType::switchButton || buttonType == ButtonType::toggle ||
      buttonType == ButtonType::pushOnPushOff || buttonType == ButtonType::onOff)
    state = state == ControlState::on ? ControlState::off : ControlState::on;
  else if (buttonType == ButtonType::radio)
    state = ControlState::on;
  sendAction();
}

void Button::describeAttributes(std::vector<std::string>& out) const {
  if (!attributedTitle.empty()) out.push_back(attributedTitle.describe());
  else {
    out.push_back(quotedText(title));
    describeFont(out);
  }
  if (buttonType == ButtonType::switchButton) out.push_back("checkbox");
  if (buttonType == ButtonType::radio) out.push_back("radio");
  // Momentary types show no state token; every other type shows on, mixed or off.
  if (buttonType != ButtonType::momentaryPushIn && buttonType != ButtonType::momentaryChange)
    out.push_back(state == ControlState::on ? "on" : state == ControlState::mixed ? "mixed" : "off");
  // The bezel token is always present, with " borderless" appended when bordered is false.
  out.push_back(std::string("bezel=") + _bezelName(bezelStyle) + (bordered ? "" : " borderless"));
  if (image) out.push_back("image=" + image->describe());
  if (contentTintColor) out.push_back("tint=" + contentTintColor->describe());
  if (bezelColor) out.push_back("bezelColor=" + bezelColor->describe());
  if (!keyEquivalent.empty()) out.push_back("key=" + quotedText(keyEquivalent));
  Control::describeAttributes(out);
}

void ImageView::describeAttributes(std::vector<std::string>& out) const {
  // An image view with no image still emits image=none.
  out.push_back(image ? "image=" + image->describe() : std::string("image=none"));
  if (contentTintColor) out.push_back("tint=" + contentTintColor->describe());
  View::describeAttributes(out);
}

void ProgressIndicator::describeAttributes(std::vector<std::string>& out) const {
  out.push_back(style == ProgressIndicatorStyle::bar ? "bar" : "spinning");
  if (indeterminate) out.push_back("indeterminate");
  else out.push_back("value=" + _num(doubleValue) + " of " + _num(minValue) + ".." + _num(maxValue));
  if (controlSize != ControlSize::regular) out.push_back(std::string("size=") + _controlSizeName(controlSize));
  if (animating_) out.push_back("animating");
  View::describeAttributes(out);
}

// Ticks spread evenly over the range, both ends included, and v snaps to the nearest one. Range
// 0..10 with 5 ticks gives step 2.5; v 6 gives 6 / 2.5 = 2.4, rounded to tick 2, so 5. With fewer
// than two ticks v is returned as is.
double Slider::closestTickMarkValue(double v) const {
  if (numberOfTickMarks < 2) return v;
  const double step = (maxValue - minValue) / (numberOfTickMarks - 1);
  const double k = std::round((v - minValue) / step);
  // The tick index is clamped, so values past either end snap to the end ticks.
  return minValue + std::clamp(k, 0.0, static_cast<double>(numberOfTickMarks - 1)) * step;
}

void Slider::setDoubleValue(double v) {
  // NaN or infinity becomes minValue; the clamp bounds are ordered so std::clamp gets a valid
  // range even when minValue exceeds maxValue.
  if (!std::isfinite(v)) v = minValue;
  v = std::clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue));
  // Snapping happens after clamping.
  if (allowsTickMarkValuesOnly) v = closestTickMarkValue(v);
  value_ = v;
}

void Slider::describeAttributes(std::vector<std::string>& out) const {
  out.push_back("value=" + _num(value_) + " of " + _num(minValue) + ".." + _num(maxValue));
  if (numberOfTickMarks) out.push_back("ticks=" + std::to_string(numberOfTickMarks));
  if (allowsTickMarkValuesOnly) out.push_back("ticksOnly");
  Control::describeAttributes(out);
}

// The same clamping as Slider's, without tick snapping.
void Stepper::setDoubleValue(double v) {
  if (!std::isfinite(v)) v = minValue;
  value_ = std::clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue));
}

void Stepper::stepUp() {
  if (!enabled) return;
  double v = value_ + increment;
  // Past maxValue it wraps to minValue or stops at maxValue: value 99.5, increment 1 and range
  // 0..100 give 100, or 0 with valueWraps. The action is sent even when the value did not change.
  if (v > maxValue) v = valueWraps ? minValue : maxValue;
  setDoubleValue(v);
  sendAction();
}

void Stepper::stepDown() {
  if (!enabled) return;
  double v = value_ - increment;
  // Mirrors stepUp: below minValue it wraps to maxValue or stops at minValue.
  if (v < minValue) v = valueWraps ? maxValue : minValue;
  setDoubleValue(v);
  sendAction();
}

void Stepper::describeAttributes(std::vector<std::string>& out) const {
  out.push_back("value=" + _num(value_) + " of " + _num(minValue) + ".." + _num(maxValue));
  Control::describeAttributes(out);
}

void SegmentedControl::clickSegment(int index) {
  // Disabled controls and out-of-range indexes are ignored without sending the action;
  // trackingMode is not consulted.
  if (!enabled || index < 0 || index >= static_cast<int>(labels.size())) return;
  selectedSegment = index;
  sendAction();
}

void SegmentedControl::describeAttributes(std::vector<std::string>& out) const {
  std::string s = "segments=[";
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i) s += ", ";
    s += quotedText(labels[i]);
    if (static_cast<int>(i) == selectedSegment) s += "*";
  }
  out.push_back(s + "]");
  Control::describeAttributes(out);
}

void PopUpButton::addItem(std::string title, std::optional<std::string> representedObject) {
  items.push_back(Item{std::move(title), std::move(representedObject)});
  // Whenever nothing is selected, adding an item selects index 0, which is not always the item
  // just added.
  if (indexOfSelectedItem < 0) indexOfSelectedItem = 0;
}

const PopUpButton::Item* PopUpButton::selectedItem() const {
  // Null when nothing is selected; the pointer points into items, so growing items invalidates it.
  if (indexOfSelectedItem < 0 || indexOfSelectedItem >= static_cast<int>(items.size())) return nullptr;
  return &items[static_cast<size_t>(indexOfSelectedItem)];
}

void PopUpButton::selectItemAt(int index) {
  // Unlike pickItem, an invalid index clears the selection to -1, and no action is sent.
  indexOfSelectedItem = (index >= 0 && index < static_cast<int>(items.size())) ? index : -1;
}

void PopUpButton::pickItem(int index) {
  // Disabled controls and bad indexes leave the selection unchanged and send nothing.
  if (!enabled || index < 0 || index >= static_cast<int>(items.size())) return;
  indexOfSelectedItem = index;
  sendAction();
}

std::string PopUpButton::displayedText() const {
  const Item* item = selectedItem();
  return item ? item->title : "";
}

void PopUpButton::describeAttributes(std::vector<std::string>& out) const {
  std::string s = "items=[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) s += ", ";
    s += quotedText(items[i].title);
    // A represented object follows its title after "->", and the selected item ends with "*".
    if (items[i].representedObject) s += "->" + *items[i].representedObject;
    if (static_cast<int>(i) == indexOfSelectedItem) s += "*";
  }
  out.push_back(s + "]");
  Control::describeAttributes(out);
}

}  // namespace quillomark::platform
