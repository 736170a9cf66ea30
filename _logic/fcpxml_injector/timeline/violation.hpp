#pragma once
// The injector's failure for a timeline it does not support or that
// contradicts itself: a stable code (the helper application shows a
// localised reason per code) and a Korean detail text.
#include <string>
#include <string_view>

#include "core/failure.hpp"

namespace quillomark::fcpxml_injector {

// The stable codes, named as the helper application's keys
// ("injector.reason.<code>") name them.
enum class ViolationCode {
  unsupportedElement,         // a ref-clip anywhere, or a refused element on the spine
  unsupportedElementUnknown,  // any other spine child the injector does not handle
  noSpine,
  timeMap,             // a retimed clip
  connectedStoryline,  // a spine inside a spine clip
  existingMarkers,     // markers directly on a spine clip, where not allowed
  noClipsInSpine,
  clipRefMissing,
  mediaNotFound,
  clipStartNegative,
  clipRangeExceedsMedia,
  clipGap,
  clipOverlap,
  noEntries,
  noAcceptedCuts,
  noChapters,
  chaptersFileMissing,
  noProject,
  invalidFrameDuration,  // no sequence format with a frame duration above 0
};

// The code as written in lines and keys ("unsupportedElement").
std::string_view code_name(ViolationCode code);

// what() is "[<code>] <detail>" ("[<code>]" alone without a detail); the
// line is "[ConstraintViolation] " + what(), with exit code 2.
class ConstraintViolation : public core::Failure {
 public:
  explicit ConstraintViolation(ViolationCode code, std::string detail = {});
  ViolationCode code() const { return code_; }
  const std::string& detail() const { return detail_; }

 private:
  ViolationCode code_;
  std::string detail_;
};

}  // namespace quillomark::fcpxml_injector
