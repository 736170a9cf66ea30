/*
 * Snapshots the spine's direct children that carry titles into a SpineIndex and answers which clip
 * a time falls in. build_asset_clip_index reads each child's timeline range and source start. It
 * also reads the source frame (the clip's format, an mc-clip's multicam format, or else the
 * sequence frame) and the conform state. SpineIndex sorts the entries by start and keeps running
 * maxima of their ends, so find_clip_at and find_next_clip_after answer by binary search.
 */
#include "subtitle_injector/clip_index.hpp"

#include <algorithm>

#include "boundary_rules/boundary_rules.hpp"
#include "subtitle_injector/gap_contents.hpp"

namespace quillomark::subtitle_injector {

namespace {

bool _is_one_of(const xmlNode* n, std::initializer_list<std::string_view> names) {
  for (auto name : names)
    if (core::is_element(n, name)) return true;
  return false;
}

// Returns an empty id whenever the mc-clip's ref, its media or the media's multicam element is
// missing.
std::string _format_id_of(const xmlNode* clip, const DocIndex& doc) {
  if (core::is_element(clip, "mc-clip")) {
    const std::string ref = core::get_attr(clip, "ref").value_or("");
    if (ref.empty()) return "";
    const xmlNode* media = doc.find_media(ref);
    if (!media) return "";
    const xmlNode* multicam = core::first_child_element(media, "multicam");
    if (!multicam) return "";
    return core::get_attr(multicam, "format").value_or("");
  }
  // The referenced asset's format is not consulted: only the clip's own.
  return core::get_attr(clip, "format").value_or("");
}

// A conformed 23.976 or 47.952 source in a sequence of exactly 60 fps is
// boundary-active but not scaled: the editor keeps its frames one to one.
bool _is_conform_exception(const Rational& seq_fd, const Rational& src_fd) {
  if (seq_fd != Rational(1, 60)) return false;
  if (src_fd.is_zero()) return false;  // no rate to compare
  // Only frames whose numerator is a multiple of 1001, such as 1001/24000 s, reach the
  // nominal-rate check.
  if (!core::is_multiple_of(src_fd.num(), 1001)) return false;
  const Rational nominal = boundary_rules::nominal_rate(src_fd);
  return nominal == 24 || nominal == 48;
}

}  // namespace

SpineIndex::SpineIndex(std::vector<SpineIndexEntry> entries) : entries_(std::move(entries)) {
  // The sort is stable so that clips starting together stay in document order, which lets the
  // lookups return the first in list order.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const SpineIndexEntry& a, const SpineIndexEntry& b) {
                     return a.tl_start < b.tl_start;
                   });
  end_max_.reserve(entries_.size());
  for (const auto& e : entries_)
    end_max_.push_back(end_max_.empty() ? e.tl_end : std::max(end_max_.back(), e.tl_end));
}

bool detail::is_subtitle_carrying_clip(const xmlNode* n) {
  return _is_one_of(n, {"asset-clip", "mc-clip", "clip"}) || is_subtitle_carrying_gap(n);
}

SpineIndex detail::build_asset_clip_index(InjectorState& st, const xmlNode* spine, const DocIndex& doc) {
  std::vector<SpineIndexEntry> entries;
  for (xmlNode* child = spine ? spine->children : nullptr; child; child = child->next) {
    if (!detail::is_subtitle_carrying_clip(child)) continue;
    SpineIndexEntry e;
    e.ac = child;
    // An absent offset or duration reads as 0s; an absent start is passed as the empty string,
    // which reads as 0.
    e.tl_start = detail::parse_fcp_time(core::get_attr(child, "offset").value_or("0s"));
    e.duration = detail::parse_fcp_time(core::get_attr(child, "duration").value_or("0s"));
    e.src_start = detail::parse_fcp_time(core::get_attr(child, "start").value_or(""));
    const FrameDurationPair pair = detail::get_format_frame_duration_with_denom(doc, _format_id_of(child, doc));
    e.src_frame_duration =
        pair.frame_duration ? *pair.frame_duration : detail::get_sequence_frame_duration(st, doc);
    const xmlNode* conform = core::first_child_element(child, "conform-rate");
    // No conform-rate, or one with scaleEnabled="0", leaves the clip neither boundary-active nor
    // scaled; any other value, or no scaleEnabled at all, counts as enabled.
    if (!conform || core::get_attr(conform, "scaleEnabled") == std::optional<std::string>("0")) {
      e.boundary_active = false;
      e.conform_scaled = false;
    } else {
      e.boundary_active = true;
      e.conform_scaled =
          !_is_conform_exception(detail::get_sequence_frame_duration(st, doc), e.src_frame_duration);
    }
    e.tl_end = e.tl_start + e.duration;
    entries.push_back(std::move(e));
  }
  return SpineIndex(std::move(entries));
}

SpineIndex detail::build_asset_clip_index(InjectorState& st, const xmlNode* spine, const xmlNode* root) {
  return detail::build_asset_clip_index(st, spine, DocIndex::build(root));
}

const SpineIndexEntry* detail::find_clip_at(const SpineIndex& index, const Rational& time_value) {
  const auto& es = index.entries();
  // Entries whose widened start lies at or before the time form a prefix.
  const Rational reach = time_value + SPLIT_EPSILON;
  const auto k = static_cast<std::size_t>(
      std::upper_bound(es.begin(), es.end(), reach,
                       [](const Rational& t, const SpineIndexEntry& e) { return t < e.tl_start; }) -
      es.begin());
  // The first entry whose end lies after the time is where the running
  // maximum of the ends first passes it.
  const auto i = static_cast<std::size_t>(
      std::upper_bound(index.end_max().begin(), index.end_max().end(), time_value) -
      index.end_max().begin());
  // k counts the entries starting at or before t + SPLIT_EPSILON, and i is the first entry ending
  // after t, since every earlier one ends at or before t. Worked: for A [0,5) and B [5,10), t = 5
  // gives k 2, i 1 and B; t = 5 - 1/2000000 gives k 2, i 0 and A.
  return i < k ? &es[i] : nullptr;
}

const SpineIndexEntry* detail::find_next_clip_after(const SpineIndex& index, const Rational& time_value) {
  const auto& es = index.entries();
  // Strictly after: a clip starting exactly at t is not returned, and among equal starts the first
  // in document order wins.
  auto it = std::upper_bound(es.begin(), es.end(), time_value,
                             [](const Rational& t, const SpineIndexEntry& e) { return t < e.tl_start; });
  return it == es.end() ? nullptr : &*it;
}

}  // namespace quillomark::subtitle_injector
