/*
 * Turns a Whisper transcript and an auditok silence analysis into a Smart Cut analysis document. A
 * run resolves the cut parameters from preset and options, reads and validates both documents into
 * Inputs, checks the segment and silence times and the recording, and refuses an output that
 * collides with any input before extracting anything. It then extracts chunks with subtitle
 * protection, or per segment with --no-subtitle-protection, prints statistics, and writes the
 * twelve-key document. Every failure is an AnalyzerFailure whose message escapes control
 * characters in paths and values.
 */
#include "combined_analyzer/cli.hpp"

#include <filesystem>
#include <optional>

#include "combined_analyzer/extract.hpp"
#include "combined_analyzer/failure.hpp"
#include "combined_analyzer/report.hpp"
#include "combined_analyzer/segments.hpp"
#include "combined_analyzer/stats.hpp"
#include "core/cli.hpp"
#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/json.hpp"
#include "core/json_truth.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/transcript.hpp"

namespace quillomark::combined_analyzer {

namespace {

namespace fs = std::filesystem;
using core::Json;

// The first value that is present and neither null nor zero (nor another
// empty value), as the documents' readers have always taken durations.
std::optional<Json> _first_set(std::initializer_list<const std::optional<Json>*> candidates) {
  // Candidates are tried in the order given, and an absent optional is skipped. For example, a
  // total_duration of 0 followed by an audio_duration_sec of 61.5 yields 61.5; when every
  // candidate is unset the caller gets nullopt.
  for (const std::optional<Json>* c : candidates) {
    if (!*c) continue;
    if (core::json_truthy(**c)) return **c;
  }
  return std::nullopt;
}

// Any non-number is refused, including a string such as "12". The offending value is printed as
// its JSON text.
double _seconds(const Json& v, const char* what) {
  if (!v.is_number())
    throw AnalyzerFailure(std::string(what) + " 값이 숫자가 아님: " + core::escape_controls(v.dump()));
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
  // Because best starts as the integer 0, a document without segments gets an integer 0. The
  // strict > keeps the first of equal ends: with ends 3.5, 7 and 7.0 the integer 7 is kept.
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
  // The result starts from "standard" and is replaced wholesale by a named preset. An unknown name
  // still throws here, because callers other than the command line can pass any string.
  SmartCutParams base = *find_preset("standard");
  if (opts.preset) {
    auto p = find_preset(*opts.preset);
    if (!p) throw AnalyzerFailure("알 수 없는 프리셋: " + *opts.preset);
    base = *p;
  }
  ResolvedParams r;
  // A given option wins even when it is zero. For example, --preset tight --padding 0 takes
  // padding 0 and the other two values from tight, and keeps the label "tight".
  r.params.min_silence = opts.min_silence.value_or(base.min_silence);
  r.params.padding = opts.padding.value_or(base.padding);
  r.params.min_clip = opts.min_clip.value_or(base.min_clip);
  r.label = opts.preset.value_or("custom");
  return r;
}

core::CommandLine<RunOptions> make_command_line() {
  // Collected from PRESETS so that the accepted --preset choices always match the table
  // resolve_params searches.
  std::vector<std::string> preset_names;
  for (const Preset& p : PRESETS) preset_names.emplace_back(p.name);
  core::CommandLine<RunOptions> cl("combined_analyzer", "Smart Cut: Whisper + auditok 결합 분석");
  using core::ArgType;
  cl.option({.name = "--whisper", .help = "Whisper 결과 JSON 경로", .required = true, .names_input = true},
            &RunOptions::whisper)
      .option({.name = "--auditok", .help = "auditok 결과 JSON 경로", .required = true, .names_input = true},
              &RunOptions::auditok)
      .option({.name = "--out", .help = "출력 JSON 경로", .required = true}, &RunOptions::out)
      .option({.name = "--preset",
               .help = "프리셋 (soft/standard/tight). 개별 파라미터와 같이 쓰면 개별 값 우선",
               .choices = preset_names},
              &RunOptions::preset)
      .option({.name = "--min-silence", .type = ArgType::number, .help = "최소 묵음 길이 (초)", .finite = true},
              &RunOptions::min_silence)
      .option({.name = "--padding", .type = ArgType::number, .help = "묵음 경계 padding (초)", .finite = true},
              &RunOptions::padding)
      .option({.name = "--min-clip", .type = ArgType::number, .help = "최소 클립 길이 (초)", .finite = true},
              &RunOptions::min_clip)
      .option({.name = "--no-subtitle-protection",
               .type = ArgType::flag,
               .help = "Whisper 자막 보호 비활성 — 자막 안 묵음도 cut (silence-cut 단독 모드용, legacy 알고리즘)"},
              &RunOptions::no_subtitle_protection)
      .option({.name = "--pierce-threshold",
               .type = ArgType::number,
               .help = "자막 보호 영역 내부 장무음 관통 임계 (초). 미지정 시 min_silence 를 따름 (UI 감도 "
                       "슬라이더 연동). 0 이하이면 관통 비활성 (기존 동작). 실효 임계 = max(min_silence, "
                       "pierce_threshold)",
               .finite = true},
              &RunOptions::pierce_threshold)
      .inputs(&RunOptions::inputs)
      // A negative length cannot be cut, padded or kept.
      .check([](const RunOptions& o) -> std::optional<std::string> {
        // Only values that were given are checked; an absent one falls back to a preset value
        // later.
        if (o.min_silence && *o.min_silence < 0) return "argument --min-silence: must not be negative";
        if (o.padding && *o.padding < 0) return "argument --padding: must not be negative";
        if (o.min_clip && *o.min_clip < 0) return "argument --min-clip: must not be negative";
        return std::nullopt;
      });
  return cl;
}

RunOptions parse_args(int argc, char** argv) { return make_command_line().parse_or_exit(argc, argv); }

Json build_analysis_document(const std::optional<Json>& audio_path,
                             const std::optional<Json>& audio_duration_sec,
                             const Json& total_duration, const std::vector<SpeechChunk>& chunks,
                             const ResolvedParams& params) {
  // Each entry has "id" first, then the chunk's own fields, in the order to_json gives them.
  Json entries = Json::array();
  double kept = 0.0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    Json e = Json::object();
    e["id"] = i;
    const Json fields = to_json(chunks[i]);
    for (auto it = fields.begin(); it != fields.end(); ++it) e[it.key()] = it.value();
    entries.push_back(std::move(e));
    // Unrounded durations are summed and rounded once at the end. With chunk durations 1.2344 and
    // 1.2344 the total is 2.469, not 2.468.
    kept += chunks[i].duration;
  }
  Json doc = Json::object();
  // These two keys come from the transcript. A missing audio_path becomes "", and a missing
  // audio_duration_sec falls back to the total length as found.
  doc["audio_path"] = audio_path ? *audio_path : Json("");
  doc["audio_duration_sec"] = audio_duration_sec ? *audio_duration_sec : total_duration;
  doc["analysis_type"] = "smart_cut";
  doc["processing_time_sec"] = 0.0;
  doc["segment_count"] = chunks.size();
  // The same array goes under "segments" (copied) and "chunks" (moved). The copy must come before
  // the move, or "segments" would be empty.
  doc["segments"] = entries;
  doc["preset"] = params.label;
  // No chunks gives the integer 0 rather than 0.0.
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

namespace {

// What a run reads from its two documents.
struct Inputs {
  std::optional<core::Transcript> transcript;
  std::vector<WhisperSegment> segments;
  std::vector<Span> silences;
  Json total_json;  // the recording's length as found (an integer stays one)
  double total_duration = 0.0;
  std::string audio_path;  // of the silence analysis; "" when it names none
};

std::string _regular_input(const std::string& path, const char* what) {
  // A missing file and a file of another kind (such as a folder) get separate messages.
  const core::FileKind kind = core::file_kind(path);
  if (kind == core::FileKind::missing)
    throw AnalyzerFailure(std::string(what) + " 없음: " + core::escape_controls(core::normalize_path(path)));
  if (kind != core::FileKind::regular)
    throw AnalyzerFailure(std::string(what) + " 이 일반 파일이 아님 (" + std::string(core::file_kind_name(kind)) +
                          "): " + core::escape_controls(core::normalize_path(path)));
  return path;
}

Inputs _read_inputs(const RunOptions& opts) {
  // Both paths are checked before either document is read.
  _regular_input(opts.whisper, "Whisper JSON");
  _regular_input(opts.auditok, "auditok JSON");
  const Json whisper_doc = core::read_json_file(opts.whisper);
  const Json auditok_doc = core::read_json_file(opts.auditok);

  Inputs in;
  // The transcript must be recognised by read_transcript. The silence document only has to be an
  // object holding "silences" or "segments".
  in.transcript = core::read_transcript(whisper_doc);
  if (!in.transcript) throw AnalyzerFailure("Whisper JSON 구조 인식 실패");
  if (!auditok_doc.is_object() || (!auditok_doc.contains("silences") && !auditok_doc.contains("segments")))
    throw AnalyzerFailure("auditok JSON 구조 인식 실패");
  const std::optional<Json> sil_total = _key(auditok_doc, "total_duration");
  const std::optional<Json> sil_audio_duration = _key(auditok_doc, "audio_duration_sec");
  // Given silences are used as they are. Otherwise the voice "segments" are inverted into silences
  // over the document's own length, which is 0 when neither length key is set.
  if (auditok_doc.contains("silences")) {
    in.silences = spans_from_json(auditok_doc.at("silences"), "silences");
  } else {
    std::optional<Json> own = _first_set({&sil_total, &sil_audio_duration});
    const double length = own ? _seconds(*own, "auditok total_duration") : 0.0;
    in.silences = invert_to_silences(spans_from_json(auditok_doc.at("segments"), "segments"), length);
  }

  in.segments = segments_from_json(in.transcript->segments);
  // Precedence: transcript total_duration, transcript audio_duration_sec, then the same two keys
  // of the silence document, and last the largest transcript segment end. For example, transcript
  // total 0, no audio_duration_sec and auditok total 90 gives 90.
  std::optional<Json> total_json = _first_set(
      {&in.transcript->total_duration, &in.transcript->audio_duration_sec, &sil_total, &sil_audio_duration});
  in.total_json = total_json ? *total_json : _largest_end(in.transcript->segments);
  in.total_duration = _seconds(in.total_json, "total_duration");
  // Zero passes this check. The extraction then derives the length from segment and silence ends.
  if (in.total_duration < 0)
    throw AnalyzerFailure("total_duration 값이 음수: " + core::escape_controls(in.total_json.dump()));

  // A null audio_path counts as absent. Any other non-string value is refused.
  if (auto it = auditok_doc.find("audio_path"); it != auditok_doc.end() && !it->is_null()) {
    if (!it->is_string())
      throw AnalyzerFailure("auditok audio_path 값이 텍스트가 아님: " + core::escape_controls(it->dump()));
    in.audio_path = it->get<std::string>();
  }
  return in;
}

// Times that contradict each other or the recording would make chunks that
// overlap, start before 0 or run past the end; such input is refused. (The
// extraction itself keeps protected areas within [0, total]; a segment
// starting past the end would turn its area inside out, and the extraction
// without subtitle protection cuts each segment on its own, so there the
// segments must not overlap and must end within the recording.)
void _check_times(const Inputs& in, bool legacy) {
  auto name = [](const char* list, std::size_t i) { return std::string(list) + "[" + std::to_string(i) + "]"; };
  // With an unknown (zero) length, the past-the-end checks are skipped.
  const bool known_length = in.total_duration > 0;
  for (std::size_t i = 0; i < in.segments.size(); ++i) {
    const WhisperSegment& s = in.segments[i];
    if (s.start < 0) throw AnalyzerFailure(name("segments", i) + " 의 시간 값이 음수");
    if (known_length && s.start > in.total_duration)
      throw AnalyzerFailure(name("segments", i) + " 가 녹음 길이 " + shortest(in.total_duration) + "초 뒤에서 시작");
    // These checks apply only without subtitle protection. Segments [0,5] and [4,8] overlap, so
    // the second is refused only there.
    if (!legacy) continue;
    if (known_length && s.end > in.total_duration)
      throw AnalyzerFailure(name("segments", i) + " 가 녹음 길이 " + shortest(in.total_duration) + "초 뒤에서 끝남");
    if (i > 0 && s.start < in.segments[i - 1].end)
      throw AnalyzerFailure(name("segments", i) + " 가 앞 세그먼트와 겹치거나 순서가 어긋남");
  }
  // Silences are checked only for a negative start.
  for (std::size_t i = 0; i < in.silences.size(); ++i)
    if (in.silences[i].start < 0) throw AnalyzerFailure(name("silences", i) + " 의 시간 값이 음수");
}

// The recording the level guards read, when there is one: something that
// exists but is no regular file is refused instead of being read or
// waited on; a missing one only makes the guards stand down.
void _check_recording(const std::string& audio_path) {
  const core::FileKind kind = core::file_kind(audio_path);
  // A missing recording passes, and a regular file passes; only other kinds of file are refused.
  if (kind != core::FileKind::missing && kind != core::FileKind::regular)
    throw AnalyzerFailure("오디오 파일이 일반 파일이 아님 (" + std::string(core::file_kind_name(kind)) +
                          "): " + core::escape_controls(audio_path));
}

}  // namespace

int run(const RunOptions& opts) {
  // Parameters are resolved and reported before any file is read, so an unknown preset fails
  // first.
  const ResolvedParams rp = resolve_params(opts);
  const SmartCutParams& p = rp.params;
  report_line("[combined] 파라미터: min_silence=" + shortest(p.min_silence) + ", padding=" +
              shortest(p.padding) + ", min_clip=" + shortest(p.min_clip) + ", pierce_threshold=" +
              (opts.pierce_threshold ? shortest(*opts.pierce_threshold) : std::string("None")));

  const Inputs in = _read_inputs(opts);
  _check_times(in, opts.no_subtitle_protection);
  // The recording is read only with subtitle protection and a named path. Only then is it added to
  // the paths the output must not replace.
  const bool reads_audio = !opts.no_subtitle_protection && !in.audio_path.empty();
  if (reads_audio) _check_recording(in.audio_path);
  std::vector<fs::path> input_paths = opts.inputs.files();
  if (reads_audio) input_paths.emplace_back(in.audio_path);
  // The output target is checked before extraction, so a colliding output fails before any audio
  // is decoded.
  core::check_output_target(opts.out, input_paths);

  std::vector<SpeechChunk> chunks;
  if (opts.no_subtitle_protection) {
    report_line("[combined] 자막 보호 비활성 — legacy 알고리즘 사용 (silence-cut 단독)");
    chunks = extract_smart_chunks_legacy(in.segments, in.silences, p.min_silence, p.padding, p.min_clip);
  } else {
    // Without --pierce-threshold, the threshold is the effective min_silence.
    chunks = extract_smart_chunks(in.segments, in.silences, p.min_silence, p.padding, p.min_clip, in.total_duration,
                                  opts.pierce_threshold.value_or(p.min_silence), in.audio_path);
  }

  print_stats(in.segments, chunks, in.total_duration);

  const Json doc = build_analysis_document(in.transcript->audio_path, in.transcript->audio_duration_sec,
                                           in.total_json, chunks, rp);
  const fs::path out(opts.out);
  // Missing parent folders are created; a bare file name needs none.
  if (out.has_parent_path()) core::make_folders(out.parent_path());
  // Checked against the inputs again at the rename: the output's link may
  // have been re-pointed meanwhile.
  core::write_json_file(out, doc, {}, input_paths);
  report_line("[combined] 출력: " + core::escape_controls(core::normalize_path(opts.out)));
  report_line("[combined] Smart Cut 구간: " + std::to_string(chunks.size()) + "개");
  // Reached only after the document is written; every failure before this throws instead.
  return 0;
}

}  // namespace quillomark::combined_analyzer
