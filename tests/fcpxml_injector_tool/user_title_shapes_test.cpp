// Every title the run did not write shows, after a cut, for exactly the
// moments of it the cut keeps, where they land, whatever holds it: a lower
// third on a clip (inside it, leading into it, its tail running past the
// clip's end), one on a clip of media at another rate that lies between
// the sequence's frames, one on the video, the audio (with a fade the cut
// takes away) or the gap a compound clip wraps, a card on a gap. The kept
// ranges play one after another, so the kept moments of a title land
// together; where the cut keeps none of it, it shows nowhere. A cut that
// removes nothing leaves every title's times as the source wrote them.
// Each shape goes through every cut mode, tiling on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the suites of the injector's program are compiled together.
namespace user_title_shapes {
namespace {

using testkit::ToolTest;

// Where a title shows on the source timeline, in exact frames from
// tcStart, and what the test expects of it besides.
struct TitleAt {
  Rational first;   // its first moment
  Rational frames;  // how long it shows
  std::string lane;
  // The unified run that writes subtitles takes it out first (a title on
  // a lane right on a storyline clip that is no card; one deeper in a
  // compound clip, or a card, stays).
  bool cleaned_up = true;
};

// A timeline, where its titles lie and the cuts the test makes.
struct Shape {
  std::string file;     // in tests/fixtures/fcpxml_injector
  Rational frame;       // the sequence's frame, in seconds
  long long storyline;  // its length in frames
  std::map<std::string, TitleAt> titles;
  std::map<std::string, FrameSpans> cuts;  // kept frames, by the cut's name
  // Every title lies on the sequence's frames (else some lie between them,
  // as the editor put them, and the grid check judges them off its grid
  // in the source already).
  bool on_frames = true;

