/*
 * Tests that pin down, to the exact string, what mix_command builds from a TimelineAudioPlan: the
 * ffmpeg argument vector for a single run, the filter graph that ffmpeg reads from a file, and the
 * per-window graphs and commands used when the mix is split. A whole mix is built by
 * build_ffmpeg_command plus build_filter_graph, which stacks clips into tracks via
 * detail::place_in_tracks. A split mix first calls plan_windows, and each resulting MixWindow then
 * goes to build_window_graph and build_window_command. Other tests cover how the graph-file option
 * is spelled for each ffmpeg version, the delay-to-sample arithmetic, the WAV length limit, and
 * the plans that are refused with std::invalid_argument.
 */
#include "audio_synth/mix_command.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace quillomark::audio_synth {
namespace {

using core::Rational;

// Arguments follow the aggregate's field order: timeline offset, media start, then duration. The
// last field is always "dialogue".
TimelineClip clip(std::string name, std::string src, Rational tl_offset, Rational src_start, Rational duration) {
  return TimelineClip{std::move(name), std::move(src), tl_offset, src_start, duration, "dialogue"};
}

// Argument vectors stay in the groups ffmpeg reads them in.
// clang-format off
TEST(MixCommand, TheWorkedExampleToTheLastArgument) {
  TimelineAudioPlan plan;
  // One clip takes 5 s of media from 10 s in and is placed at 2 s, on a 7 s timeline.
  plan.clips = {clip("talk", "/media/talk.mov", 2, 10, 5)};
  plan.total_duration = 7;
  const std::vector<std::string> want = {
      "ffmpeg", "-nostdin", "-y", "-hide_banner", "-loglevel", "error",
      "-ss", "10.000000", "-t", "5.000000", "-i", "/media/talk.mov",
      "-filter_complex_script", "/out/.mix.graph",
      "-map", "[out]", "-ar", "48000", "-ac", "1", "-c:a", "pcm_s16le", "/out/mix.wav"};
  // With no formats map, the input gets only -ss/-t/-i and no probe options. The graph goes in by
  // file, so the command holds no filter text.
  EXPECT_EQ(build_ffmpeg_command(plan, "/out/mix.wav", "/out/.mix.graph"), want);
  // The channel count of 2 is what adds the pan fold. The 2 s offset becomes adelay=2000 ms. apad
  // followed by atrim makes the output exactly 7 s, whatever the clip's own length.
  EXPECT_EQ(build_filter_graph(plan, {{"/media/talk.mov", 2}}),
            "[0:a]aresample=48000,pan=mono|c0=0.5*c0+0.5*c1,adelay=2000:all=1[a0];"
            "[a0]amix=inputs=1:normalize=0:dropout_transition=0,apad=whole_dur=7.000000,atrim=end=7.000000[out]");
}

TEST(MixCommand, MonoSourcesAreTakenAsTheyAreAndDelaysRoundHalfToEven) {
  TimelineAudioPlan plan;
  // Offsets of 2.5 ms and 500.5 ms are exact halves. They are expected to round to the even
  // millisecond, giving adelay=2 and adelay=500. The 7.5 ms offset becomes 8 ms.
  plan.clips = {clip("a", "/m/mono.wav", 0, 0, Rational(1, 400)),
                clip("b", "/m/stereo.wav", Rational(1, 400), Rational(1, 3), 1),
                clip("c", "/m/five.wav", Rational(3, 400), 0, 1),
                clip("d", "/m/unknown.wav", Rational(1001, 2000), 0, 1)};
  // 1.001 s × 3 = 3.003 s, shown as 3.003000 in apad and atrim.
  plan.total_duration = Rational(30030, 30000) * 3;
  const SourceChannels channels = {{"/m/mono.wav", 1}, {"/m/stereo.wav", 2}, {"/m/five.wav", 6}};
  const std::vector<std::string> cmd = build_ffmpeg_command(plan, "/out/mix.wav", "/out/g");
  // Skips the six header words and takes four inputs of six words each (-ss, t, -t, d, -i, path).
  const std::vector<std::string> inputs(cmd.begin() + 6, cmd.begin() + 6 + 24);
  EXPECT_EQ(inputs, (std::vector<std::string>{
                        "-ss", "0.000000", "-t", "0.002500", "-i", "/m/mono.wav",        //
                        "-ss", "0.333333", "-t", "1.000000", "-i", "/m/stereo.wav",      //
                        "-ss", "0.000000", "-t", "1.000000", "-i", "/m/five.wav",        //
                        "-ss", "0.000000", "-t", "1.000000", "-i", "/m/unknown.wav"}));
  // "c" (8 ms: sample 384) follows "a" on its track; "b" and "d" may sound
  // with them and take tracks of their own.
  EXPECT_EQ(build_filter_graph(plan, channels),
            "[0:a]aresample=48000,adelay=0:all=1,apad=whole_len=384[a0];"
            "[2:a]aresample=48000,pan=mono|c0=0.5*c0+0.5*c1[a2];"
            "[a0][a2]concat=n=2:v=0:a=1[t0];"
            "[1:a]aresample=48000,pan=mono|c0=0.5*c0+0.5*c1,adelay=2:all=1[a1];"
            "[3:a]aresample=48000,pan=mono|c0=0.5*c0+0.5*c1,adelay=500:all=1[a3];"
            "[t0][a1][a3]amix=inputs=3:normalize=0:dropout_transition=0,"
            "apad=whole_dur=3.003000,atrim=end=3.003000[out]");
  // WAV inputs are opened without analysing their first seconds.
  const std::vector<std::string> wav = build_ffmpeg_command(plan, "/out/mix.wav", "/out/g", {{"/m/mono.wav", "wav"}, {"/m/five.wav", "mov,mp4,m4a,3gp,3g2,mj2"}});
  // Only the source whose format is exactly "wav" gets -probesize 32 -analyzeduration 0. The one
  // named with the mov family and the unmapped one get nothing extra.
  EXPECT_EQ(std::vector<std::string>(wav.begin() + 6, wav.begin() + 16),
            (std::vector<std::string>{"-probesize", "32", "-analyzeduration", "0", "-ss", "0.000000", "-t", "0.002500",
                                      "-i", "/m/mono.wav"}));
  // Four extra words for the single "wav" input prove no other input was given them.
  EXPECT_EQ(wav.size(), cmd.size() + 4);
}

TEST(MixCommand, ClipsThatTakeTurnsShareATrackPaddedToTheNext) {
  // Three back-to-back storyline clips and a far one: two tracks taking
  // turns; each later clip of a track padded up to the next one's first
  // sample (1 s is sample 48000; 3 s after 1 s is 96000 samples on).
  TimelineAudioPlan plan;
  // Clips a, c and d take turns on track 0, and b goes alone on track 1. Clip a is padded to
  // 144000 samples (3 s, where c starts). Clip c is padded from 3 s to d's start at 60 s: 57 s ×
  // 48000 = 2736000. Only a track holding one clip is delayed inside the amix.
  plan.clips = {clip("a", "/m/a.wav", 0, 0, 1), clip("b", "/m/a.wav", 1, 1, 2), clip("c", "/m/a.wav", 3, 3, 1),
                clip("d", "/m/a.wav", 60, 0, 1)};
  plan.total_duration = 61;
  EXPECT_EQ(build_filter_graph(plan, {{"/m/a.wav", 1}}),
            "[0:a]aresample=48000,adelay=0:all=1,apad=whole_len=144000[a0];"
            "[2:a]aresample=48000,apad=whole_len=2736000[a2];"
            "[3:a]aresample=48000[a3];"
            "[a0][a2][a3]concat=n=3:v=0:a=1[t0];"
            "[1:a]aresample=48000,adelay=1000:all=1[a1];"
            "[t0][a1]amix=inputs=2:normalize=0:dropout_transition=0,apad=whole_dur=61.000000,atrim=end=61.000000[out]");
}

TEST(MixCommand, WindowsHoldTheirClipsPlacedBySampleFromTheirStart) {
  // The timeline above in windows of two clips: cut at "c" (3 s); "b" may
  // sound past the cut, so the second window holds it too, padded to the
  // window's end and cut by the samples before the window.
  TimelineAudioPlan plan;
  plan.clips = {clip("a", "/m/a.wav", 0, 0, 1), clip("b", "/m/a.wav", 1, 1, 2), clip("c", "/m/a.wav", 3, 3, 1),
                clip("d", "/m/a.wav", 60, 0, 1)};
  plan.total_duration = 61;
  // Two clips per window over the same four clips.
  const std::vector<MixWindow> windows = plan_windows(plan, 2);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].first_sample, 0);
  EXPECT_EQ(windows[0].end_sample, 144000);
  EXPECT_EQ(windows[0].clips, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(windows[1].first_sample, 144000);
  // The last window runs to the total: 61 s × 48000 = 2928000.
  EXPECT_EQ(windows[1].end_sample, 2928000);
  // Clip b, from 1 s to 3 s, can still sound past the 3 s cut, so window 1 repeats it ahead of c
  // and d.
  EXPECT_EQ(windows[1].clips, (std::vector<std::size_t>{1, 2, 3}));
  const SourceChannels mono = {{"/m/a.wav", 1}};
  // Inside a window, delays are whole samples (the S suffix) counted from the window's first
  // sample. The output is padded and cut by sample count, not by seconds.
  EXPECT_EQ(build_window_graph(plan, mono, windows[0]),
            "[0:a]aresample=48000,adelay=0S:all=1[a0];"
            "[1:a]aresample=48000,adelay=48000S:all=1[a1];"
            "[a0][a1]amix=inputs=2:normalize=0:dropout_transition=0,apad=whole_len=144000,atrim=end_sample=144000[out]");
  // Each input index follows the window's clip order. Clip b, input 0, started 96000 samples
  // before the window. It is padded to the window's 2784000 samples plus those 96000, and then
  // those 96000 are trimmed off its front.
  EXPECT_EQ(build_window_graph(plan, mono, windows[1]),
            "[1:a]aresample=48000,adelay=0S:all=1,apad=whole_len=2736000[a1];"
            "[2:a]aresample=48000[a2];"
            "[a1][a2]concat=n=2:v=0:a=1[t0];"
            "[0:a]aresample=48000,apad=whole_len=2880000,atrim=start_sample=96000[a0];"
            "[t0][a0]amix=inputs=2:normalize=0:dropout_transition=0,"
            "apad=whole_len=2784000,atrim=end_sample=2784000[out]");
  const std::vector<std::string> head = {"ffmpeg", "-nostdin", "-y", "-hide_banner", "-loglevel", "error"};
  std::vector<std::string> want = head;
  want.insert(want.end(), {"-ss", "1.000000", "-t", "2.000000", "-i", "/m/a.wav",     //
                           "-ss", "3.000000", "-t", "1.000000", "-i", "/m/a.wav",     //
                           "-ss", "0.000000", "-t", "1.000000", "-i", "/m/a.wav",     //
                           "-filter_complex_script", "/out/g1", "-map", "[out]", "-ar", "48000", "-ac", "1", "-c:a",
                           "pcm_s16le", "-f", "s16le", "/out/p1.raw"});
  // With no formats and the default output mode, the part is written as raw s16le with no header,
  // after the usual codec options.
  EXPECT_EQ(build_window_command(plan, windows[1], "/out/p1.raw", "/out/g1"), want);
  // The first window writes the WAV, opening its inputs as a single run does.
  want = head;
  want.insert(want.end(), {"-probesize", "32", "-analyzeduration", "0", "-ss", "0.000000", "-t", "1.000000", "-i",
                           "/m/a.wav", "-probesize", "32", "-analyzeduration", "0", "-ss", "1.000000", "-t",
                           "2.000000", "-i", "/m/a.wav", "-filter_complex_script", "/out/g0", "-map", "[out]", "-ar",
                           "48000", "-ac", "1", "-c:a", "pcm_s16le", "/out/mix.wav"});
  // Passing false drops -f s16le, so this window writes the .wav itself. Given the "wav" format,
  // each of its inputs gets the probe options, just as a single run would.
  EXPECT_EQ(build_window_command(plan, windows[0], "/out/mix.wav", "/out/g0", {{"/m/a.wav", "wav"}}, false), want);

  // Clips that start together are never cut apart; the last window runs
  // to the total's last sample, read as the end filters read it.
  plan.clips = {clip("a", "/m", 0, 0, 1), clip("b", "/m", 0, 0, 1), clip("c", "/m", 0, 0, 1),
                clip("d", "/m", Rational(1, 3), 0, 1)};
  plan.total_duration = Rational(4, 3);  // 1.333333 s: sample 63 999.984, so 64 000
  // One clip per window, yet a, b and c all start at 0 and so stay together in the first window.
  const std::vector<MixWindow> together = plan_windows(plan, 1);
  ASSERT_EQ(together.size(), 2u);
  // Clip d at 1/3 s rounds to 333 ms, and 333 × 48 = 15984: the cut falls at d's first sample.
  EXPECT_EQ(together[0].end_sample, 15984);  // "d" delayed 333 ms
  EXPECT_EQ(together[0].clips, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(together[1].end_sample, 64000);
  // Clips a, b and c last 1 s (48000 samples), past the 15984 cut, so the second window holds all
  // four.
  EXPECT_EQ(together[1].clips, (std::vector<std::size_t>{0, 1, 2, 3}));
  // Zero clips per window is refused, not looped on.
  EXPECT_THROW(plan_windows(plan, 0), std::invalid_argument);
  // Three windows' worth of clips, run four at a time: four windows, so
  // that every round runs four.
  TimelineAudioPlan eight;
  for (int i = 0; i < 8; ++i) eight.clips.push_back(clip("x", "/m", i, 0, 1));
  eight.total_duration = 8;
  EXPECT_EQ(plan_windows(eight, 3).size(), 3u);
  // Eight 1 s clips in threes give three windows. With four runs at once the count is raised to
  // four. With eight per window it stays at one.
  EXPECT_EQ(plan_windows(eight, 3, 4).size(), 4u);
  EXPECT_EQ(plan_windows(eight, 8, 4).size(), 1u);
  // Late first clips (a dialogue mix): the first window still holds them.
  plan.clips = {clip("a", "/m", 5, 0, 1), clip("b", "/m", 5, 0, 1), clip("c", "/m", 6, 0, 1)};
  plan.total_duration = 7;
  const std::vector<MixWindow> late = plan_windows(plan, 1);
  ASSERT_EQ(late.size(), 2u);
  // 288000 is 6 s, where c starts. The first window still begins at sample 0 and holds a and b
  // even though both start 5 s in.
  EXPECT_EQ(late[0].end_sample, 288000);
  EXPECT_EQ(late[0].clips, (std::vector<std::size_t>{0, 1}));
}

TEST(MixCommand, ABedIsEnteredAtEachWindowsFirstSampleWhereItsSourceAllows) {
  // A bed under ten back-to-back clips, in three windows cut at 2 s and 6 s.
  TimelineAudioPlan plan;
  // The bed takes 10 s of media from 1/3 s in, under ten 1 s talk clips placed at 0..9 s.
  plan.clips = {clip("bed", "/m/bed.wav", 0, Rational(1, 3), 10)};
  for (int i = 0; i < 10; ++i) plan.clips.push_back(clip("talk", "/m/talk.wav", i, i, 1));
  plan.total_duration = 10;
  const SourceChannels mono = {{"/m/bed.wav", 1}, {"/m/talk.wav", 1}};
  // The bed's input, as it is entered in windows 1 and 2.
  auto bed_input = [&](const MixWindow& window) {
    // The bed is plan clip 0 and comes first in every window, so the six words after the header
    // are its -ss, -t and -i.
    const std::vector<std::string> cmd = build_window_command(plan, window, "/o/p.raw", "/o/g");
    return std::vector<std::string>(cmd.begin() + 6, cmd.begin() + 12);
  };
  struct Case {
    const char* what;
    SeekableSources seekable;
    // Each entry is the sample of the clip at which the window starts decoding it. Zero means from
    // the clip's start.
    std::vector<std::int64_t> entries;  // of the bed, window by window
    std::vector<std::string> inputs[2];
    std::string chains[2];
    // Case 1 leaves this member out, so it is value-initialized to 0.
    std::int64_t talk_entry;  // of the clip of the talk that ends as window 1 starts
  };
  const Case cases[] = {
      // Its seek of 1/3 s lands on sample 16 000 (333 333 µs); 2 s later
      // is sample 112 000, 2 333 333.3 µs.
      {"a WAV entered where each window starts", {{"/m/bed.wav", 60 * 48000}}, {0, 96000, 288000},
       {{"-ss", "2.333333", "-t", "8.000000", "-i", "/m/bed.wav"},
        {"-ss", "6.333333", "-t", "4.000000", "-i", "/m/bed.wav"}},
       {"[0:a]aresample=48000,apad=whole_len=192000[a0]", "[0:a]aresample=48000,apad=whole_len=192000[a0]"}},
      // Its media ends 200 000 samples into the clip: the last window
      // enters it at its last sample.
      {"a WAV that ends early", {{"/m/bed.wav", 16000 + 200000}}, {0, 96000, 199999},
       {{"-ss", "2.333333", "-t", "8.000000", "-i", "/m/bed.wav"},
        {"-ss", "4.499979", "-t", "5.833354", "-i", "/m/bed.wav"}},
       {"[0:a]aresample=48000,apad=whole_len=192000[a0]",
        "[0:a]aresample=48000,apad=whole_len=280001,atrim=start_sample=88001[a0]"},
       0},
      // The talk's clip that may still sound at the cut (its last sample
      // is the one before it) is entered at that last sample instead.
      {"a source that is decoded from the clip's start", {{"/m/talk.wav", 60 * 48000}}, {0, 0, 0},
       {{"-ss", "0.333333", "-t", "10.000000", "-i", "/m/bed.wav"},
        {"-ss", "0.333333", "-t", "10.000000", "-i", "/m/bed.wav"}},
       {"[0:a]aresample=48000,apad=whole_len=288000,atrim=start_sample=96000[a0]",
        "[0:a]aresample=48000,apad=whole_len=480000,atrim=start_sample=288000[a0]"},
       47999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Four clips per window, one run at a time. The seekable map decides where each clip can be
    // entered.
    const std::vector<MixWindow> windows = plan_windows(plan, 4, 1, c.seekable);
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[1].first_sample, 96000);
    EXPECT_EQ(windows[2].first_sample, 288000);
    for (std::size_t w = 0; w < 3; ++w) {
      ASSERT_EQ(windows[w].clips.front(), 0u);
      // In case 2, 199999 is the bed's last sample: 216000 frames minus the 16000 skipped by its
      // media start, minus one. Entering there gives -ss 215999/48000 = 4.499979 and -t (480000 −
      // 199999)/48000 = 5.833354. The chain then trims the 288000 − 199999 = 88001 samples before
      // the window.
      EXPECT_EQ(windows[w].entries.front(), c.entries[w]) << w;
    }
    for (std::size_t w = 1; w < 3; ++w) {
      EXPECT_EQ(bed_input(windows[w]), c.inputs[w - 1]) << w;
      const std::string graph = build_window_graph(plan, mono, windows[w]);
      // Only the bed's chain is compared: the graph up to its first semicolon.
      EXPECT_EQ(graph.substr(0, graph.find(';')), c.chains[w - 1]) << w;
    }
    // Plan clip 2 is the talk clip from 1 s to 2 s, whose last sample is 95999, just before window
    // 1's first sample.
    ASSERT_EQ(windows[1].clips[1], 2u);
    // Only case 3 marks the talk source as seekable. There the clip is entered at 47999, its own
    // last sample, while the other cases decode it from 0.
    EXPECT_EQ(windows[1].entries[1], c.talk_entry);
  }
}

TEST(MixCommand, TheGraphOptionIsSpelledForTheFfmpegFound) {
  struct Case {
    const char* version;
    GraphFileOption option;
  };
  const Case cases[] = {
      {"ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers\nbuilt with gcc 12",
       GraphFileOption::filter_complex_script},
      {"ffmpeg version 6.1.1-3ubuntu5 Copyright (c) 2000-2023 the FFmpeg developers",
       GraphFileOption::filter_complex_script},
      {"ffmpeg version 7.0.2-static https://johnvansickle.com/ffmpeg/  Copyright (c) 2000-2024",
       GraphFileOption::slash_filter_complex},
      {"ffmpeg version n7.1 Copyright (c) 2000-2024 the FFmpeg developers", GraphFileOption::slash_filter_complex},
      {"ffmpeg version 10.0 Copyright", GraphFileOption::slash_filter_complex},
      // Development builds say nothing of their options: the old spelling,
      // which a run replaces once it is refused.
      {"ffmpeg version N-113355-g0c0ff3cd6d-20240104 Copyright", GraphFileOption::filter_complex_script},
      {"ffmpeg version 2024-04-10-git-0e4dfa4709-full_build-www.gyan.dev", GraphFileOption::filter_complex_script},
      {"", GraphFileOption::filter_complex_script},
  };
  // Expected: releases 5 and 6 keep -filter_complex_script, and 7 and above (with or without a
  // leading n) use -/filter_complex. Builds whose version text has no release number, and an empty
  // text, fall back to the script option.
  for (const Case& c : cases) EXPECT_EQ(graph_file_option(c.version), c.option) << c.version;

  TimelineAudioPlan plan;
  plan.clips = {clip("talk", "/media/talk.mov", 2, 10, 5), clip("more", "/media/talk.mov", 8, 10, 5)};
  plan.total_duration = 13;
  // The last window of one-clip windows, used only to read the spelling in a part's command.
  const MixWindow window = plan_windows(plan, 1).back();
  for (const auto& [option, spelling] : {std::pair{GraphFileOption::filter_complex_script, "-filter_complex_script"},
                                          {GraphFileOption::slash_filter_complex, "-/filter_complex"}}) {
    const std::vector<std::string> whole = build_ffmpeg_command(plan, "/out/mix.wav", "/out/g", {}, option);
    const std::vector<std::string> part = build_window_command(plan, window, "/out/p.raw", "/out/g", {}, true, option);
    // A whole run ends with option, path and nine more words (-map through the output), so the
    // option sits 11 from the end.
    EXPECT_EQ(std::vector<std::string>(whole.end() - 11, whole.end() - 9), (std::vector<std::string>{spelling, "/out/g"}));
    // A part adds -f s16le before its output, which moves the option two words further from the
    // end.
    EXPECT_EQ(std::vector<std::string>(part.end() - 13, part.end() - 11), (std::vector<std::string>{spelling, "/out/g"}));
  }
  // The refusal is recognized from ffmpeg's "Unrecognized option" text naming
  // filter_complex_script. A refusal of the other spelling does not count.
  EXPECT_TRUE(refuses_graph_script_option(
      "Unrecognized option 'filter_complex_script'.\nError splitting the argument list: Option not found\n"));
  EXPECT_FALSE(refuses_graph_script_option("Unrecognized option '/filter_complex'.\n"));
}

TEST(MixCommand, TracksAddThreeOrMoreClipsInPlanOrder) {
  struct Case {
    const char* what;
    std::vector<TimelineClip> clips;
    std::vector<std::vector<std::size_t>> tracks;
  };
  // Expected: a clip ending exactly where the next starts still counts as sounding, and while one
  // clip sounds a new clip takes the lowest track not sounding. While two or more sound, the new
  // clip goes above the highest of them.
  const Case cases[] = {
      {"back to back take turns", {clip("a", "/m", 0, 0, 2), clip("b", "/m", 2, 0, 2), clip("c", "/m", 4, 0, 2),
                                   clip("d", "/m", 6, 0, 2)},
       {{0, 2}, {1, 3}}},
      {"apart share one", {clip("a", "/m", 0, 0, 1), clip("b", "/m", 2, 0, 1), clip("c", "/m", 4, 0, 1)}, {{0, 1, 2}}},
      // A starts while two sound: above both, though track 0 is free again.
      {"three deep", {clip("long", "/m", 0, 0, 10), clip("short", "/m", 1, 0, 1), clip("mid", "/m", 3, 0, 4),
                      clip("late", "/m", 5, 0, 1)},
       {{0}, {1, 2}, {3}}},
      {"a free lower track is not taken under two", {clip("a", "/m", 0, 0, 3), clip("b", "/m", 1, 0, 10),
                                                     clip("x", "/m", 2, 0, 10), clip("c", "/m", 4, 0, 4),
                                                     clip("d", "/m", 5, 0, 3)},
       {{0}, {1}, {2}, {3}, {4}}},
  };
  for (const Case& c : cases) {
    // Builds the plan from the clips and a 20 s total, which outlasts every case.
    TimelineAudioPlan plan{c.clips, 20};
    EXPECT_EQ(detail::place_in_tracks(plan), c.tracks) << c.what;
  }
}

TEST(MixCommand, SamplePositionsAreThoseTheDelayFilterComputes) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {0, 0}, {1, 48}, {2, 96}, {53987, 2591375}, {1000997, 48047856}, {1001994, 48095712}};
  for (const auto& [ms, sample] : cases) EXPECT_EQ(detail::delay_samples(ms), sample) << ms;
}

