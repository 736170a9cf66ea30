#pragma once
// The transcript as the splitter works on it: segment entries with their own
// trimmed words, plus the flat list of every kept word in transcript order.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json_fwd.hpp"

namespace quillomark::subtitle_splitter {

// One recognised word. Entries made by the loader always carry `text`;
// callers may hand in entries that only have the recogniser's `word`, and
// each operation says which of the two it reads.
struct Word {
  double start = 0.0;
  double end = 0.0;
  std::optional<std::string> text = {};
  std::optional<std::string> word = {};
};

// The AI stage's grouping of a segment's words, when the transcript gives a
// non-empty list. An entry that is not a text fails only when the parts are
// used (a segment processed with its words).
struct AiParts {
  std::vector<std::string> parts;
  bool malformed = false;  // an entry is not a text
  bool given() const { return malformed || !parts.empty(); }
};

// The "ai_parts" value of a segment (nullptr when absent).
AiParts ai_parts_from_json(const core::Json* value);

struct Segment {
  double start = 0.0;
  double end = 0.0;
  std::string text;         // trimmed, never empty from the loader
  std::vector<Word> words;  // the segment's kept words
  AiParts ai_parts;
};

struct LoadedTranscript {
  std::vector<Segment> segments;
  std::vector<Word> words;  // flat: every kept word, segment by segment
};

inline constexpr const char* SEGMENTS_REQUIRED_MESSAGE =
    "transcript 에 segments 배열 필요 (vuzivov_ovi v4 출력 형식)";

// Throws a value error (SplitterFailure) (no segments list, a time that is not
// finite, negative or past a billion seconds, a segment or word ending before
// it starts, a kept segment or word starting before the one kept before it, a
// segment starting past the transcript's stated length), core::TranscriptError
// (a time that is not a number),
// a missing key (SplitterFailure) (a kept item without "start"/"end") and a wrong type (SplitterFailure) (a
// document, item, text or list of the wrong kind).
LoadedTranscript load_segments_and_words(const core::Json& data);

// Trims, drops trailing ".!?,;:" characters, trims again.
std::string normalize_word(const std::string& w);

// Positional match: as many flat words from `start_idx` as `seg_text` has
// tokens that are not mere punctuation. Returns the words and the next cursor.
std::pair<std::vector<Word>, std::size_t> match_segment_to_words(
    const std::string& seg_text, const std::vector<Word>& words, std::size_t start_idx);

// The word's text by key presence: "text" when present, else "word", else "".
const std::string& word_text_by_key(const Word& w);

}  // namespace quillomark::subtitle_splitter
