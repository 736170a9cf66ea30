#pragma once
// The in-place update of a chapters document: only the chapter list and its
// count change; every other key keeps its value and its place.
#include <cstddef>
#include <vector>

#include "core/json_fwd.hpp"
#include "extract_chapter_markers/marker_extraction.hpp"

namespace quillomark::extract_chapter_markers {

// The length of the document's "chapters" value (0 when absent): the items
// of a list, the keys of an object, the characters of a text.
// std::invalid_argument for a document that is not an object, or a value
// that has no length (a number, true or false, null).
std::size_t chapters_length(const core::Json& doc);

// Sets "chapters" to the entries (start_sec, title) and then
// "chapter_count" to their number; a key that exists keeps its place, a
// missing one is added at the end. Returns the old length.
std::size_t update_chapters(core::Json& doc, const std::vector<ChapterEntry>& entries);

}  // namespace quillomark::extract_chapter_markers
