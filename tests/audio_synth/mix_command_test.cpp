#include "audio_synth/mix_command.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace quillomark::audio_synth {
namespace {

using core::Rational;

TimelineClip clip(std::string name, std::string src, Rational tl_offset, Rational src_start, Rational duration) {
  return TimelineClip{std::move(name), std::move(src), tl_offset, src_start, duration, "dialogue"};
}

TEST(MixCommand, TheWorkedExampleToTheLastArgument) {
  TimelineAudioPlan plan;
  plan.clips = {clip("talk", "/media/talk.mov", 2, 10, 5)};
  plan.total_duration = 7;
  const std::vector<std::string> want = {
      "ffmpeg", "-nostdin", "-y", "-hide_banner", "-loglevel", "error",
      "-ss", "10.000000", "-t", "5.000000", "-i", "/media/talk.mov",
      "-filter_complex",
      "[0:a]aresample=48000,pan=mono|c0=0.5*c0+0.5*c1,adelay=2000:all=1[a0];"
      "[a0]amix=inputs=1:normalize=0:dropout_transition=0,apad=whole_dur=7.000000,atrim=end=7.000000[out]",
      "-map", "[out]", "-ar", "48000", "-ac", "1", "-c:a", "pcm_s16le", "/out/mix.wav"};
  EXPECT_EQ(build_ffmpeg_command(plan, "/out/mix.wav", {{"/media/talk.mov", 2}}), want);
}

TEST(MixCommand, MonoSourcesAreTakenAsTheyAreAndDelaysRoundHalfToEven) {
  TimelineAudioPlan plan;
  plan.clips = {clip("a", "/m/mono.wav", 0, 0, Rational(1, 400)),
                clip("b", "/m/stereo.wav", Rational(1, 400), Rational(1, 3), 1),
                clip("c", "/m/five.wav", Rational(3, 400), 0, 1),
                clip("d", "/m/unknown.wav", Rational(1001, 2000), 0, 1)};
  plan.total_duration = Rational(30030, 30000) * 3;
  const SourceChannels channels = {{"/m/mono.wav", 1}, {"/m/stereo.wav", 2}, {"/m/five.wav", 6}};
  const std::vector<std::string> cmd = build_ffmpeg_command(plan, "/out/mix.wav", channels);
  const std::vector<std::string> inputs(cmd.begin() + 6, cmd.begin() + 6 + 24);
  EXPECT_EQ(inputs, (std::vector<std::string>{
                        "-ss", "0.000000", "-t", "0.002500", "-i", "/m/mono.wav",        //
                        "-ss", "0.333333", "-t", "1.000000", "-i", "/m/stereo.wav",      //
                        "-ss", "0.000000", "-t", "1.000000", "-i", "/m/five.wav",        //
                        "-ss", "0.000000", "-t", "1.000000", "-i", "/m/unknown.wav"}));
  EXPECT_EQ(cmd[30], "-filter_complex");
  EXPECT_EQ(cmd[31],
            "[0:a]aresample=48000,adelay=0:all=1[a0];"
            "[1:a]aresample=48000,pan=mono|c0=0.5*c0+0.5*c1,adelay=2:all=1[a1];"
            "[2:a]aresample=48000,pan=mono|c0=0.5*c0+0.5*c1,adelay=8:all=1[a2];"
            "[3:a]aresample=48000,pan=mono|c0=0.5*c0+0.5*c1,adelay=500:all=1[a3];"
            "[a0][a1][a2][a3]amix=inputs=4:normalize=0:dropout_transition=0,"
            "apad=whole_dur=3.003000,atrim=end=3.003000[out]");
}

TEST(MixCommand, PathsReachFfmpegAbsolute) {
  TimelineAudioPlan plan;
  plan.clips = {clip("x", "-i", 0, 0, 1)};
  plan.total_duration = 1;
  const std::vector<std::string> cmd = build_ffmpeg_command(plan, "concat:out.wav", {});
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(cmd[11], cwd + "/-i");
  EXPECT_EQ(cmd.back(), cwd + "/concat:out.wav");
}

TEST(MixCommand, RefusesWhatFfmpegWouldGetWrongSilently) {
  struct Case {
    const char* what;
    TimelineAudioPlan plan;
  };
  const Case cases[] = {
      {"no clip", TimelineAudioPlan{{}, 1}},
      {"media start before the media", TimelineAudioPlan{{clip("x", "/m.wav", 0, -1, 1)}, 1}},
      {"clip before the timeline's start", TimelineAudioPlan{{clip("x", "/m.wav", Rational(-1, 2), 0, 1)}, 1}},
      {"a place no delay can reach", TimelineAudioPlan{{clip("x", "/m.wav", Rational(10000000000000000LL), 0, 1)}, 1}},
  };
  for (const Case& c : cases) EXPECT_THROW(build_ffmpeg_command(c.plan, "/o.wav", {}), std::invalid_argument) << c.what;
}

}  // namespace
}  // namespace quillomark::audio_synth
