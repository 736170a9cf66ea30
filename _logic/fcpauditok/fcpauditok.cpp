#include "fcpauditok/fcpauditok.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "core/child_inputs.hpp"
#include "core/escape_controls.hpp"
#include "core/failure_mapping.hpp"
#include "core/file_checks.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/rational.hpp"
#include "core/text.hpp"

namespace quillomark::fcpauditok {

namespace fs = std::filesystem;

namespace {

// How many of ffmpeg's last report lines a failure shows.
constexpr std::size_t CHILD_REPORT_LINES = 3;

// A line of the run's report; standard output stays buffered.
void _say(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

FcpauditokFailure _error(const std::string& message) { return FcpauditokFailure("[ERROR] ", message, 1); }

// A refusal of the input: printed on standard output like the report.
FcpauditokFailure _refusal(const std::string& message) {
  return FcpauditokFailure("", "에러: " + message, 1, core::Stream::standard_output);
}

// Runs the child; a failure names the command, its paths escaped, and the
// end of its report, escaped as a whole (a name the child quotes there,
// which it may have changed on the way, makes no line of its own), the
// descriptor of `input` named in both as the path given.
core::ProcessResult _run_checked(const std::vector<std::string>& argv, const core::ProcessOptions& opts,
                                 const core::ChildInput* input = nullptr) {
  core::ProcessResult result;
  try {
    result = core::run_process(argv, opts);
  } catch (const core::ProgramNotFound& e) {
    throw _error(e.what());
  }
  if (input != nullptr) input->read_by_child();
  if (result.exit_code != 0) {
    const std::string command = core::join(argv, " ");
    std::string message = "명령 '" + core::escape_controls(input != nullptr ? input->named_in(command) : command) +
                          "' 이(가) 종료 상태 " + std::to_string(result.exit_code) + "(으)로 끝났습니다";
    const std::string report = input != nullptr
                                   ? input->report_tail(result.err, CHILD_REPORT_LINES)
                                   : core::escape_controls(core::last_lines(result.err, CHILD_REPORT_LINES));
    if (!report.empty()) message += "\n" + report;
    throw _error(message);
  }
  // ffmpeg ends an input it could not read as if at its end, and exits
  // with 0 over what it read until then: a timeline of the part read is no
  // result.
  if (input != nullptr) {
    if (const auto line = input->read_error_in(result.err))
      throw _error("명령 '" + core::escape_controls(input->named_in(core::join(argv, " "))) +
                   "' 이(가) 입력을 끝까지 읽지 못했습니다\n" + *line);
  }
  return result;
}

// "~" and "~/..." name the home folder, as the user gave it otherwise.
std::string _expanded(const std::string& given, const std::optional<std::string>& home) {
  if (home && (given == "~" || given.rfind("~/", 0) == 0)) return *home + given.substr(1);
  return given;
}

// The same, absolute, links resolved. Empty when the value (or the home
// folder it names) is empty.
fs::path _video_path(const std::string& given, const std::optional<std::string>& home) {
  const std::string expanded = _expanded(given, home);
  // An empty value names no file; it has no absolute form either.
  if (expanded.empty()) return {};
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::absolute(expanded), ec);
  if (ec) resolved = fs::absolute(expanded).lexically_normal();
  return resolved;
}

}  // namespace

std::string default_output(const fs::path& work_folder) { return (work_folder / OUTPUT_FILE).string(); }

core::CommandLine<Options> make_command_line() {
  using core::ArgType;
  const std::string output = default_output(core::work_folder());
  core::CommandLine<Options> cl("fcpauditok", "Quillomark 묵음 컷 - 영상에서 묵음 구간을 제거한 FCPXML 생성");
  cl.option({.name = "--video",
             .help = "입력 영상 파일 경로 (mp4, mov 등)",
             .required = true,
             .short_name = "-i",
             .names_input = true},
            &Options::video)
      .option({.name = "--output",
               .help = "출력 FCPXML 경로 (기본: " + output + ")",
               .default_value = output,
               .short_name = "-o"},
              &Options::output)
      .option({.name = "--threshold",
               .type = ArgType::integer,
               .help = "에너지 임계값 (낮을수록 민감, 기본: 55)",
               .default_value = 55LL},
              &Options::threshold)
      .option({.name = "--min-dur",
               .type = ArgType::number,
               .help = "최소 음성 구간 길이 초 (기본: 0.3)",
               .default_value = 0.3,
               .finite = true},
              &Options::min_dur)
      .option({.name = "--max-dur",
               .type = ArgType::number,
               .help = "최대 음성 구간 길이 초 (기본: 30.0)",
               .default_value = 30.0,
               .finite = true},
              &Options::max_dur)
      .option({.name = "--max-silence",
               .type = ArgType::number,
               .help = "음성 내 허용 묵음 초 (기본: 0.3)",
               .default_value = 0.3,
               .finite = true},
              &Options::max_silence)
      .option({.name = "--keep-audio", .type = ArgType::flag, .help = "추출한 오디오 WAV를 삭제하지 않고 유지"},
              &Options::keep_audio)
      .inputs(&Options::inputs);
  return cl;
}

Options parse_args(int argc, char** argv) { return make_command_line().parse_or_exit(argc, argv); }

Environment current_environment() {
  Environment env;
  env.tools = core::current_tool_locations();
  env.work_folder = core::work_folder();
  if (const char* home = std::getenv("HOME")) env.home = home;
  return env;
}

FcpauditokFailure no_voice_failure() { return _refusal("음성 구간을 찾지 못함. --threshold 값을 낮춰보기"); }

std::string find_executable(std::string_view name, const core::ToolLocations& where) {
  if (auto found = core::find_executable(name, where)) return *found;
  throw _error(std::string(name) + " not found (brew install ffmpeg 필요)");
}

namespace {

// What a child needs to reach `file`.
core::ProcessOptions _reaching(const ChildFile& file) {
  core::ProcessOptions opts;
  core::reach_folder(opts, *file.folder);
  return opts;
}

}  // namespace

void extract_audio(const fs::path& video_path, const core::ChildInput& video, const ChildFile& output_wav,
                   const core::ToolLocations& where) {
  const std::string ffmpeg = fcpauditok::find_executable("ffmpeg", where);
  _say("오디오 추출 중... ([len=" + std::to_string(core::cp_len(video_path.filename().string())) + "])");
  core::ProcessOptions opts = _reaching(output_wav);
  video.reach(opts);
  _run_checked({ffmpeg, "-y", "-i", video.child_name(), "-vn", "-acodec", "pcm_s16le", "-ar", "16000", "-ac", "1",
                core::child_entry(*output_wav.folder, output_wav.name)},
               opts, &video);
  _say("  -> " + core::escape_controls(output_wav.shown.string()));
}

double get_duration(const ChildFile& media, const core::ToolLocations& where) {
  const std::string ffprobe = fcpauditok::find_executable("ffprobe", where);
  const core::ProcessResult result =
      _run_checked({ffprobe, "-v", "error", "-show_entries", "format=duration", "-of",
                    "default=noprint_wrappers=1:nokey=1", core::child_entry(*media.folder, media.name)},
                   _reaching(media));
  const std::string text = core::strip(result.out);
  const auto seconds = core::parse_float_text(text);
  if (!seconds || !std::isfinite(*seconds))
    throw _error("ffprobe가 알려 준 길이가 숫자가 아님: '" + core::escape_controls(text) + "'");
  return *seconds;
}

std::vector<core::ActivityRegion> detect_voice_segments(core::InputFile audio, const fs::path& shown,
                                                        const core::ActivitySettings& params) {
  _say("묵음 감지 중...");
  std::vector<core::ActivityRegion> regions = core::detect_activity(std::move(audio), shown, params);
  _say("  -> 감지된 음성 구간: " + std::to_string(regions.size()) + "개");
  return regions;
}

std::vector<VoiceSegment> segments_from_regions(const std::vector<core::ActivityRegion>& regions) {
  std::vector<VoiceSegment> segments;
  for (const core::ActivityRegion& region : regions) {
    const VoiceSegment segment{sec_to_frames(region.start), sec_to_frames(region.duration)};
    if (segment.duration_frames > 0) segments.push_back(segment);
  }
  if (segments.empty()) throw no_voice_failure();
  return segments;
}

std::string asset_name_of(const fs::path& video_path) { return video_path.stem().string(); }

std::string project_name_of(std::string_view asset_name, std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%m%d_%H%M%S", &local);
  return std::string(asset_name) + "_silence_cut_" + stamp;
}

int run_in(const Options& options, const Environment& environment) {
  const fs::path video = _video_path(options.video, environment.home);
  const core::FileKind kind = core::file_kind(video);
  const std::string shown = core::escape_controls(video.string());
  if (kind == core::FileKind::missing) throw _refusal("영상 파일을 찾을 수 없음: " + shown);
  if (kind != core::FileKind::regular) throw _refusal("파일이 아님: " + shown);
  // The file name becomes the asset's and the project's names: one the
  // editor could not read is refused before any work.
  try {
    check_writable_text(video.filename().string(), "파일 이름");
  } catch (const UnwritableText& e) {
    throw _refusal(std::string(e.what()) + ": " + shown);
  }
  // Every video --video named, read as the one the run reads is.
  const std::vector<fs::path> videos =
      options.inputs.files([&](const std::string& given) { return _video_path(given, environment.home); });
  core::check_output_target(options.output, videos);

  _say("입력: " + core::escape_controls(video.string()));
  _say("출력: " + core::escape_controls(options.output));
  _say("");

  const std::shared_ptr<const core::OpenFolder> work = core::open_work_folder(environment.work_folder, false);
  // Made, read and removed relative to the folder held, and removed however
  // the run ends (a stop by a signal included, wherever the folder has
  // moved by then), unless it is kept.
  core::TemporaryFile audio(work, AUDIO_PREFIX, AUDIO_SUFFIX);
  if (options.keep_audio) audio.keep();
  // ffmpeg writes it, ffprobe and the run read it, through the folder
  // held: a work folder renamed, or replaced by a link to another account's
  // folder, meanwhile sends the user's audio nowhere else, /proc or not.
  const ChildFile wav{work, audio.name(), environment.work_folder / audio.name()};
  // Opened by the name as given, its links judged (resolved above for the
  // timeline's names): ffmpeg reads the file the run opened and checked
  // (core::ChildInput), whatever the name leads to by then; on a drive that
  // keeps no owners, a copy of it in the work folder.
  const core::ChildInput given(_expanded(options.video, environment.home), [&work] { return work; });
  extract_audio(video, given, wav, environment.tools);

  const double total_duration = get_duration(wav, environment.tools);
  _say("전체 길이: " + core::format_fixed(total_duration, 2) + "초");
  if (!(total_duration > 0))
    throw _error("추출한 오디오의 길이가 0초임 (영상에 소리가 없음): " + core::escape_controls(video.string()));

  const core::ActivitySettings params{options.min_dur, options.max_dur, options.max_silence,
                                     static_cast<double>(options.threshold)};
  const std::vector<VoiceSegment> segments =
      segments_from_regions(detect_voice_segments(audio.open_for_reading(), audio.path(), params));

  const std::string asset_name = asset_name_of(video);
  const std::string project_name = project_name_of(asset_name, std::time(nullptr));
  const TimelineDocument document =
      build_fcpxml(video, segments, total_duration, asset_name, EVENT_NAME, project_name);
  // Checked against the video again at the rename: the output's link may
  // have been re-pointed during the extraction. The timeline that goes to
  // the work folder, however its path names it, goes to the folder held,
  // the user's alone.
  if (const auto name = core::name_in_folder(options.output, *work)) {
    core::write_file_atomic(work, *name, options.output, document.xml_content, videos);
  } else {
    // A missing output folder is made, as every tool makes one.
    if (const fs::path out(options.output); out.has_parent_path()) core::make_folders(out.parent_path());
    core::write_file_atomic(options.output, document.xml_content, videos);
  }

  const double total_voice_sec = core::Rational(document.total_voice_frames * FRAME_DURATION_NUM, TIMEBASE).to_double();
  const double ratio = total_voice_sec / total_duration * 100;
  const double saved = total_duration - total_voice_sec;
  _say("");
  _say("FCPXML 생성: " + core::escape_controls(options.output));
  _say("프로젝트: [len=" + std::to_string(core::cp_len(project_name)) + "]");
  _say("총 음성: " + core::format_fixed(total_voice_sec, 2) + "초 (원본 " + core::format_fixed(total_duration, 2) +
       "초 대비 " + core::format_fixed(ratio, 1) + "%)");
  _say("절약: " + core::format_fixed(saved, 2) + "초");
  _say("클립: " + std::to_string(segments.size()) + "개");
  _say("프레임 정렬: OK (1001 배수)");
  return 0;
}

int run(const Options& options) { return run_in(options, current_environment()); }

core::Failure to_failure(std::exception_ptr error) {
  return core::failure_of(error, core::no_own_kinds, _error, _error("알 수 없는 오류"));
}

}  // namespace quillomark::fcpauditok
