// In process: what the modes make of the reviewed subtitles document (the
// confirmed segments as events, and the kept ranges of the review reroute)
// and how a document's switch is read.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "fcpxml_injector/modes/document_values.hpp"
#include "fcpxml_injector/modes/review_reroute.hpp"
#include "fcpxml_injector/modes/subtitle_events.hpp"

namespace quillomark::fcpxml_injector {
namespace {

// One subtitle event reduced to its times and plain text; the defaulted == compares the doubles
// exactly, so every expected time must be written as the exact value the parse gives.
struct Event {
  double start, end;
  std::string text;
  bool operator==(const Event&) const = default;
};
// Lets gtest print an Event in failure messages instead of raw bytes.
void PrintTo(const Event& e, std::ostream* os) { *os << "(" << e.start << ", " << e.end << ", " << e.text << ")"; }

// Wraps the segments array text into a document with "presplit": true, builds the subtitle policy
// from the named preset, and keeps only each event's start, end and plain text.
std::vector<Event> reviewed(const std::string& segments, const std::string& preset = "lecture") {
  InjectorArgs args;
  args.subtitle_preset = preset;
  const auto events =
      detail::events_from_presplit(core::parse_json(R"({"presplit": true, "segments": )" + segments + "}"),
                                   subtitle_policy(args));
  std::vector<Event> out;
  // plain_text drops the preset's line layout, so these cases check content and timing alone.
  for (const SubtitleEvent& e : events) out.push_back({e.start, e.end, e.plain_text()});
  return out;
}

TEST(ReviewedEvents, EachConfirmedSegmentIsOneEventAsTheUserLeftIt) {
  struct Case {
    std::string segments;
    std::vector<Event> events;
  };
  // Each case pairs raw segment JSON with the events expected in document order; an empty array
  // gives no events.
  const std::vector<Case> cases = {
      {"[]", {}},
      // Blanks trimmed; a blank text dropped; a number in a text read.
      {R"([{"start": 1, "end": 2, "text": "  하나  "}, {"start": 2, "end": 3, "text": " \u3000 "},
           {"start": "1.5", "end": " 4 ", "text": "둘"}])",
       {{1, 2, "하나"}, {1.5, 4, "둘"}}},
      // Times that cannot be read, are missing (0.0) or not after the start.
      {R"([{"start": 1, "end": null, "text": "a"}, {"start": 1, "text": "b"}, {"text": "c"},
           {"start": [1], "end": 2, "text": "d"}, {"start": "soon", "end": 2, "text": "e"},
           {"start": 3, "end": 3, "text": "f"}, {"end": 0.5, "text": "g"}])",
       {{0, 0.5, "g"}}},
      // A time that is no finite number never reaches the timeline.
      {R"([{"start": "nan", "end": 2, "text": "a"}, {"start": 1, "end": "inf", "text": "b"},
           {"start": "-Infinity", "end": 2, "text": "c"}, {"start": "1e400", "end": "1e401", "text": "d"}])",
       {}},
      // Overlapping segments stay as they are, in document order; a long one
      // stays one event.
      {R"([{"start": 5, "end": 17, "text": "길게 이어지는 한 문장은 검토한 그대로 하나의 자막으로 남는다"},
           {"start": 2, "end": 6, "text": "겹침"}, {"id": 7, "start": 3, "end": 4, "text": "x", "words": []}])",
       {{5, 17, "길게 이어지는 한 문장은 검토한 그대로 하나의 자막으로 남는다"}, {2, 6, "겹침"}, {3, 4, "x"}}},
  };
  // The segments text is streamed on failure so the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(reviewed(c.segments), c.events) << c.segments;
}

TEST(ReviewedEvents, OnlyTheLineBreaksDependOnThePreset) {
  // One long sentence, long enough that the two presets can break it into lines differently.
  const std::string segments = R"([{"start": 0, "end": 6, "text": "하나의 긴 자막이 프리셋마다 다르게 줄을 나눈다"}])";
  InjectorArgs movie, commercial;
  movie.subtitle_preset = "movie";
  commercial.subtitle_preset = "commercial";
  // Built without the presplit key; events_from_presplit is called directly, so the flag plays no
  // part here.
  const core::Json doc = core::parse_json(R"({"segments": )" + segments + "}");
  const auto a = detail::events_from_presplit(doc, subtitle_policy(movie));
  const auto b = detail::events_from_presplit(doc, subtitle_policy(commercial));
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].start, b[0].start);
  EXPECT_EQ(a[0].end, b[0].end);
  EXPECT_EQ(a[0].plain_text(), b[0].plain_text());
  // Same times and text but different lines: the preset only changes where the text breaks.
  EXPECT_NE(a[0].lines, b[0].lines);
}

