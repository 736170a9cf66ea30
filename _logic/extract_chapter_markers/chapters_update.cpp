/*
 * Rewrites the chapter list of a parsed chapters document. update_chapters measures the old
 * "chapters" value through chapters_length before it touches anything, so a document whose value
 * has no length throws and stays unchanged.
 */
#include "extract_chapter_markers/chapters_update.hpp"

#include <stdexcept>

#include "core/json.hpp"
#include "core/text.hpp"

namespace quillomark::extract_chapter_markers {

std::size_t chapters_length(const core::Json& doc) {
  if (!doc.is_object()) throw std::invalid_argument("chapters.json 최상위가 JSON 객체가 아님");
  const auto it = doc.find("chapters");
  if (it == doc.end()) return 0;
  if (it->is_array() || it->is_object()) return it->size();
  if (it->is_string()) return core::cp_len(it->get_ref<const std::string&>());
  throw std::invalid_argument("chapters.json 의 chapters 값에 길이가 없음");
}

std::size_t update_chapters(core::Json& doc, const std::vector<ChapterEntry>& entries) {
  const std::size_t old_count = chapters_length(doc);
  core::Json list = core::Json::array();
  // Each entry becomes an object that holds only start_sec and title.
  for (const ChapterEntry& e : entries) list.push_back(core::Json{{"start_sec", e.start_sec}, {"title", e.title}});
  doc["chapters"] = std::move(list);
  doc["chapter_count"] = entries.size();
  return old_count;
}

}  // namespace quillomark::extract_chapter_markers
