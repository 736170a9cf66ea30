// Clip splitting and the connected-clip adjustment: pieces of a clip with
// titles, a connected audio and b-roll across a removed stretch; a clip
// container's pieces; starts and offsets on their grids; the resulting
// timelines valid against their DTD.
#include <gtest/gtest.h>

#include "core/fcp_time.hpp"
#include "core/xml.hpp"
#include "fcpxml_injector/timeline/clip_splitting.hpp"
#include "fcpxml_injector/timeline/connected_clips.hpp"
#include "fcpxml_injector/timeline/container_retiming.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/own_time.hpp"
#include "fcpxml_injector/timeline/ranged_items.hpp"
#include "fcpxml_injector/timeline/validation.hpp"
#include "timeline_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using test_support::attrs_of;
using test_support::child_tags;
using test_support::Doc;
using test_support::node_xml;
using test_support::timeline_xml;

// A child of a piece by tag and name.
const xmlNode* child_named(const xmlNode* piece, const std::string& tag, const std::string& name) {
  for (const xmlNode* c : core::child_elements(piece, tag))
    if (core::get_attr(c, "name") == name) return c;
  return nullptr;
}

std::string times_of(const xmlNode* n) {
  if (!n) return "absent";
  return core::get_attr(n, "offset").value_or("-") + " " + core::get_attr(n, "start").value_or("-") + " " +
         core::get_attr(n, "duration").value_or("-");
}

// Replaces the spine's clips by the pieces, as a cut does, so the result
// can be checked as a document.
void rebuild_spine(Doc& doc, std::vector<core::XmlNodePtr>& pieces, Frames total) {
  xmlNode* spine = primary_spine(doc.st);
  for (xmlNode* c : core::child_elements(spine)) core::remove_node(c);
  for (auto& p : pieces) core::append_child(spine, std::move(p));
  core::set_attr(spine->parent, "duration", frames_to_fcp_time(doc.st, total));
}

struct Cut {
  Frames offset, start, duration;
  const char* suffix;
};

std::vector<core::XmlNodePtr> cut(Doc& doc, xmlNode* clip, const std::vector<Cut>& cuts, ProcessedTitles* processed) {
  ClipSource source(original_of(clip));
  std::vector<core::XmlNodePtr> pieces;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    pieces.push_back(split_clip(doc.st, source,
                                {.kind = *clip_kind_of(core::node_name(clip)),
                                 .new_offset_frames = SeqFrames(cuts[i].offset),
                                 .new_start_frames = SrcFrames(cuts[i].start),
                                 .new_duration_frames = SeqFrames(cuts[i].duration),
                                 .name_suffix = cuts[i].suffix,
                                 .id_suffix = std::string("c0") + n + "_1",
                                 .processed_titles = processed}));
  }
  return pieces;
}

