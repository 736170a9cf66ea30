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

namespace quillomark::core {
class OpenFolder;
}

namespace quillomark::silence_detect {

inline constexpr std::string_view FFMPEG_MISSING_MESSAGE = "ffmpeg 없음 (brew install ffmpeg 필요)";
inline constexpr std::string_view FFPROBE_FALLBACK = "/opt/homebrew/bin/ffprobe";

// Lines of ffmpeg's own report shown when it fails: its reason comes last.
inline constexpr std::size_t FFMPEG_REASON_LINES = 3;

// The bundle's ffmpeg, else (outside a bundle) the first on the search path,
// else the first system folder holding one (core::find_executable). Throws
// core::DamagedInstallation.
std::optional<std::string> find_ffmpeg();
std::optional<std::string> find_ffmpeg(const core::ToolLocations& where);

// Converts `src_path` into a 16 kHz mono signed 16-bit PCM WAV, the file
// `name` of the folder held open at `folder`. ffmpeg is given the source as
// an absolute path and reaches the destination through the folder's
// descriptor (core::OpenFolder::child_entry), so it writes there whatever
// the folder's name leads to by then. Throws core::DamagedInstallation, or
// SilenceDetectFailure with the "[ERROR] " line of a missing ffmpeg
// ("ffmpeg 없음 ...", or the system's reason when its file vanished) or of a
// failed conversion ("ffmpeg 변환 실패: " and the last lines of its report).
void convert_to_pcm(const std::string& src_path, const core::OpenFolder& folder, const std::string& name);

namespace detail {
// The length of a plain integer-PCM WAV from its header alone; none when the
// header does not qualify (not RIFF WAVE, another format tag, a missing or
// misplaced chunk, zero channels or width). A zero sample rate gives 0.0.
std::optional<double> duration_from_wav_header(const std::filesystem::path& audio_path);
}  // namespace detail

// Length in seconds: from the WAV header, else from ffprobe. Never throws;
// reports a failed query with an "[ERROR] " line and gives 0.0.
double get_audio_duration(const std::string& audio_path);

}  // namespace quillomark::silence_detect
