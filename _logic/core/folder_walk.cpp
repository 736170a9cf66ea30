#include "core/folder_walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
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

bool others_may_place_entries(int folder) {
  struct stat st {};
  // A folder that cannot be looked at may be anyone's.
  if (::fstat(folder, &st) != 0) return true;
  const uid_t user = ::geteuid();
  // Its owner may rename and remove every entry in it, the sticky bit
  // notwithstanding (a teammate's 1777 folder).
  if (st.st_uid != user && st.st_uid != 0) return true;
  if ((st.st_mode & S_ISVTX) != 0) return false;
  return !WriteGrants()(folder, st, false).empty();
}

NotOwnLink judge_link(int folder, const struct stat& link, FileSystemVerdicts* verdicts) {
  if (link.st_uid != ::geteuid() && link.st_uid != 0) return NotOwnLink::owner;
  if (others_may_place_entries(folder)) return NotOwnLink::shared_folder;
  if (!(verdicts != nullptr ? verdicts->keeps_owners(folder) : keeps_owners_of_its_own(folder)))
    return NotOwnLink::no_owners;
  return NotOwnLink::own;
}

namespace {

// The kernel's setting that keeps an account from linking a file it may
// not read and write.
constexpr const char* PROTECTED_HARDLINKS = "/proc/sys/fs/protected_hardlinks";

}  // namespace

bool hard_links_guarded() {
  const Fd setting(::open(PROTECTED_HARDLINKS, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  char value[2] = {};
  return setting.get() >= 0 && ::read(setting.get(), value, sizeof value) >= 1 && value[0] == '1' &&
         (value[1] == '\n' || value[1] == '\0');
}

bool second_name_from_others(int folder, const struct stat& file) {
  return S_ISREG(file.st_mode) && file.st_nlink > 1 && !hard_links_guarded() && others_may_place_entries(folder);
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
  if (const NotOwnLink why = judge_link(at, st, walk.file_systems); why != NotOwnLink::own) {
    if (walk.not_followed != nullptr) *walk.not_followed = not_followed(link, st, holder, shown, why);
    return EACCES;
  }
  if (links_left-- <= 0) return ELOOP;
  std::string text;
  if (const int e = read_link(link, text)) return e;
  return open_folder(at, text, holder, links_left, next,
                     Walk{false, walk.check, walk.write, nullptr, walk.not_followed, walk.file_systems});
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

NotFollowed not_followed(int link, const struct stat& st, const std::string& holder, const std::string& shown,
                         NotOwnLink why) {
  std::string text;
  const bool read = read_link(link, text) == 0;
  return {shown, st.st_uid,
          !read                 ? std::string("?")
          : text.front() == '/' ? normalize_path(text)
                                : normalize_path(_joined(holder, text)),
          why};
}

std::string not_followed_words(const NotFollowed& link, bool folder) {
  const std::string whose = link.why == NotOwnLink::shared_folder ? "다른 사용자가 바꿀 수 있는 폴더의 링크는"
                            : link.why == NotOwnLink::no_owners ? "소유자를 기록하지 않는 파일 시스템의 링크는"
                                                                : "다른 사용자(" + user_name(link.owner) + ")의 링크는";
  return whose + " 쓰기에 따르지 않음: " + escape_controls(link.link) + " → " + escape_controls(link.leads_to) +
         (folder ? " (그 폴더를 직접 지정하세요)" : " (그 파일을 직접 지정하세요)");
}

[[noreturn]] void throw_lookup_failure(const char* what, const fs::path& path, int error, const NotFollowed& link) {
  if (error != EACCES || link.link.empty()) throw _lookup_error(what, path, error);
  throw AnotherAccountsEntry(EACCES, what, path, not_followed_words(link, true));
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
