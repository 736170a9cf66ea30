#include "failure.hpp"

#include "core/file_checks.hpp"

namespace quillomark::silence_detect {

SilenceDetectFailure SilenceDetectFailure::error(const std::string& message) { return {"[ERROR] ", message}; }

SilenceDetectFailure SilenceDetectFailure::untagged(const std::string& message) {
  return {"silence_detect: ", message};
}

core::Failure to_failure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const core::Failure& f) {
    return f;
  } catch (const core::OutputRefused& e) {
    return SilenceDetectFailure::error(e.what());
  } catch (const core::WorkFolderRefused& e) {
    return SilenceDetectFailure::error(e.what());
  } catch (const std::exception& e) {
    return SilenceDetectFailure::untagged(e.what());
  } catch (...) {
    return SilenceDetectFailure::untagged("알 수 없는 오류");
  }
}

}  // namespace quillomark::silence_detect
