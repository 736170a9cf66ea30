/*
 * Declares the chapter_exports options against the fields of Options and parses argv with them.
 * --fcpxml is the only option marked required, and --emit defaults to "srt,fcpxml" unless it is
 * given. Free inputs go to Options::inputs.
 */
#include "chapter_exports/command_line.hpp"

#include <string>

namespace quillomark::chapter_exports {

core::CommandLine<Options> make_command_line() {
  core::CommandLine<Options> cl("chapter_exports", "단일클립 chapter-marker → chapters.json / 챕터별 SRT·FCPXML");
  cl.option({.name = "--fcpxml", .help = "단일클립 fcpxml 경로", .required = true, .names_input = true},
            &Options::fcpxml)
      .option({.name = "--transcript", .help = "챕터별 SRT 용 transcript JSON", .names_input = true},
              &Options::transcript)
      .option({.name = "--output-dir", .help = "챕터별 SRT·FCPXML 폴더"}, &Options::output_dir)
      .option({.name = "--chapters-json-out", .help = "chapters.json 출력 경로"}, &Options::chapters_json_out)
      .option({.name = "--emit",
               .help = "쉼표 구분: validate, chapters, srt, fcpxml",
               .default_value = std::string("srt,fcpxml")},
              &Options::emit)
      .inputs(&Options::inputs);
  return cl;
}

// A fresh CommandLine is built on each call, and the parsed Options are returned by value.
Options parse_args(int argc, char** argv) { return make_command_line().parse_or_exit(argc, argv); }

}  // namespace quillomark::chapter_exports
