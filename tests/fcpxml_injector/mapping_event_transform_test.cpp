// Subtitle events through a silence cut: placement on the cut timeline,
// the longest part kept and stretched over the parts that join it, drops,
// and the diagnostic account, line by line.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/numbers.hpp"
#include "fcpxml_injector/mapping/cut_mapping.hpp"
#include "fcpxml_injector/mapping/event_transform.hpp"
#include "mapping_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using core::Rational;
using detail::SubtitleEvent;
using test_support::lines_with;
using test_support::LogCapture;
using test_support::subtitle_row;
using test_support::voice_row;

// Builds an event from start and end seconds; the default pair of lines gives every test a
// non-empty text, so the split and drop listings show a length.
SubtitleEvent ev(double s, double e, std::vector<std::string> lines = {"안녕하세요", "world"}) {
  return {s, e, std::move(lines)};
}

// Writes each event as "[start, end]" through core::format_float, space-separated, so a whole
// output compares as one string.
std::string spans(const std::vector<SubtitleEvent>& events) {
  std::string out;
  for (const auto& e : events)
    out += (out.empty() ? "[" : " [") + core::format_float(e.start) + ", " + core::format_float(e.end) + "]";
  return out;
}

struct Transformed {
  std::vector<SubtitleEvent> out;
  std::string log;
};

// Runs the transform on a fresh RunState. The LogCapture is made before the call so every
// diagnostic line it writes lands in the returned log.
Transformed transform(const std::vector<SubtitleEvent>& events, const std::vector<CutMappingRow>& mapping) {
  RunState st;
  LogCapture log(st);
  Transformed r;
  r.out = detail::transform_subtitle_events_for_silence_cut(st, events, mapping);
  r.log = log.text();
  return r;
}

TEST(EventTransform, AnEventInAKeptChunkMovesWithIt) {
  // A hand-made row that begins 4 s into the cut timeline.
  const Transformed r = transform({ev(10.0, 12.0)}, {subtitle_row("9", "13", "4")});
  // The event at 10–12 lies 1 s into the row [9, 13], which starts at 4 on the cut timeline, so it
  // lands at 4 + 1 = 5 to 4 + 3 = 7.
  EXPECT_EQ(spans(r.out), "[5.0, 7.0]");
  // With a single row, the head and the tail of the mapping listing both hold row #0, so it is
  // printed twice.
  EXPECT_EQ(r.log,
            "[DIAG.mapping] total=1 chunks\n"
            "[DIAG.mapping] #0: orig=[9.000, 13.000] new=4.000 dur=4.000\n"
            "[DIAG.mapping] #0: orig=[9.000, 13.000] new=4.000 dur=4.000\n"
            "[DIAG.split] 0 split cases (showing first 0):\n"
            "[unified.subtitle] 시간 변환: 입력 1개 → 출력 1개 (drop=0 silence 영역, split=0 silence cross)\n");

  // The kept chunk [9, 13] of an analysis is the start of the cut timeline.
  RunState st;
  // At 25 frames a second, 9 s and 13 s fall on whole frames (225 and 325), so the only row is
  // exactly [9, 13], laid at 0, and the event moves by 9 s.
  st.frame = SequenceFrame(Rational(1), Rational(25));
  LogCapture quiet(st);
  const std::vector<ClipEntry> entries{
      {nullptr, SeqFrames(0), SeqFrames(2500), SrcFrames(0), ClipKind::asset_clip, SrcFrames(2500)}};
  const auto mapping = detail::build_silence_cut_mapping(st, Analysis{"smart_cut", {{9.0, 13.0, "x", 0}}}, entries);
  EXPECT_EQ(spans(detail::transform_subtitle_events_for_silence_cut(st, {ev(10.0, 12.0)}, mapping)), "[1.0, 3.0]");
}

