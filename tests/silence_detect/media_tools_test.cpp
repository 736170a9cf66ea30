/*
 * Tests the media helpers silence_detect relies on: reading a duration straight from a plain PCM
 * WAV header, falling back to ffprobe when the header is refused, and converting input to 16 kHz
 * mono 16-bit PCM with ffmpeg into a name inside an open folder. chunk, le, fmt_body and riff
 * build RIFF bytes by hand, so each header case can be shaped exactly. The ffprobe and ffmpeg
 * cases make their inputs with the real ffmpeg. Standard error is captured around the calls to
 * check exactly what they log.
 */
#include "silence_detect/media_tools.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_kit.hpp"
#include "core/child_inputs.hpp"
#include "core/paths.hpp"
#include "core/wav_header.hpp"
#include "silence_detect/failure.hpp"
#include "testkit.hpp"

namespace quillomark::silence_detect {
namespace {

using testkit::TempDir;
namespace fs = std::filesystem;

// A WAV header built by hand: format tag, channels, rate, bits, data size
// declared, and chunks placed as the case needs.
std::string chunk(const std::string& id, const std::string& body) {
  // The size field holds the unpadded body length. An odd body gets one zero pad byte, so "abc"
  // becomes 4+4+3+1 = 12 bytes and the next chunk starts at an even offset.
  std::string out = id;
  const auto n = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  out += body;
  if (body.size() % 2) out.push_back('\0');
  return out;
}

// Writes the lowest `bytes` bytes of v, least significant first: le(8000, 2) gives 0x40 0x1F.
std::string le(std::uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

// Byte rate and block align are derived from the other fields. Stereo 16-bit at 8000 Hz gives
// 32000 bytes/s and 4-byte blocks, so 4000 data bytes last 0.125 s.
std::string fmt_body(int tag, int channels, std::uint32_t rate, int bits) {
  return le(tag, 2) + le(channels, 2) + le(rate, 4) + le(rate * channels * bits / 8, 4) +
         le(channels * bits / 8, 2) + le(bits, 2);
}

// The RIFF size counts the "WAVE" tag plus the chunks, not the 8-byte RIFF header itself.
std::string riff(const std::string& chunks) { return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks; }

TEST(DurationFromWavHeader, PlainPcmOnly) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<double> expected;
  };
  // 24-bit mono at 1000 Hz reads 3000 bytes/s, so these 4000 bytes last 4000/3000 ≈ 1.3333 s,
  // within the 0.0005 tolerance of 1.333.
  const std::string data4000 = chunk("data", std::string(4000, '\0'));
  const std::vector<Case> cases = {
      {"stereo 16-bit", riff(chunk("fmt ", fmt_body(1, 2, 8000, 16)) + data4000), 0.125},
      {"24-bit samples are 3 bytes wide", riff(chunk("fmt ", fmt_body(1, 1, 1000, 24)) + data4000),
       1.333},
      {"odd-sized chunk before data is padded",
       riff(chunk("LIST", "abc") + chunk("fmt ", fmt_body(1, 1, 2000, 16)) + data4000), 1.0},
      {"the declared data size counts, not the file", riff(chunk("fmt ", fmt_body(1, 1, 16000, 16)) + "data" + le(32000, 4)),
       1.0},
      {"sample rate 0 gives 0.0", riff(chunk("fmt ", fmt_body(1, 1, 0, 16)) + data4000), 0.0},
      {"extensible format", riff(chunk("fmt ", fmt_body(0xFFFE, 2, 48000, 16)) + data4000), std::nullopt},
      {"zero channels", riff(chunk("fmt ", fmt_body(1, 0, 8000, 16)) + data4000), std::nullopt},
      {"zero width", riff(chunk("fmt ", fmt_body(1, 1, 8000, 0)) + data4000), std::nullopt},
      {"data before fmt", riff(data4000 + chunk("fmt ", fmt_body(1, 1, 8000, 16))), std::nullopt},
      {"no data chunk", riff(chunk("fmt ", fmt_body(1, 1, 8000, 16))), std::nullopt},
      {"not RIFF", "ID3" + std::string(100, '\0'), std::nullopt},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    // Every case overwrites the same h.wav. A nullopt expectation means the header is refused, and
    // no duration is compared.
    testkit::write_text(tmp / "h.wav", c.bytes);
    const auto got = detail::duration_from_wav_header(core::InputFile(tmp / "h.wav"), tmp / "h.wav");
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
    if (got) {
      EXPECT_NEAR(*got, *c.expected, 0.0005) << c.what;
    }
  }
}

TEST(GetAudioDuration, AsksFfprobeWhenTheHeaderDoesNotQualify) {
  TempDir tmp;
  // Stereo 24-bit PCM with RF64 turned off. The assertion below confirms its header is refused, so
  // its 1.5 s must come from ffprobe.
  testkit::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1.5", "-ac", "2", "-c:a",
                   "pcm_s24le", "-rf64", "never", (tmp / "ext.wav").string()});
  testkit::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", (tmp / "a.flac").string()});
  testkit::write_text(tmp / "text.wav", "hello");

  // One capture spans all three lookups. The single error line expected at the end must therefore
  // come from the text file; the FLAC and the refused WAV log none.
  testing::internal::CaptureStderr();
  const double flac = get_audio_duration(core::ChildInput(tmp / "a.flac"));
  const double ext = get_audio_duration(core::ChildInput(tmp / "ext.wav"));
  const double text = get_audio_duration(core::ChildInput(tmp / "text.wav"));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NEAR(flac, 2.0, 0.01);
  EXPECT_EQ(detail::duration_from_wav_header(core::InputFile(tmp / "ext.wav"), tmp / "ext.wav"), std::nullopt);
  EXPECT_NEAR(ext, 1.5, 0.01);
  // An unreadable file yields 0.0 plus an error line, and the lookup returns rather than throwing.
  EXPECT_EQ(text, 0.0);
  EXPECT_EQ(testkit::lines_of(errors).size(), 1u) << errors;
  EXPECT_EQ(errors.rfind("[ERROR] 오디오 길이 조회 실패: ", 0), 0u) << errors;
}

