#include "subtitle_injector/command_line.hpp"

#include <filesystem>
#include <vector>

#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/home_folder.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/time_refusal.hpp"
#include "subtitle_injector/driver.hpp"
#include "subtitle_injector/failure.hpp"
#include "subtitle_injector/motion_template.hpp"

namespace quillomark::subtitle_injector {

core::CommandLine<Options> make_command_line() {
  core::CommandLine<Options> cl("subtitle_injector", "FCPXML 자막 주입 (FCP 정규화 패턴)");
  cl.option({.name = "--source-xml", .required = true, .names_input = true}, &Options::source_xml)
      .option({.name = "--transcript", .required = true, .names_input = true}, &Options::transcript)
      .option({.name = "--clip-name", .help = "(현재 사용 안 함, fps 는 sequence 기준)", .required = true},
              &Options::clip_name)
      .option({.name = "--output", .required = true}, &Options::output)
      .inputs(&Options::inputs);
  return cl;
}

Options parse_args(int argc, char** argv) { return make_command_line().parse_or_exit(argc, argv); }

int run(const Options& o) {
  const std::string transcript_name = core::escape_controls(core::normalize_path(o.transcript));
  const core::FileKind kind = core::file_kind(o.transcript);
  if (kind == core::FileKind::missing) throw InjectorFailure::value_error("transcript 없음: " + transcript_name);
  if (kind != core::FileKind::regular)
    throw InjectorFailure::value_error("transcript 가 일반 파일이 아님 (" + std::string(core::file_kind_name(kind)) +
                                       "): " + transcript_name);
  // The output may replace the source it is made from, but no other file
  // an option named, a source named before the one read included.
  const std::vector<std::filesystem::path> kept = o.inputs.files_except_read("--source-xml");
  core::check_output_target(o.output, kept);
  core::Json data;
  try {
    data = core::read_json_file(o.transcript);
  } catch (const core::JsonReadError& e) {
    throw InjectorFailure::other("transcript JSON 읽기 실패 (" + transcript_name + "): " + e.what());
  }
  TemplateCache templates;
  InjectionSettings settings;
  settings.template_locations = template_locations(core::home_folder());
  InjectorState st(templates, settings);
  // A time of the source it cannot read is refused by its element and
  // attribute, as a value the injection cannot work with.
  core::refuse_unreadable_times(o.source_xml, InjectorFailure::value_error, [&] {
    inject_subtitles(st, o.source_xml, o.output, SubtitleInput::document(data), kept);
  });
  return 0;
}

}  // namespace quillomark::subtitle_injector
