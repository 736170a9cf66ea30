#pragma once
// The one failure family of chapter_exports: every failure carries the line
// it prints (all lines begin "[chexp] ") and the exit code of the run.
#include <exception>
#include <string>

#include "core/failure.hpp"

namespace quillomark::chapter_exports {

// Exit codes besides 0 (success) and 1 (any other failure).
inline constexpr int EXIT_PARSE = 2;            // unreadable or malformed timeline, a missing output option
inline constexpr int EXIT_NO_MARKERS = 3;       // no chapter marker to split on
inline constexpr int EXIT_NOT_SINGLE_CLIP = 4;  // the storyline is not exactly one asset-clip

class ChapterExportsFailure : public core::Failure {
 public:
  ChapterExportsFailure(std::string tag, const std::string& message, int exit_code)
      : core::Failure(std::move(tag), message, exit_code) {}
};

// The storyline is not one asset-clip; what() is the count and the tags.
class NotSingleClip : public ChapterExportsFailure {
 public:
  explicit NotSingleClip(const std::string& message)
      : ChapterExportsFailure("[chexp] 단일클립 아님: ", message, EXIT_NOT_SINGLE_CLIP) {}
};

// The single clip carries no chapter marker (a validate-only run passes).
class NoMarkers : public ChapterExportsFailure {
 public:
  NoMarkers() : ChapterExportsFailure("[chexp] ", "chapter-marker 0개 — 분할 불가", EXIT_NO_MARKERS) {}
};

// The timeline cannot be read or is malformed.
inline ChapterExportsFailure parse_failure(const std::string& message) {
  return ChapterExportsFailure("[chexp] 파싱 실패: ", message, EXIT_PARSE);
}

// The failure line and exit code of whatever run() threw.
core::Failure to_failure(std::exception_ptr e);

}  // namespace quillomark::chapter_exports
