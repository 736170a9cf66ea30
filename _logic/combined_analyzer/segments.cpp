#include "combined_analyzer/segments.hpp"

#include <stdexcept>

#include "core/transcript.hpp"

namespace quillomark::combined_analyzer {

namespace {

using core::Json;

double _number(const Json& item, const char* key, const std::string& where) {
  auto it = item.find(key);
  if (it == item.end()) throw std::invalid_argument(where + " 에 \"" + key + "\" 없음");
  if (!it->is_number())
    throw std::invalid_argument(where + " 의 \"" + key + "\" 값이 숫자가 아님: " + it->dump());
  return it->get<double>();
}

const Json& _list(const Json& list, const std::string& what) {
  if (!list.is_array()) throw std::invalid_argument(what + " 값이 목록이 아님");
  return list;
}

}  // namespace

std::vector<WhisperSegment> segments_from_json(const Json& list) {
  std::vector<WhisperSegment> out;
  _list(list, "segments");
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& item = list[i];
    const std::string where = "segments[" + std::to_string(i) + "]";
    if (!item.is_object()) throw std::invalid_argument(where + " 항목이 객체가 아님");
    WhisperSegment seg;
    seg.start = _number(item, "start", where);
    seg.end = _number(item, "end", where);
    try {
      seg.text = core::transcript_text(item, "text");
    } catch (const core::TranscriptError& e) {
      throw std::invalid_argument(where + " 의 " + e.what());
    }
    if (auto w = item.find("words"); w != item.end()) seg.words = *w;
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
    if (!item.is_object()) throw std::invalid_argument(where + " 항목이 객체가 아님");
    out.push_back({_number(item, "start", where), _number(item, "end", where)});
  }
  return out;
}

}  // namespace quillomark::combined_analyzer
