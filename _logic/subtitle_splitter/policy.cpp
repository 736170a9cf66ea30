/*
 * Computes the policy's derived limits on every call, validates policies, holds the preset table,
 * builds a policy from a preset plus overrides, and gives events their text and document forms.
 * Every refusal goes through _refuse, which throws a SplitterFailure value error reading "invalid
 * subtitle policy: <field> <why>". validate_policy calls both total limits, so their range errors
 * surface during validation rather than later in the report.
 */
#include "subtitle_splitter/policy.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "subtitle_splitter/failure.hpp"

namespace quillomark::subtitle_splitter {

namespace {

// Beyond this the limits stop being exact in a double and the line
// arithmetic (limit + tolerance, running sums) could overflow.
constexpr long long MAX_LIMIT = 1LL << 53;

// Marked noreturn so that callers can use it on paths that would otherwise need a return value.
[[noreturn]] void _refuse(const std::string& field, const std::string& why) {
  throw SplitterFailure::value_error("invalid subtitle policy: " + field + " " + why);
}

// The builtin reports overflow of the long long product. The result is then held within ±2^53 as
// well.
long long _checked_product(long long a, long long b, const std::string& field) {
  long long out = 0;
  if (__builtin_mul_overflow(a, b, &out) || out > MAX_LIMIT || out < -MAX_LIMIT) {
    _refuse(field, "gives a limit out of range");
  }
  return out;
}

}  // namespace

long long SubtitlePolicy::hard_chars_per_line() const {
  // This may be reached on a policy that never went through validate_policy, so a zero ratio gets
  // its own message instead of an infinite quotient.
  if (soft_ratio == 0.0) _refuse("soft_ratio", "must not be zero");
  // Rounds to the nearest whole number. Example: 25 / 0.8 = 31.25 gives 31, and a preset's 20 with
  // the default 0.8 gives 25.
  const double hard = std::nearbyint(static_cast<double>(max_chars_per_line) / soft_ratio);
  // A NaN ratio yields a NaN quotient, which fails isfinite here.
  if (!std::isfinite(hard) || std::fabs(hard) > static_cast<double>(MAX_LIMIT)) {
    _refuse("soft_ratio", "gives a hard_chars_per_line out of range");
  }
  return static_cast<long long>(hard);
}

long long SubtitlePolicy::max_chars_total() const {
  // With the defaults, 2 × 25 = 50.
  return _checked_product(max_lines, max_chars_per_line, "max_lines");
}

long long SubtitlePolicy::hard_chars_total() const {
  // With the defaults, 2 × 31 = 62. The error names max_lines because the per-line part was
  // already range-checked.
  return _checked_product(max_lines, hard_chars_per_line(), "max_lines");
}

void validate_policy(const SubtitlePolicy& p) {
  // Checks run in this order, so the first bad field is the one reported.
  if (p.max_lines <= 0) {
    _refuse("max_lines", "must be a positive integer (got " + std::to_string(p.max_lines) + ")");
  }
  if (p.max_chars_per_line <= 0) {
    _refuse("max_chars_per_line",
            "must be a positive integer (got " + std::to_string(p.max_chars_per_line) + ")");
  }
  // Written as a negated conjunction so that NaN, for which every comparison is false, is refused
  // too.
  if (!(std::isfinite(p.soft_ratio) && p.soft_ratio > 0.0)) {
    _refuse("soft_ratio", "must be a positive finite number (got " +
                              core::format_float(p.soft_ratio) + ")");
  }
  if (!(std::isfinite(p.max_duration_sec) && p.max_duration_sec > 0.0)) {
    _refuse("max_duration_sec", "must be a positive finite number (got " +
                                    core::format_float(p.max_duration_sec) + ")");
  }
  // Only finiteness is required here, so a zero or negative minimum duration or merge gap passes.
  if (!std::isfinite(p.min_duration_sec)) {
    _refuse("min_duration_sec",
            "must be a finite number (got " + core::format_float(p.min_duration_sec) + ")");
  }
  if (!std::isfinite(p.merge_gap_threshold_sec)) {
    _refuse("merge_gap_threshold_sec", "must be a finite number (got " +
                                           core::format_float(p.merge_gap_threshold_sec) + ")");
  }
  // Caps the field on its own before the products are formed.
  if (p.max_chars_per_line > MAX_LIMIT) _refuse("max_chars_per_line", "is out of range");
  // The derived limits check their own range.
  (void)p.max_chars_total();
  (void)p.hard_chars_total();
}

// Each row gives name, characters per line, minimum and maximum duration, and the description
// shown on the summary's preset line. max_lines, soft_ratio and the merge gap are not in the table
// and come from the record defaults.
const std::vector<Preset> PRESETS = {
    {"lecture", 20, 1.0, 7.0, "강의/세미나 (default, 규칙기반 의미분할 v3)"},
    {"speech", 18, 1.0, 4.0, "연설/스피치 (검증 전)"},
    {"interview", 22, 1.0, 4.5, "대담/인터뷰 (검증 전)"},
    {"news", 20, 1.0, 4.0, "뉴스/보도 (검증 전)"},
    {"movie", 16, 1.0, 6.0, "영화/드라마 Netflix 한국어 표준 (검증 전)"},
    {"commercial", 30, 1.5, 6.0, "광고/여유 (검증 전)"},
    {"custom", 20, 1.0, 7.0,
     "커스텀 (줄당 글자수 사용자 지정 — CLI --subtitle-max-chars 로 override)"},
};

const std::string DEFAULT_PRESET = "lecture";

// Linear search returning the first row with that exact name, or null when none matches.
const Preset* find_preset(std::string_view name) {
  for (const auto& p : PRESETS) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

SubtitlePolicy policy_from_preset(std::string_view preset_name, const PolicyOverrides& o) {
  const Preset* preset = find_preset(preset_name);
  if (preset == nullptr) {
    std::vector<std::string> names;
    for (const auto& p : PRESETS) names.push_back(p.name);
    // The listing in the error is sorted by name, independent of table order.
    std::sort(names.begin(), names.end());  // byte order of UTF-8 is code point order
    std::string listing = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) listing += ", ";
      listing += "'" + names[i] + "'";
    }
    listing += "]";
    throw SplitterFailure::value_error("unknown preset: '" + std::string(preset_name) +
                                "'. available: " + listing);
  }
  // Starts from the record defaults, then takes the preset's three values, then any overrides.
  SubtitlePolicy policy;
  policy.max_chars_per_line = preset->max_chars_per_line;
  policy.min_duration_sec = preset->min_duration_sec;
  policy.max_duration_sec = preset->max_duration_sec;
  if (o.max_lines) policy.max_lines = *o.max_lines;
  if (o.max_chars_per_line) policy.max_chars_per_line = *o.max_chars_per_line;
  if (o.soft_ratio) policy.soft_ratio = *o.soft_ratio;
  if (o.min_duration_sec) policy.min_duration_sec = *o.min_duration_sec;
  if (o.max_duration_sec) policy.max_duration_sec = *o.max_duration_sec;
  if (o.merge_gap_threshold_sec) policy.merge_gap_threshold_sec = *o.merge_gap_threshold_sec;
  // Validation sees the policy only after every override is applied.
  validate_policy(policy);
  // An event cannot be at least this long and at most that long at once.
  if (policy.min_duration_sec > policy.max_duration_sec) {
    _refuse("min_duration_sec", "must not exceed max_duration_sec (got " + core::format_float(policy.min_duration_sec) +
                                    " > " + core::format_float(policy.max_duration_sec) + ")");
  }
  return policy;
}

std::string SubtitleEvent::text() const { return core::join(lines, "\n"); }

// Used for comparing and merging events, where line breaks must not matter.
std::string SubtitleEvent::plain_text() const { return core::join(lines, " "); }

long long SubtitleEvent::char_count() const {
  long long n = 0;
  // Counts code points per line. Example: lines "ab" and "cde" give 5, with no separator counted.
  for (const auto& line : lines) n += static_cast<long long>(core::cp_len(line));
  return n;
}

core::Json SubtitleEvent::to_dict() const {
  core::Json out = core::Json::object();
  // Times are rounded here. Duration is rounded from the unrounded difference, so it may differ by
  // a thousandth from end minus start as printed.
  out["start"] = core::round_to(start, 3);
  out["end"] = core::round_to(end, 3);
  out["duration"] = core::round_to(end - start, 3);
  out["lines"] = lines;
  out["text"] = text();
  out["char_count"] = char_count();
  return out;
}

}  // namespace quillomark::subtitle_splitter
