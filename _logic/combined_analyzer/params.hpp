#pragma once
// What the whole Smart Cut analyzer shares: the sensitivity presets, the
// record of one kept range and the constants of the level guards.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json_fwd.hpp"

namespace quillomark::combined_analyzer {

// The three values a Smart Cut runs with, in seconds.
struct SmartCutParams {
  double min_silence = 0.0;  // shortest silence considered for cutting
  double padding = 0.0;      // silence kept beside speech at each cut edge
  double min_clip = 0.0;     // shortest kept range
};

struct Preset {
  std::string_view name;
  SmartCutParams params;
};

// In the order the command line offers them.
inline constexpr std::array<Preset, 3> PRESETS{{
    {"soft", {0.6, 0.15, 0.1}},
    {"standard", {0.4, 0.1, 0.1}},
    {"tight", {0.25, 0.05, 0.1}},
}};

// The preset of that exact name, if any.
std::optional<SmartCutParams> find_preset(std::string_view name);

// A stretch more than this above the file's noise floor is sound; at most
// this much above it is true silence.
inline constexpr double SNAP_GUARD_DB = 6.0;
// Step in which ranges are walked when their level is tested.
inline constexpr double FRAME_SEC = 0.05;

// One kept range of a Smart Cut. `duration` is what its producer gave and is
// never recomputed from the ends; -1 in `whisper_segment_idx` marks voice
// between subtitles, which carries no text.
struct SpeechChunk {
  double start = 0.0;
  double end = 0.0;
  double duration = 0.0;
  int whisper_segment_idx = -1;
  std::string text;

  bool operator==(const SpeechChunk&) const = default;
};

// The chunk as the analysis document holds it: keys in field order.
core::Json to_json(const SpeechChunk& chunk);

}  // namespace quillomark::combined_analyzer
