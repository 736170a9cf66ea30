#pragma once
// The injector's options, in the order its usage lists them, with their
// help texts; parsing gives an InjectorArgs.
#include "core/cli.hpp"
#include "fcpxml_injector/modes/injector_args.hpp"

namespace quillomark::fcpxml_injector {

core::CommandLine<InjectorArgs> injector_command_line();

}  // namespace quillomark::fcpxml_injector
