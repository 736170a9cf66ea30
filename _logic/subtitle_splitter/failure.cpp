/*
 * Builds the splitter's failures with their message tags and maps any exception a run throws to a
 * core::Failure through core::failure_of.
 */
#include "subtitle_splitter/failure.hpp"

#include "core/failure_mapping.hpp"
#include "core/file_checks.hpp"
#include "core/numbers.hpp"
#include "core/transcript.hpp"

namespace quillomark::subtitle_splitter {

namespace {
// Value errors carry ERROR_TAG; missing keys, wrong types and every other exception carry
// PLAIN_TAG.
const char* const ERROR_TAG = "[ERROR] ";
const char* const PLAIN_TAG = "subtitle_splitter: error: ";
}  // namespace

SplitterFailure::SplitterFailure(Kind kind, std::string tag, const std::string& message)
    : core::Failure(std::move(tag), message), kind_(kind) {}

SplitterFailure SplitterFailure::value_error(const std::string& message) {
  return {Kind::value_error, ERROR_TAG, message};
}

SplitterFailure SplitterFailure::missing_key(const std::string& key) {
  return {Kind::missing_key, PLAIN_TAG, "missing key '" + key + "'"};
}

SplitterFailure SplitterFailure::wrong_type(const std::string& message) {
  return {Kind::wrong_type, PLAIN_TAG, message};
}

// True for value errors and missing keys, false only for wrong types.
bool refuses_input(const SplitterFailure& failure) { return failure.kind() != SplitterFailure::Kind::wrong_type; }

core::Failure to_failure(std::exception_ptr failure) {
  // Turns the two core input errors into value errors with control characters escaped; for any
  // other exception it yields nothing and leaves the mapping to failure_of.
  auto own_kind = [](const std::exception& e) -> std::optional<core::Failure> {
    // Messages quoted escaped, as failure_of quotes every other exception's.
    if (core::is_one_of<core::TranscriptError, core::OutputRefused>(e))
      return SplitterFailure::value_error(core::escape_controls(e.what()));
    return std::nullopt;
  };
  // Builds a plain-tagged failure from a message, and with "unknown failure" supplies the default
  // passed to failure_of.
  auto other = [](const std::string& message) { return core::Failure(PLAIN_TAG, message); };
  return core::failure_of(failure, own_kind, other, other("unknown failure"));
}

}  // namespace quillomark::subtitle_splitter
