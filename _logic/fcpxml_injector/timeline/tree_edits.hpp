#pragma once
// Small edits of copied elements that several steps of a cut share.
#include <string_view>

#include <libxml/tree.h>

namespace quillomark::fcpxml_injector::detail {

// Removes every direct `marker` child of `element`, then every direct
// `chapter-marker` child, each with the text that follows it (markers
// deeper inside stay).
void remove_direct_markers(xmlNode* element);

// Gives every text-style-def inside `element` (any depth) with a non-empty
// id the id + `appended`, and points every text-style inside that referred
// to one of those ids at the new id; references to definitions outside
// `element` stay as they are.
void rename_text_styles(xmlNode* element, std::string_view appended);

}  // namespace quillomark::fcpxml_injector::detail
