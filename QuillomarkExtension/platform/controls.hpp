#pragma once
// The controls the panel and the editor build from: labels and fields,
// buttons (push, check box, tiles), image views, progress indicators,
// sliders, steppers, segmented controls and pop-up buttons. Each records
// what its builder set; an action is a named handler ("idleBackupClicked:")
// that performClick() or a value change sends.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/font.hpp"
#include "platform/view.hpp"

namespace quillomark::platform {

enum class TextAlignment { natural, left, center, right, justified };
enum class ControlSize { regular, small, mini, large };
const char* textAlignmentName(TextAlignment a);

struct ParagraphStyle {
  TextAlignment alignment = TextAlignment::natural;
  double lineSpacing = 0;
  bool operator==(const ParagraphStyle&) const = default;
};

// One run of an attributed text.
struct TextRun {
  std::string text;
  Font font;
  std::optional<Color> color;
  std::optional<ParagraphStyle> paragraph;
  std::optional<Color> backgroundColor;  // a fill behind the run's text
  bool operator==(const TextRun&) const = default;
};

struct AttributedString {
  std::vector<TextRun> runs;
  std::string string() const;
  bool empty() const { return runs.empty(); }
  std::string describe() const;  // each run quoted with its font and colour
  bool operator==(const AttributedString&) const = default;
};

// A system symbol image at a point size and weight.
struct SymbolImage {
  std::string name;
  double pointSize = 0;
  FontWeight weight = FontWeight::regular;
  std::optional<Color> hierarchicalColor;
  std::string describe() const;
  bool operator==(const SymbolImage&) const = default;
};

enum class ImageScaling { proportionallyDown, axesIndependently, none, proportionallyUpOrDown };

struct Action {
  std::string name;                       // as the platform names it: "idleBackupClicked:"
  std::function<void(View& sender)> handler;
};

class Control : public View {
 public:
  std::string className() const override { return "NSControl"; }

  bool enabled = true;
  Font font = Font::system(13);
  TextAlignment alignment = TextAlignment::natural;
  ControlSize controlSize = ControlSize::regular;

  void setAction(std::string name, std::function<void(View& sender)> handler) {
    action_ = Action{std::move(name), std::move(handler)};
  }
  const Action& action() const { return action_; }
  // Sends the action to its handler; false when there is none.
  bool sendAction();
  // A click as the user makes it: nothing happens on a disabled control.
  virtual void performClick();

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;
  void describeFont(std::vector<std::string>& out) const;

 private:
  Action action_;
};

class TextField : public Control {
 public:
  std::string className() const override { return "NSTextField"; }

  // labelWithString: a one-line label, neither editable nor selectable.
  static std::shared_ptr<TextField> label(std::string text);
  // wrappingLabelWithString: a label that wraps, selectable.
  static std::shared_ptr<TextField> wrappingLabel(std::string text);
  // textFieldWithString: an editable field with a bezel.
  static std::shared_ptr<TextField> field(std::string text);

  std::string stringValue;
  AttributedString attributedStringValue;  // when set, shown instead of stringValue
  std::string placeholderString;
  std::optional<Color> textColor;
  std::optional<Color> backgroundColor;
  bool drawsBackground = false;
  bool bezeled = true;
  bool bordered = false;
  bool editable = true;
  bool selectable = true;
  bool wraps = false;
  bool usesSingleLineMode = false;
  int maximumNumberOfLines = 0;  // 0: no limit
  double preferredMaxLayoutWidth = 0;

  std::string displayedText() const override;
  std::int64_t integerValue() const;  // the leading integer of the text, 0 when none
  double doubleValue() const;          // the leading number of the text, 0 when none

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;
};

enum class ButtonType { momentaryPushIn, pushOnPushOff, toggle, switchButton, radio, momentaryChange, onOff };
enum class BezelStyle { rounded, regularSquare, inline_, smallSquare, texturedRounded, recessed, circular };
enum class ControlState { off, on, mixed };
enum class ImagePosition { noImage, imageOnly, imageLeft, imageRight, imageLeading, imageTrailing, imageAbove,
                           imageBelow, imageOverlaps };

class Button : public Control {
 public:
  std::string className() const override { return "NSButton"; }

