/*
 * Maps each exception a planner run throws to a single core::Failure line. PlannerFailure builds
 * its line from a fixed tag, a prefix chosen by its kind, and the detail. to_failure gives JSON
 * read errors and refused inputs or outputs a planner kind, and leaves everything else to
 * core::failure_of with a plain tagged line.
 */
#include "chunk_boundary_finder/failure.hpp"

#include "core/failure_mapping.hpp"
#include "core/file_checks.hpp"
#include "core/json_fwd.hpp"

namespace quillomark::chunk_boundary_finder {

namespace {

std::string _prefix(PlannerFailure::Kind kind) {
  switch (kind) {
    case PlannerFailure::Kind::unreadable_input: return "입력 JSON을 읽을 수 없음: ";
    // The detail of missing_segments is already the whole message, so no prefix is added.
    case PlannerFailure::Kind::missing_segments: return "";
    case PlannerFailure::Kind::malformed_input: return "입력 JSON 형식 오류: ";
    case PlannerFailure::Kind::planning: return "chunk 계획 실패: ";
    case PlannerFailure::Kind::unwritable_output: return "결과 JSON 저장 실패: ";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

}  // namespace

PlannerFailure::PlannerFailure(Kind kind, const std::string& detail)
    : core::Failure("[에러] " + _prefix(kind), detail), kind_(kind) {}

core::Failure to_failure(std::exception_ptr failure) {
  using Kind = PlannerFailure::Kind;
  auto own_kind = [](const std::exception& e) -> std::optional<core::Failure> {
    // Messages quoted escaped, as failure_of quotes every other exception's.
    if (core::is_one_of<core::JsonReadError, core::InputRefused>(e))
      return PlannerFailure(Kind::unreadable_input, core::escape_controls(e.what()));
    if (core::is_one_of<core::OutputRefused>(e))
      return PlannerFailure(Kind::unwritable_output, core::escape_controls(e.what()));
    return std::nullopt;
  };
  auto other = [](const std::string& message) { return core::Failure("[에러] ", message); };
  return core::failure_of(failure, own_kind, other, other("알 수 없는 오류"));
}

}  // namespace quillomark::chunk_boundary_finder
