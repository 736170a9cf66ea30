#include "core/temporaries.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/escape_controls.hpp"
#include "core/fd.hpp"
#include "core/file_checks.hpp"
#include "core/file_systems.hpp"
#include "core/folder_walk.hpp"
#include "core/link_reads.hpp"
#include "core/stop.hpp"
#include "core/work_folder_location.hpp"

namespace quillomark::core {

namespace fs = std::filesystem;
using detail::sys_error;

std::string detail::random_token() {
  // One generator per thread: audio_synth's windows make their files from
  // several threads at once, and a shared generator would be a data race.
  thread_local std::mt19937_64 rng(std::random_device{}());
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
  std::string s;
  for (int i = 0; i < 8; ++i) s.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
  return s;
}

namespace {

// Takes the access ACL off the file open at `fd`, where it has one and the
// file system keeps ACLs; one that cannot be taken stays, and the chmod
// that follows sets its mask.
void _drop_acl(int fd) { ::fremovexattr(fd, detail::FILE_ACL_ATTRIBUTE); }

// Makes the file just made at `fd` the user's alone: no ACL of its own (a
// folder's default ACL gives a file made there its entries) and read and
// write for the user only. The ACL goes first: chmod on a file with an ACL
// sets its mask, and removing the ACL leaves the mode bits as they are. 0
// or the system's error.
int _owner_only(int fd) {
  // Where the ACL stays, the chmod sets its mask to nothing, so none of
  // its entries lets anyone in.
  _drop_acl(fd);
  return ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
}

// Gives the file open at `fd` no more access than the files the run read
// through another account's link had (core/link_reads.hpp): its
// permission bits narrowed, and no ACL of its own, whose entries (a
// folder's default ACL hands them on) would let in accounts the bits no
// longer name. Nothing changes for a run that read nothing so. 0 or the
// system's error.
int _narrow_to_link_reads(int fd) {
  if (!read_through_link()) return 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  const mode_t narrowed = narrowed_by_link_reads(st.st_mode & 0777, st.st_gid);
  // Where the ACL stays, the chmod sets its mask to the group's narrowed
  // bits.
  _drop_acl(fd);
  return ::fchmod(fd, narrowed) == 0 ? 0 : errno;
}

// The group a file made in the folder `at` (by path under `dir` for
// AT_FDCWD) takes: the folder's where it is set-group-ID, else the
// process's.
gid_t _group_made_in(int at, const fs::path& dir) {
  struct stat st {};
  const int shown = at == AT_FDCWD ? ::stat(dir.empty() ? "." : dir.c_str(), &st) : ::fstat(at, &st);
  return shown == 0 && (st.st_mode & S_ISGID) != 0 ? st.st_gid : ::getegid();
}

// Creates `prefix<random>suffix` exclusively with `mode` in the folder `at`
// (by path under `dir` for AT_FDCWD, `dir` empty otherwise) and closes it;
// with `like`, it takes that file's permissions exactly and, where this
// process may give it, its owner, while nobody else can have opened it.
// With `owner_only` it is the user's alone instead, `mode` and `like`
// aside: made 0600, so that neither a default ACL nor the folder's group
// lets anyone else in for a moment, then stripped of its ACL and given
// 0600 exactly (the umask may have narrowed it). Where the run read a file
// through another account's link, the file is made no more open than it
// is to end (narrowed_by_link_reads), `like`'s permissions too: one made
// more open, for the moment before it is narrowed, could be opened by an
// account the reads keep out, and stay open to it. Returns its name relative
// to `at`, its status in `made`, and with `held` its descriptor, open for
// writing. Failures name `output`, the output it is made for, where there
// is one, else the file under `shown_dir`.
std::string _create_unique(int at, const fs::path& dir, const fs::path& shown_dir, std::string_view prefix,
                           std::string_view suffix, mode_t mode, const struct stat* like, bool owner_only,
                           struct stat& made, Fd* held = nullptr, const fs::path& output = {}) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string file = std::string(prefix) + detail::random_token() + std::string(suffix);
    const std::string name = (dir / file).string();
    const fs::path shown = output.empty() ? shown_dir / file : output;
    Fd fd(::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                   owner_only ? S_IRUSR | S_IWUSR : narrowed_by_link_reads(mode, _group_made_in(at, dir))));
    if (fd.get() >= 0) {
      if (owner_only) {
        if (const int e = _owner_only(fd.get())) {
          ::unlinkat(at, name.c_str(), 0);
          throw sys_error("cannot create", shown, e);
        }
      } else if (like != nullptr) {
        if (::fchown(fd.get(), like->st_uid, like->st_gid) != 0) {
          // Not ours to give: the new file belongs to whoever runs the tool.
        }
        struct stat given {};
        ::fchmod(fd.get(), ::fstat(fd.get(), &given) == 0 ? narrowed_by_link_reads(like->st_mode & 0777, given.st_gid)
                                                          : S_IRUSR | S_IWUSR);
      }
      if (!owner_only)
        if (const int e = _narrow_to_link_reads(fd.get())) {
          ::unlinkat(at, name.c_str(), 0);
          throw sys_error("cannot create", shown, e);
        }
      if (::fstat(fd.get(), &made) != 0) {
        const int e = errno;
        ::unlinkat(at, name.c_str(), 0);
        throw sys_error("cannot create", shown, e);
      }
      if (held != nullptr) *held = std::move(fd);
      return name;
    }
    if (errno != EEXIST) throw sys_error("cannot create", shown, errno);
  }
  throw std::runtime_error("cannot create a unique file in " + escape_controls(shown_dir.string()));
}

