/*
 * Writes the run's log lines through core::write_line on the state's log and spells switches as
 * True or False.
 */
#include "fcpxml_injector/modes/run_context.hpp"

#include "core/log.hpp"

namespace quillomark::fcpxml_injector {

void RunContext::say(std::string_view line) const { core::write_line(st.log, "", line); }

std::string_view bool_text(bool value) { return value ? "True" : "False"; }

}  // namespace quillomark::fcpxml_injector
