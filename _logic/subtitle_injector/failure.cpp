/*
 * Builds the injector's failures and sorts any thrown exception into one of them. Each factory
 * pairs a Kind with a tag: value errors carry ERROR_TAG, while type errors and other failures
 * carry PLAIN_TAG. to_failure passes core::failure_of three things: a classifier for the
 * exceptions that count as value errors, the other factory for the rest, and a prebuilt other
 * failure.
 */
#include "subtitle_injector/failure.hpp"

#include "core/failure_mapping.hpp"
#include "core/fcp_time.hpp"
#include "core/file_checks.hpp"

namespace quillomark::subtitle_injector {

namespace {
const char* const ERROR_TAG = "[ERROR] ";
const char* const PLAIN_TAG = "subtitle_injector: 실패: ";
}  // namespace

// The constructor is private, so only the three factories reach it, and every failure's tag
// matches its kind.
InjectorFailure::InjectorFailure(Kind kind, std::string tag, const std::string& message)
    : core::Failure(std::move(tag), message), kind_(kind) {}

InjectorFailure InjectorFailure::value_error(const std::string& message) {
  return {Kind::value_error, ERROR_TAG, message};
}

InjectorFailure InjectorFailure::type_error(const std::string& message) {
  return {Kind::type_error, PLAIN_TAG, message};
}

InjectorFailure InjectorFailure::other(const std::string& message) { return {Kind::other, PLAIN_TAG, message}; }

core::Failure to_failure(std::exception_ptr failure) {
  auto own_kind = [](const std::exception& e) -> std::optional<core::Failure> {
    // A time with no ratio (NaN) is among the plain value errors. Messages
    // quoted escaped, as failure_of quotes every other exception's.
    if (core::is_one_of<core::TimeTextError, core::OutputRefused, core::InputRefused, std::invalid_argument>(e))
      return InjectorFailure::value_error(core::escape_controls(e.what()));
    // Returning nothing leaves the exception to failure_of's own handling.
    return std::nullopt;
  };
  return core::failure_of(failure, own_kind, InjectorFailure::other, InjectorFailure::other("알 수 없는 오류"));
}

}  // namespace quillomark::subtitle_injector
