#pragma once
// The planner's command line, parsed into its typed options.
#include <string>

#include "chunk_boundary_finder/planner.hpp"
#include "core/cli.hpp"

namespace quillomark::chunk_boundary_finder {

struct Options {
  std::string auditok;  // the silence analysis document
  std::string out;      // the chunk plan document
  PlanSettings settings;
  bool verbose = false;
  core::NamedInputs inputs;  // each --auditok given, kept from the plan's write
};

// Defaults stay integers (or floats) as given and values typed on the
// command line are floats: the plan document shows the difference. Settings
// under which planning could not end, and values that are not finite, are a
// rejected command line (exit 2).
core::CommandLine<Options> make_command_line();

// Parses argv for main (tool_main): on --help (exit 0) or a rejected command
// line (exit 2) it prints and exits, the one library function that may.
Options parse_args(int argc, char** argv);

// Reads, plans, writes and reports; 0 when the plan is written. Throws
// PlannerFailure and the core failures to_failure maps. The plan is complete
// before the output is touched, so a failure leaves an existing output as
// it was; an output that is a special file or the input itself is refused
// before anything is read.
int run(const Options& options);

}  // namespace quillomark::chunk_boundary_finder
