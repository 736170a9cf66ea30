/*
 * Tells a caption-holding gap from an empty one: a gap element with a caption child carrying a
 * lane attribute.
 */
#include "fcpxml_injector/timeline/caption_gaps.hpp"

#include "core/xml.hpp"

namespace quillomark::fcpxml_injector::detail {

bool holds_connected_captions(const xmlNode* element) {
  if (!core::is_element(element, "gap")) return false;
  for (const xmlNode* c : core::child_elements(element, "caption"))
    if (core::get_attr(c, "lane").has_value()) return true;
  return false;
}

}  // namespace quillomark::fcpxml_injector::detail
