#pragma once
// The planner's one failure: a "[에러] " line whose prefix says which step
// failed, and exit status 1.
#include <exception>
#include <string>

#include "core/failure.hpp"

namespace quillomark::chunk_boundary_finder {

struct PlannerFailure : core::Failure {
  enum class Kind {
    unreadable_input,    // "입력 JSON을 읽을 수 없음: "
    missing_segments,    // the message alone
    malformed_input,     // "입력 JSON 형식 오류: "
    planning,            // "chunk 계획 실패: "
    unwritable_output,   // "결과 JSON 저장 실패: "
  };
  // what() is `detail`; the line is "[에러] " + the kind's prefix + detail.
  PlannerFailure(Kind kind, const std::string& detail);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Anything a run throws as the planner's line: its own failures as they
// are, an unreadable or refused input and a refused output by their step.
core::Failure to_failure(std::exception_ptr failure);

}  // namespace quillomark::chunk_boundary_finder
