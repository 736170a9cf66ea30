// The preview's source: the two compositions the review document can
// describe, or else the plain media file.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "SubtitleReviewEditor/PreviewComposition.hpp"
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "core/file_checks.hpp"
#include "core/json.hpp"

namespace quillomark::extension {

using namespace platform;
using Json = SubtitleReviewModel::Json;

namespace {

// Gives nothing both when the key is absent and when its value is not a number, so callers treat
// the two cases alike.
std::optional<double> previewNumber(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<std::string> previewString(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Exactly two numbers.
std::optional<std::pair<double, double>> previewPair(const Json& object, const char* key) {
  auto it = object.find(key);
  // Accepts, for example, [1.5, 1.5]; [1], [1, 2, 3] or ["1", 2] give nothing.
  if (it == object.end() || !it->is_array() || it->size() != 2) return std::nullopt;
  if (!(*it)[0].is_number() || !(*it)[1].is_number()) return std::nullopt;
  return std::pair{(*it)[0].get<double>(), (*it)[1].get<double>()};
}

// A whole number (2 and 2.0 alike); 0 for anything else.
std::int64_t previewLane(const Json& object) {
  auto it = object.find("lane");
  if (it == object.end() || !it->is_number()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  const double v = it->get<double>();
  // A fractional, infinite or NaN value, or one beyond 9e15 in size, falls back to lane 0; 2.5
  // gives 0.
  if (!std::isfinite(v) || v != std::trunc(v) || std::fabs(v) > 9.0e15) return 0;
  return static_cast<std::int64_t>(v);
}

// Every element an object, else nothing.
bool previewAllObjects(const Json& array) {
  // An empty array passes, so each caller checks for emptiness on its own.
  return std::all_of(array.begin(), array.end(), [](const Json& e) { return e.is_object(); });
}

// Places `length` seconds of the source's track from `sourceStart` at `at`
// on `track`. Refused, as a composition refuses an invalid range: times
// that are no numbers or negative, a length that is not positive, or a
// start at or past the end of the source.
bool previewInsert(CompositionTrack& track, const std::string& source, double sourceLength, double sourceStart,
                   double length, double at, std::int32_t timescale) {
  // fromSeconds yields nothing for a value it cannot turn into a time, and the next check refuses
  // that.
  auto start = MediaTime::fromSeconds(sourceStart, timescale);
  auto dur = MediaTime::fromSeconds(length, timescale);
  auto place = MediaTime::fromSeconds(at, timescale);
  if (!start || !dur || !place) return false;
  if (start->value < 0 || dur->value <= 0 || place->value < 0) return false;
  // Only the start is checked against the source's length, and only when that length is finite.
  // With a 10-second source, a start of 10 is refused, while a start of 9.5 with a length of 2 is
  // placed.
  if (std::isfinite(sourceLength) && start->seconds() >= sourceLength) return false;
  track.segments.push_back(CompositionSegment{source, MediaTimeRange{*start, *dur}, *place});
  return true;
}

// One layer of the layered preview: its picture placed on its own video
// track, and how it is drawn (lane, transform, when it shows). Nothing
// when the layer is incomplete or its media cannot be placed.
std::optional<LayerInstruction> previewLayer(CompositionPlan& plan, MediaProbe& probe, const Json& layer, double width,
                                             double height) {
  constexpr std::int32_t TS = LAYERED_PREVIEW_TIMESCALE;
  const auto path = previewString(layer, "path");
  const auto offset = previewNumber(layer, "offset");
  const auto srcStart = previewNumber(layer, "srcStart");
  const auto dur = previewNumber(layer, "dur");
  const auto scale = previewPair(layer, "scale");
  const auto position = previewPair(layer, "position");
  // Every field except rotation and lane is required, and dur must be positive; a NaN dur fails as
  // well.
  if (!path || !offset || !srcStart || !dur || !scale || !position || !(*dur > 0)) return std::nullopt;

  const auto source = probe.probe(*path);
  const MediaTrackInfo* picture = source ? source->firstTrack(MediaKind::video) : nullptr;
  if (!picture) return std::nullopt;
  // The track is added to the plan before the insertion; if the insertion then fails, the caller
  // in this file drops the whole plan.
  CompositionTrack& video = plan.addTrack(MediaKind::video);
  const std::int32_t trackID = video.trackID;
  if (!previewInsert(video, *path, source->duration, *srcStart, *dur, *offset, TS)) return std::nullopt;

  // The steps below apply in order: orient, centre on the origin, scale by fit times the layer's
  // scale, rotate, then move to the canvas centre. That last move is offset by position as a
  // percentage of the canvas height: on a 1920-high canvas, position (10, 10) shifts the layer 192
  // points right and 192 up.
  const MediaTransform preferred = picture->preferredTransform();
  const Rect oriented = preferred.apply(Rect{{0, 0}, picture->naturalSize});
  if (!(oriented.size.width > 0) || !(oriented.size.height > 0)) return std::nullopt;
  // Aspect-fits the oriented picture into the canvas: a 1920×1080 picture on a 1080×1920 canvas
  // gives min(0.5625, 1.78) = 0.5625.
  const double fit = std::min(width / oriented.size.width, height / oriented.size.height);
  const double rotation = previewNumber(layer, "rotation").value_or(0);
  // The canvas grows downwards: a positive y position moves the layer
  // up, a positive rotation turns it counterclockwise.
  const MediaTransform transform =
      preferred.concatenating(MediaTransform::translation(-oriented.midX(), -oriented.midY()))
          .concatenating(MediaTransform::scale(fit * scale->first, fit * scale->second))
          .concatenating(MediaTransform::rotation(rotation * std::numbers::pi / -180.0))
          .concatenating(MediaTransform::translation(width / 2 + height * position->first / 100,
                                                     height / 2 - height * position->second / 100));

  LayerInstruction instruction;
  instruction.trackID = trackID;
  instruction.lane = previewLane(layer);
  instruction.transform = transform;
  const auto at = MediaTime::fromSeconds(*offset, TS);
  const auto end = MediaTime::fromSeconds(*offset + *dur, TS);
  if (!at || !end) return std::nullopt;
  // Opacity keyframes hide the layer outside its window. With offset 2 and dur 3 it is invisible
  // until 2, shown from 2 and hidden from 5; an offset of 0 needs no leading hidden keyframe.
  if (*offset > 0) instruction.opacity.push_back(OpacityKeyframe{MediaTime::zero(TS), 0});
  instruction.opacity.push_back(OpacityKeyframe{*at, 1});
  instruction.opacity.push_back(OpacityKeyframe{*end, 0});
  return instruction;
}

}  // namespace

// Builds a composition from the document's layeredPreview object: the project's WAV as the only
// sound and one video track per layer, drawn on a canvas of the given size. Any missing or invalid
// field, or any layer that cannot be placed, gives nothing, so the caller can fall back to another
// source.
std::optional<PlayerItem> makeLayeredPreviewItem(const SubtitleReviewModel& model, MediaProbe& probe) {
  const Json& root = model.rootDict();
  if (!root.is_object()) return std::nullopt;
  auto lpIt = root.find("layeredPreview");
  if (lpIt == root.end() || !lpIt->is_object()) return std::nullopt;
  const Json& lp = *lpIt;
  const auto width = previewNumber(lp, "width");
  const auto height = previewNumber(lp, "height");
  const auto duration = previewNumber(lp, "duration");
  const auto frameDuration = previewNumber(lp, "frameDuration");
  auto layersIt = lp.find("layers");
  if (!width || !height || !duration || !frameDuration) return std::nullopt;
  if (layersIt == lp.end() || !layersIt->is_array() || !previewAllObjects(*layersIt)) return std::nullopt;
  const Json& layers = *layersIt;
  const auto& wavPath = model.wavPath();
  // All four numbers must be positive; NaN fails these tests as well.
  if (layers.empty() || !wavPath || !(*width > 0) || !(*height > 0) || !(*duration > 0) || !(*frameDuration > 0))
    return std::nullopt;

  constexpr std::int32_t TS = LAYERED_PREVIEW_TIMESCALE;
  CompositionPlan plan;
  const auto total = MediaTime::fromSeconds(*duration, TS);
  const auto frame = MediaTime::fromSeconds(*frameDuration, TS);
  if (!total || !frame) return std::nullopt;

  // The sound is the project's WAV alone; the layers stay silent.
  const auto wav = probe.probe(*wavPath);
  if (!wav || !wav->firstTrack(MediaKind::audio)) return std::nullopt;
  CompositionTrack& audio = plan.addTrack(MediaKind::audio);
  const double wavLength = wav->duration;
  // The preview may outlast the WAV by at most one frame. With a 10-second WAV and 0.04-second
  // frames, a duration of 10.04 passes and 10.05 is refused.
  if (!(*duration <= wavLength + *frameDuration)) return std::nullopt;
  // The audio runs for the shorter of the preview and the WAV, so the insertion never reaches past
  // the WAV's end.
  if (!previewInsert(audio, *wavPath, wavLength, 0, std::min(total->seconds(), wavLength), 0, TS))
    return std::nullopt;

  std::vector<LayerInstruction> kept;
  for (const Json& layer : layers) {
    auto instruction = previewLayer(plan, probe, layer, *width, *height);
    if (!instruction) return std::nullopt;
    kept.push_back(std::move(*instruction));
  }

  // Highest lane on top; equal lanes keep the document's order.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const LayerInstruction& a, const LayerInstruction& b) { return a.lane > b.lane; });
  VideoComposition composition;
  composition.renderSize = Size{*width, *height};
  composition.frameDuration = *frame;
  // A single instruction covers the whole preview, from zero to its duration, and carries every
  // layer.
  composition.instructions.push_back(
      CompositionInstruction{MediaTimeRange{MediaTime::zero(TS), *total}, std::move(kept)});
  plan.videoComposition = std::move(composition);
  return PlayerItem::forComposition(std::move(plan));
}

// Lays the document's timelineClips one after another on a shared video track and a shared audio
// track, each clip starting where the previous clip or gap ended. Any malformed clip, or a file
// with neither picture nor sound, gives nothing for the whole list.
std::optional<PlayerItem> makeTimelineClipsPreviewItem(const SubtitleReviewModel& model, MediaProbe& probe) {
  const Json& root = model.rootDict();
  if (!root.is_object()) return std::nullopt;
  auto clipsIt = root.find("timelineClips");
  if (clipsIt == root.end() || !clipsIt->is_array() || clipsIt->empty() || !previewAllObjects(*clipsIt))
    return std::nullopt;

  constexpr std::int32_t TS = TIMELINE_CLIPS_TIMESCALE;
  CompositionPlan plan;
  const std::int32_t videoID = plan.addTrack(MediaKind::video).trackID;
  const std::int32_t audioID = plan.addTrack(MediaKind::audio).trackID;
  // One look at each file, however many clips use it.
  std::map<std::string, std::optional<MediaInfo>> assets;
  MediaTime cursor = MediaTime::zero(TS);
  bool placed = false;

  for (const Json& clip : *clipsIt) {
    auto gap = clip.find("gap");
    if (gap != clip.end() && gap->is_boolean() && gap->get<bool>()) {
      // A gap without a positive dur does not move the cursor.
      if (const auto dur = previewNumber(clip, "dur"); dur && *dur > 0) {
        const auto step = MediaTime::fromSeconds(*dur, TS);
        if (!step) return std::nullopt;
        cursor = cursor + *step;
      }
      continue;
    }
    const auto path = previewString(clip, "path");
    const auto srcStart = previewNumber(clip, "srcStart");
    const auto dur = previewNumber(clip, "dur");
    if (!path || !srcStart || !dur || !(*dur > 0)) return std::nullopt;

    auto asset = assets.find(*path);
    if (asset == assets.end()) asset = assets.emplace(*path, probe.probe(*path)).first;
    const std::optional<MediaInfo>& info = asset->second;
    const bool hasVideo = info && info->firstTrack(MediaKind::video);
    const bool hasAudio = info && info->firstTrack(MediaKind::audio);
    if (!hasVideo && !hasAudio) return std::nullopt;
    // A file with both picture and sound gets the same range on both tracks. With clips A (3 s), a
    // 2-second gap and B (4 s), A starts at 0 and B at 5.
    const double at = cursor.seconds();
    if (hasVideo && !previewInsert(*plan.track(videoID), *path, info->duration, *srcStart, *dur, at, TS))
      return std::nullopt;
    if (hasAudio && !previewInsert(*plan.track(audioID), *path, info->duration, *srcStart, *dur, at, TS))
      return std::nullopt;
    const auto step = MediaTime::fromSeconds(*dur, TS);
    if (!step) return std::nullopt;
    cursor = cursor + *step;
    placed = true;
  }
  // A list made only of gaps places nothing and gives no item.
  if (!placed || !(plan.durationSeconds() > 0)) return std::nullopt;
  return PlayerItem::forComposition(std::move(plan));
}

// Tries the media path, then the WAV path, and returns the first that is set, non-empty, a regular
// file and readable by this process.
std::optional<std::string> readablePreviewFile(const SubtitleReviewModel& model) {
  for (const auto* candidate : {&model.mediaPath(), &model.wavPath()}) {
    if (!*candidate || candidate->value().empty()) continue;
    // A FIFO or a device is no media file, however readable.
    if (core::file_kind(**candidate) != core::FileKind::regular) continue;
    if (::access((*candidate)->c_str(), R_OK) == 0) return **candidate;
  }
  return std::nullopt;
}

// Prefers the layered composition, then the timeline clips, then the plain file. Without a probe
// only the plain file is possible, and nothing comes back when no source qualifies.
std::optional<PlayerItem> choosePreviewItem(const SubtitleReviewModel& model, MediaProbe* probe) {
  const auto readable = readablePreviewFile(model);
  if (probe) {
    if (auto layered = makeLayeredPreviewItem(model, *probe)) return layered;
    if (auto clips = makeTimelineClipsPreviewItem(model, *probe)) return clips;
  }
  if (readable) return PlayerItem::forFile(*readable);
  return std::nullopt;
}

}  // namespace quillomark::extension
