#include "fcpxml_injector/timeline/child_order.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/constants.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

constexpr int UNKNOWN_TAG_RANK = 9000;
constexpr int NOT_AN_ELEMENT_RANK = 10000;

// Text belongs to the child before it; these are the children themselves.
bool _is_child_node(const xmlNode* n) {
  return n->type == XML_ELEMENT_NODE || n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE;
}

bool _is_clip(const xmlNode* n) { return core::is_element(n, "asset-clip") || core::is_element(n, "mc-clip"); }

void _collect_clips(xmlNode* n, std::vector<xmlNode*>& out) {
  if (_is_clip(n)) out.push_back(n);
  for (xmlNode* c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) _collect_clips(c, out);
}

// One child with the text that follows it, as a run of sibling nodes.
struct Unit {
  xmlNode* first;
  xmlNode* last;
  int rank;
};

// Relinks the parent's child list to the given node order.
void _relink(xmlNode* parent, const std::vector<xmlNode*>& order) {
  xmlNode* prev = nullptr;
  for (xmlNode* n : order) {
    n->prev = prev;
    if (prev) prev->next = n;
    prev = n;
  }
  if (prev) prev->next = nullptr;
  parent->children = order.empty() ? nullptr : order.front();
  parent->last = prev;
}

bool _reorder(xmlNode* clip) {
  std::vector<xmlNode*> leading;  // text before the first child stays first
  std::vector<Unit> units;
  for (xmlNode* n = clip->children; n; n = n->next) {
    if (_is_child_node(n)) {
      units.push_back({n, n, dtd_child_rank(n)});
    } else if (units.empty()) {
      leading.push_back(n);
    } else {
      units.back().last = n;
    }
  }
  if (units.size() < 2) return false;
  const bool ordered = std::is_sorted(units.begin(), units.end(),
                                      [](const Unit& a, const Unit& b) { return a.rank < b.rank; });
  if (ordered) return false;
  std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.rank < b.rank; });
  std::vector<xmlNode*> order = leading;
  for (const Unit& u : units) {
    for (xmlNode* n = u.first;; n = n->next) {
      order.push_back(n);
      if (n == u.last) break;
    }
  }
  _relink(clip, order);
  return true;
}

}  // namespace

int dtd_child_rank(const xmlNode* node) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return NOT_AN_ELEMENT_RANK;
  return dtd_child_rank_of(core::node_name(node)).value_or(UNKNOWN_TAG_RANK);
}

int normalize_dtd_child_order(xmlNode* root) {
  if (root == nullptr) return 0;
  std::vector<xmlNode*> clips;
  _collect_clips(root, clips);
  int count = 0;
  for (xmlNode* clip : clips)
    if (_reorder(clip)) ++count;
  return count;
}

}  // namespace quillomark::fcpxml_injector::detail
