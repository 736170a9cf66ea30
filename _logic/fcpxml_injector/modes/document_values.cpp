/*
 * Reads a time in seconds from a JSON object, accepting a number or numeric text and giving none
 * for unreadable or non-finite values.
 */
#include "fcpxml_injector/modes/document_values.hpp"

#include <cmath>
#include <string>

#include "core/json.hpp"
#include "core/numbers.hpp"

namespace quillomark::fcpxml_injector {

std::optional<double> document_seconds(const core::Json& object, const char* key) {
  const auto it = object.find(key);
  // A missing key yields 0 seconds, unlike the none given for an unreadable value.
  if (it == object.end()) return 0.0;
  std::optional<double> value;
  if (it->is_number()) value = it->get<double>();
  else if (it->is_string()) value = core::parse_float_text(it->get_ref<const std::string&>());
  // Other JSON types leave value empty and fall through as none.
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace quillomark::fcpxml_injector
