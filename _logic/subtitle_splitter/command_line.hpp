#pragma once
// The splitter's command line, parsed into its typed options, and its run.
#include <optional>
#include <string>

#include "core/cli.hpp"
#include "subtitle_splitter/policy.hpp"

namespace quillomark::subtitle_splitter {

struct Options {
  std::string transcript;
  std::string preset;
  PolicyOverrides overrides;
  std::optional<std::string> output;
  long long sample = 10;
  core::NamedInputs inputs;  // each --transcript given, kept from the write
};

// Number overrides must be finite (a rejected command line, exit 2).
core::CommandLine<Options> make_command_line();

// Parses argv for main (tool_main): on --help (exit 0) or a rejected command
// line (exit 2) it prints and exits, the one library function that may.
Options parse_args(int argc, char** argv);

// Reads, splits, reports on standard output and writes the events document
// when asked; 0 on success, 1 when standard output could not be written.
// Throws SplitterFailure and the core failures to_failure maps: a
// transcript that is missing or no regular file, an output that is a
// special file or the transcript itself, a policy validate_policy refuses.
int run(const Options& options);

}  // namespace quillomark::subtitle_splitter
