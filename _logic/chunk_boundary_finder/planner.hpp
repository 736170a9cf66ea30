#pragma once
// Where a long recording is cut into chunks for the speech recogniser: about
// one target length after the previous cut, in the middle of a long silence,
// never past a hard maximum. Pure functions: no state, no input or output.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "chunk_boundary_finder/failure.hpp"
#include "core/json_fwd.hpp"

namespace quillomark::chunk_boundary_finder {

using core::Json;

// A time in seconds that remembers whether it arrived as an integer. A value
// passed through unchanged (or only subtracted from another integer) keeps
// its integer form in the plan document; everything computed is floating.
struct Seconds {
  double value = 0.0;
  bool integral = false;

  static Seconds floating(double v) { return {v, false}; }
  static Seconds integer(long long v) { return {static_cast<double>(v), true}; }
  // Throws PlannerFailure of `kind` naming `what` when `j` is not a number
  // (booleans are not numbers here).
  static Seconds from_json(const Json& j, const std::string& what,
                           PlannerFailure::Kind kind = PlannerFailure::Kind::malformed_input);

  Json to_json() const;
  std::string shortest_text() const;  // "2" for an integer, "2.0" / "1.5" otherwise
};

Seconds operator-(Seconds a, Seconds b);
Seconds round_seconds(Seconds s, int decimals);  // integers stay as they are

// A voice range of the silence analysis document; other fields are ignored.
struct VoiceSegment {
  Seconds start;
  Seconds end;
};

struct SilenceGap {
  Seconds start;
  Seconds end;
  Seconds duration;  // end - start
  double midpoint = 0.0;  // (start + end) / 2: the cut the silence offers
};

struct PlannedChunk {
  int index = 0;
  Seconds start;
  Seconds end;
  Seconds duration;
  // Length of the silence holding the chunk's start boundary (2 decimals);
  // absent for the first chunk and for a boundary outside every silence of
  // at least the fallback length.
  std::optional<Seconds> boundary_silence;
  bool forced = false;
};

struct PlanSettings {
  Seconds chunk_target_sec = Seconds::integer(1800);
  Seconds chunk_max_sec = Seconds::integer(2400);
  Seconds preferred_silence = Seconds::floating(2.0);
  Seconds fallback_silence = Seconds::floating(1.5);
  Seconds enable_threshold_sec = Seconds::integer(2700);
};

struct PlanConfig {
  Seconds chunk_target_sec;
  Seconds chunk_max_sec;
  Seconds preferred_silence;
  Seconds fallback_silence;
};

struct ChunkPlan {
  Seconds audio_duration_sec;
  std::vector<PlannedChunk> chunks;
  std::vector<std::string> warnings;
  std::string strategy;              // "single" or "chunked"
  std::optional<PlanConfig> config;  // only for "chunked"
};

// A plan with more chunks than this is refused: only an absurd recording
// length could ask for it, and planning it would look like a hang.
inline constexpr std::size_t MAX_CHUNKS = 100000;

// The settings under which every boundary lies after the previous one, so
// planning always ends: chunk_target_sec > 0, chunk_max_sec > 0 and
// chunk_max_sec < 2 x chunk_target_sec.
enum class SettingsRule { target_positive, max_positive, max_below_twice_target };
std::optional<SettingsRule> broken_settings_rule(const PlanSettings& settings);

// Reads "start" and "end" of every item; throws PlannerFailure (planning)
// when the list is not a list, an item lacks one or holds something not a
// number.
std::vector<VoiceSegment> voice_segments_from_json(const Json& speech_segments);

std::vector<SilenceGap> extract_silences(const std::vector<VoiceSegment>& speech_segments,
                                         Seconds audio_duration);

std::optional<SilenceGap> find_boundary(const std::vector<SilenceGap>& silences, double target_time,
                                        double min_duration, double search_radius);

// Throws PlannerFailure (planning) for settings that break the rule above, a
// length that is negative or not finite, a plan past MAX_CHUNKS and, when
// the recording is split, segments out of time order, overlapping, ending
// before they start, starting before 0, ending past the recording or not
// finite (their silences would not be silences).
ChunkPlan plan_chunks(const std::vector<VoiceSegment>& speech_segments, Seconds audio_duration,
                      const PlanSettings& settings = {});

// The segments as the document holds them: they are read only when the
// recording is long enough to be split, so malformed segments of a short
// recording pass unnoticed.
ChunkPlan plan_chunks(const Json& speech_segments, Seconds audio_duration,
                      const PlanSettings& settings = {});

}  // namespace quillomark::chunk_boundary_finder
