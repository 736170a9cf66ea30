// Where the items a cut carries land when the media runs at another rate
// than the sequence with its rate conform off. A piece's start then lies on
// a clip-start grid coarser than a sequence frame (two frames for 60 fps in
// 24p, three for 100 fps in 30p), up to half a step from the frame the cut
// asked for; the captions, overlays, lane titles and markers on it must
// still play exactly where the cut puts them. Timeline positions are
// compared as exact fractions: a frame's tolerance is what hid the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the suites of carried items are compiled together.
namespace carried_placement {
namespace {

using testkit::ToolTest;

// Frames of the timeline the cuts keep. 131 and 277 lie between the grid's
// points, so the second piece starts a frame late and the third a frame
// early in both projects.
const FrameSpans KEPT = {{0, 101}, {131, 250}, {277, 480}};

const char* const RATE_FIXTURES[] = {"rates_60_in_24.fcpxml", "rates_100_in_30.fcpxml"};

// An item connected to a storyline clip, where it plays.
struct Carried {
  std::string tag;
  std::string name;
  std::string lane;
  TimeSpan at;
  TimeSpan host;  // the clip it rides on
};

std::vector<Carried> carried(const Timeline& tl) {
  std::vector<Carried> out;
  for (xmlNode* clip : tl.clips()) {
    const Rational clip_at = t(attr(clip, "offset")) - tl.tc_start;
    const TimeSpan host{clip_at, clip_at + t(attr(clip, "duration"))};
    for (xmlNode* child : core::child_elements(clip)) {
      if (!core::get_attr(child, "lane")) continue;
      const Rational at = clip_at + t(attr(child, "offset")) - t(attr(clip, "start"));
      out.push_back({std::string(core::node_name(child)),
                     attr(child, "name"),
                     attr(child, "lane"),
                     {at, at + t(attr(child, "duration"))},
                     host});
    }
  }
  return out;
}

// The markers on the storyline clips, where they play, with their clip.
std::vector<std::pair<Rational, TimeSpan>> markers(const Timeline& tl) {
  std::vector<std::pair<Rational, TimeSpan>> out;
  for (xmlNode* clip : tl.clips()) {
    const Rational clip_at = t(attr(clip, "offset")) - tl.tc_start;
    for (xmlNode* child : core::child_elements(clip))
      if (core::is_element(child, "marker") || core::is_element(child, "chapter-marker"))
        out.emplace_back(clip_at + t(attr(child, "start")) - t(attr(clip, "start")),
                         TimeSpan{clip_at, clip_at + t(attr(clip, "duration"))});
  }
  return out;
}

// The pieces of every caption and overlay of the source, cut through the
// kept frames and laid end to end, by name.
std::map<std::string, std::vector<TimeSpan>> expected_pieces(const Timeline& source) {
  std::map<std::string, std::vector<TimeSpan>> out;
  for (const Carried& item : carried(source)) {
    if (item.tag == "title") continue;
    Rational new_start;
    for (const auto& [s, e] : KEPT) {
      const Rational ks = Rational(s) * source.frame, ke = Rational(e) * source.frame;
      const Rational a = std::max(item.at.start, ks), b = std::min(item.at.end, ke);
      if (a < b) out[item.name].push_back({new_start + (a - ks), new_start + (b - ks)});
      new_start += ke - ks;
    }
  }
  return out;
}

// Where a frame of the source timeline lands: its own place in a kept
// stretch, or the first kept frame after it.
Rational landing(const Timeline& source, const Rational& at) {
  Rational new_start;
  for (const auto& [s, e] : KEPT) {
    const Rational ks = Rational(s) * source.frame, ke = Rational(e) * source.frame;
    if (at < ke) return new_start + std::max(at, ks) - ks;
    new_start += ke - ks;
  }
  return new_start;
}

void expect_on_frames(const Timeline& tl, const Rational& time, const std::string& what) {
  EXPECT_TRUE((time / tl.frame).is_integer()) << what << " at " << time;
}

class CarriedPlacement : public ToolTest {
 protected:
  ToolRun run(const std::vector<std::string>& args) const { return run_injector(args, home()); }

