#include "core/srt_text.hpp"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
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

constexpr std::string_view ARROW = "-->";
// U+2192 RIGHTWARDS ARROW: reads as the same arrow, and no reader takes it
// for the separator of a timing line.
constexpr std::string_view ARROW_IN_TEXT = "\u2192";

bool _is_decimal_digit(char c) { return c >= '0' && c <= '9'; }
// White space as a reader's scanf takes it around the arrow and before a
// number: ffmpeg's reader, for one, reads "1:0:0,0\v-->\f99:0:0,0" as a
// timing line. (Line feeds and carriage returns end a line before this.)
bool _is_scanf_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\n' || c == '\r'; }

std::size_t _skip_scanf_blanks(std::string_view s, std::size_t at) {
  while (at < s.size() && _is_scanf_blank(s[at])) ++at;
  return at;
}

// A number as a reader's "%d" takes it: blanks, a sign, digits. The end of
// it, or nullopt.
std::optional<std::size_t> _number_end(std::string_view s, std::size_t at) {
  at = _skip_scanf_blanks(s, at);
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
  if (at >= s.size() || !_is_decimal_digit(s[at])) return std::nullopt;
  while (at < s.size() && _is_decimal_digit(s[at])) ++at;
  return at;
}

// A time as SRT and WebVTT readers take one: two to four numbers joined by
// colons (minutes:seconds up to hours:minutes:seconds:frames), then
// optionally a comma or a full stop and the fraction. The end of the
// longest such time at `at`, or nullopt.
std::optional<std::size_t> _time_end(std::string_view s, std::size_t at) {
  std::optional<std::size_t> end = _number_end(s, at);
  if (!end) return std::nullopt;
  int groups = 1;
  while (groups < 4 && *end < s.size() && s[*end] == ':') {
    const std::optional<std::size_t> next = _number_end(s, *end + 1);
    if (!next) break;
    end = next;
    ++groups;
  }
  if (groups < 2) return std::nullopt;
  if (*end < s.size() && (s[*end] == ',' || s[*end] == '.'))
    if (const std::optional<std::size_t> fraction = _number_end(s, *end + 1)) end = fraction;
  return end;
}

// Whether a reader could take the line for a timing line: somewhere in it
// a time, "-->" and a time, blanks allowed around the arrow. Readers that
// look for it anywhere in a line are covered along with those that look
// only at its start.
bool _reads_as_timing(std::string_view line) {
  for (std::size_t arrow = line.find(ARROW); arrow != std::string_view::npos; arrow = line.find(ARROW, arrow + 1)) {
    if (!_time_end(line, arrow + ARROW.size())) continue;
    // A time ending right before the arrow (blanks between): its digits
    // start at most a few groups back, so try each digit run that ends a
    // group before the arrow.
    std::size_t before = arrow;
    while (before > 0 && _is_scanf_blank(line[before - 1])) --before;
    for (std::size_t start = before; start > 0;) {
      --start;
      const char c = line[start];
      if (!(_is_decimal_digit(c) || c == ':' || c == ',' || c == '.' || c == '+' || c == '-' || _is_scanf_blank(c)))
        break;
      if (_is_decimal_digit(c) && (start == 0 || !_is_decimal_digit(line[start - 1])) &&
          _time_end(line, start) == before)
        return true;
    }
  }
  return false;
}

// The line with every arrow written as ARROW_IN_TEXT.
std::string _without_arrows(std::string_view line) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t arrow = line.find(ARROW); arrow != std::string_view::npos; arrow = line.find(ARROW, from)) {
    out.append(line.substr(from, arrow - from));
    out.append(ARROW_IN_TEXT);
    from = arrow + ARROW.size();
  }
  out.append(line.substr(from));
  return out;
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
  // A reader stops at a NUL (ffmpeg's then reads no cue of the file at
  // all), so none is written; what is left of its line is read as usual.
  std::string kept(text);
  kept.erase(std::remove(kept.begin(), kept.end(), '\0'), kept.end());
  const std::string trimmed = trim(kept);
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
      out += _reads_as_timing(line) ? _without_arrows(line) : line;
    }
    from = nl + 1;
  }
  return out;
}

}  // namespace quillomark::core
