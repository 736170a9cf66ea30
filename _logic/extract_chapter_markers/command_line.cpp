/*
 * Builds the tool's command line from two required paths, each recorded among the named inputs,
 * which run uses to keep the rewrite off any other file an option named.
 */
#include "extract_chapter_markers/command_line.hpp"

namespace quillomark::extract_chapter_markers {

core::CommandLine<Options> make_command_line() {
  core::CommandLine<Options> cl("extract_chapter_markers", "fcpxml chapter-marker → chapters.json chapters array 갱신");
  cl.option({.name = "--fcpxml", .help = "입력 fcpxml 경로", .required = true, .names_input = true}, &Options::fcpxml)
      .option({.name = "--chapters-json",
               .help = "기존 chapters.json 경로 (in-place 갱신)",
               .required = true,
               .names_input = true},
              &Options::chapters_json)
      .inputs(&Options::inputs);
  return cl;
}

// Builds a fresh parser on each call; parse_or_exit exits on --help or on a rejected line.
Options parse_args(int argc, char** argv) { return make_command_line().parse_or_exit(argc, argv); }

}  // namespace quillomark::extract_chapter_markers
