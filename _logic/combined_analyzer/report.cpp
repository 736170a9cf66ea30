/*
 * Sends diagnostic lines to standard error and formats the numbers they carry.
 */
#include "combined_analyzer/report.hpp"

#include <cstdio>

#include "core/log.hpp"
#include "core/numbers.hpp"

namespace quillomark::combined_analyzer {

void report_line(std::string_view line) { core::write_line(stderr, "", line); }

std::string fixed(double x, int decimals) { return core::format_fixed(x, decimals); }

std::string signed_fixed(double x, int decimals) {
  std::string s = core::format_fixed(x, decimals);
  // A '+' is added to any text not already starting with '-', zero included.
  if (s.empty() || s[0] != '-') s.insert(s.begin(), '+');
  return s;
}

std::string shortest(double x) { return core::format_float(x); }

}  // namespace quillomark::combined_analyzer
