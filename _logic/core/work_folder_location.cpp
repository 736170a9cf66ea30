#include "core/work_folder_location.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/paths.hpp"

namespace quillomark::core {

namespace fs = std::filesystem;

fs::path work_folder(const char* variable_value) {
  if (variable_value == nullptr || *variable_value == '\0') return fs::path(WORK_FOLDER);
  return fs::path(variable_value);
}

fs::path work_folder() { return work_folder(std::getenv(std::string(WORK_FOLDER_VARIABLE).c_str())); }

namespace {

// Far more folders than any path holds: a bound, not a limit met.
constexpr int MAX_DEPTH = 4096;

bool _same_entry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The work folder's status, when it is a folder of the user's (the only
// work folder a run may use).
std::optional<struct stat> _users_work_folder() {
  const fs::path work = work_folder();
  if (!work.is_absolute()) return std::nullopt;  // refused by every tool that uses it
  struct stat there {};
  if (::lstat(work.c_str(), &there) != 0 || !S_ISDIR(there.st_mode) || there.st_uid != ::geteuid()) return std::nullopt;
  return there;
}

// The name of the entry of the folder open at `up` that is `here` (not
// followed when it is a link), read from the folder itself.
std::optional<std::string> _entry_named(int up, const struct stat& here) {
  const int listing = ::openat(up, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return std::nullopt;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(up, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && _same_entry(st, here)) {
      found = name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

bool in_work_folder(int at, const fs::path& dir) {
  const std::optional<struct stat> there = _users_work_folder();
  if (!there) return false;
  int folder = ::openat(at, dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (int depth = 0; folder >= 0 && depth < MAX_DEPTH; ++depth) {
    struct stat here {};
    if (::fstat(folder, &here) != 0) break;
    if (_same_entry(here, *there)) {
      ::close(folder);
      return true;
    }
    const int up = ::openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat above {};
    const bool top = up < 0 || ::fstat(up, &above) != 0 || _same_entry(above, here);
    ::close(folder);
    folder = up;
    if (top) break;
  }
  if (folder >= 0) ::close(folder);
  return false;
}

bool is_work_folder_entry(int at, std::string_view name) {
  const fs::path work(normalize_path(work_folder().string()));
  if (!work.is_absolute() || work.filename().string() != name || name == "..") return false;
  struct stat above {};
  struct stat held {};
  return ::stat(work.parent_path().c_str(), &above) == 0 && ::fstat(at, &held) == 0 && _same_entry(above, held);
}

fs::path shown_in_work_folder(int folder) {
  const std::optional<struct stat> there = _users_work_folder();
  std::vector<std::string> names;
  int here = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  for (int depth = 0; there && here >= 0 && depth < MAX_DEPTH; ++depth) {
    struct stat st {};
    if (::fstat(here, &st) != 0) break;
    if (_same_entry(st, *there)) {
      ::close(here);
      fs::path shown(normalize_path(work_folder().string()));
      for (auto name = names.rbegin(); name != names.rend(); ++name) shown /= *name;
      return shown;
    }
    const int up = ::openat(here, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const std::optional<std::string> name = up < 0 ? std::nullopt : _entry_named(up, st);
    ::close(here);
    here = up;
    if (!name) break;
    names.push_back(*name);
  }
  if (here >= 0) ::close(here);
  std::error_code ec;
  const fs::path through_proc = fs::read_symlink("/proc/self/fd/" + std::to_string(folder), ec);
  return ec ? fs::path("?") : through_proc;
}

}  // namespace quillomark::core
