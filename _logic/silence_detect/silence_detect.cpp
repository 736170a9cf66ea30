#include "silence_detect.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "auto_threshold.hpp"
#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "lines.hpp"
#include "media_tools.hpp"

namespace quillomark::silence_detect {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t FFMPEG_ERROR_CHARS = 500;

// Failures the tool does not tag: the report ends with the failure's message.
void _report_failure(std::string_view message) {
  core::write_line(stderr, "silence_detect: ", message);
}

// Removes the temporary PCM file however the run ends, unless asked to keep it.
class TempFileGuard {
 public:
  TempFileGuard(fs::path path, bool keep) : path_(std::move(path)), keep_(keep) {}
  ~TempFileGuard() {
    if (keep_) return;
    std::error_code ec;
    fs::remove(path_, ec);
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

 private:
  fs::path path_;
  bool keep_;
};

// Sum of the unrounded lengths, in the order of the ranges: the document's
// total and the closing line's saving both come from this one sum.
double _total_voice_sec(const std::vector<VoiceRange>& ranges) {
  double total = 0.0;
  for (const VoiceRange& r : ranges) total += r.end - r.start;
  return total;
}

double _seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct RunOptions {
  std::string audio_path;
  std::string output;
  core::Json threshold;
  double min_dur;
  double max_dur;
  double max_silence;
  bool auto_threshold;
  bool keep_tmp;
};

// Steps from the conversion on; the temporary file exists and its guard
// removes it whatever this returns or throws.
int _run_with_tmp(const RunOptions& opt, const fs::path& tmp_path, double duration,
                  std::chrono::steady_clock::time_point start_time) {
  try {
    convert_to_pcm(opt.audio_path, tmp_path.string());
  } catch (const ChildProcessFailed& e) {
    const std::string detail =
        e.captured_err.empty() ? std::string(e.what()) : core::cp_prefix(e.captured_err, FFMPEG_ERROR_CHARS);
    err("ffmpeg 변환 실패: " + detail);
    return 1;
  } catch (const FfmpegNotFound& e) {
    err(e.what());
    return 1;
  } catch (const core::DamagedInstallation& e) {
    _report_failure(e.what());
    return 1;
  }

  core::Json effective_threshold = opt.threshold;
  // Calibration belongs to auto mode only: a fixed threshold is used as given.
  if (opt.auto_threshold) {
    auto [auto_thr, cal_stats] = compute_auto_threshold(tmp_path);
    debug("레벨 계측: " + format_cal_stats(cal_stats));
    if (!auto_thr) {
      err("오디오에서 음성과 묵음의 구분을 찾지 못했습니다. 말소리가 담긴 트랙인지, "
          "배경 소음이 과도하지 않은지 확인해 주세요.");
      return 1;
    }
    effective_threshold = *auto_thr;
    debug("자동 보정 임계값 적용: " + core::format_float(*auto_thr) + " (고정값 " +
          format_number(opt.threshold) + " 대체)");
  }

  std::vector<VoiceRange> voice_ranges;
  try {
    voice_ranges = detect_voice_segments(tmp_path.string(), effective_threshold, opt.min_dur,
                                         opt.max_dur, opt.max_silence);
  } catch (const std::exception& e) {
    err(std::string("묵음 감지 실패: ") + e.what());
    return 1;
  }
  if (voice_ranges.empty()) {
    err("음성 구간을 찾지 못했습니다. 오디오 트랙에 말소리가 있는지 확인해 주세요.");
    return 1;
  }

  DocumentInput doc;
  doc.audio_path = opt.audio_path;
  doc.duration = duration;
  doc.threshold = effective_threshold;
  doc.auto_mode = opt.auto_threshold;
  doc.min_dur = opt.min_dur;
  doc.max_silence = opt.max_silence;
  doc.voice_ranges = std::move(voice_ranges);
  const double total_voice_sec = _total_voice_sec(doc.voice_ranges);
  doc.elapsed = _seconds_since(start_time);

  const core::Json document = build_document(doc);
  core::write_json_file(opt.output, document);

  const double ratio_pct = document["voice_ratio"].get<double>() * 100;
  const double saved = duration - total_voice_sec;
  log("음성 비율 " + core::format_fixed(ratio_pct, 1) + "% (" + core::format_fixed(saved, 1) +
      "초 절약 가능)");
  core::write_line(stdout, "[DONE] ", opt.output);
  return 0;
}

int _run(const Options& args) {
  RunOptions opt;
  opt.audio_path = core::normalize_path(args.audio);
  opt.output = args.output;
  opt.threshold = args.threshold;
  opt.min_dur = args.min_dur;
  opt.max_dur = args.max_dur;
  opt.max_silence = args.max_silence;
  opt.auto_threshold = !args.no_auto_threshold;
  opt.keep_tmp = args.keep_tmp;

  std::error_code ec;
  if (!fs::is_regular_file(opt.audio_path, ec)) {
    err("오디오 파일 없음: " + opt.audio_path);
    return 1;
  }
  debug("입력 오디오: " + opt.audio_path);

  const auto start_time = std::chrono::steady_clock::now();
  const double duration = get_audio_duration(opt.audio_path);
  log("오디오 길이: " + core::format_fixed(duration, 1) + "초");

  const fs::path tmp_path = core::make_unique_file(WORK_DIR, TMP_PREFIX, TMP_SUFFIX);
  TempFileGuard guard(tmp_path, opt.keep_tmp);
  return _run_with_tmp(opt, tmp_path, duration, start_time);
}

}  // namespace

core::CommandLine<Options> make_command_line() {
  using core::ArgType;
  core::CommandLine<Options> cl("silence_detect", "묵음 감지 wrapper for Quillomark");
  cl.option({.name = "--audio", .help = "입력 WAV 파일 경로", .required = true}, &Options::audio)
      .option({.name = "--output", .help = "결과 JSON 출력 경로", .default_value = std::string(DEFAULT_OUTPUT)},
              &Options::output)
      .option({.name = "--threshold", .type = ArgType::integer, .help = "에너지 임계값 (낮을수록 민감)",
               .default_value = static_cast<long long>(DEFAULT_THRESHOLD)},
              &Options::threshold)
      .option({.name = "--min-dur", .type = ArgType::number, .help = "최소 음성 구간 길이 (초)",
               .default_value = DEFAULT_MIN_DUR},
              &Options::min_dur)
      .option({.name = "--max-dur", .type = ArgType::number, .help = "최대 음성 구간 길이 (초)",
               .default_value = DEFAULT_MAX_DUR},
              &Options::max_dur)
      .option({.name = "--max-silence", .type = ArgType::number, .help = "음성 내 허용 묵음 길이 (초)",
               .default_value = DEFAULT_MAX_SILENCE},
              &Options::max_silence)
      .option({.name = "--no-auto-threshold", .type = ArgType::flag,
               .help = "레벨 자동 보정을 끄고 --threshold 고정값 사용"},
              &Options::no_auto_threshold)
      .option({.name = "--keep-tmp", .type = ArgType::flag, .help = "변환된 임시 WAV를 삭제하지 않음 (디버깅용)"},
              &Options::keep_tmp);
  return cl;
}

Options parse_args(int argc, char** argv) { return make_command_line().parse_or_exit(argc, argv); }

std::string format_cal_stats(const core::Json& cal_stats) {
  std::string text = "{";
  bool first = true;
  for (const auto& [key, value] : cal_stats.items()) {
    if (!first) text += ", ";
    first = false;
    text += "'" + key + "': ";
    text += value.is_string() ? "'" + value.get<std::string>() + "'" : format_number(value);
  }
  return text + "}";
}

core::Json build_document(const DocumentInput& in) {
  using core::Json;
  using core::round_to;
  Json segments = Json::array();
  for (std::size_t i = 0; i < in.voice_ranges.size(); ++i) {
    const VoiceRange& r = in.voice_ranges[i];
    const double length = r.end - r.start;
    Json seg = Json::object();
    seg["id"] = i;
    seg["start"] = round_to(r.start, 3);
    seg["end"] = round_to(r.end, 3);
    seg["text"] = format_duration_label(length);
    segments.push_back(std::move(seg));
  }
  Json params = Json::object();
  params["threshold"] = in.threshold;
  params["threshold_mode"] = in.auto_mode ? "auto" : "fixed";
  params["min_dur"] = in.min_dur;
  params["max_silence"] = in.max_silence;

  Json doc = Json::object();
  doc["audio_path"] = in.audio_path;
  doc["audio_duration_sec"] = round_to(in.duration, 3);
  doc["analysis_type"] = "silence";
  doc["processing_time_sec"] = round_to(in.elapsed, 3);
  doc["params"] = std::move(params);
  doc["segment_count"] = segments.size();
  const double total_voice_sec = _total_voice_sec(in.voice_ranges);
  doc["total_voice_sec"] = round_to(total_voice_sec, 3);
  // Without a length there is no ratio: the integer 0, not 0.0.
  doc["voice_ratio"] = in.duration > 0 ? Json(round_to(total_voice_sec / in.duration, 3)) : Json(0);
  doc["segments"] = std::move(segments);
  return doc;
}

int main(int argc, char** argv) {
  core::ignore_sigpipe();
  try {
    // The work directory exists before anything else, a help request included.
    fs::create_directories(WORK_DIR);
    const Options args = parse_args(argc, argv);
    return _run(args);
  } catch (const std::exception& e) {
    _report_failure(e.what());
    return 1;
  } catch (...) {
    _report_failure("알 수 없는 오류");
    return 1;
  }
}

}  // namespace quillomark::silence_detect
