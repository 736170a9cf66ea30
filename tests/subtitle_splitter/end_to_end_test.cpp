/*
 * Runs split_transcript end to end over one synthetic lecture transcript, under six policies and
 * three input shapes: with word timestamps, without them, and with ai_parts on the fourth segment.
 * For each combination it checks what a viewer would see: line counts and line lengths stay within
 * the policy, and events move forward in time without overlapping. Every character is shown once,
 * in order, and each word that fits on a line lies inside exactly one event.
 */
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "split_helpers.hpp"
#include "subtitle_splitter/pipeline.hpp"

using namespace splitter_test;

namespace {

// The sentences mix long sentences, one-word replies and a run without spaces longer than any
// line, which forces a word to be cut.
const std::vector<std::string> SENTENCES = {
    "안녕하세요 여러분 오늘은 자막 분할에 대해서 이야기해 보겠습니다",
    "네",
    "먼저 자막은 시청자가 읽는 것이기 때문에 너무 길면 안 되고 너무 짧게 깜빡여도 곤란합니다",
    "그래서 우리는 한 줄에 들어가는 글자 수와 화면에 머무는 시간을 함께 봐야 합니다. 그리고 "
    "문장의 끝이나 연결 어미에서 끊는 것이 자연스럽습니다",
    "맞아요 그렇죠",
    "예를 들어 이렇게 긴 문장이 나오면 적당한 곳에서 두 개나 세 개의 자막으로 나누게 됩니다",
    "음",
    "초단기억력은정말중요한데요이런단어는띄어쓰기가없어서한줄에들어가지않습니다 그래도 괜찮아요",
};

enum class Kind { words, no_words, ai_parts };

// Segments back to back with 0.3 s between them, 0.15 s per character.
Json transcript(Kind kind) {
  // The first segment starts at 0.5 s, and "네", one code point, lasts 0.15 s before the next 0.3 s
  // gap.
  Json segs = Json::array();
  double t = 0.5;
  for (std::size_t i = 0; i < SENTENCES.size(); ++i) {
    const auto& s = SENTENCES[i];
    const double end = t + 0.15 * double(quillomark::core::cp_len(s));
    // Word timestamps are attached unless kind is no_words.
    Json seg = segment_json(s, t, end, kind != Kind::no_words, 0.05);
    if (kind == Kind::ai_parts && i == 3) {
      seg["ai_parts"] = Json::array({"그래서 우리는 한 줄에 들어가는 글자 수와", "화면에 머무는 시간을 함께 봐야 합니다.",
                                     "그리고 문장의 끝이나 연결 어미에서 끊는 것이 자연스럽습니다"});
    }
    segs.push_back(seg);
    t = end + 0.3;
  }
  return {{"segments", segs}};
}

// Comparison ignores whitespace, since splitting moves spaces and line breaks but must not add,
// drop or reorder characters.
std::u32string norm(const std::string& s) {
  return quillomark::core::to_u32(quillomark::core::remove_ws(s));
}

TEST(SplitTranscriptEndToEnd, EventsKeepTheLimitsAViewerSees) {
  std::vector<std::pair<std::string, ss::SubtitlePolicy>> policies;
  for (const char* preset : {"lecture", "speech", "movie", "commercial"}) {
    policies.push_back({preset, ss::policy_from_preset(preset)});
  }
  ss::PolicyOverrides one_line;
  one_line.max_lines = 1;
  policies.push_back({"custom, one line", ss::policy_from_preset("custom", one_line)});
  ss::PolicyOverrides narrow;
  narrow.max_chars_per_line = 8;
  narrow.max_duration_sec = 2.0;
  policies.push_back({"narrow", ss::policy_from_preset("lecture", narrow)});

  for (Kind kind : {Kind::words, Kind::no_words, Kind::ai_parts}) {
    const Json doc = transcript(kind);
    const auto loaded = ss::load_segments_and_words(doc);
    std::u32string all_text;
    for (const auto& s : SENTENCES) all_text += norm(s);
    for (const auto& [name, policy] : policies) {
      SCOPED_TRACE(name + " / kind " + std::to_string(int(kind)));
      const auto split = ss::split_transcript(doc, policy);
      // Transcripts without words are split in baseline_only mode; the other two shapes use
      // word_matching.
      EXPECT_EQ(split.mode, kind == Kind::no_words ? "baseline_only" : "word_matching");
      ASSERT_FALSE(split.events.empty());
      std::u32string shown;
      for (std::size_t i = 0; i < split.events.size(); ++i) {
        const auto& ev = split.events[i];
        EXPECT_LE(ev.lines.size(), std::size_t(policy.max_lines)) << ev.plain_text();
        EXPECT_FALSE(ev.lines.empty());
        for (const auto& line : ev.lines) {
          EXPECT_LE(quillomark::core::cp_len(line), std::size_t(policy.max_chars_per_line)) << line;
        }
        EXPECT_LT(ev.start, ev.end) << ev.plain_text();
        if (i > 0) {
          EXPECT_LE(split.events[i - 1].end, ev.start) << ev.plain_text();
        }
        shown += norm(ev.plain_text());
      }
      // Every character of the transcript is shown once, in order.
      EXPECT_EQ(shown, all_text);
      // With word timestamps, every word lies in exactly one event.
      for (const auto& w : loaded.words) {
        int owners = 0;
        for (const auto& ev : split.events) {
          // A 1 ms margin on each side lets a word whose edge coincides with an event boundary
          // still count as inside it.
          if (w.start >= ev.start - 0.001 && w.end <= ev.end + 0.001) ++owners;
        }
        // A word cut inside (longer than a line) spans two events instead.
        if (quillomark::core::cp_len(*w.text) <= std::size_t(policy.max_chars_per_line)) {
          EXPECT_EQ(owners, 1) << *w.text;
        }
      }
    }
  }
}

}  // namespace
