/*
 * Helpers for points, sizes and rectangles: the rectangle enclosing points, their text in the
 * platform's brace form, and reading a size back from that form. geometryNumber writes the
 * shortest text of a number and serves the other writers. sizeFromString accepts only a whole
 * string of the form {w, h} with finite numbers, spaces allowed between the parts.
 */
#include "platform/geometry.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/numbers.hpp"

namespace quillomark::platform {

Rect enclosingRect(const std::vector<Point>& points) {
  // No points give an empty rectangle at the origin.
  if (points.empty()) return Rect{};
  double x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
  for (const Point& p : points) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  // Example: points (1,5) and (4,2) give origin (1,2) and size 3 by 3.
  return Rect{{x0, y0}, {x1 - x0, y1 - y0}};
}

std::string geometryNumber(double v) {
  // Without this, -0 would print as "-0".
  if (v == 0) return "0";  // also -0
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string stringFromSize(Size s) {
  return "{" + geometryNumber(s.width) + ", " + geometryNumber(s.height) + "}";
}

std::string stringFromRect(Rect r) {
  return "{{" + geometryNumber(r.origin.x) + ", " + geometryNumber(r.origin.y) + "}, " +
         stringFromSize(r.size) + "}";
}

namespace {

void _skipSpaces(std::string_view text, size_t& i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
}

bool _expect(std::string_view text, size_t& i, char c) {
  _skipSpaces(text, i);
  if (i >= text.size() || text[i] != c) return false;
  ++i;
  return true;
}

std::optional<double> _number(std::string_view text, size_t& i) {
  _skipSpaces(text, i);
  const auto n = core::parse_leading_float(text.substr(i));
  // NaN or infinity text is rejected, so a parsed size is always finite.
  if (!n || !std::isfinite(n->value)) return std::nullopt;
  i += n->length;
  return n->value;
}

}  // namespace

std::optional<Size> sizeFromString(std::string_view text) {
  size_t i = 0;
  if (!_expect(text, i, '{')) return std::nullopt;
  auto w = _number(text, i);
  if (!w || !_expect(text, i, ',')) return std::nullopt;
  auto h = _number(text, i);
  if (!h || !_expect(text, i, '}')) return std::nullopt;
  _skipSpaces(text, i);
  // Trailing text other than spaces, tabs and newlines fails the whole read: "{1, 2}x" gives
  // nothing.
  if (i != text.size()) return std::nullopt;
  return Size{*w, *h};
}

}  // namespace quillomark::platform
