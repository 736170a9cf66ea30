/*
 * Checks one outside text with core::is_xml_text and turns any refusal into std::invalid_argument,
 * so the run stops before writing.
 */
#include "fcpxml_injector/modes/xml_text.hpp"

#include <stdexcept>
#include <string>

#include "core/text.hpp"

namespace quillomark::fcpxml_injector {

void require_xml_text(std::string_view text) {
  if (!core::is_xml_text(text))
    throw std::invalid_argument(
        "All strings must be XML compatible: Unicode or ASCII, no NULL bytes or control characters");
}

}  // namespace quillomark::fcpxml_injector
