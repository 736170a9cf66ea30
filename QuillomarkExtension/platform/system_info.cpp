/*
 * Builds a symbol image record for any name that has() accepts: a non-empty name not listed as
 * missing.
 */
#include "platform/system_info.hpp"

namespace quillomark::platform {

std::optional<SymbolImage> Symbols::image(std::string_view name, double pointSize, FontWeight weight) const {
  if (!has(name)) return std::nullopt;
  return SymbolImage{std::string(name), pointSize, weight, std::nullopt};
}

}  // namespace quillomark::platform
