/*
 * Writes a tag and a message as one line with a single fwrite, flushes at once, and reports
 * failure through the result; ignore_sigpipe turns a closed pipe into such a failure.
 */
#include "core/log.hpp"

#include <csignal>
#include <string>

namespace quillomark::core {

bool write_line(std::FILE* stream, std::string_view tag, std::string_view msg) {
  std::string line;
  line.reserve(tag.size() + msg.size() + 1);
  line.append(tag).append(msg).push_back('\n');
  bool ok = std::fwrite(line.data(), 1, line.size(), stream) == line.size();
  // The flush runs even when fwrite fell short.
  ok = (std::fflush(stream) == 0) && ok;
  // Clearing the error flag lets a later write_line report its own result instead of staying
  // failed.
  if (!ok) std::clearerr(stream);
  return ok;
}

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace quillomark::core
