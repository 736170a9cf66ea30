#pragma once
// What the layout engine asks of a view and of the text system: a view's
// natural size along each dimension (none where it has no natural size, as
// a plain container or a slider's length), and the size a text takes.
#include <optional>

#include "platform/geometry.hpp"

namespace quillomark::platform {

struct AttributedString;

// intrinsicContentSize: each dimension absent where the view has none.
struct IntrinsicSize {
  std::optional<double> width;
  std::optional<double> height;
  bool empty() const { return !width && !height; }
  bool operator==(const IntrinsicSize&) const = default;
};

// How a text is set: wrapped at a width (0: one line per line break) and
// cut to a number of lines (0: all of them).
struct TextLayoutOptions {
  double wrapWidth = 0;
  int maximumLines = 0;
};

// Measures texts as the drawing sets them (the same fonts and line
// breaking), so a frame the engine computes holds what is drawn in it.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // The width of the widest line and the height of all lines.
  virtual Size measure(const AttributedString& text, const TextLayoutOptions& options = {}) const = 0;
};

}  // namespace quillomark::platform
