/*
 * Pure functions that move the editor's search cursor, an index into the match list or −1 for
 * none, when matches are found again, after a replace or on a step, and that build its label. They
 * keep no state.
 */
#include "SubtitleReviewEditor/SearchCursor.hpp"

namespace quillomark::extension {

std::int64_t refreshedSearchCursor(std::int64_t cursor, std::size_t matchCount, bool keep) {
  const auto count = static_cast<std::int64_t>(matchCount);
  // A cursor of −1 is below any count, so with keep it stays −1 even when matches now exist.
  if (keep && cursor < count) return cursor;
  return count > 0 ? 0 : -1;
}

std::int64_t searchCursorAfterReplace(const std::vector<SubtitleReviewModel::SearchMatch>& matches,
                                      std::int64_t row, std::size_t location, std::size_t replacementLength) {
  for (std::size_t i = 0; i < matches.size(); ++i) {
    const auto& m = matches[i];
    // The first match in list order that qualifies wins. With a replace at row 3, location 4 and
    // length 2, a row-3 match at 6 qualifies but one at 5 does not.
    if (m.row > row || (m.row == row && m.range.location >= location + replacementLength))
      return static_cast<std::int64_t>(i);
  }
  return matches.empty() ? -1 : 0;
}

std::int64_t steppedSearchCursor(std::int64_t cursor, std::size_t matchCount, std::int64_t delta) {
  const auto n = static_cast<std::int64_t>(matchCount);
  if (n == 0) return -1;
  // The second modulo keeps a negative sum in range: cursor 0, delta −1 and 5 matches give (−1 % 5
  // + 5) % 5 = 4.
  return ((cursor + delta) % n + n) % n;
}

std::string searchMatchLabel(std::int64_t cursor, std::size_t matchCount, bool queryEmpty) {
  if (matchCount > 0) return std::to_string(cursor + 1) + "/" + std::to_string(matchCount);
  return queryEmpty ? std::string() : std::string("0");
}

}  // namespace quillomark::extension
