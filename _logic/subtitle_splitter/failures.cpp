/*
 * Defines the SplitterFailure factories with their tags, and maps an exception to a core::Failure
 * by rethrowing it and catching by type in order.
 */
#include "subtitle_splitter/failures.hpp"

#include "core/file_checks.hpp"
#include "core/numbers.hpp"
#include "core/transcript.hpp"

namespace quillomark::subtitle_splitter {

namespace {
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
  // The first matching handler wins, so the order of the catch clauses below decides the mapping.
  try {
    std::rethrow_exception(failure);
  } catch (const core::Failure& f) {
    // Returned as a core::Failure copy, so a SplitterFailure keeps its tag and message but not its
    // kind.
    return f;
  } catch (const core::TranscriptError& e) {
    return SplitterFailure::value_error(e.what());
  } catch (const core::OutputRefused& e) {
    return SplitterFailure::value_error(e.what());
  } catch (const std::exception& e) {
    return core::Failure(PLAIN_TAG, e.what());
  } catch (...) {
    // Reached only by an exception not derived from std::exception.
    return core::Failure(PLAIN_TAG, "unknown failure");
  }
}

}  // namespace quillomark::subtitle_splitter
