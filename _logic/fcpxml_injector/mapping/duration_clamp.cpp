#include "fcpxml_injector/mapping/duration_clamp.hpp"

#include <algorithm>
#include <vector>

#include "core/fcp_time.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"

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

}  // namespace

int clamp_subtitle_durations(const RunState& st, xmlNode* spine) {
  struct Placed {
    Rational start;  // on the timeline
    xmlNode* title;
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
      titles.push_back({offset + (_time_or_zero(title, "offset") - start), title});
    }
  }
  std::stable_sort(titles.begin(), titles.end(), [](const Placed& a, const Placed& b) { return a.start < b.start; });

  const Rational& frame = st.frame.duration();
  int rewritten = 0;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const Rational& start = titles[i].start;
    const Rational& bound = i + 1 < titles.size() ? titles[i + 1].start : picture_end;
    xmlNode* title = titles[i].title;
    const Rational current = fcp_time_to_fraction(core::get_attr(title, "duration"));
    const Rational room = bound - start;
    if (room.sign() <= 0) continue;
    const Rational target = core::floor(room / frame) * frame;
    if (target.is_zero()) continue;
    const bool rewrite = st.subtitle_tiling ? target != current : start + current > bound;
    if (!rewrite) continue;
    core::set_attr(title, "duration", core::format_time(target, core::TimeForm::reduced_with_slash));
    ++rewritten;
  }
  return rewritten;
}

}  // namespace quillomark::fcpxml_injector::detail
