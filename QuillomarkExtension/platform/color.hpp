#pragma once
// Colours as the builders give them: grey levels, RGB values and the named
// system colours, each with an alpha. Named colours keep their name, so a
// dump says "systemTeal a=0.1" rather than four numbers, and carry the
// dark-appearance values the drawing needs.
#include <string>

namespace quillomark::platform {

enum class SystemColor {
  none,  // not a named colour
  orange, teal, green, blue, yellow, gray, red,
  label, secondaryLabel, tertiaryLabel,
  white, black, clear
};

struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  SystemColor system = SystemColor::none;
  bool grey = false;  // made from a grey level (shown as white(level))

  static Color white(double level, double alpha = 1);
  static Color rgb(double red, double green, double blue, double alpha = 1);
  static Color named(SystemColor name);
  static Color systemOrange() { return named(SystemColor::orange); }
  static Color systemTeal() { return named(SystemColor::teal); }
  static Color systemGreen() { return named(SystemColor::green); }
  static Color systemBlue() { return named(SystemColor::blue); }
  static Color systemYellow() { return named(SystemColor::yellow); }
  static Color systemGray() { return named(SystemColor::gray); }
  static Color systemRed() { return named(SystemColor::red); }
  static Color labelColor() { return named(SystemColor::label); }
  static Color secondaryLabelColor() { return named(SystemColor::secondaryLabel); }
  static Color tertiaryLabelColor() { return named(SystemColor::tertiaryLabel); }
  static Color clear() { return named(SystemColor::clear); }

  // The same colour with its alpha replaced (colorWithAlphaComponent:).
  Color withAlpha(double a) const;

  // "white(0.11)", "rgb(0.204, 0.471, 0.965)", "systemOrange", each with
  // " a=0.5" when not opaque.
  std::string describe() const;

  bool operator==(const Color&) const = default;
};

const char* systemColorName(SystemColor c);

}  // namespace quillomark::platform
