/*
 * Declares the injector's command line: each option with its name, type, help, default or choices,
 * and a setter that writes the parsed value into an InjectorArgs field. Path options get setters
 * built by small factories that accept only string values and ignore any other ArgValue. Flags and
 * plain values bind straight to a member pointer. make_command_line assembles the declaration, and
 * parse_args builds it afresh and parses argv with it.
 */
#include "fcpxml_injector/modes/command_line.hpp"

#include <string>
#include <vector>

namespace quillomark::fcpxml_injector {

namespace {

// Usage header passed with the program name to the CommandLine; it summarises the modes, the
// written output and the exit 2 line for structural violations.
const char* DESCRIPTION =
    "FCPXML 타임라인 인젝터\n"
    "  내보낸 FCPXML 의 primary storyline 을 검사하고, 모드에 따라 무음 컷 / 검수 마커 /\n"
    "  확정 컷 / 챕터 마커 / 자막 title 을 적용한 새 프로젝트를 --output-xml 에 기록한다.\n"
    "  원본 FCPXML 은 수정하지 않는다. 구조 위반은 exit 2 + [ConstraintViolation] 한 줄.";

using Setter = core::CommandLine<InjectorArgs>::Setter;

// Returns a setter bound to one path member: a string value replaces the member, and any other
// alternative of the variant is ignored.
Setter _path(path InjectorArgs::*field) {
  return [field](InjectorArgs& a, const core::ArgValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) a.*field = *s;
  };
}

// --mode: the choices are checked before a setter runs.
void _set_mode(InjectorArgs& a, const core::ArgValue& v) {
  // A name that mode_of does not know leaves a.mode as it was.
  if (const auto* s = std::get_if<std::string>(&v))
    if (const std::optional<RunMode> mode = mode_of(*s)) a.mode = *mode;
}

// Like _path, but for optional members: a string value makes the optional hold that path.
Setter _optional_path(std::optional<path> InjectorArgs::*field) {
  return [field](InjectorArgs& a, const core::ArgValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) a.*field = path(*s);
  };
}

// A value an option given again no longer holds, added to `field`.
Setter _add_path(std::vector<path> InjectorArgs::*field) {
  // Appends instead of assigning, so several replaced values collect in the order they are handed
  // over.
  return [field](InjectorArgs& a, const core::ArgValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) (a.*field).emplace_back(*s);
  };
}

}  // namespace

