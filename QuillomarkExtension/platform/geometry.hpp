#pragma once
// Points, sizes and rectangles in points, and their text forms as the
// platform writes them ("{1267, 792}", "{{0, 0}, {1267, 792}}").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillomark::platform {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }
  // Half-open on the far edges, so two touching rectangles never share a point.
  bool contains(Point p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
  }
  // Grown by dx and dy on each side (negative values shrink it).
  Rect insetBy(double dx, double dy) const {
    return Rect{{origin.x + dx, origin.y + dy}, {size.width - 2 * dx, size.height - 2 * dy}};
  }
  bool operator==(const Rect&) const = default;
};

// The smallest upright rectangle holding the points (an empty one at the
// origin for none).
Rect enclosingRect(const std::vector<Point>& points);

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

// A number as the platform's geometry texts write it: shortest form, no
// fraction for whole values ("1267", "1000.5").
std::string geometryNumber(double v);

std::string stringFromSize(Size s);    // "{1267, 792}"
std::string stringFromRect(Rect r);    // "{{0, 0}, {1267, 792}}"
// Reads "{w, h}" back; nothing when the text is not a size.
std::optional<Size> sizeFromString(std::string_view text);

}  // namespace quillomark::platform
