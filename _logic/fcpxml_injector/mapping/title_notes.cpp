#include "fcpxml_injector/mapping/title_notes.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/fcp_time.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "subtitle_injector/title_cards.hpp"

namespace quillomark::fcpxml_injector::detail {

namespace {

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
    return time_attribute(n, name);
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

}  // namespace

bool is_title_host(const xmlNode* n) {
  return core::is_element(n, "asset-clip") || core::is_element(n, "mc-clip") || core::is_element(n, "clip") ||
         core::is_element(n, "gap");
}

void drop_input_notes(xmlNode* root) { subtitle_injector::remove_run_notes(root); }

void note_titles(xmlNode* spine) {
  const std::optional<Rational> story_end = _storyline_end(spine);
  const subtitle_injector::TitleCards cards(spine);
  for (const xmlNode* item : core::child_elements(spine)) {
    if (!is_title_host(item)) continue;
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

bool is_noted_card(const xmlNode* title) { return core::get_attr(title, TITLE_CARD_NOTE).has_value(); }

std::optional<Rational> noted_end(const xmlNode* title) {
  const auto note = core::get_attr(title, TITLE_END_NOTE);
  if (!note) return std::nullopt;
  return fcp_time_to_fraction(*note);
}

std::optional<Rational> move_title_end_notes(xmlNode* spine, const Rational& by) {
  std::optional<Rational> latest;
  for (xmlNode* title : core::descendants(spine, "title")) {
    const std::optional<Rational> noted = noted_end(title);
    if (!noted) continue;
    const Rational end = *noted + by;
    core::set_attr(title, TITLE_END_NOTE, reduced_time_text(end));
    if (!latest || end > *latest) latest = end;
  }
  return latest;
}

void forget_title_end_notes(xmlNode* spine) {
  for (xmlNode* title : core::descendants(spine, "title")) core::remove_attr(title, TITLE_END_NOTE);
}

void forget_title_notes(xmlNode* node) { subtitle_injector::remove_run_notes(node); }

}  // namespace quillomark::fcpxml_injector::detail
