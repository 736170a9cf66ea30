#pragma once
// The fcpauditok command: a video file in, a silence-cut timeline out. The
// audio is extracted into a temporary WAV in the work folder, measured,
// searched for voice with the energy-threshold detector, and every voiced
// passage becomes one clip of the video.
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/activity_detector.hpp"
#include "core/cli.hpp"
#include "core/executables.hpp"
#include "core/work_folder.hpp"
#include "fcpauditok/failure.hpp"
#include "fcpauditok/timeline_document.hpp"

namespace quillomark::core {
class ChildInput;
class InputFile;
}

namespace quillomark::fcpauditok {

inline constexpr std::string_view DEFAULT_OUTPUT = "/tmp/quillomark/quillomark_silence_cut.fcpxml";
// The timeline's file name in the work folder: --output's default is this
// file in the run's work folder (DEFAULT_OUTPUT in the default one).
inline constexpr std::string_view OUTPUT_FILE = "quillomark_silence_cut.fcpxml";
inline constexpr std::string_view EVENT_NAME = "Quillomark";
inline constexpr std::string_view AUDIO_PREFIX = "quillomark_audio_";
inline constexpr std::string_view AUDIO_SUFFIX = ".wav";

struct Options {
  std::string video;
  std::string output{DEFAULT_OUTPUT};
  long long threshold = 55;
  double min_dur = 0.3;
  double max_dur = 30.0;
  double max_silence = 0.3;
  bool keep_audio = false;
  core::NamedInputs inputs;  // each --video given, kept from the timeline's write
};

// OUTPUT_FILE in `work_folder`.
std::string default_output(const std::filesystem::path& work_folder);

// --output's default and its help follow core::work_folder().
core::CommandLine<Options> make_command_line();

// Parses argv for main (tool_main): on --help (exit 0) or a rejected command
// line (exit 2) it prints and exits, the one library function that may.
Options parse_args(int argc, char** argv);

// What a run takes from its surroundings: where programs are found, the work
// folder for the temporary WAV (core::work_folder(); never created here) and
// the home folder that a leading "~" of --video stands for.
struct Environment {
  core::ToolLocations tools;
  std::filesystem::path work_folder{core::WORK_FOLDER};
  std::optional<std::string> home;
};
Environment current_environment();

// The line for a run that found no voice worth a frame.
FcpauditokFailure no_voice_failure();

// The program `name` (ffmpeg or ffprobe): the bundle's copy, the search path,
// then the fixed system folders. Throws core::DamagedInstallation inside a
// bundle without it, FcpauditokFailure "<name> not found (brew install
// ffmpeg 필요)" when there is none at all.
std::string find_executable(std::string_view name, const core::ToolLocations& where);

// A file in a folder held open as a child program reaches it: its name
// there, reached through the folder's descriptor whatever the folder's
// name leads to by then (core::child_entry), and the path the run's lines
// show.
struct ChildFile {
  std::shared_ptr<const core::OpenFolder> folder;
  std::string name;
  std::filesystem::path shown;
};

// ffmpeg: the audio of the video the run opened and checked (read through
// its descriptor, core::ChildInput) as 16 kHz mono 16-bit PCM at
// `output_wav`. Prints the two extraction lines, naming `video_path`.
void extract_audio(const std::filesystem::path& video_path, const core::ChildInput& video, const ChildFile& output_wav,
                   const core::ToolLocations& where);

// ffprobe: the media's length in seconds. Throws FcpauditokFailure when
// ffprobe fails or its answer is not a finite number.
double get_duration(const ChildFile& media, const core::ToolLocations& where);

// The detector's regions of the extracted WAV, in time order: the file
// already open (read from its start), named `shown` in messages, as the run
// reads it back from the folder that holds it. Prints the two detection
// lines.
std::vector<core::ActivityRegion> detect_voice_segments(core::InputFile audio, const std::filesystem::path& shown,
                                                        const core::ActivitySettings& params);

// Each region as whole frames, regions shorter than half a frame dropped.
// Throws no_voice_failure() when nothing is left: a timeline without a clip
// is no result.
std::vector<VoiceSegment> segments_from_regions(const std::vector<core::ActivityRegion>& regions);

// The names of the new timeline: the asset is the video's file name without
// its last extension, the project that name, "_silence_cut_" and the local
// time as %m%d_%H%M%S.
std::string asset_name_of(const std::filesystem::path& video_path);
std::string project_name_of(std::string_view asset_name, std::time_t when);

// The whole run: gives 0 when the timeline was written; throws
// FcpauditokFailure or a core failure otherwise. The temporary WAV is gone
// on every way out unless --keep-audio was given.
int run_in(const Options& options, const Environment& environment);

// run_in in the current environment: what main runs. The two have names of
// their own because an overload set cannot be handed to tool_main by name.
int run(const Options& options);

}  // namespace quillomark::fcpauditok
