/*
 * Tests the planner's pure functions in the order they feed each other. extract_silences turns
 * voice segments into gaps, find_boundary picks a gap near a target, and plan_chunks applies
 * PlanSettings to produce chunks, warnings, a strategy and an optional config. plan_to_json and
 * read_planner_input convert to and from JSON. Seconds values carry an integer or floating mark,
 * and that mark shows in warning texts and in the written document.
 */
#include "chunk_boundary_finder/planner.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "chunk_boundary_finder/plan_document.hpp"

using namespace quillomark::chunk_boundary_finder;

namespace {

Seconds f(double v) { return Seconds::floating(v); }
Seconds i(long long v) { return Seconds::integer(v); }

// Voice everywhere except the given silences (start, end), inside [0, length].
std::vector<VoiceSegment> voice_around(const std::vector<std::pair<double, double>>& silences, double length) {
  std::vector<VoiceSegment> segments;
  double at = 0.0;
  for (const auto& [s, e] : silences) {
    segments.push_back({f(at), f(s)});
    at = e;
  }
  segments.push_back({f(at), f(length)});
  return segments;
}

// boundary_silence is empty for chunk 0 and wherever no silence lies under the boundary.
struct ExpectedChunk {
  double start, end;
  std::optional<double> boundary_silence;
  bool forced;
};

// A settings value of {} in a case means the default PlanSettings.
struct PlanCase {
  const char* name;
  std::vector<VoiceSegment> segments;
  Seconds length;
  PlanSettings settings;
  std::string strategy;
  std::vector<ExpectedChunk> chunks;
  std::vector<std::string> warnings;
};

// Only target and maximum change; every other setting keeps its default.
PlanSettings with(double target, double max) {
  PlanSettings s;
  s.chunk_target_sec = f(target);
  s.chunk_max_sec = f(max);
  return s;
}

}  // namespace

