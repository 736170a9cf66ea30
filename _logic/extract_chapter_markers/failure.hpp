#pragma once
// The tool's one failure type: an "[error] " line and the exit code (1 the
// chapters document or anything else, 2 the timeline, 3 no chapter marker).
#include <exception>
#include <string>

#include "core/failure.hpp"

namespace quillomark::extract_chapter_markers {

class ExtractFailure : public core::Failure {
 public:
  ExtractFailure(const std::string& message, int exit_code) : core::Failure("[error] ", message, exit_code) {}
};

core::Failure to_failure(std::exception_ptr e);

}  // namespace quillomark::extract_chapter_markers
