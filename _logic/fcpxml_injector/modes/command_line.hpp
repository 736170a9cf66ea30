#pragma once
// The injector's options, in the order its usage lists them, with their
// help texts; parsing gives an InjectorArgs.
#include <array>
#include <string_view>

#include "core/cli.hpp"
#include "fcpxml_injector/modes/injector_args.hpp"

namespace quillomark::fcpxml_injector {

// The values --mode accepts, in the order the usage lists them.
inline constexpr std::array<std::string_view, 7> MODE_NAMES{
    "marker_only", "auto_cut", "smart_cut", "confirmed_cut", "chapter_only", "subtitle", "unified"};

core::CommandLine<InjectorArgs> injector_command_line();

}  // namespace quillomark::fcpxml_injector
