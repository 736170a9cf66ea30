/*
 * Turns a ViolationCode into its stable name and builds the ConstraintViolation failure from a
 * code and an optional detail. The constructor composes the message with _message and hands it to
 * core::Failure with exit code 2. It also keeps the raw code and detail for callers that read them
 * separately.
 */
#include "fcpxml_injector/timeline/violation.hpp"

#include <utility>

namespace quillomark::fcpxml_injector {

namespace {

// For example unsupportedElement with detail "x" gives "[unsupportedElement] x"; an empty detail
// gives "[unsupportedElement]" with no trailing space.
std::string _message(ViolationCode code, const std::string& detail) {
  std::string m = "[" + std::string(code_name(code)) + "]";
  if (!detail.empty()) m += " " + detail;
  return m;
}

}  // namespace

std::string_view code_name(ViolationCode code) {
  // Each returned name is spelled as its enumerator, and the helper application's keys are built
  // from it, so changing one changes a key.
  switch (code) {
    case ViolationCode::unsupportedElement: return "unsupportedElement";
    case ViolationCode::unsupportedElementUnknown: return "unsupportedElementUnknown";
    case ViolationCode::noSpine: return "noSpine";
    case ViolationCode::timeMap: return "timeMap";
    case ViolationCode::connectedStoryline: return "connectedStoryline";
    case ViolationCode::existingMarkers: return "existingMarkers";
    case ViolationCode::noClipsInSpine: return "noClipsInSpine";
    case ViolationCode::clipRefMissing: return "clipRefMissing";
    case ViolationCode::mediaNotFound: return "mediaNotFound";
    case ViolationCode::clipStartNegative: return "clipStartNegative";
    case ViolationCode::clipRangeExceedsMedia: return "clipRangeExceedsMedia";
    case ViolationCode::clipGap: return "clipGap";
    case ViolationCode::clipOverlap: return "clipOverlap";
    case ViolationCode::noEntries: return "noEntries";
    case ViolationCode::noAcceptedCuts: return "noAcceptedCuts";
    case ViolationCode::noChapters: return "noChapters";
    case ViolationCode::chaptersFileMissing: return "chaptersFileMissing";
    case ViolationCode::noProject: return "noProject";
    case ViolationCode::invalidFrameDuration: return "invalidFrameDuration";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "unknown";
}

// The base initializer runs first and reads detail intact; only afterwards does detail_ take it by
// move.
ConstraintViolation::ConstraintViolation(ViolationCode code, std::string detail)
    : core::Failure("[ConstraintViolation] ", _message(code, detail), 2),
      code_(code),
      detail_(std::move(detail)) {}

}  // namespace quillomark::fcpxml_injector
