/*
 * Derives a composition plan's timing from its segments and builds player items. A track ends at
 * its latest segment's timeline start plus source duration, and the plan lasts as long as its
 * longest track.
 */
#include "platform/composition_plan.hpp"

#include <algorithm>

namespace quillomark::platform {

double CompositionTrack::endSeconds() const {
  double end = 0;
  for (const auto& s : segments) end = std::max(end, (s.at + s.sourceRange.duration).seconds());
  return end;
}

double LayerInstruction::opacityAt(double seconds) const {
  double value = 1;
  for (const auto& k : opacity)
    if (k.at.seconds() <= seconds) value = k.opacity;
  return value;
}

CompositionTrack& CompositionPlan::addTrack(MediaKind kind) {
  // IDs follow the last track in the vector: tracks 1 and 2 give 3 next.
  const std::int32_t id = tracks.empty() ? 1 : tracks.back().trackID + 1;
  tracks.push_back(CompositionTrack{id, kind, {}});
  return tracks.back();
}

CompositionTrack* CompositionPlan::track(std::int32_t trackID) {
  for (auto& t : tracks)
    if (t.trackID == trackID) return &t;
  return nullptr;
}

double CompositionPlan::durationSeconds() const {
  double end = 0;
  for (const auto& t : tracks) end = std::max(end, t.endSeconds());
  return end;
}

PlayerItem PlayerItem::forFile(std::string path) {
  PlayerItem item;
  item.file = std::move(path);
  return item;
}

PlayerItem PlayerItem::forComposition(CompositionPlan plan) {
  PlayerItem item;
  item.composition = std::move(plan);
  return item;
}

}  // namespace quillomark::platform
