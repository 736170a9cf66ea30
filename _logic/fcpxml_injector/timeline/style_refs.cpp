#include "fcpxml_injector/timeline/style_refs.hpp"

#include <map>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/xml.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

using PieceSet = std::unordered_set<const xmlNode*>;

// The piece holding `n` (itself included), or nullptr.
const xmlNode* _piece_of(const xmlNode* n, const PieceSet& pieces) {
  for (; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent)
    if (pieces.count(n) != 0) return n;
  return nullptr;
}

}  // namespace

core::DefinitionCopies storyline_definitions(const xmlNode* spine) {
  core::DefinitionCopies defs;
  core::copy_definitions(spine, defs);
  return defs;
}

int unique_piece_ids(const xmlNode* root, const std::vector<xmlNode*>& pieces, MadeIds& ids) {
  if (!root) return 0;
  const PieceSet piece_set(pieces.begin(), pieces.end());
  std::unordered_set<std::string> held;
  // piece -> (original id -> made id), in the order the pieces were met.
  std::vector<std::pair<const xmlNode*, std::map<std::string, std::string>>> renamed;
  int made = 0;
  for (xmlNode* n : core::descendants(root)) {
    const auto id = core::get_attr(n, "id");
    if (!id || id->empty() || held.insert(*id).second) continue;
    const xmlNode* piece = _piece_of(n, piece_set);
    if (!piece) continue;
    if (renamed.empty() || renamed.back().first != piece)
      renamed.emplace_back(piece, std::map<std::string, std::string>{});
    std::map<std::string, std::string>& names = renamed.back().second;
    // A second holder inside one piece was the input's own; the
    // references cannot tell the two apart.
    if (names.count(*id) != 0) continue;
    const std::string fresh = ids.make(*id + ids.suffix_of(n).value_or(""));
    core::set_attr(n, "id", fresh);
    names.emplace(*id, fresh);
    ++made;
  }
  for (const auto& [piece, names] : renamed)
    for (xmlNode* n : core::descendants(piece)) {
      const auto attr = core::definition_ref_attr(n);
      if (!attr) continue;
      const auto ref = core::get_attr(n, *attr);
      if (!ref) continue;
      if (const auto it = names.find(*ref); it != names.end()) core::set_attr(n, *attr, it->second);
    }
  return made;
}

int resolve_cut_refs(xmlNode* root, const std::vector<xmlNode*>& pieces, const core::DefinitionCopies& defs,
                     MadeIds& ids, const std::function<bool(const xmlNode*, const xmlNode*)>& stands_for) {
  const PieceSet piece_set(pieces.begin(), pieces.end());
  core::DanglingRefRepair repair;
  repair.make_id = [&](const xmlNode* holder, const std::string& id) {
    if (_piece_of(holder, piece_set)) return ids.make(id + ids.suffix_of(holder).value_or(""));
    // The definition left the document with the cut: its first holder
    // outside the pieces may bring it back as it was.
    return ids.keep_first(id) ? id : ids.make(id);
  };
  repair.stands_for = stands_for;
  return core::resolve_dangling_refs(root, pieces, defs, repair);
}

}  // namespace quillomark::fcpxml_injector::detail
