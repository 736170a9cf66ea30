/*
 * Cuts one ranged item of a clip to the stretch a piece shows, editing only its start and duration
 * attributes in place and saying whether the piece keeps the item at all.
 */
#include "fcpxml_injector/timeline/ranged_items.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"

namespace quillomark::fcpxml_injector::detail {

bool cut_ranged_item(const RunState& st, xmlNode* item, const Rational& clip_start, const Rational& from,
                     const Rational& to) {
  const std::optional<std::string> start_text = core::get_attr(item, "start");
  const std::optional<std::string> duration_text = core::get_attr(item, "duration");
  const Rational start = start_text ? fcp_time_to_fraction(*start_text) : clip_start;
  if (!duration_text) {
    // With no duration the item runs to the clip's end, so only a start at or past `to` drops it:
    // start 5 with to 5 is dropped.
    if (to <= start) return false;
    if (start_text && start < from) core::set_attr(item, "start", frame_or_reduced_time_text(st, from));
    return true;
  }
  const Rational duration = fcp_time_to_fraction(*duration_text);
  if (duration.sign() <= 0) return from <= start && start < to;
  // E.g. start 2, duration 6, piece [4, 10): kept [4, 8), so start becomes 4 and duration 4.
  const Rational kept_from = std::max(start, from);
  const Rational kept_to = std::min(start + duration, to);
  if (kept_to <= kept_from) return false;
  // Without a start the item begins with the piece wherever the piece
  // begins in it.
  if (start_text && kept_from != start) core::set_attr(item, "start", frame_or_reduced_time_text(st, kept_from));
  if (kept_to - kept_from != duration)
    core::set_attr(item, "duration", frame_or_reduced_time_text(st, kept_to - kept_from));
  return true;
}

}  // namespace quillomark::fcpxml_injector::detail