// The event 1–6 meets row 0 on [1, 2] (new [1, 2]) and row 1 on [5, 6] (new [2, 3]). The pieces
// tie at 1 s; the earlier one is taken as biggest, then extended over the piece that starts where
// it ends, giving [1, 3].
TEST(EventTransform, PartsThatAbutJoinTheLongest) {
  const std::vector<SubtitleEvent> in{ev(1.0, 6.0)};
  const Transformed r = transform(in, {subtitle_row("0", "2", "0"), subtitle_row("5", "8", "2")});
  EXPECT_EQ(spans(r.out), "[1.0, 3.0]");
  EXPECT_EQ(r.out[0].lines, in[0].lines);
  EXPECT_EQ(spans(in), "[1.0, 6.0]");  // the input keeps its times
  EXPECT_EQ(lines_with(r.log, "[DIAG.optF]") + "\n" + lines_with(r.log, "[optFext]") + "\n" +
                lines_with(r.log, "[DIAG.split]"),
            "[DIAG.optF] ev#0 biggest piece#0 [1.000, 2.000] dur=1.000s, dropped 1 short pieces: [(1, 2.0, 3.0)]\n"
            "[optFext] ev#0 확장 [1.000,2.000] -> [1.000,3.000] (앞 0 / 뒤 1 흡수)\n"
            "[DIAG.split] 1 split cases (showing first 1):\n"
            "[DIAG.split] ev#0 orig=[1.000, 6.000] dur=5.000 text='[len=13]'\n"
            "[DIAG.split]   overlap chunk#0 chunk=[0.000, 2.000] ov=[1.000, 2.000] ov_dur=1.000\n"
            "[DIAG.split]   overlap chunk#1 chunk=[5.000, 8.000] ov=[5.000, 6.000] ov_dur=1.000\n"
            "[DIAG.split]   piece new=[1.000, 2.000] new_dur=1.000\n"
            "[DIAG.split]   piece new=[2.000, 3.000] new_dur=1.000");
  // The event counts once as a split, though it crossed the removed stretch 2–5.
  EXPECT_NE(r.log.find("(drop=0 silence 영역, split=1 silence cross)"), std::string::npos);
}

// Parts that do not abut: only the longest survives, however the gap came.
TEST(EventTransform, AGapKeepsOnlyTheLongestPart) {
  struct Case {
    const char* what;
    std::vector<CutMappingRow> mapping;
    SubtitleEvent event;
    const char* want;
    const char* skip_lines;  // optE and optC lines
    const char* biggest;
  };
  // In each case the kept pieces leave a gap on the cut timeline, so nothing is joined. In the
  // first, the voice row's overlap is skipped, leaving [1, 2] and [3, 5]. In the second, the 0.05
  // s middle piece is skipped, leaving [1, 2] and [2.05, 4]. In the third, the rows lay 12.5–12.9,
  // 13–13.9 and 14–14.35.
  const Case cases[] = {
      {"voice-only stretch between",
       {subtitle_row("0", "2", "0"), voice_row("2", "3", "2"), subtitle_row("3", "6", "3")},
       ev(1.0, 5.0),
       "[3.0, 5.0]",
       "[DIAG.optE] ev#0 chunk#1 kind=inter_voice ov=[2.000, 3.000] SKIP",
       "[DIAG.optF] ev#0 biggest piece#1 [3.000, 5.000] dur=2.000s, dropped 1 short pieces: [(0, 1.0, 2.0)]"},
      {"too short a middle part",
       {subtitle_row("0", "2", "0"), subtitle_row("2", "2.05", "2"), subtitle_row("2.05", "5", "2.05")},
       ev(1.0, 4.0),
       "[2.05, 4.0]",
       "[DIAG.optC] ev#0 chunk#1 piece dur=0.0500s < 0.1s SKIP",
       "[DIAG.optF] ev#0 biggest piece#1 [2.050, 4.000] dur=1.950s, dropped 1 short pieces: [(0, 1.0, 2.0)]"},
      {"pieces listed in their shortest form",
       {subtitle_row("0", "0.4", "12.5"), subtitle_row("0.5", "1.4", "13"), subtitle_row("1.6", "1.95", "14")},
       ev(0.0, 2.0),
       "[13.0, 13.9]",
       "",
       "[DIAG.optF] ev#0 biggest piece#1 [13.000, 13.900] dur=0.900s, dropped 2 short pieces: "
       "[(0, 12.5, 12.9), (2, 14.0, 14.35)]"},
  };
  for (const Case& c : cases) {
    const Transformed r = transform({c.event}, c.mapping);
    EXPECT_EQ(spans(r.out), c.want) << c.what;
    // The skip lines, when there are any, come before the optF line, one per line.
    EXPECT_EQ(lines_with(r.log, "[DIAG.opt"), std::string(c.skip_lines) + (*c.skip_lines ? "\n" : "") + c.biggest)
        << c.what;
    // No extension line, since no surviving piece touches another.
    EXPECT_EQ(lines_with(r.log, "[optFext]"), "") << c.what;
  }
}

