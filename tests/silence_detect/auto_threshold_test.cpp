#include "silence_detect/auto_threshold.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_checks.hpp"
#include "core/paths.hpp"
#include "core/wav_header.hpp"
#include "testkit.hpp"

namespace quillomark::silence_detect {
namespace {

using testkit::TempDir;
namespace fs = std::filesystem;

// One 800-sample frame per amplitude, every sample at +/- that value, so each
// frame's level is exactly 20*log10(amplitude) (and -180 dB for 0).
std::vector<short> frames_of(const std::vector<int>& amplitudes) {
  std::vector<short> samples;
  for (int a : amplitudes) {
    for (int i = 0; i < 800; ++i) samples.push_back(static_cast<short>(i % 2 ? a : -a));
  }
  return samples;
}

std::vector<int> repeated(int value, int times) { return std::vector<int>(times, value); }

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The calibration of the WAV at `wav`, opened as the readers open a file.
Calibration calibrate(const fs::path& wav) { return compute_auto_threshold(core::open_audio_input(wav), wav); }

TEST(ComputeAutoThreshold, CalibratesFromTheFrameLevelsOfTheFile) {
  struct Case {
    const char* what;
    std::vector<short> samples;
    const char* stats;              // cal_stats as the diagnostic line shows them
    std::optional<double> threshold;  // unrounded
    // The threshold is the floor because more than a tenth of the frames
    // are digital silence: how long those last.
    std::optional<double> digital_silence_floor_sec;
    // Then, what the rule gives over the other frames, when they show the
    // contrast it needs.
    std::optional<double> sound_threshold = std::nullopt;
  };
  std::vector<short> one_frame_and_a_rest = frames_of({1000});
  one_frame_and_a_rest.insert(one_frame_and_a_rest.end(), 200, 30000);
  const std::vector<Case> cases = {
      {"fewer samples than a frame", std::vector<short>(799, 1000), "{'reason': 'too_short'}", std::nullopt},
      {"exactly one frame", frames_of({1000}), "{'p10': 60.0, 'p90': 60.0, 'contrast': 0.0, 'reason': 'low_contrast'}",
       std::nullopt},
      {"the samples after the last whole frame are not measured", one_frame_and_a_rest,
       "{'p10': 60.0, 'p90': 60.0, 'contrast': 0.0, 'reason': 'low_contrast'}", std::nullopt},
      {"digital silence", std::vector<short>(16000, 0),
       "{'p10': -180.0, 'p90': -180.0, 'contrast': 0.0, 'reason': 'low_contrast'}", std::nullopt},
      // Levels 0, 20, 40, 60, 80 dB in shuffled order: position 0.4 and 3.6
      // between the ranks give 8 and 72 dB.
      {"percentiles interpolate between ranks", frames_of({10000, 1, 1000, 10, 100}),
       "{'p10': 8.0, 'p90': 72.0, 'contrast': 64.0, 'auto_threshold': 24.0}", 24.0},
      {"the returned threshold is not rounded", frames_of(concat(repeated(3, 5), repeated(3000, 5))),
       "{'p10': 9.5, 'p90': 69.5, 'contrast': 60.0, 'auto_threshold': 24.5}", 9.542425094393248 + 15.0},
      // The sound alone is one level: no threshold to try.
      {"digital silence between phrases meets the 15 dB floor", frames_of(concat(repeated(0, 5), repeated(1000, 5))),
       "{'p10': -180.0, 'p90': 60.0, 'contrast': 240.0, 'auto_threshold': 15.0}", 15.0, 5 * 0.05},
      // The sound alone, 20 and 60 dB four frames each, gives 20 + 40 / 4.
      {"digital silence under a floor and phrases",
       frames_of(concat(repeated(0, 3), concat(repeated(10, 4), repeated(1000, 4)))),
       "{'p10': -180.0, 'p90': 60.0, 'contrast': 240.0, 'auto_threshold': 15.0}", 15.0, 3 * 0.05, 30.0},
      // A quiet end that is sound, however faint, is no digital silence.
      {"a faint floor meets the 15 dB floor", frames_of(concat(repeated(1, 5), repeated(100, 5))),
       "{'p10': 0.0, 'p90': 40.0, 'contrast': 40.0, 'auto_threshold': 15.0}", 15.0},
      // The 10th percentile of eleven frames is the second quietest: one
      // frame of zeros is below it.
      {"one frame of zeros in eleven", frames_of(concat(repeated(0, 1), concat(repeated(1, 5), repeated(100, 5)))),
       "{'p10': 0.0, 'p90': 40.0, 'contrast': 40.0, 'auto_threshold': 15.0}", 15.0},
      // The sound alone, 0 and 40 dB, gives 10 dB, held at the floor.
      {"two frames of zeros in eleven", frames_of(concat(repeated(0, 2), concat(repeated(1, 4), repeated(100, 5)))),
       "{'p10': -180.0, 'p90': 40.0, 'contrast': 220.0, 'auto_threshold': 15.0}", 15.0, 2 * 0.05, 15.0},
      {"a loud recording meets the 80 dB ceiling", frames_of(concat(repeated(8000, 5), repeated(32000, 5))),
       "{'p10': 78.1, 'p90': 90.1, 'contrast': 12.0, 'auto_threshold': 80.0}", 80.0},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    const fs::path wav = tmp / "cal.wav";
    testkit::write_wav16(wav, 16000, 1, c.samples);
    const Calibration cal = calibrate(wav);
    EXPECT_EQ(cal.stats.text(), c.stats) << c.what;
    ASSERT_EQ(cal.threshold.has_value(), c.threshold.has_value()) << c.what;
    if (cal.threshold) {
      EXPECT_NEAR(*cal.threshold, *c.threshold, 1e-9) << c.what;
    }
    ASSERT_EQ(cal.digital_silence_floor_sec.has_value(), c.digital_silence_floor_sec.has_value()) << c.what;
    if (cal.digital_silence_floor_sec) {
      EXPECT_NEAR(*cal.digital_silence_floor_sec, *c.digital_silence_floor_sec, 1e-9) << c.what;
    }
    ASSERT_EQ(cal.sound_threshold.has_value(), c.sound_threshold.has_value()) << c.what;
    if (cal.sound_threshold) {
      EXPECT_NEAR(*cal.sound_threshold, *c.sound_threshold, 1e-9) << c.what;
    }
  }
}

TEST(AutoThresholdFromLevels, ContrastOfExactlyEightDecibelsIsEnough) {
  // With 11 levels the 10th and 90th percentiles fall on ranks 1 and 9.
  const std::vector<double> eight = {28, 20, 24, 24, 24, 24, 24, 24, 24, 20, 28};
  const Calibration enough = auto_threshold_from_levels(eight);
  ASSERT_TRUE(enough.threshold.has_value());
  EXPECT_EQ(*enough.threshold, 22.0);  // p10 + 8 * 0.25
  EXPECT_EQ(enough.stats.contrast, 8.0);

  const std::vector<double> just_below = {27.999, 20, 24, 24, 24, 24, 24, 24, 24, 20, 27.999};
  const Calibration low = auto_threshold_from_levels(just_below);
  EXPECT_FALSE(low.threshold.has_value());
  // Rounded it shows 8.0, but the comparison is made on the unrounded value.
  EXPECT_EQ(low.stats.text(), "{'p10': 20.0, 'p90': 28.0, 'contrast': 8.0, 'reason': 'low_contrast'}");
}

TEST(ComputeAutoThreshold, UnreadableFileIsAFailure) {
  TempDir tmp;
  testkit::write_text(tmp / "text.wav", "RIFF....WAVEdata");
  EXPECT_THROW(calibrate(tmp / "text.wav"), core::AudioReadError);
  // The run's temporary file, read back through the folder that holds it
  // while still empty (ffmpeg wrote nothing there): no audio, not a crash.
  const core::TemporaryFile converted(core::OpenFolder::open(tmp.path()), "converted_", ".wav");
  EXPECT_THROW(compute_auto_threshold(converted.open_for_reading(), converted.path()), core::AudioReadError);
}

}  // namespace
}  // namespace quillomark::silence_detect
