// The sound of a piece where the storyline cuts do not reach it from the
// command line: a connected clip's split edit and fades cut by the
// connected-clip adjustment, what a clip container's pieces re-time
// inside themselves (a nested clip with a split edit, audio with fades),
// what a connected clip with a split edit holds, and the fades of a
// clip's audio components, each at the edges of its own sound. Only the
// pieces at an edge of the sound carry the lead, the tail and the fade
// there; a piece that stands for the whole keeps the original texts; a
// piece no fade is left on keeps no empty parameter.
#include <gtest/gtest.h>

#include "core/xml.hpp"
#include "fcpxml_injector/timeline/clip_splitting.hpp"
#include "fcpxml_injector/timeline/connected_clips.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/piece_sound.hpp"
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

// A compound clip of 23.976 fps media in 25p whose sound leads its picture
// from the first moment of its own time (a J cut: picture from 0.459 s,
// sound from 0 s), cut into [0, 4 s) and [4, 10 s) of its picture. Its
// start lies between sequence frames: the first piece keeps it, so it
// opens on the clip's first moment and not on one before, and its sound
// still starts at 0 s of that time: never before it. The second begins
// exactly where the first ends, 4 s past that start.
TEST(PieceSound, ACompoundClipsLeadNeverStartsBeforeItsOwnTime) {
  Doc doc(timeline_xml({.frame_duration = "100/2500s",
                        .spine = "<clip offset=\"0s\" name=\"box\" start=\"11011/24000s\" duration=\"10s\" "
                                 "audioStart=\"0s\" audioDuration=\"251011/24000s\">"
                                 "<video ref=\"r2\" offset=\"0s\" start=\"0s\" duration=\"20s\">"
                                 "<audio ref=\"r2\" lane=\"-1\" offset=\"0s\" start=\"0s\" duration=\"20s\"/>"
                                 "</video></clip>"}));
  xmlNode* box = doc.find("clip", "name", "box");
  ClipSource source(original_of(box));
  struct Row {
    Frames start, duration;  // in the clip's own time, in sequence frames
    const char* piece_start;
    const char* sound;
  } rows[] = {
      {11, 100, "11011/24000s", "0s 107011/24000s -"},  // the lead: 0.459 s, from 0 s of its own time
      {111, 150, "107011/24000s", "- - -"},             // its sound ends with its picture
  };
  std::vector<core::XmlNodePtr> pieces;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    pieces.push_back(split_clip(doc.st, source,
                                {.kind = ClipKind::clip,
                                 .new_offset_frames = SeqFrames(row.start - 11),
                                 .new_start_frames = SrcFrames(row.start),
                                 .new_duration_frames = SeqFrames(row.duration)}));
    EXPECT_EQ(core::get_attr(pieces.back().get(), "start").value_or("-"), row.piece_start);
    EXPECT_EQ(sound_of_piece(pieces.back().get()), row.sound);
  }
  xmlNode* spine = primary_spine(doc.st);
  core::remove_node(box);
  for (auto& p : pieces) core::append_child(spine, std::move(p));
  EXPECT_EQ(test_support::dtd_errors(doc.doc(), "1.11"), "");
}