// One 900-frame interview clip at 29.97 cut into [0, 300) and [400, 900):
// titles A (100-160, lane 1), B (280-340, lane 2), D (290-310, lane -1)
// and C (350-450, lane 1), a lav audio over everything and b-roll over
// 250-450.
TEST(ClipSplitting, PiecesCarryWhatTheyShow) {
  Doc doc = Doc::fixture("split_2997.fcpxml");
  xmlNode* clip = doc.find("asset-clip", "name", "interview");
  const std::string before = node_xml(clip);
  ProcessedTitles processed;
  auto pieces = cut(doc, clip, {{0, 0, 300, "_01"}, {300, 400, 500, "_02"}}, &processed);
  EXPECT_EQ(node_xml(clip), before);

  const xmlNode* p1 = pieces[0].get();
  const xmlNode* p2 = pieces[1].get();
  EXPECT_EQ(attrs_of(p1),
            "ref=r2 format=r1 tcFormat=NDF name=interview_01 offset=0s duration=300300/30000s start=0s");
  EXPECT_EQ(attrs_of(p2), "ref=r2 format=r1 tcFormat=NDF name=interview_02 offset=300300/30000s "
                          "duration=500500/30000s start=400400/30000s");
  // Markers and clips without a lane stay behind; the keyword over the
  // whole clip is cut to each piece, the metadata on both whole.
  EXPECT_EQ(child_tags(p1), "conform-rate adjust-volume audio asset-clip title title title keyword metadata");
  EXPECT_EQ(child_tags(p2), "conform-rate adjust-volume audio asset-clip title keyword metadata");
  EXPECT_EQ(attrs_of(core::first_child_element(p1, "keyword")), "start=0s duration=300300/30000s value=talk");
  EXPECT_EQ(attrs_of(core::first_child_element(p2, "keyword")),
            "start=400400/30000s duration=500500/30000s value=talk");

  // Offsets in the clip's source time, starts moved by as much, lengths cut
  // to the piece; each title once, on the first piece that shows it, with
  // its whole length.
  EXPECT_EQ(times_of(child_named(p1, "audio", "lav")), "0s 0s 300300/30000s");
  EXPECT_EQ(times_of(child_named(p2, "audio", "lav")), "400400/30000s 400400/30000s 500500/30000s");
  EXPECT_EQ(times_of(child_named(p1, "asset-clip", "b-roll")), "250250/30000s 30030/30000s 50050/30000s");
  EXPECT_EQ(times_of(child_named(p2, "asset-clip", "b-roll")), "400400/30000s 180180/30000s 50050/30000s");
  EXPECT_EQ(times_of(child_named(p1, "title", "A")), "100100/30000s 108108000/30000s 60060/30000s");
  EXPECT_EQ(times_of(child_named(p1, "title", "B")), "280280/30000s 108108000/30000s 60060/30000s");
  EXPECT_EQ(times_of(child_named(p1, "title", "D")), "290290/30000s 108108000/30000s 20020/30000s");
  EXPECT_EQ(times_of(child_named(p2, "title", "C")), "400400/30000s 108158050/30000s 100100/30000s");
  EXPECT_EQ(child_named(p2, "title", "B"), nullptr);
  EXPECT_EQ(processed.size(), 4u);

  // Text styles made unique per piece, references inside following; the
  // title's own marker is gone from the copy.
  const xmlNode* b = child_named(p1, "title", "B");
  EXPECT_EQ(core::get_attr(core::first_descendant(b, "text-style-def"), "id"), "ts2_c01_1");
  EXPECT_EQ(core::get_attr(core::first_descendant(b, "text-style"), "ref"), "ts2_c01_1");
  EXPECT_EQ(core::first_child_element(b, "marker"), nullptr);
  EXPECT_EQ(core::get_attr(core::first_descendant(child_named(p2, "title", "C"), "text-style-def"), "id"), "ts3_c02_1");

  rebuild_spine(doc, pieces, 800);
  EXPECT_EQ(test_support::dtd_errors(doc.doc(), "1.11"), "");
}

// Without a shared set every piece a title overlaps carries its own copy,
// cut to the piece.
TEST(ClipSplitting, WithoutProcessedTitlesEachPieceCutsItsCopy) {
  Doc doc = Doc::fixture("split_2997.fcpxml");
  auto pieces = cut(doc, doc.find("asset-clip", "name", "interview"),
                    {{0, 0, 300, "_01"}, {300, 300, 600, "_02"}}, nullptr);
  EXPECT_EQ(times_of(child_named(pieces[0].get(), "title", "B")), "280280/30000s 108108000/30000s 20020/30000s");
  EXPECT_EQ(times_of(child_named(pieces[1].get(), "title", "B")), "300300/30000s 108128020/30000s 40040/30000s");
  EXPECT_EQ(times_of(child_named(pieces[1].get(), "title", "C")), "350350/30000s 108108000/30000s 100100/30000s");
}

// Drop-frame and non-drop-frame timecode give the same pieces.
TEST(ClipSplitting, DropFrameAndNonDropFrameAgree) {
  std::vector<std::string> texts;
  for (const char* fixture : {"split_2997.fcpxml", "split_2997_df.fcpxml"}) {
    Doc doc = Doc::fixture(fixture);
    ProcessedTitles processed;
    std::string all;
    for (auto& p : cut(doc, doc.find("asset-clip", "name", "interview"), {{0, 0, 300, "_01"}, {300, 400, 500, "_02"}},
                       &processed))
      all += node_xml(p.get());
    texts.push_back(all);
  }
  const auto df = texts[1].find("tcFormat=\"DF\"");
  ASSERT_NE(df, std::string::npos);
  std::string normalised = texts[1];
  for (std::size_t at; (at = normalised.find("tcFormat=\"DF\"")) != std::string::npos;)
    normalised.replace(at, 13, "tcFormat=\"NDF\"");
  EXPECT_EQ(normalised, texts[0]);
}