// Whether the file just made as `name` in `at` (its status `made`) is one
// the user may open again, as the run will (open_made): one the file system
// shows as another account's may not be, on a mount that shows one owner
// for every file and keeps the modes. 0, or the error that open gave.
int _reopen_refused(int at, const std::string& name, const struct stat& made) {
  if (::geteuid() == 0 || made.st_uid == ::geteuid()) return 0;
  const Fd fd(::openat(at, name.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  return fd.get() >= 0 || (errno != EACCES && errno != EPERM) ? 0 : errno;
}

}  // namespace

MadeAsAnothers::MadeAsAnothers(int code, const fs::path& path, uid_t owner)
    : std::system_error(code, std::generic_category(), "cannot create " + escape_controls(path.string())),
      owner_(owner) {}

fs::path make_unique_file(const fs::path& dir, std::string_view prefix, std::string_view suffix) {
  struct stat made {};
  return _create_unique(AT_FDCWD, dir, dir, prefix, suffix, 0600, nullptr, false, made);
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
                             mode_t mode, const struct stat* like, const fs::path& output)
    : folder_(std::move(folder)), output_(output) {
  const StopSignalsHeld held;
  if (stop_under_way())
    throw std::runtime_error("cannot create a file in " + escape_controls(folder_->shown().string()) +
                             ": the run is stopping");
  struct stat made {};
  const bool owner_only =
      folder_->files() == OpenFolder::Files::owner_only || in_work_folder(folder_->fd(), fs::path());
  Fd held_open;
  name_ = _create_unique(folder_->fd(), fs::path(), folder_->shown(), prefix, suffix, mode, like, owner_only, made,
                         &held_open, output_);
  if (const int e = _reopen_refused(folder_->fd(), name_, made)) {
    ::unlinkat(folder_->fd(), name_.c_str(), 0);
    throw MadeAsAnothers(e, refused_as(), made.st_uid);
  }
  path_ = folder_->entry(name_);
  device_ = made.st_dev;
  inode_ = made.st_ino;
  on_stop_ = std::make_unique<RemovedOnStop>(folder_->fd(), name_, folder_->shown() / name_);
  held_ = std::move(held_open);
}

FolderChanged::FolderChanged(const fs::path& path)
    : std::runtime_error("다른 사용자가 실행 중에 폴더를 바꿈 (아무것도 쓰지 않음): " + escape_controls(path.string()) +
                         " — 자기만 쓸 수 있는 폴더에 출력하세요") {}

// Only while its name still holds it: what another account put there in
// its place is not the run's to remove.
TemporaryFile::~TemporaryFile() {
  if (owned_ && holds_made(at(), name_)) ::unlinkat(at(), name_.c_str(), 0);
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
  Fd fd(::openat(at(), name_.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
    const int e = errno;
    if (!holds_made(at(), name_)) throw FolderChanged(refused_as());
    throw sys_error("cannot open", refused_as(), e);
  }
  if (!S_ISREG(st.st_mode) || st.st_dev != device_ || st.st_ino != inode_) throw FolderChanged(refused_as());
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd.release();
}

int TemporaryFile::open_for_writing() const {
  Fd fd(open_made(O_WRONLY));
  if (::ftruncate(fd.get(), 0) != 0) throw sys_error("cannot write", refused_as(), errno);
  return fd.release();
}

InputFile TemporaryFile::open_for_reading() const { return InputFile::adopt(open_made(O_RDONLY)); }

int TemporaryFile::narrow_by_link_reads() const { return held_.get() >= 0 ? _narrow_to_link_reads(held_.get()) : 0; }

void TemporaryFile::placed() { release(); }

fs::path TemporaryFile::refused_as() const {
  if (!output_.empty()) return output_;
  return folder_ ? folder_->shown() / name_ : path_;
}

namespace {

// Whether the folder `st` is, as any the user makes with 0700 shows on a
// file system that keeps owners and modes: the user's, and nobody else's
// to write.
bool _users_alone(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// Whether the folder made, `made`, lies at `name` in `parent` still.
bool _still_at(int parent, const std::string& name, const struct stat& made) {
  struct stat named {};
  return ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == made.st_dev &&
         named.st_ino == made.st_ino;
}

}  // namespace

TemporaryFolder::TemporaryFolder(std::shared_ptr<const OpenFolder> parent, std::string_view prefix,
                                 const fs::path& output, FileSystemVerdicts* verdicts)
    : parent_(std::move(parent)) {
  const StopSignalsHeld held;
  if (stop_under_way())
    throw std::runtime_error("cannot create a folder in " + escape_controls(parent_->shown().string()) +
                             ": the run is stopping");
  for (int attempt = 0;; ++attempt) {
    name_ = std::string(prefix) + detail::random_token();
    // 0700 narrowed by the umask is at most 0700; with a default ACL, the
    // group bits are the ACL's mask, and clear they let no entry in.
    if (::mkdirat(parent_->fd(), name_.c_str(), S_IRWXU) == 0) break;
    if (errno != EEXIST || attempt == 99)
      throw sys_error("cannot create", output.empty() ? parent_->shown() / name_ : output, errno);
  }
  const fs::path shown = parent_->shown() / name_;
  const fs::path refused_as = output.empty() ? shown : output;
  // Another account may have put something else at the name since: what
  // is opened must be a folder of the user's that nobody else may write.
  // On a file system that keeps no owners or modes of its own, which shows
  // its mount's instead, no folder can show that, nor another account's
  // hand: there the folder made is taken as it is, on the parent's file
  // system, as a run without the check would, once the run can make a file
  // in it. Where it cannot (a full drive; a mount that shows every file as
  // another account's and keeps the modes, so the user may not write what
  // they made), nobody changed anything: that is said as it is, and the
  // folder made goes again.
  Fd fd(::openat(parent_->fd(), name_.c_str(), detail::FOLDER_FLAGS | O_NOFOLLOW));
  struct stat st {};
  struct stat above {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) throw FolderChanged(refused_as);
  if (!_users_alone(st)) {
    if (::fstat(parent_->fd(), &above) != 0 || st.st_dev != above.st_dev) throw FolderChanged(refused_as);
    // A file system that keeps owners shows a folder the user made as the
    // user's alone: this one was put there by another account.
    if (owners_by_kind(parent_->fd()) == OwnersByKind::kept) throw FolderChanged(refused_as);
    FileSystemVerdicts own;
    FileSystemVerdicts& judged = verdicts != nullptr ? *verdicts : own;
    const OwnersProbe inside = judged.probe(fd.get());
    if (inside.shows == OwnersProbe::kept) throw FolderChanged(refused_as);
    if (inside.shows == OwnersProbe::failed) {
      // Whether the file system keeps owners is asked beside it then.
      const OwnersProbe beside = judged.probe(parent_->fd());
      if (beside.shows == OwnersProbe::kept) throw FolderChanged(refused_as);
      if (_still_at(parent_->fd(), name_, st)) ::unlinkat(parent_->fd(), name_.c_str(), AT_REMOVEDIR);
      const int e = inside.error;
      if ((e == EACCES || e == EPERM) && st.st_uid != ::geteuid()) throw MadeAsAnothers(e, refused_as, st.st_uid);
      throw sys_error("cannot create", refused_as, e);
    }
  }
  try {
    folder_ = OpenFolder::adopt(fd.release(), shown, parent_->files());
    on_stop_ = std::make_unique<RemovedOnStop>(parent_->fd(), name_, shown, RemovedOnStop::Entry::folder);
  } catch (...) {
    // Not left behind: the folder made, empty, while its name holds it.
    if (_still_at(parent_->fd(), name_, st)) ::unlinkat(parent_->fd(), name_.c_str(), AT_REMOVEDIR);
    throw;
  }
}

TemporaryFolder::~TemporaryFolder() {
  struct stat named {};
  struct stat held {};
  if (::fstatat(parent_->fd(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(folder_->fd(), &held) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    ::unlinkat(parent_->fd(), name_.c_str(), AT_REMOVEDIR);
}

}  // namespace quillomark::core
