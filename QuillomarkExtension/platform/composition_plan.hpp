#pragma once
// A composition as plain data: tracks made of pieces of media files placed
// on one timeline, and for video, how each track's picture is placed on a
// canvas (transform and opacity over time), topmost layer first. A player
// plays it; nothing in it is decoded or copied.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/media_transform.hpp"
#include "platform/geometry.hpp"
#include "platform/media_time.hpp"

namespace quillomark::platform {

enum class MediaKind { video, audio };

// A stretch of one media file's first track of the track's kind.
struct CompositionSegment {
  std::string sourcePath;
  MediaTimeRange sourceRange;
  MediaTime at;  // where it starts on the composition's timeline
  bool operator==(const CompositionSegment&) const = default;
};

struct CompositionTrack {
  std::int32_t trackID = 0;
  MediaKind kind = MediaKind::video;
  std::vector<CompositionSegment> segments;
  // Where its last piece ends (0 for an empty track).
  double endSeconds() const;
};

// From `at` on the layer shows with this opacity (until the next one).
struct OpacityKeyframe {
  MediaTime at;
  double opacity = 1;
  bool operator==(const OpacityKeyframe&) const = default;
};

struct LayerInstruction {
  std::int32_t trackID = 0;
  std::int64_t lane = 0;  // stacking order it was sorted by; higher drawn over lower
  MediaTransform transform;
  std::vector<OpacityKeyframe> opacity;
  // The opacity at `seconds` (1 before the first keyframe).
  double opacityAt(double seconds) const;
};

struct CompositionInstruction {
  MediaTimeRange timeRange;
  std::vector<LayerInstruction> layers;  // the first is drawn on top
};

struct VideoComposition {
  Size renderSize;
  MediaTime frameDuration;
  std::vector<CompositionInstruction> instructions;
};

struct CompositionPlan {
  std::vector<CompositionTrack> tracks;
  std::optional<VideoComposition> videoComposition;

  // A new empty track; its ID is one more than the last one's.
  CompositionTrack& addTrack(MediaKind kind);
  CompositionTrack* track(std::int32_t trackID);
  // The composition's length: where its last piece ends, on any track.
  double durationSeconds() const;
};

// What a player plays: one media file, or a composition.
struct PlayerItem {
  std::optional<std::string> file;
  std::optional<CompositionPlan> composition;
  // How sound is stretched at other speeds ("timeDomain": speech stays
  // intelligible at 2x and 4x).
  std::string audioTimePitchAlgorithm = "timeDomain";

  static PlayerItem forFile(std::string path);
  static PlayerItem forComposition(CompositionPlan plan);
};

}  // namespace quillomark::platform
