// The mix against the graph it replaces: every clip delayed from the
// timeline's start on an input of its own and all of them summed at once.
// Both are rendered by the real ffmpeg from one plan; the samples must agree
// to the last bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "audio_synth/mix_command.hpp"
#include "audio_synth/synthesis.hpp"
#include "core/child_inputs.hpp"
#include "core/file_checks.hpp"
#include "core/numbers.hpp"
#include "core/process.hpp"
#include "core/work_folder.hpp"
#include "testkit.hpp"
#include "timeline_kit.hpp"

namespace quillomark::audio_synth {
namespace {

namespace fs = std::filesystem;
using core::Rational;

std::string seconds(const Rational& t) { return core::format_fixed(t.to_double(), 6); }

// The reference: one input per clip, each resampled, folded, delayed from
// the timeline's start, all summed by one mixer, padded and cut to the total.
std::vector<std::string> reference_command(const TimelineAudioPlan& plan, const SourceChannels& channels,
                                           const fs::path& out) {
  std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-y", "-hide_banner", "-loglevel", "error"};
  std::string chains, labels;
  for (std::size_t i = 0; i < plan.clips.size(); ++i) {
    const TimelineClip& c = plan.clips[i];
    cmd.insert(cmd.end(), {"-ss", seconds(c.src_start), "-t", seconds(c.duration), "-i", c.src_path});
    const std::string n = std::to_string(i);
    const auto ms = static_cast<long long>(core::round_half_even(c.tl_offset.to_double() * 1000));
    chains += "[" + n + ":a]aresample=48000" + mono_fold(channels, c.src_path) + ",adelay=" + std::to_string(ms) +
              ":all=1[a" + n + "];";
    labels += "[a" + n + "]";
  }
  const std::string total = seconds(plan.total_duration);
  cmd.insert(cmd.end(),
             {"-filter_complex",
              chains + labels + "amix=inputs=" + std::to_string(plan.clips.size()) +
                  ":normalize=0:dropout_transition=0,apad=whole_dur=" + total + ",atrim=end=" + total + "[out]",
              "-map", "[out]", "-ar", "48000", "-ac", "1", "-c:a", "pcm_s16le", out.string()});
  return cmd;
}

std::vector<double> render(const std::vector<std::string>& cmd, const fs::path& out) {
  const core::ProcessResult r = core::run_process(cmd);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return kit::read_mono(out);
}

class GoldenMix : public testkit::ToolTest {
 protected:
  // Noise, so that a sample out of place or a sum in another order shows.
  void SetUp() override {
    // Tagged: the first input's tags go into the mix's header.
    testkit::ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=60:c=pink:r=48000:a=0.3:seed=1", "-f", "lavfi", "-i",
                     "anoisesrc=d=60:c=white:r=48000:a=0.2:seed=2", "-filter_complex", "[0][1]amerge=inputs=2",
                     "-metadata", "title=golden", "-c:a", "pcm_s16le", stereo.string()});
    testkit::ffmpeg(
        {"-f", "lavfi", "-i", "anoisesrc=d=60:c=brown:r=48000:a=0.5:seed=3", "-c:a", "pcm_s16le", mono.string()});
    testkit::ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=60:c=pink:r=44100:a=0.3:seed=4", "-ac", "2", "-c:a", "pcm_s16le",
                     resampled.string()});
  }
  // The parts of a windowed mix lie in a work folder of the test's own,
  // whoever owns the machine's shared one.
  core::FolderOnDemand own_work_folder() const {
    return [folder = work_folder()] { return core::open_work_folder(folder, true); };
  }
  const fs::path stereo = file("stereo48.wav"), mono = file("mono48.wav"), resampled = file("stereo44.wav");
  const SourceChannels channels = {{stereo.string(), 2}, {mono.string(), 1}, {resampled.string(), 2}};
};

