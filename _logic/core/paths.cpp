/*
 * Helpers for paths and whole documents. normalize_path rebuilds a path from its non-empty,
 * non-"." components. which walks the colon-separated entries of PATH and tests each candidate
 * with is_executable_file. read_file opens through InputFile, checks the size from fstat before it
 * allocates, then reads in 64 KiB chunks, checking the limit again as it grows.
 */
#include "core/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/folder_walk.hpp"

namespace quillomark::core {

namespace fs = std::filesystem;

std::string normalize_path(std::string_view p) {
  if (p.empty()) return ".";
  const bool absolute = p.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    // Empty components (from "//" or a trailing '/') and "." are dropped; ".." is kept as written,
    // so "/a//./b/" becomes "/a/b" and "a/../b" stays "a/../b".
    if (!part.empty() && part != ".") parts.push_back(part);
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out.push_back('/');
    out.append(parts[k]);
  }
  // Only a relative path with no components left ends empty: "./" gives ".", while "/" keeps its
  // "/".
  if (out.empty()) out = ".";
  return out;
}

std::optional<fs::path> self_exe() {
  std::error_code ec;
  fs::path p = fs::canonical("/proc/self/exe", ec);
  // Where /proc/self/exe cannot be resolved, as without /proc, nothing is returned.
  if (ec) return std::nullopt;
  return p;
}

bool is_executable_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<fs::path> which(std::string_view name, std::string_view path_value) {
  // A name with a slash is checked as given, with no PATH search.
  if (name.find('/') != std::string_view::npos) {
    fs::path p(name);
    if (is_executable_file(p)) return p;
    return std::nullopt;
  }
  size_t i = 0;
  // `<=` visits the entry after a final ':', and an empty PATH gives one pass with ".", the
  // current folder.
  while (i <= path_value.size()) {
    size_t j = path_value.find(':', i);
    if (j == std::string_view::npos) j = path_value.size();
    std::string_view dir = path_value.substr(i, j - i);
    // An empty entry means the current folder, as in the shell.
    fs::path candidate = (dir.empty() ? fs::path(".") : fs::path(dir)) / fs::path(name);
    if (is_executable_file(candidate)) return candidate;
    i = j + 1;
  }
  return std::nullopt;
}

std::optional<fs::path> which(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  return which(name, path);
}

DocumentTooLarge::DocumentTooLarge(const fs::path& path, std::uintmax_t size)
    : std::runtime_error("문서가 너무 큼 (" + std::to_string(size) + " 바이트, 한도 " +
                         std::to_string(MAX_DOCUMENT_BYTES) + " 바이트): " + escape_controls(path.string())) {}

std::string read_file(const fs::path& p) {
  InputFile in(p);
  struct stat st {};
  if (::fstat(in.fd(), &st) != 0) throw detail::sys_error("cannot read", p, errno);
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > MAX_DOCUMENT_BYTES) throw DocumentTooLarge(p, size);
  std::string out;
  // Reserving the size fstat reported avoids reallocations for a file that does not grow.
  out.reserve(static_cast<std::size_t>(size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.fd(), buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      // A file that grows while it is read is held to the same limit.
      if (out.size() > MAX_DOCUMENT_BYTES) throw DocumentTooLarge(p, out.size());
    } else if (n == 0) {
      return out;
    } else if (errno != EINTR) {
      throw detail::sys_error("cannot read", p, errno);
    }
  }
}

}  // namespace quillomark::core