// A clip container's piece keeps the container's own time: its start is
// where it begins in that time, the video shows the media of the piece's
// first frame (head trim included) at its own offset, and a laned title
// is cut like any connected clip, once, where it played.
TEST(ClipSplitting, ContainerPiecesKeepTheirMediaAndTitlesOnce) {
  Doc doc = Doc::fixture("split_container_25.fcpxml");
  const auto entries = validate_constraints(doc.st, doc.root(), true);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source_start_frames, SrcFrames(750));  // 30 s, the container's own start
  ProcessedTitles processed;
  // Container time 30-34 s and 35-50 s.
  auto pieces = cut(doc, entries[0].elem, {{0, 750, 100, "_01"}, {100, 875, 375, "_02"}}, &processed);
  const xmlNode* p1 = pieces[0].get();
  const xmlNode* p2 = pieces[1].get();
  // The first piece begins where the container did.
  EXPECT_EQ(attrs_of(p1), "format=r1 tcFormat=NDF name=interview_01 offset=0s duration=10000/2500s start=75000/2500s");
  EXPECT_EQ(core::get_attr(p2, "start"), "87500/2500s");
  EXPECT_EQ(child_tags(p1), "video");
  EXPECT_EQ(child_tags(p2), "video title");
  // Media time 3600 s + (30 s - 0 s) and 3600 s + 35 s.
  EXPECT_EQ(times_of(core::first_child_element(p1, "video")), "75000/2500s 9075000/2500s 10000/2500s");
  EXPECT_EQ(times_of(core::first_child_element(p2, "video")), "87500/2500s 9087500/2500s 37500/2500s");
  // The title played at container time 36 s, and still does.
  EXPECT_EQ(times_of(core::first_child_element(p2, "title")), "90000/2500s 9000000/2500s 3s");
  EXPECT_EQ(core::get_attr(core::first_descendant(p2, "text-style-def"), "id"), "ts1_c02_1");
  rebuild_spine(doc, pieces, 475);
  EXPECT_EQ(test_support::dtd_errors(doc.doc(), "1.13"), "");
}

// A container whose start lies between the sequence's frames, past its
// nearest frame (25p media's hour, 3600 s, in 29.97p: frame 107892 is
// 3.6 ms before it) or before it (1 s: frame 30 is 1 ms after it). Its
// pieces are counted from its own start, as its clip entry counts its
// frames: the first keeps the start as written, each later one begins a
// whole number of frames past it, so pieces that meet play nothing twice;
// what it holds is cut at each piece's first moment, and its title, 120
// frames past its start, keeps its place 20 frames into the second piece.
TEST(ClipSplitting, ContainerPiecesBetweenFramesCountFromTheContainersStart) {
  const Rational frame(1001, 30000);
  for (const auto& [start_text, first_frame] : {std::pair<std::string, Frames>{"3600s", 107892}, {"1s", 30}}) {
    SCOPED_TRACE(start_text);
    const Rational own_start = detail::fcp_time_to_fraction(start_text);
    const std::string title_offset = detail::reduced_time_text(own_start + Rational(120) * frame);
    const std::string held = "offset=\"" + start_text + "\" start=\"10s\" duration=\"300300/30000s\"";
    const std::string spine = "<clip offset=\"0s\" name=\"hour\" start=\"" + start_text +
                              "\" duration=\"300300/30000s\" format=\"r4\" tcFormat=\"NDF\">"
                              "<video ref=\"r2\" name=\"picture\" " +
                              held + "/>" + "<audio ref=\"r2\" name=\"sound\" role=\"dialogue\" " + held + "/>" +
                              "<title ref=\"r3\" lane=\"1\" offset=\"" + title_offset +
                              "\" name=\"t\" start=\"0s\" duration=\"30030/30000s\"/></clip>";
    Doc doc(timeline_xml({.resources = "<format id=\"r4\" name=\"FFVideoFormat1080p25\" frameDuration=\"100/2500s\"/>",
                          .spine = spine}));
    const auto entries = validate_constraints(doc.st, doc.root(), true);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].source_start_frames, SrcFrames(first_frame));
    ProcessedTitles processed;
    // Frames [0, 100) and [100, 250) meet; [260, 300) follows a removed stretch.
    auto pieces =
        cut(doc, entries[0].elem,
            {{0, first_frame, 100, "_01"}, {100, first_frame + 100, 150, "_02"}, {250, first_frame + 260, 40, "_03"}},
            &processed);
    EXPECT_EQ(core::get_attr(pieces[0].get(), "start"), start_text);
    const Frames into[] = {0, 100, 260};
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const xmlNode* piece = pieces[k].get();
      SCOPED_TRACE(k);
      const Rational start = detail::fcp_time_to_fraction(core::get_attr(piece, "start"));
      EXPECT_EQ(start, own_start + Rational(into[k]) * frame);
      for (const char* name : {"picture", "sound"}) {
        const xmlNode* held = child_named(piece, name == std::string("picture") ? "video" : "audio", name);
        ASSERT_NE(held, nullptr) << name;
        EXPECT_EQ(detail::fcp_time_to_fraction(core::get_attr(held, "offset")), start) << name;
        EXPECT_EQ(detail::fcp_time_to_fraction(core::get_attr(held, "start")), Rational(10) + Rational(into[k]) * frame)
            << name;
      }
    }
    EXPECT_EQ(detail::fcp_time_to_fraction(core::get_attr(pieces[0].get(), "start")) + Rational(100) * frame,
              detail::fcp_time_to_fraction(core::get_attr(pieces[1].get(), "start")))
        << "the pieces that meet play a moment twice";
    const xmlNode* title = child_named(pieces[1].get(), "title", "t");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(core::get_attr(title, "offset"), title_offset);
    rebuild_spine(doc, pieces, 290);
    EXPECT_EQ(test_support::dtd_errors(doc.doc(), "1.11"), "");
  }
}

