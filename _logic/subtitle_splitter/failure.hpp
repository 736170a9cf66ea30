#pragma once
// The splitter's one failure. The kinds are those its callers tell apart: a
// value the splitting cannot work with (reported as an "[ERROR] " line), a
// required key that is missing and a value of the wrong kind (reported as a
// plain error description); exit status 1 for all three.
#include <exception>
#include <string>

#include "core/failure.hpp"

namespace quillomark::subtitle_splitter {

struct SplitterFailure : core::Failure {
  enum class Kind { value_error, missing_key, wrong_type };
  static SplitterFailure value_error(const std::string& message);
  static SplitterFailure missing_key(const std::string& key);  // "missing key '<key>'"
  static SplitterFailure wrong_type(const std::string& message);
  Kind kind() const { return kind_; }

 private:
  SplitterFailure(Kind kind, std::string tag, const std::string& message);
  Kind kind_;
};

// Whether the failure is the splitter refusing its input (a value it
// cannot split, a required key missing) rather than being handed a value
// of the wrong kind: what callers in the same process answer with a
// refusal of their own.
bool refuses_input(const SplitterFailure& failure);

// Anything a run throws as the splitter's line.
core::Failure to_failure(std::exception_ptr failure);

}  // namespace quillomark::subtitle_splitter