TEST(ConvertToPcm, WritesSixteenKilohertzMonoPcmAndReportsFfmpegFailures) {
  TempDir tmp;
  // The destination is a name in a folder held open, as the run's work
  // folder is; ffmpeg reaches it through the folder's descriptor.
  const std::shared_ptr<const core::OpenFolder> folder = core::OpenFolder::open(tmp.path());
  // One second of 48 kHz stereo. The converted copy must hold 16000 samples of 2 bytes each, hence
  // 32000 declared data bytes.
  testkit::write_wav16(tmp / "in.wav", 48000, 2, test::designed_audio(48000, 2, 1.0, {{0.2, 0.6}}));
  testing::internal::CaptureStderr();
  convert_to_pcm(core::ChildInput(tmp / "in.wav"), *folder, "out.wav");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[DEBUG] PCM 변환 중 (auditok 호환 형식)\n");
  const core::WavFormat format = core::read_wav_header(tmp / "out.wav");
  EXPECT_EQ(format.format_tag, 1);
  EXPECT_EQ(format.channels, 1);
  EXPECT_EQ(format.sample_rate, 16000u);
  EXPECT_EQ(format.bits_per_sample, 16);
  EXPECT_EQ(format.declared_data_bytes, 32000u);

  testkit::write_text(tmp / "bad.wav", "not audio");
  testing::internal::CaptureStderr();
  // A failing conversion must throw SilenceDetectFailure; ADD_FAILURE marks the case where it
  // returns normally.
  try {
    convert_to_pcm(core::ChildInput(tmp / "bad.wav"), *folder, "out2.wav");
    ADD_FAILURE() << "no failure";
  } catch (const SilenceDetectFailure& e) {
    // ffmpeg's own reason (the end of its report) names the file.
    EXPECT_NE(std::string(e.what()).find("bad.wav"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("ffmpeg"), std::string::npos);
  }
  // Ends the second capture, so stderr is not left redirected after the test.
  testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace quillomark::silence_detect