TEST_F(GoldenMix, TheSamplesOfMixingEveryClipOnItsOwn) {
  const std::string sources[] = {stereo.string(), mono.string(), resampled.string()};

  TimelineAudioPlan plan;
  auto add = [&](const std::string& src, Rational at, Rational from, Rational length) {
    plan.clips.push_back(TimelineClip{"clip " + std::to_string(plan.clips.size()), src, at, from, length, "dialogue"});
  };
  // A storyline of 20 back-to-back clips on the 29.97 grid, from 0 on: their
  // ends and starts, each rounded to the millisecond, overlap or leave a gap
  // of a few samples.
  const Rational frame(1001, 30000);
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  Rational at = 0;
  for (int i = 0; i < 20; ++i) {
    const Rational length = frame * static_cast<long long>(30 + next(200));
    add(sources[i % 3], at, frame * static_cast<long long>(next(1200)), length);
    at += length;
  }
  // Connected clips over it, some three deep.
  for (int i = 0; i < 6; ++i)
    add(sources[next(3)], frame * static_cast<long long>(next(static_cast<std::uint32_t>((at / frame).to_double()))),
        frame * static_cast<long long>(next(1200)), frame * static_cast<long long>(20 + next(300)));
  add(stereo.string(), 10, 1, 6);                                // three deep with the
  add(mono.string(), 11, 2, 2);                                  // storyline, and a
  add(resampled.string(), Rational(23, 2), 3, 1);                // fourth in their midst
  add(resampled.string(), Rational(1, 400), 0, 1);               // 2.5 ms: delayed 2 ms
  add(mono.string(), Rational(53987, 1000), Rational(1, 3), 5);  // sample 2 591 375
  add(stereo.string(), 290, 5, 3);                               // far in, alone
  add(resampled.string(), Rational(2925, 10), 7, 2);             // and one over its end
  std::stable_sort(plan.clips.begin(), plan.clips.end(),
                   [](const TimelineClip& a, const TimelineClip& b) { return a.tl_offset < b.tl_offset; });
  plan.total_duration = 300;

  const auto tracks = detail::place_in_tracks(plan);
  ASSERT_LT(tracks.size(), plan.clips.size() / 2) << "no track is shared";

  const fs::path graph = file("graph.txt");
  testkit::write_text(graph, build_filter_graph(plan, channels));
  // The WAV inputs opened as the tool opens them.
  const SourceFormats formats = {{stereo.string(), "wav"}, {mono.string(), "wav"}};
  const std::vector<double> mixed =
      render(build_ffmpeg_command(plan, file("new.wav"), graph, formats), file("new.wav"));
  const std::vector<double> reference = render(reference_command(plan, channels, file("old.wav")), file("old.wav"));
  ASSERT_EQ(mixed.size(), reference.size());
  ASSERT_EQ(mixed.size(), 300u * 48000u);
  std::size_t differing = 0, first = 0;
  for (std::size_t i = 0; i < mixed.size(); ++i)
    if (mixed[i] != reference[i] && differing++ == 0) first = i;
  EXPECT_EQ(differing, 0u) << "first at sample " << first;

  // Rendered in windows of a few clips: the same file to the byte, header
  // included. Some cut falls where three clips already sound, and some
  // where a clip has seconds still to play.
  const std::string want = testkit::read_text(file("old.wav"));
  auto sounding_at = [&](std::int64_t sample) {
    std::size_t n = 0;
    double longest = 0;
    for (const TimelineClip& c : plan.clips) {
      const double start = static_cast<double>(detail::delay_samples(detail::delay_ms(c)));
      const double end = start + c.duration.to_double() * 48000;
      if (start < static_cast<double>(sample) && end > static_cast<double>(sample)) {
        ++n;
        longest = std::max(longest, (end - static_cast<double>(sample)) / 48000);
      }
    }
    return std::pair{n, longest};
  };
  std::size_t deepest = 0;
  double longest = 0;
  for (const auto& [clips_per_window, runs_at_once] : {std::pair{2, 1}, {3, 4}, {7, 2}}) {
    const std::vector<MixWindow> windows = plan_windows(plan, clips_per_window, runs_at_once);
    ASSERT_GT(windows.size(), 3u);
    ASSERT_EQ(windows.front().first_sample, 0);
    ASSERT_EQ(windows.back().end_sample, 300 * 48000);
    for (const MixWindow& w : windows) {
      const auto [n, rest] = sounding_at(w.first_sample);
      deepest = std::max(deepest, n);
      longest = std::max(longest, rest);
    }
    const fs::path out = file("windows" + std::to_string(clips_per_window) + ".wav");
    render_mix(plan, channels, formats, out,
               {.clips_per_window = static_cast<std::size_t>(clips_per_window),
                .runs_at_once = static_cast<std::size_t>(runs_at_once),
                .parts_folder = own_work_folder()});
    EXPECT_TRUE(testkit::read_text(out) == want) << clips_per_window << " clips per window";
  }
  EXPECT_GE(deepest, 3u);
  EXPECT_GT(longest, 2.0);
  // No graph or part is left beside the outputs.
  for (const auto& entry : fs::directory_iterator(scratch()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST_F(GoldenMix, BedsUnderManyWindowsAreEnteredWhereTheirSourceAllows) {
  const fs::path deep = file("stereo48-24bit.wav"), floating = file("mono48-float.wav");
  testkit::ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=60:c=white:r=48000:a=0.4:seed=5", "-ac", "2", "-c:a", "pcm_s24le",
                   deep.string()});
  testkit::ffmpeg(
      {"-f", "lavfi", "-i", "anoisesrc=d=60:c=pink:r=48000:a=0.4:seed=6", "-c:a", "pcm_f32le", floating.string()});
  SourceChannels all = channels;
  all.emplace(deep.string(), 2);
  all.emplace(floating.string(), 1);
  // What the tool learns of each source: every 48 kHz PCM WAV can be
  // entered anywhere, the one that is resampled cannot.
  SourceFormats formats;
  SeekableSources seekable;
  for (const fs::path& source : {stereo, mono, deep, floating, resampled}) {
    const core::ChildInput input(source);
    const MediaProbe probe = probe_media(input);
    formats.emplace(source.string(), probe.format_name);
    if (const auto frames = seekable_frames(input.file(), probe)) seekable.emplace(source.string(), *frames);
  }
  const std::int64_t minute = 60 * 48000;
  ASSERT_EQ(
      seekable,
      (SeekableSources{
          {stereo.string(), minute}, {mono.string(), minute}, {deep.string(), minute}, {floating.string(), minute}}));

  TimelineAudioPlan plan;
  auto add = [&](const fs::path& src, Rational at, Rational from, Rational length) {
    plan.clips.push_back(
        TimelineClip{"clip " + std::to_string(plan.clips.size()), src.string(), at, from, length, "dialogue"});
  };
  // A storyline of 40 short clips on the 29.97 grid, over beds that run
  // from before the first cut to after most others.
  const Rational frame(1001, 30000);
  const fs::path storyline[] = {stereo, mono, deep, resampled};
  Rational at = 0;
  for (int i = 0; i < 40; ++i) {
    const Rational length = frame * static_cast<long long>(18 + (i * 7) % 10);
    add(storyline[i % 4], at, frame * static_cast<long long>((i * 37) % 1200), length);
    at += length;
  }
  add(stereo, Rational(1, 2), Rational(33, 10), 25);               // 16-bit stereo
  add(mono, 2, Rational(7, 10), 22);                               // 16-bit mono
  add(deep, Rational(1001, 1000), Rational(1, 3), 27);             // 24-bit stereo
  add(floating, Rational(3, 2), Rational(1, 7), 24);               // 32-bit float mono
  add(resampled, Rational(1, 4), Rational(2000001, 1000000), 25);  // decoded from its start
  add(mono, 3, 45, 20);                                            // its media ends 15 s in
  std::stable_sort(plan.clips.begin(), plan.clips.end(),
                   [](const TimelineClip& a, const TimelineClip& b) { return a.tl_offset < b.tl_offset; });
  plan.total_duration = at + 1;

  const std::string want = [&] {
    render(reference_command(plan, all, file("old.wav")), file("old.wav"));
    return testkit::read_text(file("old.wav"));
  }();
  for (const auto& [clips_per_window, runs_at_once] : {std::pair<std::size_t, std::size_t>{3, 4}, {5, 1}}) {
    SCOPED_TRACE(std::to_string(clips_per_window) + " clips per window");
    // The beds are entered where each window starts, the one whose media
    // ended at its last sample, the resampled one never.
    std::size_t at_window = 0, at_media_end = 0, from_start = 0;
    for (const MixWindow& w : plan_windows(plan, clips_per_window, runs_at_once, seekable)) {
      ASSERT_EQ(w.entries.size(), w.clips.size());
      for (std::size_t k = 0; k < w.clips.size(); ++k) {
        const TimelineClip& clip = plan.clips[w.clips[k]];
        const std::int64_t before = w.first_sample - detail::delay_samples(detail::delay_ms(clip));
        if (before <= 0) {
          EXPECT_EQ(w.entries[k], 0);
        } else if (clip.src_path == resampled.string()) {
          EXPECT_EQ(w.entries[k], 0);
          ++from_start;
        } else {
          at_window += w.entries[k] == before;
          at_media_end += w.entries[k] == 15 * 48000 - 1;
        }
      }
    }
    EXPECT_GT(at_window, 10u);
    EXPECT_GT(at_media_end, 0u);
    EXPECT_GT(from_start, 5u);
    const fs::path out = file("windows" + std::to_string(clips_per_window) + ".wav");
    render_mix(plan, all, formats, out,
               {.clips_per_window = clips_per_window,
                .runs_at_once = runs_at_once,
                .seekable = seekable,
                .parts_folder = own_work_folder()});
    EXPECT_TRUE(testkit::read_text(out) == want);
  }
}

}  // namespace
}  // namespace quillomark::audio_synth
