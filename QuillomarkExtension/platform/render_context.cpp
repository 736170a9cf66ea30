/*
 * Implements the transform arithmetic and the context's bookkeeping: state changes fold into the
 * current transform, saves and layers are tracked here before the concrete context's hooks run,
 * and drawing passes straight to those hooks, which read the state themselves.
 */
#include "platform/render_context.hpp"

#include <algorithm>
#include <cmath>

namespace quillomark::platform {

AffineTransform AffineTransform::rotation(double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  // For a quarter turn, a=0, b=1, c=-1, d=0, so (1,0) maps to (0,1).
  return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concatenating(const AffineTransform& m) const {
  // Each column of m goes through this matrix and m's offset through this whole transform, so
  // applying the result equals applying m, then this.
  return {a * m.a + c * m.b,         b * m.a + d * m.b,         a * m.c + c * m.d,
          b * m.c + d * m.d,         a * m.tx + c * m.ty + tx,  b * m.tx + d * m.ty + ty};
}

Rect AffineTransform::boundingBox(Rect r) const {
  // All four corners are transformed, since after a rotation any of them can be an extreme.
  return enclosingRect({apply({r.minX(), r.minY()}), apply({r.maxX(), r.minY()}), apply({r.minX(), r.maxY()}),
                     apply({r.maxX(), r.maxY()})});
}

Rect Shape::bounds() const {
  if (kind != Kind::polygon && kind != Kind::polyline) return rect;
  return enclosingRect(points);
}

void GraphicsContext::saveGState() {
  saved_.push_back(state_);
  pushState();
}

void GraphicsContext::restoreGState() {
  if (saved_.empty()) return;  // unbalanced: nothing to go back to
  state_ = saved_.back();
  saved_.pop_back();
  popState();
}

void GraphicsContext::translateBy(double dx, double dy) {
  // The new step acts first on drawn points: after scaleBy(2, 2), translateBy(10, 0) sends (0, 0)
  // to (10, 0), then to (20, 0) on the device.
  state_.ctm = state_.ctm.concatenating(AffineTransform::translation(dx, dy));
}

void GraphicsContext::scaleBy(double sx, double sy) {
  state_.ctm = state_.ctm.concatenating(AffineTransform::scaling(sx, sy));
}

void GraphicsContext::rotateBy(double radians) {
  state_.ctm = state_.ctm.concatenating(AffineTransform::rotation(radians));
}

void GraphicsContext::clip(const Shape& shape) { clipShape(shape); }

void GraphicsContext::beginTransparencyLayer(double alpha) {
  ++layers_;
  beginLayer(alpha);
}

void GraphicsContext::endTransparencyLayer() {
  // An unmatched end is ignored, so endLayer never runs more often than beginLayer.
  if (layers_ == 0) return;
  --layers_;
  endLayer();
}

void GraphicsContext::fill(const Shape& shape, const Color& color) { fillShape(shape, color); }

void GraphicsContext::stroke(const Shape& shape, double lineWidth, const Color& color) {
  strokeShape(shape, lineWidth, color);
}

void GraphicsContext::drawText(const AttributedString& text, Rect box, const TextLayoutOptions& options) {
  // Empty text reaches no hook at all.
  if (text.empty()) return;
  saveGState();
  // The text's own frame: its top left at the top left the user sees, y
  // downward, whatever the view's coordinates are.
  if (state_.ctm.flipsY()) {
    // In a y-upward view the box's maxY is its top as seen; moving there and flipping y gives the
    // text its top-left origin with y downward.
    translateBy(box.minX(), box.maxY());
    scaleBy(1, -1);
  } else {
    translateBy(box.minX(), box.minY());
  }
  setText(text, box.size, options);
  // Drops the text frame, so later drawing keeps the caller's transform.
  restoreGState();
}

}  // namespace quillomark::platform
