#include "core/id_refs.hpp"

#include <array>
#include <deque>
#include <utility>

namespace quillomark::core {

namespace {

// The elements that may have an object tracker (their content begins with
// the video adjustments, object-tracker first).
constexpr std::array<std::string_view, 7> TRACKER_HOLDERS{"asset-clip", "clip",  "ref-clip", "sync-clip",
                                                          "video",      "title", "mc-source"};
// What the document type puts before an object tracker in any of them.
constexpr std::array<std::string_view, 7> BEFORE_TRACKER{"param",        "text",    "text-style-def",   "note",
                                                         "conform-rate", "timeMap", "audio-role-source"};

template <std::size_t N>
bool _is_one_of(const xmlNode* n, const std::array<std::string_view, N>& tags) {
  if (!is_element(n)) return false;
  for (const std::string_view tag : tags)
    if (node_name(n) == tag) return true;
  return false;
}

bool _is_definition(const xmlNode* n) { return is_element(n, "text-style-def") || is_element(n, "tracking-shape"); }

// The definition kind a reference attribute names.
std::string_view _named_kind(const xmlNode* n) {
  return is_element(n, "text-style") ? std::string_view("text-style-def") : std::string_view("tracking-shape");
}

xmlNode* _styled_item_of(xmlNode* n) {
  for (; is_element(n); n = n->parent)
    if (is_element(n, "title") || is_element(n, "caption")) return n;
  return nullptr;
}

xmlNode* _tracker_holder_of(xmlNode* n, const xmlNode* owner, const DanglingRefRepair& repair) {
  if (repair.stands_for)
    for (xmlNode* x = n; is_element(x); x = x->parent)
      if (repair.stands_for(x, owner)) return x;
  for (xmlNode* x = n->parent; is_element(x); x = x->parent)
    if (_is_one_of(x, TRACKER_HOLDERS)) return x;
  return nullptr;
}

// The last child of `parent` tagged `tag`, or nullptr.
xmlNode* _last_child(const xmlNode* parent, std::string_view tag) {
  xmlNode* last = nullptr;
  for (xmlNode* c : child_elements(parent, tag)) last = c;
  return last;
}

// Puts `node` among `parent`'s element children right after `after` (first
// when nullptr), laid out like them: when the children stand on lines of
// their own, so does `node`.
xmlNode* _insert_laid_out(xmlNode* parent, xmlNode* after, XmlNodePtr node) {
  // The indentation of the parent's children, when it has its own layout.
  const std::optional<std::string> lead = element_text(parent);
  if (!after) {
    xmlNode* placed = insert_child_element(parent, 0, std::move(node));
    if (lead) set_element_tail(placed, lead);
    return placed;
  }
  // The text after `after` then closes the parent or leads to its next
  // child.
  const std::optional<std::string> tail = element_tail(after);
  xmlNode* placed = insert_after(after, std::move(node));
  set_element_tail(after, lead && tail ? lead : tail);
  set_element_tail(placed, tail);
  return placed;
}

// A text-style-def where the document type wants one in a title or
// caption: after its definitions, else after its text, else after its
// parameters, else first.
xmlNode* _insert_style_def(xmlNode* item, XmlNodePtr def) {
  xmlNode* after = nullptr;
  for (const std::string_view tag : {"text-style-def", "text", "param"})
    if ((after = _last_child(item, tag)) != nullptr) break;
  return _insert_laid_out(item, after, std::move(def));
}

// A tracking shape last in the holder's object tracker, which is made
// first among the holder's video adjustments when it has none.
xmlNode* _insert_tracking_shape(xmlNode* holder, XmlNodePtr shape) {
  if (xmlNode* tracker = first_child_element(holder, "object-tracker"))
    return _insert_laid_out(tracker, _last_child(tracker, "tracking-shape"), std::move(shape));
  xmlNode* after = nullptr;
  for (xmlNode* c : child_elements(holder)) {
    if (!_is_one_of(c, BEFORE_TRACKER)) break;
    after = c;
  }
  // The holder's children are indented by `lead`, its end tag by the text
  // after its last child; the shape goes one such step deeper.
  const std::optional<std::string> lead = element_text(holder);
  const std::vector<xmlNode*> children = child_elements(holder);
  const std::optional<std::string> closing = children.empty() ? std::nullopt : element_tail(children.back());
  xmlNode* tracker = _insert_laid_out(holder, after, new_element(holder->doc, "object-tracker"));
  xmlNode* placed = append_child(tracker, std::move(shape));
  if (lead) {
    std::string step = "    ";
    if (closing && lead->size() > closing->size() && lead->compare(0, closing->size(), *closing) == 0)
      step = lead->substr(closing->size());
    set_element_text(tracker, *lead + step);
    set_element_tail(placed, lead);
  }
  return placed;
}

// The text after the last line break of `text`, when it has one and is
// all blank.
std::optional<std::string> _line_indent(const std::optional<std::string>& text) {
  if (!text || text->find_first_not_of(" \t\r\n") != std::string::npos) return std::nullopt;
  const std::size_t nl = text->rfind('\n');
  if (nl == std::string::npos) return std::nullopt;
  return text->substr(nl + 1);
}

// The blank text before `n`, or nullopt.
std::optional<std::string> _text_before(const xmlNode* n) {
  std::optional<std::string> text;
  for (const xmlNode* t = n->prev; t && (t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE); t = t->prev)
    text = std::string(reinterpret_cast<const char*>(t->content ? t->content : BAD_CAST "")) + text.value_or("");
  return text;
}

// Moves each line of the blank text inside `n` that begins with `from` to
// begin with `to` instead.
void _reindent(xmlNode* n, const std::string& from, const std::string& to) {
  std::vector<xmlNode*> todo{n};
  while (!todo.empty()) {
    xmlNode* at = todo.back();
    todo.pop_back();
    for (xmlNode* c = at->children; c; c = c->next) {
      if (c->type == XML_ELEMENT_NODE) todo.push_back(c);
      if (c->type != XML_TEXT_NODE || !c->content) continue;
      const std::string text = reinterpret_cast<const char*>(c->content);
      if (text.find_first_not_of(" \t\r\n") != std::string::npos) continue;
      std::string out;
      std::size_t line = 0;
      for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', line)) {
        out.append(text, line, nl + 1 - line);
        line = nl + 1;
        if (text.compare(line, from.size(), from) == 0) {
          out += to;
          line += from.size();
        }
      }
      out.append(text, line, std::string::npos);
      xmlNodeSetContent(c, BAD_CAST out.c_str());
    }
  }
}

class Resolver {
 public:
  Resolver(xmlNode* root, const DefinitionCopies& defs, const DanglingRefRepair& repair)
      : defs_(defs), repair_(repair), present_(ids_in(root)) {}

