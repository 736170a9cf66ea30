#pragma once
// The command line of chapter_exports, parsed into the run's options.
#include "chapter_exports/export_run.hpp"
#include "core/cli.hpp"

namespace quillomark::chapter_exports {

core::CommandLine<Options> make_command_line();

// Parses argv for main (tool_main): on --help (exit 0) or a rejected command
// line (exit 2) it prints and exits, the one library function that may.
Options parse_args(int argc, char** argv);

}  // namespace quillomark::chapter_exports
