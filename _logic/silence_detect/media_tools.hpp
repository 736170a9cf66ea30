#pragma once
// Finding ffmpeg (the application bundle's own copy first), converting the
// input into the one PCM form the calibration and the detection read, and
// measuring the input's length from its WAV header or with ffprobe.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/executables.hpp"

namespace quillomark::silence_detect {

inline constexpr std::string_view FFMPEG_MISSING_MESSAGE = "ffmpeg 없음 (brew install ffmpeg 필요)";
inline constexpr std::string_view FFPROBE_FALLBACK = "/opt/homebrew/bin/ffprobe";

// No ffmpeg anywhere, or the program file vanished before it could start.
struct FfmpegNotFound : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ffmpeg ran and ended with a non-zero exit status.
struct ChildProcessFailed : std::runtime_error {
  ChildProcessFailed(std::string description, std::string captured_err)
      : std::runtime_error(std::move(description)), captured_err(std::move(captured_err)) {}
  std::string captured_err;
};

// The bundle's ffmpeg, else (outside a bundle) the first on the search path,
// else the first system folder holding one (core::find_executable). Throws
// core::DamagedInstallation.
std::optional<std::string> find_ffmpeg();
std::optional<std::string> find_ffmpeg(const core::ToolLocations& where);

// Converts `src_path` into a 16 kHz mono signed 16-bit PCM WAV at `dst_path`.
// Throws core::DamagedInstallation, FfmpegNotFound or ChildProcessFailed.
void convert_to_pcm(const std::string& src_path, const std::string& dst_path);

// The length of a plain integer-PCM WAV from its header alone; none when the
// header does not qualify (not RIFF WAVE, another format tag, a missing or
// misplaced chunk, zero channels or width). A zero sample rate gives 0.0.
std::optional<double> _duration_from_wav_header(const std::filesystem::path& audio_path);

// Length in seconds: from the WAV header, else from ffprobe. Never throws;
// reports a failed query with an "[ERROR] " line and gives 0.0.
double get_audio_duration(const std::string& audio_path);

}  // namespace quillomark::silence_detect
