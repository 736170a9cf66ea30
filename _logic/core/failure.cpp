#include "core/failure.hpp"

#include <cstdio>

namespace quillomark::core {

Failure::Failure(std::string tag, const std::string& message, int exit_code, Stream stream)
    : std::runtime_error(message), tag_(std::move(tag)), exit_code_(exit_code), stream_(stream) {}

void report(const Failure& failure) {
  std::FILE* out = failure.stream() == Stream::standard_output ? stdout : stderr;
  // Lines already buffered on standard output come first.
  std::fflush(stdout);
  write_line(out, failure.tag(), failure.what());
}

}  // namespace quillomark::core
