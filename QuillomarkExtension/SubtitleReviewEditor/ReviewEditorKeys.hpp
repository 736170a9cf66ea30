/*
 * Names the keys under which the review editor keeps its settings in the app group's shared
 * defaults, read and written by the editor's parts.
 */
#pragma once
// The review editor's keys in the App Group's shared defaults.
#include <string_view>

namespace quillomark::extension::ReviewEditorKey {

inline constexpr std::string_view playerRatio = "subtitleReview.playerRatio";
inline constexpr std::string_view keymapLaunchCount = "subtitleReview.keymapLaunchCount";
inline constexpr std::string_view keymapSeen = "subtitleReview.keymapSeen";
inline constexpr std::string_view stripTrailingPeriods = "subtitleReview.stripTrailingPeriods";
inline constexpr std::string_view debugSizeBadge = "subtitleReview.debugSizeBadge";
// Unlike the others, this key has no subtitleReview prefix.
inline constexpr std::string_view onboarded = "QMSubtitleReviewOnboarded";

}  // namespace quillomark::extension::ReviewEditorKey
