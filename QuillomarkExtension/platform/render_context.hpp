#pragma once
// The graphics context a view draws into (drawRect:): the current
// transform, compositing operation and clip, saved and restored together,
// and the few shapes and texts the panel and the editor draw. A concrete
// context puts them on a bitmap (the cairo context of render/) or writes
// them down (RecordingContext, for tests that check shapes as numbers).
//
// Coordinates are the drawing view's own: y grows downward in a flipped
// view and upward otherwise. Texts are always set upright.
#include <optional>
#include <string>
#include <vector>

#include "platform/color.hpp"
#include "platform/controls.hpp"
#include "platform/geometry.hpp"
#include "platform/layout_metrics.hpp"

namespace quillomark::platform {

// x' = a x + c y + tx, y' = b x + d y + ty (as the platform writes it).
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
  static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform rotation(double radians);

  Point apply(Point p) const { return Point{a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // This transform after `inner`: first inner, then this.
  AffineTransform concatenating(const AffineTransform& inner) const;
  // The smallest upright rectangle around the transformed rectangle.
  Rect boundingBox(Rect r) const;
  // Turns y upward against the device (a non-flipped view's coordinates).
  bool flipsY() const { return a * d - b * c < 0; }
  bool operator==(const AffineTransform&) const = default;
};

enum class CompositingOperation { sourceOver, copy, clear, destinationOver };

struct Shape {
  enum class Kind { rect, roundedRect, ellipse, polygon, polyline };
  Kind kind = Kind::rect;
  Rect rect;                  // rect, roundedRect, ellipse
  double radius = 0;          // roundedRect
  std::vector<Point> points;  // polygon (closed), polyline (open)

  static Shape rectangle(Rect r) { return Shape{Kind::rect, r, 0, {}}; }
  static Shape roundedRect(Rect r, double radius) { return Shape{Kind::roundedRect, r, radius, {}}; }
  static Shape ellipse(Rect r) { return Shape{Kind::ellipse, r, 0, {}}; }
  static Shape polygon(std::vector<Point> points) { return Shape{Kind::polygon, {}, 0, std::move(points)}; }
  static Shape polyline(std::vector<Point> points) { return Shape{Kind::polyline, {}, 0, std::move(points)}; }
  Rect bounds() const;
  bool operator==(const Shape&) const = default;
};

class GraphicsContext {
 public:
  explicit GraphicsContext(const TextMeasurer& measurer) : measurer_(measurer) {}
  virtual ~GraphicsContext() = default;
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  // State.
  void saveGState();
  void restoreGState();
  void translateBy(double dx, double dy);
  void scaleBy(double sx, double sy);
  void rotateBy(double radians);
  const AffineTransform& ctm() const { return state_.ctm; }
  CompositingOperation compositingOperation() const { return state_.operation; }
  void setCompositingOperation(CompositingOperation op) { state_.operation = op; }
  // Narrows the clip to the shape (undone by restoreGState).
  void clip(const Shape& shape);
  // Everything drawn until the matching end is composited at once with
  // `alpha` (a disabled control's dimmed content).
  void beginTransparencyLayer(double alpha);
  void endTransparencyLayer();

  // Drawing.
  void fill(const Shape& shape, const Color& color);
  void stroke(const Shape& shape, double lineWidth, const Color& color);
  // Sets `text` upright with its first line at the top of `box` (the top
  // as the user sees it), wrapped at options.wrapWidth when not 0; each line
  // placed by the text's paragraph alignment within the box's width. Runs
  // without a colour are drawn in the label colour.
  void drawText(const AttributedString& text, Rect box, const TextLayoutOptions& options = {});
  Size measureText(const AttributedString& text, const TextLayoutOptions& options = {}) const {
    return measurer_.measure(text, options);
  }
  const TextMeasurer& measurer() const { return measurer_; }

  void fillRect(Rect r, const Color& color) { fill(Shape::rectangle(r), color); }
  void fillRoundedRect(Rect r, double radius, const Color& color) { fill(Shape::roundedRect(r, radius), color); }
  void strokeRoundedRect(Rect r, double radius, double lineWidth, const Color& color) {
    stroke(Shape::roundedRect(r, radius), lineWidth, color);
  }
  void fillEllipse(Rect r, const Color& color) { fill(Shape::ellipse(r), color); }

 protected:
  // What a concrete context does with the state at hand (ctm(),
  // compositingOperation()). Text comes at the origin, y downward, its box
  // of `size`.
  virtual void fillShape(const Shape& shape, const Color& color) = 0;
  virtual void strokeShape(const Shape& shape, double lineWidth, const Color& color) = 0;
  virtual void setText(const AttributedString& text, Size size, const TextLayoutOptions& options) = 0;
  virtual void clipShape(const Shape& shape) = 0;
  virtual void pushState() {}
  virtual void popState() {}
  virtual void beginLayer(double alpha) = 0;
  virtual void endLayer() = 0;

 private:
  struct State {
    AffineTransform ctm;
    CompositingOperation operation = CompositingOperation::sourceOver;
  };
  const TextMeasurer& measurer_;
  State state_;
  std::vector<State> saved_;
  int layers_ = 0;
};

}  // namespace quillomark::platform
