#include "fcpxml_injector/timeline/made_ids.hpp"

#include <utility>

#include "core/xml.hpp"

namespace quillomark::fcpxml_injector {

MadeIds::MadeIds(const xmlNode* root) {
  if (!root) return;
  if (auto id = core::get_attr(root, "id")) taken_.insert(std::move(*id));
  for (const xmlNode* n : core::descendants(root))
    if (auto id = core::get_attr(n, "id")) taken_.insert(std::move(*id));
}

std::string MadeIds::make(const std::string& wanted) {
  // Every candidate before the one last made for `wanted` was taken then
  // and still is: a cut that makes thousands of ids from one name goes on
  // from there rather than trying them all again.
  std::size_t& n = last_suffix_[wanted];
  std::string id = n == 0 ? wanted : wanted + "_" + std::to_string(n);
  while (taken_.count(id) != 0) id = wanted + "_" + std::to_string(++n);
  taken_.insert(id);
  return id;
}

bool MadeIds::keep_first(const std::string& original_id) { return kept_.insert(original_id).second; }

void MadeIds::note_suffix(const xmlNode* copy, std::string suffix) { suffixes_[copy] = std::move(suffix); }

std::optional<std::string> MadeIds::suffix_of(const xmlNode* n) const {
  for (; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent)
    if (const auto it = suffixes_.find(n); it != suffixes_.end()) return it->second;
  return std::nullopt;
}

}  // namespace quillomark::fcpxml_injector