TEST(ClipSplitting, AttributeOrderAndNames) {
  Doc doc(timeline_xml({.spine =
      "<asset-clip ref=\"r2\" offset=\"0s\" name=\"n\" start=\"0s\" duration=\"10s\" format=\"r1\" tcFormat=\"NDF\"/>"
      "<asset-clip ref=\"r2\" offset=\"10s\" duration=\"10s\"/><asset-clip ref=\"r2\" offset=\"20s\" name=\"\" duration=\"10s\"/>"
      "<gap offset=\"30s\" duration=\"5s\" start=\"3600s\"><video ref=\"r2\" lane=\"1\" offset=\"3600s\" duration=\"5s\"/></gap>"
      "<mc-clip offset=\"35s\" duration=\"5s\"/>"}));
  const auto clips = core::child_elements(primary_spine(doc.st));
  struct Case {
    std::size_t clip;
    std::optional<std::string> suffix;
    Frames start;
    const char* attrs;
  } cases[] = {
      {0, "_03", 0, "ref=r2 format=r1 tcFormat=NDF name=n_03 offset=60060/30000s duration=30030/30000s start=0s"},
      {0, "", 5, "ref=r2 format=r1 tcFormat=NDF name=n offset=60060/30000s duration=30030/30000s start=5005/30000s"},
      {1, std::nullopt, 0, "ref=r2 name=clip offset=60060/30000s duration=30030/30000s start=0s"},
      {1, "_1", 0, "ref=r2 name=clip_1 offset=60060/30000s duration=30030/30000s start=0s"},
      {2, "_2", 0, "ref=r2 name=_2 offset=60060/30000s duration=30030/30000s start=0s"},
      {3, "_4", 7, "name=clip_4 offset=60060/30000s duration=30030/30000s start=7007/30000s"},
      {4, std::nullopt, 7, "name=clip offset=60060/30000s duration=30030/30000s start=7007/30000s"},
  };
  for (const Case& c : cases) {
    ClipSource source(original_of(clips[c.clip]));
    const auto piece = split_clip(doc.st, source,
                                  {.kind = *clip_kind_of(core::node_name(clips[c.clip])),
                                   .new_offset_frames = SeqFrames(60),
                                   .new_start_frames = SrcFrames(c.start),
                                   .new_duration_frames = SeqFrames(30),
                                   .name_suffix = c.suffix});
    EXPECT_EQ(attrs_of(piece.get()), c.attrs);
  }
}

