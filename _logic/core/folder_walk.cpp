#include "core/folder_walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <system_error>

#include "core/accounts.hpp"
#include "core/escape_controls.hpp"
#include "core/paths.hpp"
#include "core/private_folder.hpp"
#include "core/work_folder_location.hpp"
#include "core/write_grants.hpp"

namespace quillomark::core::detail {

namespace fs = std::filesystem;

std::runtime_error sys_error(const std::string& what, const fs::path& p, int err) {
  return std::runtime_error(what + " " + escape_controls(p.string()) + ": " + std::strerror(err));
}

namespace {

// statfs's f_type of the file systems judged by their kind.
constexpr unsigned long EXT_MAGIC = 0xEF53;
constexpr unsigned long XFS_MAGIC = 0x58465342;
constexpr unsigned long BTRFS_MAGIC = 0x9123683E;
constexpr unsigned long TMPFS_MAGIC = 0x01021994;
constexpr unsigned long RAMFS_MAGIC = 0x858458F6;
constexpr unsigned long OVERLAYFS_MAGIC = 0x794C7630;
constexpr unsigned long F2FS_MAGIC = 0xF2F52010;
constexpr unsigned long ZFS_MAGIC = 0x2FC12FC1;
constexpr unsigned long BCACHEFS_MAGIC = 0xCA451A4E;
constexpr unsigned long REISERFS_MAGIC = 0x52654973;
constexpr unsigned long JFS_MAGIC = 0x3153464A;
constexpr unsigned long FUSE_MAGIC = 0x65735546;  // fuse and fuseblk (exfat-fuse, ntfs-3g, bindfs, sshfs)
constexpr unsigned long MSDOS_MAGIC = 0x4D44;     // FAT
constexpr unsigned long EXFAT_MAGIC = 0x2011BAB0;
constexpr unsigned long NTFS_MAGIC = 0x5346544E;
constexpr unsigned long NTFS3_MAGIC = 0x7366746E;
constexpr unsigned long CIFS_MAGIC = 0xFF534D42;
constexpr unsigned long SMB2_MAGIC = 0xFE534D42;
constexpr unsigned long SMB_MAGIC = 0x517B;

// The folder `folder` opened for a probe file to be made in it (an O_PATH
// descriptor makes nothing), or -1.
Fd _writable(int folder) { return Fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

// Whether a file the run makes in the folder `folder`, read-only for the
// user, shows the user as its owner and no more than that mode, from its
// descriptor; removed again while its name still holds it. A file that
// cannot be made there says nothing (true).
bool _probe_keeps_owners(int folder) {
  const Fd at = _writable(folder);
  if (at.get() < 0) return true;
  thread_local std::mt19937_64 rng(std::random_device{}());
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".owner.";
    for (int i = 0; i < 8; ++i) name.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
    const Fd probe(::openat(at.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR));
    if (probe.get() < 0) {
      if (errno == EEXIST) continue;
      return true;
    }
    struct stat made {};
    struct stat named {};
    const bool shown = ::fstat(probe.get(), &made) == 0;
    if (::fstatat(at.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && shown && named.st_dev == made.st_dev &&
        named.st_ino == made.st_ino)
      ::unlinkat(at.get(), name.c_str(), 0);
    return !shown || (made.st_uid == ::geteuid() && (made.st_mode & 0377) == 0);
  }
  return true;
}

}  // namespace

bool keeps_owners_of_its_own(int folder) {
  struct statfs fs_info {};
  if (::fstatfs(folder, &fs_info) != 0) return true;
  switch (static_cast<unsigned long>(fs_info.f_type) & 0xFFFFFFFFUL) {
    case EXT_MAGIC:
    case XFS_MAGIC:
    case BTRFS_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case OVERLAYFS_MAGIC:
    case F2FS_MAGIC:
    case ZFS_MAGIC:
    case BCACHEFS_MAGIC:
    case REISERFS_MAGIC:
    case JFS_MAGIC: return true;
    case FUSE_MAGIC:
    case MSDOS_MAGIC:
    case EXFAT_MAGIC:
    case NTFS_MAGIC:
    case NTFS3_MAGIC:
    case CIFS_MAGIC:
    case SMB2_MAGIC:
    case SMB_MAGIC: return false;
    default: return _probe_keeps_owners(folder);
  }
}

bool others_may_place_entries(int folder) {
  struct stat st {};
  // A folder that cannot be looked at may be anyone's.
  if (::fstat(folder, &st) != 0) return true;
  if ((st.st_mode & S_ISVTX) != 0) return false;
  const uid_t user = ::geteuid();
  if (st.st_uid != user && st.st_uid != 0) return true;
  return !WriteGrants()(folder, st, false).empty();
}

NotOwnLink judge_link(int folder, const struct stat& link) {
  if (link.st_uid != ::geteuid() && link.st_uid != 0) return NotOwnLink::owner;
  if (others_may_place_entries(folder)) return NotOwnLink::shared_folder;
  if (!keeps_owners_of_its_own(folder)) return NotOwnLink::no_owners;
  return NotOwnLink::own;
}

bool second_name_from_others(int folder, const struct stat& file) {
  return S_ISREG(file.st_mode) && file.st_nlink > 1 && others_may_place_entries(folder);
}

int open_entry(int at, const std::string& name, Fd& entry, struct stat& st) {
  Fd fd(::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return errno;
  entry = std::move(fd);
  return 0;
}

int read_link(int link, std::string& text) {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(link, "", buffer.data(), buffer.size());
  if (n < 0) return errno;
  if (n == 0) return ENOENT;
  if (static_cast<std::size_t>(n) >= buffer.size()) return ENAMETOOLONG;
  buffer.resize(static_cast<std::size_t>(n));
  text = std::move(buffer);
  return 0;
}

std::pair<std::string_view, std::string_view> split_last(std::string_view text) {
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), text};
  return {text.substr(0, slash + 1), text.substr(slash + 1)};
}

bool names_a_folder(std::string_view last) { return last.empty() || last == "." || last == ".."; }

namespace {

// The same text as sys_error, with the system's reason kept as a code for
// callers that tell reasons apart.
std::system_error _lookup_error(const std::string& what, const fs::path& p, int err) {
  return std::system_error(err, std::generic_category(), what + " " + escape_controls(p.string()));
}

// The default ACL a folder may have of its own, beside its access ACL.
constexpr const char* FOLDER_DEFAULT_ACL_ATTRIBUTE = "system.posix_acl_default";

// Makes the folder `name` just made in `at` the user's alone, as the work
// folder is: read, write and search for the user only (0700, the
// set-group-ID bit a team folder passes on cleared) and no ACL of its own,
// the default ACL included, which would hand its entries to every file and
// folder made in it later. It was made 0700, so none of the entries it was
// given let anyone in meanwhile. A folder that is not the one made (or
// not the user's) is left as it is. 0 or the system's error.
int _folder_owner_only(int at, const std::string& name) {
  const Fd fd(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  struct stat st {};
  int e = ::fstat(fd.get(), &st) != 0 ? errno : 0;
  if (e == 0 && st.st_uid == ::geteuid()) {
    for (const char* acl : {FILE_ACL_ATTRIBUTE, FOLDER_DEFAULT_ACL_ATTRIBUTE})
      if (::fremovexattr(fd.get(), acl) != 0 && errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP) e = errno;
    if (e == 0 && ::fchmod(fd.get(), S_IRWXU) != 0) e = errno;
  }
  return e;
}

// `name` in the folder `folder` (as a path names them: "" for the current
// folder).
std::string _joined(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return folder + (folder.back() == '/' ? "" : "/") + std::string(name);
}

// The folder a lookup of a text starts from: "/" for an absolute one, the
// folder `from` otherwise, opened anew so the walk may move on from it. A
// name given from a folder below the work folder: the folders above it up
// to the work folder, which the lookup does not pass through, count. 0 or
// the system's error.
int _start_at(int from, bool absolute, const Walk& walk, Fd& at) {
  Fd start(::openat(absolute ? AT_FDCWD : from, absolute ? "/" : ".", FOLDER_FLAGS));
  if (start.get() < 0) return errno;
  if (walk.write != nullptr && !absolute) walk.write->start(start.get());
  at = std::move(start);
  return 0;
}

// The folder `at`, before `part` is looked up in it: asked of the walk's
// check, and held to the work folder's rules with the name looked up. 0 or
// the error the check answers.
int _enter(int at, const std::string& part, const Walk& walk) {
  if (walk.check != nullptr)
    if (const int e = (*walk.check)(at)) return e;
  if (walk.write != nullptr) {
    walk.write->folder(at);
    walk.write->entry(at, part);
  }
  return 0;
}

// Makes the folder `part`, missing in `at`, and looks it up like any other,
// so a folder made meanwhile by someone else is held to the same rules.
// One made in the work folder, or below it, is the user's alone as the
// work folder is, whatever the group, set-group-ID bit or default ACL of
// the folder it is made in and the process's umask; so is the work folder
// itself, made first for an output there. One made above it lets nobody
// else write it (0755, narrowed by the umask, and by it the mask of a
// default ACL it takes), as the tools that open the work folder require of
// every folder above it. 0 or the system's error.
int _make_missing(int at, const std::string& part, const Walk& walk, Fd& entry, struct stat& st) {
  const OnWorkFolderPath on_path = on_work_folder_path(at, part);
  const bool private_folder = in_work_folder(at, fs::path()) || on_path == OnWorkFolderPath::work_folder;
  const mode_t mode = private_folder ? S_IRWXU : on_path == OnWorkFolderPath::above ? 0755 : 0777;
  const bool made = ::mkdirat(at, part.c_str(), mode) == 0;
  if (!made && errno != EEXIST) return errno;
  if (made && private_folder)
    if (const int e = _folder_owner_only(at, part)) return e;
  const int looked = open_entry(at, part, entry, st);
  if (made && looked == 0 && walk.made != nullptr)
    walk.made->push_back({Fd(::fcntl(at, F_DUPFD_CLOEXEC, 0)), part, st});
  return looked;
}

// The link open at `link` (its status `st`), named `shown` in the folder
// `at` named `holder`, followed to the folder it leads to, in `next`: only
// where may_follow allows (EACCES otherwise, the walk told which link and
// where it leads), its text looked up from the folder holding it. 0 or the
// system's error.
int _through_link(int at, int link, const struct stat& st, const std::string& holder, const std::string& shown,
                  int& links_left, const Walk& walk, Fd& next) {
  std::string text;
  if (const NotOwnLink why = judge_link(at, st); why != NotOwnLink::own) {
    if (walk.not_followed != nullptr) {
      const bool read = read_link(link, text) == 0;
      *walk.not_followed = {shown, st.st_uid,
                            !read                 ? std::string("?")
                            : text.front() == '/' ? normalize_path(text)
                                                  : normalize_path(_joined(holder, text)),
                            why};
    }
    return EACCES;
  }
  if (links_left-- <= 0) return ELOOP;
  if (const int e = read_link(link, text)) return e;
  return open_folder(at, text, holder, links_left, next,
                     Walk{false, walk.check, walk.write, nullptr, walk.not_followed});
}

}  // namespace

int open_folder(int from, std::string_view text, const std::string& from_shown, int& links_left, Fd& folder,
                const Walk& walk) {
  const bool absolute = !text.empty() && text.front() == '/';
  Fd at;
  if (const int e = _start_at(from, absolute, walk, at)) return e;
  std::string shown = absolute ? "/" : from_shown;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t j = text.find('/', i);
    if (j == std::string_view::npos) j = text.size();
    const std::string part(text.substr(i, j - i));
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (const int e = _enter(at.get(), part, walk)) return e;
    const std::string holder = shown;
    shown = _joined(shown, part);
    if (part == "..") {
      Fd up(::openat(at.get(), "..", FOLDER_FLAGS));
      if (up.get() < 0) return errno;
      at = std::move(up);
      continue;
    }
    Fd entry;
    struct stat st {};
    int looked = open_entry(at.get(), part, entry, st);
    if (looked == ENOENT && walk.create) looked = _make_missing(at.get(), part, walk, entry, st);
    if (looked) return looked;
    if (S_ISDIR(st.st_mode)) {
      at = std::move(entry);
      continue;
    }
    if (!S_ISLNK(st.st_mode)) return ENOTDIR;
    Fd next;
    if (const int e = _through_link(at.get(), entry.get(), st, holder, shown, links_left, walk, next)) return e;
    at = std::move(next);
  }
  if (walk.write != nullptr) walk.write->folder(at.get());
  folder = std::move(at);
  return 0;
}

[[noreturn]] void throw_lookup_failure(const char* what, const fs::path& path, int error, const NotFollowed& link) {
  if (error != EACCES || link.link.empty()) throw _lookup_error(what, path, error);
  const std::string whose = link.why == NotOwnLink::shared_folder ? "다른 사용자가 바꿀 수 있는 폴더의 링크는"
                            : link.why == NotOwnLink::no_owners ? "소유자를 기록하지 않는 파일 시스템의 링크는"
                                                                : "다른 사용자(" + user_name(link.owner) + ")의 링크는";
  throw AnotherAccountsEntry(EACCES, what, path,
                             whose + " 쓰기에 따르지 않음: " + escape_controls(link.link) + " → " +
                                 escape_controls(link.leads_to) + " (그 폴더를 직접 지정하세요)");
}

Fd walk_to(const fs::path& dir, Walk walk, const char* what) {
  int links_left = MAX_LINK_HOPS;
  NotFollowed not_followed;
  walk.not_followed = &not_followed;
  Fd folder;
  if (const int e = open_folder(AT_FDCWD, dir.string(), "", links_left, folder, walk))
    throw_lookup_failure(what, dir, e, not_followed);
  return folder;
}

bool reached_without_others_links(const fs::path& path, const struct stat& file) {
  int links_left = MAX_LINK_HOPS;
  // The text looked up: the path, then each link's, from the folder
  // holding the link.
  std::string text = path.string();
  Fd folder(::openat(AT_FDCWD, ".", FOLDER_FLAGS));
  if (folder.get() < 0) return false;
  for (;;) {
    const auto [folder_text, last] = split_last(text);
    Fd next;
    if (names_a_folder(last) || open_folder(folder.get(), folder_text, "", links_left, next) != 0) return false;
    folder = std::move(next);
    const std::string name(last);
    Fd entry;
    struct stat st {};
    if (open_entry(folder.get(), name, entry, st) != 0) return false;
    if (!S_ISLNK(st.st_mode))
      return st.st_dev == file.st_dev && st.st_ino == file.st_ino && !second_name_from_others(folder.get(), st);
    if (!may_follow(folder.get(), st) || links_left-- <= 0 || read_link(entry.get(), text) != 0) return false;
  }
}

void remove_made(std::vector<MadeFolder>& made) {
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
    struct stat there {};
    if (::fstatat(folder->in.get(), folder->name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_dev == folder->made.st_dev && there.st_ino == folder->made.st_ino)
      ::unlinkat(folder->in.get(), folder->name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace quillomark::core::detail
