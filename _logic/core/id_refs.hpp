#pragma once
// References by id that an edit of a timeline can leave naming nothing.
// A title's or caption's text names its style by the id of a
// text-style-def, and a transform or a mask that follows a tracked object
// names a tracking-shape; both definitions live on the timeline, where an
// edit may take them out (with the item that held them) or rename them (in
// the copies it makes). A reference left naming nothing makes the document
// one the editor refuses, so it is given a copy of its definition as it
// stood before the edit, held by the item that refers to it. The other
// references of a document name its resources, which these edits keep.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <libxml/tree.h>

#include "core/xml.hpp"

namespace quillomark::core {

// A definition as it stood before an edit.
struct DefinitionCopy {
  XmlNodePtr copy;
  // The element that held it (for a tracking shape, the element whose
  // object tracker held it). Only compared, never read: it may be gone.
  const xmlNode* owner = nullptr;
  // The indentation of its line, when it stood on a line of its own.
  std::optional<std::string> indent;
};
// By id; the first element of each id.
using DefinitionCopies = std::map<std::string, DefinitionCopy, std::less<>>;

// Adds a copy of each text-style-def and tracking-shape at or below `scope`
// (with a non-empty id not in `defs` yet) to `defs`.
void copy_definitions(const xmlNode* scope, DefinitionCopies& defs);

// The attribute by which `n` refers to a definition of the timeline:
// "ref" of a text-style, "tracking" of an adjust-transform or a mask-shape;
// nullopt for any other element.
std::optional<std::string_view> definition_ref_attr(const xmlNode* n);

// Every id attribute at or below `root`.
std::unordered_set<std::string> ids_in(const xmlNode* root);

struct DanglingRefRepair {
  // The id of the copy of definition `id` that `holder` is given. It must
  // be new to the document.
  std::function<std::string(const xmlNode* holder, const std::string& id)> make_id;
  // For a tracking shape: true when `candidate` stands where `owner` (the
  // element that held the shape) stood, so the copy goes back there. When
  // unset, or when no element holding the reference answers true, the copy
  // goes to the nearest element holding the reference that may have an
  // object tracker.
  std::function<bool(const xmlNode* candidate, const xmlNode* owner)> stands_for = {};
};

// Gives every reference (definition_ref_attr) below each of `first` in
// turn, then every other one below `root`, that names no id of the
// document but one of `defs`, a copy of that definition of its own, and
// points it there: a text-style-def goes into the nearest title or caption
// holding the reference (after its definitions, else after its text, else
// after its parameters), a tracking shape into the object tracker of the
// element chosen as DanglingRefRepair::stands_for says (made at its place
// when the element has none). One copy per holder and id; the references
// inside a copy are resolved the same way. Each copy stands on a line of its
// own when its new siblings do; the lines inside a copy brought outside
// `first` move to its new indentation, those inside `first` stay as they
// were. Returns the number of references pointed anew.
int resolve_dangling_refs(xmlNode* root, const std::vector<xmlNode*>& first, const DefinitionCopies& defs,
                          const DanglingRefRepair& repair);

}  // namespace quillomark::core
