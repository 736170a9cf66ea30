// The pre-save grid check: titles judged on the sequence grid, with their
// parent's conform scaling and the measured start-offset grid; its report.
#include <gtest/gtest.h>

#include "core/fcp_time.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "fcpxml_injector/mapping/grid_selfcheck.hpp"
#include "mapping_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using test_support::Doc;
using test_support::timeline_xml;
using test_support::TimelineParts;

std::string title(const std::string& offset, const std::string& duration, const std::string& lane = "1") {
  std::string t = "<title ref=\"r3\" lane=\"" + lane + "\"";
  if (!offset.empty()) t += " offset=\"" + offset + "\"";
  if (!duration.empty()) t += " duration=\"" + duration + "\"";
  return t + "/>";
}

std::string report_of(const std::string& xml) {
  Doc doc(xml);
  return core::dump_json(grid_report_json(detail::selfcheck_grid(doc.root())), {.style = core::JsonStyle::one_line});
}

std::string report_of_parts(const TimelineParts& parts) { return report_of(timeline_xml(parts)); }

TEST(GridSelfcheck, WhatTheDocumentLacks) {
  EXPECT_EQ(report_of("<fcpxml version=\"1.11\"><resources/></fcpxml>"),
            R"({"titles": 0, "dur_bad": 0, "off_bad": 0, "seq_fd": "no-sequence", "violations": [], "struct_bad": 0})");
  EXPECT_EQ(report_of("<fcpxml version=\"1.11\"><resources><format id=\"r1\"/></resources>"
                      "<library><event><project><sequence format=\"r1\"><spine>" +
                      title("1/3s", "1/3s") + "</spine></sequence></project></event></library></fcpxml>"),
            R"({"titles": 0, "dur_bad": 0, "off_bad": 0, "seq_fd": "unknown", "violations": [], "struct_bad": 0})");
  EXPECT_EQ(report_of("<fcpxml version=\"1.11\"><resources><format id=\"r1\" frameDuration=\"100/6000s\"/></resources>"
                      "<library><event><project><sequence format=\"r1\"/></project></event></library></fcpxml>"),
            R"({"titles": 0, "dur_bad": 0, "off_bad": 0, "seq_fd": "1/60", "violations": [], "struct_bad": 0})");
}

TEST(GridSelfcheck, DurationsOnTheSequenceGrid) {
  // Directly under the spine, a half-second title at 29.97 is 14.985 frames;
  // a title without duration counts as 0 and passes.
  EXPECT_EQ(report_of_parts({.spine = title("0s", "1/2s") + title("1001/30000s", "")}),
            R"({"titles": 2, "dur_bad": 1, "off_bad": 0, "seq_fd": "1001/30000", "violations": [{"axis": "dur", )"
            R"("idx": 1, "value": "1/2s", "frames": 14.985}], "struct_bad": 0})");

  // 21 titles off the grid: all counted, the first 20 listed.
  std::string many;
  for (int i = 0; i < 21; ++i) many += title(std::to_string(i * 1001) + "/30000s", "1s");
  Doc doc(timeline_xml(
      {.spine = "<asset-clip ref=\"r2\" offset=\"0s\" start=\"0s\" duration=\"60s\">" + many + "</asset-clip>"}));
  const GridReport r = detail::selfcheck_grid(doc.root());
  EXPECT_EQ(r.titles, 21);
  EXPECT_EQ(r.dur_bad, 21);
  EXPECT_EQ(r.off_bad, 0);
  ASSERT_EQ(r.violations.size(), 20u);
  EXPECT_EQ(r.violations.back().idx, 20);
  EXPECT_EQ(r.violations.back().frames, 29.97);
  EXPECT_FALSE(r.passed());
}

