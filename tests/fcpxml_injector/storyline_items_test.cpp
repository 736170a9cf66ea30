// What hangs on the storyline beyond plain connected clips: a storyline or
// an audition on a clip or on any gap (refused: no cut could carry them),
// connected multicam and synchronised clips and live drawings (lifted and
// cut like any other overlay, and cut to a piece where the splitter meets
// them), a gap holding only a synchronised clip or a live drawing (a
// storyline item of its own), and a clip container's own captions (cut to
// the stretch each piece shows).
#include <gtest/gtest.h>

#include "core/xml.hpp"
#include "fcpxml_injector/mapping/overlays.hpp"
#include "fcpxml_injector/timeline/clip_splitting.hpp"
#include "fcpxml_injector/timeline/validation.hpp"
#include "fcpxml_injector/timeline/violation.hpp"
#include "timeline_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using test_support::Doc;
using test_support::timeline_xml;

// Frames of 1001/30000 s as time text.
std::string f(long long frames) { return std::to_string(frames * 1001) + "/30000s"; }

std::string clip(long long at, long long length, const std::string& inside = {}) {
  return "<asset-clip ref=\"r2\" offset=\"" + f(at) + "\" name=\"c" + std::to_string(at) + "\" start=\"" + f(at) +
         "\" duration=\"" + f(length) + "\">" + inside + "</asset-clip>";
}
std::string gap(long long at, long long length, const std::string& inside) {
  return "<gap name=\"Gap\" offset=\"" + f(at) + "\" duration=\"" + f(length) + "\">" + inside + "</gap>";
}

const std::string STORYLINE =
    "<spine lane=\"1\"><asset-clip ref=\"r2\" offset=\"0s\" duration=\"" + f(30) + "\"/></spine>";
const std::string AUDITION = "<audition lane=\"2\" offset=\"" + f(10) + "\"><asset-clip ref=\"r2\" offset=\"" + f(10) +
                             "\" duration=\"" + f(30) + "\"/></audition>";
std::string sync(long long at) {
  return "<sync-clip lane=\"1\" offset=\"" + f(at) + "\" name=\"s\" start=\"0s\" duration=\"" + f(30) +
         "\"><asset-clip ref=\"r2\" offset=\"0s\" duration=\"" + f(30) + "\"/></sync-clip>";
}
const std::string DRAWING = "<live-drawing lane=\"3\" offset=\"" + f(100) + "\" name=\"d\" start=\"" + f(10) +
                            "\" duration=\"" + f(60) + "\"/>";
const std::string MARKER = "<marker start=\"" + f(5) + "\" duration=\"" + f(1) + "\" value=\"m\"/>";

constexpr const char* STORYLINE_LINE =
    "[ConstraintViolation] [connectedStoryline] 연결된 스토리라인(<spine lane>) 발견: 아직 지원하지 않는다";
constexpr const char* AUDITION_LINE =
    "[ConstraintViolation] [unsupportedElement] 연결된 <audition>(오디션) 발견: 지원하지 않는다";

