#pragma once
// The natural sizes of the platform's controls, and the texts they show as
// runs of font and colour. Layout and drawing share the metrics here, so a
// label is drawn inside the frame its text was measured for.
#include <optional>

#include "platform/controls.hpp"
#include "platform/layout_metrics.hpp"
#include "platform/view.hpp"

namespace quillomark::platform {

namespace ControlMetrics {
inline constexpr double labelInset = 2;         // text of a label from its sides
inline constexpr double fieldInsetX = 4;        // text of a bezeled field from its sides
inline constexpr double fieldInsetY = 3;        // ... from its top
inline constexpr double checkboxBox = 14;       // the box of a check box
inline constexpr double checkboxGap = 4;        // box to title
inline constexpr double imageTitleGap = 4;      // image to title in a button
inline constexpr double pushPadding = 12;       // title of a push button from its sides
inline constexpr double borderlessPadding = 2;  // content of a borderless button from its sides
inline constexpr double segmentPadding = 8;     // label of a segment from its sides
inline constexpr double popUpArrowArea = 24;    // the arrows at the end of a pop-up button
// The height of a push button, pop-up button or segmented control.
double controlHeight(ControlSize size);
}  // namespace ControlMetrics

// What a text field shows: its attributed value, else its string (or, when
// empty, its placeholder) in its font and colour; `placeholder` tells which.
AttributedString displayedText(const TextField& field, bool* placeholder = nullptr);
// What a button shows as its title: the attributed title, else the title
// in the button's font.
AttributedString displayedTitle(const Button& button);
// The alignment and line spacing a text is set with: its first paragraph
// style, else the control's alignment.
ParagraphStyle paragraphOf(const AttributedString& text, TextAlignment controlAlignment);

// The size a symbol image is drawn at.
Size symbolImageSize(const SymbolImage& image);

// A button's image and title laid side by side (or the one of them it has).
struct ButtonContent {
  std::optional<Size> image;
  std::optional<Size> title;
  Size size() const;
};
ButtonContent buttonContent(const Button& button, const TextMeasurer& measurer);

// The natural size of `view`: its own intrinsicContentSize when it gives
// one, else the platform's for its class (labels, fields, buttons, image
// views, progress indicators, sliders, steppers, segmented controls,
// pop-up buttons); none for plain views and stacks. `width`, when known, is
// the width the view is given, for the height of a text that wraps.
IntrinsicSize intrinsicSizeOf(const View& view, const TextMeasurer& measurer,
                              std::optional<double> width = std::nullopt);

}  // namespace quillomark::platform