core::CommandLine<InjectorArgs> make_command_line() {
  using core::ArgType;
  using A = InjectorArgs;
  // The --mode choices are the RUN_MODES names in RUN_MODES order, so --mode accepts exactly those
  // names.
  std::vector<std::string> modes;
  for (const auto& [mode, name] : RUN_MODES) modes.emplace_back(name);
  // --source-xml and --output-xml are required unless --split-preview-out is given, and --mode
  // defaults to auto_cut. --source-xml, --analysis-json, --chapters and --subtitles-json are
  // marked names_input, and .inputs hands the inputs field to the library. .replaced sends each
  // overridden --output-xml value to replaced_output_xml through _add_path.
  core::CommandLine<InjectorArgs> cl("fcpxml_injector", DESCRIPTION);
  // The split preview reads only the transcript and writes only its
  // document: it needs neither the timeline nor its output.
  cl.option({.name = "--source-xml", .required = true, .required_unless = "--split-preview-out", .names_input = true},
            _path(&A::source_xml))
      .option({.name = "--analysis-json", .names_input = true}, _optional_path(&A::analysis_json))
      .option({.name = "--output-xml", .required = true, .required_unless = "--split-preview-out"},
              _path(&A::output_xml))
      .option({.name = "--mode", .default_value = std::string("auto_cut"), .choices = modes}, _set_mode)
      .option({.name = "--apply-silence-cut",
               .type = ArgType::flag,
               .help = "unified 모드: 무음 구간 컷 적용 (apply_auto_cut)"},
              &A::apply_silence_cut)
      .option({.name = "--inject-subtitles",
               .type = ArgType::flag,
               .help = "unified 모드: title 노드 자막 주입 (subtitle_injector)"},
              &A::inject_subtitles)
      .option({.name = "--no-subtitle-tiling",
               .type = ArgType::flag,
               .help = "자막 타일링 비활성 — 다음 자막까지 유지하지 않고 발화 구간만 표시 (기본은 타일링 ON)"},
              &A::no_subtitle_tiling)
      .option({.name = "--add-cut-markers",
               .type = ArgType::flag,
               .help = "unified 모드: cut 위치 마커 추가 (emit_cut_markers)"},
              &A::add_cut_markers)
      .option({.name = "--subtitles", .type = ArgType::flag}, &A::subtitles)
      .option({.name = "--chapters", .help = "chapter_only 모드에서 사용할 챕터 JSON 경로", .names_input = true},
              _optional_path(&A::chapters))
      .option({.name = "--subtitles-json",
               .help = "subtitle 모드 입력 JSON (whisper word_timestamps 출력)",
               .names_input = true},
              _optional_path(&A::subtitles_json))
      .option({.name = "--subtitle-max-chars",
               .type = ArgType::integer,
               .help = "줄당 최대 글자수 override (custom 프리셋용, 10~40)"},
              &A::subtitle_max_chars)
      .option({.name = "--subtitle-max-lines", .type = ArgType::integer, .help = "자막 줄 수 (1 또는 2)"},
              &A::subtitle_max_lines)
      .option({.name = "--split-preview-out",
               .help = "분할 미리보기 모드: 자막 JSON 을 프리셋으로 분할해 이 경로에 기록 후 즉시 종료 "
                       "(검수 게이트용, 2026-09-02). --source-xml 과 --output-xml 은 필요 없다."},
              _optional_path(&A::split_preview_out))
      .option({.name = "--subtitle-preset",
               .help = "subtitle 모드 splitter 프리셋 (default: lecture)",
               .default_value = std::string("lecture")},
              &A::subtitle_preset)
      .option({.name = "--clip-name", .help = "자막 주입 대상 asset-clip name (생략 시 첫 clip 에서 자동)"},
              &A::clip_name)
      .option({.name = "--subtitle-name-format",
               .help = "타임라인 자막 클립 이름표 포맷 ({n}=인덱스). 예: '자막{n}' / 'Subtitle {n}'. "
                       "생략 시 기본값(자막{n}). 헬퍼 앱이 UI 언어에 맞는 포맷을 넘겨, 영어 시스템에서는 "
                       "한글 라벨이 보이지 않게 한다."},
              &A::subtitle_name_format)
      .option({.name = "--project-name",
               .help = "외부에서 지정한 프로젝트 베이스 이름 (한글 보존용). 지정 시 fcpxml 내부 project name 을 "
                       "무시하고 이 값에 suffix 를 붙임."},
              &A::project_name)
      .option({.name = "--validate-only",
               .type = ArgType::flag,
               .help = "validate_constraints 만 실행하고 종료 (드롭 폴백 사전 검사용, fix49 2026-10-06). "
                       "위반 시 exit 2 + [ConstraintViolation] 와이어, 통과 시 exit 0. --output-xml 은 무시된다."},
              &A::validate_only)
      // Only an option's last value is used; the files named before it
      // are still the user's, kept from the run's writes.
      .inputs(&A::inputs)
      .replaced("--output-xml", _add_path(&A::replaced_output_xml));
  // Returned by value with its setters, so each call yields a fresh declaration.
  return cl;
}

// Builds the declaration anew on each call; parse_or_exit either returns the filled InjectorArgs
// or exits as the header describes.
InjectorArgs parse_args(int argc, char** argv) { return make_command_line().parse_or_exit(argc, argv); }

}  // namespace quillomark::fcpxml_injector
