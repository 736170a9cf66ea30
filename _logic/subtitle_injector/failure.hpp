#pragma once
// The title injector's one failure. A value the injection cannot work with
// (no spine, no template, an unreadable time, nothing to place...) is an
// "[ERROR] " line; anything else (an argument of the wrong kind, an
// unreadable document, a zero denominator no time of the document explains,
// a write error) is an untagged report "subtitle_injector: 실패: ...";
// exit status 1 for both.
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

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

// Runs `step`, which injects into the timeline read from `source`: a time
// in it that cannot be read (a zero denominator, a text the placement does
// not read), which the time readers throw without knowing where it stood,
// leaves as the value error that names it by element and attribute
// ("시간 값을 읽을 수 없다: <asset-clip name='intro'> offset='1/0s' (분모가
// 0)"), the source read again to find it. Anything else passes as it is.
void refuse_unreadable_time(const std::filesystem::path& source, const std::exception& failure);
template <class Step>
decltype(auto) refuse_unreadable_times(const std::filesystem::path& source, Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (const std::exception& failure) {
    refuse_unreadable_time(source, failure);
    throw;
  }
}

// Anything an injection run throws as the injector's line: its own
// failures as they are, a refused file and an unreadable time text as value
// errors, everything else untagged.
core::Failure to_failure(std::exception_ptr failure);

}  // namespace quillomark::subtitle_injector