TEST(StorylineItems, ValidationRefusesWhatNoCutCarries) {
  struct Case {
    const char* what;
    std::string spine;
    bool allow_markers;
    std::string want;  // the refusal line, or the entries' kinds
  } cases[] = {
      {"storyline on an empty gap between clips", clip(0, 100) + gap(100, 50, STORYLINE) + clip(150, 100), true,
       STORYLINE_LINE},
      // Every item is looked at for storylines before any for markers.
      {"marker on the clip, storyline on the gap", clip(0, 100, MARKER) + gap(100, 50, STORYLINE) + clip(150, 100),
       false, STORYLINE_LINE},
      {"storyline and audition on one gap", clip(0, 100) + gap(100, 50, AUDITION + STORYLINE), true, STORYLINE_LINE},
      {"audition on a clip", clip(0, 100, AUDITION), true, AUDITION_LINE},
      {"audition on an empty gap", clip(0, 100) + gap(100, 50, AUDITION), true, AUDITION_LINE},
      {"audition on a gap with media", clip(0, 100) + gap(100, 50, sync(10) + AUDITION), true, AUDITION_LINE},
      {"audition in a clip container's own story",
       "<clip offset=\"0s\" name=\"w\" duration=\"" + f(100) + "\"><video ref=\"r2\" offset=\"0s\" duration=\"" +
           f(100) + "\"/>" + "<audition offset=\"0s\"><asset-clip ref=\"r2\" offset=\"0s\" duration=\"" + f(10) +
           "\"/></audition></clip>",
       true, AUDITION_LINE},
      // A gap holding only a synchronised clip or a live drawing is a
      // storyline item.
      {"synchronised clip on a gap", clip(0, 100) + gap(100, 50, sync(10)) + clip(150, 100), true,
       "asset-clip gap asset-clip"},
      {"live drawing on a gap", clip(0, 100) + gap(100, 200, DRAWING) + clip(300, 100), true,
       "asset-clip gap asset-clip"},
      // A connected clip's pieces carry what it holds cut to each; a
      // storyline inside one could not be cut.
      {"storyline inside a connected clip",
       clip(0, 100, "<clip lane=\"1\" offset=\"0s\" duration=\"" + f(30) + "\">" + STORYLINE + "</clip>"), true,
       STORYLINE_LINE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Doc doc(timeline_xml({.spine = c.spine}));
    std::string got;
    try {
      for (const ClipEntry& e : validate_constraints(doc.st, doc.root(), c.allow_markers))
        got += (got.empty() ? "" : " ") + std::string(clip_kind_name(e.kind));
    } catch (const ConstraintViolation& v) {
      got = v.line();
    }
    EXPECT_EQ(got, c.want);
  }
}

// Without the overlays lifted first (as a cut lifts them), the splitter
// still cuts a connected multicam or synchronised clip or live drawing to
// the piece, never drops it; the harvest lifts them with the other
// overlays.
TEST(StorylineItems, ConnectedMulticamAndSynchronisedClipsAndDrawingsAreCarried) {
  const std::string resources =
      "<media id=\"r5\" name=\"cams\"><multicam format=\"r1\"><mc-angle angleID=\"a\">"
      "<asset-clip ref=\"r2\" offset=\"0s\" duration=\"3600s\"/></mc-angle></multicam></media>";
  const std::string inside = "<mc-clip ref=\"r5\" lane=\"1\" offset=\"" + f(20) + "\" name=\"mc\" start=\"" + f(5) +
                             "\" duration=\"" + f(60) + "\"/>" + sync(50) + DRAWING;
  Doc doc(timeline_xml({.resources = resources, .spine = clip(0, 200, inside)}));
  const std::vector<ClipEntry> entries = validate_constraints(doc.st, doc.root(), true);
  ClipSource source(original_of(entries[0].elem));
  // Frames [40, 140) of the clip.
  const core::XmlNodePtr piece = split_clip(
      doc.st, source,
      {.kind = ClipKind::asset_clip, .new_start_frames = SrcFrames(40), .new_duration_frames = SeqFrames(100)});
  std::vector<std::string> got;
  for (const xmlNode* c : core::child_elements(piece.get()))
    got.push_back(std::string(core::node_name(c)) + " " + core::get_attr(c, "offset").value_or("-") + " " +
                  core::get_attr(c, "start").value_or("-") + " " + core::get_attr(c, "duration").value_or("-"));
  EXPECT_EQ(got, (std::vector<std::string>{"mc-clip " + f(40) + " " + f(25) + " " + f(40),
                                           "sync-clip " + f(50) + " 0s " + f(30),
                                           "live-drawing " + f(100) + " " + f(10) + " " + f(40)}));

  test_support::LogCapture log(doc.st);
  const OverlayHarvest harvest = detail::harvest_overlays(doc.st, entries, {original_of(entries[0].elem)});
  ASSERT_EQ(harvest.harvested.size(), 3u);
  EXPECT_EQ(harvest.harvested[0].name, "mc");
  EXPECT_EQ(harvest.harvested[1].name, "s");
  EXPECT_EQ(harvest.harvested[2].name, "d");
  EXPECT_TRUE(harvest.filtered_originals[0].children.empty());
}

// A container's own captions (no lane), its time beginning at 10 frames:
// each piece carries the stretch it shows, in the container's own time,
// which the piece keeps, the caption's start moved on where its head was
// cut;
// a piece that shows none of a caption carries none of it, and a time
// that does not change keeps its text. The connected caption is the cut's
// to carry.
TEST(StorylineItems, AContainersOwnCaptionsAreCutToEachPiece) {
  const auto caption = [](const std::string& name, const std::string& times) {
    return "<caption " + times + " name=\"" + name + "\" role=\"iTT?captionFormat=ITT.en\"><text>" + name +
           "</text></caption>";
  };
  const std::string container = "<clip offset=\"0s\" name=\"w\" start=\"" + f(10) + "\" duration=\"" + f(300) +
                                "\"><video ref=\"r2\" offset=\"0s\" duration=\"" + f(400) + "\"/>" +
                                caption("whole", "offset=\"" + f(10) + "\" duration=\"" + f(300) + "\"") +
                                caption("late", "offset=\"" + f(200) + "\" start=\"3s\" duration=\"" + f(50) + "\"") +
                                caption("odd", "offset=\"1s\" duration=\"1s\"") + "</clip>";
  Doc doc(timeline_xml({.spine = container}));
  ClipSource source(original_of(doc.find("clip", "name", "w")));
  struct Case {
    long long start, length;
    std::vector<std::string> captions;  // "name offset start duration"
  } cases[] = {
      // Frames 10-110: "late" is not shown; "odd" (frames 30-60 rounded) is
      // whole, its texts kept.
      {10, 100, {"whole " + f(10) + " - " + f(100), "odd 1s - 1s"}},
      // Frames 110-230: "late" loses nothing at its head.
      {110, 120, {"whole " + f(110) + " " + f(100) + " " + f(120), "late " + f(200) + " 3s " + f(30)}},
      // Frames 220-310: "late" cut at its head, its own start (3 s, off the
      // frame grid) moved on by 20 frames exactly; "odd" gone.
      {220, 90, {"whole " + f(220) + " " + f(210) + " " + f(90), "late " + f(220) + " 5501/1500s " + f(30)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const core::XmlNodePtr piece = split_clip(
        doc.st, source,
        {.kind = ClipKind::clip, .new_start_frames = SrcFrames(c.start), .new_duration_frames = SeqFrames(c.length)});
    std::vector<std::string> got;
    for (const xmlNode* cap : core::child_elements(piece.get(), "caption"))
      got.push_back(core::get_attr(cap, "name").value_or("?") + " " + core::get_attr(cap, "offset").value_or("-") +
                    " " + core::get_attr(cap, "start").value_or("-") + " " +
                    core::get_attr(cap, "duration").value_or("-"));
    EXPECT_EQ(got, c.captions);
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
