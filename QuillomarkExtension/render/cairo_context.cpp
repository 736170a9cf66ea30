/*
 * Carries out the platform graphics context's drawing calls on a cairo context that the caller
 * owns. Each fill, stroke, clip and text call first runs prepare, which copies the platform's
 * current transform and compositing operation onto cairo and drops any leftover path. It then
 * builds the shape as a cairo path and paints or clips with it. State pushes and pops map onto
 * cairo's save and restore. Layers become cairo groups, and their opacities wait on a stack until
 * endLayer composites each one.
 */
#include "render/cairo_context.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/pango_text.hpp"

namespace quillomark::render {

using namespace platform;

namespace {

// Maps each platform compositing operation to its cairo operator; a value the switch does not list
// falls through to source-over.
cairo_operator_t _operator(CompositingOperation op) {
  switch (op) {
    case CompositingOperation::sourceOver: return CAIRO_OPERATOR_OVER;
    case CompositingOperation::copy: return CAIRO_OPERATOR_SOURCE;
    case CompositingOperation::clear: return CAIRO_OPERATOR_CLEAR;
    case CompositingOperation::destinationOver: return CAIRO_OPERATOR_DEST_OVER;
  }
  return CAIRO_OPERATOR_OVER;
}

}  // namespace

CairoContext::CairoContext(cairo_t* cr, const TextSystem& text) : GraphicsContext(text), cr_(cr), text_(text) {}

void CairoContext::prepare() {
  const AffineTransform& m = ctm();
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, m.a, m.b, m.c, m.d, m.tx, m.ty);
  cairo_set_matrix(cr_, &matrix);
  cairo_set_operator(cr_, _operator(compositingOperation()));
  // Drops any path left over from an earlier call, so a shape is never filled or clipped together
  // with the one before it.
  cairo_new_path(cr_);
}

void CairoContext::source(const Color& color) {
  cairo_set_source_rgba(cr_, color.red, color.green, color.blue, color.alpha);
}

void CairoContext::path(const Shape& shape) {
  const Rect r = shape.rect;
  switch (shape.kind) {
    case Shape::Kind::rect: cairo_rectangle(cr_, r.minX(), r.minY(), r.size.width, r.size.height); break;
    case Shape::Kind::roundedRect: {
      // The radius is held between zero and half the shorter side: a 40 by 20 rect asking for 15
      // gets k = 10, so its short sides become full semicircles.
      const double k = std::clamp(shape.radius, 0.0, std::min(r.size.width, r.size.height) / 2);
      if (k <= 0) {
        cairo_rectangle(cr_, r.minX(), r.minY(), r.size.width, r.size.height);
        break;
      }
      const double pi = std::numbers::pi;
      cairo_new_sub_path(cr_);
      // Four quarter arcs run clockwise in cairo's y-down space, starting at the top-right corner,
      // each centred k in from its corner; cairo joins them with the straight edges.
      cairo_arc(cr_, r.maxX() - k, r.minY() + k, k, -pi / 2, 0);
      cairo_arc(cr_, r.maxX() - k, r.maxY() - k, k, 0, pi / 2);
      cairo_arc(cr_, r.minX() + k, r.maxY() - k, k, pi / 2, pi);
      cairo_arc(cr_, r.minX() + k, r.minY() + k, k, pi, 3 * pi / 2);
      cairo_close_path(cr_);
      break;
    }
    case Shape::Kind::ellipse:
      // A zero or negative extent adds nothing, because the scale below would make the matrix
      // singular.
      if (r.size.width <= 0 || r.size.height <= 0) break;
      // The unit circle is traced under a temporary scale; cairo keeps the path in device space,
      // so the restore undoes the stretch for later drawing without changing the outline.
      cairo_save(cr_);
      cairo_translate(cr_, r.midX(), r.midY());
      cairo_scale(cr_, r.size.width / 2, r.size.height / 2);
      cairo_new_sub_path(cr_);
      cairo_arc(cr_, 0, 0, 1, 0, 2 * std::numbers::pi);
      cairo_close_path(cr_);
      cairo_restore(cr_);
      break;
    case Shape::Kind::polygon:
    case Shape::Kind::polyline:
      // An empty point list adds nothing, and a single point gives only a move with no segment.
      for (size_t i = 0; i < shape.points.size(); ++i) {
        if (i == 0) cairo_move_to(cr_, shape.points[i].x, shape.points[i].y);
        else cairo_line_to(cr_, shape.points[i].x, shape.points[i].y);
      }
      if (shape.kind == Shape::Kind::polygon) cairo_close_path(cr_);
      break;
  }
}

void CairoContext::fillShape(const Shape& shape, const Color& color) {
  prepare();
  path(shape);
  source(color);
  cairo_fill(cr_);
}

void CairoContext::strokeShape(const Shape& shape, double lineWidth, const Color& color) {
  prepare();
  path(shape);
  source(color);
  cairo_set_line_width(cr_, lineWidth);
  // Round caps and joins are set on every stroke, so polyline ends and corners are always rounded.
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr_);
}

void CairoContext::setText(const AttributedString& text, Size size, const TextLayoutOptions& options) {
  prepare();
  // The same layout builder that TextSystem::measure uses, so the drawn text takes the size the
  // layout engine measured.
  LayoutRef layout = text_.impl().layout(text, options);
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  // A wrapped text has the box's width and pango places its lines in it;
  // otherwise the lines, placed against the widest, stand in the box by the
  // alignment.
  double dx = 0;
  if (!(options.wrapWidth > 0)) {
    const double width = static_cast<double>(logical.width) / PANGO_SCALE;
    // Pango's logical box can start away from zero, and shifting by -x puts its left edge at the
    // origin: with a box 100 wide, a text 60 wide and centre alignment, dx = -x + 20.
    dx = -static_cast<double>(logical.x) / PANGO_SCALE;
    const TextAlignment a = alignmentOf(text);
    if (a == TextAlignment::center) dx += (size.width - width) / 2;
    else if (a == TextAlignment::right) dx += size.width - width;
  }
  source(Color::labelColor());  // runs without a colour of their own
  cairo_move_to(cr_, dx, 0);
  pango_cairo_show_layout(cr_, layout.get());
}

void CairoContext::clipShape(const Shape& shape) {
  prepare();
  path(shape);
  cairo_clip(cr_);
}

void CairoContext::pushState() { cairo_save(cr_); }

void CairoContext::popState() { cairo_restore(cr_); }

void CairoContext::beginLayer(double alpha) {
  cairo_push_group(cr_);
  layerAlphas_.push_back(alpha);
}

void CairoContext::endLayer() {
  // beginLayer and endLayer must pair; an endLayer with no open layer does nothing.
  if (layerAlphas_.empty()) return;
  const double alpha = layerAlphas_.back();
  layerAlphas_.pop_back();
  cairo_pop_group_to_source(cr_);
  // The operator is reset to over for compositing the group, because prepare may have left a
  // different operator on cr.
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  cairo_paint_with_alpha(cr_, alpha);
}

}  // namespace quillomark::render
