/*
 * Maps whatever a run throws onto an AnalyzerFailure through the shared core mapping, which gets
 * no analyzer-specific kinds.
 */
#include "combined_analyzer/failure.hpp"

#include "core/failure_mapping.hpp"
namespace quillomark::combined_analyzer {

core::Failure to_failure(std::exception_ptr failure) {
  auto other = [](const std::string& message) { return AnalyzerFailure(message); };
  return core::failure_of(failure, core::no_own_kinds, other, other("알 수 없는 오류"));
}

}  // namespace quillomark::combined_analyzer
