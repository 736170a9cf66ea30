// The preview's media probe against the real ffprobe on files made here
// with ffmpeg, the reading of its report, and the orientation it gives.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/media_probe.hpp"
#include "testkit.hpp"

namespace quillomark::review_tests {
namespace {

using namespace platform;
namespace fs = std::filesystem;

// ffmpeg's lavfi sources make a 1.5 s 64x48 H.264 clip with AAC sound and a 2 s 16 kHz WAV, so the
// test needs ffmpeg and ffprobe on the machine; the space in the clip's name checks that a path
// with spaces reaches the probe whole.
TEST(MediaProbeTest, ReadsLengthTracksAndSizeFromRealFiles) {
  testkit::TempDir dir;
  const fs::path both = dir / "clip with space.mp4";
  const fs::path sound = dir / "voice.wav";
  testkit::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1.5", "-f", "lavfi", "-i",
                   "sine=frequency=440:duration=1.5", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                   "-shortest", both.string()});
  testkit::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=16000:duration=2", sound.string()});

  FfprobeMediaProbe probe;
  ASSERT_TRUE(probe.ffprobePath().has_value());
  EXPECT_TRUE(fs::path(*probe.ffprobePath()).is_absolute());

  auto video = probe.probe(both);
  ASSERT_TRUE(video.has_value());
  // The encoded clip's length is held to 0.1 s, while the WAV is held to 0.01 s.
  EXPECT_NEAR(video->duration, 1.5, 0.1);
  const MediaTrackInfo* picture = video->firstTrack(MediaKind::video);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->naturalSize, (Size{64, 48}));
  EXPECT_EQ(picture->rotation, 0);
  EXPECT_NE(video->firstTrack(MediaKind::audio), nullptr);

  auto wav = probe.probe(sound);
  ASSERT_TRUE(wav.has_value());
  EXPECT_NEAR(wav->duration, 2.0, 0.01);
  EXPECT_EQ(wav->firstTrack(MediaKind::video), nullptr);
  ASSERT_NE(wav->firstTrack(MediaKind::audio), nullptr);

  // A turned picture: a quarter turn either way covers 48 x 64.
  const fs::path turned = dir / "turned.mp4";
  // A stream copy leaves the pixels untouched and only adds rotate metadata, so naturalSize stays
  // 64x48 and the quarter turn shows up only in the rotation and the transform.
  testkit::ffmpeg({"-i", both.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", turned.string()});
  auto t = probe.probe(turned);
  ASSERT_TRUE(t.has_value());
  const MediaTrackInfo* tv = t->firstTrack(MediaKind::video);
  ASSERT_NE(tv, nullptr);
  EXPECT_TRUE(tv->rotation == 90 || tv->rotation == 270) << tv->rotation;
  // Applied to the unturned 64x48 rectangle, the preferred transform must give a 48x64 rectangle
  // at the origin, whichever way the turn is reported.
  EXPECT_EQ(tv->preferredTransform().apply(Rect{{0, 0}, tv->naturalSize}), (Rect{{0, 0}, {48, 64}}));
}

TEST(MediaProbeTest, WhatIsNotMediaGivesNothing) {
  testkit::TempDir dir;
  testkit::write_text(dir / "garbage.mov", std::string(4096, 'x'));
  testkit::write_text(dir / "empty.wav", "");
  const auto special = testkit::make_special_files(dir.path());
  FfprobeMediaProbe probe;
  // A missing file, 4096 non-media bytes, an empty file, a FIFO, a folder and a link to a FIFO
  // must each give no result.
  for (const fs::path& p : {dir / "missing.mov", dir / "garbage.mov", dir / "empty.wav", special.fifo,
                            special.folder, special.link_to_fifo})
    EXPECT_FALSE(probe.probe(p).has_value()) << p;
  // No ffprobe at all.
  FfprobeMediaProbe none{std::nullopt};
  testkit::ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.5", (dir / "ok.wav").string()});
  // A probe built with no ffprobe path gives nothing, even for a file that the default probe reads
  // on the next line.
  EXPECT_FALSE(none.probe(dir / "ok.wav").has_value());
  EXPECT_TRUE(probe.probe(dir / "ok.wav").has_value());
}

TEST(MediaProbeTest, ReportReading) {
  struct Case {
    const char* report;
    bool some;
    double rotation;  // of the first track
    bool durationKnown;
  };
  const Case cases[] = {
      // The display matrix turns counterclockwise; -90 is a picture shown a
      // quarter turn clockwise.
      {R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"side_data_list":[{"rotation":-90}]}],
           "format":{"duration":"3.5"}})",
       true, 90, true},
      {R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"tags":{"rotate":"270"}}],
           "format":{"duration":"3.5"}})",
       true, 270, true},
      {R"({"streams":[{"codec_type":"audio"}],"format":{"duration":"N/A"}})", true, 0, false},
      {R"({"streams":[{"codec_type":"audio"}],"format":{}})", true, 0, false},
      // A cover picture is not a picture track; a data stream is no track.
      {R"({"streams":[{"codec_type":"video","width":10,"height":10,"disposition":{"attached_pic":1}},
                      {"codec_type":"audio"}],"format":{"duration":"1"}})",
       true, 0, true},
      {R"({"streams":[{"codec_type":"data"}],"format":{"duration":"1"}})", false, 0, false},
      {R"({"streams":[]})", false, 0, false},
      {"not json", false, 0, false},
      {"[]", false, 0, false},
  };
  for (const Case& c : cases) {
    // The reports are parsed directly, without running ffprobe.
    auto info = mediaInfoFromFfprobeJson(c.report);
    ASSERT_EQ(info.has_value(), c.some) << c.report;
    if (!info) continue;
    // Only the first track's rotation is checked, and only for reports that parse.
    EXPECT_EQ(info->tracks.front().rotation, c.rotation) << c.report;
    // A duration of "N/A" or no duration at all must come out non-finite rather than as zero.
    EXPECT_EQ(std::isfinite(info->duration), c.durationKnown) << c.report;
  }
  // cases[4] has a cover picture and an audio stream; the attached picture is dropped, so the
  // audio is the only track.
  auto cover = mediaInfoFromFfprobeJson(cases[4].report);
  ASSERT_EQ(cover->tracks.size(), 1u);
  EXPECT_EQ(cover->tracks[0].kind, MediaKind::audio);
}

TEST(MediaProbeTest, PreferredTransformTurnsOntoTheOrigin) {
  struct Case {
    double rotation;
    MediaTransform expected;
  };
  // Quarter turns of a 1920 x 1080 picture, exact.
  const Case cases[] = {
      {0, {1, 0, 0, 1, 0, 0}},
      {90, {0, 1, -1, 0, 1080, 0}},
      {180, {-1, 0, 0, -1, 1920, 1080}},
      {270, {0, -1, 1, 0, 0, 1920}},
  };
  for (const Case& c : cases) {
    MediaTrackInfo track{MediaKind::video, Size{1920, 1080}, c.rotation};
    EXPECT_EQ(track.preferredTransform(), c.expected) << c.rotation;
  }
}

}  // namespace
}  // namespace quillomark::review_tests
