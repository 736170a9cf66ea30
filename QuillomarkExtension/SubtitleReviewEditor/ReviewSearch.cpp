// Search and replace over the row texts: case ignored by Unicode case
// folding without a locale, ranges in UTF-16 code units of the row text.
#include <algorithm>

#include "SubtitleReviewEditor/ReviewDocument.hpp"

namespace quillomark::extension {

std::vector<std::int64_t> SubtitleReviewModel::searchRows(std::string_view query) const {
  std::vector<std::int64_t> out;
  const std::u32string q = FoldedText::fold(query);
  if (q.empty()) return out;
  for (const auto& r : impl_->rows)
    if (FoldedText(r.text).contains(q)) out.push_back(r.index);
  return out;
}

std::vector<SubtitleReviewModel::SearchMatch> SubtitleReviewModel::findMatches(std::string_view query) const {
  std::vector<SearchMatch> out;
  const std::u32string q = FoldedText::fold(query);
  if (q.empty()) return out;
  for (const auto& r : impl_->rows) {
    const FoldedText text(r.text);
    for (const auto& [first, last] : text.hits(q))
      out.push_back({r.index, {text.utf16At[first], text.utf16At[last] - text.utf16At[first]}});
  }
  return out;
}

bool SubtitleReviewModel::replaceMatch(std::int64_t row, Utf16Range range, std::string_view replacement) {
  auto& s = *impl_;
  if (!s.isRow(row)) return false;
  const std::string& current = s.rows[static_cast<std::size_t>(row)].text;
  const FoldedText text(current);
  const std::size_t units = text.utf16At.back();
  if (range.location > units || range.length > units - range.location) return false;
  // Both ends must fall between code points: half a surrogate pair cannot
  // be replaced without breaking the character (a stale range).
  auto byteAt = [&](std::size_t unit) -> std::optional<std::size_t> {
    auto it = std::lower_bound(text.utf16At.begin(), text.utf16At.end(), unit);
    if (it == text.utf16At.end() || *it != unit) return std::nullopt;
    return text.byteAt[static_cast<std::size_t>(it - text.utf16At.begin())];
  };
  const auto from = byteAt(range.location), to = byteAt(range.location + range.length);
  if (!from || !to) return false;
  std::string replaced = trimBlanks(current.substr(0, *from) + validUTF8(replacement) + current.substr(*to));
  // Replacing a match by the same text is done, and no change to undo.
  if (replaced == current) return true;
  pushUndo();
  s.setText(static_cast<std::size_t>(row), std::move(replaced));
  return true;
}

std::int64_t SubtitleReviewModel::replaceAll(std::string_view query, std::string_view replacement) {
  auto& s = *impl_;
  const std::u32string q = FoldedText::fold(query);
  if (q.empty()) return 0;
  const std::string with = validUTF8(replacement);
  std::vector<std::pair<std::size_t, std::string>> changes;
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    const std::string& current = s.rows[i].text;
    const FoldedText text(current);
    const auto hits = text.hits(q);
    if (hits.empty()) continue;
    std::string result;
    std::size_t copied = 0;
    for (const auto& [first, last] : hits) {
      result.append(current, copied, text.byteAt[first] - copied);
      result += with;
      copied = text.byteAt[last];
    }
    result.append(current, copied);
    result = trimBlanks(result);
    if (result != current) changes.emplace_back(i, std::move(result));
  }
  // Nothing changed: no undo step, and the redo history stays.
  if (changes.empty()) return 0;
  pushUndo();
  for (auto& [position, text] : changes) s.setText(position, std::move(text));
  return static_cast<std::int64_t>(changes.size());
}

}  // namespace quillomark::extension