// The mapping is one row laid at 0, so every piece keeps its times; only the length decides.
TEST(EventTransform, ShortPartsAndEmptyEvents) {
  // 0.05 s is skipped (and the event dropped); exactly 0.1 s is kept; an
  // event of no length is skipped without a line and counts only as input.
  const Transformed r = transform({ev(1.0, 1.05, {}), ev(2.0, 2.1), ev(3.0, 3.0)}, {subtitle_row("0", "10", "0")});
  EXPECT_EQ(spans(r.out), "[2.0, 2.1]");
  EXPECT_EQ(lines_with(r.log, "[DIAG.optC]"), "[DIAG.optC] ev#0 chunk#0 piece dur=0.0500s < 0.1s SKIP");
  EXPECT_EQ(lines_with(r.log, "[DIAG.drop]"),
            "[DIAG.drop] 1 drop cases (showing first 1):\n"
            "[DIAG.drop] ev#0 orig=[1.000, 1.050] text='[len=9]'");  // "<no text>"
  EXPECT_EQ(lines_with(r.log, "[unified.subtitle]"),
            "[unified.subtitle] 시간 변환: 입력 3개 → 출력 1개 (drop=1 silence 영역, split=0 silence cross)");
}

// Each 9–21 event gives [9, 10] and [20, 21] → [10, 11], which abut and join, so all 11 survive.
// Each 12–13 event falls wholly in the removed 10–20 and is dropped. The split listing stops at
// ten cases and the drop listing at five.
TEST(EventTransform, DropsAndSplitsAreCountedAndSampled) {
  // 11 events across the cut between two rows, 6 inside the removed stretch.
  std::vector<SubtitleEvent> events;
  for (int i = 0; i < 11; ++i) events.push_back(ev(9.0, 21.0, {"split " + std::to_string(i)}));
  for (int i = 0; i < 6; ++i) events.push_back(ev(12.0, 13.0, {"dropped"}));
  const Transformed r = transform(events, {subtitle_row("0", "10", "0"), subtitle_row("20", "30", "10")});
  EXPECT_EQ(r.out.size(), 11u);
  EXPECT_NE(r.log.find("[DIAG.split] 11 split cases (showing first 10):\n"), std::string::npos);
  const std::string listed = lines_with(r.log, "[DIAG.split] ev#");
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 9);  // ten cases
  EXPECT_EQ(listed.substr(0, listed.find('\n')), "[DIAG.split] ev#0 orig=[9.000, 21.000] dur=12.000 text='[len=7]'");
  EXPECT_NE(listed.find("[DIAG.split] ev#9 "), std::string::npos);
  EXPECT_NE(r.log.find("[DIAG.drop] 6 drop cases (showing first 5):\n"), std::string::npos);
  // Drop cases keep the event's index in the input, so the first dropped one is #11, after the
  // eleven split events.
  EXPECT_EQ(lines_with(r.log, "[DIAG.drop] ev#"),
            "[DIAG.drop] ev#11 orig=[12.000, 13.000] text='[len=7]'\n"
            "[DIAG.drop] ev#12 orig=[12.000, 13.000] text='[len=7]'\n"
            "[DIAG.drop] ev#13 orig=[12.000, 13.000] text='[len=7]'\n"
            "[DIAG.drop] ev#14 orig=[12.000, 13.000] text='[len=7]'\n"
            "[DIAG.drop] ev#15 orig=[12.000, 13.000] text='[len=7]'");
  // Dropped events name no row.
  EXPECT_EQ(lines_with(r.log, "[DIAG.optE]") + lines_with(r.log, "[DIAG.optC]"), "");
}

