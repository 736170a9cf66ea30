// The subtitle cut mapping: rows on the frames the cut lays (no drift over
// a long lecture), segments the cut skips, clips that split a segment, and
// the listing of the analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fcpxml_injector/mapping/cut_mapping.hpp"
#include "mapping_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using core::Rational;
using test_support::LogCapture;

// A run at the given sequence frame, without a document.
RunState run_at(std::int64_t num, std::int64_t den) {
  RunState st;
  st.frame = SequenceFrame(Rational(num), Rational(den));
  return st;
}

ClipEntry entry(Frames from, Frames to) {
  return {nullptr, SeqFrames(from), SeqFrames(to), SrcFrames(0), ClipKind::asset_clip, SrcFrames(to - from)};
}

std::string row_text(const CutMappingRow& r) {
  return "(" + r.orig_start.to_string() + ", " + r.orig_end.to_string() + ", " + r.new_start.to_string() + ", " +
         kind_name(r.kind) + ")";
}

std::string rows_text(const std::vector<CutMappingRow>& rows) {
  std::string out;
  for (const auto& r : rows) out += (out.empty() ? "" : " ") + row_text(r);
  return out;
}

// 400 segments whose bounds fall anywhere between frames, over a two-hour
// clip at 29.97: every row starts exactly where the whole-frame lengths of
// the rows before it end, and the rows end where the cut's pieces end.
// Adding the exact second lengths instead drifts by several frames.
TEST(CutRows, LieOnTheFramesTheCutLays) {
  RunState st = run_at(1001, 30000);
  const Frames clip_end = 215784;  // two hours
  const std::vector<ClipEntry> entries{entry(0, clip_end)};
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> gap(0.05, 4.0), len(0.01, 12.0);
  Analysis analysis{"smart_cut", {}};
  double t = 0.3;
  for (int i = 0; i < 400; ++i) {
    const double s = t + gap(rng), e = s + len(rng);
    analysis.segments.push_back(
        {s, e, "말", i % 3 == 0 ? std::optional<std::int64_t>(-1) : std::optional<std::int64_t>(i)});
    t = e;
  }
  LogCapture log(st);
  const auto rows = detail::build_silence_cut_mapping(st, analysis, entries);

  const Rational fd(1001, 30000);
  Frames laid = 0;     // the cut's running offset, from the same rounding the cut does
  Rational exact_sum;  // the exact second lengths laid end to end
  std::size_t r = 0;
  for (const Segment& seg : analysis.segments) {
    const Frames s = static_cast<Frames>(std::nearbyint(seg.start * 30000.0 / 1001.0));
    const Frames e = static_cast<Frames>(std::nearbyint(seg.end * 30000.0 / 1001.0));
    if (e <= s) continue;
    ASSERT_LT(r, rows.size());
    EXPECT_EQ(rows[r].orig_start, Rational(s) * fd) << "row " << r;
    EXPECT_EQ(rows[r].orig_end, Rational(e) * fd) << "row " << r;
    EXPECT_EQ(rows[r].new_start, Rational(laid) * fd) << "row " << r;
    EXPECT_EQ(rows[r].kind, seg.whisper_segment_idx >= 0 ? CutRowKind::subtitle : CutRowKind::inter_voice);
    laid += e - s;
    exact_sum += core::limit_denominator(seg.end, 30000) - core::limit_denominator(seg.start, 30000);
    ++r;
  }
  EXPECT_EQ(r, rows.size());
  EXPECT_GT(rows.size(), 350u);
  // What the fix is for: by the end of the lecture the exact lengths and
  // the picture disagree by more than a frame.
  EXPECT_GT(core::abs(exact_sum - Rational(laid) * fd), fd);
}

// On a frame grid that holds the times exactly (quarter-second frames), the
// rows are the segments laid end to end.
TEST(CutRows, SegmentsLaidEndToEnd) {
  RunState st = run_at(1, 4);
  LogCapture log(st);
  const std::vector<ClipEntry> entries{entry(0, 400)};
  const Analysis a{"smart_cut",
                   {{0.0, 1.5, "a", 0}, {3.0, 4.25, "b", 1}, {5.0, 5.0, "", 2}, {6.0, 7.0, "", std::nullopt}}};
  EXPECT_EQ(rows_text(detail::build_silence_cut_mapping(st, a, entries)),
            "(0, 3/2, 0, subtitle) (3, 17/4, 3/2, subtitle) (6, 7, 11/4, inter_voice)");
}

// Segments the cut skips get no row and move nothing: one that rounds to
// no frame, one outside every clip; one reaching past the clips keeps only
// its part on them; one across two touching clips is one row; one across an
// empty gap between clips is two rows, laid end to end.
TEST(CutRows, FollowWhatTheCutSkipsAndSplits) {
  RunState st = run_at(1, 4);  // frames of 0.25 s
  LogCapture log(st);
  const std::vector<ClipEntry> entries{entry(0, 40), entry(40, 80), entry(100, 140)};
  const Analysis a{"smart_cut",
                   {{1.0, 1.1, "", 0},       // 4 to 4 frames: nothing
                    {36.0, 40.0, "", 1},     // frames 144-160: after the last clip
                    {9.0, 11.0, "", 2},      // 36-44 across the touching clips
                    {19.0, 26.0, "", 3},     // 76-104 across the empty gap 80-100
                    {34.0, 38.0, "", -1}}};  // 136-152: reaches past the end
  EXPECT_EQ(rows_text(detail::build_silence_cut_mapping(st, a, entries)),
            "(9, 11, 0, subtitle) (19, 20, 2, subtitle) (25, 26, 3, subtitle) (34, 35, 4, inter_voice)");
}

TEST(CutRows, ListEverySegmentByLengthOnly) {
  RunState st = run_at(1001, 30000);
  const std::vector<ClipEntry> entries{entry(0, 10000)};
  const Analysis a{
      "smart_cut",
      {{0.0, 1.5, "가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다라마바사아자차카타파하", 0},
       {2.0, 2.0, "twelve chars", std::nullopt},
       {3.0005, 4.25, "", -1}}};
  LogCapture log(st);
  const auto rows = detail::build_silence_cut_mapping(st, a, entries);
  EXPECT_EQ(log.text(),
            "[DIAG.chunk_meta] total=3 segments in analysis\n"
            "[DIAG.chunk_meta] #0: orig=[0.000, 1.500] dur=1.500 kind=subtitle seg_idx=0 text='[len=30]'\n"
            "[DIAG.chunk_meta] #1: orig=[2.000, 2.000] dur=0.000 kind=inter_voice seg_idx=-1 text='[len=12]'\n"
            "[DIAG.chunk_meta] #2: orig=[3.001, 4.250] dur=1.249 kind=inter_voice seg_idx=-1 text='[len=0]'\n");
  EXPECT_EQ(rows.size(), 2u);

  LogCapture empty_log(st);
  EXPECT_TRUE(detail::build_silence_cut_mapping(st, Analysis{"silence", {}}, entries).empty());
  EXPECT_EQ(empty_log.text(), "[DIAG.chunk_meta] total=0 segments in analysis\n");
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
