#include "core/file_checks.hpp"

#include <fcntl.h>
#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/escape_controls.hpp"
#include "core/paths.hpp"

namespace quillomark::core {

namespace fs = std::filesystem;

namespace {

FileKind _kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISFIFO(mode)) return FileKind::fifo;
  if (S_ISCHR(mode)) return FileKind::character_device;
  if (S_ISBLK(mode)) return FileKind::block_device;
  if (S_ISSOCK(mode)) return FileKind::socket;
  return FileKind::other;
}

// The messages end up in the tools' error lines: the path is escaped there.
std::string _input_message(const fs::path& path, FileKind kind) {
  if (kind == FileKind::missing) return "파일 없음: " + escape_controls(path.string());
  return "일반 파일이 아님 (" + std::string(file_kind_name(kind)) + "): " + escape_controls(path.string());
}

std::string _output_message(const fs::path& path, OutputRefused::Reason reason, FileKind kind) {
  if (reason == OutputRefused::Reason::names_an_input)
    return "출력이 입력 파일과 같음: " + escape_controls(path.string());
  return "출력 경로가 일반 파일이 아님 (" + std::string(file_kind_name(kind)) + "): " + escape_controls(path.string());
}

}  // namespace

FileKind file_kind(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileKind::missing;
  return _kind_of(st.st_mode);
}

std::string_view file_kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::missing: return "없음";
    case FileKind::regular: return "파일";
    case FileKind::directory: return "폴더";
    case FileKind::fifo: return "FIFO";
    case FileKind::character_device:
    case FileKind::block_device: return "장치";
    case FileKind::socket: return "소켓";
    case FileKind::other: return "특수 파일";
  }
  return "특수 파일";
}

InputRefused::InputRefused(fs::path path, FileKind kind)
    : std::runtime_error(_input_message(path, kind)), path_(std::move(path)), kind_(kind) {}

void require_regular_input(const fs::path& path) {
  const FileKind kind = file_kind(path);
  if (kind != FileKind::regular) throw InputRefused(path, kind);
}

InputFile::InputFile(const fs::path& path) {
  // Refused before opening: opening a device can already do something.
  const FileKind kind = file_kind(path);
  if (kind != FileKind::regular && kind != FileKind::missing) throw InputRefused(path, kind);
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    const int e = errno;
    throw std::runtime_error("cannot open " + escape_controls(path.string()) + ": " + std::strerror(e));
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    const FileKind kind = _kind_of(st.st_mode);
    ::close(fd_);
    fd_ = -1;
    throw InputRefused(path, kind);
  }
  // Reads of a regular file never block; the flag only mattered for the open.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

