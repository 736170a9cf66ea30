/*
 * Checks the span arithmetic of the range helpers and the preset table. Silences are subtracted
 * from a segment either after padding them inward or exactly, overlapping protected areas are
 * merged, and voice spans are inverted into the silences around them. Where a vector is passed in,
 * the tables also check that it is left as it was.
 */
#include "combined_analyzer/ranges.hpp"

#include <gtest/gtest.h>

#include "combined_analyzer/params.hpp"
#include "core/json.hpp"

namespace ca = quillomark::combined_analyzer;
using ca::Span;
using Spans = std::vector<Span>;

namespace {

// Spans built by adding a padding are compared to the decimal values near.
void expect_spans_near(const Spans& got, const Spans& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].start, expected[i].start, 1e-9) << "span " << i;
    EXPECT_NEAR(got[i].end, expected[i].end, 1e-9) << "span " << i;
  }
}

// The preset order is fixed, and lookup by name is case-sensitive: "Standard" finds nothing.
TEST(Presets, OrderAndValues) {
  std::vector<std::string> names;
  for (const auto& p : ca::PRESETS) names.emplace_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"soft", "standard", "tight"}));
  auto standard = ca::find_preset("standard");
  ASSERT_TRUE(standard);
  EXPECT_EQ(standard->min_silence, 0.4);
  EXPECT_EQ(standard->padding, 0.1);
  EXPECT_EQ(standard->min_clip, 0.1);
  EXPECT_FALSE(ca::find_preset("Standard"));
}

TEST(SpeechChunk, MappingKeepsFieldOrderAndGivenDuration) {
  // The duration is written bit for bit as stored, and -1 and an empty text are still written as
  // fields rather than left out.
  ca::SpeechChunk c{1.0, 1.3, 0.30000000000000004, -1, ""};
  auto j = ca::to_json(c);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"start", "end", "duration", "whisper_segment_idx", "text"}));
  EXPECT_EQ(j["duration"].get<double>(), 0.30000000000000004);
  EXPECT_EQ(j["whisper_segment_idx"], -1);
  EXPECT_EQ(j["text"], "");
}

struct PaddedCase {
  const char* name;
  double s, e;
  Spans silences;
  double padding;
  Spans expected;
};

