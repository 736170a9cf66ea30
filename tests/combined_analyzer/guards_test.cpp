#include "combined_analyzer/guards.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "audio_helpers.hpp"
#include "core/numbers.hpp"
#include "testkit.hpp"

namespace ca = quillomark::combined_analyzer;
namespace tk = quillomark::testkit;
using ca::Span;
using ca::test::square_level_db;
using ca::test::write_square_wav;
using Spans = std::vector<Span>;

namespace {

constexpr int QUIET = 10;    // ≈ -70.3 dB: the floor of these recordings
constexpr int LOUD = 3000;   // ≈ -20.8 dB

std::string floor_text() { return quillomark::core::format_fixed(square_level_db(QUIET), 2); }

TEST(TrimSilencesByRms, EdgesWalkInFiftyMillisecondSteps) {
  tk::TempDir dir;
  const auto wav = (dir / "rec.wav").string();
  // Loud up to 10.1 s, quiet after: the floor is the quiet level.
  write_square_wav(wav, {{10.1, LOUD}, {9.9, QUIET}});
  const Spans silences{{10.0, 10.5}, {12.0, 13.0}, {5.0, 5.12}, {15.0, 15.0004}, {19.0, 19.7}};
  testing::internal::CaptureStderr();
  Spans got = ca::detail::trim_silences_by_rms(silences, wav);
  const std::string err = testing::internal::GetCapturedStderr();
  // First two frames loud: trimmed to 10.1. Quiet: kept. Loud throughout
  // (the walk overshoots the end): removed. Shorter than 1 ms: removed.
  // Quiet but unrounded times come back rounded.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (Span{10.1, 10.5}));
  EXPECT_EQ(got[1], (Span{12.0, 13.0}));
  EXPECT_EQ(got[2], (Span{19.0, 19.7}));
  // 0.1 + 0.12 + 0.0004 given back to speech, three silences touched.
  EXPECT_EQ(err, "[combined] 묵음 RMS 다듬기: 플로어 " + floor_text() + " dB, 3개 구간 조정, 발화 0.220초 회수\n");
}

TEST(TrimSilencesByRms, BackwardWalkAndNoChange) {
  tk::TempDir dir;
  const auto wav = (dir / "rec.wav").string();
  // Quiet, then loud from 3.0 s: a silence (2.0, 3.1) loses its last 100 ms.
  write_square_wav(wav, {{3.0, QUIET}, {1.0, LOUD}, {6.0, QUIET}});
  testing::internal::CaptureStderr();
  Spans got = ca::detail::trim_silences_by_rms({{2.0, 3.1}}, wav);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Span{2.0, 3.0}));

  testing::internal::CaptureStderr();
  got = ca::detail::trim_silences_by_rms({{5.0, 6.0}}, wav);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[combined] 묵음 RMS 다듬기: 플로어 " + floor_text() + " dB, 0개 구간 조정, 발화 0.000초 회수\n");
}

TEST(TrimSilencesByRms, StandsDownWithoutAudio) {
  tk::TempDir dir;
  const Spans silences{{1.00001, 2.00049}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(ca::detail::trim_silences_by_rms(silences, ""), silences);  // unrounded
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ca::detail::trim_silences_by_rms(silences, (dir / "none.wav").string()), silences);
  EXPECT_EQ(tk::lines_of(testing::internal::GetCapturedStderr()).size(), 1u);  // the read-failure line
}

TEST(TrimSilencesByRms, FramesPastTheEndAreLoudOnlyOverDigitalSilence) {
  tk::TempDir dir;
  const auto wav = (dir / "rec.wav").string();
  // A floor of digital silence (-180 dB): a frame past the end (-99 dB) is loud.
  write_square_wav(wav, {{2.0, 0}});
  testing::internal::CaptureStderr();
  Spans got = ca::detail::trim_silences_by_rms({{1.0, 2.2}}, wav);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NEAR(got[0].end, 2.0, 1e-9);

  // A silence wholly past the end is loud throughout and goes, however long.
  testing::internal::CaptureStderr();
  got = ca::detail::trim_silences_by_rms({{2.5, 1e9}}, wav);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(", 1개 구간 조정, 발화 999999997.500초 회수"), std::string::npos);
  EXPECT_TRUE(got.empty());

  // Silences reaching far past the end, or from far before the start, walk
  // their loud outside frames to the very times the frame-by-frame walk
  // reaches, and do so at once however far they reach.
  auto end_walk = [](double nb) {  // end of the last frame wholly past 32000 samples
    while (std::trunc((nb - 0.05) * 16000) >= 32000) nb = nb - 0.05;
    return nb;
  };
  auto start_walk = [](double na) {  // start of the first frame reaching sample 0
    while (std::trunc((na + 0.05) * 16000) <= 0) na += 0.05;
    return na;
  };
  struct Case {
    Span silence;
    Span expected;
  };
  const Case cases[] = {
      {{1.0, 4321.07}, {1.0, quillomark::core::round_to(end_walk(4321.07), 3)}},
      {{-2345.67, 1.5}, {quillomark::core::round_to(start_walk(-2345.67), 3), 1.5}},
      {{-5000.01, -3000.0}, {}},  // wholly before the start: loud throughout
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    got = ca::detail::trim_silences_by_rms({c.silence}, wav);
    testing::internal::GetCapturedStderr();
    if (c.expected == Span{}) {
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0], c.expected);
    }
  }
  for (const Span far : {Span{1.0, 1e12}, Span{-1e12, 1.5}, Span{-1e12, -1e11}}) {
    testing::internal::CaptureStderr();
    got = ca::detail::trim_silences_by_rms({far}, wav);
    testing::internal::GetCapturedStderr();
    if (far.end < 0) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0].start, far.start < 0 ? 0.0 : 1.0, 0.051);
    EXPECT_NEAR(got[0].end, far.end > 2.0 ? 2.0 : 1.5, 0.051);
  }
}

