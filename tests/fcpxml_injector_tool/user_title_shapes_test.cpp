// A title of the user's shows, after a cut, for exactly the moments of it
// the cut keeps, each where that moment lands, whatever shape it has: a
// lower third leading into its clip (starting before the clip it is
// connected to), one on a clip of media at another rate with the conform
// off (its clip starting between the sequence's frames), and one inside a
// compound clip (on the video the clip wraps). A cut that removes nothing
// leaves each where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the suites of the injector's program are compiled together.
namespace user_title_shapes {
namespace {

using testkit::ToolTest;

// A timeline, where its titles lie and the cuts the test makes.
struct Shape {
  std::string file;     // in tests/fixtures/fcpxml_injector
  Rational frame;       // the sequence's frame, in seconds
  long long storyline;  // its length in frames
  // By name: where each title shows on the source timeline, and its lane.
  std::map<std::string, std::pair<FrameSpan, std::string>> titles;
  std::map<std::string, FrameSpans> cuts;  // kept frames, by the cut's name
  // The titles stand right on the storyline's clips, where the unified
  // run's clean-up takes the source's titles on lanes out before it writes
  // its subtitles (one inside a compound clip it leaves).
  bool cleaned_up = true;

  // A third of a frame past `f`, so the injector has to round back to it.
  double seconds(long long f) const { return ((Rational(f) + Rational(1, 3)) * frame).to_double(); }
};

// lower_third_leading_25.fcpxml: "guest a" over [0, 250) with "Name A" over
// [25, 150); "guest b" over [250, 500) with "Name B", connected to it,
// leading into it: over [200, 325), two seconds before its clip. Both on
// lane 1.
Shape leading_25() {
  return {.file = "lower_third_leading_25.fcpxml",
          .frame = Rational(1, 25),
          .storyline = 500,
          .titles = {{"Name A", {{25, 150}, "1"}}, {"Name B", {{200, 325}, "1"}}},
          .cuts = {// Stretches of its lead and of its body.
                   {"lead and body", {{0, 210}, {230, 260}, {270, 500}}},
                   // The head of its clip, with the end of its lead.
                   {"clip head", {{0, 240}, {290, 500}}},
                   // The start of its lead.
                   {"lead start", {{0, 100}, {215, 500}}},
                   // Its lead alone: no piece of its clip shows it.
                   {"lead only", {{0, 240}, {330, 500}}}}};
}

// lower_thirds_25_in_2997.fcpxml: 25p media in a 29.97p sequence with the
// conform off, so each clip starts between the sequence's frames: "plain"
// over [0, 300) with "Topic" over [60, 150); "talk" over [300, 600) with
// "Name" over [360, 450), on the frame at 12.012 s. Both on lane 1.
Shape rates_25_in_2997() {
  return {.file = "lower_thirds_25_in_2997.fcpxml",
          .frame = Rational(1001, 30000),
          .storyline = 600,
          .titles = {{"Topic", {{60, 150}, "1"}}, {"Name", {{360, 450}, "1"}}},
          .cuts = {// Stretches inside both titles.
                   {"inside", {{0, 100}, {110, 370}, {380, 600}}},
                   // The heads of both clips and of "Name".
                   {"heads", {{20, 200}, {330, 420}, {430, 600}}}}};
}

// title_in_compound_25.fcpxml: the compound clip "talk" over [0, 750),
// "Name" on lane 1 of the video it wraps, over [325, 425) (13 to 17 s).
Shape compound_25() {
  return {.file = "title_in_compound_25.fcpxml",
          .frame = Rational(1, 25),
          .storyline = 750,
          .titles = {{"Name", {{325, 425}, "1"}}},
          .cuts =
              {// 12.5 to 16 s and 17 to 25 s.
               {"two pieces", {{312, 400}, {425, 625}}},
               // A piece of it on each of three pieces.
               {"three pieces", {{0, 330}, {350, 380}, {400, 700}}}},
          .cleaned_up = false};
}

// Where the named titles of `tl` show, in frames from tcStart, joined by
// name, with the lanes each was written on. A title deeper in a storyline
// item (on the video a compound clip wraps) counts in the time of each
// element on the way; it must lie within the item, where it shows.
struct Found {
  FrameSpansByName spans;
  std::map<std::string, std::vector<std::string>> lanes;
};
Found titles_of(const Timeline& tl, const Shape& shape) {
  Found found;
  for (xmlNode* item : tl.clips()) {
    for (xmlNode* title : core::descendants(item, "title")) {
      const std::string name = attr(title, "name");
      if (!core::get_attr(title, "lane") || !shape.titles.count(name)) continue;
      Rational at = t(core::get_attr(title, "offset"));
      for (const xmlNode* n = core::parent_element(title); n != item; n = core::parent_element(n))
        at = t(core::get_attr(n, "offset")) + at - t(core::get_attr(n, "start"));
      at = t(core::get_attr(item, "offset")) + at - t(core::get_attr(item, "start")) - tl.tc_start;
      const Rational end = at + t(core::get_attr(title, "duration"));
      if (core::parent_element(title) != item) {
        const Rational item_start = t(core::get_attr(item, "offset")) - tl.tc_start;
        EXPECT_GE(at, item_start) << name << " before its compound clip's piece";
        EXPECT_LE(end, item_start + t(core::get_attr(item, "duration"))) << name << " past its compound clip's piece";
      }
      found.spans[name].push_back({tl.frames(at), tl.frames(end)});
      found.lanes[name].push_back(attr(title, "lane"));
    }
  }
  found.spans = joined_spans(std::move(found.spans));
  return found;
}

class UserTitleShapes : public ToolTest, public ::testing::WithParamInterface<Shape> {};

// Every cut mode, tiling on and off, with the cut that keeps every
// moment ([0, 4000] s) and with real cuts: each title shows for exactly
// the frames of it the cut keeps, where they land, on its own lane; the
// run's self-check passes and the timeline is valid. The review's confirmed
// cut removes nothing.
TEST_P(UserTitleShapes, ShowForWhatTheCutKeepsWhereItLands) {
  const Shape& shape = GetParam();
  const fs::path source = fx(shape.file);
  install_title_template(home());
  struct Case {
    std::string how;
    std::vector<std::string> args;  // after the source and the output
    FrameSpans kept;
    bool review = false;         // marker_only, every proposal ticked, confirmed_cut
    bool with_clean_up = false;  // the unified run that writes subtitles
  };
  std::vector<Case> cases;
  std::map<std::string, FrameSpans> cuts = shape.cuts;
  cuts["nothing removed"] = {{0, shape.storyline}};
  for (const auto& [name, kept] : cuts) {
    std::vector<SpanOf<double>> seconds;
    for (const auto& [s, e] : kept) seconds.push_back({shape.seconds(s), shape.seconds(e)});
    // The cut that keeps every moment, as it was written.
    if (name == "nothing removed") seconds = {{0.0, 4000.0}};
    const std::string silence = write_kept_analysis(file(name + " silence.json"), "silence", seconds).string();
    const std::string smart = write_kept_analysis(file(name + " smart.json"), "smart_cut", seconds).string();
    // A subtitle on the speech the cut keeps first: one it cuts away
    // entirely would leave the run no subtitle to write, which it refuses.
    const fs::path transcript = file(name + " transcript.json");
    const long long from = kept.front().start;
    write_transcript(transcript,
                     {{shape.seconds(from + 2), shape.seconds(std::min(from + 20, kept.front().end)), "안녕하세요"}});
    std::vector<Case> each = {
        {"auto_cut", {"--analysis-json", silence}, kept},
        {"auto_cut --subtitles", {"--mode", "auto_cut", "--analysis-json", silence, "--subtitles"}, kept},
        {"smart_cut", {"--mode", "smart_cut", "--analysis-json", smart}, kept},
        {"smart_cut --subtitles", {"--mode", "smart_cut", "--analysis-json", smart, "--subtitles"}, kept},
        {"unified", {"--mode", "unified", "--apply-silence-cut", "--analysis-json", smart}, kept},
        {"unified with subtitles",
         {"--mode", "unified", "--apply-silence-cut", "--inject-subtitles", "--analysis-json", smart,
          "--subtitles-json", transcript.string()},
         kept,
         false,
         true},
    };
    // A cut that removes nothing proposes nothing to review.
    if (name != "nothing removed")
      each.push_back(
          {"confirmed_cut", {"--mode", "marker_only", "--analysis-json", silence}, {{0, shape.storyline}}, true});
    for (Case c : each) {
      c.how = name + " " + c.how;
      cases.push_back(std::move(c));
    }
  }

  FrameSpansByName in_source;
  for (const auto& [title, at] : shape.titles) in_source[title] = {at.first};
  for (const bool tiling : {true, false}) {
    for (const Case& c : cases) {
      const std::string name = c.how + (tiling ? "" : " untiled");
      SCOPED_TRACE(shape.file + ": " + name);
      const auto run = [&](const fs::path& from, const fs::path& out, std::vector<std::string> args) {
        args.insert(args.begin(), {"--source-xml", from.string(), "--output-xml", out.string()});
        if (!tiling) args.push_back("--no-subtitle-tiling");
        const ToolRun r = run_injector(args, home());
        EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
        return r;
      };
      const fs::path out = file("out/" + name + ".fcpxml");
      fs::create_directories(out.parent_path());
      ToolRun r;
      if (c.review) {
        const fs::path marked = file("out/" + name + " marked.fcpxml");
        if (run(source, marked, c.args).result.exit_code != 0) continue;
        r = run(tick_storyline_markers(marked, file("out/" + name + " ticked.fcpxml")), out,
                {"--mode", "confirmed_cut"});
      } else {
        r = run(source, out, c.args);
      }
      if (r.result.exit_code != 0) continue;
      expect_selfcheck_pass(r);
      expect_editor_ready(out, source, Timeline(source).project_name(), "quillomark");

      const Found got = titles_of(Timeline(out), shape);
      EXPECT_EQ(got.spans, c.with_clean_up && shape.cleaned_up ? FrameSpansByName{} : spans_through(in_source, c.kept));
      for (const auto& [title, lanes] : got.lanes)
        for (const std::string& lane : lanes) EXPECT_EQ(lane, shape.titles.at(title).second) << title;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, UserTitleShapes, ::testing::Values(leading_25(), rates_25_in_2997(), compound_25()),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return fs::path(info.param.file).stem().string();
                         });

}  // namespace
}  // namespace user_title_shapes
}  // namespace quillomark::fcpxml_injector::tooltest
