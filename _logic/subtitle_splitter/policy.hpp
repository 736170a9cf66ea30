#pragma once
// The subtitle policy, its named presets and the subtitle event record that
// the splitter, the title injector and the timeline injector share.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"
#include "subtitle_splitter/failure.hpp"

namespace quillomark::subtitle_splitter {

struct SubtitlePolicy {
  long long max_lines = 2;
  long long max_chars_per_line = 25;
  double soft_ratio = 0.8;
  double min_duration_sec = 1.0;
  double max_duration_sec = 5.0;
  double merge_gap_threshold_sec = 0.5;

  // Derived limits, worked out from the fields on every read. They throw
  // a value error (SplitterFailure) naming the field when the fields give no finite
  // whole number (a ratio of zero, a product past the safe integer range).
  long long hard_chars_per_line() const;
  long long max_chars_total() const;
  long long hard_chars_total() const;
};

// Refuses (a value error (SplitterFailure) naming the field) a policy that the
// splitting cannot work with: non-positive line count, characters per line,
// soft ratio or maximum duration, and any NaN or infinite value.
void validate_policy(const SubtitlePolicy& policy);

struct Preset {
  std::string name;
  long long max_chars_per_line;
  double min_duration_sec;
  double max_duration_sec;
  std::string description;
};

// In table order; listings of the presets follow it.
extern const std::vector<Preset> PRESETS;
extern const std::string DEFAULT_PRESET;

const Preset* find_preset(std::string_view name);

// One override per policy field; an absent value leaves the preset's value
// (or the record default) in place, a given one (zero included) replaces it.
struct PolicyOverrides {
  std::optional<long long> max_lines;
  std::optional<long long> max_chars_per_line;
  std::optional<double> soft_ratio;
  std::optional<double> min_duration_sec;
  std::optional<double> max_duration_sec;
  std::optional<double> merge_gap_threshold_sec;
};

// Throws a value error (SplitterFailure) for an unknown preset name, for a
// resulting policy that validate_policy refuses, and for a minimum duration
// above the maximum.
SubtitlePolicy policy_from_preset(std::string_view preset_name,
                                  const PolicyOverrides& overrides = {});

struct SubtitleEvent {
  double start = 0.0;
  double end = 0.0;
  std::vector<std::string> lines = {};

  std::string text() const;        // lines joined with "\n"
  std::string plain_text() const;  // lines joined with " "
  long long char_count() const;    // code points of the lines, breaks not counted
  double duration() const { return end - start; }

  // Document form: start, end, duration (rounded after the subtraction),
  // lines, text, char_count.
  core::Json to_dict() const;
};

}  // namespace quillomark::subtitle_splitter
