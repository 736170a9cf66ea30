// chapter_exports: from a single-clip timeline with chapter markers, the
// chapters document and a subtitle file and timeline per chapter.
#include "chapter_exports/export_run.hpp"
#include "core/cli.hpp"

namespace ce = quillomark::chapter_exports;
namespace core = quillomark::core;

namespace {

ce::Options parse_command_line(int argc, char** argv) {
  core::CommandLine<ce::Options> cl("chapter_exports", "단일클립 chapter-marker → chapters.json / 챕터별 SRT·FCPXML");
  cl.option({.name = "--fcpxml", .help = "단일클립 fcpxml 경로", .required = true}, &ce::Options::fcpxml)
      .option({.name = "--transcript", .help = "챕터별 SRT 용 transcript JSON"}, &ce::Options::transcript)
      .option({.name = "--output-dir", .help = "챕터별 SRT·FCPXML 폴더"}, &ce::Options::output_dir)
      .option({.name = "--chapters-json-out", .help = "chapters.json 출력 경로"}, &ce::Options::chapters_json_out)
      .option({.name = "--emit", .help = "쉼표 구분: validate, chapters, srt, fcpxml", .default_value = std::string("srt,fcpxml")},
              &ce::Options::emit);
  return cl.parse_or_exit(argc, argv);
}

}  // namespace

int main(int argc, char** argv) { return core::tool_main(argc, argv, parse_command_line, ce::run, ce::to_failure); }
