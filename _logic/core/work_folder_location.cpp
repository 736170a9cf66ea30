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

#include "core/fd.hpp"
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

// Whatever folder lies at the work folder's path (its last name not
// followed when it is a link), whoever owns it.
std::optional<struct stat> _folder_at_work_folder_path() {
  const fs::path work = work_folder();
  struct stat there {};
  if (!work.is_absolute() || ::lstat(work.c_str(), &there) != 0 || !S_ISDIR(there.st_mode)) return std::nullopt;
  return there;
}

// The work folder's status, when it is a folder of the user's (the only
// work folder a run may use).
std::optional<struct stat> _users_work_folder() {
  const std::optional<struct stat> there = _folder_at_work_folder_path();
  if (!there || there->st_uid != ::geteuid()) return std::nullopt;
  return there;
}

// The name of the entry of the folder open at `up` that is `here` (not
// followed when it is a link), read from the folder itself.
std::optional<std::string> _entry_named(int up, const struct stat& here) {
  Fd listing(::openat(up, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing.get() < 0) return std::nullopt;
  DIR* dir = ::fdopendir(listing.get());
  if (dir == nullptr) return std::nullopt;
  listing.release();  // closedir closes it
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

bool up_the_folders(int folder, const std::function<bool(int fd, const struct stat& st)>& visit) {
  Fd here(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  for (int depth = 0; here.get() >= 0 && depth < MAX_DEPTH; ++depth) {
    struct stat st {};
    if (::fstat(here.get(), &st) != 0) break;
    if (visit(here.get(), st)) return true;
    here = Fd(::openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    // The root is its own "..".
    struct stat above {};
    if (here.get() >= 0 && ::fstat(here.get(), &above) == 0 && _same_entry(above, st)) break;
  }
  return false;
}

bool in_work_folder(int at, const fs::path& dir) {
  const std::optional<struct stat> there = _users_work_folder();
  if (!there) return false;
  const Fd folder(::openat(at, dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return false;
  return up_the_folders(folder.get(), [&](int, const struct stat& st) { return _same_entry(st, *there); });
}

bool under_work_folder_path(int folder) {
  const std::optional<struct stat> there = _folder_at_work_folder_path();
  return there && up_the_folders(folder, [&](int, const struct stat& st) { return _same_entry(st, *there); });
}

bool names_work_folder_path(const fs::path& path) {
  const std::string work = normalize_path(work_folder().string());
  if (!fs::path(work).is_absolute()) return false;
  std::error_code ec;
  const fs::path absolute = path.is_absolute() ? path : fs::current_path(ec) / path;
  if (ec) return false;
  const std::string named = normalize_path(absolute.string());
  if (named != work && !named.starts_with(work == "/" ? work : work + "/")) return false;
  for (const auto& part : fs::path(named.substr(work.size())))
    if (part == "..") return false;
  return true;
}

OnWorkFolderPath on_work_folder_path(int at, std::string_view name) {
  const fs::path work(normalize_path(work_folder().string()));
  if (!work.is_absolute() || name.empty() || name == "." || name == "..") return OnWorkFolderPath::no;
  struct stat held {};
  if (::fstat(at, &held) != 0) return OnWorkFolderPath::no;
  for (fs::path p = work; p.has_relative_path(); p = p.parent_path()) {
    struct stat above {};
    if (p.filename().string() == name && ::stat(p.parent_path().c_str(), &above) == 0 && _same_entry(above, held))
      return p == work ? OnWorkFolderPath::work_folder : OnWorkFolderPath::above;
  }
  return OnWorkFolderPath::no;
}

fs::path shown_in_work_folder(int folder) {
  const std::optional<struct stat> there = _users_work_folder();
  // The names of the folders from `folder` up to the work folder, each
  // found in the folder above it, which the walk visits next.
  std::vector<std::string> names;
  std::optional<struct stat> below;
  bool lost = false;
  auto named = [&](int fd, const struct stat& st) {
    if (below) {
      const std::optional<std::string> name = _entry_named(fd, *below);
      if (!name) return lost = true;
      names.push_back(*name);
    }
    below = st;
    return _same_entry(st, *there);
  };
  const bool reached = there && up_the_folders(folder, named);
  if (reached && !lost) {
    fs::path shown(normalize_path(work_folder().string()));
    for (auto name = names.rbegin(); name != names.rend(); ++name) shown /= *name;
    return shown;
  }
  std::error_code ec;
  const fs::path through_proc = fs::read_symlink("/proc/self/fd/" + std::to_string(folder), ec);
  return ec ? fs::path("?") : through_proc;
}

}  // namespace quillomark::core
