/*
 * Reads media lengths and references out of the run's index and clip elements, and classifies gaps
 * by their direct children. A length comes from an asset first, then from a multicam's angles; a
 * container's reference is sought in its video, its audio, then its nested clips. The detail
 * predicates each test one kind of child and are combined by holds_only_lane_titles.
 */
#include "fcpxml_injector/timeline/media_lookups.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// A missing node and an empty ref both give nullopt, so callers fall through to their next
// candidate.
std::optional<std::string> _nonempty_ref(const xmlNode* n) {
  if (!n) return std::nullopt;
  auto ref = core::get_attr(n, "ref");
  if (!ref || ref->empty()) return std::nullopt;
  return ref;
}

}  // namespace

std::optional<SrcFrames> find_media_duration_frames(const RunState& st, std::string_view ref_id) {
  // An asset wins over any media of the same id; its duration text goes straight to the
  // conversion, which throws on an absent or malformed one.
  if (const xmlNode* asset = st.index.asset(ref_id))
    return fcp_time_to_src_frames(st, core::get_attr(asset, "duration"));
  const xmlNode* media = st.index.media_element(ref_id);
  if (!media) return std::nullopt;
  const xmlNode* multicam = core::first_child_element(media, "multicam");
  if (!multicam) return std::nullopt;
  // Largest end over every timed item of every angle: offset 0 + duration 300 and offset 150 +
  // duration 240 frames give 390.
  Frames max_end = 0;
  for (const xmlNode* angle : core::child_elements(multicam, "mc-angle")) {
    for (const xmlNode* item : core::child_elements(angle)) {
      const auto offset = core::get_attr(item, "offset");
      const auto duration = core::get_attr(item, "duration");
      // An item lacking either attribute has no end to count and is skipped.
      if (!offset || !duration) continue;
      max_end = std::max(max_end, fcp_time_to_frames(st, *offset) + fcp_time_to_frames(st, *duration));
    }
  }
  // A multicam with no timed items, or ends all at or below 0, gives no length.
  if (max_end <= 0) return std::nullopt;
  return SrcFrames(max_end);
}

std::optional<std::string> find_clip_container_ref(const xmlNode* clip_elem) {
  if (auto ref = _nonempty_ref(core::first_child_element(clip_elem, "video"))) return ref;
  if (auto ref = _nonempty_ref(core::first_child_element(clip_elem, "audio"))) return ref;
  // Within each nested clip the audio of its first gap is tried before its own audio; the first
  // hit wins.
  for (const xmlNode* nested : core::child_elements(clip_elem, "clip")) {
    const xmlNode* gap = core::first_child_element(nested, "gap");
    if (auto ref = _nonempty_ref(gap ? core::first_child_element(gap, "audio") : nullptr)) return ref;
    if (auto ref = _nonempty_ref(core::first_child_element(nested, "audio"))) return ref;
  }
  return std::nullopt;
}

SrcFrames find_clip_container_start(const RunState& st, const xmlNode* clip_elem) {
  // An absent start reads as "0s"; a malformed one throws from the conversion.
  return fcp_time_to_src_frames(st, core::get_attr(clip_elem, "start").value_or("0s"));
}

namespace detail {

bool is_media_gap(const xmlNode* element) {
  // The child element names that make a gap carry media.
  static constexpr std::array<std::string_view, 7> MEDIA = {"asset-clip", "mc-clip", "sync-clip",   "clip",
                                                            "video",      "audio",   "live-drawing"};
  if (!core::is_element(element, "gap")) return false;
  // Only direct children are checked, whatever their lane.
  for (const xmlNode* c = element->children; c; c = c->next)
    if (core::is_element(c) && std::find(MEDIA.begin(), MEDIA.end(), core::node_name(c)) != MEDIA.end()) return true;
  return false;
}

bool holds_connected_captions(const xmlNode* element) {
  if (!core::is_element(element, "gap")) return false;
  // The lane's presence alone counts, even an empty one.
  for (const xmlNode* c : core::child_elements(element, "caption"))
    if (core::get_attr(c, "lane").has_value()) return true;
  return false;
}

bool holds_lane_titles(const xmlNode* element) {
  if (!core::is_element(element, "gap")) return false;
  for (const xmlNode* c : core::child_elements(element, "title")) {
    const auto lane = core::get_attr(c, "lane");
    // An empty lane does not count here, unlike a caption's.
    if (lane && !lane->empty()) return true;
  }
  return false;
}

bool holds_only_lane_titles(const xmlNode* element) {
  // Any laneless caption or title, media or connected caption disqualifies the gap.
  return holds_lane_titles(element) && !is_media_gap(element) && !holds_connected_captions(element) &&
         !holds_laneless_text(element);
}

bool is_laneless_text(const xmlNode* element) {
  const auto lane = core::get_attr(element, "lane");
  // A caption with an empty lane attribute is connected, not laneless; a title with one is
  // laneless.
  if (core::is_element(element, "caption")) return !lane;
  return core::is_element(element, "title") && (!lane || lane->empty());
}

bool holds_laneless_text(const xmlNode* element) {
  if (!core::is_element(element, "gap")) return false;
  for (const xmlNode* c : core::child_elements(element))
    if (is_laneless_text(c)) return true;
  return false;
}

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
