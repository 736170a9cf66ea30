/*
 * Builds and combines the 2-D affine transforms that place video pictures. rotation snaps exact
 * quarter turns to exact sine and cosine, concatenating multiplies the matrices with this
 * transform applied first, and a rectangle maps to the bounding box of its four mapped corners.
 */
#include "platform/media_transform.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillomark::platform {

MediaTransform MediaTransform::rotation(double radians) {
  double s = std::sin(radians);
  double c = std::cos(radians);
  // sin(pi) is not 0 in doubles; a quarter turn should leave no residue.
  const double quarters = radians / (std::numbers::pi / 2);
  if (std::isfinite(quarters) && quarters == std::nearbyint(quarters)) {
    // The double modulo maps negative quarter counts into 0..3, so -1, a quarter turn backwards,
    // picks index 3 (sine -1, cosine 0).
    const long q = ((static_cast<long>(std::nearbyint(quarters)) % 4) + 4) % 4;
    static constexpr double SIN[] = {0, 1, 0, -1};
    static constexpr double COS[] = {1, 0, -1, 0};
    s = SIN[q];
    c = COS[q];
  }
  return MediaTransform{c, s, -s, c, 0, 0};
}

MediaTransform MediaTransform::concatenating(const MediaTransform& n) const {
  return MediaTransform{a * n.a + b * n.c,         a * n.b + b * n.d,         c * n.a + d * n.c,
                         c * n.b + d * n.d,         tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

Rect MediaTransform::apply(const Rect& r) const {
  return enclosingRect({apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                        apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})});
}

}  // namespace quillomark::platform
