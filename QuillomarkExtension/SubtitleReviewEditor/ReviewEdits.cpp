// The review edits: text, split, merge, clean-ups and deletions, and the
// outlier rules that flag suspicious rows.
#include <algorithm>
#include <cmath>

#include "SubtitleReviewEditor/ReviewDocument.hpp"

namespace quillomark::extension {

using review_detail::Json;
using review_detail::numberValue;

// Runs the text through validUTF8 and trimBlanks before comparing it. A row out of range, or a
// text equal to the stored one after trimming, returns before pushUndo, so no empty undo step is
// recorded.
void SubtitleReviewModel::setRowText(std::int64_t row, std::string_view text) {
  auto& s = *impl_;
  if (!s.isRow(row)) return;
  std::string trimmed = trimBlanks(validUTF8(text));
  if (trimmed == s.rows[static_cast<std::size_t>(row)].text) return;
  pushUndo();
  // setText writes both the segment's "text" field and the row's cached text, so no rebuildRows is
  // needed here.
  s.setText(static_cast<std::size_t>(row), std::move(trimmed));
}

// The offset counts units between the boundaries that s.breaks reports, and it must lie in
// 1..characters-1. For "ab cd" with boundaries 0..5, offset 2 gives "ab" and, after trimming,
// "cd". An offset that leaves one side blank after trimming fails, and so does a part shorter than
// MIN_SPLIT_PART_SEC. Every failure returns false before pushUndo, so history is untouched.
bool SubtitleReviewModel::splitRow(std::int64_t row, std::int64_t characterOffset) {
  auto& s = *impl_;
  if (!s.isRow(row) || characterOffset <= 0) return false;
  const std::size_t position = static_cast<std::size_t>(row);
  const Row current = s.rows[position];
  const std::vector<std::size_t> breaks = s.breaks.boundaries(current.text);
  const std::size_t characters = breaks.size() - 1;
  const auto offset = static_cast<std::size_t>(characterOffset);
  if (offset >= characters) return false;
  const std::string left = trimBlanks(std::string_view(current.text).substr(0, breaks[offset]));
  const std::string right = trimBlanks(std::string_view(current.text).substr(breaks[offset]));
  if (left.empty() || right.empty()) return false;

  // Without word timings the time is proportional to the offset. With start 10, end 14, 8
  // characters and offset 2, it is 10 + 4 × 2 / 8 = 11.
  double splitTime = current.start + (current.end - current.start) * static_cast<double>(offset) /
                                         static_cast<double>(std::max<std::size_t>(1, characters));
  // With word timings the split falls at the end of the word that completes
  // the left part's characters.
  const Impl::Segment& seg = *s.segs[position];
  Json leftWords = Json::array(), rightWords = Json::array();
  if (const Json* words = review_detail::wordObjects(seg)) {
    // Walks words, adding their non-blank characters, until the sum reaches the left part's count.
    // With words "ab", "cd", "ef" and left "ab cd" (target 4), the walk stops at "cd" with walked
    // = 2.
    const std::size_t target = s.breaks.countNonWhitespace(left);
    std::size_t walked = 0, sum = 0;
    for (const auto& w : *words) {
      ++walked;
      auto text = w.find("word");
      if (text != w.end() && text->is_string()) sum += s.breaks.countNonWhitespace(text->get_ref<const std::string&>());
      if (sum >= target) break;
    }
    // k is kept to at least one word and at most size − 1, so both halves can get words. With a
    // single word, k is 0 and all of it goes to the right half.
    const std::size_t k = std::min(words->size() - 1, std::max<std::size_t>(1, walked));
    for (std::size_t i = 0; i < words->size(); ++i) (i < k ? leftWords : rightWords).push_back((*words)[i]);
    if (k > 0) {
      auto end = leftWords.back().find("end");
      if (end != leftWords.back().end())
        if (const auto t = numberValue(*end)) splitTime = *t;
    }
  }
  // A non-finite time, or either part shorter than MIN_SPLIT_PART_SEC, rejects the split. This
  // applies even when the time came from a word's "end".
  if (!std::isfinite(splitTime) || splitTime - current.start < MIN_SPLIT_PART_SEC ||
      current.end - splitTime < MIN_SPLIT_PART_SEC)
    return false;

  pushUndo();
  // Each half copies the whole original segment, so its other fields carry over. A null start
  // keeps the original start, which the left half uses. A non-empty word list is stored in
  // copy->words, and a "words" key is added as null when the segment had none.
  auto half = [&](std::string text, Json start, Json end, Json share) {
    auto copy = std::make_shared<Impl::Segment>(seg);
    copy->fields["text"] = std::move(text);
    if (!start.is_null()) copy->fields["start"] = std::move(start);
    copy->fields["end"] = std::move(end);
    if (!share.empty()) {
      if (!copy->fields.contains("words")) copy->fields["words"] = nullptr;
      copy->words = std::make_shared<const Json>(std::move(share));
    }
    return Impl::SegmentRef(std::move(copy));
  };
  auto leftSeg = half(left, nullptr, splitTime, std::move(leftWords));
  auto rightSeg = half(right, splitTime, current.end, std::move(rightWords));
  s.segs[position] = std::move(leftSeg);
  // The right half goes directly after the left one. rebuildRows then derives the rows again from
  // the segment list.
  s.segs.insert(s.segs.begin() + row + 1, std::move(rightSeg));
  rebuildRows();
  return true;
}

bool SubtitleReviewModel::mergeWithNext(std::int64_t row) {
  auto& s = *impl_;
  // Needs both the row and the one after it. The last row cannot merge forward.
  if (!s.isRow(row) || static_cast<std::size_t>(row) + 1 >= s.rows.size()) return false;
  const std::size_t position = static_cast<std::size_t>(row);
  pushUndo();
  const Impl::Segment& first = *s.segs[position];
  const Impl::Segment& second = *s.segs[position + 1];
  // The merged segment is a copy of the first one, so it keeps the first segment's start and any
  // other fields.
  auto merged = std::make_shared<Impl::Segment>(first);
  // The blank stands even when one side is empty; the row shows it trimmed.
  merged->fields["text"] = s.rows[position].text + " " + s.rows[position + 1].text;
  auto nextEnd = second.fields.find("end");
  // Uses the second segment's stored "end" as it is, and falls back to its row end only when the
  // field is absent.
  merged->fields["end"] = nextEnd != second.fields.end() ? *nextEnd : Json(s.rows[position + 1].end);
  const Json* firstWords = review_detail::wordObjects(first);
  const Json* secondWords = review_detail::wordObjects(second);
  if (firstWords || secondWords) {
    // The first segment's words come first, followed by the second's. The list is built when
    // either side has words.
    Json words = firstWords ? *firstWords : Json::array();
    if (secondWords) words.insert(words.end(), secondWords->begin(), secondWords->end());
    if (!merged->fields.contains("words")) merged->fields["words"] = nullptr;
    merged->words = std::make_shared<const Json>(std::move(words));
  }
  s.segs[position] = std::move(merged);
  s.segs.erase(s.segs.begin() + row + 1);
  rebuildRows();
  return true;
}

std::int64_t SubtitleReviewModel::removeEmptyRows() {
  auto& s = *impl_;
  std::vector<std::size_t> empty;
  for (std::size_t i = 0; i < s.rows.size(); ++i)
    if (s.rows[i].text.empty()) empty.push_back(i);
  // Deleting every row would leave nothing, so when all rows are empty it returns 0 and pushes no
  // undo step.
  if (empty.empty() || empty.size() == s.rows.size()) return 0;
  pushUndo();
  // Erasing from the highest index down keeps the lower indexes valid. With empty rows 1 and 3 out
  // of 5, row 3 goes first, then row 1.
  for (auto it = empty.rbegin(); it != empty.rend(); ++it) s.segs.erase(s.segs.begin() + static_cast<std::ptrdiff_t>(*it));
  rebuildRows();
  return static_cast<std::int64_t>(empty.size());
}

std::int64_t SubtitleReviewModel::stripTrailingPeriods() {
  auto& s = *impl_;
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    const std::string& t = s.rows[i].text;
    // Removes a single final period but leaves ellipses alone. "Okay." becomes "Okay", while
    // "Wait..." and "Wait.." stay unchanged.
    if (t.ends_with('.') && !t.ends_with("..")) changed.push_back(i);
  }
  if (changed.empty()) return 0;
  pushUndo();
  // One period per row; what it leaves is trimmed like every row text.
  for (std::size_t i : changed) {
    const std::string& t = s.rows[i].text;
    // Trims after dropping the period, so "Hi ." becomes "Hi".
    s.setText(i, trimBlanks(std::string_view(t).substr(0, t.size() - 1)));
  }
  return static_cast<std::int64_t>(changed.size());
}

