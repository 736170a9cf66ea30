/*
 * Turns a parsed transcript document into a Transcript and converts its segment and word values
 * only when a reader asks. read_transcript picks the form by its top-level key, keeps segment-form
 * objects as found and rebuilds each offset entry as a segment object in seconds. transcript_time,
 * transcript_text, segment_words and read_transcript_word then work on one object at a time, each
 * throwing TranscriptError that names the key and quotes the bad value.
 */
#include "core/transcript.hpp"

#include <charconv>
#include <cmath>

#include "core/escape_controls.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace quillomark::core {

namespace {

std::string _double_quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

// A document's value as a message quotes it: JSON text, whose escapes stop
// at the C0 controls, so the C1 and direction controls a string may hold
// are escaped too before the message reaches a status line.
std::string _shown_value(const Json& value) { return escape_controls(value.dump()); }

std::optional<Json> _top_value(const Json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end()) return std::nullopt;
  return *it;
}

// One offset entry becomes a segment object with times in seconds.
Json _segment_from_offsets(const Json& entry, std::size_t index) {
  // Entry messages name the position in the list, e.g. the third entry is "transcription[2]".
  const std::string where = "transcription[" + std::to_string(index) + "]";
  if (!entry.is_object()) throw TranscriptError(where + " 항목이 객체가 아님");
  auto offsets = entry.find("offsets");
  if (offsets == entry.end() || !offsets->is_object())
    throw TranscriptError(where + " 에 \"offsets\" 객체 없음");
  auto from = offsets->find("from");
  auto to = offsets->find("to");
  if (from == offsets->end() || to == offsets->end())
    throw TranscriptError(where + " 의 \"offsets\" 에 \"from\"/\"to\" 없음");
  if (!from->is_number() || !to->is_number())
    throw TranscriptError(where + " 의 \"offsets\" 시간이 숫자가 아님");
  auto text = entry.find("text");
  if (text == entry.end()) throw TranscriptError(where + " 에 \"text\" 없음");
  Json seg = Json::object();
  // Millisecond offsets become seconds as reals: a "from" of 1500 gives 1.5, and an integer 0
  // gives 0.0.
  seg["start"] = from->get<double>() / 1000.0;
  seg["end"] = to->get<double>() / 1000.0;
  // The text is copied whatever its type; transcript_text checks it only when a reader reaches it.
  seg["text"] = *text;
  return seg;
}

}  // namespace

std::optional<Transcript> read_transcript(const Json& doc) {
  if (!doc.is_object()) return std::nullopt;
  Transcript t;
  // Tested first, so a document holding both keys is read in segment form and its "transcription"
  // is never looked at.
  if (auto segs = doc.find("segments"); segs != doc.end()) {
    if (!segs->is_array()) throw TranscriptError("\"segments\" 값이 목록이 아님");
    t.form = TranscriptForm::segments;
    t.segments = *segs;
  } else if (auto entries = doc.find("transcription"); entries != doc.end()) {
    if (!entries->is_array()) throw TranscriptError("\"transcription\" 값이 목록이 아님");
    t.form = TranscriptForm::offsets;
    t.segments = Json::array();
    // Entries are converted eagerly in order, so the first bad entry throws and no Transcript is
    // returned.
    for (std::size_t i = 0; i < entries->size(); ++i)
      t.segments.push_back(_segment_from_offsets((*entries)[i], i));
  } else {
    return std::nullopt;
  }
  t.audio_path = _top_value(doc, "audio_path");
  t.audio_duration_sec = _top_value(doc, "audio_duration_sec");
  t.total_duration = _top_value(doc, "total_duration");
  return t;
}

double transcript_time(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) throw TranscriptError(_double_quoted(key) + " 없음");
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    // A string that does not parse as a number falls through to the same error as any other
    // non-number, e.g. "abc" or true.
    if (auto v = parse_float_text(it->get_ref<const std::string&>())) return *v;
  }
  throw TranscriptError(_double_quoted(key) + " 값이 숫자가 아님: " + _shown_value(*it));
}

std::string transcript_text(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return "";
  if (!it->is_string()) throw TranscriptError(_double_quoted(key) + " 값이 텍스트가 아님: " + _shown_value(*it));
  return it->get<std::string>();
}

const Json* segment_words(const Json& segment) {
  auto it = segment.find("words");
  if (it == segment.end()) return nullptr;
  if (!it->is_array()) throw TranscriptError("\"words\" 값이 목록이 아님: " + _shown_value(*it));
  // Points into `segment`, so it stays valid only while that object lives unchanged.
  return &*it;
}

TranscriptWord read_transcript_word(const Json& word) {
  if (!word.is_object()) throw TranscriptError("단어 항목이 객체가 아님: " + _shown_value(word));
  TranscriptWord w;
  w.start = transcript_time(word, "start");
  w.end = transcript_time(word, "end");
  w.word = transcript_text(word, "word");
  return w;
}

}  // namespace quillomark::core
