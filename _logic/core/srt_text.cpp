#include "core/srt_text.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "core/numbers.hpp"

namespace quillomark::core {

namespace {

// 2^53 ms (285 millennia): beyond it milliseconds are no longer whole.
constexpr double LARGEST_WHOLE_MS = 9007199254740992.0;

std::string _trim_blanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

}  // namespace

std::string srt_time(double seconds, MillisecondRounding rounding) {
  if (!std::isfinite(seconds) || seconds < 0) throw std::invalid_argument("SRT 시간이 0 이상의 유한수가 아님");
  const double product = seconds * 1000.0;
  const double total = rounding == MillisecondRounding::half_to_even ? round_half_even(product) : std::round(product);
  if (total > LARGEST_WHOLE_MS) throw std::invalid_argument("SRT 시간이 너무 큼");
  const auto ms = static_cast<std::int64_t>(total);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ",%03" PRId64, ms / 3600000,
                ms % 3600000 / 60000, ms % 60000 / 1000, ms % 1000);
  return buf;
}

std::string srt_cue_text(std::string_view text, BlankTrim trim) {
  if (!trim) trim = _trim_blanks;
  const std::string trimmed = trim(text);
  std::string out;
  std::size_t from = 0;
  while (from <= trimmed.size()) {
    std::size_t nl = trimmed.find('\n', from);
    if (nl == std::string::npos) nl = trimmed.size();
    std::string line;
    for (std::size_t i = from; i < nl; ++i)
      if (trimmed[i] != '\r') line += trimmed[i];
    if (!trim(line).empty()) {
      if (!out.empty()) out += '\n';
      out += line;
    }
    from = nl + 1;
  }
  return out;
}

}  // namespace quillomark::core
