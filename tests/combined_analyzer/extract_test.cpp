/*
 * Tests both chunk extractions against hand-worked timings. extract() runs extract_smart_chunks
 * with a minimum silence of 0.4 s and a min_clip of 0.1 s, and captures its stderr as lines, so
 * each test checks chunks and diagnostics together. seg() builds segments, optionally with word
 * timings from JSON. The KeepUntranscribed tests write square-wave recordings so the level guards
 * see known decibels. The legacy table also expects extract_smart_chunks_legacy to print nothing.
 */
#include "combined_analyzer/extract.hpp"

#include <gtest/gtest.h>

#include "audio_helpers.hpp"
#include "core/json.hpp"
#include "testkit.hpp"

namespace ca = quillomark::combined_analyzer;
namespace tk = quillomark::testkit;
using ca::SpeechChunk;
using ca::test::write_square_wav;
using Chunks = std::vector<SpeechChunk>;

namespace {

ca::WhisperSegment seg(double s, double e, std::string text = "말", const char* words = nullptr) {
  ca::WhisperSegment w;
  w.start = s;
  w.end = e;
  w.text = std::move(text);
  if (words) {
    const quillomark::core::Json list = quillomark::core::parse_json(words);
    w.words = ca::words_from_json(&list, 0);
  }
  return w;
}

struct ExtractOutcome {
  Chunks chunks;
  std::vector<std::string> lines;
};

// The third argument, 0.4, is the minimum silence the diagnostics report as (≥0.4s), and the
// fifth, 0.1, is the min_clip printed on KEEP lines. An empty audio path skips boundary snapping.
ExtractOutcome extract(const std::vector<ca::WhisperSegment>& segs, const std::vector<ca::Span>& silences,
            double total, const std::string& audio = "", double padding = 0.1, double pierce = 1.0) {
  testing::internal::CaptureStderr();
  ExtractOutcome r;
  r.chunks = ca::extract_smart_chunks(segs, silences, 0.4, padding, 0.1, total, pierce, audio);
  r.lines = tk::lines_of(testing::internal::GetCapturedStderr());
  return r;
}

// rfind at position 0 only matches at the start, so numbers after the prefix need not be spelled
// out.
bool has_line(const ExtractOutcome& r, const std::string& prefix) {
  for (const auto& l : r.lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST(ExtractSmartChunks, DiagnosticsAndChunksOfASmallRun) {
  // With padding 0.1 the segments protect [0.9, 2.1] and [2.05, 3.1]. These overlap and merge into
  // [0.9, 3.1], which carries the first index and the trimmed texts joined by a space. In the gap
  // [0, 0.9], removing the silence [0, 0.5] leaves a 0.4 s voice. After 3.1, the silence [3.5,
  // 4.0] splits the tail in two.
  ExtractOutcome r = extract({seg(1.0, 2.0, " 가나 "), seg(2.15, 3.0, "다")}, {{0.0, 0.5}, {3.5, 4.0}}, 5.0);
  EXPECT_EQ(r.lines, (std::vector<std::string>{
      "[combined] Whisper 세그먼트: 2개",
      "[combined] auditok 묵음 (≥0.4s): 2개",
      "[combined] 알고리즘: 자막 보호 + 자막 사이 silence-cut (padding=0.1)",
      "[combined] 경계 스냅 건너뜀 (audio_path 없음)",
      "[DIAG.protected_pre] count=2 (before merge)",
      "[DIAG.protected_pre] #0: prot=[0.900, 2.100] dur=1.200 seg_idx=0 text_len=2",
      "[DIAG.protected_pre] #1: prot=[2.050, 3.100] dur=1.050 seg_idx=1 text_len=1",
      "[DIAG.protected_post] count=1 (after merge)",
      "[DIAG.protected_post] #0: prot=[0.900, 3.100] dur=2.200 merged_segs=2 first_seg_idx=0 text_len=2",
      "[DIAG.inter] before prot#0 cursor=0.000 prot_s=0.900 gap=0.900 silences_in_range=1 voice_chunks=1",
      "[DIAG.inter]   silence=[0.000, 0.500] dur=0.500",
      "[DIAG.inter]   voice=[0.500, 0.900] dur=0.400 KEEP(min_clip=0.1)",
  }));
  // The tail prints nothing but keeps its voice; chunks stay unmerged.
  EXPECT_EQ(r.chunks, (Chunks{{0.5, 0.9, 0.4, -1, ""},
                              {0.9, 3.1, 2.2, 0, "가나 다"},
                              {3.1, 3.5, 0.4, -1, ""},
                              {4.0, 5.0, 1.0, -1, ""}}));
}

TEST(ExtractSmartChunks, Table) {
  struct Case {
    const char* name;
    std::vector<ca::WhisperSegment> segs;
    std::vector<ca::Span> silences;
    double total;
    double padding;
    Chunks expected;
  };
  const char* words = R"([{"word": "가", "start": 1.0, "end": 1.5}])";
  // Rounding cases: voice [1.0004, 1.2006] comes back as [1.0, 1.201], with a duration of 0.2
  // taken from 0.2002. Voice [1.0, 1.0996] is only 0.0996 s long, but its rounded length of 0.1
  // meets min_clip, so it is kept.
  const Case cases[] = {
      {"nothing at all", {}, {}, 0.0, 0.1, {}},
      {"no segments: a silence cut of the whole recording", {}, {{1.0, 2.0}, {3.0, 3.5}}, 4.0, 0.1,
       {{0.0, 1.0, 1.0, -1, ""}, {2.0, 3.0, 1.0, -1, ""}, {3.5, 4.0, 0.5, -1, ""}}},
      {"short silences are not cut", {}, {{1.0, 1.3}}, 2.0, 0.1, {{0.0, 2.0, 2.0, -1, ""}}},
      {"rounded ends, duration from unrounded ends", {}, {{0.0, 1.0004}, {1.2006, 5.0}}, 5.0, 0.1,
       {{1.0, 1.201, 0.2, -1, ""}}},
      {"voice length test on the rounded length", {}, {{0.0, 1.0}, {1.0996, 5.0}}, 5.0, 0.1,
       {{1.0, 1.1, 0.1, -1, ""}}},
      {"voice shorter than min_clip", {}, {{0.0, 1.0}, {1.09, 5.0}}, 5.0, 0.1, {}},
      {"pierced piece on the unrounded length", {seg(0.0, 5.0, "가", words)}, {{2.0, 4.9004}}, 5.0, 0.0,
       {{0.0, 2.0, 2.0, 0, "가"}}},
      {"unknown length from segments and silences, padding cut back",
       {seg(1.0, 3.0, "가")}, {{0.0, 0.9}}, 0.0, 0.1, {{0.9, 3.0, 2.1, 0, "가"}}},
      {"unknown length from a later silence", {seg(1.0, 3.0, "가")}, {{3.5, 4.5}}, -1.0, 0.1,
       {{0.0, 0.9, 0.9, -1, ""}, {0.9, 3.1, 2.2, 0, "가"}, {3.1, 3.5, 0.4, -1, ""}}},
      {"area from zero: no gap before it", {seg(0.05, 1.0, "가")}, {}, 1.0, 0.1, {{0.0, 1.0, 1.0, 0, "가"}}},
  };
  // At pierce 1.0, the 2.9 s silence [2.0, 4.9004] splits the area [0, 5]. The piece after it is
  // judged on its unrounded 0.0996 s and dropped. A total of 0 or below is worked out from the
  // input: 3.0 in one case, which cuts the padded end 3.1 back, and 4.5 in the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExtractOutcome r = extract(c.segs, c.silences, c.total, "", c.padding);
    EXPECT_EQ(r.chunks, c.expected);
  }
}

TEST(ExtractSmartChunks, LinesWithoutSegments) {
  // Chunks still come from silences alone, but both protected counts print 0 and no inter-area
  // lines appear.
  ExtractOutcome r = extract({}, {{1.0, 2.0}}, 4.0);
  EXPECT_TRUE(has_line(r, "[DIAG.protected_pre] count=0 (before merge)"));
  EXPECT_TRUE(has_line(r, "[DIAG.protected_post] count=0 (after merge)"));
  EXPECT_FALSE(has_line(r, "[DIAG.inter]"));
}

TEST(KeepUntranscribed, StrictlyMoreThanSixDecibelsAboveTheFloor) {
  tk::TempDir dir;
  const auto wav = (dir / "rec.wav").string();
  // Floor at ±100; voice at ±200 (+6.02 dB) and at ±199 (+5.98 dB).
  write_square_wav(wav, {{4.0, 100}, {1.0, 200}, {4.0, 100}, {1.0, 199}, {4.0, 100}});
  // The floor is the ±100 level, which fills most frames. The voices are the gaps [4, 5] and [9,
  // 10].
  ExtractOutcome r = extract({seg(12.0, 13.0, "끝")}, {{0.0, 4.0}, {5.0, 9.0}, {10.0, 14.0}}, 14.0, wav);
  EXPECT_TRUE(has_line(r, "[DIAG.inter]   voice=[4.000, 5.000] dur=1.000 KEEP(min_clip=0.1)"));
  EXPECT_TRUE(has_line(r, "[DIAG.inter]   voice=[9.000, 10.000] dur=1.000 DROP_short_or_quiet(min_clip=0.1)"));
  ASSERT_GE(r.chunks.size(), 1u);
  EXPECT_EQ(r.chunks[0], (SpeechChunk{4.0, 5.0, 1.0, -1, ""}));
  for (const auto& c : r.chunks) EXPECT_NE(c.start, 9.0);
}

TEST(KeepUntranscribed, FloorNeverBelowOneSixteenBitStep) {
  tk::TempDir dir;
  const auto wav = (dir / "rec.wav").string();
  // Digital silence around ±1 LSB (one step above the clamped floor: quiet)
  // and ±3 LSB (+9.5 dB: sound).
  write_square_wav(wav, {{4.0, 0}, {1.0, 1}, {4.0, 0}, {1.0, 3}, {4.0, 0}});
  ExtractOutcome r = extract({}, {{0.0, 4.0}, {5.0, 9.0}, {10.0, 14.0}}, 14.0, wav);
  EXPECT_EQ(r.chunks, (Chunks{{9.0, 10.0, 1.0, -1, ""}}));
}

TEST(KeepUntranscribed, VoiceReachingFarPastTheRecordingEndsAtOnce) {
  tk::TempDir dir;
  const auto wav = (dir / "rec.wav").string();
  // A length far beyond the recording: the frames past its end are all
  // quiet against this floor, so the tail is dropped (without walking it).
  write_square_wav(wav, {{2.0, 100}});
  ExtractOutcome r = extract({}, {{0.0, 1.0}}, 1e9, wav);
  EXPECT_TRUE(r.chunks.empty());
}

TEST(KeepUntranscribed, VoiceFromFarBeforeTheRecordingIsScannedAtOnce) {
  tk::TempDir dir;
  const auto wav = (dir / "rec.wav").string();
  write_square_wav(wav, {{1.0, 100}, {0.5, 3000}, {2.5, 100}});
  // A segment at an absurd negative time leaves the walk's cursor there: the
  // voice from it up to the next area holds loud frames only inside the
  // recording, and they are still found.
  ExtractOutcome r = extract({seg(-1e12, -1e12 + 0.5, "가"), seg(2.0, 3.0, "나")}, {}, 4.0, wav);
  ASSERT_EQ(r.chunks.size(), 2u);  // the voice and the second area; the quiet tail goes
  EXPECT_EQ(r.chunks[0].whisper_segment_idx, -1);
  EXPECT_EQ(r.chunks[0].end, 1.9);
  EXPECT_TRUE(has_line(r, "[DIAG.inter]   voice=[-999999999999.400, 1.900]"));
  // Only quiet frames: dropped.
  r = extract({seg(-1e12, -1e12 + 0.5, "가"), seg(0.5, 0.8, "나")}, {}, 0.9, wav);
  ASSERT_EQ(r.chunks.size(), 1u);
  EXPECT_EQ(r.chunks[0].whisper_segment_idx, 1);
}

TEST(KeepUntranscribed, UnreadableAudioKeepsVoiceAndIsReportedByEachGuard) {
  tk::TempDir dir;
  const auto missing = (dir / "missing.wav").string();
  // The silences leave voice [1, 2]. With no audio to measure, the keep rule keeps it.
  ExtractOutcome r = extract({seg(5.0, 6.0, "가")}, {{0.0, 1.0}, {2.0, 4.0}}, 8.0, missing);
  int failures = 0;
  for (const auto& l : r.lines) failures += l.rfind("[combined] RMS 가드 불가 (오디오 읽기 실패: ", 0) == 0;
  EXPECT_EQ(failures, 3);  // trimming, snapping, keep rule
  EXPECT_EQ(r.chunks.front(), (SpeechChunk{1.0, 2.0, 1.0, -1, ""}));
}

TEST(ExtractSmartChunksLegacy, Table) {
  struct Case {
    const char* name;
    std::vector<ca::WhisperSegment> segs;
    std::vector<ca::Span> silences;
    Chunks expected;
  };
  // Each silence of at least 0.4 s inside a segment cuts it, leaving 0.1 s of the silence on each
  // side. For example, [6.5, 7.2] gives the cut ends 6.6 and 7.1. Every piece keeps the segment's
  // index and trimmed text. Silences outside segments produce nothing.
  const Case cases[] = {
      {"worked example", {seg(5.0, 12.0, "  안녕 하세요 ")}, {{6.5, 7.2}, {9.0, 10.1}},
       {{5.0, 6.6, 1.6, 0, "안녕 하세요"}, {7.1, 9.1, 2.0, 0, "안녕 하세요"}, {10.0, 12.0, 2.0, 0, "안녕 하세요"}}},
      {"short silence ignored, exact min_silence used", {seg(0.0, 4.0, "")}, {{2.0, 2.3}, {0.5, 0.9}},
       {{0.0, 0.6, 0.6, 0, ""}, {0.8, 4.0, 3.2, 0, ""}}},
      {"short pieces dropped, next segment keeps its index", {seg(0.0, 1.0, "a"), seg(2.0, 3.0, " b ")},
       {{0.15, 1.0}},
       {{0.0, 0.25, 0.25, 0, "a"}, {2.0, 3.0, 1.0, 1, "b"}}},
      {"piece shorter than min_clip", {seg(0.0, 0.05, "a")}, {}, {}},
      {"piece of exactly min_clip kept", {seg(0.0, 1.0, "a")}, {{0.0, 1.0}}, {{0.0, 0.1, 0.1, 0, "a"}}},
      {"no segments", {}, {{0.0, 1.0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    // The legacy extraction takes no total, pierce value or audio path.
    Chunks got = ca::extract_smart_chunks_legacy(c.segs, c.silences, 0.4, 0.1, 0.1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
