#pragma once
// The analyzer's diagnostic lines: every one goes to standard error, whole
// and flushed; nothing goes to standard output.
#include <string>
#include <string_view>

namespace quillomark::combined_analyzer {

void report_line(std::string_view line);

// Number texts of the lines: fixed decimals, fixed decimals with a sign in
// every case (+3.00, -62.35), and the shortest round-trip form (0.4, 1.0).
std::string fixed(double x, int decimals);
std::string signed_fixed(double x, int decimals);
std::string shortest(double x);

}  // namespace quillomark::combined_analyzer
