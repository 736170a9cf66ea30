/*
 * Checks the preset table and how SubtitlePolicy derives its limits. The hard per-line limit is
 * max_chars_per_line divided by soft_ratio, rounded half to even, and the totals are the per-line
 * values times max_lines, recomputed on each call. It also checks that policy_from_preset applies
 * only the overrides that are set and refuses unknown names and unworkable values with a
 * SplitterFailure naming the field. Last, it checks that SubtitleEvent's derived values and JSON
 * form follow its current fields.
 */
#include "subtitle_splitter/policy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/json.hpp"

namespace ss = quillomark::subtitle_splitter;

namespace {

struct PresetLimits {
  const char* name;
  long long hard_per_line, soft_total, hard_total;
  double min_dur, max_dur;
};

// Lecture's 20 per line over 0.8 gives 25, so 50 for two lines. Commercial's 30 gives 37.5,
// rounded to 38, so its hard total is 2 × 38 = 76, not 60 / 0.8 = 75.
TEST(SubtitlePolicy, PresetsGiveTheirDerivedLimits) {
  const PresetLimits cases[] = {
      {"lecture", 25, 40, 50, 1.0, 7.0},   {"speech", 22, 36, 44, 1.0, 4.0},
      {"interview", 28, 44, 56, 1.0, 4.5}, {"news", 25, 40, 50, 1.0, 4.0},
      {"movie", 20, 32, 40, 1.0, 6.0},     {"commercial", 38, 60, 76, 1.5, 6.0},
      {"custom", 25, 40, 50, 1.0, 7.0},
  };
  ASSERT_EQ(ss::PRESETS.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ss::PRESETS[i].name, c.name);  // table order
    const auto p = ss::policy_from_preset(c.name);
    EXPECT_EQ(p.hard_chars_per_line(), c.hard_per_line);
    EXPECT_EQ(p.max_chars_total(), c.soft_total);
    EXPECT_EQ(p.hard_chars_total(), c.hard_total);
    EXPECT_EQ(p.min_duration_sec, c.min_dur);
    EXPECT_EQ(p.max_duration_sec, c.max_dur);
    EXPECT_EQ(p.max_lines, 2);
    EXPECT_EQ(p.soft_ratio, 0.8);
    EXPECT_EQ(p.merge_gap_threshold_sec, 0.5);
  }
  EXPECT_EQ(ss::DEFAULT_PRESET, "lecture");
  // A default-built policy has 25 per line: 25 / 0.8 = 31.25 gives 31, and two lines give 62.
  const ss::SubtitlePolicy defaults;
  EXPECT_EQ(defaults.hard_chars_per_line(), 31);
  EXPECT_EQ(defaults.max_chars_total(), 50);
  EXPECT_EQ(defaults.hard_chars_total(), 62);
}

TEST(SubtitlePolicy, HardLimitRoundsHalvesToEvenAndFollowsLaterChanges) {
  // Halves go to the even neighbour in both directions: 18 / 0.8 = 22.5 gives 22, while 22 / 0.8 =
  // 27.5 gives 28.
  const std::pair<long long, long long> cases[] = {{18, 22}, {22, 28}, {30, 38}, {10, 12},
                                                   {26, 32}, {34, 42}, {20, 25}, {16, 20},
                                                   {25, 31}};
  ss::SubtitlePolicy p;
  for (auto [soft, hard] : cases) {
    p.max_chars_per_line = soft;  // nothing cached: a change shows at once
    EXPECT_EQ(p.hard_chars_per_line(), hard) << soft;
  }
}

TEST(SubtitlePolicy, OverridesReplaceOnlyGivenFields) {
  ss::PolicyOverrides none;
  EXPECT_EQ(ss::policy_from_preset("lecture", none).max_chars_per_line, 20);

  ss::PolicyOverrides wide;
  wide.max_chars_per_line = 34;
  const auto p = ss::policy_from_preset("lecture", wide);
  EXPECT_EQ(p.max_chars_per_line, 34);
  EXPECT_EQ(p.hard_chars_per_line(), 42);

  ss::PolicyOverrides one_line;
  one_line.max_lines = 1;
  // Only max_lines is overridden, so the totals drop to one line's 20 and 25 while custom keeps
  // its other values.
  const auto c = ss::policy_from_preset("custom", one_line);
  EXPECT_EQ(c.max_chars_total(), 20);
  EXPECT_EQ(c.hard_chars_total(), 25);
  EXPECT_EQ(c.max_duration_sec, 7.0);
  EXPECT_EQ(c.soft_ratio, 0.8);

  ss::PolicyOverrides all;
  all.soft_ratio = 0.5;
  all.min_duration_sec = 0.0;  // zero is a value, not "absent"
  all.max_duration_sec = 3.0;
  all.merge_gap_threshold_sec = 0.25;
  const auto a = ss::policy_from_preset("speech", all);
  EXPECT_EQ(a.hard_chars_per_line(), 36);
  EXPECT_EQ(a.min_duration_sec, 0.0);
  EXPECT_EQ(a.max_duration_sec, 3.0);
  EXPECT_EQ(a.merge_gap_threshold_sec, 0.25);
}

