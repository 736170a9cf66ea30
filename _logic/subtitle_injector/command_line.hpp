#pragma once
// The title injector's command line, parsed into its typed options, and its
// file-level run.
#include <string>

#include "core/cli.hpp"

namespace quillomark::subtitle_injector {

struct Options {
  std::string source_xml;
  std::string transcript;
  std::string clip_name;  // required by the command line and not used
  std::string output;
  core::NamedInputs inputs;  // each --source-xml and --transcript given
};

core::CommandLine<Options> make_command_line();

// Parses argv for main (tool_main): on --help (exit 0) or a rejected command
// line (exit 2) it prints and exits, the one library function that may.
Options parse_args(int argc, char** argv);

// Reads the transcript (an events or a transcript document), injects into a
// copy of the source and writes it (inject_subtitles); 0 when written.
// Throws InjectorFailure and the core failures to_failure maps: a
// transcript that is missing or no regular file, an output that is a
// special file or a file --transcript or --source-xml named, each value of
// an option given again included (the source read is allowed: it is read
// whole before the result replaces it), an unreadable transcript.
int run(const Options& options);

}  // namespace quillomark::subtitle_injector