InputFile::InputFile(InputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

int InputFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

OutputRefused::OutputRefused(fs::path path, Reason reason, FileKind kind)
    : std::runtime_error(_output_message(path, reason, kind)), path_(std::move(path)), reason_(reason), kind_(kind) {}

void check_output_target(const fs::path& output, const std::vector<fs::path>& inputs) {
  // A name ending in "/", "." or ".." names a folder, whatever is there or
  // not yet: refused now, before a writer makes the folders of its path
  // for it, as the write itself would refuse it.
  const std::string text = output.string();
  const std::size_t slash = text.rfind('/');
  const std::string_view last = std::string_view(text).substr(slash == std::string::npos ? 0 : slash + 1);
  if (last.empty() || last == "." || last == "..")
    throw OutputRefused(output, OutputRefused::Reason::not_a_plain_target, FileKind::directory);
  check_output_target_at(AT_FDCWD, text, output, inputs);
}

void check_output_target_at(int folder, const std::string& name, const fs::path& shown,
                            const std::vector<fs::path>& inputs) {
  struct stat out {};
  if (::fstatat(folder, name.c_str(), &out, 0) != 0) return;  // nothing there yet (or a dangling link)
  if (!S_ISREG(out.st_mode))
    throw OutputRefused(shown, OutputRefused::Reason::not_a_plain_target, _kind_of(out.st_mode));
  for (const fs::path& input : inputs) {
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      throw OutputRefused(shown, OutputRefused::Reason::names_an_input, FileKind::regular);
  }
}

std::string child_path(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = fs::current_path() / path;
  return absolute.string();
}

fs::path work_folder(const char* variable_value) {
  if (variable_value == nullptr || *variable_value == '\0') return fs::path(WORK_FOLDER);
  return fs::path(variable_value);
}

fs::path work_folder() { return work_folder(std::getenv(std::string(WORK_FOLDER_VARIABLE).c_str())); }

namespace {

// A record of the system's accounts (passwd) or groups (group), with the
// buffer its strings live in.
template <class Entry>
struct Record {
  Entry entry{};
  std::vector<char> strings;
};

// The record `lookup` gives, its strings in a buffer grown until they fit:
// `lookup` is one of the reentrant calls without its key (getpwuid_r or
// getgrgid_r bound to one; getpwent_r or getgrent_r, the next record of the
// whole list). None when there is no such record or the list has ended;
// `failed` is set when the system could not answer (a list read part way).
template <class Entry, class Lookup>
std::optional<Record<Entry>> _record(Lookup lookup, bool* failed = nullptr) {
  Record<Entry> r;
  r.strings.resize(16384);
  Entry* found = nullptr;
  int status = 0;
  while ((status = lookup(&r.entry, r.strings.data(), r.strings.size(), &found)) == ERANGE &&
         r.strings.size() < (1u << 24))
    r.strings.resize(r.strings.size() * 4);
  if (found != nullptr) return r;
  // A keyed lookup that finds nothing answers 0 (or ENOENT), a list its end
  // with ENOENT.
  if (failed != nullptr && status != 0 && status != ENOENT) *failed = true;
  return std::nullopt;
}

// Calls `visit` with every record of the list that `rewind`, `next` and
// `close` read (setgrent, getgrent_r, endgrent). False when the list could
// not be read to its end: a record left unread may be the one that matters.
template <class Entry, class Visit>
bool _every_record(void (*rewind)(), int (*next)(Entry*, char*, std::size_t, Entry**), void (*close)(), Visit visit) {
  bool failed = false;
  rewind();
  while (const std::optional<Record<Entry>> r = _record<Entry>(next, &failed)) visit(r->entry);
  close();
  return !failed;
}

// The private group of the user running the tool, if the user has one:
// the user's primary group, named like the user, with nobody else in it,
// as a member or as another account's primary group. Desktop systems give
// each user such a group and a umask of 002, so every folder the user
// makes is writable by it; a group no one else is in is no other account
// (ssh on Debian accepts the folders above a key on the same ground).
std::optional<gid_t> _private_group() {
  const uid_t uid = ::geteuid();
  const std::optional<Record<passwd>> user =
      _record<passwd>([uid](passwd* e, char* s, std::size_t n, passwd** f) { return ::getpwuid_r(uid, e, s, n, f); });
  if (!user) return std::nullopt;
  const gid_t gid = user->entry.pw_gid;
  const std::string name = user->entry.pw_name;
  // A record of the gid names the accounts it gives the gid to: each must be
  // named like the user and list nobody else. Every record counts, not
  // only the first one a lookup by gid finds: a second one (groupadd -o)
  // gives the same gid to its own members. The lookup by gid still counts
  // too, for a directory whose groups cannot be listed.
  bool named_like_user = false;
  bool shared = false;
  auto check = [&](const group& g) {
    if (g.gr_gid != gid) return;
    if (name == g.gr_name) {
      named_like_user = true;
    } else {
      shared = true;  // another group under the user's gid
    }
    for (char** member = g.gr_mem; member != nullptr && *member != nullptr; ++member)
      if (name != *member) shared = true;
  };
  const std::optional<Record<group>> first =
      _record<group>([gid](group* e, char* s, std::size_t n, group** f) { return ::getgrgid_r(gid, e, s, n, f); });
  if (!first) return std::nullopt;
  check(first->entry);
  if (!_every_record<group>(::setgrent, ::getgrent_r, ::endgrent, check)) return std::nullopt;
  // Another account whose primary group it is can write there as well.
  auto primary_of_another = [&](const passwd& other) {
    if (other.pw_gid == gid && other.pw_uid != uid) shared = true;
  };
  if (!_every_record<passwd>(::setpwent, ::getpwent_r, ::endpwent, primary_of_another)) return std::nullopt;
  if (shared || !named_like_user) return std::nullopt;
  return gid;
}

// One entry of an access ACL, in the layout the kernel gives it under
// "system.posix_acl_access" (linux/posix_acl_xattr.h: a version, then
// entries of a tag, the permissions and the account or group, all little
// endian).
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
};

// The access ACL of the folder open at `fd`: no entries when it has none
// (or its file system keeps none), none when it cannot be read or is not
// in the kernel's layout. Read through /proc, which leads to the very
// folder held: the descriptors the check holds are O_PATH ones, which the
// f*xattr calls refuse.
std::optional<std::vector<AclEntry>> _access_acl(int fd) {
  constexpr const char* ACCESS_ACL_ATTRIBUTE = "system.posix_acl_access";
  const std::string held = "/proc/self/fd/" + std::to_string(fd);
  std::vector<unsigned char> value;
  for (;;) {
    const ssize_t size = ::getxattr(held.c_str(), ACCESS_ACL_ATTRIBUTE, nullptr, 0);
    if (size < 0 && (errno == ENODATA || errno == ENOTSUP)) return std::vector<AclEntry>{};
    if (size < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(held.c_str(), ACCESS_ACL_ATTRIBUTE, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno == ENODATA) return std::vector<AclEntry>{};
    if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew in between
  }
  constexpr std::size_t HEADER = sizeof(posix_acl_xattr_header);
  constexpr std::size_t ENTRY = sizeof(posix_acl_xattr_entry);
  if (value.size() < HEADER || (value.size() - HEADER) % ENTRY != 0) return std::nullopt;
  auto le16 = [&](std::size_t at) { return static_cast<std::uint16_t>(value[at] | (value[at + 1] << 8)); };
  auto le32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(le16(at) | (static_cast<std::uint32_t>(le16(at + 2)) << 16));
  };
  if (le32(0) != POSIX_ACL_XATTR_VERSION) return std::nullopt;
  std::vector<AclEntry> entries;
  for (std::size_t at = HEADER; at < value.size(); at += ENTRY)
    entries.push_back({le16(at), le16(at + 2), le32(at + 4)});
  return entries;
}

// Whether accounts other than a folder's owner may write it, whatever
// grants it: the mode bits (all may, or its group may), or a user or group
// its access ACL names. The user's private group is no other account; the
// accounts are looked up once per work folder, and only for a folder its
// group bits let write.
class OthersMayWrite {
 public:
  // `fd`: the folder, held (O_PATH will do); `st`: its status.
  bool operator()(int fd, const struct stat& st) {
    if ((st.st_mode & S_IWOTH) != 0) return true;
    // With an ACL the group bits are its mask, which bounds every entry but
    // the owner's and others': no write there, no one else may write.
    if ((st.st_mode & S_IWGRP) == 0) return false;
    const std::optional<std::vector<AclEntry>> acl = _access_acl(fd);
    if (!acl) return true;  // what it grants is unknown
    if (acl->empty()) return !_is_private(st.st_gid);
    std::uint16_t mask = ACL_READ | ACL_WRITE | ACL_EXECUTE;
    for (const AclEntry& e : *acl)
      if (e.tag == ACL_MASK) mask = e.perm;
    for (const AclEntry& e : *acl) {
      const bool writes = (e.perm & mask & ACL_WRITE) != 0;
      switch (e.tag) {
        case ACL_USER_OBJ:
        case ACL_MASK: break;
        // Root may write anywhere; the user is no other account.
        case ACL_USER:
          if (writes && e.id != ::geteuid() && e.id != 0) return true;
          break;
        case ACL_GROUP_OBJ:
          if (writes && !_is_private(st.st_gid)) return true;
          break;
        case ACL_GROUP:
          if (writes && !_is_private(e.id)) return true;
          break;
        case ACL_OTHER:
          if ((e.perm & ACL_WRITE) != 0) return true;
          break;
        default: return true;  // an entry of a kind unknown here
      }
    }
    return false;
  }

 private:
  bool _is_private(gid_t gid) {
    if (!private_group_) private_group_ = _private_group();
    return *private_group_ == gid;
  }

  std::optional<std::optional<gid_t>> private_group_;
};

// Whether nobody but the user and root can change what a folder holds
// (rename, remove or replace an entry): the rule ssh applies to the folders
// above a key. A sticky folder of root's (/tmp) passes though everyone may
// write it: there only an entry's owner may move or remove it. A folder
// its group may write passes when that group is the user's private group
// and its ACL lets no one else write.
bool _changed_only_by_us(int fd, const struct stat& st, OthersMayWrite& others_may_write) {
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & S_ISVTX) != 0 && st.st_uid == 0) return true;
  return !others_may_write(fd, st);
}

