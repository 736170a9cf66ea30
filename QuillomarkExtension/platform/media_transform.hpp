#pragma once
// How a video track's picture is placed on a composition's canvas: a 2-D
// affine transform, a point (x, y) mapping to (a·x + c·y + tx, b·x + d·y +
// ty). Chains are written in the order they apply: t.concatenating(u) is t
// first, then u (the drawing context's transform composes the other way).
#include "platform/geometry.hpp"

namespace quillomark::platform {

struct MediaTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static MediaTransform identity() { return {}; }
  static MediaTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static MediaTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // `radians` turns from the x axis towards the y axis (clockwise on a
  // canvas whose y grows downwards). Quarter turns are exact.
  static MediaTransform rotation(double radians);

  // This transform, then `next`.
  MediaTransform concatenating(const MediaTransform& next) const;
  Point apply(Point p) const { return Point{a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // The smallest upright rectangle holding the transformed corners.
  Rect apply(const Rect& r) const;
  bool operator==(const MediaTransform&) const = default;
};

}  // namespace quillomark::platform
