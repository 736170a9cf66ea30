#pragma once
// The analyzer's view of the transcript segments and of the silences, read
// from the documents' lists.
#include <string>
#include <vector>

#include "combined_analyzer/ranges.hpp"
#include "core/json.hpp"

namespace quillomark::combined_analyzer {

// One transcript segment. Its words are kept as found and read only where a
// segment is divided by its words (long-silence piercing), so a bad word in
// a segment that is never divided stops nothing.
struct WhisperSegment {
  double start = 0.0;
  double end = 0.0;
  std::string text;                 // as found, untrimmed; "" when absent
  core::Json words = nullptr;       // the "words" value; null when absent
};

// Segment objects of a transcript: numeric "start" and "end" required,
// "text" a text when present. Throws std::invalid_argument naming the
// segment and the problem.
std::vector<WhisperSegment> segments_from_json(const core::Json& list);

// Objects with numeric "start" and "end" (silences, or voice ranges of the
// silence analysis). `what` names the list in the error.
std::vector<Span> spans_from_json(const core::Json& list, const std::string& what);

}  // namespace quillomark::combined_analyzer
