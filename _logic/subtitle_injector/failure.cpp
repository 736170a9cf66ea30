#include "subtitle_injector/failure.hpp"

#include "core/fcp_time.hpp"
#include "core/file_checks.hpp"

namespace quillomark::subtitle_injector {

namespace {
const char* const ERROR_TAG = "[ERROR] ";
const char* const PLAIN_TAG = "subtitle_injector: 실패: ";
}  // namespace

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
  try {
    std::rethrow_exception(failure);
  } catch (const core::Failure& f) {
    return f;
  } catch (const core::TimeTextError& e) {
    return InjectorFailure::value_error(e.what());
  } catch (const core::OutputRefused& e) {
    return InjectorFailure::value_error(e.what());
  } catch (const core::InputRefused& e) {
    return InjectorFailure::value_error(e.what());
  } catch (const std::invalid_argument& e) {
    return InjectorFailure::value_error(e.what());  // a time with no ratio (NaN) among them
  } catch (const std::exception& e) {
    return InjectorFailure::other(e.what());
  } catch (...) {
    return InjectorFailure::other("알 수 없는 오류");
  }
}

}  // namespace quillomark::subtitle_injector
