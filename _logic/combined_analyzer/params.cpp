/*
 * Looks a preset up by its exact name and writes one kept range as a JSON object, one key per
 * field.
 */
#include "combined_analyzer/params.hpp"

#include "core/json.hpp"

namespace quillomark::combined_analyzer {

// The comparison is exact and case-sensitive, and an unknown name gives nullopt.
std::optional<SmartCutParams> find_preset(std::string_view name) {
  for (const Preset& p : PRESETS)
    if (p.name == name) return p.params;
  return std::nullopt;
}

core::Json to_json(const SpeechChunk& chunk) {
  core::Json j = core::Json::object();
  j["start"] = chunk.start;
  j["end"] = chunk.end;
  j["duration"] = chunk.duration;
  j["whisper_segment_idx"] = chunk.whisper_segment_idx;
  j["text"] = chunk.text;
  return j;
}

}  // namespace quillomark::combined_analyzer
