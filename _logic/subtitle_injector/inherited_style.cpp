/*
 * Finds the title whose look new titles copy and gathers that look into an InheritedStyle. The
 * record holds the attributes of the title's first defined text style, a copy of its
 * text-style-def, copies of its own params, and the name, uid and src of the effect its ref names.
 * The copies are detached from the source tree, so the record outlives that document. Each part is
 * optional, and a record with no part at all is reported as none.
 */
#include "subtitle_injector/inherited_style.hpp"

namespace quillomark::subtitle_injector {

namespace {

// The first `text-style` that is a direct child of a `text-style-def`
// anywhere below the title.
const xmlNode* _first_defined_text_style(const xmlNode* title) {
  for (const xmlNode* n : core::descendants(title, "text-style"))
    if (core::is_element(n->parent, "text-style-def")) return n;
  return nullptr;
}

const xmlNode* _effect_by_id(const xmlNode* root, const std::string& id) {
  for (const xmlNode* resources : core::descendants(root, "resources"))
    for (const xmlNode* effect : core::child_elements(resources, "effect"))
      if (core::get_attr(effect, "id") == id) return effect;
  return nullptr;
}

}  // namespace

const xmlNode* style_source_title(const xmlNode* root) {
  if (!root) return nullptr;
  // The asset-clip pass runs over the whole document before any spine is searched, so a title
  // under any asset-clip wins over a spine title that comes earlier in the document.
  for (const xmlNode* clip : core::descendants(root, "asset-clip"))
    if (const xmlNode* title = core::first_descendant(clip, "title")) return title;
  for (const xmlNode* spine : core::descendants(root, "spine"))
    if (const xmlNode* title = core::first_child_element(spine, "title")) return title;
  return nullptr;
}

core::XmlNodePtr detail::detached_copy(const xmlNode* n) {
  // No owning document: names are not taken from a dictionary that could
  // be freed before the copy is.
  return core::XmlNodePtr(xmlDocCopyNode(const_cast<xmlNode*>(n), nullptr, 1));
}

std::optional<InheritedStyle> extract_inherited_style(const xmlNode* root) {
  const xmlNode* title = style_source_title(root);
  if (!title) return std::nullopt;

  InheritedStyle rec;
  if (const xmlNode* ts = _first_defined_text_style(title)) {
    StyleMap attrs;
    for (const std::string& name : core::attr_names(ts))
      attrs.emplace_back(name, core::get_attr(ts, name).value_or(""));
    if (!attrs.empty()) rec.text_style_attrs = std::move(attrs);
  }
  // This is the first text-style-def below the title. It can differ from the parent of the text
  // style taken above when that first definition holds no direct text-style.
  if (const xmlNode* def = core::first_descendant(title, "text-style-def"))
    rec.text_style_def_node = detail::detached_copy(def);
  for (const xmlNode* param : core::child_elements(title, "param"))
    rec.title_params.push_back(detail::detached_copy(param));

  const std::string ref = core::get_attr(title, "ref").value_or("");
  if (!ref.empty()) {
    // Effects are matched only as direct children of a resources element. An effect without a uid
    // contributes nothing, and an empty src is treated as absent.
    if (const xmlNode* effect = _effect_by_id(root, ref)) {
      const std::string uid = core::get_attr(effect, "uid").value_or("");
      if (!uid.empty()) {
        EffectInfo info{core::get_attr(effect, "name").value_or(""), uid, std::nullopt};
        if (auto src = core::get_attr(effect, "src"); src && !src->empty()) info.src = *src;
        rec.effect_info = std::move(info);
      }
    }
  }
  // A title that gives nothing usable returns none, the same answer as when no title exists.
  if (rec.empty()) return std::nullopt;
  return rec;
}

}  // namespace quillomark::subtitle_injector
