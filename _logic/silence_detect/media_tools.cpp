#include "media_tools.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/wav_header.hpp"
#include "failure.hpp"
#include "lines.hpp"

namespace quillomark::silence_detect {

namespace fs = std::filesystem;

namespace {

std::string _first_line(const std::string& text) {
  const std::string s = core::strip(text);
  return s.substr(0, s.find('\n'));
}

}  // namespace

std::optional<std::string> find_ffmpeg(const core::ToolLocations& where) {
  return core::find_executable("ffmpeg", where);
}

std::optional<std::string> find_ffmpeg() { return find_ffmpeg(core::current_tool_locations()); }

void convert_to_pcm(const std::string& src_path, const core::OpenFolder& folder, const std::string& name) {
  const std::optional<std::string> ffmpeg = find_ffmpeg();
  if (!ffmpeg) throw SilenceDetectFailure::error(std::string(FFMPEG_MISSING_MESSAGE));
  debug("PCM 변환 중 (auditok 호환 형식)");
  core::ProcessOptions opts;
  core::reach_folder(opts, folder);
  const std::string destination = folder.child_entry(name);
  // An absolute source: a name such as "concat:a.wav" or "-i" is a file
  // here, never a protocol or an option.
  const std::vector<std::string> argv = {
      *ffmpeg, "-y",       "-nostdin",  "-hide_banner", "-i",    core::child_path(src_path),
      "-vn",   "-acodec",  "pcm_s16le", "-ar",          "16000", "-ac",
      "1",     destination};
  core::ProcessResult result;
  try {
    result = core::run_process(argv, opts);
  } catch (const core::ProgramNotFound& e) {
    throw SilenceDetectFailure::error(e.what());
  }
  if (result.exit_code != 0) {
    // ffmpeg says why at the end of its report.
    std::string reason = core::last_lines(result.err, FFMPEG_REASON_LINES, argv);
    if (reason.empty())
      reason = "명령 '" + core::escape_controls(*ffmpeg) + "' 이(가) 종료 상태 " + std::to_string(result.exit_code) +
               "(으)로 끝났습니다";
    throw SilenceDetectFailure::error("ffmpeg 변환 실패: " + reason);
  }
}

std::optional<double> detail::duration_from_wav_header(const fs::path& audio_path) {
  core::WavFormat fmt;
  try {
    fmt = core::read_wav_header(audio_path);
  } catch (const core::AudioReadError&) {
    return std::nullopt;
  } catch (const core::InputRefused&) {
    return std::nullopt;
  }
  const unsigned width = (fmt.bits_per_sample + 7u) / 8u;
  if (fmt.format_tag != 1 || fmt.channels == 0 || width == 0) return std::nullopt;
  const std::uint64_t frames = fmt.declared_data_bytes / (std::uint64_t{fmt.channels} * width);
  if (fmt.sample_rate == 0) return 0.0;
  return static_cast<double>(frames) / static_cast<double>(fmt.sample_rate);
}

double get_audio_duration(const std::string& audio_path) {
  if (auto from_header = detail::duration_from_wav_header(audio_path)) return *from_header;

  std::string ffprobe(FFPROBE_FALLBACK);
  if (auto found = core::which("ffprobe")) ffprobe = found->string();
  const std::vector<std::string> argv = {ffprobe, "-v", "error", "-show_entries", "format=duration",
                                         "-of", "default=noprint_wrappers=1:nokey=1", core::child_path(audio_path)};
  std::string failure;
  try {
    const core::ProcessResult result = core::run_process(argv);
    if (result.exit_code != 0) {
      failure = "ffprobe 종료 상태 " + std::to_string(result.exit_code);
      const std::string detail = core::escape_controls(_first_line(core::with_arguments_escaped(result.err, argv)));
      if (!detail.empty()) failure += ": " + detail;
    } else if (auto seconds = core::parse_float_text(result.out)) {
      return *seconds;
    } else {
      failure = "ffprobe 출력이 숫자가 아닙니다: '" + core::escape_controls(core::strip(result.out)) + "'";
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  err("오디오 길이 조회 실패: " + failure);
  return 0.0;
}

}  // namespace quillomark::silence_detect