TEST(MixCommand, ALengthNoWavHoldsIsRefusedNamingIt) {
  // A timeline of 10^12 seconds, far past any WAV.
  TimelineAudioPlan plan{{clip("far", "/m.wav", Rational(999999999999LL), 0, 1)}, Rational(1000000000000LL)};
  try {
    check_wav_length(plan);
    ADD_FAILURE() << "no refusal";
  } catch (const std::invalid_argument& e) {
    // The limit printed is 44739.200 s. At 48 kHz 16-bit mono that is 4294963200 bytes, just under
    // 2^32.
    EXPECT_EQ(std::string(e.what()), "WAV에 담을 수 없는 길이: 1000000000000.0초 (최대 44739.200초)");
  }
  // Building the whole command makes the same check before any argument is returned.
  EXPECT_THROW(build_ffmpeg_command(plan, "/o.wav", "/g"), std::invalid_argument);
  plan.total_duration = 44739;  // 12 h 25 min fits
  EXPECT_NO_THROW(check_wav_length(plan));
  // 44739.7 s is past the 44739.2 s limit, so a fraction above a fitting whole second is still
  // refused.
  plan.total_duration = Rational(447393, 10);
  EXPECT_THROW(check_wav_length(plan), std::invalid_argument);
}

TEST(MixCommand, PathsReachFfmpegAbsolute) {
  TimelineAudioPlan plan;
  // A source path of "-i", which would read as an option if passed as it stands.
  plan.clips = {clip("x", "-i", 0, 0, 1)};
  plan.total_duration = 1;
  const std::vector<std::string> cmd = build_ffmpeg_command(plan, "concat:out.wav", "g");
  const std::string cwd = std::filesystem::current_path().string();
  // Index 11 is the first input's path: six header words, then -ss, t, -t, d, -i. Relative paths
  // gain the working directory in front, so neither this one nor "concat:" reaches ffmpeg bare.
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
  // An empty plan, a negative media start, a negative timeline offset and an offset too large for
  // any delay are each refused when the command is built.
  for (const Case& c : cases) EXPECT_THROW(build_ffmpeg_command(c.plan, "/o.wav", "/g"), std::invalid_argument) << c.what;
}

// clang-format on

}  // namespace
}  // namespace quillomark::audio_synth
