#include "core/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "core/accounts.hpp"
#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/private_folder.hpp"
#include "core/stop.hpp"
#include "core/text.hpp"
#include "core/work_folder_location.hpp"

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
    if (!part.empty() && part != ".") parts.push_back(part);
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out.push_back('/');
    out.append(parts[k]);
  }
  if (out.empty()) out = ".";
  return out;
}

std::optional<fs::path> self_exe() {
  std::error_code ec;
  fs::path p = fs::canonical("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

bool is_executable_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<fs::path> which(std::string_view name, std::string_view path_value) {
  if (name.find('/') != std::string_view::npos) {
    fs::path p(name);
    if (is_executable_file(p)) return p;
    return std::nullopt;
  }
  size_t i = 0;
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

namespace {
std::string _random_token() {
  // One generator per thread: audio_synth's windows make their files from
  // several threads at once, and a shared generator would be a data race.
  thread_local std::mt19937_64 rng(std::random_device{}());
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
  std::string s;
  for (int i = 0; i < 8; ++i) s.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
  return s;
}

std::runtime_error _sys_error(const std::string& what, const fs::path& p, int err) {
  return std::runtime_error(what + " " + escape_controls(p.string()) + ": " + std::strerror(err));
}

// The same text, with the system's reason kept as a code for callers that
// tell reasons apart.
std::system_error _lookup_error(const std::string& what, const fs::path& p, int err) {
  return std::system_error(err, std::generic_category(), what + " " + escape_controls(p.string()));
}

// A descriptor of ours, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// The access ACL a file may have of its own, beside its mode bits.
constexpr const char* FILE_ACL_ATTRIBUTE = "system.posix_acl_access";

// Makes the file just made at `fd` the user's alone: no ACL of its own (a
// folder's default ACL gives a file made there its entries) and read and
// write for the user only. The ACL goes first: chmod on a file with an ACL
// sets its mask, and removing the ACL leaves the mode bits as they are. 0
// or the system's error.
int _owner_only(int fd) {
  if (::fremovexattr(fd, FILE_ACL_ATTRIBUTE) != 0 && errno != ENODATA && errno != ENOTSUP) {
    // Left with its entries: the chmod below sets its mask to nothing, so
    // none of them lets anyone in.
  }
  return ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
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
  const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int e = ::fstat(fd, &st) != 0 ? errno : 0;
  if (e == 0 && st.st_uid == ::geteuid()) {
    for (const char* acl : {FILE_ACL_ATTRIBUTE, FOLDER_DEFAULT_ACL_ATTRIBUTE})
      if (::fremovexattr(fd, acl) != 0 && errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP) e = errno;
    if (e == 0 && ::fchmod(fd, S_IRWXU) != 0) e = errno;
  }
  ::close(fd);
  return e;
}

// Creates `prefix<random>suffix` exclusively with `mode` in the folder `at`
// (by path under `dir` for AT_FDCWD, `dir` empty otherwise) and closes it;
// with `like`, it takes that file's permissions exactly and, where this
// process may give it, its owner, while nobody else can have opened it.
// With `owner_only` it is the user's alone instead, `mode` and `like`
// aside: made 0600, so that neither a default ACL nor the folder's group
// lets anyone else in for a moment, then stripped of its ACL and given
// 0600 exactly (the umask may have narrowed it). Returns its name relative
// to `at`, its status in `made`, and with `held` its descriptor, open for
// writing. Failures name it under `shown_dir`.
std::string _create_unique(int at, const fs::path& dir, const fs::path& shown_dir, std::string_view prefix,
                           std::string_view suffix, mode_t mode, const struct stat* like, bool owner_only,
                           struct stat& made, Fd* held = nullptr) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string file = std::string(prefix) + _random_token() + std::string(suffix);
    const std::string name = (dir / file).string();
    Fd fd(::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                   owner_only ? S_IRUSR | S_IWUSR : mode));
    if (fd.get() >= 0) {
      if (owner_only) {
        if (const int e = _owner_only(fd.get())) {
          ::unlinkat(at, name.c_str(), 0);
          throw _sys_error("cannot create", shown_dir / file, e);
        }
      } else if (like != nullptr) {
        if (::fchown(fd.get(), like->st_uid, like->st_gid) != 0) {
          // Not ours to give: the new file belongs to whoever runs the tool.
        }
        ::fchmod(fd.get(), like->st_mode & 0777);
      }
      if (::fstat(fd.get(), &made) != 0) {
        const int e = errno;
        ::unlinkat(at, name.c_str(), 0);
        throw _sys_error("cannot create", shown_dir / file, e);
      }
      if (held != nullptr) *held = std::move(fd);
      return name;
    }
    if (errno != EEXIST) throw _sys_error("cannot create", shown_dir / file, errno);
  }
  throw std::runtime_error("cannot create a unique file in " + escape_controls(shown_dir.string()));
}

// As many links as the kernel follows in one lookup; a longer chain is a
// loop to it (ELOOP).
constexpr int MAX_LINK_HOPS = 40;

constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Whether a lookup may go through a link (its status in `link`): only one
// of the user's own, or root's (who may write anywhere, and whose links no
// one else can make). Another account's link chose where it leads, and
// must not choose which file a run writes over, nor the folder it writes
// in: not in /tmp, not in a team's folder its group may write (sticky or
// not: the kernel's protected-symlink rule only looks at sticky folders all
// may write, and would follow a teammate's link there to a file of the
// user's), and not in a folder nobody else may write now, since a link
// planted while others could write it stays when that is taken back.
bool _may_follow(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

// What `name` names in the folder `at`, opened as itself (a link too, not
// what it leads to), its status in `st`. 0 or the system's error.
int _open_entry(int at, const std::string& name, Fd& entry, struct stat& st) {
  Fd fd(::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return errno;
  entry = std::move(fd);
  return 0;
}

// The text of the link open at `link`. 0 or the system's error.
int _read_link(int link, std::string& text) {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(link, "", buffer.data(), buffer.size());
  if (n < 0) return errno;
  if (n == 0) return ENOENT;
  if (static_cast<std::size_t>(n) >= buffer.size()) return ENAMETOOLONG;
  buffer.resize(static_cast<std::size_t>(n));
  text = std::move(buffer);
  return 0;
}

// A link a lookup stopped at, as the path it was given names it, for the
// words of the refusal.
struct NotFollowed {
  std::string link;      // the link
  uid_t owner = 0;       // whose it is
  std::string leads_to;  // its text, from the folder holding it
};

// A folder a lookup made, to be removed again when the write it was made
// for is refused.
struct MadeFolder {
  Fd in;
  std::string name;
  struct stat made;
};

// How a lookup goes beyond reading: `create` makes the missing folders of
// the path itself (not those a link leads to), `check`, when given, is
// asked about every folder a name is looked up in (its descriptor) before
// the lookup, and ends it with the error it answers, `write` (a lookup for
// a write) holds every folder it meets, and the name of the work folder
// where it looks that up, to the work folder's rules (WriteLookupRules,
// which throws the refusal), `made`, when given, is told of every folder
// made, and `not_followed`, when given, of a link the lookup ends at.
struct Walk {
  bool create = false;
  const OpenFolder::FolderCheck* check = nullptr;
  WriteLookupRules* write = nullptr;
  std::vector<MadeFolder>* made = nullptr;
  NotFollowed* not_followed = nullptr;
};

// `name` in the folder `folder` (as a path names them: "" for the current
// folder).
std::string _joined(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return folder + (folder.back() == '/' ? "" : "/") + std::string(name);
}

// Opens the folder `text` names, from "/" for an absolute text and from the
// folder `from` (named `from_shown`) otherwise, a component at a time: each
// link met counts against `links_left` and is followed only where
// _may_follow allows (EACCES otherwise, as the kernel's protected-symlink
// rule answers), its text looked up from the folder holding it; ".." is
// the parent of the folder reached. A folder made on the work folder's
// path is made as the work folder's rules would have it. 0 or the system's
// error.
int _open_folder(int from, std::string_view text, const std::string& from_shown, int& links_left, Fd& folder,
                 const Walk& walk = {}) {
  const bool absolute = !text.empty() && text.front() == '/';
  Fd at(::openat(absolute ? AT_FDCWD : from, absolute ? "/" : ".", FOLDER_FLAGS));
  if (at.get() < 0) return errno;
  std::string shown = absolute ? "/" : from_shown;
  // A name given from a folder below the work folder: the folders above it
  // up to the work folder, which the lookup does not pass through, count.
  if (walk.write != nullptr && !absolute) walk.write->start(at.get());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t j = text.find('/', i);
    if (j == std::string_view::npos) j = text.size();
    const std::string part(text.substr(i, j - i));
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (walk.check != nullptr)
      if (const int e = (*walk.check)(at.get())) return e;
    if (walk.write != nullptr) {
      walk.write->folder(at.get());
      walk.write->entry(at.get(), part);
    }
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
    int looked = _open_entry(at.get(), part, entry, st);
    // Made where it is missing, and then looked up like any other, so a
    // folder made meanwhile by someone else is held to the same rules.
    // One made in the work folder, or below it, is the user's alone as the
    // work folder is, whatever the group, set-group-ID bit or default ACL
    // of the folder it is made in and the process's umask; so is the work
    // folder itself, made first for an output there. One made above it
    // lets nobody else write it (0755, narrowed by the umask, and by it
    // the mask of a default ACL it takes), as the tools that open the work
    // folder require of every folder above it.
    if (looked == ENOENT && walk.create) {
      const OnWorkFolderPath on_path = on_work_folder_path(at.get(), part);
      const bool private_folder = in_work_folder(at.get(), fs::path()) || on_path == OnWorkFolderPath::work_folder;
      const mode_t mode = private_folder ? S_IRWXU : on_path == OnWorkFolderPath::above ? 0755 : 0777;
      const bool made = ::mkdirat(at.get(), part.c_str(), mode) == 0;
      if (!made && errno != EEXIST) return errno;
      if (made && private_folder)
        if (const int e = _folder_owner_only(at.get(), part)) return e;
      looked = _open_entry(at.get(), part, entry, st);
      if (made && looked == 0 && walk.made != nullptr)
        walk.made->push_back({Fd(::fcntl(at.get(), F_DUPFD_CLOEXEC, 0)), part, st});
    }
    if (looked) return looked;
    if (S_ISDIR(st.st_mode)) {
      at = std::move(entry);
      continue;
    }
    if (!S_ISLNK(st.st_mode)) return ENOTDIR;
    std::string link;
    if (!_may_follow(st)) {
      if (walk.not_followed != nullptr) {
        const bool read = _read_link(entry.get(), link) == 0;
        *walk.not_followed = {shown, st.st_uid,
                              !read                 ? std::string("?")
                              : link.front() == '/' ? normalize_path(link)
                                                    : normalize_path(_joined(holder, link))};
      }
      return EACCES;
    }
    if (links_left-- <= 0) return ELOOP;
    if (const int e = _read_link(entry.get(), link)) return e;
    Fd next;
    if (const int e = _open_folder(at.get(), link, holder, links_left, next,
                                   Walk{false, walk.check, walk.write, nullptr, walk.not_followed}))
      return e;
    at = std::move(next);
  }
  if (walk.write != nullptr) walk.write->folder(at.get());
  folder = std::move(at);
  return 0;
}

// A path's text as the folder part (ending in "/", or empty for the
// current folder) and the last component.
std::pair<std::string_view, std::string_view> _split_last(std::string_view text) {
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), text};
  return {text.substr(0, slash + 1), text.substr(slash + 1)};
}

