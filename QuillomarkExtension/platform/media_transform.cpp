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
  const Point corners[] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                           apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
  double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  for (const Point& p : corners) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  return Rect{{minX, minY}, {maxX - minX, maxY - minY}};
}

}  // namespace quillomark::platform