// Starts of asset-clip pieces follow the conform of the first conform-rate
// child; a title's offset snaps to the measured grid of its parent's
// source; less than one frame of overlap writes nothing. The piece asked
// to start at 2 s starts at 2.002 s on its grid, and what it carries is
// counted from there: the title and audio that begin 1 s into the piece
// play exactly 1 s after its first frame (3.002 s of its time, not 3 s).
TEST(ClipSplitting, GridsOfASourceAtAnotherRate) {
  const std::string resources =
      "<format id=\"f2\" frameDuration=\"1001/30000s\"/>"
      "<asset id=\"src\" name=\"s\" start=\"0s\" duration=\"3600s\" format=\"f2\"/>";
  const std::string connected =
      "<title ref=\"r3\" lane=\"1\" offset=\"3s\" name=\"t\" start=\"0s\" duration=\"2s\"/>"
      "<audio ref=\"src\" lane=\"-1\" offset=\"3s\" name=\"a\" duration=\"2s\"/>"
      "<title ref=\"r3\" lane=\"2\" offset=\"11.99s\" name=\"sliver\" duration=\"2s\"/>"
      // Begin before the piece: from 1.5 s (its own 5.005 s) for 3 s, and
      // from 1 s for 1.01 s, which leaves 0.01 s on the piece.
      "<audio ref=\"src\" lane=\"-2\" offset=\"1.5s\" name=\"early\" start=\"150150/30000s\" duration=\"3s\"/>"
      "<audio ref=\"src\" lane=\"-3\" offset=\"1s\" name=\"grazing\" start=\"0s\" duration=\"1.01s\"/>";
  struct Case {
    const char* name;
    std::string children;
    const char* start;         // the piece's start for 120 frames (2 s)
    const char* title_offset;  // snapped on a measured cell, else floored
  } cases[] = {
      {"conform on", "<conform-rate scaleEnabled=\"1\"/>" + connected, "1001/500s", "89089/30000s"},
      {"conform off", "<conform-rate scaleEnabled=\"0\"/>" + connected, "1001/500s", "1501/500s"},
      {"no conform-rate", connected, "1001/500s", "1501/500s"},
      {"conform-rate after the title", connected + "<conform-rate scaleEnabled=\"1\"/>", "1001/500s", "1501/500s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc(timeline_xml({.frame_duration = "100/6000s", .resources = resources,
                          .spine = "<asset-clip ref=\"src\" offset=\"0s\" name=\"c\" duration=\"20s\">" + c.children +
                                   "</asset-clip>"}));
    ClipSource source(original_of(doc.find("asset-clip", "name", "c")));
    const auto piece = split_clip(
        doc.st, source,
        {.kind = ClipKind::asset_clip, .new_start_frames = SrcFrames(120), .new_duration_frames = SeqFrames(600)});
    EXPECT_EQ(core::get_attr(piece.get(), "start"), c.start);
    EXPECT_EQ(times_of(child_named(piece.get(), "title", "t")), std::string(c.title_offset) + " 0s 120/60s");
    EXPECT_EQ(times_of(child_named(piece.get(), "audio", "a")), "1501/500s 0s 120/60s");
    // 11.99 s to the piece's end at 12 s: under a frame, not written.
    EXPECT_EQ(child_named(piece.get(), "title", "sliver"), nullptr);
    // Cut to the piece's first frame (2.002 s of its time), its own start
    // 0.5 s later (5.505 s, floored to 330/60), 2.5 s left; 2 s to 2.01 s
    // is under a frame, not written.
    EXPECT_EQ(times_of(child_named(piece.get(), "audio", "early")), "1001/500s 330/60s 150/60s");
    EXPECT_EQ(child_named(piece.get(), "audio", "grazing"), nullptr);
  }
}

// Two containers at 25 fps, each cut at 35 s of its own time (which
// begins at 30 s): one whose storyline is an audio item with a start of its
// own, one whose storyline is a nested clip with a start of its own that
// holds a video and an audio. Each piece plays the audio's media of the
// same moment; the nested clip is cut in the container's time, its start
// moving on as far, and what it holds is cut in its own time, each item
// still playing its media where it did (the audio's 167-177 s stays there).
TEST(ClipSplitting, ContainerPiecesKeepTheMediaTimesOfWhatTheyHold) {
  Doc doc(timeline_xml(
      {.frame_duration = "100/2500s",
       .spine =
           "<clip offset=\"0s\" name=\"voice\" start=\"30s\" duration=\"20s\" format=\"r1\" tcFormat=\"NDF\">"
           "<audio ref=\"r2\" offset=\"10s\" name=\"lav\" start=\"10s\" duration=\"60s\" role=\"dialogue\"/></clip>"
           "<clip offset=\"20s\" name=\"camera\" start=\"30s\" duration=\"20s\" format=\"r1\" tcFormat=\"NDF\">"
           "<clip offset=\"30s\" name=\"cutaway\" start=\"200s\" duration=\"20s\">"
           "<video ref=\"r2\" offset=\"200s\" start=\"3630s\" duration=\"20s\"/>"
           "<audio ref=\"r2\" lane=\"-1\" offset=\"200s\" name=\"room\" start=\"162s\" duration=\"20s\"/>"
           "</clip></clip>"}));
  const auto containers = core::child_elements(primary_spine(doc.st));
  ASSERT_EQ(containers.size(), 2u);
  ProcessedTitles processed;
  auto pieces = cut(doc, containers[0], {{0, 750, 125, "_01"}, {125, 875, 375, "_02"}}, &processed);
  for (auto& p : cut(doc, containers[1], {{500, 750, 125, "_01"}, {625, 875, 375, "_02"}}, &processed))
    pieces.push_back(std::move(p));
  struct Expected {
    const char* lav;
    const char* cutaway;
    const char* video;
    const char* room;
  } expected[] = {
      {"ref=r2 offset=75000/2500s name=lav start=75000/2500s duration=12500/2500s role=dialogue",
       "offset=30s name=cutaway start=200s duration=12500/2500s", "200s 3630s 12500/2500s", "200s 162s 12500/2500s"},
      {"ref=r2 offset=87500/2500s name=lav start=87500/2500s duration=37500/2500s role=dialogue",
       "offset=87500/2500s name=cutaway start=512500/2500s duration=37500/2500s",
       "512500/2500s 9087500/2500s 37500/2500s", "512500/2500s 417500/2500s 37500/2500s"},
  };
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(attrs_of(child_named(pieces[k].get(), "audio", "lav")), expected[k].lav);
    const xmlNode* cutaway = child_named(pieces[2 + k].get(), "clip", "cutaway");
    EXPECT_EQ(attrs_of(cutaway), expected[k].cutaway);
    EXPECT_EQ(times_of(core::first_child_element(cutaway, "video")), expected[k].video);
    EXPECT_EQ(times_of(child_named(cutaway, "audio", "room")), expected[k].room);
  }
  rebuild_spine(doc, pieces, 1000);
  EXPECT_EQ(test_support::dtd_errors(doc.doc(), "1.11"), "");
}

