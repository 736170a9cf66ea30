#pragma once
// The title injector's one failure. A value the injection cannot work with
// (no spine, no template, an unreadable time, nothing to place...) is an
// "[ERROR] " line; anything else (an argument of the wrong kind, an
// unreadable document, a zero denominator no time of the document explains,
// a write error) is an untagged report "subtitle_injector: 실패: ...";
// exit status 1 for both.
#include <exception>
#include <string>

#include "core/failure.hpp"

namespace quillomark::subtitle_injector {

struct InjectorFailure : core::Failure {
  enum class Kind { value_error, type_error, other };
  static InjectorFailure value_error(const std::string& message);
  static InjectorFailure type_error(const std::string& message);
  static InjectorFailure other(const std::string& message);
  Kind kind() const { return kind_; }

 private:
  InjectorFailure(Kind kind, std::string tag, const std::string& message);
  Kind kind_;
};

// Anything an injection run throws as the injector's line: its own
// failures as they are, a refused file and an unreadable time text as value
// errors, everything else untagged.
core::Failure to_failure(std::exception_ptr failure);

}  // namespace quillomark::subtitle_injector
