#pragma once
// How a run of the injector ends when it does not write a timeline.
//
// Three kinds of line, three meanings for the helper application:
//  - "[error] <message>", exit 1: a mode refused its input or a step it
//    guards failed (InjectorError), or anything unexpected happened;
//  - "[ConstraintViolation] [<code>] <detail>", exit 2: a timeline the
//    injector cannot edit, caught where the helper expects that answer
//    (the structure checks and the modes' edits, wrapped in
//    report_violations); the helper shows a localised reason per code;
//  - a violation raised anywhere else (a document without a project at
//    the renaming) is an unexpected failure: exit 1, no wire line.
#include <exception>
#include <string>
#include <utility>

#include "core/failure.hpp"
#include "fcpxml_injector/timeline/violation.hpp"

namespace quillomark::fcpxml_injector {

// A refusal of a mode: its "[error] " line and exit code 1.
class InjectorError : public core::Failure {
 public:
  explicit InjectorError(const std::string& message) : core::Failure("[error] ", message, 1) {}
};

// A cut that would leave no clip at all: an empty project is never handed
// back. The unified mode answers it with its own line.
class EmptyCutError : public InjectorError {
 public:
  using InjectorError::InjectorError;
};

// A violation caught by one of the handlers that answer with the wire line.
class ReportedViolation : public core::Failure {
 public:
  explicit ReportedViolation(const ConstraintViolation& violation)
      : core::Failure("[ConstraintViolation] ", violation.what(), 2) {}
};

// Runs `step`; a ConstraintViolation it raises leaves as a ReportedViolation.
template <class Step>
decltype(auto) report_violations(Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (const ConstraintViolation& violation) {
    throw ReportedViolation(violation);
  }
}

// What a run threw, as the line and exit code the program ends with.
core::Failure to_failure(std::exception_ptr thrown);

}  // namespace quillomark::fcpxml_injector