// A ranged item cut to a piece that shows 10-14 s of a clip whose own time
// begins at 2 s (25 fps): what lies in the piece keeps its texts, what
// crosses an edge is cut there, what lies outside (or only touches) goes;
// an item without a start or a duration reaches the clip's edge, and on a
// piece the piece's edge, which its absence still says; one of no length
// stays where the piece shows its point.
TEST(RangedItems, CutToTheStretchAPieceShows) {
  Doc doc(timeline_xml({.frame_duration = "100/2500s"}));
  struct Case {
    const char* item;
    const char* result;  // "gone" when the piece must not keep it
  } cases[] = {
      {"<keyword start=\"11s\" duration=\"2s\" value=\"k\"/>", "<keyword start=\"11s\" duration=\"2s\" value=\"k\"/>"},
      {"<keyword start=\"8s\" duration=\"10s\" value=\"k\"/>",
       "<keyword start=\"25000/2500s\" duration=\"10000/2500s\" value=\"k\"/>"},
      {"<rating start=\"13s\" duration=\"3s\" value=\"reject\"/>",
       "<rating start=\"13s\" duration=\"2500/2500s\" value=\"reject\"/>"},
      {"<keyword start=\"14s\" duration=\"1s\" value=\"k\"/>", "gone"},
      {"<keyword start=\"9s\" duration=\"1s\" value=\"k\"/>", "gone"},
      {"<keyword value=\"whole\"/>", "<keyword value=\"whole\"/>"},
      {"<keyword duration=\"10s\" value=\"k\"/>", "<keyword duration=\"5000/2500s\" value=\"k\"/>"},
      {"<keyword duration=\"5s\" value=\"k\"/>", "gone"},
      {"<keyword start=\"12s\" value=\"k\"/>", "<keyword start=\"12s\" value=\"k\"/>"},
      {"<keyword start=\"5s\" value=\"k\"/>", "<keyword start=\"25000/2500s\" value=\"k\"/>"},
      {"<keyword start=\"14s\" value=\"k\"/>", "gone"},
      {"<analysis-marker start=\"10s\" duration=\"0s\"><shot-type value=\"group\"/></analysis-marker>",
       "<analysis-marker start=\"10s\" duration=\"0s\"><shot-type value=\"group\"/></analysis-marker>"},
      {"<rating start=\"14s\" duration=\"0s\" value=\"favorite\"/>", "gone"},
      {"<keyword start=\"10.01s\" duration=\"1s\" value=\"k\"/>",
       "<keyword start=\"10.01s\" duration=\"1s\" value=\"k\"/>"},
      {"<keyword start=\"13.5s\" duration=\"1s\" value=\"k\"/>",
       "<keyword start=\"13.5s\" duration=\"1/2s\" value=\"k\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Doc item(c.item);
    const bool kept = detail::cut_ranged_item(doc.st, item.root(), Rational(2), Rational(10), Rational(14));
    EXPECT_EQ(kept ? node_xml(item.root()) : std::string("gone"), c.result);
    if (!kept) {
      EXPECT_EQ(node_xml(item.root()), c.item);
    }
  }
}

TEST(ConnectedClips, OverlapAndTheWholeFramePath) {
  Doc doc(timeline_xml({}));
  Doc clips("<r><title name=\"inside\" lane=\"1\" offset=\"100100/30000s\" start=\"5005/30000s\" duration=\"30030/30000s\"/>"
            "<title name=\"before\" lane=\"1\" offset=\"90090/30000s\" start=\"0s\" duration=\"30030/30000s\"/>"
            "<title name=\"after\" lane=\"1\" offset=\"190190/30000s\" duration=\"30030/30000s\"/>"
            "<title name=\"touching\" lane=\"1\" offset=\"70070/30000s\" duration=\"30030/30000s\"/>"
            "<title name=\"off-grid\" lane=\"1\" offset=\"199.98s\" duration=\"1s\"/>"
            "<title name=\"no duration\" lane=\"1\" offset=\"0s\"/></r>");
  auto adjust = [&](const char* name) {
    auto r = adjust_connected_clip(doc.st, clips.find("title", "name", name), SrcFrames(100), SrcFrames(100), "x");
    return r ? times_of(r->get()) : std::string("absent");
  };
  // The piece shows source frames [100, 200).
  EXPECT_EQ(adjust("inside"), "100100/30000s 5005/30000s 30030/30000s");
  EXPECT_EQ(adjust("before"), "100100/30000s 10010/30000s 20020/30000s");
  EXPECT_EQ(adjust("after"), "190190/30000s 0s 10010/30000s");
  EXPECT_EQ(adjust("touching"), "absent");
  // 199.98 s rounds to frame 5994, past the piece: nothing to write.
  EXPECT_EQ(adjust_connected_clip(doc.st, clips.find("title", "name", "off-grid"), SrcFrames(5900), SrcFrames(93))
                .has_value(),
            false);
  EXPECT_THROW(adjust("no duration"), core::TimeTextError);
}

// scale_child_durations on its own: the children of a container whose own
// time runs 30-50 s, cut to 35-40 s at 25 fps. What plays over the whole
// stretch is cut at both ends, what begins inside it keeps its offset and
// start, what lies inside it keeps its text, what lies outside goes, and a
// child without a duration runs on to the container's end. What a gap
// holds (the sound connected to it) stays as it was.
TEST(ContainerRetiming, ChildrenOfAPieceKeepTheContainersTime) {
  Doc doc(timeline_xml({.frame_duration = "100/2500s"}));
  Doc container(
      "<clip start=\"30s\" duration=\"20s\">"
      "<video name=\"across\" ref=\"v\" offset=\"0s\" start=\"3600s\" duration=\"100s\"/>"
      "<audio name=\"late\" ref=\"a\" offset=\"38s\" start=\"10s\" duration=\"60s\"/>"
      "<audio name=\"before\" ref=\"a\" offset=\"0s\" duration=\"35s\"/>"
      "<gap name=\"inside\" offset=\"36s\" duration=\"1s\"><audio offset=\"0s\" start=\"4s\" duration=\"9s\"/></gap>"
      "<video name=\"open\" ref=\"v\" start=\"1s\"/>"
      "<title name=\"other\" offset=\"9s\" start=\"1s\" duration=\"2s\"/></clip>");
  struct Case {
    const char* name;
    const char* result;  // the copy as cut, or "gone"
  } cases[] = {
      {"across",
       "<video name=\"across\" ref=\"v\" offset=\"87500/2500s\" start=\"9087500/2500s\" "
       "duration=\"12500/2500s\"/>"},
      {"late", "<audio name=\"late\" ref=\"a\" offset=\"38s\" start=\"10s\" duration=\"5000/2500s\"/>"},
      {"before", "gone"},
      {"inside",
       "<gap name=\"inside\" offset=\"36s\" duration=\"1s\"><audio offset=\"0s\" start=\"4s\" "
       "duration=\"9s\"/></gap>"},
      {"open",
       "<video name=\"open\" ref=\"v\" start=\"90000/2500s\" offset=\"87500/2500s\" "
       "duration=\"12500/2500s\"/>"},
      {"other", "<title name=\"other\" offset=\"9s\" start=\"1s\" duration=\"2s\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const xmlNode* original = nullptr;
    for (const xmlNode* child : core::child_elements(container.root()))
      if (core::get_attr(child, "name") == c.name) original = child;
    ASSERT_NE(original, nullptr);
    core::XmlNodePtr copy = core::deep_copy(original, nullptr);
    const bool kept =
        detail::scale_child_durations(doc.st, original, copy.get(), {Rational(35), Rational(40)}, Rational(50));
    EXPECT_EQ(kept ? node_xml(copy.get()) : std::string("gone"), c.result);
    if (!kept) {
      EXPECT_EQ(node_xml(copy.get()), node_xml(original));
    }
  }
}

// What the audio and the video a container wraps hold, through a piece
// that shows 10-30 s of the container's time at 25 fps: the audio's fade-in
// goes (the piece does not start its sound), and each title held is
// judged by its own times, however far the children after the fade moved
// up: A (2-6 s) is on no copy, B (20-24 s) whole; on the video, a title
// over the piece's head is cut to it. A title is cut to what the piece's
// picture shows even where the audio's sound reaches further (a J cut's
// lead on the piece).
TEST(ContainerRetiming, TitlesHeldKeepTheirOwnTimes) {
  Doc doc(timeline_xml({.frame_duration = "100/2500s"}));
  Doc container(
      "<clip duration=\"40s\">"
      "<audio name=\"voice\" ref=\"a\" offset=\"0s\" start=\"3600s\" duration=\"40s\">"
      "<adjust-volume><param name=\"amount\"><fadeIn type=\"easeIn\" duration=\"1s\"/></param></adjust-volume>"
      "<title name=\"A\" lane=\"1\" offset=\"3602s\" start=\"3600s\" duration=\"4s\"/>"
      "<title name=\"B\" lane=\"1\" offset=\"3620s\" start=\"3600s\" duration=\"4s\"/></audio>"
      "<video name=\"picture\" ref=\"v\" offset=\"0s\" start=\"0s\" duration=\"40s\">"
      "<note>kept</note><title name=\"C\" lane=\"1\" offset=\"8s\" start=\"1s\" duration=\"4s\"/></video></clip>");
  struct Case {
    const char* name;
    detail::OwnStretch window;  // what the child plays
    const char* result;
  } cases[] = {
      {"voice",
       {Rational(10), Rational(30)},
       "<audio name=\"voice\" ref=\"a\" offset=\"25000/2500s\" start=\"9025000/2500s\" duration=\"50000/2500s\">"
       "<title name=\"B\" lane=\"1\" offset=\"3620s\" start=\"3600s\" duration=\"4s\"/></audio>"},
      // A lead of 5 s before the picture: the sound reaches A's end, A
      // shows on no frame of the piece.
      {"voice",
       {Rational(5), Rational(30)},
       "<audio name=\"voice\" ref=\"a\" offset=\"12500/2500s\" start=\"9012500/2500s\" duration=\"62500/2500s\">"
       "<title name=\"B\" lane=\"1\" offset=\"3620s\" start=\"3600s\" duration=\"4s\"/></audio>"},
      {"picture",
       {Rational(10), Rational(30)},
       "<video name=\"picture\" ref=\"v\" offset=\"25000/2500s\" start=\"25000/2500s\" duration=\"50000/2500s\">"
       "<note>kept</note><title name=\"C\" lane=\"1\" offset=\"25000/2500s\" start=\"7500/2500s\" "
       "duration=\"5000/2500s\"/></video>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + c.window.from.to_string());
    const xmlNode* original = nullptr;
    for (const xmlNode* child : core::child_elements(container.root()))
      if (core::get_attr(child, "name") == c.name) original = child;
    ASSERT_NE(original, nullptr);
    core::XmlNodePtr copy = core::deep_copy(original, nullptr);
    ASSERT_TRUE(detail::scale_child_durations(doc.st, original, copy.get(), c.window, Rational(40),
                                              detail::OwnStretch{Rational(10), Rational(30)}));
    EXPECT_EQ(node_xml(copy.get()), c.result);
  }
}

// An item's own time counted from a start between the sequence's frames:
// each frame's time is the start plus whole frames, written as the start
// at the first, and read back to the same frame, a start half a frame off
// the grid included (read as a plain time, every second frame of it
// would round onto its neighbour). A start on the frames, or none, counts
// from zero as the frame conversions do.
TEST(ContainerRetiming, AnItemsOwnTimeCountsFromItsStart) {
  struct Case {
    const char* frame_duration;
    std::optional<std::string> start;
    Frames first;             // the start rounded to a frame
    Rational shift;           // how far frame 0 lies from zero
    const char* second_text;  // frame first + 1 as text
  } cases[] = {
      {"1001/30000s", "3600s", 107892, Rational(9, 2500), "108001001/30000s"},
      {"1001/24000s", "3600s", 86314, Rational(-157, 12000), "86401001/24000s"},
      {"100/2500s", "1/50s", 0, Rational(1, 50), "3/50s"},
      {"100/2500s", "3600s", 90000, Rational(), "9000100/2500s"},
      {"1001/30000s", std::nullopt, 0, Rational(), "1001/30000s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.frame_duration) + " " + c.start.value_or("none"));
    Doc doc(timeline_xml({.frame_duration = c.frame_duration}));
    const detail::OwnTime own(doc.st, c.start);
    EXPECT_EQ(own.shift(), c.shift);
    EXPECT_EQ(own.text_of(SrcFrames(c.first + 1)), c.second_text);
    if (!c.shift.is_zero()) {
      EXPECT_EQ(own.text_of(SrcFrames(c.first)), *c.start);
    }
    for (Frames f = c.first - 3; f < c.first + 40; ++f) {
      EXPECT_EQ(own.time_of(SrcFrames(f)), Rational(f) * doc.st.frame.duration() + c.shift) << f;
      EXPECT_EQ(own.frame_at(own.text_of(SrcFrames(f))), SrcFrames(f)) << f;
    }
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
