// Clip start quantisers: the sequence rate x source rate x conform matrix,
// each expected start worked out by hand beside its case.
#include <gtest/gtest.h>

#include "core/rational.hpp"
#include "fcpxml_injector/timeline/quantisers.hpp"
#include "timeline_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using test_support::Doc;
using test_support::LogCapture;
using test_support::timeline_xml;

// A timeline whose asset "src" and multicam "mc" play a source of the given
// frame duration.
std::string with_source(const std::string& seq_fd, const std::string& src_fd) {
  // The asset "src" and the multicam media "mc" both point at format f2, so the quantisers find
  // the same source frame duration through either reference, while the sequence runs at seq_fd.
  return timeline_xml({.frame_duration = seq_fd,
                       .resources = "<format id=\"f2\" frameDuration=\"" + src_fd +
                                    "\"/><asset id=\"src\" name=\"s\" start=\"0s\" duration=\"3600s\" format=\"f2\"/>"
                                    "<media id=\"mc\" name=\"m\"><multicam format=\"f2\"/></media>"});
}

// Each row gets a fresh document at its two rates, and its why text goes into the failure trace
// with the grid and rounding worked by hand. For example, 100 frames of 1/60 s is 5/3 s, which is
// 49.95 frames of 1001/30000 s; that rounds to 50 frames, or 1001/600 s.
TEST(Quantisers, AssetClipStartsAcrossRatesAndConform) {
  struct Case {
    const char* seq;
    const char* src;
    // Passed as the last argument of quantize_asset_clip_start. The rows with it set expect the
    // 60p grid 1001/7500 for 29.97 and 59.94 sources, and the 1/6 lattice for 24 fps in 30p.
    bool inactive;
    Frames start;
    const char* expected;
    const char* why;
  } cases[] = {
      {"100/6000s", "1001/30000s", false, 100, "1001/600s",
       "cell source, conform on: k = round(30/60) -> 1 source frame; 5/3 s = 49.95 frames -> 50"},
      {"100/6000s", "1001/30000s", true, 100, "1001/625s",
       "conform off: lattice path, 60p grid 1001/7500; 12.4875 steps -> 12"},
      {"100/6000s", "1001/30000s", true, 4, "0s", "4/60 s is 0.4995 steps of 1001/7500: none"},
      {"100/6000s", "1001/24000s", false, 100, "1001/600s", "unmeasured, conform on: 60p film grid 1001/6000; 9.99 -> 10"},
      {"100/6000s", "1001/48000s", false, 100, "1001/600s", "47.95 is a film rate too: grid 1001/6000"},
      {"100/6000s", "1001/60000s", true, 100, "1001/625s", "59.94 with conform off: grid 1001/7500"},
      {"100/6000s", "1/24s", false, 100, "5/3s", "cell landing: lattice lcm(1,1)/gcd(24,60) = 1/12; 20 steps"},
      {"1001/30000s", "1/25s", false, 100, "83/25s",
       "cell landing: lattice 1001/25 > 1/2 -> 1 source frame; 1001/300 s = 83.42 -> 83"},
      {"1001/30000s", "1/25s", false, 1, "1/25s", "0.83 steps rounds up to one"},
      {"1/30s", "1/24s", true, 100, "10/3s", "unmeasured, conform off: lattice 1/6; 10/3 s = 20 steps"},
      {"1001/30000s", "1001/60000s", false, 100, "1001/300s",
       "unmeasured, conform on: k = 60/30 = 2 source frames = one sequence frame"},
      {"1/24s", "1001/48000s", false, 100, "1001/240s", "cell source: k = 2, grid 1001/24000; 99.9 -> 100"},
      {"1/25s", "1001/30000s", false, 1000, "1001/25s",
       "cell landing: lattice 1001/25; 1200 source frames span whole 1/25 ticks: grid 40.04 s; 40 s -> 1 step"},
      {"1/25s", "1001/30000s", false, 100, "0s", "4 s is 0.0999 steps of 40.04 s"},
      {"1001/30000s", "1001/30000s", false, 2, "2002/30000s", "same frame: sequence frame text, unreduced"},
      {"1001/30000s", "1/25s", false, 0, "0s", "start 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seq) + " " + c.src + " " + c.why);
    Doc doc(with_source(c.seq, c.src));
    // The log is captured for the document's run state around the call; these rows compare only
    // the returned start text.
    LogCapture log(doc.st);
    EXPECT_EQ(detail::quantize_asset_clip_start(doc.st, SrcFrames(c.start), "src", c.inactive), c.expected);
  }
}

// The 29.97/25 pair is checked in both directions. In a 29.97p sequence the grid is one 1/25 s
// source frame (0.0400 s). In a 25p sequence it is 1200 source frames of 1001/30000 s (40.0400 s).
// The logged line is compared as exact text, newline included.
TEST(Quantisers, TheFix45LineNamesTheGrid) {
  Doc doc(with_source("1001/30000s", "1/25s"));
  LogCapture log(doc.st);
  detail::quantize_asset_clip_start(doc.st, SrcFrames(100), "src");
  EXPECT_EQ(log.text(), "[fix45] 비공약 =0 쌍 — seq-tick 정합 격자 1x src (0.0400s) 적용\n");
  Doc pal(with_source("1/25s", "1001/30000s"));
  LogCapture pal_log(pal.st);
  detail::quantize_asset_clip_start(pal.st, SrcFrames(1000), "src");
  EXPECT_EQ(pal_log.text(), "[fix45] 비공약 =0 쌍 — seq-tick 정합 격자 1200x src (40.0400s) 적용\n");
}

TEST(Quantisers, MulticamStartsFloorToSourceFrames) {
  Doc doc(with_source("100/6000s", "1001/30000s"));
  // Multicam starts floor rather than round. 100 frames of 1/60 s is 49.95 source frames, which
  // floors to 49, giving 49049/30000s. A single frame lands inside the first source frame and is
  // printed as 0/1s, while a zero start gives 0s.
  EXPECT_EQ(detail::quantize_mc_clip_start(doc.st, SrcFrames(100), "mc"), "49049/30000s");  // 49.95 frames -> 49
  EXPECT_EQ(detail::quantize_mc_clip_start(doc.st, SrcFrames(1), "mc"), "0/1s");            // inside the first frame
  EXPECT_EQ(detail::quantize_mc_clip_start(doc.st, SrcFrames(0), "mc"), "0s");
  // With an empty reference, or one naming an asset rather than a media, the start stays on the
  // sequence lattice: 2 x 100/6000s, unreduced.
  EXPECT_EQ(detail::quantize_mc_clip_start(doc.st, SrcFrames(2), ""), "200/6000s");     // no reference: fallback
  EXPECT_EQ(detail::quantize_mc_clip_start(doc.st, SrcFrames(2), "src"), "200/6000s");  // not a media
}

// The timeline's default frame duration is used here. The expected results show that three frames
// of it are written 3003/30000s.
TEST(Quantisers, FallbacksAndBrokenFrameDurations) {
  Doc doc(timeline_xml(
      {.resources =
           "<asset id=\"noformat\" name=\"a\" start=\"0s\" duration=\"1s\"/>"
           "<asset id=\"badref\" name=\"a\" start=\"0s\" duration=\"1s\" format=\"zz\"/>"
           "<format id=\"whole\" frameDuration=\"1s\"/><asset id=\"wholes\" name=\"a\" duration=\"1s\" format=\"whole\"/>"
           "<format id=\"three\" frameDuration=\"1/2/3s\"/><asset id=\"threes\" name=\"a\" duration=\"1s\" format=\"three\"/>"
           "<format id=\"zero\" frameDuration=\"1/0s\"/><asset id=\"zeros\" name=\"a\" duration=\"1s\" format=\"zero\"/>"
           "<format id=\"bare\" frameDuration=\"1/25\"/><asset id=\"bares\" name=\"a\" duration=\"1s\" format=\"bare\"/>"}));
  // A missing format, a format id with no element, a whole-second frame, or an unknown asset all
  // leave the start as the sequence frame text.
  EXPECT_EQ(detail::quantize_asset_clip_start(doc.st, SrcFrames(3), "noformat"), "3003/30000s");
  EXPECT_EQ(detail::quantize_asset_clip_start(doc.st, SrcFrames(3), "badref"), "3003/30000s");
  EXPECT_EQ(detail::quantize_asset_clip_start(doc.st, SrcFrames(3), "wholes"), "3003/30000s");
  EXPECT_EQ(detail::quantize_asset_clip_start(doc.st, SrcFrames(3), "missing"), "3003/30000s");
  // Malformed frame durations are not treated as absent. A three-part fraction throws
  // invalid_argument, and a zero denominator throws DivisionByZero.
  EXPECT_THROW(detail::quantize_asset_clip_start(doc.st, SrcFrames(3), "threes"), std::invalid_argument);
  EXPECT_THROW(detail::quantize_asset_clip_start(doc.st, SrcFrames(3), "zeros"), core::DivisionByZero);
  // The quantisers accept a frameDuration without its s; the parent lookup
  // does not.
  LogCapture log(doc.st);
  EXPECT_NE(detail::quantize_asset_clip_start(doc.st, SrcFrames(3), "bares"), "3003/30000s");
  // The clip lives in a document of its own; its ref is resolved against doc.st's resources, and
  // the lookup rejects the duration that has no trailing s.
  Doc clip_doc("<fcpxml><asset-clip ref=\"bares\"/></fcpxml>");
  RunState& st = doc.st;
  EXPECT_EQ(detail::get_parent_source_frame_duration(st, clip_doc.find("asset-clip")), std::nullopt);
}

TEST(Quantisers, ParentSourceFrames) {
  Doc doc(with_source("100/6000s", "1001/24000s"));
  // Only asset-clip and mc-clip references resolve: an asset-clip through asset src, and an
  // mc-clip through media mc's multicam. Both give 1001/24000. The clip and title elements, the
  // empty ref, and an mc-clip naming an asset all give nullopt.
  Doc clips("<r><asset-clip ref=\"src\"/><mc-clip ref=\"mc\"/><clip ref=\"src\"/><title ref=\"src\"/>"
            "<asset-clip ref=\"\"/><mc-clip ref=\"src\"/></r>");
  const auto children = core::child_elements(clips.root());
  EXPECT_EQ(detail::get_parent_source_frame_duration(doc.st, children[0]), core::Rational(1001, 24000));
  EXPECT_EQ(detail::get_parent_source_frame_duration(doc.st, children[1]), core::Rational(1001, 24000));
  for (std::size_t i = 2; i < children.size(); ++i)
    EXPECT_EQ(detail::get_parent_source_frame_duration(doc.st, children[i]), std::nullopt) << i;
}

// Against a 1/60 sequence, a 23.976 source gets a grid of 1001/6000. A 29.97 source gets 1001/7500
// only when the third argument is true. An integer-rate 24 source, or a sequence that is not 1/60,
// gets no grid.
TEST(Quantisers, TheSixtyGrid) {
  using core::Rational;
  const Rational sixty(1, 60);
  EXPECT_EQ(detail::h6_start_grid(Rational(1001, 24000), sixty, false), Rational(1001, 6000));
  EXPECT_EQ(detail::h6_start_grid(Rational(1001, 30000), sixty, false), std::nullopt);
  EXPECT_EQ(detail::h6_start_grid(Rational(1001, 30000), sixty, true), Rational(1001, 7500));
  EXPECT_EQ(detail::h6_start_grid(Rational(1, 24), sixty, true), std::nullopt);
  EXPECT_EQ(detail::h6_start_grid(Rational(1001, 24000), Rational(1001, 60000), true), std::nullopt);
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
