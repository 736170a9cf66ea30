/*
 * Answers membership and rank questions over the tag tables of constants.hpp. The four is_* tests
 * scan their fixed arrays; dtd_child_rank_of looks a tag up in a map built from DTD_CHILD_ORDER on
 * first call.
 */
#include "fcpxml_injector/timeline/constants.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace quillomark::fcpxml_injector {

namespace {

template <std::size_t N>
bool _member(const std::array<std::string_view, N>& set, std::string_view tag) {
  // A linear scan, since the tables hold at most 30 tags.
  return std::find(set.begin(), set.end(), tag) != set.end();
}

}  // namespace

std::optional<int> dtd_child_rank_of(std::string_view tag) {
  // A function-local static, so the map is built once; its keys view the array's literals, which
  // live for the whole program.
  static const std::unordered_map<std::string_view, int> ranks = [] {
    std::unordered_map<std::string_view, int> m;
    // Each tag's rank is its index, e.g. "note" 0 and "metadata" 47.
    for (std::size_t i = 0; i < DTD_CHILD_ORDER.size(); ++i) m.emplace(DTD_CHILD_ORDER[i], static_cast<int>(i));
    return m;
  }();
  const auto it = ranks.find(tag);
  if (it == ranks.end()) return std::nullopt;
  return it->second;
}

bool is_preserved_child_tag(std::string_view tag) { return _member(PRESERVE_CHILD_TAGS, tag); }

bool is_ranged_item_tag(std::string_view tag) { return _member(RANGED_ITEM_TAGS, tag); }

bool is_connected_clip_tag(std::string_view tag) { return _member(CONNECTED_CLIP_TAGS, tag); }

bool is_carried_connected_tag(std::string_view tag) { return _member(CARRIED_CONNECTED_TAGS, tag); }

}  // namespace quillomark::fcpxml_injector
