#pragma once
// Keeps the finished subtitles within the configured characters per line and
// lines per subtitle, breaking at word boundaries with an exact search and
// cutting subtitles with too many lines at recognised word times.
#include <functional>
#include <string>
#include <vector>

#include "subtitle_splitter/policy.hpp"
#include "subtitle_splitter/transcript_loading.hpp"

namespace quillomark::subtitle_splitter {

// Maps a count of non-whitespace characters from the text's start to seconds.
using BoundaryFn = std::function<double(long long offset)>;

// Fewest lines of at most `limit` characters (a word longer than the limit
// is cut into limit-sized pieces); then, for one-line subtitles, lines that
// last at least `min_duration`; then the most even line lengths.
std::vector<std::string> balanced_limit_lines(const std::string& text, long long limit,
                                              const BoundaryFn& boundary, long long max_lines,
                                              double min_duration);

std::vector<SubtitleEvent> enforce_word_boundary_limits(std::vector<SubtitleEvent> events,
                                                        const std::vector<Word>& words,
                                                        const SubtitlePolicy& policy);

}  // namespace quillomark::subtitle_splitter