// Unlike an unreadable time, which only drops its segment, a non-object entry or a segments value
// that is no array throws.
TEST(ReviewedEvents, ASegmentThatIsNoObjectFails) {
  InjectorArgs args;
  for (const char* doc : {R"({"segments": [1]})", R"({"segments": "x"})"})
    EXPECT_THROW(detail::events_from_presplit(core::parse_json(doc), subtitle_policy(args)), std::runtime_error) << doc;
}

// True for true, a nonzero number and a non-empty string, array or object; false for false, null,
// zero, and empty strings, arrays and objects.
TEST(ReviewedEvents, WhatCountsAsPresplit) {
  for (const char* v : {"true", "1", "\"yes\"", "[0]", "{\"a\": 1}"}) EXPECT_TRUE(json_truthy(core::parse_json(v))) << v;
  for (const char* v : {"false", "null", "0", "0.0", "\"\"", "[]", "{}"})
    EXPECT_FALSE(json_truthy(core::parse_json(v))) << v;
}

TEST(ReviewReroute, KeptRangesAreTheSequenceLessTheUnionOfTheRemoved) {
  using K = std::vector<std::pair<double, double>>;
  struct Case {
    std::vector<RemovedRange> removed;
    K kept;
  };
  const std::vector<Case> cases = {
      {{{2, 3}, {5, 6}}, {{0, 2}, {3, 5}, {6, 10}}},
      {{{5, 7}, {1, 2}, {6, 8}}, {{0, 1}, {2, 5}, {8, 10}}},
      // Touching ranges merge; one inside another changes nothing.
      {{{1, 2}, {2, 3}, {1.5, 1.75}}, {{0, 1}, {3, 10}}},
      // From the start, past the end, beyond the end.
      {{{-1, 0.5}, {9, 12}, {11, 13}}, {{0.5, 9}}},
      {{{0, 10}}, {}},
      {{{-5, 50}}, {}},
  };
  for (const Case& c : cases) {
    // The sequence is 10 s long; kept ranges are [0, 10] less the merged removed ranges, clipped
    // to it. Case two: {5,7} and {6,8} merge to {5,8}, {1,2} stands alone, leaving {0,1}, {2,5},
    // {8,10}.
    const std::vector<detail::KeptRange> kept = detail::kept_ranges(10.0, c.removed);
    K got;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      got.emplace_back(kept[i].start, kept[i].end);
      // Kept ranges are numbered from 0 in the order they are returned.
      EXPECT_EQ(kept[i].whisper_segment_idx, static_cast<long long>(i));
    }
    EXPECT_EQ(got, c.kept);
  }
}

TEST(ReviewReroute, TheSyntheticAnalysisIsOneLineOfShortestNumbers) {
  // Fields are start, end, then index; the dump writes 0.0 and 3.0 with a decimal point, 1e-05 in
  // exponent form, all on one line.
  const std::vector<detail::KeptRange> kept = {{0.0, 2.5, 0}, {3.0, 1e-05, 1}, {12.0, 3600.1, 2}};
  EXPECT_EQ(core::dump_json(detail::synthetic_analysis(kept), {.style = core::JsonStyle::one_line, .ensure_ascii = true}),
            R"({"analysis_type": "silence", "segments": [{"start": 0.0, "end": 2.5, "whisper_segment_idx": 0}, )"
            R"({"start": 3.0, "end": 1e-05, "whisper_segment_idx": 1}, )"
            R"({"start": 12.0, "end": 3600.1, "whisper_segment_idx": 2}]})");
}

TEST(ReviewReroute, WantedOnlyWhereNoCutWasAskedFor) {
  struct Case {
    std::string mode;
    bool cut, markers, subtitles, wanted;
  };
  // Subtitle mode is always rerouted; unified only when neither the silence cut nor cut markers
  // were asked for; the cut modes never.
  const std::vector<Case> cases = {
      {"subtitle", false, false, false, true},  {"subtitle", true, true, true, true},
      {"unified", false, false, true, true},    {"unified", false, false, false, true},
      {"unified", true, false, true, false},    {"unified", false, true, true, false},
      {"auto_cut", false, false, false, false}, {"confirmed_cut", false, false, false, false},
  };
  for (const Case& c : cases) {
    InjectorArgs args;
    // mode_of returns an optional; each mode named in the cases parses, so the dereference holds.
    args.mode = *mode_of(c.mode);
    args.apply_silence_cut = c.cut;
    args.add_cut_markers = c.markers;
    args.inject_subtitles = c.subtitles;
    EXPECT_EQ(detail::needs_review_cut_synth(args), c.wanted) << c.mode << c.cut << c.markers << c.subtitles;
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
