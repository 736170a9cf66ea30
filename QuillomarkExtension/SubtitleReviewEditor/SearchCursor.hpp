#pragma once
// Where the editor's current search match goes after the matches change:
// the cursor is an index into the list of matches, −1 for none.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SubtitleReviewEditor/SubtitleReviewModel.hpp"

namespace quillomark::extension {

// After the matches were found again: with `keep` the cursor stays unless it
// no longer points into them; without, the first match. −1 when none.
std::int64_t refreshedSearchCursor(std::int64_t cursor, std::size_t matchCount, bool keep);

// After the match at (row, location) was replaced by a text of
// `replacementLength` UTF-16 units and the matches were found again: the
// first match after the inserted text (a later row, or the same row from
// location + replacementLength on); else the first match (wrap-around);
// −1 when none is left.
std::int64_t searchCursorAfterReplace(const std::vector<SubtitleReviewModel::SearchMatch>& matches,
                                      std::int64_t row, std::size_t location, std::size_t replacementLength);

// One step forward (+1) or back (−1) with wrap-around in both directions;
// −1 when there is no match.
std::int64_t steppedSearchCursor(std::int64_t cursor, std::size_t matchCount, std::int64_t delta);

// "2/5" (current/count, 0 for none); without matches "0", or empty when
// the query is empty.
std::string searchMatchLabel(std::int64_t cursor, std::size_t matchCount, bool queryEmpty);

}  // namespace quillomark::extension
