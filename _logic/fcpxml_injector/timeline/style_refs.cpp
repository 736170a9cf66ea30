#include "fcpxml_injector/timeline/style_refs.hpp"

#include <optional>
#include <unordered_set>
#include <utility>

namespace quillomark::fcpxml_injector::detail {

namespace {

bool _is_styled_item(const xmlNode* n) { return core::is_element(n, "title") || core::is_element(n, "caption"); }

xmlNode* _item_of(xmlNode* n) {
  for (; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent)
    if (_is_styled_item(n)) return n;
  return nullptr;
}

// The last child of `item` tagged `tag`, or nullptr.
xmlNode* _last_child(const xmlNode* item, std::string_view tag) {
  xmlNode* last = nullptr;
  for (xmlNode* c : core::child_elements(item, tag)) last = c;
  return last;
}

// Puts `def` where the document type wants a definition in a title or
// caption: after its definitions, else after its text, else after its
// parameters, else first; laid out like the sibling it follows.
void _insert_def(xmlNode* item, core::XmlNodePtr def) {
  xmlNode* after = nullptr;
  for (const std::string_view tag : {"text-style-def", "text", "param"})
    if ((after = _last_child(item, tag)) != nullptr) break;
  if (!after) {
    core::insert_child_element(item, 0, std::move(def));
    return;
  }
  // The indentation of the item's children, when it has its own layout;
  // the text after `after` then closes the item or leads to its next child.
  const std::optional<std::string> tail = core::element_tail(after);
  const std::optional<std::string> lead = core::element_text(item);
  xmlNode* placed = core::insert_after(after, std::move(def));
  core::set_element_tail(after, lead && tail ? lead : tail);
  core::set_element_tail(placed, tail);
}

}  // namespace

StyleDefs storyline_style_defs(const xmlNode* spine) {
  StyleDefs defs;
  if (!spine) return defs;
  for (const xmlNode* def : core::descendants(spine, "text-style-def")) {
    auto id = core::get_attr(def, "id");
    if (!id || id->empty() || defs.count(*id) != 0) continue;
    defs.emplace(std::move(*id), core::deep_copy(def, def->doc));
  }
  return defs;
}

int resolve_style_refs(const xmlNode* root, const std::vector<xmlNode*>& pieces, const StyleDefs& defs, MadeIds& ids) {
  if (defs.empty() || !root) return 0;
  std::unordered_set<std::string> present;
  for (const xmlNode* n : core::descendants(root))
    if (auto id = core::get_attr(n, "id")) present.insert(std::move(*id));
  // (item, original id) -> the id of the copy it was given.
  std::map<std::pair<const xmlNode*, std::string>, std::string> given;
  int pointed = 0;
  for (xmlNode* piece : pieces)
    for (xmlNode* style : core::descendants(piece, "text-style")) {
      const auto ref = core::get_attr(style, "ref");
      if (!ref || ref->empty() || present.count(*ref) != 0) continue;
      const auto def = defs.find(*ref);
      xmlNode* item = _item_of(style);
      if (def == defs.end() || !item) continue;
      auto [at, fresh] = given.try_emplace({item, *ref});
      if (fresh) {
        at->second = ids.make(*ref + ids.suffix_of(item).value_or(""));
        core::XmlNodePtr copy = core::deep_copy(def->second.get(), style->doc);
        core::set_attr(copy.get(), "id", at->second);
        _insert_def(item, std::move(copy));
      }
      core::set_attr(style, "ref", at->second);
      ++pointed;
    }
  return pointed;
}

}  // namespace quillomark::fcpxml_injector::detail
