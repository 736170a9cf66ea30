#pragma once
// The injector's options, in the order its usage lists them, with their
// help texts; parsing gives an InjectorArgs.
#include "core/cli.hpp"
#include "fcpxml_injector/modes/injector_args.hpp"

namespace quillomark::fcpxml_injector {

core::CommandLine<InjectorArgs> make_command_line();

// Parses argv for main (tool_main): on --help (exit 0) or a rejected command
// line (exit 2) it prints and exits, the one library function that may.
InjectorArgs parse_args(int argc, char** argv);

}  // namespace quillomark::fcpxml_injector
