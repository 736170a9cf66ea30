#include "subtitle_splitter/transcript_loading.hpp"

#include <cmath>
#include <optional>
#include <stdexcept>

#include "core/escape_controls.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "core/transcript.hpp"
#include "subtitle_splitter/failure.hpp"

namespace quillomark::subtitle_splitter {

namespace {

const std::string EMPTY;

// No recording is a billion seconds (about 32 years) long: a time beyond it
// can only be a broken transcript, and it would become an event of that length.
constexpr double MAX_TIME_SEC = 1e9;

// A value as the refusals quote it. JSON text escapes only the C0
// controls: the C1 and direction controls a text holds, and a character
// the shortening cut in two, are escaped after the cut, so the line shows
// them and cannot be forged by them.
std::string _describe(const core::Json& v) {
  std::string s = core::dump_json(v, {core::JsonStyle::one_line});
  if (s.size() > 60) s = s.substr(0, 57) + "...";
  return core::escape_controls(s);
}

// Times go through the shared transcript conversion; a missing key is the
// splitter's own failure, and a time must be finite because every later
// step divides and compares by it. A time before the recording starts or
// past any recording's length would become an event no timeline can hold.
double _time_of(const core::Json& item, const char* key, const char* what) {
  if (item.find(key) == item.end()) throw SplitterFailure::missing_key(key);
  const double value = core::transcript_time(item, key);
  if (!std::isfinite(value)) {
    throw SplitterFailure::value_error(std::string(what) + " \"" + key +
                                "\" is not a finite number: " + _describe(item.at(key)));
  }
  if (value < 0.0) {
    throw SplitterFailure::value_error(std::string(what) + " \"" + key + "\" is negative: " + _describe(item.at(key)));
  }
  if (value > MAX_TIME_SEC) {
    throw SplitterFailure::value_error(std::string(what) + " \"" + key + "\" is past any recording (over " +
                                       "1000000000 s): " + _describe(item.at(key)));
  }
  return value;
}

// The recording's length when the transcript states one, as the Smart Cut
// analysis reads it: a segment cannot start after the recording ends.
std::optional<double> _stated_length(const core::Json& data) {
  for (const char* key : {"total_duration", "audio_duration_sec"}) {
    auto it = data.find(key);
    if (it != data.end() && it->is_number() && it->get<double>() > 0.0) return it->get<double>();
  }
  return std::nullopt;
}

// A text member read with its default: absent -> "", present -> must be text.
std::string _text_of(const core::Json& item, const char* key) {
  try {
    return core::transcript_text(item, key);
  } catch (const core::TranscriptError& e) {
    throw SplitterFailure::wrong_type(e.what());
  }
}

// A range ending before it starts, or segments and words out of time order,
// would make events of negative length: such transcripts are refused.
void _require_order(double start, double end, const char* what, const core::Json& item) {
  if (end < start)
    throw SplitterFailure::value_error(std::string(what) + " \"end\" is before its \"start\": " + _describe(item));
}

}  // namespace

AiParts ai_parts_from_json(const core::Json* value) {
  AiParts out;
  if (!value || !value->is_array()) return out;
  for (const auto& p : *value) {
    if (!p.is_string()) {
      out.malformed = true;
      out.parts.clear();
      return out;
    }
    out.parts.push_back(p.get<std::string>());
  }
  return out;
}

const std::string& word_text_by_key(const Word& w) {
  if (w.text) return *w.text;
  if (w.word) return *w.word;
  return EMPTY;
}

LoadedTranscript load_segments_and_words(const core::Json& data) {
  if (!data.is_object()) {
    throw SplitterFailure::wrong_type("transcript_data must be a JSON object, not " + _describe(data));
  }
  auto segs = data.find("segments");
  if (segs == data.end() || !segs->is_array()) {
    throw SplitterFailure::value_error(SEGMENTS_REQUIRED_MESSAGE);
  }
  const std::optional<double> length = _stated_length(data);
  LoadedTranscript out;
  for (const auto& item : *segs) {
    if (!item.is_object()) {
      throw SplitterFailure::wrong_type("segment must be an object, not " + _describe(item));
    }
    std::string text = core::strip(_text_of(item, "text"));
    if (text.empty()) continue;

    Segment seg;
    auto words_it = item.find("words");
    if (words_it != item.end()) {
      // null is no list either: only an absent key means "no words".
      if (!words_it->is_array()) {
        throw SplitterFailure::wrong_type("segment \"words\" must be a list, not " + _describe(*words_it));
      }
      for (const auto& w : *words_it) {
        if (!w.is_object()) {
          throw SplitterFailure::wrong_type("word must be an object, not " + _describe(w));
        }
        std::string wt = core::strip(_text_of(w, "word"));
        if (wt.empty()) continue;
        Word entry;
        entry.start = _time_of(w, "start", "word");
        entry.end = _time_of(w, "end", "word");
        _require_order(entry.start, entry.end, "word", w);
        if (!out.words.empty() && entry.start < out.words.back().start)
          throw SplitterFailure::value_error("word \"start\" is before the previous word's: " + _describe(w));
        entry.text = std::move(wt);
        seg.words.push_back(entry);
        out.words.push_back(std::move(entry));
      }
    }
    seg.start = _time_of(item, "start", "segment");
    seg.end = _time_of(item, "end", "segment");
    _require_order(seg.start, seg.end, "segment", item);
    if (length && seg.start > *length)
      throw SplitterFailure::value_error("segment \"start\" is past the recording's length (" +
                                         core::format_float(*length) + " s): " + _describe(item));
    if (!out.segments.empty() && seg.start < out.segments.back().start)
      throw SplitterFailure::value_error("segment \"start\" is before the previous segment's: " + _describe(item));
    seg.text = std::move(text);
    auto ai = item.find("ai_parts");
    seg.ai_parts = ai_parts_from_json(ai == item.end() ? nullptr : &*ai);
    out.segments.push_back(std::move(seg));
  }
  return out;
}

std::string normalize_word(const std::string& w) {
  std::string s = core::strip(w);
  std::size_t n = s.size();
  while (n > 0) {
    const char c = s[n - 1];
    if (c == '.' || c == '!' || c == '?' || c == ',' || c == ';' || c == ':') {
      --n;
    } else {
      break;
    }
  }
  return core::strip(std::string_view(s).substr(0, n));
}

std::pair<std::vector<Word>, std::size_t> match_segment_to_words(
    const std::string& seg_text, const std::vector<Word>& words, std::size_t start_idx) {
  std::size_t n = 0;
  for (const auto& token : core::split_ws(seg_text)) {
    if (!normalize_word(token).empty()) ++n;
  }
  if (start_idx >= words.size()) return {{}, start_idx};
  const std::size_t end_idx = std::min(start_idx + n, words.size());
  return {std::vector<Word>(words.begin() + static_cast<std::ptrdiff_t>(start_idx),
                            words.begin() + static_cast<std::ptrdiff_t>(end_idx)),
          end_idx};
}

}  // namespace quillomark::subtitle_splitter