  // An analysis keeping KEPT, each time on its frame.
  fs::path analysis(const Timeline& source, const std::string& type) const {
    std::vector<SpanOf<double>> seconds;
    for (const auto& [s, e] : KEPT)
      seconds.push_back({(Rational(s) * source.frame).to_double(), (Rational(e) * source.frame).to_double()});
    return write_kept_analysis(file(type + ".json"), type, seconds);
  }
};

// Every cut that removes the silences: each caption and overlay piece plays
// exactly over its kept stretch, inside the clip it rides on, and on whole
// frames; the lane title starts where its first kept frame went; the cut
// markers stay on their clips.
TEST_F(CarriedPlacement, CutsPlaceEveryCarriedPieceWhereTheCutPutsIt) {
  struct Mode {
    const char* name;
    std::vector<std::string> args;  // the analysis comes after
    const char* type;
  } modes[] = {
      {"auto_cut", {}, "silence"},
      {"smart_cut", {"--mode", "smart_cut"}, "smart_cut"},
      {"unified", {"--mode", "unified", "--apply-silence-cut"}, "silence"},
  };
  for (const char* fixture : RATE_FIXTURES) {
    const fs::path source = fx(fixture);
    const Timeline before(source);
    const std::map<std::string, std::vector<TimeSpan>> want = expected_pieces(before);
    ASSERT_EQ(want.size(), 4u);  // three captions and the b-roll
    for (const Mode& mode : modes) {
      SCOPED_TRACE(std::string(fixture) + " " + mode.name);
      const fs::path out = file(std::string("cut/") + mode.name + "_" + fixture);
      std::vector<std::string> args = {"--source-xml", source.string(), "--output-xml", out.string()};
      args.insert(args.end(), mode.args.begin(), mode.args.end());
      args.insert(args.end(), {"--analysis-json", analysis(before, mode.type).string()});
      const ToolRun r = run(args);
      ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
      expect_selfcheck_pass(r);
      expect_editor_ready(out, source, "Rates", "quillomark");

      const Timeline after(out);
      // The pieces really start off the asked frames: one late, one early.
      const std::vector<xmlNode*> clips = after.clips();
      ASSERT_EQ(clips.size(), 3u);
      const Rational origin = t(attr(before.clips()[0], "start"));
      EXPECT_EQ(t(attr(clips[1], "start")) - origin, Rational(131 + 1) * after.frame);
      EXPECT_EQ(t(attr(clips[2], "start")) - origin, Rational(277 - 1) * after.frame);

      std::map<std::string, std::vector<TimeSpan>> got;
      for (const Carried& item : carried(after)) {
        SCOPED_TRACE(item.name);
        expect_on_frames(after, item.at.start, "start");
        expect_on_frames(after, item.at.end, "end");
        EXPECT_GE(item.at.start, Rational());
        if (item.tag == "title") {
          EXPECT_EQ(item.at.start, landing(before, carried(before)[1].at.start));
          continue;
        }
        EXPECT_GE(item.at.start, item.host.start);
        EXPECT_LE(item.at.end, item.host.end);
        got[item.name].push_back(item.at);
      }
      for (auto& [name, spans] : got)
        std::sort(spans.begin(), spans.end(), [](const TimeSpan& a, const TimeSpan& b) { return a.start < b.start; });
      EXPECT_EQ(got, want);
      for (const auto& [at, host] : markers(after)) {
        EXPECT_GE(at, host.start);
        EXPECT_LT(at, host.end);
        expect_on_frames(after, at, "marker");
      }
    }
  }
}

// The review path: the proposals marked, every one ticked, the confirmed
// cut splits the clip there and removes nothing, so every caption and
// overlay stays over exactly the stretch it had, in pieces that follow
// each other and add up to it, and the lane title does not move.
TEST_F(CarriedPlacement, AConfirmedCutThatRemovesNothingMovesNothing) {
  for (const char* fixture : RATE_FIXTURES) {
    SCOPED_TRACE(fixture);
    const fs::path source = fx(fixture);
    const Timeline before(source);
    const fs::path review = file(std::string("review/") + fixture);
    const ToolRun marked = run({"--source-xml", source.string(), "--output-xml", review.string(), "--mode",
                                "marker_only", "--analysis-json", analysis(before, "silence").string()});
    ASSERT_EQ(marked.result.exit_code, 0) << marked.result.err;
    const fs::path ticked = file(std::string("ticked/") + fixture);
    tick_every_marker(review, ticked);
    const fs::path out = file(std::string("confirmed/") + fixture);
    const ToolRun r = run({"--source-xml", ticked.string(), "--output-xml", out.string(), "--mode", "confirmed_cut"});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_selfcheck_pass(r);
    expect_editor_ready(out, source, "Rates", "quillomark");

    const Timeline after(out);
    ASSERT_EQ(after.clips().size(), 3u);
    std::map<std::string, std::vector<TimeSpan>> got;
    for (const Carried& item : carried(after)) {
      SCOPED_TRACE(item.name);
      EXPECT_GE(item.at.start, item.host.start);
      if (item.tag != "title") {
        EXPECT_LE(item.at.end, item.host.end);
      }
      got[item.name].push_back(item.at);
    }
    for (const Carried& item : carried(before)) {
      SCOPED_TRACE(item.name);
      std::vector<TimeSpan>& spans = got[item.name];
      ASSERT_FALSE(spans.empty());
      std::sort(spans.begin(), spans.end(), [](const TimeSpan& a, const TimeSpan& b) { return a.start < b.start; });
      if (item.tag == "title") {
        EXPECT_EQ(spans.front().start, item.at.start);
        continue;
      }
      Rational at = item.at.start;
      for (const TimeSpan& s : spans) {
        EXPECT_EQ(s.start, at);
        at = s.end;
      }
      EXPECT_EQ(at, item.at.end);
    }
    for (const auto& [at, host] : markers(after)) {
      EXPECT_GE(at, host.start);
      EXPECT_LT(at, host.end);
    }
  }
}

}  // namespace
}  // namespace carried_placement
}  // namespace quillomark::fcpxml_injector::tooltest
