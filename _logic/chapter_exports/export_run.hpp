#pragma once
// One run of chapter_exports: the gate, the chapters document, and the
// subtitle file and timeline of every chapter.
#include <optional>
#include <set>
#include <string>

#include "chapter_exports/failure.hpp"
#include "core/named_inputs.hpp"

namespace quillomark::chapter_exports {

struct Options {
  std::string fcpxml;
  std::optional<std::string> transcript;
  std::optional<std::string> output_dir;
  std::optional<std::string> chapters_json_out;
  std::string emit = "srt,fcpxml";
  core::NamedInputs inputs;  // each --fcpxml and --transcript given, kept from every write
};

// The product words of --emit: split at commas, trimmed, empties dropped.
std::set<std::string> parse_emit(const std::string& value);

// Runs the export and returns the exit code; prints its lines on standard
// error. Throws ChapterExportsFailure (or anything else, which to_failure
// maps to exit 1).
int run(const Options& options);

}  // namespace quillomark::chapter_exports
