#pragma once
// Small edits of copied elements that several steps of a cut share.
#include <optional>
#include <string>
#include <string_view>

#include <libxml/tree.h>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/made_ids.hpp"

namespace quillomark::fcpxml_injector::detail {

// Unlinks and frees `n` with the blank text right before it, so no empty
// line is left where it stood and what follows keeps its indentation.
void remove_with_blank_before(xmlNode* n);

// The blank text right before `n` (a line break and the indentation of
// its line, as the editor writes it), or nullopt where none stands there.
std::optional<std::string> blank_before(const xmlNode* n);

// The blank text `host` closes after (the indentation of its closing
// tag's line), or nullopt where none stands there.
std::optional<std::string> closing_blank(const xmlNode* host);

// Puts `child` into `host` before `before` (one of its element children),
// or after all of them, on a line of its own after `line` (the blank text
// its siblings stand after): libxml2 indents nothing inside an element
// that holds text, so the blank text is the document's own. After the
// last child `host` closes after `closing`, or after the blank text it
// closed after. Without `line`, no blank text is added.
xmlNode* insert_on_own_line(xmlNode* host, core::XmlNodePtr child, xmlNode* before,
                            const std::optional<std::string>& line, const std::optional<std::string>& closing);

// Removes every direct `marker` child of `element`, then every direct
// `chapter-marker` child, each with the text that follows it (markers
// deeper inside stay).
void remove_direct_markers(xmlNode* element);

// Gives every text-style-def inside `element` (any depth) with a non-empty
// id the id + `appended`, and points every text-style inside that referred
// to one of those ids at the new id; references to definitions outside
// `element` stay as they are.
void rename_text_styles(xmlNode* element, std::string_view appended);

// The same, each new id made by `ids` (so it is new to the document), and
// the copy's suffix noted there; without `ids`, as above.
void rename_text_styles(xmlNode* element, std::string_view appended, MadeIds* ids);

// A copy of an item that every piece of its clip carries (a title or a
// caption of a clip container's own story): the first copy of each
// definition keeps its id, since the original leaves the document; every
// later copy gets id + `appended`, made by `ids`; references inside follow.
void rename_repeated_copy(xmlNode* element, std::string_view appended, MadeIds& ids);

}  // namespace quillomark::fcpxml_injector::detail