  // checkboxWithTitle:target:action:
  static std::shared_ptr<Button> checkbox(std::string title);
  // buttonWithTitle:target:action: (a rounded push button)
  static std::shared_ptr<Button> push(std::string title);

  std::string title;
  AttributedString attributedTitle;  // when set, shown instead of title
  ButtonType buttonType = ButtonType::momentaryPushIn;
  BezelStyle bezelStyle = BezelStyle::rounded;
  bool bordered = true;
  ControlState state = ControlState::off;
  std::optional<SymbolImage> image;
  ImagePosition imagePosition = ImagePosition::noImage;
  ImageScaling imageScaling = ImageScaling::proportionallyDown;
  bool imageHugsTitle = false;
  std::optional<Color> contentTintColor;
  std::optional<Color> bezelColor;
  std::string keyEquivalent;

  std::string displayedText() const override;
  // Check boxes and toggles change their state first, as a click does.
  void performClick() override;

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;
};

class ImageView : public View {
 public:
  std::string className() const override { return "NSImageView"; }
  std::optional<SymbolImage> image;
  std::optional<Color> contentTintColor;
  ImageScaling imageScaling = ImageScaling::proportionallyDown;

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;
};

enum class ProgressIndicatorStyle { bar, spinning };

class ProgressIndicator : public View {
 public:
  std::string className() const override { return "NSProgressIndicator"; }
  ProgressIndicatorStyle style = ProgressIndicatorStyle::bar;
  bool indeterminate = true;
  double minValue = 0;
  double maxValue = 100;
  double doubleValue = 0;
  ControlSize controlSize = ControlSize::regular;
  bool displayedWhenStopped = true;
  void startAnimation() { animating_ = true; }
  void stopAnimation() { animating_ = false; }
  bool isAnimating() const { return animating_; }

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  bool animating_ = false;
};

class Slider : public Control {
 public:
  std::string className() const override { return "NSSlider"; }
  double minValue = 0;
  double maxValue = 1;
  int numberOfTickMarks = 0;
  bool allowsTickMarkValuesOnly = false;
  bool continuous = true;
  bool vertical = false;

  double doubleValue() const { return value_; }
  // Clamped to the range, and to the nearest tick when only ticks are allowed.
  void setDoubleValue(double v);
  double closestTickMarkValue(double v) const;

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  double value_ = 0;
};

class Stepper : public Control {
 public:
  std::string className() const override { return "NSStepper"; }
  double minValue = 0;
  double maxValue = 100;
  double increment = 1;
  bool valueWraps = false;

  double doubleValue() const { return value_; }
  std::int64_t integerValue() const { return static_cast<std::int64_t>(value_); }
  void setDoubleValue(double v);  // clamped to the range
  // A click on the arrows: one increment up or down, then the action.
  void stepUp();
  void stepDown();

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  double value_ = 0;
};

enum class SegmentTracking { selectOne, selectAny, momentary };

class SegmentedControl : public Control {
 public:
  std::string className() const override { return "NSSegmentedControl"; }
  std::vector<std::string> labels;
  SegmentTracking trackingMode = SegmentTracking::selectOne;
  int selectedSegment = -1;
  // A click on a segment: selects it, then sends the action.
  void clickSegment(int index);

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;
};

class PopUpButton : public Control {
 public:
  std::string className() const override { return "NSPopUpButton"; }
  struct Item {
    std::string title;
    std::optional<std::string> representedObject;
  };
  std::vector<Item> items;
  BezelStyle bezelStyle = BezelStyle::rounded;
  int indexOfSelectedItem = -1;

  void addItem(std::string title, std::optional<std::string> representedObject = std::nullopt);
  const Item* selectedItem() const;
  void selectItemAt(int index);
  // The user picks an item: it becomes selected, then the action is sent.
  void pickItem(int index);
  std::string displayedText() const override;

 protected:
  void describeAttributes(std::vector<std::string>& out) const override;
};

}  // namespace quillomark::platform
