#include "core/child_inputs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/escape_controls.hpp"
#include "core/executables.hpp"
#include "core/link_reads.hpp"
#include "core/process.hpp"

namespace quillomark::core {

namespace fs = std::filesystem;

namespace {

// `path` opened and checked, held at a number above the standard streams'
// (a child takes those over). Reached through another account's link, it
// is noted as a child's read by name always was: which file a child
// opening such a name reads is that account's choice, so what the run
// writes is the user's alone. Through the descriptor the child reads the
// file opened here, but the verdict stays as it was.
InputFile _held_above_streams(const fs::path& path) {
  InputFile opened(path);
  if (opened.through_another_accounts_link()) note_unknown_read_through_link();
  if (opened.fd() > STDERR_FILENO) return opened;
  const int moved = ::fcntl(opened.fd(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0)
    throw std::runtime_error("cannot open " + escape_controls(path.string()) + ": " + std::strerror(errno));
  return InputFile::adopt(moved);
}

}  // namespace

std::optional<std::string> proc_path_of(int fd) {
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  struct stat named {};
  struct stat open {};
  if (::stat(path.c_str(), &named) != 0 || ::fstat(fd, &open) != 0 || named.st_dev != open.st_dev ||
      named.st_ino != open.st_ino)
    return std::nullopt;
  return path;
}

ChildInput::ChildInput(const fs::path& path) : path_(path), file_(_held_above_streams(path)) {
  const std::optional<std::string> proc = proc_path_of(file_.fd());
  by_descriptor_ = proc.has_value();
  child_name_ = proc ? *proc : child_path(path_);
}

void ChildInput::reach(ProcessOptions& opts) const {
  if (by_descriptor_ && std::find(opts.pass_fds.begin(), opts.pass_fds.end(), file_.fd()) == opts.pass_fds.end())
    opts.pass_fds.push_back(file_.fd());
}

void ChildInput::read_by_child() const {
  if (!by_descriptor_) note_child_read(path_);
}

std::string with_descriptor_named(std::string_view report, std::string_view descriptor_name, const fs::path& path) {
  if (descriptor_name.empty()) return std::string(report);
  // "/proc/self/fd/5" is no part of "/proc/self/fd/57".
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = report.find(descriptor_name); at != std::string_view::npos;
       at = report.find(descriptor_name, at + 1)) {
    const std::size_t end = at + descriptor_name.size();
    if (end < report.size() && report[end] >= '0' && report[end] <= '9') continue;
    out.append(report.substr(from, at - from));
    out += path.string();
    from = end;
  }
  out.append(report.substr(from));
  return out;
}

std::string ChildInput::named_in(std::string_view report) const {
  if (!by_descriptor_) return std::string(report);
  return with_descriptor_named(report, child_name_, path_);
}

std::string ChildInput::report_tail(std::string_view report, std::size_t count) const {
  // Cut first, named after: the child's own lines hold no name of the
  // user's to cut apart or re-encode.
  return escape_controls(named_in(last_lines(report, count)));
}

}  // namespace quillomark::core
