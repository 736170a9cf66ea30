/*
 * Builds colours from grey levels, RGB values or the named table, and describes them in a short
 * text form. A named colour carries its table values and its name. describe prints just the name,
 * plus any alpha that differs from the table's, so systemTeal with alpha 0.1 becomes "systemTeal
 * a=0.1".
 */
#include "platform/color.hpp"

#include <cmath>
#include <cstdio>

namespace quillomark::platform {

namespace {

struct NamedColor {
  SystemColor name;
  const char* text;
  double r, g, b, a;
};

// Dark-appearance values of the named colours (the panel is dark).
constexpr NamedColor NAMED[] = {
    {SystemColor::orange, "systemOrange", 1.0, 0.624, 0.039, 1},
    {SystemColor::teal, "systemTeal", 0.392, 0.824, 1.0, 1},
    {SystemColor::green, "systemGreen", 0.188, 0.820, 0.345, 1},
    {SystemColor::blue, "systemBlue", 0.039, 0.518, 1.0, 1},
    {SystemColor::yellow, "systemYellow", 1.0, 0.839, 0.039, 1},
    {SystemColor::gray, "systemGray", 0.557, 0.557, 0.576, 1},
    {SystemColor::red, "systemRed", 1.0, 0.271, 0.227, 1},
    {SystemColor::label, "labelColor", 1.0, 1.0, 1.0, 0.85},
    {SystemColor::secondaryLabel, "secondaryLabelColor", 1.0, 1.0, 1.0, 0.55},
    {SystemColor::tertiaryLabel, "tertiaryLabelColor", 1.0, 1.0, 1.0, 0.25},
    {SystemColor::white, "white", 1.0, 1.0, 1.0, 1},
    {SystemColor::black, "black", 0.0, 0.0, 0.0, 1},
    {SystemColor::clear, "clear", 0.0, 0.0, 0.0, 0},
};

std::string _componentText(double v) {
  char buf[32];
  // %.3g keeps three significant digits: 0.4706 prints as 0.471, and 1.0 prints as 1.
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

}  // namespace

const char* systemColorName(SystemColor c) {
  for (const auto& n : NAMED)
    if (n.name == c) return n.text;
  // A value absent from the table, such as none, gives an empty name.
  return "";
}

Color Color::white(double level, double alpha) {
  Color c{level, level, level, alpha};
  c.grey = true;
  return c;
}

Color Color::rgb(double red, double green, double blue, double alpha) {
  return Color{red, green, blue, alpha};
}

Color Color::named(SystemColor name) {
  for (const auto& n : NAMED)
    if (n.name == name) return Color{n.r, n.g, n.b, n.a, name, false};
  // A name not in the table falls back to opaque black with system none.
  return Color{};
}

Color Color::withAlpha(double a) const {
  Color c = *this;
  c.alpha = a;
  return c;
}

std::string Color::describe() const {
  std::string s;
  double base_alpha = 1;
  if (system != SystemColor::none) {
    s = systemColorName(system);
    base_alpha = named(system).alpha;
  } else if (grey) {
    s = "white(" + _componentText(red) + ")";
  } else {
    s = "rgb(" + _componentText(red) + ", " + _componentText(green) + ", " + _componentText(blue) + ")";
  }
  // The alpha is compared exactly against the base: labelColor keeps 0.85 and prints no alpha,
  // while labelColor().withAlpha(1) prints " a=1".
  if (alpha != base_alpha) s += " a=" + _componentText(alpha);
  return s;
}

}  // namespace quillomark::platform
