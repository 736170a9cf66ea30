#pragma once
// The splitter's failures. Value errors are std::invalid_argument (the
// command line reports them as "[ERROR] " lines); a required key that is
// missing and a value of the wrong kind have their own types, which the
// command line reports as plain error descriptions.
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillomark::subtitle_splitter {

struct MissingKeyError : std::runtime_error {
  explicit MissingKeyError(const std::string& key);
  std::string key;
};

struct WrongTypeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace quillomark::subtitle_splitter
