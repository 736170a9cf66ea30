#include "silence_detect.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "auto_threshold.hpp"
#include "core/activity_detector.hpp"
#include "core/child_inputs.hpp"
#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/work_folder.hpp"
#include "failure.hpp"
#include "lines.hpp"
#include "media_tools.hpp"

namespace quillomark::silence_detect {

namespace fs = std::filesystem;

namespace {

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

// The threshold the detection runs with: the fixed one, or the calibrated
// one (no calibration, no detection: there is no fallback to the fixed one).
Threshold _effective_threshold(const Options& o, const core::TemporaryFile& pcm) {
  const Threshold fixed = Threshold::fixed(o.threshold);
  // Calibration belongs to auto mode only: a fixed threshold is used as given.
  if (o.no_auto_threshold) return fixed;
  const Calibration cal = compute_auto_threshold(pcm.open_for_reading(), pcm.path());
  debug("레벨 계측: " + cal.stats.text());
  if (!cal.threshold)
    throw SilenceDetectFailure::error(
        "오디오에서 음성과 묵음의 구분을 찾지 못했습니다. 말소리가 담긴 트랙인지, "
        "배경 소음이 과도하지 않은지 확인해 주세요.");
  debug("자동 보정 임계값 적용: " + core::format_float(*cal.threshold) + " (고정값 " + fixed.text() + " 대체)");
  if (cal.digital_silence_floor_sec)
    log(digital_silence_floor_line(*cal.digital_silence_floor_sec, cal.sound_threshold));
  return Threshold::calibrated(*cal.threshold);
}

std::vector<VoiceRange> _voice_ranges(const Options& o, const core::TemporaryFile& pcm, const Threshold& threshold) {
  std::vector<VoiceRange> ranges;
  try {
    ranges = detect_voice_segments(pcm.open_for_reading(), pcm.path(), threshold, o.min_dur, o.max_dur, o.max_silence);
  } catch (const std::exception& e) {
    // Whatever stops the detection is reported as its failure.
    throw SilenceDetectFailure::error(std::string("묵음 감지 실패: ") + e.what());
  }
  if (ranges.empty())
    throw SilenceDetectFailure::error("음성 구간을 찾지 못했습니다. 오디오 트랙에 말소리가 있는지 확인해 주세요.");
  return ranges;
}

// The output's folder, unless the output lies in the work folder (checked
// when the run opens it): looked up as the write will look it up, so a
// missing folder is said before the work rather than after it.
void _check_output_folder(const std::string& output, const fs::path& work_path) {
  const fs::path folder = fs::path(output).parent_path();
  if (folder.empty() || core::name_in_folder(output, work_path)) return;
  try {
    core::OpenFolder::open(folder);
  } catch (const core::AnotherAccountsEntry& e) {
    throw SilenceDetectFailure::error("출력 폴더를 열 수 없음 (" + e.reason() +
                                      "): " + core::escape_controls(folder.string()));
  } catch (const std::system_error& e) {
    const std::string shown = core::escape_controls(folder.string());
    if (e.code().value() == ENOENT) throw SilenceDetectFailure::error("출력 폴더 없음: " + shown);
    throw SilenceDetectFailure::error("출력 폴더를 열 수 없음 (" + std::string(std::strerror(e.code().value())) +
                                      "): " + shown);
  }
}

// The audio is a regular file and the output a plain target that is no
// file --audio named (the one read, or one named before it), in a folder
// that exists, checked before any work starts.
std::string _checked_audio(const Options& o, const fs::path& work_path) {
  const std::string audio_path = core::normalize_path(o.audio);
  const core::FileKind kind = core::file_kind(audio_path);
  if (kind == core::FileKind::missing)
    throw SilenceDetectFailure::error("오디오 파일 없음: " + core::escape_controls(audio_path));
  if (kind != core::FileKind::regular)
    throw SilenceDetectFailure::error("오디오 파일이 일반 파일이 아님 (" + std::string(core::file_kind_name(kind)) +
                                      "): " + core::escape_controls(audio_path));
  core::check_output_target(o.output, o.inputs.files());
  _check_output_folder(o.output, work_path);
  return audio_path;
}

// Whether the folder held at `folder` has been removed (its last name gone).
bool _removed(const core::OpenFolder& folder) {
  struct stat st {};
  return ::fstat(folder.fd(), &st) == 0 && st.st_nlink == 0;
}

// The run from the conversion on, in the work folder held at `work`.
int _run_in(const Options& o, const core::ChildInput& audio, double duration,
            std::chrono::steady_clock::time_point start_time, const std::shared_ptr<const core::OpenFolder>& work) {
  // Made, read and removed relative to the folder held, and removed however
  // the run ends (a stop by a signal included, wherever the folder has
  // moved by then), unless asked to keep it.
  core::TemporaryFile tmp(work, TMP_PREFIX, TMP_SUFFIX);
  if (o.keep_tmp) tmp.keep();
  // ffmpeg writes it, and the run reads it back, through the folder held:
  // a work folder renamed, or replaced by a link to another account's
  // folder, meanwhile sends neither the user's recording nor the analysis
  // anywhere else, /proc or not. ffmpeg reads the recording the run
  // opened and checked (core::ChildInput).
  convert_to_pcm(audio, *work, tmp.name());

  DocumentInput doc;
  doc.threshold = _effective_threshold(o, tmp);
  doc.voice_ranges = _voice_ranges(o, tmp, doc.threshold);
  doc.audio_path = audio.path().string();
  doc.duration = duration;
  doc.auto_mode = !o.no_auto_threshold;
  doc.min_dur = o.min_dur;
  doc.max_silence = o.max_silence;
  const double total_voice_sec = _total_voice_sec(doc.voice_ranges);
  doc.elapsed = _seconds_since(start_time);

  const core::Json document = build_document(doc);
  // Checked against the audio files again at the rename: the output's link may
  // have been re-pointed during the conversion. The document that goes to
  // the work folder, however its path names it, goes to the folder held,
  // the user's alone.
  if (const auto name = core::name_in_folder(o.output, *work)) {
    core::write_file_atomic(work, *name, o.output, core::dump_json(document), o.inputs.files());
  } else {
    core::write_json_file(o.output, document, {}, o.inputs.files());
  }

  const double ratio_pct = document["voice_ratio"].get<double>() * 100;
  const double saved = duration - total_voice_sec;
  log("음성 비율 " + core::format_fixed(ratio_pct, 1) + "% (" + core::format_fixed(saved, 1) + "초 절약 가능)");
  core::write_line(stdout, "[DONE] ", core::escape_controls(o.output));
  return 0;
}

}  // namespace

int run(const Options& o) {
  const fs::path work_path = core::work_folder();
  const std::string audio_path = _checked_audio(o, work_path);
  debug("입력 오디오: " + core::escape_controls(audio_path));

  const auto start_time = std::chrono::steady_clock::now();
  // Opened once: the length, the conversion and the analysis are of this
  // one file, whatever its name leads to meanwhile.
  const core::ChildInput audio(audio_path);
  const double duration = get_audio_duration(audio);
  log("오디오 길이: " + core::format_fixed(duration, 1) + "초");

  const std::shared_ptr<const core::OpenFolder> work = core::open_work_folder(work_path, true);
  try {
    return _run_in(o, audio, duration, start_time, work);
  } catch (const std::exception&) {
    // Whatever failed first (the converted file gone, the document not
    // made), the cause is the folder, named as the user gave it, not the
    // path through the descriptor that held it.
    if (_removed(*work))
      throw SilenceDetectFailure::error("실행 중에 작업 폴더가 지워짐: " + core::escape_controls(work_path.string()));
    throw;
  }
}

std::string default_output(const fs::path& work_folder) { return (work_folder / OUTPUT_FILE).string(); }

core::CommandLine<Options> make_command_line() {
  using core::ArgType;
  core::CommandLine<Options> cl("silence_detect", "묵음 감지 wrapper for Quillomark");
  cl.option({.name = "--audio", .help = "입력 WAV 파일 경로", .required = true, .names_input = true}, &Options::audio)
      .option({.name = "--output", .help = "결과 JSON 출력 경로", .default_value = default_output(core::work_folder())},
              &Options::output)
      .option({.name = "--threshold",
               .type = ArgType::integer,
               .help = "에너지 임계값 (낮을수록 민감)",
               .default_value = static_cast<long long>(DEFAULT_THRESHOLD)},
              &Options::threshold)
      .option({.name = "--min-dur",
               .type = ArgType::number,
               .help = "최소 음성 구간 길이 (초)",
               .default_value = DEFAULT_MIN_DUR,
               .finite = true},
              &Options::min_dur)
      .option({.name = "--max-dur",
               .type = ArgType::number,
               .help = "최대 음성 구간 길이 (초)",
               .default_value = DEFAULT_MAX_DUR,
               .finite = true},
              &Options::max_dur)
      .option({.name = "--max-silence",
               .type = ArgType::number,
               .help = "음성 내 허용 묵음 길이 (초)",
               .default_value = DEFAULT_MAX_SILENCE,
               .finite = true},
              &Options::max_silence)
      .option({.name = "--no-auto-threshold",
               .type = ArgType::flag,
               .help = "레벨 자동 보정을 끄고 --threshold 고정값 사용"},
              &Options::no_auto_threshold)
      .option({.name = "--keep-tmp", .type = ArgType::flag, .help = "변환된 임시 WAV를 삭제하지 않음 (디버깅용)"},
              &Options::keep_tmp)
      .inputs(&Options::inputs)
      .check([](const Options& o) -> std::optional<std::string> {
        try {
          core::check_activity_settings({o.min_dur, o.max_dur, o.max_silence, static_cast<double>(o.threshold)});
        } catch (const core::ActivityDetectionError& e) {
          return e.what();
        }
        return std::nullopt;
      });
  return cl;
}

Options parse_args(int argc, char** argv) {
  // The work folder exists before anything else, a help request included;
  // whether it may be used is checked when the run needs it.
  const fs::path work = core::work_folder();
  std::error_code ec;
  if (!fs::exists(work, ec)) {
    try {
      core::private_work_folder(work, true);
    } catch (const core::WorkFolderRefused&) {
      // Reported by the run that needs the folder.
    }
  }
  return make_command_line().parse_or_exit(argc, argv);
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
  params["threshold"] = in.threshold.integral ? Json(in.threshold.integer) : Json(in.threshold.value);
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

}  // namespace quillomark::silence_detect
