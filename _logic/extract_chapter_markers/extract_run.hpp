#pragma once
// One run of extract_chapter_markers: the chapter markers of an exported
// timeline replace the chapter list of an existing chapters document, which
// is rewritten in place.
#include <string>

#include "core/named_inputs.hpp"

namespace quillomark::extract_chapter_markers {

struct Options {
  std::string fcpxml;
  std::string chapters_json;
  core::NamedInputs inputs;  // each --fcpxml and --chapters-json given
};

// Returns the exit code; prints its lines on standard error. Throws
// ExtractFailure (failure.hpp) and the core failures to_failure maps.
int run(const Options& options);

}  // namespace quillomark::extract_chapter_markers
