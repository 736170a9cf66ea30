// A title of the user's on a clip (a lower third naming the guest) goes
// through a cut with its clip: it starts where its first kept moment lands
// and ends where its clip's pieces stop showing it, so it never shows over
// the next clip's picture beside that clip's own lower third. A cut that
// removes a stretch inside it shortens it by that stretch; a cut that
// removes nothing of it, the review's confirmed cut among them, leaves it
// as long as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the suites of the injector's program are compiled together.
namespace lower_thirds {
namespace {

using testkit::ToolTest;

// A timeline with one lower third per clip, and the cuts the test makes.
struct Guests {
  std::string file;                        // in tests/fixtures/fcpxml_injector
  Rational frame;                          // the sequence's frame, in seconds
  long long storyline;                     // its length in frames
  std::map<std::string, FrameSpan> clips;  // by name, where each lies
  // By name: where each lower third lies in the source, its lane and the
  // clip it is connected to.
  struct Title {
    FrameSpan at;
    std::string lane;
    std::string clip;
  };
  std::map<std::string, Title> titles;
  std::map<std::string, FrameSpans> cuts;  // kept frames, by the cut's name

  double seconds(long long f) const { return ((Rational(f) + Rational(1, 3)) * frame).to_double(); }
};

// lower_thirds_two_lanes_25.fcpxml: "guest a" over [0, 250) with the ten-
// second "Name A" on lane 2 over all of it; "guest b" over [250, 500) with
// "Name B" on lane 1 over all of it.
Guests two_lanes_25() {
  return {.file = "lower_thirds_two_lanes_25.fcpxml",
          .frame = Rational(1, 25),
          .storyline = 500,
          .clips = {{"guest a", {0, 250}}, {"guest b", {250, 500}}},
          .titles = {{"Name A", {{0, 250}, "2", "guest a"}}, {"Name B", {{250, 500}, "1", "guest b"}}},
          .cuts = {// The first four seconds of A and all of B.
                   {"tail", {{0, 100}, {250, 500}}},
                   // Stretches inside both titles.
                   {"inside", {{0, 50}, {75, 150}, {250, 400}, {420, 500}}},
                   // The heads of both, and the tail of B.
                   {"heads", {{50, 100}, {300, 450}}}}};
}

// lower_third_2997.fcpxml: "interview" over [0, 600) with "Name" on lane 1
// over [150, 210); "interview 2" over [600, 1200); "interview 3" over
// [1200, 1800) with "Topic" on lane 1 over [1350, 1440).
Guests lower_third_2997() {
  return {.file = "lower_third_2997.fcpxml",
          .frame = Rational(1001, 30000),
          .storyline = 1800,
          .clips = {{"interview", {0, 600}}, {"interview 2", {600, 1200}}, {"interview 3", {1200, 1800}}},
          .titles = {{"Name", {{150, 210}, "1", "interview"}}, {"Topic", {{1350, 1440}, "1", "interview 3"}}},
          .cuts = {// Stretches inside both titles.
                   {"inside", {{0, 170}, {180, 1380}, {1400, 1800}}},
                   // The end of "Name" with the rest of its clip, and the
                   // head of "Topic" with the head of its clip.
                   {"ends and heads", {{0, 190}, {600, 1200}, {1380, 1800}}}}};
}

long long kept_of(const FrameSpan& span, const FrameSpans& kept) {
  long long n = 0;
  for (const auto& [s, e] : kept) n += std::max(0LL, std::min(span.end, e) - std::max(span.start, s));
  return n;
}

// Where frame `f` lands when `kept` is laid end to end (it must be kept).
long long landed(long long f, const FrameSpans& kept) {
  long long at = 0;
  for (const auto& [s, e] : kept) {
    if (s <= f && f < e) return at + f - s;
    at += e - s;
  }
  ADD_FAILURE() << "frame " << f << " is not kept";
  return -1;
}

// Where the first kept frame of `span` lands.
long long first_kept(const FrameSpan& span, const FrameSpans& kept) {
  for (const auto& [s, e] : kept)
    if (std::max(span.start, s) < std::min(span.end, e)) return landed(std::max(span.start, s), kept);
  ADD_FAILURE() << "nothing kept of [" << span.start << ", " << span.end << ")";
  return -1;
}

// Where the last kept frame of `span` lands, one past it.
long long last_kept_end(const FrameSpan& span, const FrameSpans& kept) {
  long long end = -1;
  for (const auto& [s, e] : kept)
    if (std::max(span.start, s) < std::min(span.end, e)) end = landed(std::min(span.end, e) - 1, kept) + 1;
  return end;
}

class UserTitlesThroughACut : public ToolTest, public ::testing::WithParamInterface<Guests> {};

// Every cut mode, with and without the subtitle markers and the tiling:
// each lower third once, on its own lane and on a piece of its own clip,
// from where its first kept frame lands, exactly as long as the cut keeps
// of it, so it ends with its clip's last piece that shows it and never
// shares a frame with a title of another clip. The confirmed cut splits
// where the review proposed cuts and removes nothing: each stays as long
// as it was, across its clip's pieces.
TEST_P(UserTitlesThroughACut, CoverTheirClipsPiecesAndNoMore) {
  const Guests& tl = GetParam();
  const fs::path source = fx(tl.file);
  struct Case {
    std::string how;
    std::vector<std::string> args;  // after the source and the output
    FrameSpans kept;
    bool review = false;  // marker_only, every proposal ticked, confirmed_cut
  };
  std::vector<Case> cases;
  for (const auto& [name, kept] : tl.cuts) {
    std::vector<SpanOf<double>> seconds;
    for (const auto& [s, e] : kept) seconds.push_back({tl.seconds(s), tl.seconds(e)});
    const std::string silence = write_kept_analysis(file(name + " silence.json"), "silence", seconds).string();
    const std::string smart = write_kept_analysis(file(name + " smart.json"), "smart_cut", seconds).string();
    const std::vector<Case> each = {
        {"auto_cut", {"--analysis-json", silence}, kept},
        {"auto_cut --subtitles", {"--mode", "auto_cut", "--analysis-json", silence, "--subtitles"}, kept},
        {"smart_cut", {"--mode", "smart_cut", "--analysis-json", smart}, kept},
        {"smart_cut --subtitles", {"--mode", "smart_cut", "--analysis-json", smart, "--subtitles"}, kept},
        {"unified", {"--mode", "unified", "--apply-silence-cut", "--analysis-json", smart}, kept},
        {"unified with markers",
         {"--mode", "unified", "--apply-silence-cut", "--add-cut-markers", "--analysis-json", smart},
         kept},
        {"confirmed_cut", {"--mode", "confirmed_cut"}, {{0, tl.storyline}}, true},
    };
    for (Case c : each) {
      c.how = name + " " + c.how;
      if (c.review) c.args = {"--mode", "marker_only", "--analysis-json", silence};
      cases.push_back(std::move(c));
    }
  }

  for (const bool tiling : {true, false}) {
    for (const Case& c : cases) {
      const std::string name = c.how + (tiling ? "" : " untiled");
      SCOPED_TRACE(tl.file + ": " + name);
      const auto run = [&](const fs::path& from, const fs::path& out, std::vector<std::string> args) {
        args.insert(args.begin(), {"--source-xml", from.string(), "--output-xml", out.string()});
        if (!tiling) args.push_back("--no-subtitle-tiling");
        const ToolRun r = run_injector(args);
        EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
        return r;
      };
      const fs::path out = file("out/" + name + ".fcpxml");
      fs::create_directories(out.parent_path());
      ToolRun r;
      if (c.review) {
        const fs::path marked = file("out/" + name + " marked.fcpxml");
        if (run(source, marked, c.args).result.exit_code != 0) continue;
        const fs::path ticked = tick_storyline_markers(marked, file("out/" + name + " ticked.fcpxml"));
        r = run(ticked, out, {"--mode", "confirmed_cut"});
        ASSERT_GT(Timeline(out).clips().size(), tl.clips.size()) << "the review split the clips";
      } else {
        r = run(source, out, c.args);
      }
      if (r.result.exit_code != 0) continue;
      expect_selfcheck_pass(r);
      expect_editor_ready(out, source, Timeline(source).project_name(), "quillomark");

      const Timeline after(out);
      std::map<std::string, Shown> got;
      std::map<std::string, Shown> want;
      for (const Timeline::Title& t : after.titles()) {
        EXPECT_FALSE(got.count(t.name)) << t.name << " twice";
        got[t.name] = after.shown(t);
        // On a piece of its own clip.
        ASSERT_TRUE(tl.titles.count(t.name)) << t.name;
        EXPECT_EQ(attr(t.host, "name").rfind(tl.titles.at(t.name).clip + "_", 0), 0u) << attr(t.host, "name");
      }
      for (const auto& [title, was] : tl.titles)
        want[title] = {first_kept(was.at, c.kept), kept_of(was.at, c.kept), was.lane};
      EXPECT_EQ(got, want);
      // Never over another clip's picture: within where its clip's kept
      // frames land, over the written pieces of its own clip alone, one
      // after another, and beside no title of another clip.
      for (const auto& [title, shown] : got) {
        const FrameSpan& clip = tl.clips.at(tl.titles.at(title).clip);
        EXPECT_GE(shown.start, first_kept(clip, c.kept)) << title;
        EXPECT_LE(shown.start + shown.frames, last_kept_end(clip, c.kept)) << title;
        long long covered = shown.start;
        for (xmlNode* piece : after.clips()) {
          if (attr(piece, "name").rfind(tl.titles.at(title).clip + "_", 0) != 0) continue;
          const long long from = after.frames(t(core::get_attr(piece, "offset")) - after.tc_start);
          const long long to = from + after.frames(t(core::get_attr(piece, "duration")));
          if (from <= covered && covered < to) covered = to;
        }
        EXPECT_GE(covered, shown.start + shown.frames) << title << " shows over another clip's piece from " << covered;
        for (const auto& [other, other_shown] : got)
          if (other != title) {
            EXPECT_TRUE(shown.start + shown.frames <= other_shown.start ||
                        other_shown.start + other_shown.frames <= shown.start)
                << title << " shows with " << other;
          }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Timelines, UserTitlesThroughACut, ::testing::Values(two_lanes_25(), lower_third_2997()),
                         [](const ::testing::TestParamInfo<Guests>& info) {
                           return fs::path(info.param.file).stem().string();
                         });

}  // namespace
}  // namespace lower_thirds
}  // namespace quillomark::fcpxml_injector::tooltest
