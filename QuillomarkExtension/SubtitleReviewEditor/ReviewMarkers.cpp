// The user's markers: the marker key's toggle, the row's marker, and the
// markers of the repeated-speech detector.
#include <algorithm>
#include <cmath>

#include "SubtitleReviewEditor/RepeatedSpeechDetector.hpp"
#include "SubtitleReviewEditor/ReviewDocument.hpp"

namespace quillomark::extension {

using review_detail::Json;
using review_detail::numberValue;

namespace {

// A marker's numeric time, or nothing.
std::optional<double> _markerTime(const Json& marker) {
  // Nothing when the marker has no "t" key; a present value is left to `numberValue`.
  auto t = marker.find("t");
  return t == marker.end() ? std::nullopt : numberValue(*t);
}

}  // namespace

std::string SubtitleReviewModel::Impl::repeatReasonText() const {
  // This text has no default: without a table entry it is empty.
  const std::string_view key = outlierReasonText(OutlierKind::repeat).key;
  return bundle.strings().hasEntry(key) ? bundle.localizedString(key) : std::string();
}

bool SubtitleReviewModel::toggleMarker(std::string_view label, double playhead) {
  auto& s = *impl_;
  // A player without a time yet gives no place for a marker.
  if (!std::isfinite(playhead)) return false;
  const Row* row = nullptr;
  for (const auto& r : s.rows)
    if (r.start <= playhead && playhead < r.end) {
      row = &r;
      break;
    }
  auto matches = [&](const Json& marker) {
    const std::optional<double> t = _markerTime(marker);
    if (!t) return false;
    return row ? row->start <= *t && *t < row->end : std::fabs(*t - playhead) < 1.0;
  };
  // The undo step is taken before knowing whether markers are removed or one is added, since
  // either path changes them.
  pushUndo();
  const auto before = s.markers.size();
  std::erase_if(s.markers, [&](const Impl::MarkerRef& m) { return matches(*m); });
  if (s.markers.size() != before) {
    s.markersChanged();
    return false;
  }
  Json marker = Json::object();
  marker["t"] = playhead;
  // The label is made valid UTF-8, trimmed of blanks, and cut to `MARKER_LABEL_CHARACTERS` by
  // `s.breaks.prefix`.
  marker["label"] = s.breaks.prefix(trimBlanks(validUTF8(label)), MARKER_LABEL_CHARACTERS);
  s.markers.push_back(std::make_shared<const Json>(std::move(marker)));
  s.markersChanged();
  return true;
}

bool SubtitleReviewModel::hasMarker(std::int64_t row) const {
  const auto& s = *impl_;
  if (!s.isRow(row)) return false;
  const Row& r = s.rows[static_cast<std::size_t>(row)];
  // `markerTimes` must be sorted ascending. For a row 5..8 with times {4, 6}, the first time not
  // before 5 is 6, which is below 8, so the row has a marker.
  auto first = std::lower_bound(s.markerTimes.begin(), s.markerTimes.end(), r.start);
  return first != s.markerTimes.end() && *first < r.end;
}

// Runs the detector over the attempts of all rows. It adds one marker for each reported time not
// already in `repeatTimes` and not placed earlier in this run, and returns the number added.
std::int64_t SubtitleReviewModel::addRepeatedSpeechMarkers() {
  auto& s = *impl_;
  std::vector<RepeatedSpeechDetector::Attempt> attempts;
  for (const auto& r : s.rows) {
    auto clauses = RepeatedSpeechDetector::rowAttempts(r.start, r.end, r.text);
    attempts.insert(attempts.end(), std::make_move_iterator(clauses.begin()), std::make_move_iterator(clauses.end()));
  }
  const std::string reason = s.repeatReasonText();
  std::vector<double> placed = s.repeatTimes;  // sorted
  std::vector<Impl::MarkerRef> made;
  for (const auto& report : RepeatedSpeechDetector::detectRepeats(attempts)) {
    // One such marker per row start, across runs.
    auto at = std::lower_bound(placed.begin(), placed.end(), report.time);
    // Times are compared exactly, so a report at the same time as an earlier one is skipped.
    if (at != placed.end() && *at == report.time) continue;
    placed.insert(at, report.time);
    Json marker = Json::object();
    marker["t"] = report.time;
    marker["label"] = s.breaks.prefix(reason + " · " + report.text, MARKER_LABEL_CHARACTERS);
    marker["kind"] = REPEATED_SPEECH_KIND;
    made.push_back(std::make_shared<const Json>(std::move(marker)));
  }
  // Adding nothing takes no undo step.
  if (made.empty()) return 0;
  pushUndo();
  s.markers.insert(s.markers.end(), made.begin(), made.end());
  s.markersChanged();
  return static_cast<std::int64_t>(made.size());
}

}  // namespace quillomark::extension
