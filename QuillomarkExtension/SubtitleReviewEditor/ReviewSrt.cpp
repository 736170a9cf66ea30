#include "SubtitleReviewEditor/ReviewSrt.hpp"

#include <cmath>
#include <ctime>

#include "SubtitleReviewEditor/ReviewText.hpp"
#include "SubtitleReviewEditor/ReviewTime.hpp"

namespace quillomark::extension {

namespace {

// The platform's dates count from 2001-01-01 00:00:00 UTC.
constexpr double SRT_REFERENCE_DATE_UNIX = 978307200.0;

}  // namespace

std::string srtCueText(const std::string& rowText) {
  const std::string trimmed = trimBlanks(rowText);
  std::string out;
  std::size_t from = 0;
  while (from <= trimmed.size()) {
    std::size_t nl = trimmed.find('\n', from);
    if (nl == std::string::npos) nl = trimmed.size();
    std::string line;
    for (std::size_t i = from; i < nl; ++i)
      if (trimmed[i] != '\r') line += trimmed[i];
    if (!trimBlanks(line).empty()) {
      if (!out.empty()) out += '\n';
      out += line;
    }
    from = nl + 1;
  }
  return out;
}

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
  const double unix = std::floor(now.secondsSinceReference + SRT_REFERENCE_DATE_UNIX);
  const std::time_t t = static_cast<std::time_t>(unix);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%y%m%d_%H%M%S", &local);
  return std::string("subtitles_") + buf + ".srt";
}

}  // namespace quillomark::extension
