/*
 * Locates ffmpeg, runs it to turn the input into a 16 kHz mono signed 16-bit WAV inside the
 * held-open folder, and measures the input's length. convert_to_pcm gives ffmpeg the checked input
 * through ChildInput and the destination through the folder. It turns a nonzero exit, or a
 * read-error line in ffmpeg's report, into a SilenceDetectFailure. get_audio_duration tries the
 * WAV header first and falls back to ffprobe. When the query fails it reports an error line and
 * returns 0.0.
 */
#include "media_tools.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/child_inputs.hpp"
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

// Strips first so a leading newline does not give an empty line; text without a newline is kept
// whole, since find returns npos and substr then takes everything.
std::string _first_line(const std::string& text) {
  const std::string s = core::strip(text);
  return s.substr(0, s.find('\n'));
}

}  // namespace

std::optional<std::string> find_ffmpeg(const core::ToolLocations& where) {
  return core::find_executable("ffmpeg", where);
}

std::optional<std::string> find_ffmpeg() { return find_ffmpeg(core::current_tool_locations()); }

void convert_to_pcm(const core::ChildInput& src, const core::OpenFolder& folder, const std::string& name) {
  const std::optional<std::string> ffmpeg = find_ffmpeg();
  if (!ffmpeg) throw SilenceDetectFailure::error(std::string(FFMPEG_MISSING_MESSAGE));
  debug("PCM 변환 중 (auditok 호환 형식)");
  core::ProcessOptions opts;
  core::reach_folder(opts, folder);
  src.reach(opts);
  const std::string destination = core::child_entry(folder, name);
  // The source by its descriptor, or an absolute name: a name such as
  // "concat:a.wav" or "-i" is a file here, never a protocol or an option.
  const std::vector<std::string> argv = {*ffmpeg,          "-y",  "-nostdin", "-hide_banner", "-i",
                                         src.child_name(), "-vn", "-acodec",  "pcm_s16le",    "-ar",
                                         "16000",          "-ac", "1",        destination};
  core::ProcessResult result;
  try {
    // A ProgramNotFound, when the ffmpeg file is gone by the time it runs, becomes an "[ERROR] "
    // failure carrying the system's reason.
    result = core::run_process(argv, opts);
  } catch (const core::ProgramNotFound& e) {
    throw SilenceDetectFailure::error(e.what());
  }
  src.read_by_child();
  if (result.exit_code != 0) {
    // ffmpeg says why at the end of its report.
    std::string reason = src.report_tail(result.err, FFMPEG_REASON_LINES);
    // With nothing usable at the tail of ffmpeg's report, the reason falls back to the command and
    // its exit status.
    if (reason.empty())
      reason = "명령 '" + core::escape_controls(*ffmpeg) + "' 이(가) 종료 상태 " + std::to_string(result.exit_code) +
               "(으)로 끝났습니다";
    throw SilenceDetectFailure::error("ffmpeg 변환 실패: " + reason);
  }
  // ffmpeg ends an input it could not read as if at its end, and exits
  // with 0 over what it read until then.
  if (const auto line = src.read_error_in(result.err)) throw SilenceDetectFailure::error("ffmpeg 변환 실패: " + *line);
}

std::optional<double> detail::duration_from_wav_header(const core::InputFile& audio, const fs::path& shown) {
  core::WavFormat fmt;
  try {
    fmt = core::read_wav_header(audio, shown);
  } catch (const core::AudioReadError&) {
    return std::nullopt;
  }
  // Bytes per sample, rounded up: 24 bits gives 3 and 12 bits gives 2; 0 bits gives 0, which the
  // next check refuses.
  const unsigned width = (fmt.bits_per_sample + 7u) / 8u;
  // Only format tag 1 qualifies, so an extensible header (0xFFFE) goes on to ffprobe.
  if (fmt.format_tag != 1 || fmt.channels == 0 || width == 0) return std::nullopt;
  // For example, 320000 declared bytes with 1 channel of 2 bytes gives 160000 frames, which at
  // 16000 Hz is 10.0 s.
  const std::uint64_t frames = fmt.declared_data_bytes / (std::uint64_t{fmt.channels} * width);
  // This test comes after the others, so a qualifying header with a zero rate gives 0.0 instead of
  // dividing by zero.
  if (fmt.sample_rate == 0) return 0.0;
  return static_cast<double>(frames) / static_cast<double>(fmt.sample_rate);
}

double get_audio_duration(const core::ChildInput& audio) {
  // A header result of 0.0 is still returned as is; ffprobe runs only when the header does not
  // qualify.
  if (auto from_header = detail::duration_from_wav_header(audio.file(), audio.path())) return *from_header;

  std::string ffprobe(FFPROBE_FALLBACK);
  // An ffprobe on the search path is preferred over the fixed fallback path.
  if (auto found = core::which("ffprobe")) ffprobe = found->string();
  const std::vector<std::string> argv = {
      ffprobe,           "-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1",
      audio.child_name()};
  core::ProcessOptions opts;
  audio.reach(opts);
  std::string failure;
  try {
    const core::ProcessResult result = core::run_process(argv, opts);
    audio.read_by_child();
    if (result.exit_code != 0) {
      failure = "ffprobe 종료 상태 " + std::to_string(result.exit_code);
      // Only the first line of ffprobe's error output is shown, with control characters escaped.
      const std::string detail = core::escape_controls(audio.named_in(_first_line(result.err)));
      if (!detail.empty()) failure += ": " + detail;
    } else if (auto seconds = core::parse_float_text(result.out)) {
      return *seconds;
    } else {
      failure = "ffprobe 출력이 숫자가 아닙니다: '" + core::escape_controls(core::strip(result.out)) + "'";
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Callers get 0.0 both for a failed query and for a recording that really is empty.
  err("오디오 길이 조회 실패: " + failure);
  return 0.0;
}

}  // namespace quillomark::silence_detect
