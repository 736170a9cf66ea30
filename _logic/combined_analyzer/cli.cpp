#include "combined_analyzer/cli.hpp"

#include <filesystem>
#include <stdexcept>

#include "combined_analyzer/extract.hpp"
#include "combined_analyzer/report.hpp"
#include "combined_analyzer/segments.hpp"
#include "combined_analyzer/stats.hpp"
#include "core/cli.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/transcript.hpp"

namespace quillomark::combined_analyzer {

namespace {

namespace fs = std::filesystem;
using core::Json;

// A failure with its own fixed message line.
struct ReportedFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The first value that is present and neither null nor zero (nor another
// empty value), as the documents' readers have always taken durations.
std::optional<Json> _first_set(std::initializer_list<const std::optional<Json>*> candidates) {
  for (const std::optional<Json>* c : candidates) {
    if (!*c) continue;
    const Json& v = **c;
    bool set = true;
    if (v.is_null() || (v.is_boolean() && !v.get<bool>())) set = false;
    else if (v.is_number()) set = v.get<double>() != 0.0;
    else if (v.is_string() || v.is_array() || v.is_object()) set = !v.empty();
    if (set) return v;
  }
  return std::nullopt;
}

double _seconds(const Json& v, const char* what) {
  if (!v.is_number()) throw std::invalid_argument(std::string(what) + " 값이 숫자가 아님: " + v.dump());
  return v.get<double>();
}

std::optional<Json> _key(const Json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end()) return std::nullopt;
  return *it;
}

// The largest segment end as found (the first of equal ones), or the integer
// 0 without segments.
Json _largest_end(const Json& segments) {
  Json best = 0;
  bool any = false;
  for (const Json& seg : segments) {
    const Json& end = seg.at("end");
    if (!any || _seconds(end, "end") > best.get<double>()) best = end;
    any = true;
  }
  return best;
}

}  // namespace

ResolvedParams resolve_params(const RunOptions& opts) {
  SmartCutParams base = *find_preset("standard");
  if (opts.preset) {
    auto p = find_preset(*opts.preset);
    if (!p) throw std::invalid_argument("알 수 없는 프리셋: " + *opts.preset);
    base = *p;
  }
  ResolvedParams r;
  r.params.min_silence = opts.min_silence.value_or(base.min_silence);
  r.params.padding = opts.padding.value_or(base.padding);
  r.params.min_clip = opts.min_clip.value_or(base.min_clip);
  r.label = opts.preset.value_or("custom");
  return r;
}

RunOptions parse_command_line(int argc, char** argv) {
  std::vector<std::string> preset_names;
  for (const Preset& p : PRESETS) preset_names.emplace_back(p.name);
  core::CommandLine<RunOptions> cl("combined_analyzer", "Smart Cut: Whisper + auditok 결합 분석");
  using core::ArgType;
  cl.option({.name = "--whisper", .help = "Whisper 결과 JSON 경로", .required = true}, &RunOptions::whisper)
      .option({.name = "--auditok", .help = "auditok 결과 JSON 경로", .required = true}, &RunOptions::auditok)
      .option({.name = "--out", .help = "출력 JSON 경로", .required = true}, &RunOptions::out)
      .option({.name = "--preset",
               .help = "프리셋 (soft/standard/tight). 개별 파라미터와 같이 쓰면 개별 값 우선",
               .choices = preset_names},
              &RunOptions::preset)
      .option({.name = "--min-silence", .type = ArgType::number, .help = "최소 묵음 길이 (초)"},
              &RunOptions::min_silence)
      .option({.name = "--padding", .type = ArgType::number, .help = "묵음 경계 padding (초)"}, &RunOptions::padding)
      .option({.name = "--min-clip", .type = ArgType::number, .help = "최소 클립 길이 (초)"}, &RunOptions::min_clip)
      .option({.name = "--no-subtitle-protection",
               .type = ArgType::flag,
               .help = "Whisper 자막 보호 비활성 — 자막 안 묵음도 cut (silence-cut 단독 모드용, legacy 알고리즘)"},
              &RunOptions::no_subtitle_protection)
      .option({.name = "--pierce-threshold",
               .type = ArgType::number,
               .help = "자막 보호 영역 내부 장무음 관통 임계 (초). 미지정 시 min_silence 를 따름 (UI 감도 "
                       "슬라이더 연동). 0 이하이면 관통 비활성 (기존 동작). 실효 임계 = max(min_silence, "
                       "pierce_threshold)"},
              &RunOptions::pierce_threshold);
  return cl.parse_or_exit(argc, argv);
}

Json build_analysis_document(const std::optional<Json>& audio_path,
                             const std::optional<Json>& audio_duration_sec,
                             const Json& total_duration, const std::vector<SpeechChunk>& chunks,
                             const ResolvedParams& params) {
  Json entries = Json::array();
  double kept = 0.0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    Json e = Json::object();
    e["id"] = i;
    const Json fields = to_json(chunks[i]);
    for (auto it = fields.begin(); it != fields.end(); ++it) e[it.key()] = it.value();
    entries.push_back(std::move(e));
    kept += chunks[i].duration;
  }
  Json doc = Json::object();
  doc["audio_path"] = audio_path ? *audio_path : Json("");
  doc["audio_duration_sec"] = audio_duration_sec ? *audio_duration_sec : total_duration;
  doc["analysis_type"] = "smart_cut";
  doc["processing_time_sec"] = 0.0;
  doc["segment_count"] = chunks.size();
  doc["segments"] = entries;
  doc["preset"] = params.label;
  doc["total_keep_sec"] = chunks.empty() ? Json(0) : Json(core::round_to(kept, 3));
  doc["total_duration"] = total_duration;
  doc["params"] = Json::object();
  doc["params"]["min_silence"] = params.params.min_silence;
  doc["params"]["padding"] = params.params.padding;
  doc["params"]["min_clip"] = params.params.min_clip;
  doc["params"]["preset"] = params.label;
  doc["mode"] = "smart_cut";
  doc["chunks"] = std::move(entries);
  return doc;
}

