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
class ChildInput;
class InputFile;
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

// Converts the recording `src` into a 16 kHz mono signed 16-bit PCM WAV,
// the file `name` of the folder held open at `folder`. ffmpeg reads the
// recording the run opened and checked (core::ChildInput) and reaches the
// destination through the folder's descriptor (core::child_entry), so it
// reads and writes what the run holds whatever the names lead to by then.
// Throws core::DamagedInstallation, or SilenceDetectFailure with the
// "[ERROR] " line of a missing ffmpeg ("ffmpeg 없음 ...", or the system's
// reason when its file vanished) or of a failed conversion ("ffmpeg 변환
// 실패: " and the last lines of its report, escaped as a whole: a name
// ffmpeg quotes there, which it may have changed on the way, makes no line
// of its own; or the line in which ffmpeg says it could not read the
// recording, which it then ends as if at its end and exits with 0).
void convert_to_pcm(const core::ChildInput& src, const core::OpenFolder& folder, const std::string& name);

namespace detail {
// The length of a plain integer-PCM WAV from its header alone; none when the
// header does not qualify (not RIFF WAVE, another format tag, a missing or
// misplaced chunk, zero channels or width). A zero sample rate gives 0.0.
// The file is already open, named `shown` in messages.
std::optional<double> duration_from_wav_header(const core::InputFile& audio, const std::filesystem::path& shown);
}  // namespace detail

// Length in seconds of the recording the run holds: from the WAV header,
// else from ffprobe, which reads the same file (core::ChildInput). Never
// throws; reports a failed query with an "[ERROR] " line and gives 0.0.
double get_audio_duration(const core::ChildInput& audio);

}  // namespace quillomark::silence_detect