// A last component that names a folder, whatever is there.
bool _names_a_folder(std::string_view last) { return last.empty() || last == "." || last == ".."; }

// At most this many bytes of the output's name begin its temporary's name:
// enough to tell whose it is, and far enough below the file system's
// 255-byte limit on a name that the random part and the suffix always fit.
constexpr std::size_t TEMPORARY_NAME_BYTES = 32;

// ".<name>." with the name cut before a character, never inside one, so a
// listing shows a whole name.
std::string _temporary_prefix(const std::string& name) { return "." + byte_prefix(name, TEMPORARY_NAME_BYTES) + "."; }

}  // namespace

fs::path make_unique_file(const fs::path& dir, std::string_view prefix, std::string_view suffix) {
  struct stat made {};
  return _create_unique(AT_FDCWD, dir, dir, prefix, suffix, 0600, nullptr, false, made);
}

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

AnotherAccountsEntry::AnotherAccountsEntry(int code, const std::string& what, const fs::path& path, std::string reason)
    : std::system_error(code, std::generic_category(), what),
      what_(what + " " + escape_controls(path.string()) + ": " + reason),
      reason_(std::move(reason)) {}

namespace {

// The failure of a lookup for `what` (a write's "cannot create", or
// "cannot open") of `path` that ended with `error`: in words where it
// ended at another account's link, with the system's reason otherwise.
[[noreturn]] void _throw_lookup_failure(const char* what, const fs::path& path, int error, const NotFollowed& link) {
  if (error != EACCES || link.link.empty()) throw _lookup_error(what, path, error);
  throw AnotherAccountsEntry(EACCES, what, path,
                             "다른 사용자(" + user_name(link.owner) +
                                 ")의 링크는 쓰기에 따르지 않음: " + escape_controls(link.link) + " → " +
                                 escape_controls(link.leads_to) + " (그 폴더를 직접 지정하세요)");
}

// The folder `dir` names, looked up from the working folder as `walk`
// says; a failure is _throw_lookup_failure's.
Fd _walk_to(const fs::path& dir, Walk walk, const char* what) {
  int links_left = MAX_LINK_HOPS;
  NotFollowed not_followed;
  walk.not_followed = &not_followed;
  Fd folder;
  if (const int e = _open_folder(AT_FDCWD, dir.string(), "", links_left, folder, walk))
    _throw_lookup_failure(what, dir, e, not_followed);
  return folder;
}

// Removes again, the last made first, the folders a lookup made that are
// still the ones made and empty.
void _remove_made(std::vector<MadeFolder>& made) {
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
    struct stat there {};
    if (::fstatat(folder->in.get(), folder->name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_dev == folder->made.st_dev && there.st_ino == folder->made.st_ino)
      ::unlinkat(folder->in.get(), folder->name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

std::shared_ptr<const OpenFolder> OpenFolder::open(const fs::path& dir) {
  return adopt(_walk_to(dir, Walk{}, "cannot open").release());
}

std::shared_ptr<const OpenFolder> OpenFolder::open(const fs::path& dir, const FolderCheck& each_folder) {
  return adopt(_walk_to(dir, Walk{.check = &each_folder}, "cannot open").release());
}

void make_folders(const fs::path& dir) {
  WriteLookupRules rules;
  rules.path(dir);
  std::vector<MadeFolder> made;
  try {
    _walk_to(dir, Walk{.create = true, .write = &rules, .made = &made}, "cannot create");
  } catch (...) {
    // Nothing is left made where the write is refused: where the lookup
    // reaches the work folder otherwise than by the path it was given
    // (through a link to a folder above it), the work folder is judged
    // once it is reached, after the folders made on the way.
    _remove_made(made);
    throw;
  }
}

bool OpenFolder::reached_through_proc() const {
  return ::access(("/proc/self/fd/" + std::to_string(fd_)).c_str(), F_OK) == 0;
}

std::string OpenFolder::child_entry(std::string_view name) const {
  if (reached_through_proc()) return "/proc/self/fd/" + std::to_string(fd_) + "/" + std::string(name);
  // "./" first: a name such as "concat:x.wav" or "-i" is a file here too.
  return "./" + std::string(name);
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

TemporaryFile::TemporaryFile(const fs::path& dir, std::string_view prefix, std::string_view suffix, mode_t mode) {
  // Made and registered together: a stop never leaves it unregistered.
  const StopSignalsHeld held;
  if (stop_under_way())
    throw std::runtime_error("cannot create a file in " + escape_controls(dir.string()) + ": the run is stopping");
  struct stat made {};
  name_ = _create_unique(AT_FDCWD, dir, dir, prefix, suffix, mode, nullptr, in_work_folder(AT_FDCWD, dir), made);
  path_ = name_;
  device_ = made.st_dev;
  inode_ = made.st_ino;
  std::error_code ec;
  fs::path absolute = fs::absolute(path_, ec);
  if (ec) absolute = path_;
  on_stop_ = std::make_unique<RemovedOnStop>(AT_FDCWD, absolute.string(), absolute);
}

TemporaryFile::TemporaryFile(std::shared_ptr<const OpenFolder> folder, std::string_view prefix, std::string_view suffix,
                             mode_t mode, const struct stat* like)
    : folder_(std::move(folder)) {
  const StopSignalsHeld held;
  if (stop_under_way())
    throw std::runtime_error("cannot create a file in " + escape_controls(folder_->shown().string()) +
                             ": the run is stopping");
  struct stat made {};
  const bool owner_only =
      folder_->files() == OpenFolder::Files::owner_only || in_work_folder(folder_->fd(), fs::path());
  Fd held_open;
  name_ = _create_unique(folder_->fd(), fs::path(), folder_->shown(), prefix, suffix, mode, like, owner_only, made,
                         &held_open);
  path_ = folder_->entry(name_);
  device_ = made.st_dev;
  inode_ = made.st_ino;
  on_stop_ = std::make_unique<RemovedOnStop>(folder_->fd(), name_, folder_->shown() / name_);
  held_ = held_open.release();
}

FolderChanged::FolderChanged(const fs::path& path)
    : std::runtime_error("다른 사용자가 실행 중에 폴더를 바꿈 (아무것도 쓰지 않음): " + escape_controls(path.string()) +
                         " — 자기만 쓸 수 있는 폴더에 출력하세요") {}

// Only while its name still holds it: what another account put there in
// its place is not the run's to remove.
TemporaryFile::~TemporaryFile() {
  if (owned_ && holds_made(at(), name_)) ::unlinkat(at(), name_.c_str(), 0);
  if (held_ >= 0) ::close(held_);
}

bool TemporaryFile::holds_made(int folder, const std::string& name) const {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         st.st_dev == device_ && st.st_ino == inode_;
}

int TemporaryFile::at() const { return folder_ ? folder_->fd() : AT_FDCWD; }

void TemporaryFile::release() {
  owned_ = false;
  if (on_stop_) on_stop_->forget();
}

void TemporaryFile::keep() { release(); }

// Opened without waiting (a FIFO put in its place opens at once or fails)
// and checked on the descriptor before anything is done to the file.
int TemporaryFile::open_made(int flags) const {
  const fs::path shown = folder_ ? folder_->shown() / name_ : path_;
  Fd fd(::openat(at(), name_.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
    const int e = errno;
    if (!holds_made(at(), name_)) throw FolderChanged(shown);
    throw _sys_error("cannot open", shown, e);
  }
  if (!S_ISREG(st.st_mode) || st.st_dev != device_ || st.st_ino != inode_) throw FolderChanged(shown);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd.release();
}

int TemporaryFile::open_for_writing() const {
  Fd fd(open_made(O_WRONLY));
  if (::ftruncate(fd.get(), 0) != 0)
    throw _sys_error("cannot write", folder_ ? folder_->shown() / name_ : path_, errno);
  return fd.release();
}

InputFile TemporaryFile::open_for_reading() const { return InputFile::adopt(open_made(O_RDONLY)); }

void TemporaryFile::rename_to(const std::string& target, const fs::path& shown) {
  if (folder_) return rename_to(*folder_, target, shown);
  if (!holds_made(AT_FDCWD, name_)) throw FolderChanged(shown);
  if (::renameat(AT_FDCWD, name_.c_str(), AT_FDCWD, target.c_str()) != 0)
    throw _sys_error("cannot replace", shown, errno);
  release();
  if (!holds_made(AT_FDCWD, target)) throw FolderChanged(shown);
}

void TemporaryFile::rename_to(const OpenFolder& into, const std::string& target, const fs::path& shown) {
  // A swap before the check leaves the output as it was; one between the
  // check and the rename is seen at the target, where the rename put
  // whatever the name held.
  if (!holds_made(at(), name_)) throw FolderChanged(shown);
  if (::renameat(at(), name_.c_str(), into.fd(), target.c_str()) != 0) throw _sys_error("cannot replace", shown, errno);
  release();
  if (!holds_made(into.fd(), target)) throw FolderChanged(shown);
}

TemporaryFolder::TemporaryFolder(std::shared_ptr<const OpenFolder> parent, std::string_view prefix)
    : parent_(std::move(parent)) {
  const StopSignalsHeld held;
  if (stop_under_way())
    throw std::runtime_error("cannot create a folder in " + escape_controls(parent_->shown().string()) +
                             ": the run is stopping");
  for (int attempt = 0;; ++attempt) {
    name_ = std::string(prefix) + _random_token();
    // 0700 narrowed by the umask is at most 0700; with a default ACL, the
    // group bits are the ACL's mask, and clear they let no entry in.
    if (::mkdirat(parent_->fd(), name_.c_str(), S_IRWXU) == 0) break;
    if (errno != EEXIST || attempt == 99) throw _sys_error("cannot create", parent_->shown() / name_, errno);
  }
  const fs::path shown = parent_->shown() / name_;
  // Another account may have put something else at the name since: what
  // is opened must be a folder of the user's that nobody else may write.
  // (A file system without permissions of its own, which shows its mount's
  // in the mode bits, passes as long as they let nobody else write.)
  Fd fd(::openat(parent_->fd(), name_.c_str(), FOLDER_FLAGS | O_NOFOLLOW));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw FolderChanged(shown);
  folder_ = OpenFolder::adopt(fd.release(), shown, parent_->files());
  on_stop_ = std::make_unique<RemovedOnStop>(parent_->fd(), name_, shown, RemovedOnStop::Entry::folder);
}

TemporaryFolder::~TemporaryFolder() {
  struct stat named {};
  struct stat held {};
  if (::fstatat(parent_->fd(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(folder_->fd(), &held) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    ::unlinkat(parent_->fd(), name_.c_str(), AT_REMOVEDIR);
}

// Where a write puts its file: the folder held, the name there, how
// messages name it, and the regular file there now, if any (not followed
// when it is a link).
struct AtomicOutput::Resolved {
  std::shared_ptr<const OpenFolder> folder;
  std::string name;
  fs::path shown;
  std::optional<struct stat> existing;
  // What a new file is given (narrowed by the umask).
  mode_t new_mode = 0666;
};

namespace {

// Refuses, in words, an output whose name in the folder held at `folder`
// is `entry`, another account's, where the folder's sticky bit lets only
// that account (or the folder's owner) replace it: the rename would fail
// with EPERM after the whole run.
void _require_replaceable(int folder, const struct stat& entry, const fs::path& shown) {
  struct stat in {};
  const uid_t user = ::geteuid();
  if (user == 0 || entry.st_uid == user || ::fstat(folder, &in) != 0 || (in.st_mode & S_ISVTX) == 0 ||
      in.st_uid == user)
    return;
  const std::string owner = user_name(entry.st_uid);
  throw AnotherAccountsEntry(EPERM, "cannot replace", shown,
                             "다른 사용자(" + owner + ")의 " + (S_ISLNK(entry.st_mode) ? "링크라" : "파일이라") +
                                 " 바꿀 수 없음: 스티키 비트가 있는 폴더에서는 그 주인만 바꾸거나 지울 수 있음 (다른 "
                                 "이름을 지정하거나 " +
                                 owner + " 에게 지워 달라고 하세요)");
}

}  // namespace

// The output's folder is opened as OpenFolder::open does; then, for a chain
// of links from the output's name ending at a regular file, that file (in
// the folder holding it); for a chain holding a link that may not be
// followed, that link itself (replaced, as a rename always replaces a
// link); otherwise the output's name itself (a missing one, a regular
// file, a dangling link or a chain that cannot be resolved, or something
// the check refuses).
AtomicOutput::Resolved AtomicOutput::resolve(const fs::path& target) {
  const std::string text = target.string();
  int links_left = MAX_LINK_HOPS;
  const auto [folder_text, last] = _split_last(text);
  Fd opened;
  WriteLookupRules rules;
  rules.path(target);
  NotFollowed not_followed;
  if (const int e = _open_folder(AT_FDCWD, _names_a_folder(last) ? std::string_view(text) : folder_text, "", links_left,
                                 opened, Walk{.write = &rules, .not_followed = &not_followed}))
    _throw_lookup_failure("cannot create", target, e, not_followed);
  if (_names_a_folder(last))
    throw OutputRefused(target, OutputRefused::Reason::not_a_plain_target, FileKind::directory);

  return resolve_in(OpenFolder::adopt(opened.release()), std::string(last), target, links_left);
}

AtomicOutput::Resolved AtomicOutput::resolve_in(std::shared_ptr<const OpenFolder> first, const std::string& name,
                                                const fs::path& target, int links_left) {
  auto found = [](std::shared_ptr<const OpenFolder> folder, std::string file, fs::path shown) {
    Resolved r{std::move(folder), std::move(file), std::move(shown), std::nullopt};
    check_output_target_at(r.folder->fd(), r.name, r.shown);
    struct stat st {};
    struct stat leads {};
    if (::fstatat(r.folder->fd(), r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return r;
    _require_replaceable(r.folder->fd(), st, r.shown);
    if (S_ISREG(st.st_mode)) r.existing = st;
    // A link whose place the new file takes, rather than writing through
    // it, may lead to a file of the user's that the run read through it (a
    // document rewritten in place, a timeline written over its source):
    // the new file is the user's alone, so that nothing read there lands
    // where the link's owner may read it.
    if (S_ISLNK(st.st_mode) && ::fstatat(r.folder->fd(), r.name.c_str(), &leads, 0) == 0 && S_ISREG(leads.st_mode))
      r.new_mode = S_IRUSR | S_IWUSR;
    return r;
  };
  auto as_given = [&] { return found(first, name, target); };
  WriteLookupRules rules;

  Fd entry;
  struct stat st {};
  if (_open_entry(first->fd(), name, entry, st) != 0 || !S_ISLNK(st.st_mode)) return as_given();
  // `entry` is a link named `at_name` in `at`.
  std::shared_ptr<const OpenFolder> at = first;
  std::string at_name = name;
  for (int hop = 0;; ++hop) {
    if (!_may_follow(st)) return hop == 0 ? as_given() : found(at, at_name, at->shown() / at_name);
    if (links_left-- <= 0) return as_given();
    std::string link;
    if (_read_link(entry.get(), link) != 0) return as_given();
    const auto [link_folder, link_last] = _split_last(link);
    Fd next;
    if (_names_a_folder(link_last) ||
        _open_folder(at->fd(), link_folder, at->shown().string(), links_left, next, Walk{.write = &rules}) != 0)
      return as_given();
    const std::shared_ptr<const OpenFolder> next_folder = OpenFolder::adopt(next.release());
    const std::string next_name(link_last);
    if (_open_entry(next_folder->fd(), next_name, entry, st) != 0) return as_given();
    if (!S_ISLNK(st.st_mode)) {
      if (!S_ISREG(st.st_mode)) return as_given();
      return found(next_folder, next_name, next_folder->shown() / next_name);
    }
    at = next_folder;
    at_name = next_name;
  }
}

AtomicOutput::AtomicOutput(const fs::path& target, std::string_view suffix, TemporaryPlace place)
    : AtomicOutput(resolve(target), suffix, place) {}

namespace {
const std::string& _plain_name(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || _names_a_folder(name))
    throw std::invalid_argument("AtomicOutput: not a plain name: " + escape_controls(name));
  return name;
}
}  // namespace

AtomicOutput::AtomicOutput(std::shared_ptr<const OpenFolder> folder, const std::string& name, const fs::path& shown,
                           std::string_view suffix)
    : AtomicOutput(resolve_in(std::move(folder), _plain_name(name), shown, MAX_LINK_HOPS), suffix,
                   TemporaryPlace::beside) {}

// An existing file keeps its permissions exactly (the umask would narrow
// them) and, where this process may give it, its owner; a new one gets
// those of any new file. In a folder whose files are the user's alone,
// either is the user's alone (TemporaryFile).
AtomicOutput::AtomicOutput(Resolved resolved, std::string_view suffix, TemporaryPlace place)
    : destination_(std::move(resolved.shown)),
      name_(std::move(resolved.name)),
      folder_(std::move(resolved.folder)),
      own_folder_(place == TemporaryPlace::own_folder
                      ? std::make_unique<TemporaryFolder>(folder_, _temporary_prefix(name_))
                      : nullptr),
      temporary_(own_folder_ ? own_folder_->folder() : folder_, _temporary_prefix(name_), suffix,
                 resolved.existing ? resolved.existing->st_mode & 0777 : resolved.new_mode,
                 resolved.existing ? &*resolved.existing : nullptr) {}

void AtomicOutput::commit(const std::vector<fs::path>& inputs) {
  // Checked once more right before the rename, which would otherwise put
  // a regular file in place of a device node or a FIFO. What is checked
  // is what the rename replaces, relative to the same open folder, not
  // where the output's path or link leads now: a link re-pointed at an
  // input, or the output's folder swapped for a link to the input's,
  // during a long run must not make the input the file replaced.
  check_output_target_at(folder_->fd(), name_, destination_, inputs);
  temporary_.rename_to(*folder_, name_, destination_);
}

namespace {
void _write_and_commit(AtomicOutput& out, const fs::path& target, std::string_view content,
                       const std::vector<fs::path>& inputs) {
  // Written through the file made, not found again by name.
  Fd fd(out.temporary().open_for_writing());
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw _sys_error("cannot write", target, errno);
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd.release()) != 0) throw _sys_error("cannot write", target, errno);
  out.commit(inputs);
}
}  // namespace

void write_file_atomic(const fs::path& target, std::string_view content, const std::vector<fs::path>& inputs) {
  AtomicOutput out(target);
  _write_and_commit(out, target, content, inputs);
}

void write_file_atomic(std::shared_ptr<const OpenFolder> folder, const std::string& name, const fs::path& shown,
                       std::string_view content, const std::vector<fs::path>& inputs) {
  AtomicOutput out(std::move(folder), name, shown);
  _write_and_commit(out, shown, content, inputs);
}

DocumentTooLarge::DocumentTooLarge(const fs::path& path, std::uintmax_t size)
    : std::runtime_error("문서가 너무 큼 (" + std::to_string(size) + " 바이트, 한도 " +
                         std::to_string(MAX_DOCUMENT_BYTES) + " 바이트): " + escape_controls(path.string())) {}

std::string read_file(const fs::path& p) {
  InputFile in(p);
  struct stat st {};
  if (::fstat(in.fd(), &st) != 0) throw _sys_error("cannot read", p, errno);
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > MAX_DOCUMENT_BYTES) throw DocumentTooLarge(p, size);
  std::string out;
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
      throw _sys_error("cannot read", p, errno);
    }
  }
}

}  // namespace quillomark::core