  // A third of a frame past `f`, so the injector has to round back to it.
  double seconds(long long f) const { return ((Rational(f) + Rational(1, 3)) * frame).to_double(); }
};
void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.file; }

// lower_third_leading_25.fcpxml: "guest a" over [0, 250) with "Name A" over
// [25, 150); "guest b" over [250, 500) with "Name B", connected to it,
// leading into it: over [200, 325), two seconds before its clip.
Shape leading_25() {
  return {.file = "lower_third_leading_25.fcpxml",
          .frame = Rational(1, 25),
          .storyline = 500,
          .titles = {{"Name A", {Rational(25), Rational(125), "1"}}, {"Name B", {Rational(200), Rational(125), "1"}}},
          .cuts = {// Stretches of its lead and of its body.
                   {"lead and body", {{0, 210}, {230, 260}, {270, 500}}},
                   // The head of its clip, with the end of its lead.
                   {"clip head", {{0, 240}, {290, 500}}},
                   // The start of its lead.
                   {"lead start", {{0, 100}, {215, 500}}},
                   // Its lead alone: no piece of its clip shows it.
                   {"lead only", {{0, 240}, {330, 500}}},
                   // Its clip gone, and all after it: the lead it kept stays.
                   {"its clip removed", {{0, 230}}}}};
}

// lower_thirds_tails_25.fcpxml: "guest a" over [0, 250) with "Name A" over
// [150, 300), its last two seconds over the head of "guest b" [250, 500),
// which has "Name B" over [350, 400).
Shape tails_25() {
  return {.file = "lower_thirds_tails_25.fcpxml",
          .frame = Rational(1, 25),
          .storyline = 500,
          .titles = {{"Name A", {Rational(150), Rational(150), "1"}}, {"Name B", {Rational(350), Rational(50), "1"}}},
          .cuts = {// The next clip's head (1.52 s): no moment of the next clip it
                   // never showed over.
                   {"next head", {{0, 250}, {288, 500}}},
                   // Its own clip's end: it shows over what it kept of the next.
                   {"own end", {{0, 150}, {250, 500}}},
                   {"own end's tail", {{0, 200}, {250, 500}}},
                   {"inside", {{0, 180}, {190, 260}, {270, 500}}}}};
}

// titles_between_frames_25_in_2997.fcpxml: 25p media in a 29.97p sequence
// with the conform off, each clip at its media's hour: "plain" over
// [0, 300) with "Topic" at 2.000 s, between the sequence's frames;
// "talk" over [300, 600) with "Name" at 12.010 s; each 90 frames long.
Shape between_frames() {
  const Rational frame(1001, 30000);
  return {.file = "titles_between_frames_25_in_2997.fcpxml",
          .frame = frame,
          .storyline = 600,
          .titles = {{"Topic", {Rational(2) / frame, Rational(90), "1"}},
                     {"Name", {Rational(300) + Rational(2) / frame, Rational(90), "1"}}},
          .cuts =
              {// The heads of both.
               {"heads", {{0, 40}, {70, 380}, {400, 600}}},
               // Their tails, and inside the first.
               {"tails", {{0, 100}, {130, 420}, {500, 600}}}},
          .on_frames = false};
}

// title_in_compound_25.fcpxml: the compound clip "talk" over [0, 750),
// "Name" on lane 1 of the video it wraps, over [325, 425) (13 to 17 s).
Shape compound_video_25() {
  return {.file = "title_in_compound_25.fcpxml",
          .frame = Rational(1, 25),
          .storyline = 750,
          .titles = {{"Name", {Rational(325), Rational(100), "1", false}}},
          .cuts = {// 12.5 to 16 s and 17 to 25 s.
                   {"two pieces", {{312, 400}, {425, 625}}},
                   // A piece of it on each of three pieces.
                   {"three pieces", {{0, 330}, {350, 380}, {400, 700}}}}};
}

// compound_holders_25.fcpxml: the compound clip "voice" over [0, 750)
// wrapping an audio with a fade-in that holds "A" over [50, 150) and "B"
// over [500, 600); the compound clip "slate" over [750, 1000) wrapping a
// video over [750, 875), which holds "Over the gap" over [840, 900), its
// tail over the gap after it, and then that gap, which holds "Before the
// gap" over [860, 890), leading back over the video, and "On gap" over
// [900, 975); a gap over [1000, 1100) with the card "Chapter" over
// [1000, 1075); "talk" over [1100, 1350).
Shape compound_holders_25() {
  return {.file = "compound_holders_25.fcpxml",
          .frame = Rational(1, 25),
          .storyline = 1350,
          .titles = {{"A", {Rational(50), Rational(100), "1", false}},
                     {"B", {Rational(500), Rational(100), "1", false}},
                     {"Over the gap", {Rational(840), Rational(60), "1", false}},
                     {"Before the gap", {Rational(860), Rational(30), "2", false}},
                     {"On gap", {Rational(900), Rational(75), "1", false}},
                     {"Chapter", {Rational(1000), Rational(75), "1", false}}},
          .cuts = {// 10 to 30 s: the fade goes, and A with it; B stays whole.
                   {"the fade's", {{250, 750}, {1100, 1350}}},
                   // Inside every title.
                   {"inside each", {{0, 80}, {120, 520}, {560, 920}, {950, 1025}, {1050, 1350}}},
                   // The video's end: a piece of the slate that holds only the
                   // gap shows the tail of the title on the video, and one
                   // that holds only the video the lead of the title on the
                   // gap.
                   {"the video's end", {{0, 870}, {880, 1350}}},
                   // Inside the tail over the gap, and the slate's head.
                   {"the tail's", {{0, 760}, {800, 890}, {895, 1350}}}}};
}

// Where the kept moments of [first, first + frames) land when `kept` is
// laid end to end: one stretch, or none.
std::optional<TimeSpan> landed(const TitleAt& title, const FrameSpans& kept) {
  std::optional<TimeSpan> out;
  Rational laid;
  for (const auto& [s, e] : kept) {
    const Rational from = std::max(title.first, Rational(s));
    const Rational to = std::min(title.first + title.frames, Rational(e));
    if (from < to) {
      if (!out) out = TimeSpan{laid + from - Rational(s), laid + from - Rational(s)};
      out->end += to - from;
    }
    laid += Rational(e - s);
  }
  return out;
}

// One title as the output holds it.
struct Copy {
  TimeSpan at;  // in frames from tcStart, exact
  const xmlNode* title;
};

// The copies of the shape's titles in `tl`, by name. A title deeper in a
// storyline item (on the video, audio or gap a compound clip wraps)
// counts in the time of each element on the way; it must lie within the
// item, where it shows.
std::map<std::string, std::vector<Copy>> copies_of(const Timeline& tl, const Shape& shape) {
  std::map<std::string, std::vector<Copy>> found;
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
      found[name].push_back({{at / tl.frame, end / tl.frame}, title});
    }
  }
  return found;
}

