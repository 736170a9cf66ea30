#include "subtitle_splitter/failures.hpp"

namespace quillomark::subtitle_splitter {

MissingKeyError::MissingKeyError(const std::string& k)
    : std::runtime_error("missing key '" + k + "'"), key(k) {}

}  // namespace quillomark::subtitle_splitter
