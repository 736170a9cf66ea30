#pragma once
// The modes auto_cut and smart_cut: the silences of the exported timeline
// cut out in one go. auto_cut takes a silence or transcript analysis,
// smart_cut the kept chunks of a Smart Cut analysis; otherwise alike.
#include <string>

#include "fcpxml_injector/modes/run_context.hpp"

namespace quillomark::fcpxml_injector {

// Checks the analysis type against the mode, cuts (a violation of the cut
// answers with the wire line), says the summary line and renames the
// project with the quillomark suffix; returns the new name for the finish.
std::string run_cut_mode(RunContext& run);

}  // namespace quillomark::fcpxml_injector