// The title elements the output's storyline holds, at any depth.
long long titles_held(const Timeline& tl) {
  return static_cast<long long>(core::descendants(tl.spine, "title").size());
}

class UserTitleShapes : public ToolTest, public ::testing::WithParamInterface<Shape> {};

// Every cut mode, tiling on and off, with the cut that keeps every
// moment ([0, 4000] s) and with real cuts: each title shows once, on its
// own lane, from where its first kept moment lands for as long as the cut
// keeps of it (to the frame: a title between the sequence's frames starts
// and ends within the frame its kept moments start and end in, never
// before or after them), and nowhere when the cut keeps none of it. A cut
// that removes nothing writes each title's times as the source wrote
// them. The grid check reads every title the timeline holds, and passes
// where the source's titles lie on its grid. The review's confirmed cut
// removes nothing.
TEST_P(UserTitleShapes, ShowForWhatTheCutKeepsWhereItLands) {
  const Shape& shape = GetParam();
  const fs::path source = fx(shape.file);
  install_title_template(home());
  struct Case {
    std::string how;
    std::vector<std::string> args;  // after the source and the output
    FrameSpans kept;
    bool review = false;           // marker_only, every proposal ticked, confirmed_cut
    bool with_clean_up = false;    // the unified run that writes subtitles
    bool removes_nothing = false;  // one piece per clip, nothing removed
  };
  std::vector<Case> cases;
  std::map<std::string, FrameSpans> cuts = shape.cuts;
  cuts["nothing removed"] = {{0, shape.storyline}};
  for (const auto& [name, kept] : cuts) {
    const bool nothing = name == "nothing removed";
    std::vector<SpanOf<double>> seconds;
    for (const auto& [s, e] : kept) seconds.push_back({shape.seconds(s), shape.seconds(e)});
    // The cut that keeps every moment, as it was written.
    if (nothing) seconds = {{0.0, 4000.0}};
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
    for (Case& c : each) c.removes_nothing = nothing;
    // A cut that removes nothing proposes nothing to review.
    if (!nothing)
      each.push_back(
          {"confirmed_cut", {"--mode", "marker_only", "--analysis-json", silence}, {{0, shape.storyline}}, true});
    for (Case c : each) {
      c.how = name + " " + c.how;
      cases.push_back(std::move(c));
    }
  }

  const Timeline before(source);
  const std::map<std::string, std::vector<Copy>> in_source = copies_of(before, shape);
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
      if (shape.on_frames) expect_selfcheck_pass(r);
      expect_editor_ready(out, source, Timeline(source).project_name(), "quillomark");

      const Timeline after(out);
      ASSERT_TRUE(r.selfcheck_report) << r.result.err;
      EXPECT_EQ(core::parse_json(*r.selfcheck_report)["titles"].get<long long>(), titles_held(after))
          << "the grid check reads every title";
      const std::map<std::string, std::vector<Copy>> got = copies_of(after, shape);
      for (const auto& [title, was] : shape.titles) {
        SCOPED_TRACE(title);
        std::optional<TimeSpan> want = landed(was, c.kept);
        if (c.with_clean_up && was.cleaned_up) want.reset();
        const auto copies = got.find(title);
        if (!want) {
          EXPECT_EQ(copies, got.end()) << "shown though the cut keeps none of it";
          continue;
        }
        ASSERT_NE(copies, got.end()) << "lost";
        std::vector<TimeSpan> spans;
        for (const Copy& copy : copies->second) {
          EXPECT_EQ(attr(copy.title, "lane"), was.lane);
          if (shape.on_frames) {
            EXPECT_TRUE(copy.at.start.is_integer() && copy.at.end.is_integer()) << "off the frames";
          }
          spans.push_back(copy.at);
        }
        spans = joined_spans(std::move(spans), "carried twice");
        ASSERT_EQ(spans.size(), 1u) << "its kept moments apart";
        // Within the frame where its kept moments begin and end, never
        // before or after them; exactly there where they lie on frames.
        EXPECT_LE(spans.front().start, want->start);
        EXPECT_GT(spans.front().start, want->start - Rational(1));
        EXPECT_LE(spans.front().end, want->end);
        EXPECT_GT(spans.front().end, want->end - Rational(1));
        if (c.removes_nothing) {
          // As the source wrote them.
          ASSERT_EQ(copies->second.size(), 1u);
          const xmlNode* written = copies->second.front().title;
          const xmlNode* original = in_source.at(title).front().title;
          for (const char* time : {"offset", "start", "duration"})
            EXPECT_EQ(attr(written, time), attr(original, time)) << time;
        }
      }
    }
  }
}

