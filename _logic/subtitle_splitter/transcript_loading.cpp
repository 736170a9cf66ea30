#include "subtitle_splitter/transcript_loading.hpp"

#include <cmath>
#include <stdexcept>

#include "core/text.hpp"
#include "core/transcript.hpp"
#include "subtitle_splitter/failures.hpp"

namespace quillomark::subtitle_splitter {

namespace {

const std::string _EMPTY;

std::string _describe(const core::Json& v) {
  std::string s = core::dump_json(v, {core::JsonStyle::one_line});
  if (s.size() > 60) s = s.substr(0, 57) + "...";
  return s;
}

// Times go through the shared transcript conversion; a missing key is the
// splitter's own failure, and a time must be finite because every later
// step divides and compares by it.
double _time_of(const core::Json& item, const char* key, const char* what) {
  if (item.find(key) == item.end()) throw MissingKeyError(key);
  const double value = core::transcript_time(item, key);
  if (!std::isfinite(value)) {
    throw std::invalid_argument(std::string(what) + " \"" + key +
                                "\" is not a finite number: " + _describe(item.at(key)));
  }
  return value;
}

// A text member read with its default: absent -> "", present -> must be text.
std::string _text_of(const core::Json& item, const char* key) {
  try {
    return core::transcript_text(item, key);
  } catch (const core::TranscriptError& e) {
    throw WrongTypeError(e.what());
  }
}

}  // namespace

const std::string& word_text_by_key(const Word& w) {
  if (w.text) return *w.text;
  if (w.word) return *w.word;
  return _EMPTY;
}

LoadedTranscript load_segments_and_words(const core::Json& data) {
  if (!data.is_object()) {
    throw WrongTypeError("transcript_data must be a JSON object, not " + _describe(data));
  }
  auto segs = data.find("segments");
  if (segs == data.end() || !segs->is_array()) {
    throw std::invalid_argument(SEGMENTS_REQUIRED_MESSAGE);
  }
  LoadedTranscript out;
  for (const auto& item : *segs) {
    if (!item.is_object()) {
      throw WrongTypeError("segment must be an object, not " + _describe(item));
    }
    std::string text = core::strip(_text_of(item, "text"));
    if (text.empty()) continue;

    Segment seg;
    auto words_it = item.find("words");
    if (words_it != item.end()) {
      // null is no list either: only an absent key means "no words".
      if (!words_it->is_array()) {
        throw WrongTypeError("segment \"words\" must be a list, not " + _describe(*words_it));
      }
      for (const auto& w : *words_it) {
        if (!w.is_object()) {
          throw WrongTypeError("word must be an object, not " + _describe(w));
        }
        std::string wt = core::strip(_text_of(w, "word"));
        if (wt.empty()) continue;
        Word entry;
        entry.start = _time_of(w, "start", "word");
        entry.end = _time_of(w, "end", "word");
        entry.text = std::move(wt);
        seg.words.push_back(entry);
        out.words.push_back(std::move(entry));
      }
    }
    seg.start = _time_of(item, "start", "segment");
    seg.end = _time_of(item, "end", "segment");
    seg.text = std::move(text);
    auto ai = item.find("ai_parts");
    seg.ai_parts = ai == item.end() ? core::Json(nullptr) : *ai;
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
