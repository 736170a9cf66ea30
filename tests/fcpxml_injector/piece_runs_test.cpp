// Pieces of one clip that meet, where the clip's media runs at another
// rate than the sequence: each split moves by at most two frames onto a
// time that both the sequence's frames (counted from the written start of
// the piece before) and the clip-start grid hold, never emptying a piece,
// unless two splits land on one such time. Where the two share no such
// time the split stays and its piece starts
// where its quantiser puts it (no exact start), and the count goes on
// from there. Each expected split is worked out beside its case.
#include <gtest/gtest.h>

#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/piece_runs.hpp"
#include "timeline_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using test_support::Doc;
using test_support::timeline_xml;

TEST(PieceRuns, SplitsMoveOntoTimesBothGridsHold) {
  struct Case {
    const char* seq;
    const char* src;
    ClipKind kind;
    const char* start;                // the clip's start in its own time
    std::vector<Frames> asked;        // the run's edges and splits, in the clip's own frames
    std::vector<Frames> expected;     // the same once tiled
    // Each later piece's exact start; nullptr where it starts where its
    // quantiser puts it.
    std::vector<const char*> starts;
    const char* why;
  } cases[] = {
      {"100/2400s",
       "100/6000s",
       ClipKind::asset_clip,
       "10s",
       {240, 341, 490, 720},
       {240, 342, 490, 720},
       {"57/4s", "245/12s"},
       "60p in 24p, conform off: grid 1/12 s, every second frame from 10 s; 341 is odd and a tie goes later; 490 "
       "is even and stays"},
      {"100/2400s",
       "100/6000s",
       ClipKind::asset_clip,
       "10s",
       {241, 300, 400},
       {241, 301, 400},
       {"25/2s"},
       "the first start 241/24 s is a tie, written at 10 s: frames count on from there, so 301 is on the grid"},
      {"100/2400s",
       "100/6000s",
       ClipKind::asset_clip,
       "10s",
       {240, 301, 302, 400},
       {240, 300, 302, 400},
       {"25/2s", "151/12s"},
       "a one-frame piece: 301 cannot go later without emptying it, so it goes to 300; 302 is on the grid"},
      {"100/3000s",
       "1/100s",
       ClipKind::asset_clip,
       "12s",
       {360, 461, 562, 640},
       {360, 462, 561, 640},
       {"77/5s", "187/10s"},
       "100p in 30p, conform off: grid 1/10 s, every third frame; 461 -> 462, 562 -> 561"},
      {"100/2400s",
       "100/6000s",
       ClipKind::mc_clip,
       "10s",
       {240, 341, 480},
       {240, 342, 480},
       {"57/4s"},
       "a 60p multicam floors to its frames; with the 24p frames they meet every 1/12 s"},
      {"1001/30000s",
       "100/2500s",
       ClipKind::asset_clip,
       "20s",
       {599, 700, 900},
       {599, 700, 900},
       {nullptr},
       "25p in 29.97p: grid 1/25 s, shared with the frames only every 40.04 s: the splits stay"},
      {"100/3000s",
       "100/2500s",
       ClipKind::asset_clip,
       "10s",
       {300, 303, 320, 400},
       {300, 303, 321, 400},
       {nullptr, "53/5s"},
       "25p in 30p, conform off: grid 1/5 s, every sixth frame. 301 to 305 hold none: 303 stays, its piece "
       "written at 10 s (10.1 s, a tie, to even); counted on from there, 321 (10.6 s) is on the grid"},
      {"100/2500s",
       "100/2500s",
       ClipKind::asset_clip,
       "0s",
       {0, 10, 20},
       {0, 10, 20},
       {nullptr},
       "the sequence's own rate: starts on frames, nothing to do"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seq) + " " + c.src + ": " + c.why);
    const std::string clip =
        c.kind == ClipKind::mc_clip
            ? "<mc-clip ref=\"mc\" offset=\"0s\" name=\"m\" start=\"" + std::string(c.start) + "\" duration=\"100s\"/>"
            : "<asset-clip ref=\"src\" offset=\"0s\" name=\"a\" start=\"" + std::string(c.start) +
                  "\" duration=\"100s\"><conform-rate scaleEnabled=\"0\"/></asset-clip>";
    Doc doc(timeline_xml({.frame_duration = c.seq,
                          .resources = "<format id=\"f2\" frameDuration=\"" + std::string(c.src) +
                                       "\"/><asset id=\"src\" name=\"s\" start=\"0s\" duration=\"3600s\" "
                                       "format=\"f2\"/><media id=\"mc\" name=\"m\"><multicam format=\"f2\"/></media>",
                          .spine = clip}));
    ClipEntry entry;
    entry.elem = doc.find(c.kind == ClipKind::mc_clip ? "mc-clip" : "asset-clip");
    entry.kind = c.kind;
    std::vector<SrcRange> asked;
    for (std::size_t k = 1; k < c.asked.size(); ++k)
      asked.push_back({SrcFrames(c.asked[k - 1]), SrcFrames(c.asked[k])});

    const std::vector<RunPiece> run = tile_run(doc.st, entry, asked);
    ASSERT_EQ(run.size(), asked.size());
    std::vector<Frames> edges = {run.front().range.start.count()};
    for (const RunPiece& p : run) edges.push_back(p.range.end.count());
    EXPECT_EQ(edges, c.expected);
    EXPECT_FALSE(run.front().start);
    ASSERT_EQ(c.starts.size() + 1, run.size());
    for (std::size_t k = 1; k < run.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(run[k].range.start, run[k - 1].range.end);
      if (!c.starts[k - 1]) {
        EXPECT_FALSE(run[k].start);
      } else {
        ASSERT_TRUE(run[k].start);
        EXPECT_EQ(*run[k].start, detail::fcp_time_to_fraction(c.starts[k - 1]));
      }
    }
  }
}

