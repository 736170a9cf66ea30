#include "fcpxml_injector/timeline/connected_contents.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/constants.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/piece_sound.hpp"
#include "fcpxml_injector/timeline/ranged_items.hpp"
#include "fcpxml_injector/timeline/tree_edits.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

// Elements that play over a stretch of their parent's time.
constexpr std::array<std::string_view, 12> STRETCH_TAGS{"asset-clip", "audio",        "caption", "clip",
                                                        "gap",        "live-drawing", "mc-clip", "ref-clip",
                                                        "sync-clip",  "title",        "video",   "video-clip"};

// An item held that can be cut: it plays over a stretch and says how long.
// One without a duration (an asset clip playing its whole asset) is left
// as it is.
bool _is_cuttable_held(const xmlNode* n) {
  const std::string_view tag = core::node_name(n);
  return std::find(STRETCH_TAGS.begin(), STRETCH_TAGS.end(), tag) != STRETCH_TAGS.end() &&
         core::get_attr(n, "duration").has_value();
}

bool _is_held_marker(const xmlNode* n) {
  return core::is_element(n, "marker") || core::is_element(n, "chapter-marker");
}

std::vector<xmlNode*> _cuttable_children(const xmlNode* parent) {
  std::vector<xmlNode*> out;
  for (xmlNode* c : core::child_elements(parent))
    if (_is_cuttable_held(c)) out.push_back(c);
  return out;
}

std::vector<xmlNode*> _marker_children(const xmlNode* parent) {
  std::vector<xmlNode*> out;
  for (xmlNode* c : core::child_elements(parent))
    if (_is_held_marker(c)) out.push_back(c);
  return out;
}

SrcFrames _held_frames(const RunState& st, const xmlNode* n, std::string_view name) {
  return fcp_time_to_src_frames(st, core::get_attr(n, name).value_or("0s"));
}

// Where one marker of a held item goes: the copy and, when it moves, the
// frame it moves to.
struct MarkerPlace {
  std::size_t copy;
  std::optional<SrcFrames> moved_to;
};

// The item's direct markers over its copies (`copies[k]` shows `windows[k]`
// of its time, the copies in order of that time): each stays on the copy
// that shows it, moves to the first frame of the next copy when no copy
// shows it, or to the last copy's last frame after every copy.
void _place_markers(const RunState& st, const xmlNode* item, const std::vector<xmlNode*>& copies,
                    const std::vector<SrcRange>& windows) {
  const std::vector<xmlNode*> markers = _marker_children(item);
  if (markers.empty()) return;
  std::optional<std::size_t> last;
  for (std::size_t k = 0; k < copies.size(); ++k)
    if (copies[k]) last = k;
  if (!last) return;
  std::vector<MarkerPlace> places;
  places.reserve(markers.size());
  for (const xmlNode* m : markers) {
    const SrcFrames at = _held_frames(st, m, "start");
    std::optional<MarkerPlace> place;
    for (std::size_t k = 0; k < copies.size() && !place; ++k) {
      if (!copies[k] || windows[k].end <= at) continue;
      place = MarkerPlace{k, at >= windows[k].start ? std::nullopt : std::optional<SrcFrames>(windows[k].start)};
    }
    places.push_back(place.value_or(MarkerPlace{*last, windows[*last].end - SrcFrames(1)}));
  }
  for (std::size_t k = 0; k < copies.size(); ++k) {
    if (!copies[k]) continue;
    const std::vector<xmlNode*> copied = _marker_children(copies[k]);
    if (copied.size() != markers.size()) throw std::logic_error("held item copy differs from its original");
    for (std::size_t i = 0; i < copied.size(); ++i) {
      if (places[i].copy != k) remove_with_blank_before(copied[i]);
      else if (places[i].moved_to) core::set_attr(copied[i], "start", frames_to_fcp_time(st, *places[i].moved_to));
    }
  }
}