namespace {

// The positions inside the segment list, when they leave at least one.
std::vector<std::size_t> _deletable(const std::set<std::int64_t>& rows, std::size_t count) {
  // Indexes outside the list are dropped. Because the input is a std::set, the result is ascending
  // and free of duplicates, which the reverse erase loops below rely on.
  std::vector<std::size_t> kept;
  for (std::int64_t r : rows)
    if (r >= 0 && static_cast<std::size_t>(r) < count) kept.push_back(static_cast<std::size_t>(r));
  // A set that would empty the list yields nothing, so both deletes refuse it.
  if (kept.size() == count) kept.clear();
  return kept;
}

}  // namespace

bool SubtitleReviewModel::deleteSubtitlesOnly(const std::set<std::int64_t>& rows) {
  auto& s = *impl_;
  const auto positions = _deletable(rows, s.segs.size());
  if (positions.empty()) return false;
  pushUndo();
  for (auto it = positions.rbegin(); it != positions.rend(); ++it)
    s.segs.erase(s.segs.begin() + static_cast<std::ptrdiff_t>(*it));
  rebuildRows();
  return true;
}

bool SubtitleReviewModel::deleteRowsWithMedia(const std::set<std::int64_t>& rows) {
  auto& s = *impl_;
  const auto positions = _deletable(rows, s.segs.size());
  if (positions.empty()) return false;
  pushUndo();
  // The spans are read from s.rows before the erase, since rows only match the new list after
  // rebuildRows. Spans of zero or negative length are not recorded in removed.
  for (std::size_t p : positions)
    if (s.rows[p].start < s.rows[p].end) s.removed.push_back({s.rows[p].start, s.rows[p].end});
  for (auto it = positions.rbegin(); it != positions.rend(); ++it)
    s.segs.erase(s.segs.begin() + static_cast<std::ptrdiff_t>(*it));
  rebuildRows();
  return true;
}

