#include "fcpxml_injector/mapping/duration_clamp.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fcp_time.hpp"
#include "core/numbers.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/mapping/title_notes.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "subtitle_injector/card_lanes.hpp"
#include "subtitle_injector/title_cards.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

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

// Where `title`, below the storyline item `clip` (at `offset` on the
// timeline, its own time from `start`), starts on the timeline: its offset
// counts in its parent's own time, which that parent's offset and start
// place in its own parent's, up to the item's. A title inside a compound
// clip (on the video the clip wraps) is so read where it shows.
Rational _timeline_start(const xmlNode* title, const xmlNode* clip, const Rational& offset, const Rational& start) {
  Rational at = time_attribute(title, "offset");
  for (const xmlNode* n = core::parent_element(title); n && n != clip; n = core::parent_element(n))
    at = time_attribute(n, "offset") + (at - time_attribute(n, "start"));
  return offset + (at - start);
}

// Whose a title is, which decides how far its length may change.
enum class TitleKind {
  card,          // a title card (is_noted_card): only the picture's end cuts it
  run_subtitle,  // one of the runs' own subtitles: tiled up to its bound
  other,         // anyone else's (a lower third): never lengthened
};

struct ClampedTitle {
  Rational start;  // on the timeline
  xmlNode* title;
  TitleKind kind;
  // What its lane counts in: nullptr for a title connected to the
  // storyline item itself; the element holding it for one deeper (on the
  // video a compound clip wraps), whose lanes are that element's own and
  // meet no title of another.
  const xmlNode* lanes_of;
};

// The storyline's connected titles in order of their start, and where its
// picture ends.
struct StorylineTitles {
  std::vector<ClampedTitle> titles;
  Rational picture_end;
};

// A title's lane as a number, nullopt when it is none.
std::optional<Rational> _lane_of(const xmlNode* title) {
  return core::parse_int_text(core::get_attr(title, "lane").value_or(""));
}

Rational _title_duration(const xmlNode* title) { return fcp_time_to_fraction(core::get_attr(title, "duration")); }

// Every title with a lane on the spine's title hosts, sorted by its start
// (stably), each told a card, a subtitle of the runs or another's; and the
// latest end of the spine's clips.
StorylineTitles _collect_titles(xmlNode* spine) {
  StorylineTitles found;
  // The subtitle rule's look-ups, read once for every title.
  const subtitle_injector::TitleCards rule(spine);
  for (xmlNode* clip : core::child_elements(spine)) {
    if (!is_title_host(clip)) continue;
    const Rational offset = time_attribute(clip, "offset");
    const Rational start = time_attribute(clip, "start");
    if (_is_spine_clip(clip)) {
      const Rational duration = time_attribute(clip, "duration");
      if (offset + duration > found.picture_end) found.picture_end = offset + duration;
    }
    for (xmlNode* title : core::descendants(clip, "title")) {
      if (!core::get_attr(title, "lane") || _inside_connected_item(title, clip)) continue;
      const TitleKind kind = is_noted_card(title)               ? TitleKind::card
                             : rule.is_injected_subtitle(title) ? TitleKind::run_subtitle
                                                                : TitleKind::other;
      const xmlNode* holder = core::parent_element(title);
      found.titles.push_back(
          {_timeline_start(title, clip, offset, start), title, kind, holder == clip ? nullptr : holder});
    }
  }
  std::stable_sort(found.titles.begin(), found.titles.end(),
                   [](const ClampedTitle& a, const ClampedTitle& b) { return a.start < b.start; });
  return found;
}

// What the last title may reach: the end of the picture; past it, when it
// ran past the storyline's end, what it has of its noted end, and nothing
// more.
Rational _last_bound(const ClampedTitle& t, const Rational& current, const Rational& picture_end) {
  if (const auto noted = noted_end(t.title)) return std::max(picture_end, std::min(*noted, t.start + current));
  return picture_end;
}

// New durations on the sequence's frame grid, and how many were written.
class DurationWriter {
 public:
  explicit DurationWriter(const Rational& frame) : frame_(frame) {}
  // The room from the title's start to `bound` in whole frames; nullopt
  // for less than one frame.
  std::optional<Rational> whole_frames_to(const ClampedTitle& t, const Rational& bound) const {
    const Rational room = bound - t.start;
    if (room.sign() <= 0) return std::nullopt;
    Rational target = core::floor(room / frame_) * frame_;
    if (target.is_zero()) return std::nullopt;
    return target;
  }
  void rewrite(const ClampedTitle& t, const Rational& duration) {
    core::set_attr(t.title, "duration", core::format_time(duration, core::TimeForm::reduced_with_slash));
    ++rewritten_;
  }
  int rewritten() const { return rewritten_; }

