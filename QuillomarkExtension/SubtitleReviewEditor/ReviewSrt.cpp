/*
 * Turns the model's rows into SRT text, using only the rows that have cue text and last, with cue
 * numbers counted up from 1 over those rows alone. It also builds the suggested file name from a
 * platform date, read in local time.
 */
#include "SubtitleReviewEditor/ReviewSrt.hpp"

#include <cmath>
#include <ctime>

#include "SubtitleReviewEditor/ReviewText.hpp"
#include "SubtitleReviewEditor/ReviewTime.hpp"
#include "core/srt_text.hpp"

namespace quillomark::extension {

namespace {

// The platform's dates count from 2001-01-01 00:00:00 UTC.
constexpr double SRT_REFERENCE_DATE_UNIX = 978307200.0;

}  // namespace

// The editor's blanks are every Unicode space, not only blanks and tabs.
std::string srtCueText(const std::string& rowText) { return core::srt_cue_text(rowText, trimBlanks); }

// `cueCount` goes up only for a row that is written, so the numbers have no gaps where rows were
// skipped.
SrtDocument buildSrt(const std::vector<SubtitleReviewModel::Row>& rows) {
  SrtDocument doc;
  for (const auto& row : rows) {
    if (!(row.start < row.end)) continue;
    const std::string text = srtCueText(row.text);
    if (text.empty()) continue;
    ++doc.cueCount;
    doc.text += std::to_string(doc.cueCount) + "\n" + srtTimestamp(row.start) + " --> " + srtTimestamp(row.end) +
                "\n" + text + "\n\n";
  }
  return doc;
}

std::string suggestedSrtFileName(platform::Date now) {
  // Converts reference-date seconds to whole Unix seconds; for example, 0.7 becomes 978307200.7,
  // then 978307200.
  const double unix = std::floor(now.secondsSinceReference + SRT_REFERENCE_DATE_UNIX);
  const std::time_t t = static_cast<std::time_t>(unix);
  std::tm local{};
  // `localtime_r` fills `local` with the local calendar time that `strftime` then formats.
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%y%m%d_%H%M%S", &local);
  return std::string("subtitles_") + buf + ".srt";
}

}  // namespace quillomark::extension
