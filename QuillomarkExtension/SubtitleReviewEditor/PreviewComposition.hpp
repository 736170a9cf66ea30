#pragma once
// What the review editor's preview plays, read from the review document:
// a layered composition of video layers over the project's sound
// ("layeredPreview" with "wavPath"), clips laid end to end on one track
// ("timelineClips"), or one media file ("mediaPath", then "wavPath").
// Every builder gives nothing, silently, on any fault in its part of the
// document or its media; the choice then falls to the next source.
#include <optional>

#include "SubtitleReviewEditor/SubtitleReviewModel.hpp"
#include "platform/composition_plan.hpp"
#include "platform/media_probe.hpp"

namespace quillomark::extension {

// Timescales the two compositions place their pieces with.
inline constexpr std::int32_t LAYERED_PREVIEW_TIMESCALE = 60000;
inline constexpr std::int32_t TIMELINE_CLIPS_TIMESCALE = 6000;

std::optional<platform::PlayerItem> makeLayeredPreviewItem(const SubtitleReviewModel& model,
                                                           platform::MediaProbe& probe);
std::optional<platform::PlayerItem> makeTimelineClipsPreviewItem(const SubtitleReviewModel& model,
                                                                 platform::MediaProbe& probe);

// The first of mediaPath and wavPath that names a readable regular file.
std::optional<std::string> readablePreviewFile(const SubtitleReviewModel& model);

// The item to play: a composition when one can be made (the layered one
// first), else the readable file; nothing when neither exists. Without a
// probe no composition can be made.
std::optional<platform::PlayerItem> choosePreviewItem(const SubtitleReviewModel& model, platform::MediaProbe* probe);

}  // namespace quillomark::extension
