/*
 * Each diagnostic line goes to the run's log through core::write_line; seconds print with three
 * decimals, and texts shrink to capped code-point counts.
 */
#include "fcpxml_injector/mapping/diagnostics.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace quillomark::fcpxml_injector::detail {

void diag_line(const RunState& st, std::string_view line) { core::write_line(st.log, "", line); }

std::string secs3(double seconds) { return core::format_fixed(seconds, 3); }

std::string secs3(const Rational& seconds) { return secs3(seconds.to_double()); }

// Counts every code point first, then caps the count.
std::size_t capped_len(std::string_view text, std::size_t cap) { return std::min(core::cp_len(text), cap); }

}  // namespace quillomark::fcpxml_injector::detail