// Traces: a 1.6 s silence at 1795 is nearer 1800 but shorter than the preferred 2 s, so the 2.2 s
// silence at 2300 wins. Midpoints 1700 and 1900 are both 100 s from 1800, and the earlier one
// wins. With no segments, the whole 0..3600 silence has midpoint 1800. In the long-silence row the
// gap 1790..4000 has its midpoint outside the window, so 1800 is forced with a warning, yet it
// lies in silence, so forced is false and the silence length 2210 is reported.
TEST(PlanChunks, WorkedExamples) {
  const PlanCase cases[] = {
      {"just below the enable threshold", {}, f(2699.9), {}, "single", {{0.0, 2699.9, {}, false}}, {}},
      {"at the threshold with voice throughout: forced at the target",
       {{f(0.0), f(2700.0)}}, i(2700), {}, "chunked",
       {{0.0, 1800.0, {}, false}, {1800.0, 2700.0, {}, true}},
       {"chunk 1 boundary forced at 1800.0s (no silence \u22651.5s in [1200s, 2400s])"}},
      {"the 4000 s recording with one 2.4 s silence at 1790",
       voice_around({{1788.8, 1791.2}}, 4000), i(4000), {}, "chunked",
       {{0.0, 1790.0, {}, false}, {1790.0, 4000.0, 2.4, false}}, {}},
      {"a preferred-length silence wins over a closer fallback-length one",
       voice_around({{1794.2, 1795.8}, {2298.9, 2301.1}}, 4000), i(4000), {}, "chunked",
       {{0.0, 2300.0, {}, false}, {2300.0, 4000.0, 2.2, false}}, {}},
      {"equally distant silences: the earlier wins",
       voice_around({{1699.0, 1701.0}, {1899.0, 1901.0}}, 4000), i(4000), {}, "chunked",
       {{0.0, 1700.0, {}, false}, {1700.0, 4000.0, 2.0, false}}, {}},
      {"no segments: one silence over the whole recording",
       {}, i(3600), {}, "chunked",
       {{0.0, 1800.0, {}, false}, {1800.0, 3600.0, 3600.0, false}}, {}},
      {"a forced boundary inside a long silence counts as not forced",
       {{f(0.0), f(1790.0)}}, i(4000), {}, "chunked",
       {{0.0, 1800.0, {}, false}, {1800.0, 4000.0, 2210.0, false}},
       {"chunk 1 boundary forced at 1800.0s (no silence \u22651.5s in [1200s, 2400s])"}},
      {"a maximum below the target forces at the hard limit",
       {{f(0.0), f(3000.0)}}, i(3000), with(1800, 1000), "chunked",
       {{0.0, 1000.0, {}, false}, {1000.0, 2000.0, {}, true}, {2000.0, 3000.0, {}, true}},
       {"chunk 1 boundary forced at 1000.0s (no silence \u22651.5s in [2600s, 1000s])",
        "chunk 2 boundary forced at 2000.0s (no silence \u22651.5s in [3600s, 2000s])"}},
      {"a short tail joins the last chunk only while it fits the maximum",
       {{f(0.0), f(7900.0)}}, i(7900), {}, "chunked",
       // At 5400 the next target 7200 would leave a tail of 700 < 900, but
       // the final chunk of 2500 would exceed 2400: one more boundary.
       {{0.0, 1800.0, {}, false}, {1800.0, 3600.0, {}, true}, {3600.0, 5400.0, {}, true},
        {5400.0, 7200.0, {}, true}, {7200.0, 7900.0, {}, true}},
       {"chunk 1 boundary forced at 1800.0s (no silence \u22651.5s in [1200s, 2400s])",
        "chunk 2 boundary forced at 3600.0s (no silence \u22651.5s in [3000s, 4200s])",
        "chunk 3 boundary forced at 5400.0s (no silence \u22651.5s in [4800s, 6000s])",
        "chunk 4 boundary forced at 7200.0s (no silence \u22651.5s in [6600s, 7800s])"}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ChunkPlan plan = plan_chunks(c.segments, c.length, c.settings);
    EXPECT_EQ(plan.strategy, c.strategy);
    EXPECT_EQ(plan.warnings, c.warnings);
    // A config is attached only to chunked plans.
    EXPECT_EQ(plan.config.has_value(), c.strategy == "chunked");
    ASSERT_EQ(plan.chunks.size(), c.chunks.size());
    for (std::size_t k = 0; k < c.chunks.size(); ++k) {
      const PlannedChunk& got = plan.chunks[k];
      const ExpectedChunk& want = c.chunks[k];
      EXPECT_EQ(got.index, static_cast<int>(k));
      EXPECT_EQ(got.start.value, want.start) << "chunk " << k;
      EXPECT_EQ(got.end.value, want.end) << "chunk " << k;
      // Each duration must equal end minus start exactly.
      EXPECT_EQ(got.duration.value, want.end - want.start) << "chunk " << k;
      EXPECT_EQ(got.boundary_silence.has_value(), want.boundary_silence.has_value()) << "chunk " << k;
      if (got.boundary_silence && want.boundary_silence) {
        EXPECT_EQ(got.boundary_silence->value, *want.boundary_silence) << "chunk " << k;
      }
      EXPECT_EQ(got.forced, want.forced) << "chunk " << k;
    }
  }
}

// The fallback is printed as "2" when set as an integer and as "2.0" when set as a float.
TEST(PlanChunks, WarningTextsShowTheFallbackInItsOwnForm) {
  PlanSettings settings;
  settings.fallback_silence = i(2);
  settings.preferred_silence = i(3);
  ChunkPlan plan = plan_chunks(std::vector<VoiceSegment>{{f(0.0), f(2700.0)}}, i(2700), settings);
  ASSERT_EQ(plan.warnings.size(), 1u);
  EXPECT_EQ(plan.warnings[0], "chunk 1 boundary forced at 1800.0s (no silence \u22652s in [1200s, 2400s])");
  settings.fallback_silence = f(2.0);
  plan = plan_chunks(std::vector<VoiceSegment>{{f(0.0), f(2700.0)}}, i(2700), settings);
  EXPECT_EQ(plan.warnings[0], "chunk 1 boundary forced at 1800.0s (no silence \u22652.0s in [1200s, 2400s])");
}

// A gap runs from each segment's end to the next segment's start, plus a leading gap from 0 and a
// trailing gap to the length when voice does not touch them.
TEST(ExtractSilences, FollowsTheSegmentsAsGiven) {
  struct Case {
    const char* name;
    std::vector<VoiceSegment> segments;
    double length;
    std::vector<std::pair<double, double>> gaps;
  };
  const Case cases[] = {
      {"leading and trailing silence", {{f(1.0), f(2.0)}, {f(3.0), f(4.0)}}, 6.0, {{0.0, 1.0}, {2.0, 3.0}, {4.0, 6.0}}},
      {"voice from 0 to the very end leaves no edge gaps", {{f(0.0), f(2.0)}, {f(3.0), f(6.0)}}, 6.0, {{2.0, 3.0}}},
      // The next gap starts at the overlapping segment's own end, even
      // though an earlier segment reaches further.
      {"an overlapping segment moves the previous end back",
       {{f(0.0), f(100.0)}, {f(50.0), f(80.0)}, {f(120.0), f(200.0)}}, 250.0, {{80.0, 120.0}, {200.0, 250.0}}},
      {"no segments", {}, 10.0, {{0.0, 10.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto gaps = extract_silences(c.segments, f(c.length));
    ASSERT_EQ(gaps.size(), c.gaps.size());
    for (std::size_t k = 0; k < gaps.size(); ++k) {
      EXPECT_EQ(gaps[k].start.value, c.gaps[k].first);
      EXPECT_EQ(gaps[k].end.value, c.gaps[k].second);
      EXPECT_EQ(gaps[k].duration.value, c.gaps[k].second - c.gaps[k].first);
      // The midpoint is a plain double, half the sum of the gap's edges.
      EXPECT_EQ(gaps[k].midpoint, (c.gaps[k].first + c.gaps[k].second) / 2);
    }
  }
}

// The arguments after the gaps read as target, minimum length and radius. With target 200,
// midpoints 100 and 300 are both exactly 100 away and the earlier wins. With target 400, the 1.5 s
// gap at 399.25 is too short for 2.0, so the one at 300, exactly at the radius, is chosen. A
// negative radius finds nothing.
TEST(FindBoundary, BoundsAreInclusiveAndTiesGoToTheEarlierGap) {
  const auto gaps = extract_silences(voice_around({{99.0, 101.0}, {299.0, 301.0}, {398.5, 400.0}}, 500), f(500));
  // Midpoints 100, 300 and 399.25 with lengths 2, 2 and 1.5.
  EXPECT_EQ(find_boundary(gaps, 200.0, 2.0, 100.0)->midpoint, 100.0);  // tie: earlier
  EXPECT_EQ(find_boundary(gaps, 400.0, 2.0, 100.0)->midpoint, 300.0);  // radius bound inclusive
  EXPECT_FALSE(find_boundary(gaps, 200.0, 2.0, 99.0).has_value());
  EXPECT_EQ(find_boundary(gaps, 399.0, 1.5, 1.0)->midpoint, 399.25);   // length bound inclusive
  EXPECT_FALSE(find_boundary(gaps, 399.0, 1.6, 1.0).has_value());
  EXPECT_FALSE(find_boundary(gaps, 200.0, 2.0, -1.0).has_value());
}

// Each bad setting throws a PlannerFailure of kind planning with this exact message. The maximum
// must stay strictly below twice the target: 3600 is refused for 1800.
TEST(PlanChunks, RefusesSettingsThatCouldLoopForever) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double target, max;
    const char* message;
  } cases[] = {
      {0, 2400, "chunk_target_sec must be greater than 0"},
      {-1800, 2400, "chunk_target_sec must be greater than 0"},
      {nan, 2400, "chunk_target_sec must be greater than 0"},
      {1800, 0, "chunk_max_sec must be greater than 0"},
      {1800, 3600, "chunk_max_sec must be less than twice chunk_target_sec"},
      {1800, 5000, "chunk_max_sec must be less than twice chunk_target_sec"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      // Refused even when the recording would not be split.
      plan_chunks(std::vector<VoiceSegment>{}, i(100), with(c.target, c.max));
      ADD_FAILURE() << "not refused";
    } catch (const PlannerFailure& e) {
      EXPECT_EQ(e.kind(), PlannerFailure::Kind::planning);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Just inside the rule every boundary still advances, and planning ends.
  const ChunkPlan plan = plan_chunks(std::vector<VoiceSegment>{}, i(36000), with(1800, 3599.5));
  EXPECT_GT(plan.chunks.size(), 1u);
}

// A huge, an infinite and a NaN length all throw instead of planning.
TEST(PlanChunks, AbsurdLengthsAreRefusedNotPlannedForever) {
  EXPECT_THROW(plan_chunks(std::vector<VoiceSegment>{}, f(1e300)), PlannerFailure);
  EXPECT_THROW(plan_chunks(std::vector<VoiceSegment>{}, f(std::numeric_limits<double>::infinity())),
               PlannerFailure);
  EXPECT_THROW(plan_chunks(std::vector<VoiceSegment>{}, f(std::numeric_limits<double>::quiet_NaN())),
               PlannerFailure);
}

// At 1200 s, below the threshold, the malformed segments are never read and the plan is single; at
// 3600 s they are read and throw. The texts cover a string end, a boolean start, an array of
// arrays, an object instead of a list, and null.
TEST(PlanChunks, DocumentSegmentsAreReadOnlyWhenSplitting) {
  const Json malformed = Json::parse(R"([{"start": 0.0}, {"start": "a", "end": 2}])");
  EXPECT_EQ(plan_chunks(malformed, i(1200)).strategy, "single");
  EXPECT_THROW(plan_chunks(malformed, i(3600)), PlannerFailure);
  for (const char* text : {R"([{"start": 0.0, "end": "5"}])", R"([{"start": true, "end": 5}])", R"([[0, 5]])",
                           R"({"start": 0, "end": 5})", "null"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(plan_chunks(Json::parse(text), i(3600)), PlannerFailure);
  }
  // The failure names the segment and the field.
  try {
    plan_chunks(Json::parse(R"([{"start": 0, "end": 5}, {"start": 6, "end": "7"}])"), i(3600));
    ADD_FAILURE() << "no failure";
  } catch (const PlannerFailure& e) {
    // The message gives the segment index, the field name and the offending value in JSON form.
    EXPECT_NE(std::string(e.what()).find("segment 1 \"end\" is not a number: \"7\""), std::string::npos) << e.what();
  }
}

// Passed-through values keep their integer form: the last end is the integer length 4000, and the
// silence 1791 − 1789 is the integer 2. Computed values are floats: the start 0.0 and the midpoint
// 1790.0. The default target and maximum are integers, while preferred_silence is 2.0.
TEST(ChunkPlanDocument, KeepsIntegersThatPassThroughAndFloatsThatAreComputed) {
  // Integer times in the input: the silence between 1789 and 1791 is the
  // integer 2, the last end is the recording's integer length.
  const Json segments = Json::parse(R"([{"start": 0, "end": 1789}, {"start": 1791, "end": 4000}])");
  const Json doc = plan_to_json(plan_chunks(segments, i(4000)));
  EXPECT_EQ(doc.dump(),
            R"({"audio_duration_sec":4000,"chunks":[)"
            R"({"index":0,"start":0.0,"end":1790.0,"duration":1790.0,"boundary_silence":null,"forced":false},)"
            R"({"index":1,"start":1790.0,"end":4000,"duration":2210.0,"boundary_silence":2,"forced":false}],)"
            R"("warnings":[],"strategy":"chunked",)"
            R"("config":{"chunk_target_sec":1800,"chunk_max_sec":2400,"preferred_silence":2.0,"fallback_silence":1.5}})");
}

TEST(ChunkPlanDocument, ChunkTimesAreRoundedFromTheUnroundedValues) {
  // Silence 1000.0004..2599.9996 has midpoint 1800.0, length 1599.9992.
  const Json segments = Json::parse(R"([{"start": 0, "end": 1000.0004}, {"start": 2599.9996, "end": 3000.0}])");
  const ChunkPlan plan = plan_chunks(segments, f(3000.0));
  ASSERT_EQ(plan.chunks.size(), 2u);
  // 1599.9992 rounded to two decimals is 1600.0, yet the value stays marked non-integral because
  // it was computed.
  EXPECT_EQ(plan.chunks[1].boundary_silence->value, 1600.0);  // 1599.9992 to 2 decimals
  EXPECT_FALSE(plan.chunks[1].boundary_silence->integral);
}

// A length of 0 falls back to "duration" or to the last segment end, as with 3000.5 and 7. An
// empty speech_segments list gives way to segments. Having neither key, or a top level that is not
// an object, is a missing_segments failure with this exact message, and a non-numeric length also
// throws.
TEST(PlannerInput, LengthAndSegmentKeys) {
  struct Case {
    const char* document;
    std::string segments;  // dump of the segment value taken
    std::string length;    // dump of the length
  };
  const Case cases[] = {
      {R"({"segments": null, "audio_duration_sec": 1200})", "null", "1200"},
      {R"({"segments": []})", "[]", "0"},
      {R"({"audio_duration_sec": 0.0, "segments": [{"start": 1, "end": 3000.5}]})", R"([{"start":1,"end":3000.5}])", "3000.5"},
      {R"({"audio_duration_sec": 0, "duration": 12.5, "segments": []})", "[]", "12.5"},
      {R"({"speech_segments": [{"start": 0, "end": 7}]})", R"([{"start":0,"end":7}])", "7"},
      {R"({"speech_segments": [], "segments": [{"start": 0, "end": 9.0}]})", R"([{"start":0,"end":9.0}])", "9.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const PlannerInput input = read_planner_input(Json::parse(c.document));
    EXPECT_EQ(input.segments.dump(), c.segments);
    EXPECT_EQ(input.audio_duration.to_json().dump(), c.length);
  }
  for (const char* text : {R"({"audio_duration_sec": 5})", "[1, 2]"}) {
    try {
      read_planner_input(Json::parse(text));
      ADD_FAILURE() << text;
    } catch (const PlannerFailure& e) {
      EXPECT_EQ(e.kind(), PlannerFailure::Kind::missing_segments) << text;
      EXPECT_STREQ(e.what(), "segments 키를 찾을 수 없음");
    }
  }
  EXPECT_THROW(read_planner_input(Json::parse(R"({"segments": [], "audio_duration_sec": "long"})")),
               PlannerFailure);
}