  // Every reference below `scope`, then those inside the copies this
  // brought in, until none is left.
  void resolve_below(const xmlNode* scope) {
    std::deque<xmlNode*> todo;
    for (xmlNode* n : descendants(scope)) resolve(n, todo);
    while (!todo.empty()) {
      xmlNode* copy = todo.front();
      todo.pop_front();
      for (xmlNode* n : descendants(copy)) resolve(n, todo);
    }
  }

  int pointed() const { return pointed_; }
  // From now on the lines inside a copy move to its new indentation.
  void reindent_copies() { reindent_ = true; }

 private:
  void resolve(xmlNode* n, std::deque<xmlNode*>& todo) {
    const std::optional<std::string_view> attr = definition_ref_attr(n);
    if (!attr) return;
    const std::optional<std::string> ref = get_attr(n, *attr);
    if (!ref || ref->empty() || present_.count(*ref) != 0) return;
    const auto def = defs_.find(*ref);
    if (def == defs_.end() || node_name(def->second.copy.get()) != _named_kind(n)) return;
    const bool style = is_element(n, "text-style");
    xmlNode* holder = style ? _styled_item_of(n) : _tracker_holder_of(n, def->second.owner, repair_);
    if (!holder) return;
    auto [at, fresh] = given_.try_emplace({holder, *ref});
    if (fresh) {
      at->second = repair_.make_id(holder, *ref);
      present_.insert(at->second);
      XmlNodePtr copy = deep_copy(def->second.copy.get(), n->doc);
      set_attr(copy.get(), "id", at->second);
      xmlNode* placed =
          style ? _insert_style_def(holder, std::move(copy)) : _insert_tracking_shape(holder, std::move(copy));
      const std::optional<std::string> indent = _line_indent(_text_before(placed));
      if (reindent_ && def->second.indent && indent) _reindent(placed, *def->second.indent, *indent);
      todo.push_back(placed);
    }
    set_attr(n, *attr, at->second);
    ++pointed_;
  }

  const DefinitionCopies& defs_;
  const DanglingRefRepair& repair_;
  std::unordered_set<std::string> present_;
  // (holder, original id) -> the id of the copy it was given.
  std::map<std::pair<const xmlNode*, std::string>, std::string> given_;
  int pointed_ = 0;
  bool reindent_ = false;
};

}  // namespace

void copy_definitions(const xmlNode* scope, DefinitionCopies& defs) {
  if (!scope) return;
  auto add = [&](const xmlNode* def) {
    if (!_is_definition(def)) return;
    auto id = get_attr(def, "id");
    if (!id || id->empty() || defs.count(*id) != 0) return;
    const xmlNode* owner = def->parent;
    if (is_element(def, "tracking-shape") && is_element(owner, "object-tracker")) owner = owner->parent;
    defs.emplace(std::move(*id), DefinitionCopy{deep_copy(def, def->doc), owner, _line_indent(_text_before(def))});
  };
  add(scope);
  for (const xmlNode* n : descendants(scope)) add(n);
}

std::optional<std::string_view> definition_ref_attr(const xmlNode* n) {
  if (is_element(n, "text-style")) return "ref";
  if (is_element(n, "adjust-transform") || is_element(n, "mask-shape")) return "tracking";
  return std::nullopt;
}

std::unordered_set<std::string> ids_in(const xmlNode* root) {
  std::unordered_set<std::string> ids;
  if (!root) return ids;
  if (auto id = get_attr(root, "id")) ids.insert(std::move(*id));
  for (const xmlNode* n : descendants(root))
    if (auto id = get_attr(n, "id")) ids.insert(std::move(*id));
  return ids;
}

int resolve_dangling_refs(xmlNode* root, const std::vector<xmlNode*>& first, const DefinitionCopies& defs,
                          const DanglingRefRepair& repair) {
  if (defs.empty() || !root) return 0;
  Resolver resolver(root, defs, repair);
  for (const xmlNode* scope : first) resolver.resolve_below(scope);
  resolver.reindent_copies();
  resolver.resolve_below(root);
  return resolver.pointed();
}

}  // namespace quillomark::core
