#include "core/open_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/escape_controls.hpp"
#include "core/fd.hpp"
#include "core/folder_walk.hpp"
#include "core/private_folder.hpp"

namespace quillomark::core {

namespace fs = std::filesystem;

AnotherAccountsEntry::AnotherAccountsEntry(int code, const std::string& what, const fs::path& path, std::string reason)
    : std::system_error(code, std::generic_category(), what),
      what_(what + " " + escape_controls(path.string()) + ": " + reason),
      reason_(std::move(reason)) {}

OpenFolder::OpenFolder(int fd, fs::path shown, Files files) : fd_(fd), shown_(std::move(shown)), files_(files) {}

OpenFolder::~OpenFolder() { ::close(fd_); }

std::shared_ptr<const OpenFolder> OpenFolder::adopt(int fd) { return adopt(fd, fs::path()); }

std::shared_ptr<const OpenFolder> OpenFolder::adopt(int fd, fs::path shown, Files files) {
  Fd held(fd);
  // A standard stream's number would be taken over in a child.
  if (held.get() <= STDERR_FILENO) {
    Fd moved(::fcntl(held.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (moved.get() < 0) throw std::runtime_error(std::string("cannot hold a folder open: ") + std::strerror(errno));
    held = std::move(moved);
  }
  if (shown.empty()) {
    const std::string proc = "/proc/self/fd/" + std::to_string(held.get());
    std::error_code ec;
    shown = fs::read_symlink(proc, ec);
    if (ec) shown = proc;
  }
  std::shared_ptr<const OpenFolder> folder(new OpenFolder(held.get(), std::move(shown), files));
  held.release();
  return folder;
}

std::shared_ptr<const OpenFolder> OpenFolder::open(const fs::path& dir) {
  return adopt(detail::walk_to(dir, detail::Walk{}, "cannot open").release());
}

std::shared_ptr<const OpenFolder> OpenFolder::open(const fs::path& dir, const FolderCheck& each_folder) {
  return adopt(detail::walk_to(dir, detail::Walk{.check = &each_folder}, "cannot open").release());
}

bool OpenFolder::reached_through_proc() const {
  return ::access(("/proc/self/fd/" + std::to_string(fd_)).c_str(), F_OK) == 0;
}

fs::path OpenFolder::entry(std::string_view name) const {
  const fs::path held("/proc/self/fd/" + std::to_string(fd_));
  if (files_ == Files::owner_only && shown_.is_absolute() && ::access(held.c_str(), F_OK) != 0) {
    struct stat named {};
    struct stat open {};
    if (::stat(shown_.c_str(), &named) == 0 && ::fstat(fd_, &open) == 0 && named.st_dev == open.st_dev &&
        named.st_ino == open.st_ino)
      return shown_ / name;
  }
  return held / name;
}

void make_folders(const fs::path& dir) {
  WriteLookupRules rules;
  rules.path(dir);
  std::vector<detail::MadeFolder> made;
  FileSystemVerdicts file_systems;
  try {
    detail::walk_to(dir, detail::Walk{.create = true, .write = &rules, .made = &made, .file_systems = &file_systems},
                    "cannot create");
  } catch (...) {
    // Nothing is left made where the write is refused: where the lookup
    // reaches the work folder otherwise than by the path it was given
    // (through a link to a folder above it), the work folder is judged
    // once it is reached, after the folders made on the way.
    detail::remove_made(made);
    throw;
  }
}

}  // namespace quillomark::core
