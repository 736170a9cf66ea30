#include "fcpxml_injector/mapping/duration_clamp.hpp"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "core/fcp_time.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "subtitle_injector/title_cards.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

Rational _time_or_zero(const xmlNode* n, std::string_view name) {
  return fcp_time_to_fraction(core::get_attr(n, name).value_or("0s"));
}

bool _is_spine_clip(const xmlNode* n) {
  return core::is_element(n, "asset-clip") || core::is_element(n, "mc-clip") || core::is_element(n, "clip");
}

// A gap shows no picture of its own, but the titles connected to it show
// like any other: they bound the title before them and are bounded in turn.
bool _hosts_titles(const xmlNode* n) { return _is_spine_clip(n) || core::is_element(n, "gap"); }

// A title inside an item connected to `clip` (between them an element on a
// lane): its offset counts in that item's own time, not the clip's, so it
// has no place among the clip's titles; the item's own stretch bounds it.
bool _inside_connected_item(const xmlNode* title, const xmlNode* clip) {
  for (const xmlNode* n = core::parent_element(title); n && n != clip; n = core::parent_element(n))
    if (core::get_attr(n, "lane")) return true;
  return false;
}

std::optional<Rational> _noted_end(const xmlNode* title) {
  const auto note = core::get_attr(title, TITLE_END_NOTE);
  if (!note) return std::nullopt;
  return fcp_time_to_fraction(*note);
}

// The titles notes go on: those with a lane connected to the item.
std::vector<xmlNode*> _connected_titles(const xmlNode* item) {
  std::vector<xmlNode*> titles;
  for (xmlNode* title : core::child_elements(item, "title"))
    if (core::get_attr(title, "lane")) titles.push_back(title);
  return titles;
}

// A time as the clamp reads it, or nullopt where it cannot be read: the
// notes are made before the mode runs, and a time the clamp cannot read is
// the clamp's to report, at its own step of the run.
std::optional<Rational> _readable(const xmlNode* n, std::string_view name) {
  try {
    return _time_or_zero(n, name);
  } catch (const core::TimeTextError&) {
  } catch (const core::DivisionByZero&) {
  }
  return std::nullopt;
}

// The latest end of the spine's children, empty gaps included; nullopt when
// one cannot be read.
std::optional<Rational> _storyline_end(const xmlNode* spine) {
  Rational end;
  for (const xmlNode* item : core::child_elements(spine)) {
    const auto offset = _readable(item, "offset");
    const auto duration = _readable(item, "duration");
    if (!offset || !duration) return std::nullopt;
    end = std::max(end, *offset + *duration);
  }
  return end;
}

void _forget(xmlNode* spine, std::initializer_list<std::string_view> notes) {
  for (xmlNode* title : core::descendants(spine, "title"))
    for (std::string_view note : notes) core::remove_attr(title, note);
}

}  // namespace

int clamp_subtitle_durations(const RunState& st, xmlNode* spine) {
  struct Placed {
    Rational start;  // on the timeline
    xmlNode* title;
    bool card;
  };
  Rational picture_end;
  std::vector<Placed> titles;
  for (xmlNode* clip : core::child_elements(spine)) {
    if (!_hosts_titles(clip)) continue;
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
  std::stable_sort(titles.begin(), titles.end(), [](const Placed& a, const Placed& b) { return a.start < b.start; });

  const Rational& frame = st.frame.duration();
  int rewritten = 0;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const Rational& start = titles[i].start;
    xmlNode* title = titles[i].title;
    const Rational current = fcp_time_to_fraction(core::get_attr(title, "duration"));
    Rational bound = picture_end;
    if (i + 1 < titles.size()) {
      bound = titles[i + 1].start;
    } else if (const auto noted = _noted_end(title)) {
      // Past the picture it keeps what it has of its noted end, and gains
      // nothing there.
      bound = std::max(picture_end, std::min(*noted, start + current));
    }
    const Rational room = bound - start;
    if (room.sign() <= 0) continue;
    const Rational target = core::floor(room / frame) * frame;
    if (target.is_zero()) continue;
    const bool rewrite = st.subtitle_tiling && !titles[i].card ? target != current : start + current > bound;
    if (!rewrite) continue;
    core::set_attr(title, "duration", core::format_time(target, core::TimeForm::reduced_with_slash));
    ++rewritten;
  }
  return rewritten;
}

void note_titles(xmlNode* spine) {
  const std::optional<Rational> story_end = _storyline_end(spine);
  const subtitle_injector::TitleCards cards(spine);
  for (const xmlNode* item : core::child_elements(spine)) {
    if (!_hosts_titles(item)) continue;
    const auto origin = _readable(item, "offset");
    const auto start = _readable(item, "start");
    for (xmlNode* title : _connected_titles(item)) {
      if (cards.is_title_card(title)) core::set_attr(title, TITLE_CARD_NOTE, "1");
      if (!story_end || !origin || !start || !core::get_attr(title, "duration")) continue;
      const auto offset = _readable(title, "offset");
      const auto duration = _readable(title, "duration");
      if (!offset || !duration) continue;
      const Rational end = *origin + (*offset - *start) + *duration;
      if (end > *story_end) core::set_attr(title, TITLE_END_NOTE, reduced_time_text(end));
    }
  }
}

std::optional<Rational> move_title_end_notes(xmlNode* spine, const Rational& by) {
  std::optional<Rational> latest;
  for (xmlNode* title : core::descendants(spine, "title")) {
    const std::optional<Rational> noted = _noted_end(title);
    if (!noted) continue;
    const Rational end = *noted + by;
    core::set_attr(title, TITLE_END_NOTE, reduced_time_text(end));
    if (!latest || end > *latest) latest = end;
  }
  return latest;
}

bool is_noted_card(const xmlNode* title) { return core::get_attr(title, TITLE_CARD_NOTE).has_value(); }

void forget_title_end_notes(xmlNode* spine) { _forget(spine, {TITLE_END_NOTE}); }

void forget_title_notes(xmlNode* node) { _forget(node, {TITLE_CARD_NOTE, TITLE_END_NOTE}); }

}  // namespace quillomark::fcpxml_injector::detail
