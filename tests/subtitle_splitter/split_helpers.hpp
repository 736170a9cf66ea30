#pragma once
// Small builders shared by the splitter's suites: words timed evenly by
// characters, segments and transcripts made from them.
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/text.hpp"
#include "subtitle_splitter/policy.hpp"
#include "subtitle_splitter/transcript_loading.hpp"

namespace splitter_test {

namespace ss = quillomark::subtitle_splitter;
using quillomark::core::Json;

// The tokens of `text` as words sharing [start, end) in proportion to their
// characters, each word ending `pause` before the next starts.
inline std::vector<ss::Word> timed_words(const std::string& text, double start, double end,
                                         double pause = 0.0) {
  const auto tokens = quillomark::core::split_ws(text);
  std::size_t total = 0;
  for (const auto& t : tokens) total += quillomark::core::cp_len(t);
  std::vector<ss::Word> out;
  double t0 = start;
  std::size_t seen = 0;
  for (const auto& tok : tokens) {
    seen += quillomark::core::cp_len(tok);
    const double t1 = start + (end - start) * double(seen) / double(total);
    out.push_back({t0, t1 - (seen == total ? 0.0 : pause), tok});
    t0 = t1;
  }
  return out;
}

inline Json word_json(const ss::Word& w) {
  return Json{{"word", " " + ss::word_text_by_key(w)}, {"start", w.start}, {"end", w.end}};
}

inline Json segment_json(const std::string& text, double start, double end, bool with_words,
                         double pause = 0.0) {
  Json seg = {{"start", start}, {"end", end}, {"text", " " + text}};
  if (with_words) {
    Json words = Json::array();
    for (const auto& w : timed_words(text, start, end, pause)) words.push_back(word_json(w));
    seg["words"] = words;
  }
  return seg;
}

inline std::vector<std::string> lines_of(const std::vector<ss::SubtitleEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(quillomark::core::join(e.lines, "|"));
  return out;
}

}  // namespace splitter_test
