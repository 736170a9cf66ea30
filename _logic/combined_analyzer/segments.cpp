/*
 * Turns the JSON lists of the transcript and the silence analysis into segments, words and spans.
 * A malformed segment or span throws AnalyzerFailure at once, naming its list position. Words
 * instead keep their failures inside the SegmentWord, so only a later use of a bad word stops the
 * run.
 */
#include "combined_analyzer/segments.hpp"

#include <cmath>

#include "combined_analyzer/failure.hpp"
#include "core/escape_controls.hpp"
#include "core/json.hpp"
#include "core/transcript.hpp"

namespace quillomark::combined_analyzer {

namespace {

using core::Json;

double _number(const Json& item, const char* key, const std::string& where) {
  auto it = item.find(key);
  // A missing key and a non-number value fail with different messages. The offending value is
  // shown with its control characters escaped.
  if (it == item.end()) throw AnalyzerFailure(where + " 에 \"" + key + "\" 없음");
  if (!it->is_number())
    throw AnalyzerFailure(where + " 의 \"" + key + "\" 값이 숫자가 아님: " + core::escape_controls(it->dump()));
  return it->get<double>();
}

const Json& _list(const Json& list, const std::string& what) {
  if (!list.is_array()) throw AnalyzerFailure(what + " 값이 목록이 아님");
  return list;
}

// A range whose end lies before its start cannot be cut or kept.
Span _range(const Json& item, const std::string& where) {
  const Span s{_number(item, "start", where), _number(item, "end", where)};
  // Equal start and end pass, giving an empty range.
  if (s.end < s.start) throw AnalyzerFailure(where + " 의 \"end\" 가 \"start\" 보다 앞섬");
  return s;
}

SegmentWord _word(const Json& w, const std::string& where) {
  SegmentWord out;
  // A non-object word records only a time failure and skips both reads.
  if (!w.is_object()) {
    out.time_failure = where + " 의 단어 항목이 객체가 아님";
    return out;
  }
  try {
    out.start = core::transcript_time(w, "start");
    out.end = core::transcript_time(w, "end");
    // Non-finite times, such as NaN or infinity, are recorded as failures just like unreadable
    // ones.
    if (!std::isfinite(out.start) || !std::isfinite(out.end))
      out.time_failure = where + " 단어의 시간 값이 유한한 수가 아님";
  } catch (const core::TranscriptError& e) {
    out.time_failure = where + " 단어의 " + e.what();
  }
  // The text is read even after a time failure, so both problems are kept separately.
  try {
    out.word = core::transcript_text(w, "word");
  } catch (const core::TranscriptError& e) {
    out.text_failure = where + " 단어의 " + e.what();
  }
  return out;
}

}  // namespace

SegmentWords words_from_json(const Json* words, std::size_t index) {
  SegmentWords out;
  // Absent, null and empty values all read as State::none, which piercing treats as a segment
  // without words.
  if (!words || words->is_null() || (words->is_array() && words->empty())) return out;
  if (!words->is_array()) {
    out.state = SegmentWords::State::not_a_list;
    return out;
  }
  out.state = SegmentWords::State::list;
  const std::string where = "segments[" + std::to_string(index) + "]";
  // Every entry is kept, bad ones included, so positions in `items` match the JSON list.
  for (const Json& w : *words) out.items.push_back(_word(w, where));
  return out;
}

std::vector<WhisperSegment> segments_from_json(const Json& list) {
  std::vector<WhisperSegment> out;
  _list(list, "segments");
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& item = list[i];
    const std::string where = "segments[" + std::to_string(i) + "]";
    if (!item.is_object()) throw AnalyzerFailure(where + " 항목이 객체가 아님");
    WhisperSegment seg;
    const Span range = _range(item, where);
    seg.start = range.start;
    seg.end = range.end;
    try {
      seg.text = core::transcript_text(item, "text");
    } catch (const core::TranscriptError& e) {
      throw AnalyzerFailure(where + " 의 " + e.what());
    }
    auto w = item.find("words");
    // Only this segment's own "words" key is looked at, and a missing key passes nullptr.
    seg.words = words_from_json(w == item.end() ? nullptr : &*w, i);
    out.push_back(std::move(seg));
  }
  return out;
}

std::vector<Span> spans_from_json(const Json& list, const std::string& what) {
  _list(list, what);
  std::vector<Span> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& item = list[i];
    const std::string where = what + "[" + std::to_string(i) + "]";
    if (!item.is_object()) throw AnalyzerFailure(where + " 항목이 객체가 아님");
    out.push_back(_range(item, where));
  }
  return out;
}

}  // namespace quillomark::combined_analyzer
