/*
 * Builds a segment's subtitle events. With word timestamps, it tries the AI stage's parts first.
 * If they give nothing, it makes one event when the text fits the policy's character and duration
 * limits. Otherwise split_long_text chunks are paired with runs of words by running character
 * counts, cut again by duration, and short results are folded into neighbours. Without words, the
 * segment's own span is shared among the chunks by length.
 */
#include "subtitle_splitter/segment_processing.hpp"

#include "core/text.hpp"
#include "subtitle_splitter/duration_splitting.hpp"
#include "subtitle_splitter/failure.hpp"
#include "subtitle_splitter/line_splitting.hpp"
#include "subtitle_splitter/parts_mapping.hpp"

namespace quillomark::subtitle_splitter {

namespace {

// Events with fewer non-space characters than this are folded into a neighbour.
constexpr std::size_t SHORT_EVENT_CHARS = 5;

// The chunk road reads a word's own "text" and nothing else.
const std::string& _required_text(const Word& w) {
  // Words built by the loader always carry "text", so only a word handed in by a caller can fail
  // here.
  if (!w.text) throw SplitterFailure::missing_key("text");
  return *w.text;
}

// Characters of the event without its U+0020 spaces (other whitespace counts).
std::size_t _chars(const SubtitleEvent& ev) {
  // Counts code points and skips only U+0020, so "a b\tc" gives 4.
  std::size_t n = 0;
  for (char32_t c : core::to_u32(ev.plain_text())) {
    if (c != U' ') ++n;
  }
  return n;
}

const std::vector<std::string>& _parts_of(const AiParts& ai_parts) {
  if (ai_parts.malformed) throw SplitterFailure::wrong_type("ai_parts entries must be texts");
  return ai_parts.parts;
}

// Events shown exactly as the AI stage grouped the words; none when the parts
// do not line up with the words.
std::vector<SubtitleEvent> _events_from_ai_parts(const AiParts& ai_parts,
                                                 const std::vector<Word>& seg_words,
                                                 const SubtitlePolicy& policy) {
  std::vector<SubtitleEvent> events;
  for (const auto& bucket : match_parts_to_words(_parts_of(ai_parts), seg_words)) {
    if (bucket.empty()) continue;
    std::vector<std::string> texts;
    // Texts come through word_text_by_key, so words carrying only "word" still work here, unlike
    // on the chunk path.
    for (const auto& w : bucket) texts.push_back(core::strip(word_text_by_key(w)));
    const std::string text = core::strip(core::join(texts, " "));
    events.push_back({bucket.front().start, bucket.back().end, split_into_lines(text, policy)});
  }
  return events;
}

}  // namespace

std::vector<SubtitleEvent> process_segment_with_words(const Segment& seg,
                                                      const std::vector<Word>& seg_words,
                                                      const SubtitlePolicy& policy) {
  const std::string text = core::strip(seg.text);
  if (text.empty() || seg_words.empty()) return {};

  if (seg.ai_parts.given()) {
    auto events = _events_from_ai_parts(seg.ai_parts, seg_words, policy);
    // An empty result, such as parts that match no words, falls through to the limit checks below.
    if (!events.empty()) return events;
  }

  const double span_start = seg_words.front().start;
  const double span_end = seg_words.back().end;
  const double duration = span_end - span_start;
  const bool fits_chars =
      static_cast<long long>(core::cp_len(text)) <= policy.hard_chars_total();
  const bool fits_time = duration <= policy.max_duration_sec;
  if (fits_chars && fits_time) {
    return {SubtitleEvent{span_start, span_end, split_into_lines(text, policy)}};
  }

  // Each chunk raises the target by its non-space characters, and words are taken until their own
  // running total reaches it. With chunks of 6 and 4 and words of 3, 3 and 4, the first chunk
  // takes two words and the last takes the rest. Because the targets are cumulative, a word that
  // overshoots one chunk shortens the next.
  const std::vector<std::string> chunks = split_long_text(text, policy);
  std::vector<SubtitleEvent> events;
  std::size_t w = 0;
  std::size_t words_count = 0;
  std::size_t target = 0;
  for (std::size_t ci = 0; ci < chunks.size(); ++ci) {
    target += non_space_count(chunks[ci]);
    const std::size_t first = w;
    const bool last_chunk = ci + 1 == chunks.size();
    while (w < seg_words.size() && (words_count < target || last_chunk)) {
      words_count += non_space_count(_required_text(seg_words[w]));
      ++w;
    }
    // A chunk that gets no words makes no event, but its characters stay in the targets of later
    // chunks.
    if (w == first) continue;
    const std::vector<Word> chunk_words(seg_words.begin() + static_cast<std::ptrdiff_t>(first),
                                        seg_words.begin() + static_cast<std::ptrdiff_t>(w));
    for (const auto& piece : split_word_chunk_by_duration(chunk_words, policy)) {
      if (piece.empty()) continue;
      std::vector<std::string> texts;
      for (const auto& pw : piece) texts.push_back(_required_text(pw));
      events.push_back({piece.front().start, piece.back().end,
                        split_into_lines(core::join(texts, " "), policy)});
    }
  }
  return detail::merge_short_events_within_segment(events, policy);
}

std::vector<SubtitleEvent> detail::merge_short_events_within_segment(
    const std::vector<SubtitleEvent>& events, const SubtitlePolicy& policy) {
  // A lone event has no neighbour, so it is kept even when short.
  if (events.size() < 2) return events;
  std::vector<SubtitleEvent> out;
  for (const auto& ev : events) {
    // Because the previous event is tested too, a short first event absorbs the next. Each merged
    // event is tested again, so "ok", "hi" and "next" become one event, "ok hi next".
    if (!out.empty() && (_chars(ev) < SHORT_EVENT_CHARS || _chars(out.back()) < SHORT_EVENT_CHARS)) {
      const SubtitleEvent& prev = out.back();
      const std::string merged = core::strip(prev.plain_text() + " " + ev.plain_text());
      out.back() = SubtitleEvent{prev.start, ev.end, split_into_lines(merged, policy)};
    } else {
      out.push_back(ev);
    }
  }
  return out;
}

std::vector<SubtitleEvent> process_segment_baseline_only(const Segment& seg,
                                                         const SubtitlePolicy& policy) {
  const std::string text = core::strip(seg.text);
  if (text.empty()) return {};
  const double start = seg.start;
  const double end = seg.end;
  const double duration = end - start;
  if (static_cast<long long>(core::cp_len(text)) <= policy.hard_chars_total() &&
      duration <= policy.max_duration_sec) {
    return {SubtitleEvent{start, end, split_into_lines(text, policy)}};
  }
  const std::vector<std::string> chunks = split_long_text(text, policy);
  std::size_t total = 0;
  for (const auto& c : chunks) total += core::cp_len(c);
  std::vector<SubtitleEvent> events;
  double cursor = start;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // Durations are shared by code points, spaces included: chunks of 30 and 10 over 10 s get 7.5
    // s and 2.5 s. The last chunk ends exactly at the segment's end, so rounding leaves no gap.
    const double chunk_end =
        i + 1 == chunks.size()
            ? end
            : cursor + duration * static_cast<double>(core::cp_len(chunks[i])) /
                           static_cast<double>(total);
    events.push_back({cursor, chunk_end, split_into_lines(chunks[i], policy)});
    cursor = chunk_end;
  }
  return events;
}

}  // namespace quillomark::subtitle_splitter
