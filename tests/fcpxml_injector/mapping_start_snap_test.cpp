// Subtitle starts pulled back to the head of a voice-only stretch that
// follows a cut: by at most 0.6 s, never into the previous subtitle, only
// from the head of a row.
#include <gtest/gtest.h>

#include "fcpxml_injector/mapping/event_transform.hpp"
#include "mapping_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using core::Rational;
using detail::SubtitleEvent;
using test_support::LogCapture;
using test_support::subtitle_row;
using test_support::voice_row;

// Each case snaps a copy of its events and checks only the last one. Its start must equal
// want_start, and its end never moves. The returned count is 1 exactly when the start changed, and
// a case where nothing changed must log nothing.
TEST(StartSnap, PullsOnlyFromTheHeadOfARowAfterAVoiceRunThatFollowsACut) {
  // Row 1 follows a cut (3 > 1) and carries voice only.
  const std::vector<CutMappingRow> after_cut{subtitle_row("0", "1", "0"), voice_row("3", "3.4", "1"),
                                             subtitle_row("3.4", "6", "1.4")};
  // Here the voice run spans 1 to 2 on the cut timeline. Reaching its head would take 1 s, so a
  // start at 2.05 stops at the 0.6 s cap, at 1.45.
  const std::vector<CutMappingRow> long_voice{subtitle_row("0", "1", "0"), voice_row("3", "4", "1"),
                                              subtitle_row("4", "6", "2")};
  struct Case {
    const char* what;
    std::vector<CutMappingRow> mapping;
    std::vector<SubtitleEvent> events;  // on the cut timeline
    double want_start;                  // of the last event
  };
  // A start 0.05 s past a row head counts as at the head, while 0.2 s past it does not. A previous
  // subtitle ending at 1.2 stops the pull there, not at 1.0. In "after a cut", the first row's
  // original start of 0.5 marks a cut before it, so the pull is capped at 0.6 and lands at 0.45.
  const Case cases[] = {
      {"to the run head", after_cut, {{0.2, 0.95, {}}, {1.5, 2.0, {}}}, 1.0},
      {"by at most 0.6 s", long_voice, {{2.05, 3.0, {}}}, 2.05 - 0.6},
      {"not 0.2 s into the row", long_voice, {{2.2, 3.0, {}}}, 2.2},
      {"not into the previous subtitle", after_cut, {{0.2, 1.2, {}}, {1.5, 2.0, {}}}, 1.2},
      {"not when the previous one ends within 1 ms", after_cut, {{0.2, 1.4995, {}}, {1.5, 2.0, {}}}, 1.5},
      {"not by 1 ms or less",
       {subtitle_row("0", "1", "0"), voice_row("3", "3.0005", "1"), subtitle_row("3.0005", "6", "1.0005")},
       {{1.0009, 2.0, {}}},
       1.0009},
      {"a start just before a head lies in that row", after_cut, {{1.4 - 0.0000005, 2.0, {}}}, 1.0},
      {"never from the first row", after_cut, {{0.05, 0.5, {}}}, 0.05},
      {"not when speech follows the cut directly",
       {subtitle_row("0", "1", "0"), subtitle_row("3", "6", "1")},
       {{1.05, 2.0, {}}},
       1.05},
      {"a run from the very start, not after a cut",
       {voice_row("0", "1", "0"), subtitle_row("1", "3", "1")},
       {{1.05, 2.0, {}}},
       1.05},
      {"a run from the very start, after a cut",
       {voice_row("0.5", "1.5", "0"), subtitle_row("1.5", "3", "1")},
       {{1.05, 2.0, {}}},
       1.05 - 0.6},
      {"through two voice rows to the one after the cut",
       {subtitle_row("0", "1", "0"), voice_row("3", "3.2", "1"), voice_row("3.2", "3.5", "1.2"),
        subtitle_row("3.5", "6", "1.5")},
       {{1.55, 2.0, {}}},
       1.0},
  };
  for (const Case& c : cases) {
    RunState st;
    LogCapture log(st);
    // The snap rewrites the events in place, so it works on a copy and c.events keeps the
    // unchanged start for comparison.
    std::vector<SubtitleEvent> events = c.events;
    const int n = detail::snap_subtitle_starts_after_cuts(st, events, c.mapping);
    EXPECT_EQ(events.back().start, c.want_start) << c.what;
    EXPECT_EQ(events.back().end, c.events.back().end) << c.what;
    EXPECT_EQ(n, c.want_start != c.events.back().start ? 1 : 0) << c.what;
    if (n == 0) {
      EXPECT_EQ(log.text(), "") << c.what;
    }
  }
}

// The later event, 3.5 s on the original timeline, falls in the row from 3.4, so it maps to 1.4 +
// 0.1 = 1.5. It is then pulled to the run head at 1.0, which is past the earlier event's end at
// 0.95, as the [snap] line reports.
TEST(StartSnap, LinesAndInputOrder) {
  // Through the whole transformation: events given latest first come back
  // in that order, the later one pulled to the head of the voice run.
  RunState st;
  LogCapture log(st);
  const std::vector<CutMappingRow> mapping{subtitle_row("0", "1", "0"), voice_row("3", "3.4", "1"),
                                           subtitle_row("3.4", "6", "1.4")};
  const auto out =
      detail::transform_subtitle_events_for_silence_cut(st, {{3.5, 4.0, {"later"}}, {0.2, 0.95, {"earlier"}}}, mapping);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].lines, std::vector<std::string>{"later"});
  EXPECT_EQ(out[0].start, 1.0);
  EXPECT_EQ(out[1].start, 0.2);
  const std::string text = log.text();
  // The four log lines must appear together and in this order.
  EXPECT_NE(
      text.find("[DIAG.split] 0 split cases (showing first 0):\n"
                "[snap] 자막 시작 당김 1.500 -> 1.000 (run_head=1.000, prev_end=0.950)\n"
                "[snap] 컷 직후 자막 스냅: 1개 적용\n"
                "[unified.subtitle] 시간 변환: 입력 2개 → 출력 2개 (drop=0 silence 영역, split=0 silence cross)\n"),
      std::string::npos)
      << text;
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
