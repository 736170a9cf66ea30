/*
 * Makes and checks owner-only folders with lstat, so a link is judged as a link and never
 * followed. ensurePrivateFolder creates missing folders parent first, then applies
 * privateFolderProblem's test and narrows leftover read bits. The data and runtime folders come
 * from the environment, falling back to paths named by the effective user id.
 */
#include "platform/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace quillomark::platform {

namespace fs = std::filesystem;

std::string privateFolderProblem(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return dir.string() + ": " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return dir.string() + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a folder";
  if (st.st_uid != ::geteuid()) return dir.string() + " belongs to another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return dir.string() + " is writable by other users";
  return "";
}

void ensurePrivateFolder(const fs::path& dir) {
  if (dir.empty()) throw std::runtime_error("no folder given");
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    // Only a missing folder is created; any other lstat failure, such as denied search of the
    // parent, is refused.
    if (errno != ENOENT) throw std::runtime_error(dir.string() + ": " + std::strerror(errno));
    const fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir) {
      struct stat pst {};
      // Parents are made by recursion, each checked in turn: with only /a present, /a/b is made
      // and checked before /a/b/c. A parent that already exists is not checked.
      if (::lstat(parent.c_str(), &pst) != 0) ensurePrivateFolder(parent);
    }
    // EEXIST is accepted because another process may create the folder after our lstat; the check
    // below still refuses one that is not ours.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot create " + dir.string() + ": " + std::strerror(errno));
    if (::lstat(dir.c_str(), &st) != 0) throw std::runtime_error(dir.string() + ": " + std::strerror(errno));
  }
  std::string problem = privateFolderProblem(dir);
  if (!problem.empty()) throw std::runtime_error(problem);
  // Only read or search bits can remain here, since group or other write already failed the check.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    throw std::runtime_error("cannot make " + dir.string() + " owner-only: " + std::strerror(errno));
}

fs::path userDataFolder() {
  // A relative $XDG_DATA_HOME is ignored, as is an empty $HOME.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return x;
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / ".local" / "share";
  return fs::path("/tmp") / ("quillomark-data-" + std::to_string(::geteuid()));
}

fs::path userRuntimeFolder() {
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x == '/') return x;
  return runtimeFolderUnder("/tmp");
}

fs::path runtimeFolderUnder(const fs::path& base) {
  const fs::path folder = base / ("quillomark-run-" + std::to_string(::geteuid()));
  try {
    ensurePrivateFolder(folder);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("runtime folder refused: ") + e.what());
  }
  return folder;
}

}  // namespace quillomark::platform
