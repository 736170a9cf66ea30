// Storyline shapes the cuts once refused, dropped or multiplied: a hole
// covered by gaps side by side, a gap holding only captions or titles
// without a lane (a storyline item of its own), and what a carried item
// holds, cut to each piece of it that shows it, its markers on the one
// piece that shows their frame.
#include <gtest/gtest.h>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/clip_splitting.hpp"
#include "fcpxml_injector/timeline/connected_contents.hpp"
#include "fcpxml_injector/timeline/validation.hpp"
#include "fcpxml_injector/timeline/violation.hpp"
#include "timeline_test_support.hpp"

namespace quillomark::fcpxml_injector {
// Its own names: the suites of one program are compiled together.
namespace storyline_shapes {
namespace {

using test_support::Doc;
using test_support::timeline_xml;

// Frames of 1001/30000 s as time text.
std::string ft(long long frames) { return frames == 0 ? "0s" : std::to_string(frames * 1001) + "/30000s"; }

std::string gap_at(long long at, long long end) {
  return "<gap offset=\"" + ft(at) + "\" duration=\"" + ft(end - at) + "\"/>";
}

// What validation answers: the entries' kinds, or the refusal line.
std::string validated(const std::string& spine) {
  Doc doc(timeline_xml({.spine = spine}));
  std::string got;
  try {
    for (const ClipEntry& e : validate_constraints(doc.st, doc.root(), true))
      got += (got.empty() ? "" : " ") + std::string(clip_kind_name(e.kind));
  } catch (const ConstraintViolation& v) {
    got = v.line();
  }
  return got;
}

// Clips at [0, 100) and [150, 300): gaps side by side cover the hole
// together as one gap would, each meeting the next within a frame.
TEST(StorylineShapes, GapsSideBySideCoverAHole) {
  const std::string first = "<asset-clip ref=\"r2\" offset=\"0s\" duration=\"" + ft(100) + "\"/>";
  const std::string second = "<asset-clip ref=\"r2\" offset=\"" + ft(150) + "\" duration=\"" + ft(150) + "\"/>";
  const std::string refused =
      "[ConstraintViolation] [clipGap] clip 사이 timeline 갭 발견 — 직렬 cascade 만 지원 (prev 끝: 100, cur 시작: 150)";
  struct Case {
    const char* what;
    std::string gaps;
    bool passes;
  } cases[] = {
      {"touching", gap_at(100, 130) + gap_at(130, 150), true},
      {"in the other order", gap_at(130, 150) + gap_at(100, 130), true},
      {"a frame apart", gap_at(100, 130) + gap_at(131, 150), true},
      {"two frames apart", gap_at(100, 130) + gap_at(132, 150), false},
      {"overlapping", gap_at(100, 140) + gap_at(120, 150), true},
      {"three, within a frame of both clips", gap_at(101, 120) + gap_at(120, 135) + gap_at(135, 149), true},
      {"short of the next clip", gap_at(100, 130) + gap_at(130, 147), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(validated(first + c.gaps + second), c.passes ? "asset-clip asset-clip" : refused);
  }
}

// A gap holding a caption without a lane, or a title without one (its lane
// absent or empty), is where they show: a storyline item, as a gap holding
// connected captions is.
TEST(StorylineShapes, AGapHoldingTextWithoutALaneIsAStorylineItem) {
  const auto holding = [](const std::string& inside) {
    return "<asset-clip ref=\"r2\" offset=\"0s\" duration=\"" + ft(100) + "\"/><gap offset=\"" + ft(100) +
           "\" duration=\"" + ft(50) + "\">" + inside + "</gap><asset-clip ref=\"r2\" offset=\"" + ft(150) +
           "\" duration=\"" + ft(100) + "\"/>";
  };
  EXPECT_EQ(validated(holding("<caption offset=\"0s\" duration=\"" + ft(20) + "\"/>")), "asset-clip gap asset-clip");
  EXPECT_EQ(validated(holding("<title ref=\"r3\" offset=\"0s\" duration=\"" + ft(20) + "\"/>")),
            "asset-clip gap asset-clip");
  EXPECT_EQ(validated(holding("<title ref=\"r3\" lane=\"\" offset=\"0s\" duration=\"" + ft(20) + "\"/>")),
            "asset-clip gap asset-clip");
  EXPECT_EQ(validated(holding("")), "asset-clip asset-clip");
}

// A gap holding a title on a lane (a title card over black) is where the
// title shows: a storyline item too. One holding only a marker shows
// nothing and stays an empty gap.
TEST(StorylineShapes, AGapHoldingALaneTitleIsAStorylineItem) {
  const auto holding = [](const std::string& inside) {
    return "<gap offset=\"0s\" duration=\"" + ft(50) + "\">" + inside + "</gap><asset-clip ref=\"r2\" offset=\"" +
           ft(50) + "\" duration=\"" + ft(100) + "\"/>";
  };
  EXPECT_EQ(validated(holding("<title ref=\"r3\" lane=\"1\" offset=\"0s\" duration=\"" + ft(50) + "\"/>")),
            "gap asset-clip");
  EXPECT_EQ(validated(holding("<title ref=\"r3\" lane=\"-2\" offset=\"0s\" duration=\"" + ft(50) + "\"/>")),
            "gap asset-clip");
  EXPECT_EQ(validated(holding("<marker start=\"0s\" duration=\"" + ft(1) + "\" value=\"m\"/>")), "asset-clip");
}

std::string attr(const xmlNode* n, const char* name) { return core::get_attr(n, name).value_or("-"); }

// The named children of `n` ("name offset start duration") and its
// markers ("value start"), and the same one level down in brackets.
std::string held(const xmlNode* n) {
  std::string out;
  for (const xmlNode* c : core::child_elements(n)) {
    if (!core::is_element(c, "marker") && !core::get_attr(c, "name")) continue;
    if (!out.empty()) out += " | ";
    if (core::is_element(c, "marker")) {
      out += "marker " + attr(c, "value") + " " + attr(c, "start");
      continue;
    }
    out += attr(c, "name") + " " + attr(c, "offset") + " " + attr(c, "start") + " " + attr(c, "duration");
    if (const std::string inside = held(c); !inside.empty()) out += " [" + inside + "]";
  }
  return out;
}

// An overlay holding a title (with a caption and markers of its own), its
// own video (its sound fading in and out), an asset clip without a
// duration and a short caption, cut into two pieces (a third was not
// made): each piece holds what it shows, cut to it; the title's markers go
// to the piece that shows their frame, to the next piece's first frame
// from a cut stretch, to the last piece's last frame after it; the video's
// fade in stays with the piece where its sound begins, and its fade out,
// whose end no piece shows, with none.
TEST(StorylineShapes, WhatACarriedItemHoldsIsCutToEachPiece) {
  const std::string overlay =
      "<clip lane=\"1\" offset=\"0s\" name=\"o\" duration=\"" + ft(60) + "\">" +
      "<title ref=\"r3\" lane=\"1\" offset=\"" + ft(10) + "\" name=\"t\" start=\"" + ft(100) + "\" duration=\"" +
      ft(40) + "\"><caption lane=\"1\" offset=\"" + ft(115) + "\" name=\"c\" duration=\"" + ft(20) + "\"/>" +
      "<marker start=\"" + ft(102) + "\" duration=\"" + ft(1) + "\" value=\"shown\"/>" + "<marker start=\"" + ft(115) +
      "\" duration=\"" + ft(1) + "\" value=\"in the cut\"/>" + "<marker start=\"" + ft(139) + "\" duration=\"" + ft(1) +
      "\" value=\"after\"/></title>" + "<video ref=\"r2\" offset=\"0s\" name=\"v\" start=\"" + ft(500) +
      "\" duration=\"" + ft(60) + "\"><adjust-volume><param name=\"amount\"><fadeIn duration=\"" + ft(5) +
      "\"/><fadeOut duration=\"" + ft(5) +
      "\"/></param></adjust-volume></video><asset-clip ref=\"r2\" lane=\"2\" offset=\"" + ft(5) +
      "\" name=\"whole\"/><caption lane=\"2\" offset=\"" + ft(55) + "\" name=\"gone\" duration=\"" + ft(3) +
      "\"/></clip>";
  Doc doc(timeline_xml(
      {.spine = "<asset-clip ref=\"r2\" offset=\"0s\" duration=\"" + ft(100) + "\">" + overlay + "</asset-clip>"}));
  const xmlNode* original = doc.find("clip", "name", "o");
  const core::XmlNodePtr first = core::deep_copy(original, doc.doc());
  const core::XmlNodePtr third = core::deep_copy(original, doc.doc());
  detail::cut_held_items(
      doc.st, original, {first.get(), nullptr, third.get()},
      {{SrcFrames(0), SrcFrames(20)}, {SrcFrames(20), SrcFrames(30)}, {SrcFrames(30), SrcFrames(45)}});
  EXPECT_EQ(held(first.get()), "t " + ft(10) + " " + ft(100) + " " + ft(10) + " [marker shown " + ft(102) +
                                   "] | v 0s " + ft(500) + " " + ft(20) + " | whole " + ft(5) + " - -");
  EXPECT_EQ(held(third.get()), "t " + ft(30) + " " + ft(120) + " " + ft(15) + " [c " + ft(120) + " " + ft(5) + " " +
                                   ft(15) + " | marker in the cut " + ft(120) + " | marker after " + ft(134) +
                                   "] | v " + ft(30) + " " + ft(530) + " " + ft(15) + " | whole " + ft(5) + " - -");
  const auto fades = [](const xmlNode* copy) {
    const xmlNode* video = core::first_child_element(copy, "video");
    return std::string(core::first_descendant(video, "fadeIn") ? "in" : "") +
           (core::first_descendant(video, "fadeOut") ? "out" : "");
  };
  EXPECT_EQ(fades(first.get()), "in");
  EXPECT_EQ(fades(third.get()), "");
  // The original is read, never changed.
  EXPECT_EQ(core::child_elements(original).size(), 4u);
  EXPECT_EQ(attr(doc.find("title", "name", "t"), "duration"), ft(40));
}

// A lane title goes whole onto the first piece that shows it, from that
// piece's first frame when it began in a cut stretch: what it holds from
// before that frame is cut away with the stretch, not left before the
// title's start.
TEST(StorylineShapes, ALaneTitleHoldsOnlyWhatItShows) {
  const std::string title = "<title ref=\"r3\" lane=\"1\" offset=\"" + ft(100) + "\" name=\"t\" duration=\"" + ft(100) +
                            "\"><caption lane=\"1\" offset=\"" + ft(10) + "\" name=\"early\" duration=\"" + ft(20) +
                            "\"/><caption lane=\"1\" offset=\"" + ft(60) + "\" name=\"late\" duration=\"" + ft(20) +
                            "\"/></title>";
  Doc doc(timeline_xml({.spine = "<asset-clip ref=\"r2\" offset=\"0s\" name=\"a\" duration=\"" + ft(300) + "\">" +
                                 title + "</asset-clip>"}));
  struct Case {
    long long start, length;
    std::string want;  // the title on the piece
  } cases[] = {
      {0, 120,
       "t " + ft(100) + " 0s " + ft(100) + " [early " + ft(10) + " - " + ft(20) + " | late " + ft(60) + " - " + ft(20) +
           "]"},
      {150, 100, "t " + ft(150) + " " + ft(50) + " " + ft(100) + " [late " + ft(60) + " - " + ft(20) + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    ClipSource source(original_of(doc.find("asset-clip", "name", "a")));
    ProcessedTitles processed;
    const core::XmlNodePtr piece = split_clip(doc.st, source,
                                              {.kind = ClipKind::asset_clip,
                                               .new_start_frames = SrcFrames(c.start),
                                               .new_duration_frames = SeqFrames(c.length),
                                               .processed_titles = &processed});
    EXPECT_EQ(held(piece.get()), c.want);
  }
}

}  // namespace
}  // namespace storyline_shapes
}  // namespace quillomark::fcpxml_injector
