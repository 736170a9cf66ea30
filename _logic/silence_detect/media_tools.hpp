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

namespace quillomark::silence_detect {

inline constexpr std::string_view DAMAGED_INSTALLATION_MESSAGE =
    "Quillomark 앱 설치가 손상되었습니다 (ffmpeg 누락). 앱을 재설치하세요.";
inline constexpr std::string_view FFMPEG_MISSING_MESSAGE = "ffmpeg 없음 (brew install ffmpeg 필요)";
inline constexpr std::string_view BUNDLE_BIN_FOLDER = "bin";
inline constexpr std::string_view BUNDLE_MARKER = ".app/Contents/";
inline const std::vector<std::string> SYSTEM_FFMPEG_CANDIDATES = {
    "/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"};
inline constexpr std::string_view FFPROBE_FALLBACK = "/opt/homebrew/bin/ffprobe";

// Running inside an application bundle whose bin folder has no usable ffmpeg.
struct DamagedInstallation : std::runtime_error {
  DamagedInstallation() : std::runtime_error(std::string(DAMAGED_INSTALLATION_MESSAGE)) {}
};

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

// Where the programs are looked for; the real run takes the program's own
// file, PATH and the fixed system list, tests may put in their own.
struct ToolLocations {
  std::optional<std::filesystem::path> self_file;
  std::optional<std::string> search_path;  // PATH's value; none when unset
  std::vector<std::string> system_candidates = SYSTEM_FFMPEG_CANDIDATES;
};
ToolLocations current_tool_locations();

// The program `name` in the bundle's bin folder one or two folders above the
// folder of the tool's own file, when it exists and may be executed.
std::optional<std::string> _bundled_executable(std::string_view name);
std::optional<std::string> _bundled_executable(std::string_view name,
                                               const std::optional<std::filesystem::path>& self_file);

bool _is_inside_app_bundle();
bool _is_inside_app_bundle(const std::optional<std::filesystem::path>& self_file);

// The bundle's ffmpeg, else (outside a bundle) the first on the search path,
// else the first system candidate that exists. Throws DamagedInstallation.
std::optional<std::string> find_ffmpeg();
std::optional<std::string> find_ffmpeg(const ToolLocations& where);

// Converts `src_path` into a 16 kHz mono signed 16-bit PCM WAV at `dst_path`.
// Throws DamagedInstallation, FfmpegNotFound or ChildProcessFailed.
void convert_to_pcm(const std::string& src_path, const std::string& dst_path);

// The length of a plain integer-PCM WAV from its header alone; none when the
// header does not qualify (not RIFF WAVE, another format tag, a missing or
// misplaced chunk, zero channels or width). A zero sample rate gives 0.0.
std::optional<double> _duration_from_wav_header(const std::filesystem::path& audio_path);

// Length in seconds: from the WAV header, else from ffprobe. Never throws;
// reports a failed query with an "[ERROR] " line and gives 0.0.
double get_audio_duration(const std::string& audio_path);

}  // namespace quillomark::silence_detect
