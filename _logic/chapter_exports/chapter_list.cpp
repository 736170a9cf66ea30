/*
 * Turns the sorted chapter markers of one clip into chapter spans in seconds, then into the
 * chapters JSON document. build_chapter_list keeps only chapters with a length and reports what it
 * dropped. chapters_document serializes the kept list, so chapter_count always equals the number
 * of chapters written.
 */
#include "chapter_exports/chapter_list.hpp"

#include <algorithm>

#include "core/json.hpp"

namespace quillomark::chapter_exports {

ChapterList build_chapter_list(const std::vector<ChapterMarkerEntry>& markers, const core::Rational& clip_dur) {
  // A negative clip duration is raised to 0 so std::clamp gets lo <= hi; a chapter's start then
  // never passes the clip's end.
  const core::Rational end = std::max(clip_dur, core::Rational(0));
  std::vector<ChapterMarkerEntry> kept;
  for (const ChapterMarkerEntry& m : markers) kept.push_back({std::clamp(m.start, core::Rational(0), end), m.title});

  ChapterList out;
  if (kept.size() >= 2) {
    // Only the gap between the first two clamped starts is tested, for example 0 and 1.2 gives 1.2
    // <= 1.5, so the first marker goes.
    const double lead = kept[1].start.to_double() - kept[0].start.to_double();
    if (lead <= LEAD_SKIP_SEC) {
      out.dropped_lead = lead;
      kept.erase(kept.begin());
    }
  }
  const double total = clip_dur.to_double();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // The last chapter ends at the unclamped duration; markers sharing one start give a zero span
    // for all but the last of them.
    Chapter c{kept[i].start.to_double(), i + 1 < kept.size() ? kept[i + 1].start.to_double() : total, kept[i].title};
    if (c.end_sec > c.start_sec) {
      out.chapters.push_back(std::move(c));
    } else {
      ++out.without_length;
    }
  }
  return out;
}

core::Json chapters_document(const std::string& src_path, double total_sec, const std::vector<Chapter>& chapters) {
  core::Json list = core::Json::array();
  for (const Chapter& c : chapters)
    list.push_back(core::Json{{"start_sec", c.start_sec}, {"end_sec", c.end_sec}, {"title", c.title}});
  core::Json doc = core::Json::object();
  doc["source_video_path"] = src_path;
  doc["total_duration_sec"] = total_sec;
  doc["chapter_count"] = chapters.size();
  doc["model"] = "marker-cold-start";
  doc["chapters"] = std::move(list);
  return doc;
}

}  // namespace quillomark::chapter_exports