// Every overlap is with a voice row and is skipped, so both events have no piece left and count as
// drops.
TEST(EventTransform, OnlyVoiceRowsLeaveNoSubtitle) {
  const Transformed r = transform({ev(1.0, 2.0), ev(3.0, 4.0)}, {voice_row("0", "5", "0")});
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(lines_with(r.log, "[DIAG.optE]"),
            "[DIAG.optE] ev#0 chunk#0 kind=inter_voice ov=[1.000, 2.000] SKIP\n"
            "[DIAG.optE] ev#1 chunk#0 kind=inter_voice ov=[3.000, 4.000] SKIP");
  EXPECT_NE(r.log.find("출력 0개 (drop=2 silence 영역, split=0 silence cross)"), std::string::npos);
}

TEST(EventTransform, MappingListingShowsHeadAndTail) {
  std::vector<CutMappingRow> ten;
  // Row i covers [2i, 2i+1] and is laid at i, so each lasts 1 s.
  for (int i = 0; i < 10; ++i) ten.push_back({Rational(2 * i), Rational(2 * i + 1), Rational(i), CutRowKind::subtitle});
  // Ten rows: the first five and the last three are listed, with the 10 − 5 − 3 = 2 between them
  // counted on the skip line.
  EXPECT_EQ(lines_with(transform({}, ten).log, "[DIAG.mapping]"),
            "[DIAG.mapping] total=10 chunks\n"
            "[DIAG.mapping] #0: orig=[0.000, 1.000] new=0.000 dur=1.000\n"
            "[DIAG.mapping] #1: orig=[2.000, 3.000] new=1.000 dur=1.000\n"
            "[DIAG.mapping] #2: orig=[4.000, 5.000] new=2.000 dur=1.000\n"
            "[DIAG.mapping] #3: orig=[6.000, 7.000] new=3.000 dur=1.000\n"
            "[DIAG.mapping] #4: orig=[8.000, 9.000] new=4.000 dur=1.000\n"
            "[DIAG.mapping] ... (2 chunks skipped) ...\n"
            "[DIAG.mapping] #7: orig=[14.000, 15.000] new=7.000 dur=1.000\n"
            "[DIAG.mapping] #8: orig=[16.000, 17.000] new=8.000 dur=1.000\n"
            "[DIAG.mapping] #9: orig=[18.000, 19.000] new=9.000 dur=1.000");
  // With six rows the head (0–4) and the tail (3–5) overlap, so no row falls between them.
  ten.resize(6);  // six rows: no skip line, rows 3 to 4 twice
  EXPECT_EQ(lines_with(transform({}, ten).log, "[DIAG.mapping] #"),
            "[DIAG.mapping] #0: orig=[0.000, 1.000] new=0.000 dur=1.000\n"
            "[DIAG.mapping] #1: orig=[2.000, 3.000] new=1.000 dur=1.000\n"
            "[DIAG.mapping] #2: orig=[4.000, 5.000] new=2.000 dur=1.000\n"
            "[DIAG.mapping] #3: orig=[6.000, 7.000] new=3.000 dur=1.000\n"
            "[DIAG.mapping] #4: orig=[8.000, 9.000] new=4.000 dur=1.000\n"
            "[DIAG.mapping] #3: orig=[6.000, 7.000] new=3.000 dur=1.000\n"
            "[DIAG.mapping] #4: orig=[8.000, 9.000] new=4.000 dur=1.000\n"
            "[DIAG.mapping] #5: orig=[10.000, 11.000] new=5.000 dur=1.000");
}

// Rows out of order (an analysis whose segments overlap) still give the
// answer of a scan in row order.
TEST(EventTransform, RowsOutOfOrderAreAllVisited) {
  // The biggest part is row 2's 2.2 s at [3, 5.2]. Row 1's [2, 3] ends where it starts and is
  // absorbed in front. Row 0's [0, 0.5] does not touch [2, 5.2] and is left out.
  const Transformed r = transform(
      {ev(1.0, 3.5)}, {subtitle_row("3", "4", "0"), subtitle_row("0", "2", "1"), subtitle_row("1", "3.2", "3")});
  // Parts: row 0 [3, 3.5] -> [0, 0.5]; row 1 [1, 2] -> [2, 3]; row 2 [1, 3.2] -> [3, 5.2].
  EXPECT_EQ(spans(r.out), "[2.0, 5.2]");
  EXPECT_EQ(lines_with(r.log, "[optFext]"), "[optFext] ev#0 확장 [3.000,5.200] -> [2.000,5.200] (앞 1 / 뒤 0 흡수)");
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
