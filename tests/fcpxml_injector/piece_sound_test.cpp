// The sound of a piece where the storyline cuts do not reach it from the
// command line: a connected clip's split edit and fades cut by the
// connected-clip adjustment, and what a clip container's pieces re-time
// inside themselves (a nested clip with a split edit, audio with fades).
// Only the pieces at an edge of the sound carry the lead, the tail and the
// fade there; a piece that stands for the whole keeps the original texts.
#include <gtest/gtest.h>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/clip_splitting.hpp"
#include "fcpxml_injector/timeline/connected_clips.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/validation.hpp"
#include "timeline_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using test_support::Doc;
using test_support::timeline_xml;

const char* const FADES =
    "<adjust-volume><param name=\"amount\"><fadeIn duration=\"5/25s\"/><fadeOut duration=\"5/25s\"/>"
    "</param></adjust-volume>";

// "audioStart audioDuration in|out": what a piece says of its sound ("-"
// for an attribute it does not have).
std::string sound_of_piece(const xmlNode* n) {
  std::string fades;
  for (const xmlNode* volume : core::child_elements(n, "adjust-volume")) {
    if (core::first_descendant(volume, "fadeIn")) fades += "in";
    if (core::first_descendant(volume, "fadeOut")) fades += "out";
  }
  return core::get_attr(n, "audioStart").value_or("-") + " " + core::get_attr(n, "audioDuration").value_or("-") + " " +
         (fades.empty() ? "-" : fades);
}

// A clip connected at 2 s for 4 s of its own time from 10 s, its sound
// from 9 s for 6 s (a second of lead and of tail), cut to stretches of its
// parent at 25 fps.
TEST(PieceSound, AConnectedClipsPiecesShareItsSplitEditAndFades) {
  Doc doc(timeline_xml({.frame_duration = "100/2500s",
                        .spine = "<asset-clip ref=\"r2\" offset=\"0s\" name=\"talk\" start=\"0s\" duration=\"20s\">"
                                 "<asset-clip ref=\"r2\" lane=\"1\" offset=\"2s\" name=\"b\" start=\"10s\" "
                                 "duration=\"4s\" audioStart=\"9s\" audioDuration=\"6s\">" +
                                 std::string(FADES) + "</asset-clip></asset-clip>"}));
  const xmlNode* conn = doc.find("asset-clip", "name", "b");
  const std::string before = test_support::node_xml(conn);
  struct Row {
    Frames start, duration;  // the parent's piece, in frames
    const char* sound;
  } rows[] = {
      {0, 75, "9s 2/1s in"},        // [0, 3 s): its first second and the lead
      {75, 50, "- - -"},            // [3, 5 s): sound as long as the picture
      {125, 75, "13/1s 2/1s out"},  // [5, 8 s): its last second and the tail
      {0, 250, "9s 6s inout"},      // the whole of it: as it was
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    const auto piece = adjust_connected_clip(doc.st, conn, SrcFrames(row.start), SrcFrames(row.duration));
    ASSERT_TRUE(piece);
    EXPECT_EQ(sound_of_piece(piece->get()), row.sound);
  }
  EXPECT_EQ(test_support::node_xml(conn), before);
}

// A container over 10 s holding a nested clip (sound from 1 s to 9 s,
// fades) with its own audio, and audio of its own (fades), cut into
// [0, 4 s), [4, 6 s) and [6, 10 s).
TEST(PieceSound, ContainerPiecesShareTheSoundOfWhatTheyReTime) {
  const std::string audio =
      "<audio ref=\"r2\" offset=\"0s\" start=\"0s\" duration=\"10s\">" + std::string(FADES) + "</audio>";
  Doc doc(
      timeline_xml({.version = "1.11",
                    .frame_duration = "100/2500s",
                    .spine = "<clip offset=\"0s\" name=\"box\" duration=\"10s\">"
                             "<clip offset=\"0s\" name=\"inner\" start=\"0s\" duration=\"10s\" audioStart=\"1s\" "
                             "audioDuration=\"8s\">" +
                             std::string(FADES) + "<video ref=\"r2\" offset=\"0s\" start=\"0s\" duration=\"10s\"/>" +
                             audio + "</clip>" + audio + "</clip>"}));
  xmlNode* box = doc.find("clip", "name", "box");
  ClipSource source(original_of(box));
  struct Row {
    Frames start, duration;
    const char* inner;        // the nested clip
    const char* inner_audio;  // the nested clip's audio
    const char* own_audio;    // the container's audio
  } rows[] = {
      {0, 100, "1s 3/1s in", "- - in", "- - in"},
      {100, 50, "- - -", "- - -", "- - -"},
      {150, 100, "6/1s 3/1s out", "- - out", "- - out"},
  };
  std::vector<core::XmlNodePtr> pieces;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    pieces.push_back(split_clip(doc.st, source,
                                {.kind = ClipKind::clip,
                                 .new_offset_frames = SeqFrames(row.start),
                                 .new_start_frames = SrcFrames(row.start),
                                 .new_duration_frames = SeqFrames(row.duration)}));
    const xmlNode* inner = core::first_child_element(pieces.back().get(), "clip");
    EXPECT_EQ(sound_of_piece(inner), row.inner);
    EXPECT_EQ(sound_of_piece(core::first_child_element(inner, "audio")), row.inner_audio);
    EXPECT_EQ(sound_of_piece(core::first_child_element(pieces.back().get(), "audio")), row.own_audio);
  }
  xmlNode* spine = primary_spine(doc.st);
  core::remove_node(box);
  for (auto& p : pieces) core::append_child(spine, std::move(p));
  EXPECT_EQ(test_support::dtd_errors(doc.doc(), "1.11"), "");
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
