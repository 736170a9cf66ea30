#include "extract_chapter_markers/marker_extraction.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/escape_controls.hpp"
#include "core/fcp_time.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/project_timeline.hpp"
#include "core/text.hpp"
#include "core/time_refusal.hpp"

namespace quillomark::extract_chapter_markers {

namespace {

// A time attribute; one that cannot be read is refused by its element and
// attribute.
double _time_attr(const xmlNode* el, std::string_view name) {
  return core::read_time_attribute(el, name, [&] {
    try {
      return fcp_time_to_sec(core::get_attr(el, name).value_or("0s"));
    } catch (const core::DivisionByZero& e) {
      throw ZeroDenominatorTime(core::unreadable_time_at(el, name, e).value_or(e.what()));
    }
  });
}

// Elements with a time of their own: a child's time becomes the parent's
// time as offset + (time - start). A storyline (spine) or an audition lays
// its items out in its parent's time and converts nothing.
bool _has_own_time(const xmlNode* el) {
  static constexpr std::string_view TIMED[] = {"asset-clip", "mc-clip", "clip",  "ref-clip", "sync-clip", "gap",
                                               "title",      "audio",   "video", "live-drawing", "caption", "transition"};
  const std::string_view name = core::node_name(el);
  return std::find(std::begin(TIMED), std::end(TIMED), name) != std::end(TIMED);
}

// Where the marker plays: its start converted through every enclosing item
// up to the storyline, then counted from the sequence's start timecode (the
// zero from which every time the tools exchange counts).
double _timeline_position(const xmlNode* marker) {
  double t = _time_attr(marker, "start");
  for (const xmlNode* p = core::parent_element(marker); p != nullptr; p = core::parent_element(p)) {
    if (core::node_name(p) == "sequence") return t - _time_attr(p, "tcStart");
    if (_has_own_time(p)) t = _time_attr(p, "offset") + (t - _time_attr(p, "start"));
  }
  return t;
}

}  // namespace

double fcp_time_to_sec(std::string_view text) {
  const double seconds = core::parse_time_seconds(text, core::TimeGrammar::chapter_marker);
  if (std::fabs(seconds) > MAX_TIME_SEC)
    throw core::TimeTextError(core::TimeGrammar::chapter_marker, core::TimeTextError::Reason::out_of_range,
                              "시간 값이 범위를 벗어남: '" + core::escape_controls(text) + "'");
  return seconds;
}

std::vector<ChapterEntry> extract_chapters(const xmlNode* root) {
  // Only markers on the project's storyline are on its timeline: those in a
  // compound clip's own storyline in the resources stand at the compound's
  // local times, which play nowhere as such. A document without any
  // sequence has no storyline to choose among: every marker counts.
  const xmlNode* scope = core::project_sequence(root);
  if (scope == nullptr) scope = root;
  std::vector<const xmlNode*> markers;
  if (core::is_element(scope, "chapter-marker")) markers.push_back(scope);
  for (const xmlNode* m : core::descendants(scope, "chapter-marker")) markers.push_back(m);

  std::vector<ChapterEntry> entries;
  for (const xmlNode* marker : markers) {
    std::string title = core::strip(core::get_attr(marker, "value").value_or(""));
    if (title.empty()) continue;
    const double position = std::max(_timeline_position(marker), 0.0);
    entries.push_back({core::round_to(position, 3), std::move(title)});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ChapterEntry& a, const ChapterEntry& b) { return a.start_sec < b.start_sec; });

  std::vector<ChapterEntry> unique;
  std::set<double> seen;
  for (ChapterEntry& e : entries)
    if (seen.insert(core::round_to(e.start_sec, 2)).second) unique.push_back(std::move(e));
  return unique;
}

std::vector<ChapterEntry> extract_chapters(const std::filesystem::path& path) {
  // An unreadable timeline (one over the document size limit included) is
  // a parse failure like one that is not XML.
  const core::XmlDocPtr doc = core::parse_xml_file(path);
  return extract_chapters(core::root_element(doc.get()));
}

}  // namespace quillomark::extract_chapter_markers
