#include "core/link_reads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fd.hpp"

namespace quillomark::core {

namespace {

// A folder on the path of a file read: its group and permission bits.
struct FolderAccess {
  gid_t group = 0;
  mode_t mode = 0;
  bool operator==(const FolderAccess&) const = default;
};

// A file read through another account's link: its group and permission
// bits and the folders on its path, or none known (a child program's read,
// a path not found again).
struct LinkRead {
  bool known = false;
  gid_t group = 0;
  mode_t mode = 0;
  std::vector<FolderAccess> folders;
  bool operator==(const LinkRead&) const = default;
};

// The run's reads, from any thread (audio_synth makes files from several).
struct LinkReads {
  std::mutex mutex;
  std::vector<LinkRead> reads;
};

LinkReads& _link_reads() {
  static LinkReads reads;
  return reads;
}

void _note(LinkRead read) {
  LinkReads& all = _link_reads();
  const std::lock_guard lock(all.mutex);
  for (const LinkRead& noted : all.reads)
    if (noted == read) return;
  all.reads.push_back(std::move(read));
}

// The path the file open at `fd` is open by, as the kernel keeps it: an
// absolute path, or none (no /proc, a file no longer named, a name beyond
// this process's root).
std::optional<std::string> _open_by(int fd) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink(proc.c_str(), path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return std::nullopt;
  path.resize(static_cast<std::size_t>(n));
  if (path.front() != '/') return std::nullopt;
  return path;
}

// Every folder on the path `path`, from "/" down, each looked up in the one
// before without following a link, as long as the last component names
// the file `file` (its device and inode); none otherwise.
std::optional<std::vector<FolderAccess>> _folders_of(const std::string& path, const struct stat& file) {
  Fd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::vector<FolderAccess> folders;
  std::size_t i = 1;
  for (;;) {
    struct stat st {};
    if (at.get() < 0 || ::fstat(at.get(), &st) != 0) return std::nullopt;
    folders.push_back({st.st_gid, st.st_mode & 07777});
    const std::size_t slash = path.find('/', i);
    const std::string part = path.substr(i, slash == std::string::npos ? std::string::npos : slash - i);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    if (slash == std::string::npos) {
      struct stat named {};
      if (::fstatat(at.get(), part.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != file.st_dev ||
          named.st_ino != file.st_ino)
        return std::nullopt;
      return folders;
    }
    at = Fd(::openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    i = slash + 1;
  }
}

// Whether the folders let `group` search each of them: as the folder's
// group, or as others.
bool _group_passes(const std::vector<FolderAccess>& folders, gid_t group) {
  for (const FolderAccess& f : folders)
    if ((f.mode & (f.group == group ? S_IXGRP : S_IXOTH)) == 0) return false;
  return true;
}

bool _others_pass(const std::vector<FolderAccess>& folders) {
  for (const FolderAccess& f : folders)
    if ((f.mode & S_IXOTH) == 0) return false;
  return true;
}

}  // namespace

void note_read_through_link(int fd, const struct stat& read) {
  // A file of several names has no one path of its own: the name it was
  // opened by may be the one another account put in a folder open to it.
  const std::optional<std::string> path = read.st_nlink == 1 ? _open_by(fd) : std::nullopt;
  std::optional<std::vector<FolderAccess>> folders;
  if (path) folders = _folders_of(*path, read);
  if (!folders) return note_unknown_read_through_link();
  _note({true, read.st_gid, read.st_mode & 0777, std::move(*folders)});
}

void note_unknown_read_through_link() { _note({}); }

bool read_through_link() {
  LinkReads& all = _link_reads();
  const std::lock_guard lock(all.mutex);
  return !all.reads.empty();
}

mode_t narrowed_by_link_reads(mode_t mode, gid_t group) {
  LinkReads& all = _link_reads();
  const std::lock_guard lock(all.mutex);
  for (const LinkRead& read : all.reads) {
    const mode_t others = read.known && _others_pass(read.folders) ? read.mode & S_IRWXO : 0;
    const mode_t file_group = read.group == group ? (read.mode & S_IRWXG) >> 3 : read.mode & S_IRWXO;
    const mode_t in_group = read.known && _group_passes(read.folders, group) ? file_group : 0;
    mode &= S_IRWXU | (in_group << 3) | others | ~mode_t{0777};
  }
  return mode;
}

void start_run_reads() {
  LinkReads& all = _link_reads();
  const std::lock_guard lock(all.mutex);
  all.reads.clear();
}

KeptReads KeptReads::of_this_run() {
  LinkReads& all = _link_reads();
  const std::lock_guard lock(all.mutex);
  KeptReads kept;
  if (!all.reads.empty()) kept.reads_ = std::make_shared<const std::vector<LinkRead>>(all.reads);
  return kept;
}

void KeptReads::note_again() const {
  if (!reads_) return;
  for (const LinkRead& read : *static_cast<const std::vector<LinkRead>*>(reads_.get())) _note(read);
}

}  // namespace quillomark::core
