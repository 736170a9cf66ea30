/*
 * Builds one document's id lookups by a recursive walk over every element and resolves ids and
 * `format` attributes through them, giving nullptr for anything not found; a sequence frame keeps
 * its exact terms beside their reduced quotient and doubles.
 */
#include "fcpxml_injector/timeline/run_state.hpp"

#include <utility>

#include "core/project_timeline.hpp"
#include "core/xml.hpp"

namespace quillomark::fcpxml_injector {

namespace {

void _index_walk(const xmlNode* parent, DocumentIndex& idx) {
  for (xmlNode* n = parent->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string_view name = core::node_name(n);
    if (name == "asset" || name == "media" || name == "format") {
      if (auto id = core::get_attr(n, "id")) {
        auto& map = name == "asset" ? idx.assets : name == "media" ? idx.media : idx.formats;
        map.emplace(std::move(*id), n);  // the first in document order stays
      }
    }
    // Recursion reaches every element, indexed ones included, in pre-order, so ids nested at any
    // depth are found and the first in document order is the one met first.
    _index_walk(n, idx);
  }
}

xmlNode* _find(const std::unordered_map<std::string, xmlNode*>& map, std::string_view id) {
  const auto it = map.find(std::string(id));
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

SequenceFrame::SequenceFrame(Rational frame_num, Rational timebase)
    : frame_num_(std::move(frame_num)),
      timebase_(std::move(timebase)),
      duration_(frame_num_ / timebase_),
      frame_num_double_(frame_num_.to_double()),
      timebase_double_(timebase_.to_double()) {}

DocumentIndex DocumentIndex::build(const xmlNode* root) {
  DocumentIndex idx;
  if (!root) return idx;
  _index_walk(root, idx);
  idx.sequence = core::project_sequence(root);
  return idx;
}

xmlNode* DocumentIndex::asset(std::string_view id) const { return _find(assets, id); }
xmlNode* DocumentIndex::media_element(std::string_view id) const { return _find(media, id); }
xmlNode* DocumentIndex::format(std::string_view id) const { return _find(formats, id); }

xmlNode* DocumentIndex::format_of(const xmlNode* holder) const {
  if (!holder) return nullptr;
  const auto id = core::get_attr(holder, "format");
  if (!id || id->empty()) return nullptr;
  return format(*id);
}

}  // namespace quillomark::fcpxml_injector
