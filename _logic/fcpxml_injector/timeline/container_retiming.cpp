#include "fcpxml_injector/timeline/container_retiming.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/connected_contents.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/piece_sound.hpp"
#include "fcpxml_injector/timeline/tree_edits.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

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
// lower third on the picture it wraps), each with its copy in the child's
// copy: paired as the copy was made, before anything in the copy changes
// (a fade the piece does not keep leaves with its adjustment, and the
// children after it move up).
struct HeldTitle {
  const xmlNode* original;
  xmlNode* copy;
};
std::vector<HeldTitle> _held_titles(const xmlNode* original, xmlNode* copy) {
  std::vector<HeldTitle> held;
  const std::vector<xmlNode*> originals = core::child_elements(original);
  const std::vector<xmlNode*> copies = core::child_elements(copy);
  if (originals.size() != copies.size()) throw std::logic_error("container child copy differs from its original");
  for (std::size_t i = 0; i < originals.size(); ++i) {
    if (!core::is_element(originals[i], "title") || !core::get_attr(originals[i], "lane")) continue;
    if (!core::is_element(copies[i], "title")) throw std::logic_error("container child copy differs from its original");
    held.push_back({originals[i], copies[i]});
  }
  return held;
}

// Each held title shows over a stretch of the container's time, as the
// child's offset and start place it, and a compound clip shows nothing of
// what it holds outside its own span: each piece carries the part of it
// that the piece's picture (`shown`, of the container's time) shows, so
// between them the pieces show the moments of it the cut keeps, one after
// another where they land, and a piece that shows none of it carries none.
void _cut_held_titles(const RunState& st, const xmlNode* original, const std::vector<HeldTitle>& held,
                      const OwnStretch& shown) {
  // The picture in the child's own time.
  const Rational into_child = time_attribute(original, "start") - time_attribute(original, "offset");
  const OwnStretch in_child{shown.from + into_child, shown.to + into_child};
  for (const HeldTitle& title : held) {
    const Placed placed{time_attribute(title.original, "offset"),
                        fcp_time_to_fraction(core::get_attr(title.original, "duration")),
                        time_attribute(title.original, "start")};
    const OwnStretch part = _shown(placed, in_child);
    if (part.to <= part.from) {
      remove_with_blank_before(title.copy);
      continue;
    }
    _cut_to(st, title.copy, placed, part);
  }
}

// Where `title`, connected to the child `holder` of the container, shows
// in the container's time.
OwnStretch _shown_in_container(const xmlNode* holder, const xmlNode* title) {
  const Rational from =
      time_attribute(holder, "offset") + time_attribute(title, "offset") - time_attribute(holder, "start");
  return {from, from + fcp_time_to_fraction(core::get_attr(title, "duration"))};
}

// The item of the piece that plays at `at` of the container's time: of
// what it plays (its video, audio, nested clips and gaps, lying one after
// another), the one whose stretch holds `at`, else the first that ends
// after it, else the last; none where it plays nothing.
xmlNode* _played_at(xmlNode* piece, const Rational& at, const Rational& container_end) {
  xmlNode* last = nullptr;
  for (xmlNode* child : core::child_elements(piece)) {
    if (!_is_cut_child(child) || core::get_attr(child, "lane")) continue;
    const Rational offset = time_attribute(child, "offset");
    const auto duration = core::get_attr(child, "duration");
    const Rational end = duration ? offset + fcp_time_to_fraction(*duration) : container_end;
    if (at < end) return child;
    last = child;
  }
  return last;
}

}  // namespace

void carry_titles_of_unplayed(const RunState& st, const xmlNode* original, xmlNode* piece, const OwnStretch& picture,
                              const Rational& container_end, const std::string& id_suffix,
                              const std::optional<std::string>& name_suffix, MadeIds* ids) {
  if (!_is_cut_child(original) || core::is_element(original, "clip")) return;
  for (const xmlNode* title : core::child_elements(original, "title")) {
    if (!core::get_attr(title, "lane")) continue;
    const OwnStretch whole = _shown_in_container(original, title);
    const OwnStretch part{std::max(whole.from, picture.from), std::min(whole.to, picture.to)};
    if (part.to <= part.from) continue;
    xmlNode* host = _played_at(piece, part.from, container_end);
    if (!host) continue;
    core::XmlNodePtr copy = core::deep_copy(title, piece->doc);
    const Rational offset = time_attribute(host, "start") + part.from - time_attribute(host, "offset");
    core::set_attr(copy.get(), "offset", frame_or_reduced_time_text(st, offset));
    core::set_attr(copy.get(), "start",
                   frame_or_reduced_time_text(st, time_attribute(title, "start") + part.from - whole.from));
    core::set_attr(copy.get(), "duration", frame_or_reduced_time_text(st, part.to - part.from));
    if (ids) rename_container_copy(copy.get(), id_suffix, name_suffix, *ids);
    // Among what the host holds on its lanes, in the order they begin, on
    // a line of its own as the title stood in what held it.
    xmlNode* before = nullptr;
    for (xmlNode* held : core::child_elements(host))
      if (core::get_attr(held, "lane") && time_attribute(held, "offset") > offset) {
        before = held;
        break;
      }
    insert_on_own_line(host, std::move(copy), before, blank_before(title), closing_blank(original));
  }
}

bool scale_child_durations(const RunState& st, const xmlNode* original, xmlNode* copy, const OwnStretch& window,
                           const Rational& container_end, const std::optional<OwnStretch>& picture) {
  if (!_is_cut_child(original)) return true;
  Placed placed{time_attribute(original, "offset"), Rational(), time_attribute(original, "start")};
  const auto duration = core::get_attr(original, "duration");
  placed.duration = duration ? fcp_time_to_fraction(*duration) : container_end - placed.offset;
  const OwnStretch shown = _shown(placed, window);
  if (shown.to <= shown.from) return false;
  const bool nested = core::is_element(original, "clip");
  const std::vector<HeldTitle> held = nested ? std::vector<HeldTitle>() : _held_titles(original, copy);
  _cut_to(st, copy, placed, shown);
  const Rational into = shown.from - placed.offset;
  PieceStretch stretch{placed.start + into, placed.start + into + (shown.to - shown.from), shown.from <= placed.offset,
                       shown.to >= placed.offset + placed.duration};
  share_piece_sound(sound_of(original), stretch, copy);
  if (nested) cut_held_items(st, original, {copy}, {played_stretch(st, copy)});
  else _cut_held_titles(st, original, held, picture.value_or(window));
  return true;
}

bool retime_container_caption(const RunState& st, xmlNode* caption, const OwnStretch& window) {
  const Placed placed{time_attribute(caption, "offset"), fcp_time_to_fraction(core::get_attr(caption, "duration")),
                      time_attribute(caption, "start")};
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
