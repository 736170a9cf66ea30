#include "fcpxml_injector/timeline/container_retiming.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/connected_contents.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/piece_sound.hpp"
#include "fcpxml_injector/timeline/tree_edits.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

Rational _exact_time(const xmlNode* n, std::string_view name) {
  return fcp_time_to_fraction(core::get_attr(n, name).value_or("0s"));
}

// The children of a container that play over a stretch of its time and
// are cut with the piece.
bool _is_cut_child(const xmlNode* n) {
  return core::is_element(n, "video") || core::is_element(n, "audio") || core::is_element(n, "clip") ||
         core::is_element(n, "gap");
}

// Where one item plays in its parent's time, [offset, offset + duration),
// and what it shows there, from `start` on.
struct Placed {
  Rational offset;
  Rational duration;
  Rational start;
};

// The part of `placed` that plays in `window`; empty when it ends at or
// before it begins.
OwnStretch _shown(const Placed& placed, const OwnStretch& window) {
  return {std::max(placed.offset, window.from), std::min(placed.offset + placed.duration, window.to)};
}

// Gives `copy`, placed as `placed`, the offset, start and duration of the
// part `shown` of it that plays; a time that does not change keeps its
// text. The part must not be empty.
void _cut_to(const RunState& st, xmlNode* copy, const Placed& placed, const OwnStretch& shown) {
  const Rational into = shown.from - placed.offset;
  if (!into.is_zero()) {
    core::set_attr(copy, "offset", frame_or_reduced_time_text(st, shown.from));
    core::set_attr(copy, "start", frame_or_reduced_time_text(st, placed.start + into));
  }
  const Rational length = shown.to - shown.from;
  if (length != placed.duration) core::set_attr(copy, "duration", frame_or_reduced_time_text(st, length));
}

// The titles connected to a video, audio or gap of the container (a
// lower third on the picture it wraps) show over a stretch of the
// container's time, as the child's offset and start place them: each
// piece carries only the part it shows, so no piece carries a copy that
// shows nothing, or a part of another piece's. `copy` is the child's deep
// copy, its element children in the original's order.
void _cut_held_titles(const RunState& st, const xmlNode* original, xmlNode* copy, const OwnStretch& window) {
  // The window in the child's own time.
  const Rational into_child = _exact_time(original, "start") - _exact_time(original, "offset");
  const OwnStretch in_child{window.from + into_child, window.to + into_child};
  const std::vector<xmlNode*> held = core::child_elements(original);
  const std::vector<xmlNode*> copies = core::child_elements(copy);
  for (std::size_t i = 0; i < held.size() && i < copies.size(); ++i) {
    if (!core::is_element(held[i], "title") || !core::get_attr(held[i], "lane")) continue;
    const Placed placed{_exact_time(held[i], "offset"), fcp_time_to_fraction(core::get_attr(held[i], "duration")),
                        _exact_time(held[i], "start")};
    const OwnStretch shown = _shown(placed, in_child);
    if (shown.to <= shown.from) {
      remove_with_blank_before(copies[i]);
      continue;
    }
    _cut_to(st, copies[i], placed, shown);
  }
}

}  // namespace

bool scale_child_durations(const RunState& st, const xmlNode* original, xmlNode* copy, const OwnStretch& window,
                           const Rational& container_end) {
  if (!_is_cut_child(original)) return true;
  Placed placed{_exact_time(original, "offset"), Rational(), _exact_time(original, "start")};
  const auto duration = core::get_attr(original, "duration");
  placed.duration = duration ? fcp_time_to_fraction(*duration) : container_end - placed.offset;
  const OwnStretch shown = _shown(placed, window);
  if (shown.to <= shown.from) return false;
  _cut_to(st, copy, placed, shown);
  const Rational into = shown.from - placed.offset;
  PieceStretch stretch{placed.start + into, placed.start + into + (shown.to - shown.from), shown.from <= placed.offset,
                       shown.to >= placed.offset + placed.duration};
  share_piece_sound(sound_of(original), stretch, copy);
  if (core::is_element(original, "clip")) cut_held_items(st, original, {copy}, {played_stretch(st, copy)});
  else _cut_held_titles(st, original, copy, window);
  return true;
}

bool retime_container_caption(const RunState& st, xmlNode* caption, const OwnStretch& window) {
  const Placed placed{_exact_time(caption, "offset"), fcp_time_to_fraction(core::get_attr(caption, "duration")),
                      _exact_time(caption, "start")};
  const OwnStretch shown = _shown(placed, window);
  if (shown.to <= shown.from) return false;
  _cut_to(st, caption, placed, shown);
  return true;
}

void rename_container_copy(xmlNode* copy, const std::string& id_suffix, const std::optional<std::string>& name_suffix,
                           MadeIds& ids) {
  if (!core::first_descendant(copy, "text-style")) return;
  rename_repeated_copy(copy, id_suffix.empty() ? name_suffix.value_or("") : "_" + id_suffix, ids);
}

}  // namespace quillomark::fcpxml_injector::detail
