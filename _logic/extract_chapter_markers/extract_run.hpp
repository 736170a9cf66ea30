#pragma once
// One run of extract_chapter_markers: the chapter markers of an exported
// timeline replace the chapter list of an existing chapters document, which
// is rewritten in place.
#include <exception>
#include <string>

#include "core/failure.hpp"

namespace quillomark::extract_chapter_markers {

struct Options {
  std::string fcpxml;
  std::string chapters_json;
};

// The tool's one failure type: an "[error] " line and the exit code (1 the
// chapters document or anything else, 2 the timeline, 3 no chapter marker).
class ExtractFailure : public core::Failure {
 public:
  ExtractFailure(const std::string& message, int exit_code) : core::Failure("[error] ", message, exit_code) {}
};

// Returns the exit code; prints its lines on standard error.
int run(const Options& options);

core::Failure to_failure(std::exception_ptr e);

}  // namespace quillomark::extract_chapter_markers