 private:
  const Rational& frame_;
  int rewritten_ = 0;
};

// The cards first: only the picture's end cuts one (after a cut, `cut`),
// and where they then stand bounds and stops the other titles.
subtitle_injector::CardLanes _clamp_cards(const StorylineTitles& found, DurationWriter& writer, bool cut) {
  std::vector<subtitle_injector::CardSpan> cards;
  for (const ClampedTitle& t : found.titles) {
    if (t.kind != TitleKind::card) continue;
    Rational current = _title_duration(t.title);
    const Rational bound = _last_bound(t, current, found.picture_end);
    const std::optional<Rational> target = writer.whole_frames_to(t, bound);
    if (cut && target && t.start + current > bound) {
      writer.rewrite(t, *target);
      current = *target;
    }
    cards.push_back({t.start, t.start + current, _lane_of(t.title)});
  }
  return subtitle_injector::CardLanes(std::move(cards));
}

// The titles that are no card, in order, each with the start of the title
// that bounds it, nullopt for none: for a subtitle of the runs the next
// one, whatever its lane; for any other title the next one on its own
// lane, so that a subtitle on another lane never shortens it.
struct BoundedTitle {
  const ClampedTitle* title;
  std::optional<Rational> next;
};
std::vector<BoundedTitle> _bounded_by_next_titles(const StorylineTitles& found) {
  std::vector<BoundedTitle> others;
  for (const ClampedTitle& t : found.titles)
    if (t.kind != TitleKind::card) others.push_back({&t, std::nullopt});
  std::map<std::pair<const xmlNode*, std::optional<Rational>>, Rational> next_on_lane;
  for (std::size_t i = others.size(); i-- > 0;) {
    const ClampedTitle& t = *others[i].title;
    const std::pair<const xmlNode*, std::optional<Rational>> lane{t.lanes_of, _lane_of(t.title)};
    if (t.kind == TitleKind::run_subtitle) {
      if (i + 1 < others.size()) others[i].next = others[i + 1].title->start;
    } else if (const auto next = next_on_lane.find(lane); next != next_on_lane.end()) {
      others[i].next = next->second;
    }
    next_on_lane.insert_or_assign(lane, t.start);
  }
  return others;
}

// A title that runs past its bound is cut to it. With tiling, a subtitle of
// the runs is also set to its bound (lengthened, or evened to whole
// frames) unless a card stops it first; no other title is ever lengthened.
void _fit_to_bound(const RunState& st, const ClampedTitle& t, const Rational& current, const Rational& bound,
                   const subtitle_injector::CardLanes& cards, DurationWriter& writer) {
  const std::optional<Rational> target = writer.whole_frames_to(t, bound);
  if (!target) return;
  const Rational end = t.start + current;
  if (end > bound) {
    writer.rewrite(t, *target);
    return;
  }
  if (!st.subtitle_tiling || t.kind != TitleKind::run_subtitle) return;
  const std::optional<Rational> reach = cards.reach_from(end);
  if (!reach || *reach >= bound) {
    if (*target != current) writer.rewrite(t, *target);
  } else if (const auto lengthened = writer.whole_frames_to(t, *reach); lengthened && *lengthened > current) {
    writer.rewrite(t, *lengthened);
  }
}

}  // namespace

int clamp_subtitle_durations(const RunState& st, xmlNode* spine) {
  const StorylineTitles found = _collect_titles(spine);
  DurationWriter writer(st.frame.duration());
  // A run that cuts nothing changes no time of a title it did not write:
  // the cards and the user's titles only bound the run's subtitles.
  const subtitle_injector::CardLanes cards = _clamp_cards(found, writer, st.storyline_cut);
  for (const BoundedTitle& b : _bounded_by_next_titles(found)) {
    const ClampedTitle& t = *b.title;
    const Rational current = _title_duration(t.title);
    if (!st.storyline_cut && t.kind != TitleKind::run_subtitle) continue;
    Rational bound = b.next ? *b.next : _last_bound(t, current, found.picture_end);
    // One item a lane: a title a cut carried whole onto the lane of a card
    // that follows it still ends where that card begins. A card's lane is
    // the storyline's: a title deeper in a compound clip never meets it.
    if (const auto card = t.lanes_of ? std::nullopt : cards.next_on_lane_after(_lane_of(t.title), t.start);
        card && *card < bound)
      bound = *card;
    _fit_to_bound(st, t, current, bound, cards, writer);
  }
  return writer.rewritten();
}

}  // namespace quillomark::fcpxml_injector::detail