int run(const RunOptions& opts) {
  try {
    const ResolvedParams rp = resolve_params(opts);
    const SmartCutParams& p = rp.params;
    report_line("[combined] 파라미터: min_silence=" + shortest(p.min_silence) + ", padding=" +
                shortest(p.padding) + ", min_clip=" + shortest(p.min_clip) + ", pierce_threshold=" +
                (opts.pierce_threshold ? shortest(*opts.pierce_threshold) : std::string("None")));

    // Both paths are checked before either document is read.
    if (!fs::exists(opts.whisper))
      throw ReportedFailure("에러: Whisper JSON 없음: " + core::normalize_path(opts.whisper));
    if (!fs::exists(opts.auditok))
      throw ReportedFailure("에러: auditok JSON 없음: " + core::normalize_path(opts.auditok));
    const Json whisper_doc = core::read_json_file(opts.whisper);
    const Json auditok_doc = core::read_json_file(opts.auditok);

    const std::optional<core::Transcript> transcript = core::read_transcript(whisper_doc);
    if (!transcript) throw ReportedFailure("에러: Whisper JSON 구조 인식 실패");

    if (!auditok_doc.is_object() || (!auditok_doc.contains("silences") && !auditok_doc.contains("segments")))
      throw ReportedFailure("에러: auditok JSON 구조 인식 실패");
    const std::optional<Json> sil_total = _key(auditok_doc, "total_duration");
    const std::optional<Json> sil_audio_duration = _key(auditok_doc, "audio_duration_sec");
    std::vector<Span> silences;
    if (auditok_doc.contains("silences")) {
      silences = spans_from_json(auditok_doc.at("silences"), "silences");
    } else {
      std::optional<Json> own = _first_set({&sil_total, &sil_audio_duration});
      const double length = own ? _seconds(*own, "auditok total_duration") : 0.0;
      silences = invert_to_silences(spans_from_json(auditok_doc.at("segments"), "segments"), length);
    }

    const std::vector<WhisperSegment> segments = segments_from_json(transcript->segments);
    std::optional<Json> total_json = _first_set(
        {&transcript->total_duration, &transcript->audio_duration_sec, &sil_total, &sil_audio_duration});
    if (!total_json) total_json = _largest_end(transcript->segments);
    const double total_duration = _seconds(*total_json, "total_duration");

    std::string audio_path;
    if (auto it = auditok_doc.find("audio_path"); it != auditok_doc.end() && !it->is_null()) {
      if (!it->is_string()) throw std::invalid_argument("auditok audio_path 값이 텍스트가 아님: " + it->dump());
      audio_path = it->get<std::string>();
    }

    std::vector<SpeechChunk> chunks;
    if (opts.no_subtitle_protection) {
      report_line("[combined] 자막 보호 비활성 — legacy 알고리즘 사용 (silence-cut 단독)");
      chunks = extract_smart_chunks_legacy(segments, silences, p.min_silence, p.padding, p.min_clip);
    } else {
      chunks = extract_smart_chunks(segments, silences, p.min_silence, p.padding, p.min_clip, total_duration,
                                    opts.pierce_threshold.value_or(p.min_silence), audio_path);
    }

    print_stats(segments, chunks, total_duration);

    const Json doc = build_analysis_document(transcript->audio_path, transcript->audio_duration_sec,
                                             *total_json, chunks, rp);
    const fs::path out(opts.out);
    if (out.has_parent_path()) fs::create_directories(out.parent_path());
    core::write_json_file(out, doc);
    report_line("[combined] 출력: " + core::normalize_path(opts.out));
    report_line("[combined] Smart Cut 구간: " + std::to_string(chunks.size()) + "개");
    return 0;
  } catch (const ReportedFailure& e) {
    report_line(e.what());
    return 1;
  } catch (const std::exception& e) {
    report_line(std::string("에러: ") + e.what());
    return 1;
  }
}

}  // namespace quillomark::combined_analyzer
