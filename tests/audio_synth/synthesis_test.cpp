// The mix itself, with real ffmpeg on generated tones: each clip a tone of
// its own frequency, so where and how loud each one plays can be measured.
#include "audio_synth/synthesis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/work_folder.hpp"
#include "testkit.hpp"
#include "timeline_kit.hpp"

namespace quillomark::audio_synth {
namespace {

namespace fs = std::filesystem;

constexpr double RATE = SAMPLE_RATE;
constexpr double AMPLITUDE = 0.25;  // of full scale, every tone
constexpr double FULL_SCALE = 32768.0;

std::size_t at(double seconds) { return static_cast<std::size_t>(std::llround(seconds * RATE)); }

double rms(const std::vector<double>& x, double from, double to) {
  double sum = 0;
  for (std::size_t i = at(from); i < at(to); ++i) sum += x[i] * x[i];
  return std::sqrt(sum / static_cast<double>(at(to) - at(from)));
}

// Amplitude of the `hz` component over [from, to) (a single-bin DFT).
double tone_amplitude(const std::vector<double>& x, double hz, double from, double to) {
  double re = 0, im = 0;
  for (std::size_t i = at(from); i < at(to); ++i) {
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / RATE;
    re += x[i] * std::cos(phase);
    im += x[i] * std::sin(phase);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(at(to) - at(from));
}

// First and last sample louder than 1 % of a tone within [from, to).
struct Span {
  double start = -1, end = -1;
};
Span audible_span(const std::vector<double>& x, double from, double to) {
  Span s;
  const double floor = 0.01 * AMPLITUDE * FULL_SCALE;
  for (std::size_t i = at(from); i < at(to); ++i) {
    if (std::abs(x[i]) <= floor) continue;
    if (s.start < 0) s.start = static_cast<double>(i) / RATE;
    s.end = static_cast<double>(i + 1) / RATE;
  }
  return s;
}

class Synthesis : public testkit::ToolTest {};

TEST_F(Synthesis, EachToneWhereItsClipPlaysAtItsOwnLevel) {
  const fs::path media = scratch() / "media folder";
  fs::create_directories(media);
  // A stereo source at 44.1 kHz (resampled), a mono source whose tone
  // begins 2 s in (the seek must land there), and a stereo source for a
  // connected clip that plays over the first one.
  kit::generate_wav(media / "a440.wav", "0.25*sin(2*PI*440*t)|0.25*sin(2*PI*440*t)", 44100, 4);
  kit::generate_wav(media / "b1000 mono.wav", "if(gte(t\\,2)\\,0.25*sin(2*PI*1000*(t-2))\\,0)", 48000, 4);
  kit::generate_wav(media / "c1500.wav", "0.25*sin(2*PI*1500*t)|0.25*sin(2*PI*1500*t)", 48000, 4);
  const std::string resources = kit::audio_asset("ra", media / "a440.wav") +
                                kit::audio_asset("rb", media / "b1000 mono.wav") +
                                kit::audio_asset("rc", media / "c1500.wav");
  const std::string spine = R"(<gap offset="0s" duration="1/2s"/>
<asset-clip ref="ra" name="a440" offset="1/2s" duration="1s">
  <audio ref="rc" name="c1500" lane="-1" offset="1/2s" duration="1/4s"/>
</asset-clip>
<gap offset="3/2s" duration="1/2s"/>
<asset-clip ref="rb" name="b1000" offset="2s" start="2s" duration="1s"/>
<gap offset="3s" duration="1s"/>
)";
  testkit::write_text(file("t.fcpxml"), kit::timeline(resources, spine));

  const SynthesisResult result = synthesize(file("t.fcpxml"), file("mix.wav").string());
  EXPECT_EQ(result.clips, 3u);
  EXPECT_EQ(result.total_duration_sec, 4.0);
  EXPECT_EQ(result.out, file("mix.wav").string());

  const std::vector<double> x = kit::read_mono(file("mix.wav"));
  // The plan's total, to the sample.
  ASSERT_EQ(x.size(), at(4.0));

  struct Placed {
    const char* clip;
    double hz, start, end;
    double alone_from, alone_to;  // where it plays alone
  };
  const Placed placed[] = {{"a440", 440, 0.5, 1.5, 0.55, 0.98}, {"b1000", 1000, 2.0, 3.0, 2.05, 2.95}};
  for (const Placed& p : placed) {
    const Span s = audible_span(x, p.start - 0.25, p.end + 0.25);
    EXPECT_NEAR(s.start, p.start, 0.001) << p.clip;
    EXPECT_NEAR(s.end, p.end, 0.001) << p.clip;
    // Its own tone, at the level it has in its file: a mono source is not
    // halved by the fold.
    EXPECT_NEAR(tone_amplitude(x, p.hz, p.alone_from, p.alone_to) / FULL_SCALE, AMPLITUDE, AMPLITUDE * 0.03)
        << p.clip;
    const double level_db = 20 * std::log10(rms(x, p.alone_from, p.alone_to) / (AMPLITUDE * FULL_SCALE / std::sqrt(2.0)));
    EXPECT_NEAR(level_db, 0.0, 0.3) << p.clip;
  }
  // The connected clip sums with its parent from 1.0 s to 1.25 s only.
  EXPECT_NEAR(tone_amplitude(x, 1500, 1.02, 1.23) / FULL_SCALE, AMPLITUDE, AMPLITUDE * 0.03);
  EXPECT_NEAR(tone_amplitude(x, 440, 1.02, 1.23) / FULL_SCALE, AMPLITUDE, AMPLITUDE * 0.05);
  EXPECT_LT(tone_amplitude(x, 1500, 0.6, 0.98) / FULL_SCALE, 0.005);
  EXPECT_LT(tone_amplitude(x, 1500, 1.27, 1.45) / FULL_SCALE, 0.005);
  // Silence between the clips and after the last one, up to the total.
  for (const auto& [from, to] : {std::pair{0.0, 0.499}, {1.501, 1.999}, {3.001, 4.0}})
    EXPECT_EQ(audible_span(x, from, to).start, -1) << from << " .. " << to;
}

TEST_F(Synthesis, AnOutputNamedNearTheFileSystemsLimitGetsTemporariesThatFit) {
  // 61 four-byte characters and "ab.wav": 250 bytes, as long as a name may
  // be less a few bytes, so no temporary name can be built from it whole.
  std::string name;
  for (int i = 0; i < 61; ++i) name += "\xF0\x9F\x8E\xB5";
  name += "ab.wav";
  ASSERT_EQ(name.size(), 250u);
  kit::generate_wav(file("tone.wav"), "0.25*sin(2*PI*440*t)", 48000, 1);
  TimelineAudioPlan plan;
  for (int i = 0; i < 20; ++i) {
    const core::Rational at(i, 20);
    plan.clips.push_back(TimelineClip{"clip", file("tone.wav").string(), at, at, core::Rational(1, 20), "dialogue"});
  }
  plan.total_duration = 1;
  const fs::path folder = file("out");
  fs::create_directories(folder);
  // One run over the whole timeline, and windows of four clips.
  for (const std::size_t clips_per_window : {CLIPS_PER_WINDOW, std::size_t{4}}) {
    SCOPED_TRACE(clips_per_window);
    render_mix(plan, {{file("tone.wav").string(), 1}}, {{file("tone.wav").string(), "wav"}}, folder / name,
               {.clips_per_window = clips_per_window,
                .parts_folder = [this] { return core::open_work_folder(work_folder(), true); }});
    EXPECT_EQ(kit::read_mono(folder / name).size(), 48000u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{name});
  }
}

TEST_F(Synthesis, MediaWithoutAudioFailsAndLeavesTheOldOutput) {
  testkit::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=1", "-c:v", "mpeg4",
                   file("silent.mp4").string()});
  testkit::write_text(file("t.fcpxml"), kit::timeline(kit::audio_asset("r2", file("silent.mp4")),
                                                      R"(<asset-clip ref="r2" name="x" offset="0s" duration="1s"/>)"));
  testkit::write_text(file("old.wav"), "previous mix");
  try {
    synthesize(file("t.fcpxml"), file("old.wav").string());
    ADD_FAILURE() << "no failure";
  } catch (const ComplexTimelineError&) {
    ADD_FAILURE() << "not a refusal: the editor's export would not help";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("오디오 스트림 없음"), std::string::npos) << e.what();
  }
  EXPECT_EQ(testkit::read_text(file("old.wav")), "previous mix");
}

}  // namespace
}  // namespace quillomark::audio_synth
