#pragma once
// Fonts as the builders ask for them: the system font at a size and weight,
// in its plain, monospaced or monospaced-digit design.
#include <string>

namespace quillomark::platform {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
enum class FontDesign { system, monospaced, monospacedDigit };

const char* fontWeightName(FontWeight w);

struct Font {
  double pointSize = 13;
  FontWeight weight = FontWeight::regular;
  FontDesign design = FontDesign::system;

  static Font system(double size, FontWeight weight = FontWeight::regular) {
    return Font{size, weight, FontDesign::system};
  }
  static Font boldSystem(double size) { return Font{size, FontWeight::bold, FontDesign::system}; }
  static Font monospacedSystem(double size, FontWeight weight = FontWeight::regular) {
    return Font{size, weight, FontDesign::monospaced};
  }
  static Font monospacedDigitSystem(double size, FontWeight weight = FontWeight::regular) {
    return Font{size, weight, FontDesign::monospacedDigit};
  }

  // "system 15 bold", "mono 11 regular", "monodigit 10.5 medium".
  std::string describe() const;
  bool operator==(const Font&) const = default;
};

}  // namespace quillomark::platform
