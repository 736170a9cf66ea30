#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/audio_levels.hpp"
#include "core/audio_reader.hpp"
#include "core/file_checks.hpp"
#include "core/wav_header.hpp"
#include "testkit.hpp"

namespace quillomark::core {
namespace {

using testkit::TempDir;

TEST(WavHeader, FieldsAndDeclaredSize) {
  TempDir tmp;
  testkit::write_wav16(tmp / "a.wav", 48000, 2, std::vector<short>(4800, 7));
  const WavFormat f = read_wav_header(tmp / "a.wav");
  EXPECT_EQ(f.format_tag, 1);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.sample_rate, 48000u);
  EXPECT_EQ(f.bits_per_sample, 16);
  EXPECT_EQ(f.declared_data_bytes, 9600u);
  testkit::write_text(tmp / "t.wav", "not a wav file");
  EXPECT_THROW(read_wav_header(tmp / "t.wav"), AudioReadError);
  EXPECT_THROW(read_wav_header(tmp / "missing.wav"), AudioReadError);
  // The message names the file escaped: a tool prints it as one line.
  testkit::write_text(tmp / "t\n[DONE].wav", "not a wav file");
  try {
    read_wav_header(tmp / "t\n[DONE].wav");
    ADD_FAILURE() << "read";
  } catch (const AudioReadError& e) {
    EXPECT_EQ(std::string(e.what()), (tmp / "t\\n[DONE].wav").string() + ": RIFF WAVE 파일이 아닙니다");
  }
}

TEST(AudioReader, StreamsInterleavedFramesAsEachKind) {
  TempDir tmp;
  const std::vector<short> samples = {0, 1, -1, 32767, -32768, 100};  // three stereo frames
  testkit::write_wav16(tmp / "s.wav", 8000, 2, samples);
  {
    AudioReader r(tmp / "s.wav");
    EXPECT_EQ(r.format().sample_rate, 8000);
    EXPECT_EQ(r.format().channels, 2);
    EXPECT_EQ(r.format().frames, 3);
    EXPECT_EQ(r.format().encoding, SampleEncoding::pcm16);
    EXPECT_EQ(r.format().integer_bits(), 16);
    std::vector<std::int16_t> out(4);
    ASSERT_EQ(r.read(out.data(), 2), 2u);
    EXPECT_EQ(out, (std::vector<std::int16_t>{0, 1, -1, 32767}));
    ASSERT_EQ(r.read(out.data(), 2), 1u);
    EXPECT_EQ(out[0], -32768);
    EXPECT_EQ(out[1], 100);
    EXPECT_EQ(r.read(out.data(), 2), 0u);
  }
  {
    AudioReader r(tmp / "s.wav");
    std::vector<double> out(6);
    ASSERT_EQ(r.read(out.data(), 3), 3u);
    EXPECT_EQ(out[3], 32767.0 / 32768.0);
    EXPECT_EQ(out[4], -1.0);
  }
  testkit::write_text(tmp / "t.wav", "not audio");
  EXPECT_THROW(AudioReader(tmp / "t.wav"), AudioReadError);
  testkit::make_fifo(tmp / "fifo.wav");
  EXPECT_THROW(AudioReader(tmp / "fifo.wav"), InputRefused);
}

TEST(AudioLevels, TwoScalesSideBySide) {
  // One window of 800 values of 100: raw 16-bit scale 40 dB; the same
  // samples at full scale (100 / 32768) about -50.3 dB.
  const double raw_sum = 100.0 * 100.0 * 800;
  EXPECT_EQ(raw_pcm16_level_db(raw_sum, 800), 40.0);
  const double fs_value = 100.0 / 32768.0;
  EXPECT_NEAR(full_scale_level_db(fs_value * fs_value * 800, 800), -50.308, 0.001);
  // Digital silence: floored at -180 dB on the raw scale, offset by the same
  // 1e-9 on the full scale.
  EXPECT_EQ(raw_pcm16_level_db(0.0, 800), -180.0);
  EXPECT_EQ(full_scale_level_db(0.0, 800), -180.0);
  // Where they part: a tiny RMS is floored on one scale and offset on the other.
  EXPECT_EQ(raw_pcm16_level_db(1e-20 * 800, 800), -180.0);
  EXPECT_NEAR(full_scale_level_db(1e-18 * 800, 800), 20 * std::log10(2e-9), 1e-9);
}

TEST(AudioLevels, WindowEnergiesAreExactAcrossBlocks) {
  TempDir tmp;
  std::vector<short> samples(70000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>((i * 37) % 2001 - 1000);
  testkit::write_wav16(tmp / "w.wav", 16000, 1, samples);
  AudioReader r(tmp / "w.wav");
  std::vector<std::int64_t> sums;
  for_each_window_energy(r, 800, [&](std::int64_t s) { sums.push_back(s); });
  ASSERT_EQ(sums.size(), 70000u / 800);  // the last partial window is not measured
  for (std::size_t w = 0; w < sums.size(); ++w) {
    std::int64_t want = 0;
    for (std::size_t k = w * 800; k < (w + 1) * 800; ++k) want += std::int64_t{samples[k]} * samples[k];
    ASSERT_EQ(sums[w], want) << w;
  }
}

}  // namespace
}  // namespace quillomark::core