// Where the folder open at `fd` is now, for a message.
std::string _where(int fd) {
  std::error_code ec;
  const fs::path at = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  return escape_controls(ec ? std::string("?") : at.string());
}

// A refusal of a work folder that another of the user's own would not
// meet: the line names the way on, a folder of the user's own through the
// variable. On a machine shared by several accounts, the default folder is
// whoever's made it first.
WorkFolderRefused _refused_with_way_on(const std::string& message) {
  return WorkFolderRefused(message + " — 환경 변수 " + std::string(WORK_FOLDER_VARIABLE) +
                           " 로 자기 폴더를 지정하세요 (예: " + std::string(WORK_FOLDER_VARIABLE) +
                           "=$HOME/.quillomark-work)");
}

}  // namespace

std::shared_ptr<const OpenFolder> open_work_folder(const fs::path& folder, bool create) {
  const std::string name = escape_controls(folder.string());
  // The folder is where programs started from different places meet (the
  // helper application reads the reports the tools leave there): a relative
  // name would mean another folder to each of them, and would be made in
  // whatever folder a tool happened to start in.
  if (!folder.is_absolute()) throw WorkFolderRefused("작업 폴더가 절대 경로가 아님 (사용 거부): " + name);

  // Another account that can change a folder above the work folder can
  // swap the work folder for one of its own during a run, and read or
  // choose what the run writes there.
  std::string changeable;
  OthersMayWrite others_may_write;
  const OpenFolder::FolderCheck above_is_ours = [&](int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (_changed_only_by_us(fd, st, others_may_write)) return 0;
    changeable = _where(fd);
    return EPERM;
  };
  auto refused_above = [&] {
    return _refused_with_way_on("작업 폴더 위의 폴더를 다른 사용자가 바꿀 수 있음 (" + changeable +
                                ", 사용 거부): " + name);
  };

  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::size_t slash = text.rfind('/');
  const std::string last = text.substr(slash + 1);
  // "/", or a name ending in "." or "..": the folder the lookup reaches.
  const bool plain = !last.empty() && last != "." && last != "..";

  std::shared_ptr<const OpenFolder> above;
  try {
    above = OpenFolder::open(plain ? text.substr(0, slash + 1) : text, above_is_ours);
  } catch (const std::system_error& e) {
    if (!changeable.empty()) throw refused_above();
    const int reason = e.code().value();
    if (reason == ENOENT && !create) throw WorkFolderRefused("작업 폴더 없음: " + name);
    if (reason == ENOENT)
      throw _refused_with_way_on("작업 폴더를 만들 수 없음: " + name + ": " + std::strerror(reason));
    // A folder link on the way that the protected-symlink rule would not
    // follow ends here too (EACCES).
    throw _refused_with_way_on("작업 폴더를 열 수 없음 (" + std::string(std::strerror(reason)) + "): " + name);
  }
  int fd = -1;
  if (plain) {
    if (above_is_ours(above->fd()) != 0) throw refused_above();
    // Made private from the start: no moment where others could plant
    // something inside.
    if (create && ::mkdirat(above->fd(), last.c_str(), 0700) != 0 && errno != EEXIST)
      throw _refused_with_way_on("작업 폴더를 만들 수 없음: " + name + ": " + std::strerror(errno));
    fd = ::openat(above->fd(), last.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) throw WorkFolderRefused("작업 폴더 없음: " + name);
      throw _refused_with_way_on("작업 폴더를 열 수 없음 (" + std::string(std::strerror(errno)) + "): " + name);
    }
  } else {
    fd = ::fcntl(above->fd(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (fd < 0) throw WorkFolderRefused("작업 폴더를 열 수 없음 (" + std::string(std::strerror(errno)) + "): " + name);
  }
  // What is checked is what was opened, and what the run will use.
  std::shared_ptr<const OpenFolder> held = OpenFolder::adopt(fd, folder);
  struct stat st {};
  if (::fstat(held->fd(), &st) != 0)
    throw WorkFolderRefused("작업 폴더를 열 수 없음 (" + std::string(std::strerror(errno)) + "): " + name);
  if (S_ISLNK(st.st_mode)) throw _refused_with_way_on("작업 폴더가 심볼릭 링크임 (사용 거부): " + name);
  if (!S_ISDIR(st.st_mode)) throw _refused_with_way_on("작업 폴더가 폴더가 아님 (사용 거부): " + name);
  if (st.st_uid != ::geteuid()) throw _refused_with_way_on("작업 폴더의 소유자가 다름 (사용 거부): " + name);
  // Its group may write it when that is the user's private group, as for
  // the folders above: a folder the user made with mkdir under a umask of
  // 002 is as private as the one made here (0700).
  if (others_may_write(held->fd(), st))
    throw _refused_with_way_on("작업 폴더에 다른 사용자가 쓸 수 있음 (사용 거부): " + name);
  return held;
}

std::optional<std::string> name_in_folder(const std::string& path, const fs::path& folder) {
  const fs::path normal(normalize_path(path));
  std::string name = normal.filename().string();
  if (name.empty() || name == "." || name == ".." || normal.parent_path().string() != normalize_path(folder.string()))
    return std::nullopt;
  return name;
}

fs::path private_work_folder(const fs::path& folder, bool create) {
  open_work_folder(folder, create);
  return folder;
}

}  // namespace quillomark::core
