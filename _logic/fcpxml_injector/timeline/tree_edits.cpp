/*
 * These functions edit libxml2 trees in place and keep the document's own whitespace. Removal
 * takes the text that follows a node for markers, or the blank text before it otherwise. Insertion
 * reuses blank text read from the siblings or from the host's close. Renames change text-style-def
 * ids and rewrite the matching text-style refs within the same element. The MadeIds variants note
 * the copy's suffix before renaming, for later suffix_of lookups.
 */
#include "fcpxml_injector/timeline/tree_edits.hpp"

#include <string>
#include <unordered_map>
#include <vector>

#include "core/xml.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

// Unlinks and frees `n` and the text nodes right after it (its tail).
void _remove_with_tail(xmlNode* n) {
  // Any text or CDATA sibling that follows is taken, blank or not, until the next other node.
  while (n->next && (n->next->type == XML_TEXT_NODE || n->next->type == XML_CDATA_SECTION_NODE))
    core::remove_node(n->next);
  core::remove_node(n);
}

void _remove_direct(xmlNode* element, std::string_view tag) {
  for (xmlNode* child : core::child_elements(element, tag)) _remove_with_tail(child);
}

}  // namespace

void remove_with_blank_before(xmlNode* n) {
  while (n->prev && n->prev->type == XML_TEXT_NODE && xmlIsBlankNode(n->prev)) core::remove_node(n->prev);
  core::remove_node(n);
}

namespace {

std::optional<std::string> _blank(const xmlNode* n) {
  // xmlIsBlankNode takes a non-const pointer, hence the cast; non-text or non-blank nodes answer
  // nullopt.
  if (n == nullptr || n->type != XML_TEXT_NODE || !xmlIsBlankNode(const_cast<xmlNode*>(n))) return std::nullopt;
  const xmlChar* text = n->content;
  // A blank text node with no content answers an empty string, not nullopt.
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

}  // namespace

std::optional<std::string> blank_before(const xmlNode* n) { return _blank(n ? n->prev : nullptr); }

std::optional<std::string> closing_blank(const xmlNode* host) { return _blank(host ? host->last : nullptr); }

xmlNode* insert_on_own_line(xmlNode* host, core::XmlNodePtr child, xmlNode* before,
                            const std::optional<std::string>& line, const std::optional<std::string>& closing) {
  if (before) {
    xmlNode* put = core::insert_before(before, std::move(child));
    if (line) core::set_element_tail(put, *line);
    return put;
  }
  // The closing blank is read before appending, since afterwards host->last is the new child.
  const std::optional<std::string> closed = closing ? closing : closing_blank(host);
  const std::vector<xmlNode*> held = core::child_elements(host);
  xmlNode* put = core::append_child(host, std::move(child));
  // Without `line`, the child is appended bare and `closing` is not applied.
  if (!line) return put;
  // With no element child before it, `line` becomes the host's own text ahead of the new child;
  // otherwise it becomes the tail of the last earlier child.
  if (held.empty()) core::set_element_text(host, *line);
  else core::set_element_tail(held.back(), *line);
  // The new last child's tail carries the closing indentation, so the host's close tag keeps its
  // own line.
  if (closed) core::set_element_tail(put, *closed);
  return put;
}

void remove_direct_markers(xmlNode* element) {
  _remove_direct(element, "marker");
  _remove_direct(element, "chapter-marker");
}

namespace {

// Renames every text-style-def inside `element` with a non-empty id to what
// `new_id` answers for it (the id itself: left as it is), then points the
// references inside at the new ids.
template <typename NewId>
void _rename_defs(xmlNode* element, NewId new_id) {
  std::unordered_map<std::string, std::string> renamed;
  for (xmlNode* def : core::descendants(element, "text-style-def")) {
    auto id = core::get_attr(def, "id");
    if (!id || id->empty()) continue;
    std::string made = new_id(*id);
    // An id left unchanged is not recorded, so references to it stay as they are;
    // rename_repeated_copy relies on this for the first copy.
    if (made == *id) continue;
    core::set_attr(def, "id", made);
    renamed[*id] = std::move(made);
  }
  if (renamed.empty()) return;
  for (xmlNode* style : core::descendants(element, "text-style")) {
    const auto ref = core::get_attr(style, "ref");
    if (!ref || ref->empty()) continue;
    if (const auto it = renamed.find(*ref); it != renamed.end()) core::set_attr(style, "ref", it->second);
  }
}

}  // namespace

void rename_text_styles(xmlNode* element, std::string_view appended) {
  _rename_defs(element, [&](const std::string& id) { return id + std::string(appended); });
}

void rename_text_styles(xmlNode* element, std::string_view appended, MadeIds* ids) {
  if (!ids) return rename_text_styles(element, appended);
  ids->note_suffix(element, std::string(appended));
  // The suffix is noted before any id is made, and each candidate id + `appended` passes through
  // ids->make, so it is new to the document.
  _rename_defs(element, [&](const std::string& id) { return ids->make(id + std::string(appended)); });
}

void rename_repeated_copy(xmlNode* element, std::string_view appended, MadeIds& ids) {
  ids.note_suffix(element, std::string(appended));
  // For a definition "ts1" and suffix "-2", the copy where keep_first answers true keeps "ts1";
  // every other copy gets what ids.make("ts1-2") answers.
  _rename_defs(element,
               [&](const std::string& id) { return ids.keep_first(id) ? id : ids.make(id + std::string(appended)); });
}

}  // namespace quillomark::fcpxml_injector::detail