// A 20 s clip whose own level fades, with four channels: one trimmed to
// [2 s, 14 s) of its time, one whole, one given only a length (5 s from
// the clip's sound), one trimmed to a range outside the clip's sound,
// which then fades where the clip's does. Cut into four stretches.
TEST(PieceSound, EachSoundOfAClipFadesAtItsOwnEdges) {
  const auto channel = [](const std::string& ch, const std::string& range) {
    return "<audio-channel-source srcCh=\"" + ch + "\"" + range + "><adjust-volume>" +
           "<param name=\"amount\"><fadeIn duration=\"1s\"/><fadeOut duration=\"1s\"/></param>" +
           "</adjust-volume></audio-channel-source>";
  };
  Doc doc(timeline_xml({.frame_duration = "100/2500s",
                        .spine = "<asset-clip ref=\"r2\" offset=\"0s\" name=\"talk\" start=\"0s\" duration=\"20s\">" +
                                 std::string(FADES) + channel("1", " start=\"2s\" duration=\"12s\"") +
                                 channel("2", "") + channel("3", " duration=\"5s\"") +
                                 channel("4", " start=\"30s\" duration=\"2s\"") + "</asset-clip>"}));
  const xmlNode* clip = doc.find("asset-clip", "name", "talk");
  // What fades are left: the clip's own, then each channel's.
  const auto left = [](const xmlNode* piece) {
    std::string out;
    const auto say = [&](const std::string& name, const xmlNode* holder) {
      const xmlNode* volume = core::first_child_element(holder, "adjust-volume");
      out += name + ":" + (core::first_descendant(volume, "fadeIn") ? "in" : "") +
             (core::first_descendant(volume, "fadeOut") ? "out" : "") + " ";
    };
    say("own", piece);
    for (const xmlNode* c : core::child_elements(piece, "audio-channel-source")) say(*core::get_attr(c, "srcCh"), c);
    return out;
  };
  struct Row {
    Frames start, length;
    const char* left;
  } rows[] = {
      {0, 75, "own:in 1:in 2:in 3:in 4:in "},
      {75, 175, "own: 1: 2: 3:out 4: "},
      {250, 150, "own: 1:out 2: 3: 4: "},
      {400, 100, "own:out 1: 2:out 3: 4:out "},
      {0, 500, "own:inout 1:inout 2:inout 3:inout 4:inout "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    core::XmlNodePtr piece = core::deep_copy(clip, doc.doc());
    share_piece_sound(sound_of(clip),
                      stretch_in_frames(doc.st.frame.duration(), Rational(), SrcFrames(), SrcFrames(500),
                                        SrcFrames(row.start), SrcFrames(row.length)),
                      piece.get());
    EXPECT_EQ(left(piece.get()), row.left);
  }
}

// A piece in the middle of a clip whose fades sit in parameters of every
// kind: a parameter left with nothing but its name goes, with the blank
// before it, and so does a parameter holding only such a parameter; one
// with a value or keyframes stays; an adjustment that keeps an attribute
// stays, closed, and one left with neither a parameter nor an attribute
// goes. A mute's fades stay where they are.
TEST(PieceSound, NoParameterIsLeftSayingNothing) {
  Doc doc(timeline_xml({.frame_duration = "100/2500s",
                        .resources = "<effect id=\"r4\" name=\"Channel EQ\" uid=\"FFAudioUnitEffect.aufx.chqe.appl\"/>",
                        .spine = R"(<asset-clip ref="r2" offset="0s" name="talk" start="0s" duration="20s">
    <adjust-volume amount="-3dB">
        <param name="amount">
            <fadeIn type="easeIn" duration="1s"/>
            <fadeOut type="easeOut" duration="1s"/>
        </param>
    </adjust-volume>
    <audio-channel-source srcCh="1, 2" role="dialogue">
        <adjust-volume>
            <param name="amount">
                <fadeIn type="easeIn" duration="1s"/>
                <keyframeAnimation>
                    <keyframe time="5s" value="-6dB"/>
                </keyframeAnimation>
            </param>
        </adjust-volume>
        <filter-audio ref="r4" name="Channel EQ">
            <param name="Gain" key="1/gain" value="2">
                <fadeIn type="easeIn" duration="1s"/>
            </param>
            <param name="Band">
                <param name="Level">
                    <fadeOut type="easeOut" duration="1s"/>
                </param>
            </param>
            <param name="Q" value="1"/>
        </filter-audio>
        <mute start="4s" duration="1s">
            <fadeIn type="linear" duration="5/25s"/>
        </mute>
    </audio-channel-source>
    <audio-channel-source srcCh="3" role="effects">
        <adjust-volume>
            <param name="amount">
                <fadeOut type="easeOut" duration="1s"/>
            </param>
        </adjust-volume>
    </audio-channel-source>
</asset-clip>)"}));
  const xmlNode* clip = doc.find("asset-clip", "name", "talk");
  core::XmlNodePtr piece = core::deep_copy(clip, doc.doc());
  share_piece_sound(sound_of(clip),
                    stretch_in_frames(doc.st.frame.duration(), Rational(), SrcFrames(), SrcFrames(500), SrcFrames(100),
                                      SrcFrames(100)),
                    piece.get());
  EXPECT_EQ(test_support::node_xml(piece.get()),
            R"(<asset-clip ref="r2" offset="0s" name="talk" start="0s" duration="20s">
    <adjust-volume amount="-3dB"/>
    <audio-channel-source srcCh="1, 2" role="dialogue">
        <adjust-volume>
            <param name="amount">
                <keyframeAnimation>
                    <keyframe time="5s" value="-6dB"/>
                </keyframeAnimation>
            </param>
        </adjust-volume>
        <filter-audio ref="r4" name="Channel EQ">
            <param name="Gain" key="1/gain" value="2"/>
            <param name="Q" value="1"/>
        </filter-audio>
        <mute start="4s" duration="1s">
            <fadeIn type="linear" duration="5/25s"/>
        </mute>
    </audio-channel-source>
    <audio-channel-source srcCh="3" role="effects"/>
</asset-clip>)");
}

// A clip connected at 2 s for 10 s of its own time from 5 s, its sound a
// second longer at each end, holding its audio and video from 0 s; its
// parent cut into [0, 4 s), [4, 10 s) and [10, 20 s). What it holds
// reaches as far as each piece's sound or picture does, whichever is more.
TEST(PieceSound, WhatAConnectedClipHoldsReachesAsFarAsItsSound) {
  Doc doc(timeline_xml({.frame_duration = "100/2500s",
                        .spine = "<asset-clip ref=\"r2\" offset=\"0s\" name=\"host\" start=\"0s\" duration=\"20s\">"
                                 "<clip lane=\"1\" offset=\"2s\" name=\"conn\" start=\"5s\" duration=\"10s\" "
                                 "audioStart=\"4s\" audioDuration=\"12s\">"
                                 "<video ref=\"r2\" offset=\"0s\" start=\"300s\" duration=\"30s\"/>"
                                 "<audio ref=\"r2\" offset=\"0s\" start=\"300s\" duration=\"30s\" role=\"dialogue\"/>"
                                 "</clip></asset-clip>"}));
  ClipSource source(original_of(doc.find("asset-clip", "name", "host")));
  // In seconds, "-" for an attribute it does not have.
  struct Row {
    Frames start, length;
    const char* conn;  // the connected clip: start, duration, audioStart, audioDuration
    const char* held;  // what it holds: offset, start, duration of its video and audio
  } rows[] = {
      {0, 100, "5 2 4 3", "4 304 3, 4 304 3"},  // the lead and its picture
      {100, 150, "7 6 - -", "7 307 6, 7 307 6"},
      {250, 250, "13 2 13 3", "13 313 3, 13 313 3"},  // its picture and the tail
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    const core::XmlNodePtr piece = split_clip(doc.st, source,
                                              {.kind = ClipKind::asset_clip,
                                               .new_offset_frames = SeqFrames(row.start),
                                               .new_start_frames = SrcFrames(row.start),
                                               .new_duration_frames = SeqFrames(row.length)});
    const xmlNode* conn = core::first_child_element(piece.get(), "clip");
    ASSERT_NE(conn, nullptr);
    const auto a = [](const xmlNode* n, const char* name) {
      const auto text = core::get_attr(n, name);
      return text ? detail::fcp_time_to_fraction(*text).to_string() : "-";
    };
    EXPECT_EQ(
        a(conn, "start") + " " + a(conn, "duration") + " " + a(conn, "audioStart") + " " + a(conn, "audioDuration"),
        row.conn);
    std::string held;
    for (const xmlNode* c : core::child_elements(conn))
      held += (held.empty() ? "" : ", ") + a(c, "offset") + " " + a(c, "start") + " " + a(c, "duration");
    EXPECT_EQ(held, row.held);
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