// Two splits that the grid takes onto one time, on media whose grid meets
// the sequence's frames within two frames of every frame (every fifth
// frame here): they make one join there, and the piece between them has
// no frame left. It is said once, in a line of its own; the run still
// covers every frame it was asked once, from its first to its last, and
// each piece after a join begins exactly where the piece before ends.
TEST(PieceRuns, SplitsThatLandOnOneTimeMakeOneJoin) {
  struct Case {
    const char* seq;
    const char* src;
    ClipKind kind;
    const char* conform;           // an asset-clip's conform-rate child, "" for none (conform on)
    const char* start;             // the clip's start in its own time
    std::vector<Frames> asked;     // the run's edges and splits, in the clip's own frames
    std::vector<Frames> expected;  // the same once tiled; a piece gone has two equal edges
    // Each later piece's exact start; nullptr where it starts where its
    // quantiser puts it.
    std::vector<const char*> starts;
    const char* why;
  } cases[] = {
      {"100/2500s",
       "100/6000s",
       ClipKind::mc_clip,
       "",
       "0s",
       {0, 203, 206, 300},
       {0, 205, 205, 300},
       {nullptr, "41/5s"},
       "a 60p multicam in 25p floors to its frames, which meet the 25p frames every fifth frame: as the asset"},
      {"100/2500s",
       "100/6000s",
       ClipKind::asset_clip,
       "<conform-rate scaleEnabled=\"0\"/>",
       "0s",
       {0, 203, 206, 300},
       {0, 205, 205, 300},
       {nullptr, "41/5s"},
       "60p in 25p, conform off, grid 1/5 s: 203 goes to 205; 206 finds no time the grid holds but 205, where "
       "the split before went: the 3-frame piece goes, the next starts at 8.2 s, once"},
      {"100/2500s",
       "100/6000s",
       ClipKind::asset_clip,
       "",
       "10s",
       {250, 251, 400},
       {250, 250, 400},
       {nullptr},
       "the same with the conform on: a split a frame after the run's first start lands on that start, and the "
       "first piece goes"},
      {"100/2500s",
       "100/3000s",
       ClipKind::asset_clip,
       "<conform-rate scaleEnabled=\"0\"/>",
       "0s",
       {0, 3, 5, 50},
       {0, 5, 5, 50},
       {nullptr, "1/5s"},
       "30p in 25p: 3 can only go to 5, past its piece's end; 5 is then that time too"},
      {"100/5000s",
       "100/12000s",
       ClipKind::asset_clip,
       "<conform-rate scaleEnabled=\"0\"/>",
       "0s",
       {0, 98, 100},
       {0, 100, 100},
       {nullptr},
       "120p in 50p, grid 1/10 s: 98 lands on 100, the run's end: the piece before keeps the last frame and the "
       "last piece goes"},
      {"1001/30000s",
       "1001/24000s",
       ClipKind::asset_clip,
       "<conform-rate scaleEnabled=\"0\"/>",
       "0s",
       {0, 101, 102, 103, 200},
       {0, 100, 100, 105, 200},
       {nullptr, "1001/300s", "7007/2000s"},
       "23.976 in 29.97p, conform off, grid 1001/6000 s: 101 and 102 both land on 100; 103 goes to 105"},
      {"1001/30000s",
       "100/2500s",
       ClipKind::asset_clip,
       "<conform-rate scaleEnabled=\"0\"/>",
       "20s",
       {599, 700, 702, 900},
       {599, 700, 702, 900},
       {nullptr, nullptr},
       "25p in 29.97p: the grid meets the frames every 40.04 s; splits two frames apart stay, and none goes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seq) + " " + c.src + ": " + c.why);
    Doc doc(timeline_xml({.frame_duration = c.seq,
                          .resources = "<format id=\"f2\" frameDuration=\"" + std::string(c.src) +
                                       "\"/><asset id=\"src\" name=\"s\" start=\"0s\" duration=\"3600s\" "
                                       "format=\"f2\"/><media id=\"mc\" name=\"m\"><multicam format=\"f2\"/></media>",
                          .spine = c.kind == ClipKind::mc_clip
                                       ? "<mc-clip ref=\"mc\" offset=\"0s\" name=\"m\" start=\"" +
                                             std::string(c.start) + "\" duration=\"100s\"/>"
                                       : "<asset-clip ref=\"src\" offset=\"0s\" name=\"a\" start=\"" +
                                             std::string(c.start) + "\" duration=\"100s\">" + c.conform +
                                             "</asset-clip>"}));
    ClipEntry entry;
    entry.elem = doc.find(c.kind == ClipKind::mc_clip ? "mc-clip" : "asset-clip");
    entry.kind = c.kind;
    entry.source_start_frames = SrcFrames(c.asked.front());
    std::vector<AskedPiece> asked;
    for (std::size_t k = 1; k < c.asked.size(); ++k)
      asked.push_back({&entry, {SrcFrames(c.asked[k - 1]), SrcFrames(c.asked[k])}});

    test_support::LogCapture log(doc.st);
    const std::vector<RunPiece> run = tile_runs(doc.st, asked);
    const std::string lines = log.text();
    ASSERT_EQ(run.size(), asked.size());
    std::vector<Frames> edges = {run.front().range.start.count()};
    for (const RunPiece& p : run) edges.push_back(p.range.end.count());
    EXPECT_EQ(edges, c.expected);
    // Every frame asked once: the run's edges stay, and the pieces meet.
    EXPECT_EQ(edges.front(), c.asked.front());
    EXPECT_EQ(edges.back(), c.asked.back());
    ASSERT_EQ(c.starts.size() + 1, run.size());
    std::size_t gone = 0;
    for (std::size_t k = 0; k < run.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_FALSE(run[k].range.end < run[k].range.start);
      if (run[k].range.empty()) ++gone;
      if (k == 0) continue;
      EXPECT_EQ(run[k].range.start, run[k - 1].range.end);
      if (!c.starts[k - 1]) {
        EXPECT_FALSE(run[k].start);
      } else {
        ASSERT_TRUE(run[k].start);
        EXPECT_EQ(*run[k].start, detail::fcp_time_to_fraction(c.starts[k - 1]));
      }
    }
    // One line for each piece gone, and none otherwise.
    std::size_t said = 0;
    for (std::size_t at = lines.find("[cut][warn] 두 분할이 한 이음점"); at != std::string::npos;
         at = lines.find("[cut][warn] 두 분할이 한 이음점", at + 1))
      ++said;
    EXPECT_EQ(said, gone) << lines;
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
