#include "subtitle_injector/run_notes.hpp"

#include <array>

#include <libxml/dict.h>

namespace quillomark::subtitle_injector {

namespace {

const xmlChar* _x(std::string_view s) { return reinterpret_cast<const xmlChar*>(s.data()); }

// A parsed document keeps every element and attribute name in its
// dictionary, and libxml2 puts every name set on it later there too: a
// name the dictionary does not hold is on no element of the document.
bool _may_hold(const xmlDoc* doc, std::string_view name) {
  if (!doc || !doc->dict) return true;
  return xmlDictExists(doc->dict, _x(name), static_cast<int>(name.size())) != nullptr;
}

// A note is an attribute without a namespace, as the run sets it.
bool _is_note(const xmlAttr* a, const std::array<std::string_view, 3>& names) {
  if (a->ns) return false;
  for (std::string_view name : names)
    if (xmlStrEqual(a->name, _x(name))) return true;
  return false;
}

void _remove_notes_of(xmlNode* element, const std::array<std::string_view, 3>& names) {
  for (xmlAttr* a = element->properties; a;) {
    xmlAttr* next = a->next;
    if (_is_note(a, names)) xmlRemoveProp(a);
    a = next;
  }
}

}  // namespace

void remove_run_notes(xmlNode* root) {
  static constexpr std::array<std::string_view, 3> NAMES = {TITLE_CARD_NOTE, TITLE_END_NOTE, TITLE_PLACE_NOTE};
  if (!root || root->type != XML_ELEMENT_NODE) return;
  if (!_may_hold(root->doc, TITLE_CARD_NOTE) && !_may_hold(root->doc, TITLE_END_NOTE) &&
      !_may_hold(root->doc, TITLE_PLACE_NOTE))
    return;
  // Every element from `root` down, in document order, by the tree's own
  // links: nothing is collected first.
  xmlNode* n = root;
  while (n) {
    if (n->type == XML_ELEMENT_NODE && n->properties) _remove_notes_of(n, NAMES);
    if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    while (n != root && !n->next) n = n->parent;
    if (n == root) break;
    n = n->next;
  }
}

}  // namespace quillomark::subtitle_injector
