/*
 * Turns fonts into short texts such as "mono 11 regular": the design, then the point size written
 * by geometryNumber, then the weight name.
 */
#include "platform/font.hpp"

#include "platform/geometry.hpp"

namespace quillomark::platform {

const char* fontWeightName(FontWeight w) {
  switch (w) {
    case FontWeight::ultraLight: return "ultraLight";
    case FontWeight::thin: return "thin";
    case FontWeight::light: return "light";
    case FontWeight::regular: return "regular";
    case FontWeight::medium: return "medium";
    case FontWeight::semibold: return "semibold";
    case FontWeight::bold: return "bold";
    case FontWeight::heavy: return "heavy";
    case FontWeight::black: return "black";
  }
  // Reached only for a value outside the listed weights, which prints as "regular".
  return "regular";
}

std::string Font::describe() const {
  // Any design other than system or monospaced prints as "monodigit".
  const char* design_name = design == FontDesign::system      ? "system"
                            : design == FontDesign::monospaced ? "mono"
                                                               : "monodigit";
  return std::string(design_name) + " " + geometryNumber(pointSize) + " " + fontWeightName(weight);
}

}  // namespace quillomark::platform
