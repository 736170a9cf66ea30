/*
 * Maps anything a run throws to the core::Failure that main reports, with the "[ERROR] " tag.
 */
#include "failure.hpp"

#include "core/failure_mapping.hpp"
#include "core/file_checks.hpp"
#include "core/work_folder.hpp"

namespace quillomark::silence_detect {

SilenceDetectFailure SilenceDetectFailure::error(const std::string& message) { return {"[ERROR] ", message}; }

core::Failure to_failure(std::exception_ptr failure) {
  // Output and work-folder refusals become this tool's failure, escaped; nullopt leaves every
  // other exception to failure_of.
  auto own_kind = [](const std::exception& e) -> std::optional<core::Failure> {
    // Messages quoted escaped, as failure_of quotes every other exception's.
    if (core::is_one_of<core::OutputRefused, core::WorkFolderRefused>(e))
      return SilenceDetectFailure::error(core::escape_controls(e.what()));
    return std::nullopt;
  };
  return core::failure_of(failure, own_kind, SilenceDetectFailure::error,
                          SilenceDetectFailure::error("알 수 없는 오류"));
}

}  // namespace quillomark::silence_detect
