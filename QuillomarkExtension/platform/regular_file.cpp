/*
 * Reads a whole regular file through a single descriptor, so the type is checked on the very file
 * that is then read, not on a path whose target could change between the check and the read.
 */
#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quillomark::platform {

std::string readRegularFile(const std::filesystem::path& file) {
  // Non-blocking open, so a FIFO without a writer cannot hold us here.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error("cannot read " + file.string() + ": not a regular file");
  }
  std::string out;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // An interrupted read is retried; only a zero-length read ends the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is kept before close, which may overwrite it.
      const int e = errno;
      ::close(fd);
      throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(e));
    }
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace quillomark::platform
