#include "core/activity_detector.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/audio_levels.hpp"
#include "core/file_checks.hpp"
#include "testkit.hpp"

namespace quillomark::core {
namespace {

using testkit::TempDir;
namespace fs = std::filesystem;

// Window decisions written as text: 'V' voice, '.' quiet.
std::vector<WindowSpan> tokenize(const std::string& pattern, const WindowLimits& limits) {
  ActivityTokenizer tokenizer(limits);
  std::vector<WindowSpan> spans;
  for (char c : pattern) {
    if (auto span = tokenizer.push(c == 'V')) spans.push_back(*span);
  }
  if (auto span = tokenizer.finish()) spans.push_back(*span);
  return spans;
}

TEST(ActivityTokenizer, JoinsCutsAndDropsRegions) {
  struct Case {
    const char* what;
    const char* pattern;
    WindowLimits limits;  // min, max, max silence
    std::vector<WindowSpan> expected;
  };
  const std::vector<Case> cases = {
      {"plain region", "..VVV..", {1, 100, 0}, {{2, 3}}},
      {"quiet within tolerance joins", "VV.VV", {1, 100, 1}, {{0, 5}}},
      {"quiet beyond tolerance splits", "VV..VV", {1, 100, 1}, {{0, 2}, {4, 2}}},
      {"no tolerance splits at one quiet window", "VV.VV", {1, 100, 0}, {{0, 2}, {3, 2}}},
      {"trailing quiet is not part of a region", "VVV....", {1, 100, 5}, {{0, 3}}},
      {"open region closed at the end", "..VVVV", {1, 100, 2}, {{2, 4}}},
      {"short region dropped", "V...VVV", {2, 100, 0}, {{4, 3}}},
      {"long activity cut at the maximum", "VVVVVVV", {1, 3, 0}, {{0, 3}, {3, 3}, {6, 1}}},
      {"cut piece shorter than the minimum dropped", "VVVVVVV", {2, 3, 0}, {{0, 3}, {3, 3}}},
      {"maximum reached in tolerated quiet ends at last voice", "VV..VVV", {1, 3, 2},
       {{0, 2}, {4, 3}}},
      {"nothing but quiet", ".......", {1, 100, 3}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokenize(c.pattern, c.limits), c.expected) << c.what;
  }
}

TEST(WindowLimits, RoundsMinimumUpAndTheOthersDown) {
  struct Case {
    double min_dur, max_dur, max_silence;
    WindowLimits expected;
  };
  // 0.3 s is 5.999... windows of 0.05 s in binary; it must still count as 6.
  const std::vector<Case> cases = {
      {0.3, 30.0, 0.3, {6, 600, 6}},
      {0.31, 30.0, 0.29, {7, 600, 5}},
      {0.01, 0.07, 0.0, {1, 1, 0}},
      {0.05, 0.12, 0.049, {1, 2, 0}},
  };
  for (const Case& c : cases) {
    const WindowLimits w = window_limits({c.min_dur, c.max_dur, c.max_silence, 40.0}, 0.05);
    EXPECT_EQ(w.min_windows, c.expected.min_windows) << c.min_dur;
    EXPECT_EQ(w.max_windows, c.expected.max_windows) << c.max_dur;
    EXPECT_EQ(w.max_silence_windows, c.expected.max_silence_windows) << c.max_silence;
  }
}

TEST(WindowLimits, SettingsThatMakeNoSenseAreRejected) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<ActivitySettings> bad = {
      {0.0, 30.0, 0.3, 40},   {-1.0, 30.0, 0.3, 40}, {0.3, 0.0, 0.0, 40},
      {0.3, -2.0, 0.3, 40},   {0.3, 30.0, -0.1, 40}, {0.3, 30.0, 30.0, 40},
      {0.3, 1.0, 2.0, 40},    {2.0, 1.0, 0.3, 40},   {nan, 30.0, 0.3, 40},
      {0.3, inf, 0.3, 40},    {0.3, 30.0, 0.3, nan},
  };
  for (const ActivitySettings& s : bad) {
    EXPECT_THROW(window_limits(s, 0.05), ActivityDetectionError)
        << s.min_dur << " " << s.max_dur << " " << s.max_silence << " " << s.energy_threshold;
  }
  EXPECT_NO_THROW(window_limits({30.0, 30.0, 0.0, 40}, 0.05));  // min == max is allowed
}

// Bursts placed on window boundaries so the regions are exact: at 16 kHz a
// window is 800 samples, and a block of the reader holds 65536 samples, so the
// last burst straddles a block boundary (4.096 s).
const std::vector<testkit::Burst> EXACT_BURSTS = {
    {1.0, 2.0}, {2.2, 2.5},  // 0.2 s apart: tolerated inside one region
    {3.5, 3.6},              // 0.1 s: shorter than min_dur, dropped
    {4.0, 4.5},              // across the first block boundary
};

TEST(DetectActivity, FindsDesignedRegionsAtAnyRateAndChannelCount) {
  TempDir tmp;
  const ActivitySettings settings{0.3, 30.0, 0.3, 40.0};
  struct Format {
    int rate, channels;
  };
  for (const Format f : {Format{16000, 1}, Format{48000, 2}, Format{22050, 1}}) {
    const fs::path wav = tmp / ("in" + std::to_string(f.rate) + ".wav");
    // 22050 Hz has 1102-frame windows, so the edges land inside a window:
    // the region still covers the burst within one window.
    testkit::write_wav16(wav, f.rate, f.channels,
                         testkit::designed_audio(f.rate, f.channels, 6.01, EXACT_BURSTS, 6000, 0));
    const auto regions = detect_activity(wav, settings);
    ASSERT_EQ(regions.size(), 2u) << f.rate;
    const double window = static_cast<double>(f.rate / 20) / f.rate;
    EXPECT_NEAR(regions[0].start, 1.0, window) << f.rate;
    EXPECT_NEAR(regions[0].start + regions[0].duration, 2.5, window) << f.rate;
    EXPECT_NEAR(regions[1].start, 4.0, window) << f.rate;
    EXPECT_NEAR(regions[1].start + regions[1].duration, 4.5, window) << f.rate;
    if (f.rate != 22050) {
      EXPECT_EQ(regions[0].start, 1.0);
      EXPECT_EQ(regions[0].duration, 1.5);
      EXPECT_EQ(regions[1].start, 4.0);
      EXPECT_EQ(regions[1].duration, 0.5);
    }
  }
}

TEST(DetectActivity, ThresholdIsInclusiveOnTheWindowLevel) {
  TempDir tmp;
  // A constant value of 100 measures exactly 40 dB in every window.
  const fs::path wav = tmp / "flat.wav";
  testkit::write_wav16(wav, 16000, 1, std::vector<short>(16000, 100));
  EXPECT_EQ(raw_pcm16_level_db(100.0 * 100.0 * 800, 800), 40.0);
  EXPECT_EQ(detect_activity(wav, {0.3, 30.0, 0.3, 40.0}).size(), 1u);
  EXPECT_TRUE(detect_activity(wav, {0.3, 30.0, 0.3, 40.000001}).empty());
  // Digital silence sits at the floor of -180 dB.
  EXPECT_EQ(raw_pcm16_level_db(0.0, 800), -180.0);
}

TEST(DetectActivity, FilesItCannotReadAreFailures) {
  TempDir tmp;
  EXPECT_THROW(detect_activity(tmp / "missing.wav", {0.3, 30.0, 0.3, 40.0}), AudioReadError);
  testkit::write_text(tmp / "text.wav", "not a wav file at all");
  EXPECT_THROW(detect_activity(tmp / "text.wav", {0.3, 30.0, 0.3, 40.0}), AudioReadError);
  // An 8-bit file is no input for a level scale of 16-bit values.
  std::string header = testkit::read_text([&] {
    testkit::write_wav16(tmp / "ok.wav", 16000, 1, std::vector<short>(800, 0));
    return tmp / "ok.wav";
  }());
  header[34] = 8;
  testkit::write_text(tmp / "u8.wav", header);
  EXPECT_THROW(detect_activity(tmp / "u8.wav", {0.3, 30.0, 0.3, 40.0}), ActivityDetectionError);
  // Bad settings are reported before the file is even opened.
  EXPECT_THROW(detect_activity(tmp / "missing.wav", {0.0, 30.0, 0.3, 40.0}),
               ActivityDetectionError);
}

}  // namespace
}  // namespace quillomark::core
