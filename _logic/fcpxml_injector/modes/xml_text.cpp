#include "fcpxml_injector/modes/xml_text.hpp"

#include <stdexcept>
#include <string>

#include "core/text.hpp"

namespace quillomark::fcpxml_injector {

void require_xml_text(std::string_view text) {
  const std::u32string cps = core::to_u32(text);
  bool ok = core::to_utf8(cps) == text;  // malformed bytes decode to U+FFFD
  for (std::size_t i = 0; ok && i < cps.size(); ++i) {
    const char32_t c = cps[i];
    ok = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
  }
  if (!ok)
    throw std::invalid_argument(
        "All strings must be XML compatible: Unicode or ASCII, no NULL bytes or control characters");
}

}  // namespace quillomark::fcpxml_injector