TEST(SubtractSilencesFromSegment, Table) {
  // Silences are first clipped to the segment, then shrunk by the padding at each end: [4.0, 6.0]
  // in [5, 12] becomes [5.1, 5.9], leaving [5.0, 5.1]. A silence no longer than twice the padding,
  // as 0.15 s with 0.1, cuts nothing, and a reversed segment is returned as given.
  const PaddedCase cases[] = {
      {"worked example", 5.0, 12.0, {{6.5, 7.2}, {9.0, 10.1}}, 0.1, {{5.0, 6.6}, {7.1, 9.1}, {10.0, 12.0}}},
      {"no silences", 5.0, 12.0, {}, 0.1, {{5.0, 12.0}}},
      {"silences outside", 5.0, 12.0, {{1.0, 4.0}, {12.0, 13.0}}, 0.1, {{5.0, 12.0}}},
      {"reversed segment comes back whole", 12.0, 5.0, {{6.0, 8.0}}, 0.1, {{12.0, 5.0}}},
      {"cover all with zero padding", 5.0, 12.0, {{4.0, 13.0}}, 0.0, {}},
      {"leading silence leaves the padding", 5.0, 12.0, {{4.0, 6.0}}, 0.1, {{5.0, 5.1}, {5.9, 12.0}}},
      {"short silence cuts nothing", 5.0, 12.0, {{6.0, 6.15}}, 0.1, {{5.0, 12.0}}},
      {"overlapping silences act as union", 5.0, 12.0, {{6.0, 8.0}, {7.0, 9.0}}, 0.1, {{5.0, 6.1}, {8.9, 12.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy is passed so the check after the call can show the silences were not reordered or
    // changed.
    Spans input = c.silences;
    expect_spans_near(ca::subtract_silences_from_segment(c.s, c.e, input, c.padding), c.expected);
    EXPECT_EQ(input, c.silences);
  }
}

struct ExactCase {
  const char* name;
  double s, e;
  Spans silences;
  Spans expected;
};

TEST(SubtractSilencesFromRange, Table) {
  // Without padding each silence is removed whole, in any order and with overlaps joined; silences
  // that only touch the range's edges cut nothing, and an empty range gives no spans.
  const ExactCase cases[] = {
      {"unsorted", 5.0, 12.0, {{9.0, 10.1}, {6.5, 7.2}}, {{5.0, 6.5}, {7.2, 9.0}, {10.1, 12.0}}},
      {"reaching over both edges", 5.0, 12.0, {{4.0, 6.0}, {11.5, 13.0}}, {{6.0, 11.5}}},
      {"touching only", 5.0, 12.0, {{4.0, 5.0}, {12.0, 13.0}}, {{5.0, 12.0}}},
      {"short silence is cut whole", 5.0, 12.0, {{6.0, 6.15}}, {{5.0, 6.0}, {6.15, 12.0}}},
      {"nested and overlapping", 0.0, 10.0, {{2.0, 5.0}, {3.0, 4.0}, {4.5, 6.0}}, {{0.0, 2.0}, {6.0, 10.0}}},
      {"covered", 5.0, 12.0, {{0.0, 20.0}}, {}},
      {"empty range", 5.0, 5.0, {}, {}},
      {"no silences", 5.0, 12.0, {}, {{5.0, 12.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ca::detail::subtract_silences_from_range(c.s, c.e, c.silences), c.expected);
  }
}

ca::ProtectedArea area(double s, double e, std::vector<int> idx) {
  ca::ProtectedArea a{s, e, {}};
  for (int i : idx) a.subtitle_info.push_back({i, "t" + std::to_string(i)});
  return a;
}

TEST(MergeOverlappingAreas, Table) {
  struct Case {
    const char* name;
    std::vector<ca::ProtectedArea> in;
    std::vector<ca::ProtectedArea> expected;
  };
  // Areas are sorted by start, keeping input order for equal starts, and joined when the next
  // start is at or before the current end, as 8.1 touching 8.1. The joined end is the larger end,
  // and subtitle refs are appended in that order.
  const Case cases[] = {
      {"worked example",
       {area(4.9, 8.1, {1}), area(0.0, 5.1, {0}), area(8.1, 9.0, {2}), area(9.5, 10.0, {3})},
       {area(0.0, 9.0, {0, 1, 2}), area(9.5, 10.0, {3})}},
      {"equal starts keep their order", {area(1.0, 5.0, {0}), area(1.0, 3.0, {1})}, {area(1.0, 5.0, {0, 1})}},
      {"apart", {area(0.0, 1.0, {0}), area(1.5, 2.0, {1})}, {area(0.0, 1.0, {0}), area(1.5, 2.0, {1})}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = c.in;
    EXPECT_EQ(ca::detail::merge_overlapping_areas(input), c.expected);
    EXPECT_EQ(input, c.in);
  }
}

TEST(InvertToSilences, Table) {
  // invert_to_silences takes voice spans and the total length and yields no zero-length gaps,
  // neither at time 0 nor when a voice runs to or past the end.
  const ExactCase cases[] = {
      // (s, e) here are unused; the total is the `e` field.
      {"no voice", 0.0, 5.0, {}, {{0.0, 5.0}}},
      {"no voice, no length", 0.0, 0.0, {}, {}},
      {"voice from zero", 0.0, 5.0, {{0.0, 2.0}}, {{2.0, 5.0}}},
      {"leading silence", 0.0, 5.0, {{1.2, 2.0}}, {{0.0, 1.2}, {2.0, 5.0}}},
      {"overlapping voice", 0.0, 5.0, {{1.0, 3.0}, {2.0, 4.0}}, {{0.0, 1.0}, {4.0, 5.0}}},
      {"out of order", 0.0, 8.0, {{5.0, 6.0}, {1.0, 2.0}}, {{0.0, 5.0}, {6.0, 8.0}}},
      {"last voice reaches the end", 0.0, 4.0, {{1.0, 4.5}}, {{0.0, 1.0}}},
      {"exact values pass", 0.0, 3.0, {{1.0, 2.4567}}, {{0.0, 1.0}, {2.4567, 3.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ca::invert_to_silences(c.silences, c.e), c.expected);
  }
}

}  // namespace