TEST(SubtitlePolicy, UnknownPresetListsTheSortedNames) {
  // Names must match exactly, with no case folding or trimming. The error lists the names
  // alphabetically, not in table order.
  for (const char* name : {"Lecture", "", "lecture "}) {
    try {
      ss::policy_from_preset(name);
      FAIL() << name;
    } catch (const ss::SplitterFailure& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("unknown preset: '") + name +
                    "'. available: ['commercial', 'custom', 'interview', 'lecture', 'movie', "
                    "'news', 'speech']");
    }
  }
}

TEST(SubtitlePolicy, UnworkableValuesAreRefusedNamingTheField) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* field;
    ss::PolicyOverrides o;
  };
  std::vector<Case> cases;
  auto add = [&](const char* field, auto setter) {
    ss::PolicyOverrides o;
    setter(o);
    cases.push_back({field, o});
  };
  add("max_lines", [](auto& o) { o.max_lines = 0; });
  add("max_lines", [](auto& o) { o.max_lines = -2; });
  add("max_chars_per_line", [](auto& o) { o.max_chars_per_line = 0; });
  add("max_chars_per_line", [](auto& o) { o.max_chars_per_line = -5; });
  add("soft_ratio", [](auto& o) { o.soft_ratio = 0.0; });
  add("soft_ratio", [](auto& o) { o.soft_ratio = -0.8; });
  add("soft_ratio", [&](auto& o) { o.soft_ratio = nan; });
  // A ratio this small passes the sign check, but 20 / 1e-300 is far beyond long long, so the
  // derived limit is refused.
  add("soft_ratio", [](auto& o) { o.soft_ratio = 1e-300; });  // hard limit out of range
  add("max_duration_sec", [](auto& o) { o.max_duration_sec = 0.0; });
  add("max_duration_sec", [&](auto& o) { o.max_duration_sec = inf; });
  add("min_duration_sec", [&](auto& o) { o.min_duration_sec = nan; });
  add("merge_gap_threshold_sec", [&](auto& o) { o.merge_gap_threshold_sec = -inf; });
  // Each value is allowed alone, but 2^40 lines × 2^40 characters needs 2^80, more than long long
  // holds, and the failure names max_lines.
  add("max_lines", [](auto& o) {
    o.max_lines = 1LL << 40;
    o.max_chars_per_line = 1LL << 40;
  });
  for (const auto& c : cases) {
    try {
      ss::policy_from_preset("lecture", c.o);
      ADD_FAILURE() << "accepted a policy with a bad " << c.field;
    } catch (const ss::SplitterFailure& e) {
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
    }
  }
  ss::SubtitlePolicy zero_ratio;
  zero_ratio.soft_ratio = 0.0;
  // The accessors check the ratio themselves, so a policy built without policy_from_preset still
  // throws here.
  EXPECT_THROW(zero_ratio.hard_chars_per_line(), ss::SplitterFailure);
  EXPECT_THROW(zero_ratio.hard_chars_total(), ss::SplitterFailure);
}

TEST(SubtitleEvent, DerivedValuesAndDocumentForm) {
  ss::SubtitleEvent ev{1.0004, 2.0006, {"가나 다라마", "바사아자차"}};
  // The count adds up code points line by line, spaces included and line joins excluded: 6 + 5 =
  // 11, not 12.
  EXPECT_EQ(ev.char_count(), 11);
  EXPECT_EQ(ev.text(), "가나 다라마\n바사아자차");
  EXPECT_EQ(ev.plain_text(), "가나 다라마 바사아자차");
  const auto d = ev.to_dict();
  // Times are rounded to three places in the document. The duration is rounded from the raw 1.0002
  // to 1.0, not taken from 2.001 - 1.0.
  EXPECT_EQ(d.dump(), R"({"start":1.0,"end":2.001,"duration":1.0,"lines":["가나 다라마","바사아자차"],"text":"가나 다라마\n바사아자차","char_count":11})");

  ss::SubtitleEvent empty{3.0, 2.5};
  EXPECT_EQ(empty.text(), "");
  EXPECT_EQ(empty.plain_text(), "");
  EXPECT_EQ(empty.char_count(), 0);
  // An end before the start is left as it is, so the duration stays negative, and an event with no
  // lines still serialises lines as an array.
  EXPECT_EQ(empty.duration(), -0.5);
  EXPECT_EQ(empty.to_dict()["duration"].get<double>(), -0.5);
  EXPECT_TRUE(empty.to_dict()["lines"].is_array());

  ev.lines = {"x"};  // derived values follow the fields
  EXPECT_EQ(ev.char_count(), 1);
}

}  // namespace
