#include "fcpxml_injector/mapping/duration_clamp.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/fcp_time.hpp"
#include "core/numbers.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/mapping/title_notes.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

Rational _time_or_zero(const xmlNode* n, std::string_view name) {
  return fcp_time_to_fraction(core::get_attr(n, name).value_or("0s"));
}

bool _is_spine_clip(const xmlNode* n) {
  return core::is_element(n, "asset-clip") || core::is_element(n, "mc-clip") || core::is_element(n, "clip");
}

// A title inside an item connected to `clip` (between them an element on a
// lane): its offset counts in that item's own time, not the clip's, so it
// has no place among the clip's titles; the item's own stretch bounds it.
bool _inside_connected_item(const xmlNode* title, const xmlNode* clip) {
  for (const xmlNode* n = core::parent_element(title); n && n != clip; n = core::parent_element(n))
    if (core::get_attr(n, "lane")) return true;
  return false;
}

struct ClampedTitle {
  Rational start;  // on the timeline
  xmlNode* title;
  bool card;
};

// A title's lane as a number, nullopt when it is none.
std::optional<Rational> _lane_of(const xmlNode* title) {
  return core::parse_int_text(core::get_attr(title, "lane").value_or(""));
}

Rational _title_duration(const xmlNode* title) { return fcp_time_to_fraction(core::get_attr(title, "duration")); }

// What the last title may reach: the end of the picture; past it, when it
// ran past the storyline's end, what it has of its noted end, and nothing
// more.
Rational _last_bound(const ClampedTitle& t, const Rational& current, const Rational& picture_end) {
  if (const auto noted = noted_end(t.title)) return std::max(picture_end, std::min(*noted, t.start + current));
  return picture_end;
}

// Where the cards show, added in order of their start, with the furthest
// end reached so far: how far the tiling may carry a title is two binary
// searches, however many cards and titles there are.
class CardSpans {
 public:
  void add(const Rational& start, const Rational& end) {
    starts_.push_back(start);
    reach_.push_back(reach_.empty() || end > reach_.back() ? end : reach_.back());
  }
  // How far a title that ends at `end` may be lengthened without running
  // onto a card: to the first card that begins at or after `end`; not at
  // all (`end` itself) when `end` lies over a card; nullopt when no card
  // stops it.
  std::optional<Rational> reach_from(const Rational& end) const {
    const std::size_t before = std::lower_bound(starts_.begin(), starts_.end(), end) - starts_.begin();
    if (before > 0 && reach_[before - 1] > end) return end;
    if (before < starts_.size()) return starts_[before];
    return std::nullopt;
  }

 private:
  std::vector<Rational> starts_;  // ascending
  std::vector<Rational> reach_;   // running maximum of the ends
};

// The starts of the cards on each lane, ascending. Two items overlapping on
// one lane leave the editor's picture undefined there: a title a cut
// carried whole onto the lane of a card that follows it (one the run did
// not place over the card) still ends where that card begins.
class CardStartsByLane {
 public:
  void add(const std::optional<Rational>& lane, const Rational& start) {
    if (lane) starts_[*lane].push_back(start);
  }
  bool empty() const { return starts_.empty(); }
  // The first card on `lane` that begins after `start`.
  std::optional<Rational> next_after(const std::optional<Rational>& lane, const Rational& start) const {
    if (!lane) return std::nullopt;
    const auto it = starts_.find(*lane);
    if (it == starts_.end()) return std::nullopt;
    const auto next = std::upper_bound(it->second.begin(), it->second.end(), start);
    if (next == it->second.end()) return std::nullopt;
    return *next;
  }

 private:
  std::map<Rational, std::vector<Rational>> starts_;
};

}  // namespace

int clamp_subtitle_durations(const RunState& st, xmlNode* spine) {
  Rational picture_end;
  std::vector<ClampedTitle> titles;
  for (xmlNode* clip : core::child_elements(spine)) {
    if (!is_title_host(clip)) continue;
    const Rational offset = _time_or_zero(clip, "offset");
    const Rational start = _time_or_zero(clip, "start");
    if (_is_spine_clip(clip)) {
      const Rational duration = _time_or_zero(clip, "duration");
      if (offset + duration > picture_end) picture_end = offset + duration;
    }
    for (xmlNode* title : core::descendants(clip, "title")) {
      if (!core::get_attr(title, "lane") || _inside_connected_item(title, clip)) continue;
      titles.push_back({offset + (_time_or_zero(title, "offset") - start), title, is_noted_card(title)});
    }
  }
  std::stable_sort(titles.begin(), titles.end(),
                   [](const ClampedTitle& a, const ClampedTitle& b) { return a.start < b.start; });

  const Rational& frame = st.frame.duration();
  int rewritten = 0;
  // The room from the title's start to `bound` in whole frames; nullopt
  // for less than one frame.
  const auto whole_frames_to = [&](const ClampedTitle& t, const Rational& bound) -> std::optional<Rational> {
    const Rational room = bound - t.start;
    if (room.sign() <= 0) return std::nullopt;
    Rational target = core::floor(room / frame) * frame;
    if (target.is_zero()) return std::nullopt;
    return target;
  };
  const auto rewrite = [&](const ClampedTitle& t, const Rational& duration) {
    core::set_attr(t.title, "duration", core::format_time(duration, core::TimeForm::reduced_with_slash));
    ++rewritten;
  };

  // The cards first: only the picture's end cuts one, and where they then
  // stand stops the tiling of the other titles.
  CardSpans cards;
  CardStartsByLane card_lanes;
  std::vector<const ClampedTitle*> others;
  for (const ClampedTitle& t : titles) {
    if (!t.card) {
      others.push_back(&t);
      continue;
    }
    Rational current = _title_duration(t.title);
    const Rational bound = _last_bound(t, current, picture_end);
    const std::optional<Rational> target = whole_frames_to(t, bound);
    if (target && t.start + current > bound) {
      rewrite(t, *target);
      current = *target;
    }
    cards.add(t.start, t.start + current);
    card_lanes.add(_lane_of(t.title), t.start);
  }

  for (std::size_t i = 0; i < others.size(); ++i) {
    const ClampedTitle& t = *others[i];
    const Rational current = _title_duration(t.title);
    Rational bound = i + 1 < others.size() ? others[i + 1]->start : _last_bound(t, current, picture_end);
    if (!card_lanes.empty())
      if (const auto card = card_lanes.next_after(_lane_of(t.title), t.start); card && *card < bound) bound = *card;
    const std::optional<Rational> target = whole_frames_to(t, bound);
    if (!target) continue;
    const Rational end = t.start + current;
    if (end > bound) {
      rewrite(t, *target);
      continue;
    }
    if (!st.subtitle_tiling) continue;
    // Tiled up to its bound (lengthened, or evened to whole frames),
    // unless a card stops it first.
    const std::optional<Rational> reach = cards.reach_from(end);
    if (!reach || *reach >= bound) {
      if (*target != current) rewrite(t, *target);
    } else if (const auto lengthened = whole_frames_to(t, *reach); lengthened && *lengthened > current) {
      rewrite(t, *lengthened);
    }
  }
  return rewritten;
}

}  // namespace quillomark::fcpxml_injector::detail
