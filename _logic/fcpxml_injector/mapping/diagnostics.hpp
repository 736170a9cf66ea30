#pragma once
// The diagnostic lines of the cut mapping and the carry-over: each written
// whole to the run's log and flushed at once; numbers in the forms the
// lines use; user texts only as lengths.
#include <cstddef>
#include <string>
#include <string_view>

#include "fcpxml_injector/timeline/run_state.hpp"

namespace quillomark::fcpxml_injector::detail {

void diag_line(const RunState& st, std::string_view line);

// Fixed-point seconds with three decimals, of the value as a double.
std::string secs3(double seconds);
std::string secs3(const Rational& seconds);

// Code points of `text`, counting at most `cap`.
std::size_t capped_len(std::string_view text, std::size_t cap = std::string::npos);

}  // namespace quillomark::fcpxml_injector::detail
