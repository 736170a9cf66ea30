#pragma once
// The analyzer's view of the transcript segments and of the silences, read
// from the documents' lists.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "combined_analyzer/ranges.hpp"
#include "core/json_fwd.hpp"

namespace quillomark::combined_analyzer {

// One word of a segment. Words are read where a segment is divided by its
// words (long-silence piercing), so a bad word in a segment that is never
// divided stops nothing: a word that cannot be read keeps what is wrong
// with it, and the piercing raises it when it reaches the word (its times
// when the area has cuts, its text when the area is divided).
struct SegmentWord {
  double start = 0.0;
  double end = 0.0;
  std::string word;
  std::optional<std::string> time_failure;
  std::optional<std::string> text_failure;
};

struct SegmentWords {
  enum class State { none, list, not_a_list };
  State state = State::none;  // none: absent, null or an empty list
  std::vector<SegmentWord> items;
};

// One transcript segment.
struct WhisperSegment {
  double start = 0.0;
  double end = 0.0;
  std::string text;    // as found, untrimmed; "" when absent
  SegmentWords words;
};

// The "words" value of segment `index` (nullptr when absent).
SegmentWords words_from_json(const core::Json* words, std::size_t index);

// Segment objects of a transcript: numeric "start" and "end" required
// (finite, the end not before the start), "text" a text when present.
// Throws AnalyzerFailure naming the segment and the problem.
std::vector<WhisperSegment> segments_from_json(const core::Json& list);

// Objects with numeric "start" and "end" (silences, or voice ranges of the
// silence analysis), the end not before the start. `what` names the list in
// the failure.
std::vector<Span> spans_from_json(const core::Json& list, const std::string& what);

}  // namespace quillomark::combined_analyzer
