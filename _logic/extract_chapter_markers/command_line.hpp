#pragma once
// The command line of extract_chapter_markers, parsed into the run's options.
#include "core/cli.hpp"
#include "extract_chapter_markers/extract_run.hpp"

namespace quillomark::extract_chapter_markers {

core::CommandLine<Options> make_command_line();

// Parses argv for main (tool_main): on --help (exit 0) or a rejected command
// line (exit 2) it prints and exits, the one library function that may.
Options parse_args(int argc, char** argv);

}  // namespace quillomark::extract_chapter_markers
