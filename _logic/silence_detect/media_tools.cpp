#include "media_tools.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "lines.hpp"
#include "pcm_wav.hpp"

namespace quillomark::silence_detect {

namespace fs = std::filesystem;

namespace {

// Reads a decimal floating number the way the length query's output is read:
// surrounding white space removed, the whole rest must be the number.
std::optional<double> _parse_decimal(std::string_view text) {
  std::string s = core::strip(text);
  std::string_view v = s;
  // from_chars takes no leading '+'; one is fine, a second sign is not.
  if (!v.empty() && v.front() == '+') {
    v.remove_prefix(1);
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) return std::nullopt;
  }
  if (v.empty()) return std::nullopt;
  double value = 0.0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return value;
}

std::string _first_line(const std::string& text) {
  const std::string s = core::strip(text);
  return s.substr(0, s.find('\n'));
}

}  // namespace

ToolLocations current_tool_locations() {
  ToolLocations where;
  where.self_file = core::self_exe();
  if (const char* path = std::getenv("PATH")) where.search_path = path;
  return where;
}

std::optional<std::string> _bundled_executable(std::string_view name,
                                               const std::optional<fs::path>& self_file) {
  if (!self_file) return std::nullopt;
  const fs::path folder = self_file->parent_path();
  for (int depth = 2; depth <= 3; ++depth) {
    fs::path ancestor = folder;
    bool exists = true;
    for (int up = 0; up < depth - 1; ++up) {
      // The root has no parent: that depth has no ancestor.
      if (!ancestor.has_relative_path()) {
        exists = false;
        break;
      }
      ancestor = ancestor.parent_path();
    }
    if (!exists) continue;
    const fs::path candidate = ancestor / BUNDLE_BIN_FOLDER / name;
    std::error_code ec;
    if (fs::exists(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
  }
  return std::nullopt;
}

std::optional<std::string> _bundled_executable(std::string_view name) {
  return _bundled_executable(name, core::self_exe());
}

bool _is_inside_app_bundle(const std::optional<fs::path>& self_file) {
  return self_file && self_file->string().find(BUNDLE_MARKER) != std::string::npos;
}

bool _is_inside_app_bundle() { return _is_inside_app_bundle(core::self_exe()); }

std::optional<std::string> find_ffmpeg(const ToolLocations& where) {
  if (auto bundled = _bundled_executable("ffmpeg", where.self_file)) return bundled;
  // A bundle ships its own ffmpeg; quietly using another would hide a broken
  // installation behind whatever version the system happens to have.
  if (_is_inside_app_bundle(where.self_file)) throw DamagedInstallation();
  if (where.search_path) {
    if (auto found = core::which("ffmpeg", *where.search_path)) return found->string();
  }
  for (const std::string& candidate : where.system_candidates) {
    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> find_ffmpeg() { return find_ffmpeg(current_tool_locations()); }

void convert_to_pcm(const std::string& src_path, const std::string& dst_path) {
  const std::optional<std::string> ffmpeg = find_ffmpeg();
  if (!ffmpeg) throw FfmpegNotFound(std::string(FFMPEG_MISSING_MESSAGE));
  debug("PCM 변환 중 (auditok 호환 형식)");
  const std::vector<std::string> argv = {*ffmpeg, "-y", "-nostdin", "-i", src_path, "-vn",
                                         "-acodec", "pcm_s16le", "-ar", "16000", "-ac", "1",
                                         dst_path};
  core::ProcessResult result;
  try {
    result = core::run_process(argv);
  } catch (const core::ProgramNotFound& e) {
    throw FfmpegNotFound(e.what());
  }
  if (result.exit_code != 0) {
    throw ChildProcessFailed(
        "명령 '" + *ffmpeg + "' 이(가) 종료 상태 " + std::to_string(result.exit_code) + "(으)로 끝났습니다",
        result.err);
  }
}

std::optional<double> _duration_from_wav_header(const fs::path& audio_path) {
  std::FILE* f = std::fopen(audio_path.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  WavFormat fmt;
  try {
    fmt = read_wav_header(f, audio_path.string());
  } catch (const WavReadError&) {
    std::fclose(f);
    return std::nullopt;
  }
  std::fclose(f);
  const unsigned width = (fmt.bits_per_sample + 7u) / 8u;
  if (fmt.format_tag != 1 || fmt.channels == 0 || width == 0) return std::nullopt;
  const std::uint64_t frames = fmt.declared_data_bytes / (std::uint64_t{fmt.channels} * width);
  if (fmt.sample_rate == 0) return 0.0;
  return static_cast<double>(frames) / static_cast<double>(fmt.sample_rate);
}

double get_audio_duration(const std::string& audio_path) {
  if (auto from_header = _duration_from_wav_header(audio_path)) return *from_header;

  std::string ffprobe(FFPROBE_FALLBACK);
  if (auto found = core::which("ffprobe")) ffprobe = found->string();
  const std::vector<std::string> argv = {ffprobe, "-v", "error", "-show_entries", "format=duration",
                                         "-of", "default=noprint_wrappers=1:nokey=1", audio_path};
  std::string failure;
  try {
    const core::ProcessResult result = core::run_process(argv);
    if (result.exit_code != 0) {
      failure = "ffprobe 종료 상태 " + std::to_string(result.exit_code);
      const std::string detail = _first_line(result.err);
      if (!detail.empty()) failure += ": " + detail;
    } else if (auto seconds = _parse_decimal(result.out)) {
      return *seconds;
    } else {
      failure = "ffprobe 출력이 숫자가 아닙니다: '" + core::strip(result.out) + "'";
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  err("오디오 길이 조회 실패: " + failure);
  return 0.0;
}

}  // namespace quillomark::silence_detect