// A subtitle run shortens no title it did not write: on the compound
// clip's video, "Name" shows 13 to 17 s; the run's subtitles, on the
// storyline's lane 1, start at 10 and at 14 s. Every run that writes
// subtitles, cutting nothing or everything kept, leaves Name as the source
// wrote it; the subtitle before it yields to it (with the tiling it ends
// where Name begins), the one starting over it shows beside it.
class SubtitleRunsBesideUserTitles : public ToolTest {};

TEST_F(SubtitleRunsBesideUserTitles, ShortenNoTitleTheyDidNotWrite) {
  const fs::path source = fx("title_in_compound_25.fcpxml");
  install_title_template(home());
  const fs::path transcript = file("transcript.json");
  write_transcript(transcript, {{10.0, 12.0, "안녕하세요 여러분"}, {14.0, 20.0, "오늘은 날씨가 좋습니다"}});
  const std::string everything = write_kept_analysis(file("everything.json"), "smart_cut", {{0.0, 4000.0}}).string();
  const std::vector<std::vector<std::string>> runs = {
      {"--mode", "subtitle", "--subtitles-json", transcript.string()},
      {"--mode", "unified", "--inject-subtitles", "--subtitles-json", transcript.string()},
      {"--mode", "unified", "--apply-silence-cut", "--inject-subtitles", "--analysis-json", everything,
       "--subtitles-json", transcript.string()},
  };
  const xmlNode* name_before = nullptr;
  const Timeline before(source);
  for (xmlNode* title : core::descendants(before.spine, "title")) name_before = title;
  ASSERT_NE(name_before, nullptr);
  for (const bool tiling : {true, false}) {
    for (const std::vector<std::string>& mode : runs) {
      SCOPED_TRACE(mode[1] + " " + mode[2] + (tiling ? "" : " untiled"));
      const fs::path out = file("out.fcpxml");
      std::vector<std::string> args = {"--source-xml", source.string(), "--output-xml", out.string()};
      args.insert(args.end(), mode.begin(), mode.end());
      if (!tiling) args.push_back("--no-subtitle-tiling");
      const ToolRun r = run_injector(args, home());
      ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
      expect_selfcheck_pass(r);
      const Timeline after(out);
      const xmlNode* name = nullptr;
      for (xmlNode* title : core::descendants(after.spine, "title"))
        if (attr(title, "name") == "Name") name = title;
      ASSERT_NE(name, nullptr);
      for (const char* time : {"offset", "start", "duration"})
        EXPECT_EQ(attr(name, time), attr(name_before, time)) << time;
      const std::vector<Timeline::Title> subtitles = after.titles();
      ASSERT_EQ(subtitles.size(), 2u);
      EXPECT_EQ(subtitles[0].start, Rational(10));
      EXPECT_EQ(subtitles[0].start + subtitles[0].duration, tiling ? Rational(13) : Rational(12));
      EXPECT_EQ(subtitles[1].start, Rational(14));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, UserTitleShapes,
                         ::testing::Values(leading_25(), tails_25(), between_frames(), compound_video_25(),
                                           compound_holders_25()),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return fs::path(info.param.file).stem().string();
                         });

}  // namespace
}  // namespace user_title_shapes
}  // namespace quillomark::fcpxml_injector::tooltest
