/*
 * Runs the whole split. It validates the policy and loads segments and words. It times events by
 * word matching when the transcript has any words and by segment baseline otherwise. It then runs
 * the same-text merge, the word-boundary limit pass and short-event rebalancing, in that order,
 * each on the previous pass's events. Word matching carries one cursor across segments, so a
 * segment without its own words searches on from where the previous search stopped.
 */
#include "subtitle_splitter/pipeline.hpp"

#include <cstdio>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "subtitle_splitter/line_limits.hpp"
#include "subtitle_splitter/parts_mapping.hpp"
#include "subtitle_splitter/rebalancing.hpp"
#include "subtitle_splitter/segment_processing.hpp"

namespace quillomark::subtitle_splitter {

namespace {

// An event is joined to its predecessor only when it starts less than this after that predecessor
// ends. A negative gap (overlap) also qualifies.
constexpr double SAME_TEXT_MAX_GAP_SEC = 1.0;

// When the recogniser's word pieces spell exactly the text's own tokens,
// time the tokens instead, so events keep the text's spacing.
std::vector<Word> _retokenised(const std::string& text, std::vector<Word> seg_words) {
  // Example: recognised pieces "hel","lo" for the text "hello" map to one bucket. The result is
  // one word "hello" timed from the start of "hel" to the end of "lo".
  const std::vector<std::string> tokens = core::split_ws(text);
  const auto map = match_parts_to_words(tokens, seg_words);
  if (map.empty()) return seg_words;
  for (const auto& bucket : map) {
    // An empty bucket has no start or end to take, so the recogniser's words are kept unchanged.
    if (bucket.empty()) return seg_words;
  }
  std::vector<Word> out;
  out.reserve(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // A trailing zero-character word lands in the last bucket, so it can extend the last token's
    // end.
    out.push_back(Word{map[i].front().start, map[i].back().end, tokens[i], std::nullopt});
  }
  return out;
}

}  // namespace

TranscriptSplit split_transcript(const core::Json& transcript_data, const SubtitlePolicy& policy) {
  // A refused policy throws before any transcript work is done.
  validate_policy(policy);
  const LoadedTranscript loaded = load_segments_and_words(transcript_data);
  TranscriptSplit out;
  if (!loaded.words.empty()) {
    out.events = split_with_word_matching(loaded.segments, loaded.words, policy);
    out.mode = MODE_WORD_MATCHING;
  } else {
    out.events = split_baseline_only(loaded.segments, policy);
    out.mode = MODE_BASELINE_ONLY;
  }
  // Merging runs before the limit and rebalancing passes, so those passes see the joined events
  // and their longer spans.
  out.events = detail::merge_adjacent_same_text(std::move(out.events));
  out.events = enforce_word_boundary_limits(std::move(out.events), loaded.words, policy);
  out.events = rebalance_short_events(out.events, loaded.words, policy);
  return out;
}

std::vector<SubtitleEvent> split_with_word_matching(const std::vector<Segment>& segments,
                                                    const std::vector<Word>& words,
                                                    const SubtitlePolicy& policy) {
  std::vector<SubtitleEvent> events;
  std::size_t cursor = 0;
  for (const auto& seg : segments) {
    std::vector<Word> seg_words;
    if (!seg.words.empty()) {
      // A segment's own words are used as they are, and the shared cursor does not move.
      seg_words = seg.words;
    } else {
      // The match returns the words and the cursor where the next wordless segment should resume.
      auto matched = match_segment_to_words(seg.text, words, cursor);
      seg_words = std::move(matched.first);
      cursor = matched.second;
    }
    seg_words = _retokenised(seg.text, std::move(seg_words));
    for (auto& ev : process_segment_with_words(seg, seg_words, policy)) {
      events.push_back(std::move(ev));
    }
  }
  return events;
}

std::vector<SubtitleEvent> split_baseline_only(const std::vector<Segment>& segments,
                                               const SubtitlePolicy& policy) {
  std::vector<SubtitleEvent> events;
  for (const auto& seg : segments) {
    for (auto& ev : process_segment_baseline_only(seg, policy)) events.push_back(std::move(ev));
  }
  return events;
}

std::vector<SubtitleEvent> detail::merge_adjacent_same_text(std::vector<SubtitleEvent> events) {
  if (events.empty()) return events;
  std::vector<SubtitleEvent> out;
  out.reserve(events.size());
  out.push_back(std::move(events.front()));
  // prev_text tracks the text of the last kept event. A merge leaves that event's lines unchanged,
  // so the text only changes when a new event is kept.
  std::string prev_text = out.back().plain_text();
  for (std::size_t i = 1; i < events.size(); ++i) {
    SubtitleEvent& prev = out.back();
    SubtitleEvent& ev = events[i];
    std::string text = ev.plain_text();
    // Only neighbours in time order are joined: an event that ends before
    // its predecessor starts (a wordless segment can take earlier words)
    // would turn the joined event inside out.
    if (text == prev_text && !prev_text.empty() && ev.start - prev.end < SAME_TEXT_MAX_GAP_SEC &&
        ev.end >= prev.start) {
      core::write_line(stderr, "[DIAG.optH] ",
                       "merged adjacent same-text [" + core::format_fixed(prev.start, 3) + ", " +
                           core::format_fixed(prev.end, 3) + "] + [" +
                           core::format_fixed(ev.start, 3) + ", " + core::format_fixed(ev.end, 3) +
                           "] [len=" + std::to_string(core::cp_len(prev_text)) + "]");
      // The kept event keeps its own lines and only takes over the later end.
      prev.end = ev.end;
    } else {
      out.push_back(std::move(ev));
      prev_text = std::move(text);
    }
  }
  return out;
}

}  // namespace quillomark::subtitle_splitter
