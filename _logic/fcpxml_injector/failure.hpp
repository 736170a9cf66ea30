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
// Every one of these lines may quote the input (a reference, a name, a
// time as written): its controls are escapes (core::escape_controls), so
// the line stays one line that shows as it reads.
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/escape_controls.hpp"
#include "core/failure.hpp"
#include "fcpxml_injector/timeline/violation.hpp"

namespace quillomark::fcpxml_injector {

// A refusal of a mode: its "[error] " line and exit code 1.
class InjectorError : public core::Failure {
 public:
  explicit InjectorError(const std::string& message) : core::Failure("[error] ", core::escape_controls(message), 1) {}
  // A message of several lines, laid out by whoever wrote it, that quotes
  // the input only escaped (a linked library's): each line's controls are
  // escaped, the breaks between the lines kept.
  static InjectorError of_lines(const std::string& message);

 private:
  struct Escaped {};
  InjectorError(Escaped, const std::string& text) : core::Failure("[error] ", text, 1) {}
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
      : core::Failure("[ConstraintViolation] ", core::escape_controls(violation.what()), 2) {}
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

// The refusal of a time of the timeline in `source` that `failure` shows
// could not be read (core::time_refusal_of), as the InjectorError
// "시간 값을 읽을 수 없다: <element name='…'> attribute='value' (why)";
// nullopt for any other failure.
std::optional<InjectorError> unreadable_time_error(const std::filesystem::path& source, const std::exception& failure);

// What a run threw, as the line and exit code the program ends with.
core::Failure to_failure(std::exception_ptr thrown);

}  // namespace quillomark::fcpxml_injector
