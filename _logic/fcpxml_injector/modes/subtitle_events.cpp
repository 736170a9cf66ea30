#include "fcpxml_injector/modes/subtitle_events.hpp"

#include <cmath>
#include <optional>
#include <stdexcept>

#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace quillomark::fcpxml_injector {

namespace {

// A reviewed time: a number, or a text that spells one; absent counts as 0.
std::optional<double> _reviewed_time(const core::Json& segment, const char* key) {
  const auto it = segment.find(key);
  if (it == segment.end()) return 0.0;
  std::optional<double> value;
  if (it->is_number()) value = it->get<double>();
  else if (it->is_string()) value = core::parse_float_text(it->get_ref<const std::string&>());
  // A time that is no finite number has no frame: never carried further.
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::string _reviewed_text(const core::Json& segment) {
  const auto it = segment.find("text");
  if (it == segment.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return core::dump_json(*it);
}

}  // namespace

SubtitlePolicy subtitle_policy(const InjectorArgs& args) {
  subtitle_splitter::PolicyOverrides overrides;
  overrides.max_chars_per_line = args.subtitle_max_chars;
  overrides.max_lines = args.subtitle_max_lines;
  return subtitle_splitter::policy_from_preset(args.subtitle_preset, overrides);
}

bool json_truthy(const core::Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

SubtitleEvents build_subtitle_events(const core::Json& document, const SubtitlePolicy& policy) {
  const auto presplit = document.find("presplit");
  if (presplit != document.end() && json_truthy(*presplit))
    return {detail::events_from_presplit(document, policy), "presplit"};
  subtitle_splitter::TranscriptSplit split = subtitle_splitter::split_transcript(document, policy);
  return {std::move(split.events), std::move(split.mode)};
}

namespace detail {

std::vector<SubtitleEvent> events_from_presplit(const core::Json& document, const SubtitlePolicy& policy) {
  std::vector<SubtitleEvent> events;
  const auto segments = document.find("segments");
  if (segments == document.end()) return events;
  if (!segments->is_array()) throw std::runtime_error("reviewed segments is not a list");
  for (const core::Json& segment : *segments) {
    if (!segment.is_object()) throw std::runtime_error("reviewed segment is not an object: " + core::dump_json(segment));
    const std::string text = core::strip(_reviewed_text(segment));
    if (text.empty()) continue;
    const std::optional<double> start = _reviewed_time(segment, "start");
    const std::optional<double> end = _reviewed_time(segment, "end");
    if (!start || !end || !(*end > *start)) continue;
    events.push_back({*start, *end, subtitle_splitter::split_into_lines(text, policy)});
  }
  return events;
}

}  // namespace detail

}  // namespace quillomark::fcpxml_injector
