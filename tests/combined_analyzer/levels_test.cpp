#include "combined_analyzer/levels.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <random>

#include "audio_helpers.hpp"
#include "testkit.hpp"

namespace ca = quillomark::combined_analyzer;
namespace tk = quillomark::testkit;
using ca::test::square_level_db;
using ca::test::Stretch;
using ca::test::write_square_wav;

namespace {

// libsndfile refuses a path longer than its own buffer (a long TMPDIR):
// the files are opened here and handed over (libsndfile closes them, also
// when it cannot read or write one).
SNDFILE* open_sndfile(const std::filesystem::path& p, int mode, SF_INFO& info) {
  const int fd = mode == SFM_WRITE ? ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                                   : ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return sf_open_fd(fd, mode, &info, SF_TRUE);
}

// Writes interleaved full-scale doubles through libsndfile in `format`.
void write_sndfile(const std::filesystem::path& p, int format, int rate, int channels,
                   const std::vector<double>& interleaved) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = open_sndfile(p, SFM_WRITE, info);
  ASSERT_NE(f, nullptr) << p << ": " << sf_strerror(nullptr);
  sf_writef_double(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
  sf_close(f);
}

// What the level guards must see: libsndfile's doubles, channels
// averaged by their sum divided by the count.
std::vector<double> reference_mono(const std::filesystem::path& p) {
  SF_INFO info{};
  SNDFILE* f = open_sndfile(p, SFM_READ, info);
  EXPECT_NE(f, nullptr);
  if (!f) return {};
  std::vector<double> all(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_double(f, all.data(), info.frames);
  sf_close(f);
  std::vector<double> out;
  for (sf_count_t i = 0; i < info.frames; ++i) {
    double sum = 0.0;
    for (int c = 0; c < info.channels; ++c) sum += all[static_cast<std::size_t>(i * info.channels + c)];
    out.push_back(info.channels == 1 ? sum : sum / info.channels);
  }
  return out;
}

TEST(ReadRecording, CompactSamplesGiveTheExactDoubles) {
  tk::TempDir dir;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dist(-1.0, 0.9999);
  struct Case {
    const char* name;
    int format;
    int channels;
    std::size_t max_bytes_per_sample;
  };
  const Case cases[] = {
      {"pcm16 mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 2},
      {"pcm16 stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 3},
      {"pcm16 three channels", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 4},
      {"pcm24 stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 4},
      {"pcm u8 mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 4},
      {"float stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 8},
      {"pcm16 flac stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 3},
      // Read forward only, from the start again for an earlier sample.
      {"vorbis stereo", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t frames = 70000;  // more than one read block
    std::vector<double> data(frames * static_cast<std::size_t>(c.channels));
    for (double& v : data) v = dist(rng);
    // Full-scale extremes, where a channel sum needs its extra bit.
    for (int ch = 0; ch < c.channels; ++ch) {
      data[static_cast<std::size_t>(ch)] = -1.0;
      data[static_cast<std::size_t>(c.channels + ch)] = 0.99999;
    }
    auto p = dir / (std::string("f") + std::to_string(&c - cases) +
                    ((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC  ? ".flac"
                     : (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG ? ".ogg"
                                                                        : ".wav"));
    write_sndfile(p, c.format, 48000, c.channels, data);

    ca::RecordingRead r = ca::read_recording(p.string());
    ASSERT_TRUE(r.samples) << r.error;
    EXPECT_EQ(r.sr, 48000);
    const std::vector<double> expected = reference_mono(p);
    ASSERT_EQ(r.samples->size(), expected.size());
    std::vector<double> got(expected.size());
    r.samples->decode(0, got.size(), got.data());
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], expected[i]) << "sample " << i;
    EXPECT_EQ(r.samples->at(1), expected[1]);
    EXPECT_LE(r.samples->memory_bytes(), frames * c.max_bytes_per_sample);
  }
}

TEST(NoiseFloor, FilesWithKnownLevels) {
  tk::TempDir dir;
  const double step_db = 20.0 * std::log10(std::pow(2.0, -15));
  EXPECT_DOUBLE_EQ(ca::pcm16_step_db(), step_db);

  // Silence: every frame at the offset's level.
  write_square_wav(dir / "zero.wav", {{1.0, 0}});
  auto zero = ca::detail::noise_floor_db((dir / "zero.wav").string());
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->floor, -180.0);
  EXPECT_EQ(zero->sr, 16000);
  EXPECT_EQ(zero->data->size(), 16000u);
  auto zero16 = ca::detail::noise_floor_db((dir / "zero.wav").string(), true);
  EXPECT_DOUBLE_EQ(zero16->floor, step_db);

  // A steady tone: every frame at its level; a floor above one 16-bit step
  // stays as it is with pcm16_precision.
  write_square_wav(dir / "tone.wav", {{1.0, 3277}});
  auto tone = ca::detail::noise_floor_db((dir / "tone.wav").string(), true);
  EXPECT_NEAR(tone->floor, square_level_db(3277), 1e-9);
  EXPECT_NEAR(tone->floor, -20.0, 0.01);

  // Equal and opposite channels average to nothing.
  std::vector<short> opposite;
  for (int i = 0; i < 48000; ++i) {
    short v = static_cast<short>(i % 2 ? 12000 : -12000);
    opposite.push_back(v);
    opposite.push_back(static_cast<short>(-v));
  }
  tk::write_wav16(dir / "opposite.wav", 48000, 2, opposite);
  auto opp = ca::detail::noise_floor_db((dir / "opposite.wav").string());
  EXPECT_EQ(opp->floor, -180.0);
}

TEST(NoiseFloor, TenthPercentileInterpolates) {
  tk::TempDir dir;
  // Ten frames: one near -70 dB, one near -60 dB, eight at -20 dB; r = 0.9.
  std::vector<Stretch> frames{{0.05, 10}, {0.05, 33}};
  for (int i = 0; i < 8; ++i) frames.push_back({0.05, 3277});
  write_square_wav(dir / "ten.wav", frames);
  auto t = ca::detail::noise_floor_db((dir / "ten.wav").string());
  ASSERT_TRUE(t);
  const double v0 = square_level_db(10), v1 = square_level_db(33);
  EXPECT_NEAR(t->floor, v0 + (v1 - v0) * 0.9, 1e-9);
}

TEST(NoiseFloor, FrameLengthAndTooShortFiles) {
  tk::TempDir dir;
  struct Case {
    int rate;
    std::size_t samples;
    bool measured;
  };
  const Case cases[] = {{16000, 800, true}, {16000, 799, false}, {22050, 1102, true}, {22050, 1101, false},
                        {48000, 2400, true}, {48000, 2399, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.samples) + " samples");
    auto p = dir / "short.wav";
    tk::write_wav16(p, c.rate, 1, std::vector<short>(c.samples, 100));
    testing::internal::CaptureStderr();
    auto t = ca::detail::noise_floor_db(p.string());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // silently absent
    EXPECT_EQ(t.has_value(), c.measured);
  }
}

TEST(NoiseFloor, UnreadableFilePrintsOnEveryRequest) {
  tk::TempDir dir;
  tk::write_text(dir / "not_audio.wav", "this is not a sound file");
  for (const auto& p : {dir / "missing.wav", dir / "not_audio.wav", dir.path()}) {
    SCOPED_TRACE(p.string());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ca::detail::noise_floor_db(p.string()));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[combined] RMS 가드 불가 (오디오 읽기 실패: ", 0), 0u) << err;
    EXPECT_NE(err.find(") — 스냅 건너뜀\n"), std::string::npos) << err;
    EXPECT_EQ(tk::lines_of(err).size(), 1u);
  }
  // One decode per run, but each guard that asks hears the failure.
  ca::RecordingLevels levels((dir / "missing.wav").string());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(levels.noise_floor_db(false));
  EXPECT_FALSE(levels.noise_floor_db(true));
  EXPECT_EQ(tk::lines_of(testing::internal::GetCapturedStderr()).size(), 2u);
}

TEST(ZoneRms, RangesAreClippedAndEmptyRangesAreMinus99) {
  tk::TempDir dir;
  // 1 s at 16 kHz: the first half loud, the second half quiet.
  write_square_wav(dir / "z.wav", {{0.5, 3277}, {0.5, 33}});
  auto t = ca::detail::noise_floor_db((dir / "z.wav").string());
  ASSERT_TRUE(t);
  const ca::Samples& d = *t->data;
  struct Case {
    double t0, t1, expected;
  };
  const double loud = square_level_db(3277), quiet = square_level_db(33);
  const Case cases[] = {
      {0.6, 0.5, -99.0},        // reversed
      {1.0, 2.0, -99.0},        // at the end
      {1.5, 2.0, -99.0},        // past the end
      {0.00001, 0.00004, -99.0},  // truncates to no whole sample
      {-1.0, 0.25, loud},       // negative start begins at the first sample
      {0.75, 5.0, quiet},       // past the end stops at the last sample
      {0.1, 0.15, loud},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.t0) + " .. " + std::to_string(c.t1));
    EXPECT_NEAR(ca::detail::zone_rms_db(d, t->sr, c.t0, c.t1), c.expected, 1e-9);
  }
}

TEST(Samples, SumOfSquaresFollowsPairwiseOrder) {
  // Values whose sum depends on the order of additions.
  std::vector<double> v;
  for (int i = 0; i < 1000; ++i) v.push_back(i % 3 == 0 ? 1e8 : 1e-3 * (i % 7));
  ca::Samples s = ca::Samples::from_doubles(v);
  // numpy's pairwise sum of the squares, written out independently.
  std::vector<double> sq;
  for (double x : v) sq.push_back(x * x);
  std::function<double(std::size_t, std::size_t)> pw = [&](std::size_t a, std::size_t n) -> double {
    if (n < 8) {
      double r = -0.0;
      for (std::size_t i = 0; i < n; ++i) r += sq[a + i];
      return r;
    }
    if (n <= 128) {
      double r[8];
      for (int j = 0; j < 8; ++j) r[j] = sq[a + j];
      std::size_t i = 8;
      for (; i < n - n % 8; i += 8)
        for (int j = 0; j < 8; ++j) r[j] += sq[a + i + j];
      double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
      for (; i < n; ++i) res += sq[a + i];
      return res;
    }
    std::size_t n2 = n / 2;
    n2 -= n2 % 8;
    return pw(a, n2) + pw(a + n2, n - n2);
  };
  for (std::size_t n : {1u, 7u, 8u, 13u, 128u, 129u, 1000u}) EXPECT_EQ(s.sum_squares(0, n), pw(0, n)) << n;
  EXPECT_EQ(s.sum_squares(5, 300), pw(5, 300));

  // Longer runs (a level over a whole silence) go through numpy's reduction
  // buffer: pairwise within each 8192 values, the buffers added in turn.
  // numpy gives 1615.1284188406976 for this sum; one pairwise tree over all
  // of it gives 1615.1284188406978.
  v.clear();
  for (int i = 0; i < 20000; ++i) v.push_back(static_cast<double>((i * 104729) % 10007) / 10007.0 - 0.5);
  sq.clear();
  for (double x : v) sq.push_back(x * x);
  ca::Samples long_run = ca::Samples::from_doubles(v);
  EXPECT_EQ(long_run.sum_squares(3, 8192), pw(3, 8192));
  const double blocked = ((0.0 + pw(3, 8192)) + pw(3 + 8192, 8192)) + pw(3 + 2 * 8192, 3000);
  EXPECT_NE(blocked, pw(3, 19384));
  EXPECT_EQ(long_run.sum_squares(3, 19384), blocked);
  EXPECT_EQ(long_run.sum_squares(3, 19384), 1615.1284188406976);
}

TEST(StepRepeatedly, SameValueAsSteppingOneAtATime) {
  // The walks it stands in for, one addition at a time.
  auto one_at_a_time = [](double x, double step, double limit) {
    for (;;) {
      const double next = x + step;
      if (next == x || (step > 0 ? next > limit : next < limit)) return x;
      x = next;
    }
  };
  struct Case {
    double x, step, limit;
  };
  const Case cases[] = {
      {0.0, 0.05, 1000.0},        // across many binades, halfway steps among them
      {0.3, 0.05, 0.2},           // the first step already passes: x itself
      {-3000.0, 0.05, -1.0},      // towards zero from below
      {-0.26, 0.05, 3.0},         // through zero
      {5000.3, -0.05, 3.0},       // backwards, as the trimming's end walk
      {1e6 + 0.01, -0.05, 1e6 - 4000.0},
      {16384.02, -0.05, 8191.5},  // across one binade edge, ending near another
      {1e17, -0.05, 0.0},         // a step that gets nowhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " by " + std::to_string(c.step) + " to " + std::to_string(c.limit));
    EXPECT_EQ(ca::step_repeatedly(c.x, c.step, c.limit), one_at_a_time(c.x, c.step, c.limit));
  }
  // Far walks end where they must, at once.
  const double far = ca::step_repeatedly(-1e12, 0.05, -1.0);
  EXPECT_LE(far, -1.0);
  EXPECT_GT(far + 0.05, -1.0);
  const double back = ca::step_repeatedly(1e12, -0.05, 10.0);
  EXPECT_GE(back, 10.0);
  EXPECT_LT(back - 0.05, 10.0);
}

}  // namespace
