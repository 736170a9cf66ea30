#include "fcpxml_injector/timeline/child_order.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/constants.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

constexpr int UNKNOWN_TAG_RANK = 9000;
constexpr int NOT_AN_ELEMENT_RANK = 10000;

// Story items: what a compound clip plays and what is connected to a
// story element. Their order among themselves can carry meaning (which
// item lies on top, which plays first), so they are one block.
constexpr std::string_view STORY_ITEMS[] = {"spine",    "audio",   "video",       "clip",      "title",
                                            "caption",  "mc-clip", "ref-clip",    "sync-clip", "asset-clip",
                                            "audition", "gap",     "live-drawing"};
// Markers of every kind may mix freely.
constexpr std::string_view MARKER_ITEMS[] = {"marker",  "chapter-marker",  "rating",
                                             "keyword", "analysis-marker", "hidden-clip-marker"};
// Filters apply in the order they stand, masks among them.
constexpr std::string_view VIDEO_FILTERS[] = {"filter-video", "filter-video-mask"};
constexpr std::string_view VIDEO_ADJUSTMENTS[] = {
    "object-tracker",     "adjust-crop",          "adjust-corners",        "adjust-conform",       "adjust-transform",
    "adjust-blend",       "adjust-stabilization", "adjust-rollingShutter", "adjust-360-transform", "adjust-reorient",
    "adjust-orientation", "adjust-cinematic",     "adjust-colorConform",   "adjust-stereo-3D"};
constexpr std::string_view AUDIO_ADJUSTMENTS[] = {"adjust-volume", "adjust-panner"};

// A content model as ranks: each step of the model one rank higher than
// the one before; the tags of one group share a rank, so the stable sort
// keeps them in their order.
class ModelRanks {
 public:
  ModelRanks& each(std::span<const std::string_view> tags) {
    for (std::string_view tag : tags) rank_.emplace(tag, next_++);
    return *this;
  }
  ModelRanks& each(std::initializer_list<std::string_view> tags) { return each(std::span(tags.begin(), tags.size())); }
  ModelRanks& group(std::span<const std::string_view> tags) {
    for (std::string_view tag : tags) rank_.emplace(tag, next_);
    ++next_;
    return *this;
  }
  int of(std::string_view tag) const {
    const auto it = rank_.find(tag);
    return it == rank_.end() ? UNKNOWN_TAG_RANK : it->second;
  }

 private:
  std::unordered_map<std::string_view, int> rank_;
  int next_ = 0;
};

// The elements whose children are put in order; the others (a spine, a
// title, a sync clip and the rest), to which the injector adds nothing out
// of order, keep theirs.
enum class Model { clip, compound_clip, gap, video, audio };

std::optional<Model> _model_of(const xmlNode* n) {
  if (core::is_element(n, "asset-clip") || core::is_element(n, "mc-clip")) return Model::clip;
  if (core::is_element(n, "clip")) return Model::compound_clip;
  if (core::is_element(n, "gap")) return Model::gap;
  if (core::is_element(n, "video")) return Model::video;
  if (core::is_element(n, "audio")) return Model::audio;
  return std::nullopt;
}

// The content models other than a clip's, the same in every version of the
// document type (1.8 to 1.14) with the tags later versions added. A
// connected video or audio clip is here because the cut modes give its
// markers back after its filters.
const ModelRanks& _ranks_of(Model model) {
  static const ModelRanks compound_clip = ModelRanks()
                                              .each({"note", "conform-rate", "timeMap"})
                                              .each(VIDEO_ADJUSTMENTS)
                                              .each(AUDIO_ADJUSTMENTS)
                                              .group(STORY_ITEMS)
                                              .group(MARKER_ITEMS)
                                              .each({"audio-channel-source"})
                                              .group(VIDEO_FILTERS)
                                              .each({"filter-audio", "metadata"});
  static const ModelRanks gap = ModelRanks().each({"note"}).group(STORY_ITEMS).group(MARKER_ITEMS).each({"metadata"});
  static const ModelRanks video = ModelRanks()
                                      .each({"param", "note", "conform-rate", "timeMap"})
                                      .each(VIDEO_ADJUSTMENTS)
                                      .group(STORY_ITEMS)
                                      .group(MARKER_ITEMS)
                                      .group(VIDEO_FILTERS)
                                      .each({"reserved"});
  static const ModelRanks audio = ModelRanks()
                                      .each({"note", "conform-rate", "timeMap", "adjust-volume"})
                                      .group(STORY_ITEMS)
                                      .group(MARKER_ITEMS)
                                      .each({"filter-audio"});
  switch (model) {
    case Model::gap:
      return gap;
    case Model::video:
      return video;
    case Model::audio:
      return audio;
    default:
      return compound_clip;
  }
}

int _rank_in(Model model, const xmlNode* child) {
  if (model == Model::clip) return dtd_child_rank(child);
  if (child->type != XML_ELEMENT_NODE) return NOT_AN_ELEMENT_RANK;
  return _ranks_of(model).of(core::node_name(child));
}

// Text belongs to the child before it; these are the children themselves.
bool _is_child_node(const xmlNode* n) {
  return n->type == XML_ELEMENT_NODE || n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE;
}

struct Ordered {
  xmlNode* element;
  Model model;
};

void _collect(xmlNode* n, std::vector<Ordered>& out) {
  if (const std::optional<Model> model = _model_of(n)) out.push_back({n, *model});
  for (xmlNode* c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) _collect(c, out);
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

bool _reorder(const Ordered& parent) {
  std::vector<xmlNode*> leading;  // text before the first child stays first
  std::vector<Unit> units;
  for (xmlNode* n = parent.element->children; n; n = n->next) {
    if (_is_child_node(n)) {
      units.push_back({n, n, _rank_in(parent.model, n)});
    } else if (units.empty()) {
      leading.push_back(n);
    } else {
      units.back().last = n;
    }
  }
  if (units.size() < 2) return false;
  const auto by_rank = [](const Unit& a, const Unit& b) { return a.rank < b.rank; };
  if (std::is_sorted(units.begin(), units.end(), by_rank)) return false;
  std::stable_sort(units.begin(), units.end(), by_rank);
  std::vector<xmlNode*> order = leading;
  for (const Unit& u : units) {
    for (xmlNode* n = u.first;; n = n->next) {
      order.push_back(n);
      if (n == u.last) break;
    }
  }
  _relink(parent.element, order);
  return true;
}

}  // namespace

int dtd_child_rank(const xmlNode* node) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return NOT_AN_ELEMENT_RANK;
  const std::string_view tag = core::node_name(node);
  if (const std::optional<int> rank = dtd_child_rank_of(tag)) return *rank;
  // Later versions of the document type added these to groups of the order:
  // a live drawing is connected like the clips, a hidden clip marker is a
  // marker.
  if (tag == "live-drawing") return *dtd_child_rank_of("audition");
  if (tag == "hidden-clip-marker") return *dtd_child_rank_of("analysis-marker");
  return UNKNOWN_TAG_RANK;
}

int normalize_dtd_child_order(xmlNode* root, std::map<std::string, int>* kinds) {
  if (root == nullptr) return 0;
  std::vector<Ordered> parents;
  _collect(root, parents);
  int count = 0;
  for (const Ordered& parent : parents) {
    if (!_reorder(parent)) continue;
    ++count;
    if (kinds) ++(*kinds)[std::string(core::node_name(parent.element))];
  }
  return count;
}

}  // namespace quillomark::fcpxml_injector::detail
