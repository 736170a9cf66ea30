/*
 * Exact, case-sensitive membership tests by linear scan over the fixed name lists SAFE_STYLE_KEYS
 * and DTD_TRAILING_TAGS.
 */
#include "subtitle_injector/constants.hpp"

#include <algorithm>

namespace quillomark::subtitle_injector {

bool is_safe_style_key(std::string_view name) {
  return std::find(SAFE_STYLE_KEYS.begin(), SAFE_STYLE_KEYS.end(), name) != SAFE_STYLE_KEYS.end();
}

bool is_dtd_trailing_tag(std::string_view name) {
  return std::find(DTD_TRAILING_TAGS.begin(), DTD_TRAILING_TAGS.end(), name) !=
         DTD_TRAILING_TAGS.end();
}

}  // namespace quillomark::subtitle_injector
