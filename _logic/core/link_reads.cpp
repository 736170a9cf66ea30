#include "core/link_reads.hpp"

#include <fcntl.h>
#include <linux/posix_acl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/fd.hpp"
#include "core/write_grants.hpp"

namespace quillomark::core {

namespace {

// A file or a folder on the path of a file read: its group, its permission
// bits and, where its access ACL says more than those bits (a user's or a
// group's entry, a mask), that ACL's entries; none otherwise.
struct PathAccess {
  gid_t group = 0;
  mode_t mode = 0;
  std::vector<AclEntry> acl;
  bool operator==(const PathAccess&) const = default;
};

// A file read through another account's link: its own access and that of
// the folders on its path, or none known (a child program's read, a path
// not found again, an ACL that could not be read).
struct LinkRead {
  bool known = false;
  PathAccess file;
  std::vector<PathAccess> folders;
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

// The access of the file or folder held at `fd`, whose status is `st`;
// none where its ACL could not be read, since what that lets in is then
// unknown.
std::optional<PathAccess> _access_of(int fd, const struct stat& st) {
  std::optional<std::vector<AclEntry>> acl = read_access_acl(fd);
  if (!acl) return std::nullopt;
  PathAccess access{st.st_gid, st.st_mode & 07777, {}};
  // An ACL of the owner's, the group's and others' entries alone is the
  // mode bits over again.
  const bool beyond_bits = std::any_of(acl->begin(), acl->end(), [](const AclEntry& e) {
    return e.tag != ACL_USER_OBJ && e.tag != ACL_GROUP_OBJ && e.tag != ACL_OTHER;
  });
  if (beyond_bits) access.acl = std::move(*acl);
  return access;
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
// the file `file` (its device and inode) and every folder's ACL could be
// read; none otherwise.
std::optional<std::vector<PathAccess>> _folders_of(const std::string& path, const struct stat& file) {
  Fd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::vector<PathAccess> folders;
  std::size_t i = 1;
  for (;;) {
    struct stat st {};
    if (at.get() < 0 || ::fstat(at.get(), &st) != 0) return std::nullopt;
    std::optional<PathAccess> access = _access_of(at.get(), st);
    if (!access) return std::nullopt;
    folders.push_back(std::move(*access));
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

// Of the permissions an account surely has by each of two entries, those
// it surely has together: the kernel grants a request by a single entry,
// so read by one and write by another is no read-write, and of two that
// neither holds the other, one entry's: the one of more permissions, else
// the one that reads.
mode_t _either_entry(mode_t a, mode_t b) {
  if ((a & b) == a) return b;
  if ((a & b) == b) return a;
  const int more = __builtin_popcount(a) - __builtin_popcount(b);
  return more > 0 || (more == 0 && a > b) ? a : b;
}

// What every account but the user and root surely may do to `object`
// (read, write, search: 4, 2, 1), among those of the output's group `group`
// (`in_group`) or the others. Without an ACL, as its group bits show to
// the output's group where that group is its own, else as its others'
// bits. With one, as the kernel decides for an account that is not its
// owner: a user's entry for that account, else the group entries it
// matches, else others', all but others' within the mask; where which an
// account matches is not known, the least of them. An entry of a kind
// unknown here lets no one be sure of anything.
mode_t _surely_allowed(const PathAccess& object, gid_t group, bool in_group) {
  if (object.acl.empty())
    return in_group && object.group == group ? (object.mode & S_IRWXG) >> 3 : object.mode & S_IRWXO;
  mode_t mask = ACL_READ | ACL_WRITE | ACL_EXECUTE;
  for (const AclEntry& e : object.acl)
    if (e.tag == ACL_MASK) mask = e.perm & 07;
  // The group entries every account of the output's group matches, which
  // keep it from others' entry, and which other group entries only add to.
  std::optional<mode_t> of_group;
  if (in_group)
    for (const AclEntry& e : object.acl)
      if ((e.tag == ACL_GROUP_OBJ && object.group == group) || (e.tag == ACL_GROUP && e.id == group))
        of_group = of_group ? _either_entry(*of_group, e.perm & mask) : e.perm & mask;
  mode_t sure = of_group.value_or(07);
  for (const AclEntry& e : object.acl) {
    switch (e.tag) {
      case ACL_USER_OBJ:
      case ACL_MASK: break;
      // Any account may be the one it names, but the user, and root, who
      // may do anything.
      case ACL_USER:
        if (e.id != ::geteuid() && e.id != 0) sure &= e.perm & mask;
        break;
      // None of the others is of the output's group.
      case ACL_GROUP_OBJ:
        if (!of_group && (in_group || object.group != group)) sure &= e.perm & mask;
        break;
      case ACL_GROUP:
        if (!of_group && (in_group || e.id != group)) sure &= e.perm & mask;
        break;
      case ACL_OTHER:
        if (!of_group) sure &= e.perm & 07;
        break;
      default: return 0;
    }
  }
  return sure;
}

// Whether every folder surely lets the accounts of the output's group
// `group` (`in_group`), or the others, search it.
bool _folders_pass(const std::vector<PathAccess>& folders, gid_t group, bool in_group) {
  return std::all_of(folders.begin(), folders.end(),
                     [&](const PathAccess& f) { return (_surely_allowed(f, group, in_group) & S_IXOTH) != 0; });
}

}  // namespace

void note_read_through_link(int fd, const struct stat& read) {
  // A file of several names has no one path of its own: the name it was
  // opened by may be the one another account put in a folder open to it.
  const std::optional<std::string> path = read.st_nlink == 1 ? _open_by(fd) : std::nullopt;
  std::optional<std::vector<PathAccess>> folders;
  if (path) folders = _folders_of(*path, read);
  std::optional<PathAccess> file;
  if (folders) file = _access_of(fd, read);
  if (!file) return note_unknown_read_through_link();
  file->mode &= 0777;
  _note({true, std::move(*file), std::move(*folders)});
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
    if (!read.known) {
      mode &= S_IRWXU | ~mode_t{0777};
      continue;
    }
    const mode_t others = _folders_pass(read.folders, group, false) ? _surely_allowed(read.file, group, false) : 0;
    const mode_t in_group = _folders_pass(read.folders, group, true) ? _surely_allowed(read.file, group, true) : 0;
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
