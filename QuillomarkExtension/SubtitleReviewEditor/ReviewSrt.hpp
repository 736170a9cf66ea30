#pragma once
// The reviewed subtitles as an SRT file: one cue per row that has text and
// lasts, numbered from 1 without gaps, times as srtTimestamp writes them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "SubtitleReviewEditor/SubtitleReviewModel.hpp"
#include "platform/main_queue.hpp"

namespace quillomark::extension {

struct SrtDocument {
  std::string text;          // UTF-8, no byte-order mark; ends with the blank line of its last cue
  std::int64_t cueCount = 0;
};

// A row's text as its cue holds it: trimmed of blanks and tabs, carriage
// returns removed and blank lines dropped, since a reader ends a cue at
// its first empty line. Empty when nothing is left.
std::string srtCueText(const std::string& rowText);

// The cues of `rows` in row order: rows whose cue text is empty, and rows
// that do not start before they end, are left out and take no number.
SrtDocument buildSrt(const std::vector<SubtitleReviewModel::Row>& rows);

// "subtitles_yyMMdd_HHmmss.srt" of `now` in local time.
std::string suggestedSrtFileName(platform::Date now);

}  // namespace quillomark::extension