TEST(GridSelfcheck, OffsetsWithTheParentsConform) {
  // r5 is a 15 fps asset: a measured grid knows no such rate, so the check
  // decides by its own computation.
  const std::string fifteen =
      "<format id=\"r5\" frameDuration=\"1/15s\" width=\"1920\" height=\"1080\"/>"
      "<asset id=\"r6\" name=\"cam\" start=\"0s\" duration=\"3600s\" hasVideo=\"1\" format=\"r5\">"
      "<media-rep kind=\"original-media\" src=\"file:///cam.mov\"/></asset>"
      "<format id=\"r7\" frameDuration=\"100/2400s\" width=\"1920\" height=\"1080\"/>"
      "<asset id=\"r8\" name=\"film\" start=\"0s\" duration=\"3600s\" hasVideo=\"1\" format=\"r7\">"
      "<media-rep kind=\"original-media\" src=\"file:///film.mov\"/></asset>";
  auto clip = [](const std::string& ref, const std::string& start, const std::string& inner) {
    return "<asset-clip ref=\"" + ref + "\" offset=\"0s\" start=\"" + start + "\" duration=\"10s\">" + inner +
           "</asset-clip>";
  };
  // A gap one second into the timeline.
  auto gap = [](const std::string& start, const std::string& inner) {
    return "<gap offset=\"30030/30000s\" start=\"" + start + "\" duration=\"10s\">" + inner + "</gap>";
  };
  struct Case {
    const char* what;
    std::string frame_duration;
    std::string spine;
    const char* want;  // off_bad and the violation's value and frames, or "pass"
  };
  const Case cases[] = {
      {"conform off: one sequence frame is on the timeline grid", "1001/30000s",
       clip("r6", "0s", "<conform-rate scaleEnabled=\"0\"/>" + title("1001/30000s", "1001/1000s")), "pass"},
      {"conform on: not a whole source frame", "1001/30000s",
       clip("r6", "0s", "<conform-rate/>" + title("1001/30000s", "1001/1000s")), "1 1001/30000s 0.5005"},
      {"no conform-rate child counts as off", "1001/30000s", clip("r6", "0s", title("1001/30000s", "1001/1000s")),
       "pass"},
      {"an absent offset is reported without a value", "1001/30000s", clip("r6", "1/60s", title("", "1001/1000s")),
       "1 null -0.4995"},
      {"a measured grid rejects what the computation passes", "1001/60000s",
       "<asset-clip ref=\"r2\" offset=\"1001/120000s\" start=\"1001/120000s\" duration=\"10s\">"
       "<conform-rate scaleEnabled=\"0\"/>" +
           title("1001/60000s", "1001/60000s") + "</asset-clip>",
       "1 1001/60000s 0.5"},
      {"a measured grid accepts what the computation rejects", "1001/30000s",
       clip("r8", "0s", "<conform-rate scaleEnabled=\"1\"/>" + title("1001/30000s", "1001/30000s")), "pass"},
      // A gap has no source grid: its title is where it lands on the
      // timeline, however far off the grid the gap's own start (the
      // editor's whole hour) and so the title's offset are.
      {"a title card at its gap's start is on the grid", "1001/30000s", gap("3600s", title("3600s", "1001/1000s")),
       "pass"},
      {"so is one at 59.94, where a clip's title would have to be on the grid itself", "1001/60000s",
       gap("3600s", title("108001001/30000s", "1001/1000s")), "pass"},
      {"a gap's title between two frames of the timeline is off it", "1001/30000s",
       gap("3600s", title("216001001/60000s", "1001/1000s")), "1 216001001/60000s 30.5"},
  };
  for (const Case& c : cases) {
    Doc doc(timeline_xml({.frame_duration = c.frame_duration, .resources = fifteen, .spine = c.spine}));
    const GridReport r = detail::selfcheck_grid(doc.root());
    EXPECT_EQ(r.titles, 1) << c.what;
    EXPECT_EQ(r.dur_bad, 0) << c.what;
    std::string got = "pass";
    if (r.off_bad) {
      const GridViolation& v = r.violations.at(0);
      EXPECT_EQ(v.axis, "off") << c.what;
      got = std::to_string(r.off_bad) + " " + v.value.value_or("null") + " " + core::format_float(v.frames);
    }
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(GridSelfcheck, NestedStructureAndTheProjectsOwnSpine) {
  // An asset clip holding connected asset clips that carry connected titles
  // is flagged once.
  const std::string nested =
      "<asset-clip ref=\"r2\" offset=\"0s\" start=\"0s\" duration=\"10s\">"
      "<asset-clip ref=\"r2\" lane=\"1\" offset=\"0s\" start=\"0s\" duration=\"2s\">" +
      title("0s", "1001/1000s") +
      "</asset-clip><asset-clip ref=\"r2\" lane=\"2\" offset=\"0s\" start=\"0s\" duration=\"2s\">" +
      title("0s", "1001/1000s") + "</asset-clip></asset-clip>";
  Doc doc(timeline_xml({.spine = nested}));
  const GridReport r = detail::selfcheck_grid(doc.root());
  EXPECT_EQ(r.struct_bad, 1);
  EXPECT_EQ(r.titles, 2);
  EXPECT_TRUE(r.passed());

  // A compound clip's sequence in the resources comes first in the
  // document; the project's titles are the ones checked.
  const std::string compound =
      "<media id=\"r9\" name=\"compound\"><sequence format=\"r1\" duration=\"10s\"><spine>"
      "<gap offset=\"0s\" duration=\"10s\">" +
      title("0s", "1s") + "</gap></spine></sequence></media>";
  EXPECT_EQ(report_of_parts({.resources = compound, .spine = title("0s", "1/2s")}),
            R"({"titles": 1, "dur_bad": 1, "off_bad": 0, "seq_fd": "1001/30000", "violations": [{"axis": "dur", )"
            R"("idx": 1, "value": "1/2s", "frames": 14.985}], "struct_bad": 0})");
  // The compound's own storyline (30 fps, a title a third of a second
  // long) ahead of a one-clip and a two-item project at 25 fps.
  for (const char* fixture : {"compound_ahead_one_clip_25.fcpxml", "compound_ahead_two_items_25.fcpxml"}) {
    const Doc exported = Doc::fixture(fixture);
    EXPECT_EQ(core::dump_json(grid_report_json(detail::selfcheck_grid(exported.root())),
                              {.style = core::JsonStyle::one_line}),
              R"({"titles": 1, "dur_bad": 0, "off_bad": 0, "seq_fd": "1/25", "violations": [], "struct_bad": 0})")
        << fixture;
  }
}

// An item whose start lies between the sequence's frames (media at its
// hour, 3600 s, in 29.97p) shows its own time from that start: a title a
// whole number of frames past it stands on a frame of the timeline, one a
// third of a frame further does not. An asset clip, a compound clip and a
// multicam clip, each 90 frames into the timeline.
TEST(GridSelfcheck, AnItemStartingBetweenFramesIsReadInItsOwnTime) {
  const std::string multicam =
      "<media id=\"r4\" name=\"Multicam\"><multicam format=\"r1\" tcStart=\"3600s\">"
      "<mc-angle name=\"A\" angleID=\"A1\"><asset-clip ref=\"r2\" offset=\"3600s\" start=\"3600s\" "
      "duration=\"120s\"/></mc-angle></multicam></media>";
  const auto item = [](const std::string& tag, const std::string& start, const std::string& inner) {
    return "<" + tag +
           (tag == "clip"      ? ""
            : tag == "mc-clip" ? " ref=\"r4\""
                               : " ref=\"r2\"") +
           " offset=\"90090/30000s\" start=\"" + start + "\" duration=\"300300/30000s\">" + inner +
           (tag == "clip"
                ? "<video ref=\"r2\" offset=\"" + start + "\" start=\"" + start + "\" duration=\"300300/30000s\"/>"
                : "") +
           "</" + tag + ">";
  };
  struct Case {
    const char* tag;
    const char* start;
    const char* offset;
    const char* want;  // off_bad and the violation's frames, or "pass"
  };
  const Case cases[] = {
      // 30 frames past 3600 s (108000000/30000 s).
      {"asset-clip", "3600s", "108030030/30000s", "pass"},
      {"asset-clip", "3600s", "108030363/30000s", "1 120.3327"},
      {"clip", "3600s", "108030030/30000s", "pass"},
      {"mc-clip", "3610s", "108330030/30000s", "pass"},
      {"mc-clip", "3610s", "108330363/30000s", "1 120.3327"},
      // A start on a frame counts from zero, as before: a title 30 frames
      // past it is on a frame.
      {"asset-clip", "107999892/30000s", "108029922/30000s", "pass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.offset);
    Doc doc(timeline_xml({.resources = multicam, .spine = item(c.tag, c.start, title(c.offset, "1001/1000s"))}));
    const GridReport r = detail::selfcheck_grid(doc.root());
    EXPECT_EQ(r.titles, 1);
    EXPECT_EQ(r.dur_bad, 0);
    const std::string got = r.off_bad ? std::to_string(r.off_bad) + " " + core::format_float(r.violations.at(0).frames)
                                      : std::string("pass");
    EXPECT_EQ(got, c.want);
  }
}

// Every title the storyline holds is read, where it shows: on the video
// and the audio a compound clip wraps (90 frames into the timeline, its
// media at the hour, 3600 s, between the frames of 29.97p), each read in
// the time of what holds it through the compound clip's offset; and
// inside a connected clip, whose offset counts in its parent's time
// (3600 s there is the parent's first frame, on the timeline's frame 0),
// not the timeline's. The first two lie 30 frames into their holders, on
// the grid; the one on the audio a third of a frame later, off it. (An
// asset clip holding a connected one that holds a title is the structure
// the report flags.)
TEST(GridSelfcheck, EveryTitleTheStorylineHoldsWhereItShows) {
  const auto named = [](const std::string& name, const std::string& offset) {
    return "<title ref=\"r3\" lane=\"1\" name=\"" + name + "\" offset=\"" + offset + "\" duration=\"1001/1000s\"/>";
  };
  const std::string spine =
      "<asset-clip ref=\"r2\" offset=\"0s\" start=\"3600s\" duration=\"90090/30000s\">"
      "<asset-clip ref=\"r2\" lane=\"1\" offset=\"3600s\" start=\"0s\" duration=\"2s\">" +
      named("connected", "30030/30000s") +
      "</asset-clip></asset-clip>"
      "<clip offset=\"90090/30000s\" name=\"compound\" duration=\"300300/30000s\">"
      "<video ref=\"r2\" offset=\"0s\" start=\"3600s\" duration=\"300300/30000s\">" +
      named("on video", "108030030/30000s") +
      "</video><audio ref=\"r2\" lane=\"-1\" offset=\"0s\" start=\"3600s\" duration=\"300300/30000s\">" +
      named("on audio", "108030363/30000s") + "</audio></clip>";
  Doc doc(timeline_xml({.spine = spine}));
  const GridReport r = detail::selfcheck_grid(doc.root());
  EXPECT_EQ(core::dump_json(grid_report_json(r), {.style = core::JsonStyle::one_line}),
            R"({"titles": 3, "dur_bad": 0, "off_bad": 1, "seq_fd": "1001/30000", "violations": [{"axis": "off", )"
            R"("idx": 3, "value": "108030363/30000s", "frames": 120.3327}], "struct_bad": 1})");
  EXPECT_EQ(selfcheck_line(r),
            "[selfcheck] titles=3 dur_bad=0 off_bad=1 seq_fd=1001/30000 FAIL (첫 위반: #3 'on audio', 타임라인 "
            "4.015s, off)");
}

// The run's line: a PASS as it always read; a FAIL also names the first
// title it counted, by its ordinal and name, and where it shows on the
// timeline from tcStart (through every item that holds it, a conform-scaled
// one a source frame per sequence frame), and what was off.
TEST(GridSelfcheck, TheLineNamesTheFirstTitleCounted) {
  const std::string fifteen =
      "<format id=\"r5\" frameDuration=\"1/15s\" width=\"1920\" height=\"1080\"/>"
      "<asset id=\"r6\" name=\"cam\" start=\"0s\" duration=\"3600s\" hasVideo=\"1\" format=\"r5\">"
      "<media-rep kind=\"original-media\" src=\"file:///cam.mov\"/></asset>";
  const auto named = [](const std::string& name, const std::string& offset, const std::string& duration) {
    return "<title ref=\"r3\" lane=\"1\" name=\"" + name + "\" offset=\"" + offset + "\" duration=\"" + duration +
           "\"/>";
  };
  const std::string head = "[selfcheck] titles=";
  struct Case {
    const char* what;
    std::string tc_start;
    std::string spine;
    std::string line;
  };
  const Case cases[] = {
      {"on the grid", "0s",
       "<asset-clip ref=\"r2\" offset=\"0s\" start=\"0s\" duration=\"10s\">" +
           named("a", "30030/30000s", "1001/1000s") + "</asset-clip>",
       head + "1 dur_bad=0 off_bad=0 seq_fd=1001/30000 PASS"},
      // An hour of 29.97p timecode (01:00:00:00, 108000 frames) as tcStart.
      {"the first of two counted, from tcStart", "108108000/30000s",
       "<asset-clip ref=\"r2\" offset=\"108108000/30000s\" start=\"10s\" duration=\"10s\">" +
           named("a", "330030/30000s", "1001/1000s") + named("b", "360060/30000s", "1/2s") +
           named("c", "390090/30000s", "1/2s") + "</asset-clip>",
       head + "3 dur_bad=2 off_bad=0 seq_fd=1001/30000 FAIL (첫 위반: #2 'b', 타임라인 2.002s, dur)"},
      {"off both ways, no name", "0s",
       "<asset-clip ref=\"r2\" offset=\"0s\" start=\"0s\" duration=\"10s\">" + title("1/2s", "1/2s") + "</asset-clip>",
       head + "1 dur_bad=1 off_bad=1 seq_fd=1001/30000 FAIL (첫 위반: #1, 타임라인 0.500s, dur+off)"},
      {"a name that would break the line or turn it round", "0s",
       "<asset-clip ref=\"r2\" offset=\"0s\" start=\"0s\" duration=\"10s\">" +
           named("x&#13;&#10;[ok] FORGED&#x9B;2J&#x202E;RTL", "1/2s", "1001/1000s") + "</asset-clip>",
       head + "1 dur_bad=0 off_bad=1 seq_fd=1001/30000 FAIL (첫 위반: #1 'x\\r\\n[ok] FORGED\\u009b2J\\u202eRTL', "
              "타임라인 0.500s, off)"},
      // On a connected 15 fps clip scaled to the sequence (60 frames into
      // the timeline, its own time from 1 s): a source frame is a frame of
      // the timeline, so 30 source frames past its start are 30 frames on.
      {"through a connected conform-scaled clip", "0s",
       "<asset-clip ref=\"r2\" offset=\"0s\" start=\"0s\" duration=\"20s\">"
       "<asset-clip ref=\"r6\" lane=\"1\" offset=\"60060/30000s\" start=\"1s\" duration=\"10s\"><conform-rate/>" +
           named("deep", "3s", "1/2s") + "</asset-clip></asset-clip>",
       head + "1 dur_bad=1 off_bad=0 seq_fd=1001/30000 FAIL (첫 위반: #1 'deep', 타임라인 3.003s, dur)"},
  };
  for (const Case& c : cases) {
    Doc doc(timeline_xml({.tc_start = c.tc_start, .resources = fifteen, .spine = c.spine}));
    EXPECT_EQ(selfcheck_line(detail::selfcheck_grid(doc.root())), c.line) << c.what;
  }
}

TEST(GridSelfcheck, UnreadableTimesFailTheCheck) {
  for (const std::string& bad : {title("1.5s", "1s"), title("0s", "1/2/3s"), title("0s", "1/0s")}) {
    Doc doc(timeline_xml(
        {.spine = "<asset-clip ref=\"r2\" offset=\"0s\" start=\"0s\" duration=\"10s\">" + bad + "</asset-clip>"}));
    EXPECT_ANY_THROW(detail::selfcheck_grid(doc.root())) << bad;
  }
  // So does a sequence frame of zero, at the first title.
  Doc zero(timeline_xml({.frame_duration = "0s", .spine = title("0s", "1s")}));
  EXPECT_THROW(detail::selfcheck_grid(zero.root()), core::DivisionByZero);
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