// The checks run in order, and the first hit decides the kind. An empty row at a repeat marker's
// time reports repeat, not empty. Overlap means the end passes the next row's start by more than
// OUTLIER_OVERLAP_TOLERANCE_SEC.
OutlierKind SubtitleReviewModel::outlierKind(std::int64_t row) const {
  const auto& s = *impl_;
  if (!s.isRow(row)) return OutlierKind::none;
  const Row& r = s.rows[static_cast<std::size_t>(row)];
  // Repeated-speech markers stand exactly at row starts.
  if (std::binary_search(s.repeatTimes.begin(), s.repeatTimes.end(), r.start)) return OutlierKind::repeat;
  if (r.text.empty()) return OutlierKind::empty;
  if (static_cast<std::size_t>(row) + 1 < s.rows.size() &&
      r.end > s.rows[static_cast<std::size_t>(row) + 1].start + OUTLIER_OVERLAP_TOLERANCE_SEC)
    return OutlierKind::overlap;
  if (r.end - r.start < OUTLIER_SHORT_SEC) return OutlierKind::short_;
  if (r.end - r.start > OUTLIER_LONG_SEC) return OutlierKind::long_;
  // Counting characters only when the bytes could exceed the limit.
  if (r.text.size() > OUTLIER_TEXT_CHARACTERS && impl_->breaks.count(r.text) > OUTLIER_TEXT_CHARACTERS)
    return OutlierKind::textLong;
  return OutlierKind::none;
}

std::string SubtitleReviewModel::outlierReason(OutlierKind kind) const {
  const OutlierReasonText reason = outlierReasonText(kind);
  // A reason with an empty default text takes repeatReasonText. Every other reason is looked up in
  // the bundle by key, with its default text as the fallback.
  if (reason.defaultText.empty()) return impl_->repeatReasonText();
  return impl_->bundle.localizedString(reason.key, reason.defaultText);
}

}  // namespace quillomark::extension