ca::WhisperSegment seg(double s, double e) {
  ca::WhisperSegment w;
  w.start = s;
  w.end = e;
  w.text = "말";
  w.words.state = ca::SegmentWords::State::list;
  w.words.items = {ca::SegmentWord{2.5, 3.0, "말"}};
  return w;
}

TEST(SnapSegmentBounds, Table) {
  tk::TempDir dir;
  const auto wav = (dir / "rec.wav").string();
  // Speech at [2, 4) and [8, 10); quiet elsewhere up to 20 s.
  write_square_wav(wav, {{2.0, QUIET}, {2.0, LOUD}, {4.0, QUIET}, {2.0, LOUD}, {10.0, QUIET}});
  struct Case {
    const char* name;
    Spans silences;
    Span segment;
    Span expected;
    std::string summary;
  };
  const Case cases[] = {
      {"start and end in quiet silences", {{0.0, 2.0}, {4.0, 8.0}}, {1.0, 4.5}, {2.0, 4.0},
       "head 1건, tail 1건, 발화판정 포기 0건, 묵음 회수 1.500초"},
      {"start at a silence end, end at a silence start", {{0.0, 2.0}, {4.0, 8.0}}, {2.0, 4.0}, {2.0, 4.0},
       "head 0건, tail 0건, 발화판정 포기 0건, 묵음 회수 0.000초"},
      {"wholly inside one silence keeps its bounds", {{4.0, 8.0}}, {5.0, 6.0}, {5.0, 6.0},
       "head 0건, tail 0건, 발화판정 포기 0건, 묵음 회수 0.000초"},
      {"touching silences carry the start on", {{4.0, 5.0}, {5.0, 6.0}}, {4.5, 9.0}, {6.0, 9.0},
       "head 1건, tail 0건, 발화판정 포기 0건, 묵음 회수 1.500초"},
      {"an earlier silence already passed", {{4.0, 5.0}, {5.0, 6.0}}, {3.0, 5.5}, {3.0, 5.0},
       "head 0건, tail 1건, 발화판정 포기 0건, 묵음 회수 0.500초"},
      {"unrounded times come back rounded", {}, {1.00049, 3.0006}, {1.0, 3.001},
       "head 0건, tail 0건, 발화판정 포기 0건, 묵음 회수 0.000초"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ca::WhisperSegment> input{seg(c.segment.start, c.segment.end)};
    testing::internal::CaptureStderr();
    auto got = ca::detail::snap_segment_bounds(input, c.silences, wav);
    const auto lines = tk::lines_of(testing::internal::GetCapturedStderr());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].start, c.expected.start);
    EXPECT_EQ(got[0].end, c.expected.end);
    EXPECT_EQ(got[0].text, "말");
    EXPECT_EQ(got[0].words.items.size(), 1u);  // other fields kept
    EXPECT_EQ(input[0].start, c.segment.start);  // input untouched
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[combined] 노이즈 플로어 " + floor_text() + " dB, 스냅 가드 +6.0 dB");
    EXPECT_EQ(lines[1], "[combined] 경계 스냅: " + c.summary);
  }
}

TEST(SnapSegmentBounds, LoudSilenceIsNotSnapped) {
  tk::TempDir dir;
  const auto wav = (dir / "rec.wav").string();
  write_square_wav(wav, {{2.0, QUIET}, {2.0, LOUD}, {4.0, QUIET}});
  // The detector's silence reaches into speech: the covered part is loud.
  testing::internal::CaptureStderr();
  auto got = ca::detail::snap_segment_bounds({seg(1.5, 3.5)}, {{1.0, 2.5}}, wav);
  const auto lines = tk::lines_of(testing::internal::GetCapturedStderr());
  EXPECT_EQ(got[0].start, 1.5);
  ASSERT_EQ(lines.size(), 3u);
  const double m = ca::detail::zone_rms_db(*ca::detail::noise_floor_db(wav)->data, 16000, 1.5, 2.5);
  const double floor = square_level_db(QUIET);
  EXPECT_EQ(lines[1], "[DIAG.snap] 스냅 포기 [1.500, 2.500] RMS " + quillomark::core::format_fixed(m, 2) +
                          " dB (floor +" + quillomark::core::format_fixed(m - floor, 1) + ") — 발화로 판정");
  EXPECT_EQ(lines[2], "[combined] 경계 스냅: head 0건, tail 0건, 발화판정 포기 1건, 묵음 회수 0.000초");
}

TEST(SnapSegmentBounds, StandsDownWithoutAudio) {
  const std::vector<ca::WhisperSegment> input{seg(1.00049, 2.0)};
  testing::internal::CaptureStderr();
  auto got = ca::detail::snap_segment_bounds(input, {{0.0, 1.5}}, "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[combined] 경계 스냅 건너뜀 (audio_path 없음)\n");
  EXPECT_EQ(got[0].start, 1.00049);  // unchanged, unrounded
}

}  // namespace