// A connected compound clip's keywords, ratings and analysis, in each of
// its copies: cut to the stretch of the clip's own time that copy shows,
// or left out of a copy that shows none of them, as a storyline piece's
// are. A copy without a duration is left as it is.
void _cut_ranged_items(const RunState& st, const xmlNode* original, const std::vector<xmlNode*>& copies) {
  if (!core::is_element(original, "clip") || !core::get_attr(original, "lane")) return;
  const Rational own_start = time_attribute(original, "start");
  for (xmlNode* copy : copies) {
    const auto duration = copy ? core::get_attr(copy, "duration") : std::nullopt;
    if (!duration) continue;
    const Rational from = time_attribute(copy, "start");
    const Rational to = from + fcp_time_to_fraction(*duration);
    for (xmlNode* item : core::child_elements(copy))
      if (is_ranged_item_tag(core::node_name(item)) && !cut_ranged_item(st, item, own_start, from, to))
        remove_with_blank_before(item);
  }
}

}  // namespace

SrcRange shown_stretch(const RunState& st, const xmlNode* piece) {
  const SrcFrames start = _held_frames(st, piece, "start");
  return {start, start + _held_frames(st, piece, "duration")};
}

SrcRange played_stretch(const RunState& st, const xmlNode* piece) {
  SrcRange played = shown_stretch(st, piece);
  const auto audio_start = core::get_attr(piece, "audioStart");
  const auto audio_duration = core::get_attr(piece, "audioDuration");
  if ((!audio_start && !audio_duration) || core::get_attr(piece, "srcEnable") == "video") return played;
  const Rational& frame = st.frame.duration();
  const Rational start = time_attribute(piece, "start");
  const Rational from = audio_start ? fcp_time_to_fraction(*audio_start) : start;
  const Rational to = from + (audio_duration ? fcp_time_to_fraction(*audio_duration)
                                             : fcp_time_to_fraction(core::get_attr(piece, "duration")));
  played.start = std::min(played.start, SrcFrames(whole_frames(core::floor(from / frame))));
  played.end = std::max(played.end, SrcFrames(whole_frames(core::ceil(to / frame))));
  return played;
}

void cut_held_items(const RunState& st, const xmlNode* original, const std::vector<xmlNode*>& copies,
                    const std::vector<SrcRange>& windows) {
  _cut_ranged_items(st, original, copies);
  const std::vector<xmlNode*> items = _cuttable_children(original);
  if (items.empty()) return;
  std::vector<std::vector<xmlNode*>> in_copies(copies.size());
  for (std::size_t k = 0; k < copies.size(); ++k) {
    if (!copies[k]) continue;
    in_copies[k] = _cuttable_children(copies[k]);
    if (in_copies[k].size() != items.size()) throw std::logic_error("held item copy differs from its original");
  }
  for (std::size_t j = 0; j < items.size(); ++j) {
    const xmlNode* item = items[j];
    const SrcFrames offset = _held_frames(st, item, "offset");
    const SrcFrames duration = _held_frames(st, item, "duration");
    const SrcFrames start = _held_frames(st, item, "start");
    const ElementSound sound = sound_of(item);
    std::vector<xmlNode*> item_copies(copies.size(), nullptr);
    std::vector<SrcRange> item_windows(copies.size());  // what each copy shows
    std::vector<SrcRange> item_played(copies.size());   // and plays, its sound included
    for (std::size_t k = 0; k < copies.size(); ++k) {
      if (!copies[k]) continue;
      xmlNode* copy = in_copies[k][j];
      const SrcRange shown = intersection(SrcRange{offset, offset + duration}, windows[k]);
      if (shown.empty()) {
        remove_with_blank_before(copy);
        continue;
      }
      const SrcFrames into = shown.start - offset;
      if (into != SrcFrames()) {
        core::set_attr(copy, "offset", frames_to_fcp_time(st, shown.start));
        core::set_attr(copy, "start", frames_to_fcp_time(st, start + into));
      }
      if (shown.length() != duration) core::set_attr(copy, "duration", frames_to_fcp_time(st, shown.length()));
      // Its sound goes with its pieces as a clip's does: each plays only
      // the part its stretch stands for.
      share_cut_piece_sound(st, sound, start, duration, start + into, shown.length(), copy);
      item_copies[k] = copy;
      item_windows[k] = {start + into, start + into + shown.length()};
      item_played[k] = played_stretch(st, copy);
    }
    _place_markers(st, item, item_copies, item_windows);
    cut_held_items(st, item, item_copies, item_played);
  }
}

}  // namespace quillomark::fcpxml_injector::detail
