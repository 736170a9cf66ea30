#pragma once
// The recogniser's transcript document in its two forms: segments with
// words (times in seconds), and the offset form (times in milliseconds).
//
// Readers differ in when they look at a value: one skips a segment with an
// empty text before its times are ever read, another reads a segment's words
// only when it needs to divide the segment. So reading a document only
// recognises its form and its lists; the values of a segment or a word are
// converted by the functions below at the moment a reader reaches them, and
// a bad value fails exactly there.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace quillomark::core {

// A transcript value that a reader needs and cannot use; what() names the
// key and the problem.
struct TranscriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class TranscriptForm {
  segments,  // top-level "segments"
  offsets    // top-level "transcription" with millisecond "offsets"
};

struct Transcript {
  TranscriptForm form = TranscriptForm::segments;
  // The segment objects in transcript order; the position is the segment
  // index. Segment form: the document's own objects, keys as found. Offset
  // form: one object per offset entry with "start" = from / 1000 and
  // "end" = to / 1000 (reals) and "text" as found, without "words".
  Json segments = Json::array();
  // Top-level values exactly as found (an integer stays an integer);
  // nullopt when the key is absent.
  std::optional<Json> audio_path;
  std::optional<Json> audio_duration_sec;
  std::optional<Json> total_duration;
};

// Recognises the form: a top-level "segments" key wins whatever else the
// document holds; otherwise "transcription". nullopt when `doc` is not an
// object or has neither key. Throws TranscriptError when the list found is
// not a list, or an offset entry lacks "offsets", "from", "to" or "text" or
// has times that are not numbers.
std::optional<Transcript> read_transcript(const Json& doc);

// Time conversion shared by every reader: a JSON number as its floating
// value, or a text spelling a number as Python's float() reads it
// (core/numbers.hpp: surrounding whitespace, sign, exponent). Throws TranscriptError naming `key` when the key is absent or
// its value is neither. `object` must be a JSON object.
double transcript_time(const Json& object, std::string_view key);

// A text field: "" when the key is absent, the text as found (untrimmed)
// when present; throws TranscriptError when present and not a text (null
// included).
std::string transcript_text(const Json& object, std::string_view key);

// A segment's "words" list: nullptr when the key is absent, the list itself
// (possibly empty) when it is one. Throws TranscriptError for any other
// value, null included; a reader that takes null for "no words" tests for
// it first.
const Json* segment_words(const Json& segment);

// One transcript word, converted: times in seconds, the word text as the
// recogniser wrote it (possibly with a leading space; "" when absent).
struct TranscriptWord {
  double start = 0.0;
  double end = 0.0;
  std::string word;
};

// Converts one word object; throws TranscriptError for a word that is not an
// object, a missing or non-numeric time, or a "word" that is not a text.
TranscriptWord read_transcript_word(const Json& word);

}  // namespace quillomark::core
