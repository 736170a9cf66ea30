#include "core/file_checks.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gshadow.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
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

// A name for messages: an account's or a group's, or its number where the
// system has no record of it.
std::string _user_name(uid_t uid) {
  const std::optional<Record<passwd>> r =
      _record<passwd>([uid](passwd* e, char* s, std::size_t n, passwd** f) { return ::getpwuid_r(uid, e, s, n, f); });
  return escape_controls(r ? std::string(r->entry.pw_name) : std::to_string(uid));
}

std::string _group_name(gid_t gid) {
  const std::optional<Record<group>> r =
      _record<group>([gid](group* e, char* s, std::size_t n, group** f) { return ::getgrgid_r(gid, e, s, n, f); });
  return escape_controls(r ? std::string(r->entry.gr_name) : std::to_string(gid));
}

// Whether a group password lets in whoever knows it: newgrp asks anyone
// who is no member for it. An empty or locked one ("!", "*") lets nobody
// in, and neither does the group file's "x", which only points to the
// shadow file.
bool _password_lets_in(const char* password) {
  if (password == nullptr || *password == '\0' || *password == '!' || *password == '*') return false;
  return std::string_view(password) != "x";
}

// The file that holds the groups' shadow records: more members, the
// administrators (who may add members) and the password of each group.
constexpr const char* SHADOW_GROUP_FILE = "/etc/gshadow";

// Whether this process can read the shadow group file: only root and the
// group shadow may. The system's lookup answers "no record" either way,
// so an unreadable file is told apart here. A missing one hides nothing.
bool _shadow_groups_readable() {
  const int fd = ::open(SHADOW_GROUP_FILE, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  return errno == ENOENT;
}

// The user's primary group and whether it is the user's alone.
struct UsersGroup {
  std::optional<gid_t> gid;              // none: the user's account has no record
  std::optional<std::string> not_alone;  // why it is not the user's alone; none: it is
};

// The private group of the user running the tool, if the user has one:
// the user's primary group, named like the user, with nobody else in it,
// as a member, an administrator, another account's primary group or
// someone who knows its password. Desktop systems give each user such a
// group and a umask of 002, so every folder the user makes is writable by
// it; a group no one else is in is no other account (ssh on Debian accepts
// the folders above a key on the same ground). What cannot be shown
// private is not: a list read part way, or a shadow record this process
// may not read, may hold the account that matters. The first reason found
// is kept for the refusal.
UsersGroup _users_group() {
  const uid_t uid = ::geteuid();
  const std::optional<Record<passwd>> user =
      _record<passwd>([uid](passwd* e, char* s, std::size_t n, passwd** f) { return ::getpwuid_r(uid, e, s, n, f); });
  if (!user) return {std::nullopt, "사용자 계정 기록이 없음"};
  const gid_t gid = user->entry.pw_gid;
  const std::string name = user->entry.pw_name;
  std::optional<std::string> why;
  auto found = [&](std::string reason) {
    if (!why) why = std::move(reason);
  };
  // A record of the gid names the accounts it gives the gid to: each must be
  // named like the user and list nobody else. Every record counts, not
  // only the first one a lookup by gid finds: a second one (groupadd -o)
  // gives the same gid to its own members. The lookup by gid still counts
  // too, for a directory whose groups cannot be listed.
  bool named_like_user = false;
  std::optional<std::string> group_password;  // of the record named like the user
  std::vector<std::string> other_groups, other_members;
  auto check = [&](const group& g) {
    if (g.gr_gid != gid) return;
    if (name == g.gr_name) {
      named_like_user = true;
      if (!group_password) group_password = g.gr_passwd != nullptr ? g.gr_passwd : "";
    } else {
      other_groups.push_back(g.gr_name);  // another group under the user's gid
    }
    for (char** member = g.gr_mem; member != nullptr && *member != nullptr; ++member)
      if (name != *member) other_members.push_back(*member);
  };
  const std::optional<Record<group>> first =
      _record<group>([gid](group* e, char* s, std::size_t n, group** f) { return ::getgrgid_r(gid, e, s, n, f); });
  if (!first) return {gid, "그룹 기록이 없음"};
  check(first->entry);
  const bool listed = _every_record<group>(::setgrent, ::getgrent_r, ::endgrent, check);
  if (!named_like_user) found("이름이 사용자 이름과 다름");
  for (const std::string& other : other_groups) found("같은 gid 의 다른 그룹 " + escape_controls(other));
  for (const std::string& member : other_members) found("다른 구성원 " + escape_controls(member));
  if (!listed) found("그룹 목록을 끝까지 읽을 수 없음");
  // Another account whose primary group it is can write there as well.
  auto primary_of_another = [&](const passwd& other) {
    if (other.pw_gid == gid && other.pw_uid != uid) found("계정 " + escape_controls(other.pw_name) + " 의 기본 그룹");
  };
  if (!_every_record<passwd>(::setpwent, ::getpwent_r, ::endpwent, primary_of_another))
    found("계정 목록을 끝까지 읽을 수 없음");
  // The shadow record of the group: newgrp takes its members (not the
  // group file's) and its password, and its administrators may add
  // members. Looked up by the group's name, as newgrp does.
  bool failed = false;
  const std::optional<Record<sgrp>> shadow = _record<sgrp>(
      [&](sgrp* e, char* s, std::size_t n, sgrp** f) { return ::getsgnam_r(name.c_str(), e, s, n, f); }, &failed);
  if (shadow) {
    for (char** member = shadow->entry.sg_mem; member != nullptr && *member != nullptr; ++member)
      if (name != *member) found(std::string(SHADOW_GROUP_FILE) + " 의 구성원 " + escape_controls(*member));
    for (char** admin = shadow->entry.sg_adm; admin != nullptr && *admin != nullptr; ++admin)
      if (name != *admin) found(std::string(SHADOW_GROUP_FILE) + " 의 관리자 " + escape_controls(*admin));
    if (_password_lets_in(shadow->entry.sg_passwd))
      found(std::string(SHADOW_GROUP_FILE) + " 의 그룹 암호 (아는 사람은 newgrp 로 들어올 수 있음)");
  } else if (group_password && _password_lets_in(group_password->c_str())) {
    found("그룹 암호 (아는 사람은 newgrp 로 들어올 수 있음)");
  }
  if (failed || !_shadow_groups_readable())
    found(std::string(SHADOW_GROUP_FILE) + " 을 읽을 수 없어 다른 구성원이 없는지 알 수 없음");
  return {gid, why};
}

// One entry of an ACL, in the layout the kernel gives it under
// "system.posix_acl_access" and "system.posix_acl_default"
// (linux/posix_acl_xattr.h: a version, then entries of a tag, the
// permissions and the account or group, all little endian).
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
};

constexpr const char* ACCESS_ACL_ATTRIBUTE = "system.posix_acl_access";
// The ACL a folder gives what is made in it: a file made there takes its
// entries as its own access ACL, whatever the umask.
constexpr const char* DEFAULT_ACL_ATTRIBUTE = "system.posix_acl_default";

// The ACL `attribute` of the folder open at `fd`: no entries when it has
// none (or its file system keeps none), none when it cannot be read or is
// not in the kernel's layout. Read through /proc, which leads to the very
// folder held: the descriptors the check holds are O_PATH ones, which the
// f*xattr calls refuse.
std::optional<std::vector<AclEntry>> _acl(int fd, const char* attribute) {
  const std::string held = "/proc/self/fd/" + std::to_string(fd);
  std::vector<unsigned char> value;
  for (;;) {
    const ssize_t size = ::getxattr(held.c_str(), attribute, nullptr, 0);
    if (size < 0 && (errno == ENODATA || errno == ENOTSUP)) return std::vector<AclEntry>{};
    if (size < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(held.c_str(), attribute, value.data(), value.size());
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

// An ACL entry's permissions as getfacl writes them ("rwx", "r-x").
std::string _perms(std::uint16_t perm) {
  return {(perm & ACL_READ) != 0 ? 'r' : '-', (perm & ACL_WRITE) != 0 ? 'w' : '-',
          (perm & ACL_EXECUTE) != 0 ? 'x' : '-'};
}

// One thing that lets an account other than the user (or root, who may
// write anywhere) write a folder or what is made in it, and what takes it
// back.
struct WriteGrant {
  enum class Undo {
    mode_bits,    // chmod: the mode bits, or the access ACL's group or mask
    access_acl,   // setfacl -b: an entry of the access ACL
    default_acl,  // setfacl -k: an entry of the default ACL
  };
  std::string what;
  Undo undo;
};

// What lets accounts other than a folder's owner write it, whatever grants
// it: the mode bits (all may, or its group may), a user or group its
// access ACL names and, for the work folder, its default ACL, which every
// file and folder made there takes as its own. The user's private group is
// no other account; the accounts are looked up once per work folder, and
// only where a group may write.
class WriteGrants {
 public:
  // `fd`: the folder, held (O_PATH will do); `st`: its status; `made_in`:
  // whether what a run makes is made in it (its default ACL counts).
  std::vector<WriteGrant> operator()(int fd, const struct stat& st, bool made_in) {
    std::vector<WriteGrant> grants;
    using Undo = WriteGrant::Undo;
    if ((st.st_mode & S_IWOTH) != 0) grants.push_back({"모드 비트 o+w (모든 사용자)", Undo::mode_bits});
    // With an ACL the group bits are its mask, which bounds every entry but
    // the owner's and others': no write there, no one else may write.
    if ((st.st_mode & S_IWGRP) != 0) {
      const std::optional<std::vector<AclEntry>> acl = _acl(fd, ACCESS_ACL_ATTRIBUTE);
      if (!acl) {
        grants.push_back({"읽을 수 없는 접근 ACL", Undo::access_acl});  // what it grants is unknown
      } else if (acl->empty()) {
        if (const std::optional<std::string> why = _not_alone(st.st_gid))
          grants.push_back({"모드 비트 g+w (그룹 " + _group_name(st.st_gid) + ": " + *why + ")", Undo::mode_bits});
      } else {
        _acl_grants(*acl, st.st_gid, false, grants);
      }
    }
    if (made_in) {
      const std::optional<std::vector<AclEntry>> acl = _acl(fd, DEFAULT_ACL_ATTRIBUTE);
      // A file made there belongs to the folder's group when the folder is
      // set-group-ID, else to the group the run has.
      const gid_t group_of_new = (st.st_mode & S_ISGID) != 0 ? st.st_gid : ::getegid();
      if (!acl) {
        grants.push_back({"읽을 수 없는 기본 ACL", Undo::default_acl});
      } else {
        _acl_grants(*acl, group_of_new, true, grants);
      }
    }
    return grants;
  }

 private:
  // Why `gid` is not the user's private group; none when it is.
  std::optional<std::string> _not_alone(gid_t gid) {
    if (!users_group_) users_group_ = _users_group();
    if (users_group_->gid != gid) return std::string("사용자의 기본 그룹이 아님");
    return users_group_->not_alone;
  }

  // The entries of `acl` that let another account write: a user's or a
  // group's within the mask, and (in a default ACL, which gives files their
  // mode bits too) others'. The access ACL's others are its mode bits,
  // reported with them. `owning_group`: the group its group entry is for.
  void _acl_grants(const std::vector<AclEntry>& acl, gid_t owning_group, bool is_default,
                   std::vector<WriteGrant>& grants) {
    using Undo = WriteGrant::Undo;
    const std::string kind = is_default ? "기본 ACL 항목 default:" : "접근 ACL 항목 ";
    const Undo named = is_default ? Undo::default_acl : Undo::access_acl;
    std::uint16_t mask = ACL_READ | ACL_WRITE | ACL_EXECUTE;
    for (const AclEntry& e : acl)
      if (e.tag == ACL_MASK) mask = e.perm;
    for (const AclEntry& e : acl) {
      const bool writes = (e.perm & mask & ACL_WRITE) != 0;
      switch (e.tag) {
        case ACL_USER_OBJ:
        case ACL_MASK: break;
        // Root may write anywhere; the user is no other account.
        case ACL_USER:
          if (writes && e.id != ::geteuid() && e.id != 0)
            grants.push_back({kind + "user:" + _user_name(e.id) + ":" + _perms(e.perm), named});
          break;
        case ACL_GROUP_OBJ:
          if (!writes) break;
          if (const std::optional<std::string> why = _not_alone(owning_group))
            grants.push_back(
                {kind + "group::" + _perms(e.perm) + " (그룹 " + _group_name(owning_group) + ": " + *why + ")",
                 is_default ? Undo::default_acl : Undo::mode_bits});
          break;
        case ACL_GROUP:
          if (!writes) break;
          if (const std::optional<std::string> why = _not_alone(e.id))
            grants.push_back({kind + "group:" + _group_name(e.id) + ":" + _perms(e.perm) + " (" + *why + ")", named});
          break;
        case ACL_OTHER:
          if (is_default && (e.perm & ACL_WRITE) != 0) grants.push_back({kind + "other::" + _perms(e.perm), named});
          break;
        default:  // an entry of a kind unknown here
          grants.push_back({std::string("알 수 없는 ") + (is_default ? "기본" : "접근") + " ACL 항목", named});
      }
    }
  }

  std::optional<UsersGroup> users_group_;
};

// A word the shell takes as it is: a path in a command the user may copy.
std::string _shell_word(const std::string& text) {
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
  });
  if (plain) return text;
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What lets others write the folder `shown` and the commands that take it
// back, for a refusal: " — 쓰기를 허용하는 것: … — 되돌리기: …". The work
// folder itself loses its ACLs (setfacl -b, or -k for the default one
// alone) and is made owner-only (chmod 700), as the tools make it; setfacl
// goes first, since -b gives the group bits back from the ACL's group
// entry. A folder above it, which others may need to pass through and
// whose ACL may serve them, only loses its group's and others' write
// (chmod go-w): with an ACL the group bits are its mask, which then lets
// no entry write.
std::string _grants_and_undo(const std::vector<WriteGrant>& grants, const std::string& shown, bool work_itself) {
  using Undo = WriteGrant::Undo;
  auto any = [&](Undo undo) {
    return std::any_of(grants.begin(), grants.end(), [&](const WriteGrant& g) { return g.undo == undo; });
  };
  std::string what;
  for (const WriteGrant& g : grants) what += (what.empty() ? "" : "; ") + g.what;
  const std::string folder = _shell_word(shown);
  std::vector<std::string> undo;
  if (work_itself && any(Undo::access_acl)) undo.push_back("setfacl -b " + folder);  // the default ACL with it
  if (any(Undo::default_acl) && !any(Undo::access_acl)) undo.push_back("setfacl -k " + folder);
  if (any(Undo::mode_bits) || any(Undo::access_acl))
    undo.push_back((work_itself ? "chmod 700 " : "chmod go-w ") + folder);
  std::string commands;
  for (const std::string& command : undo) commands += (commands.empty() ? "" : "; ") + command;
  return " — 쓰기를 허용하는 것: " + what + " — 되돌리기: " + commands;
}

// Where the folder open at `fd` is now (empty when unknown).
fs::path _where(int fd) {
  std::error_code ec;
  fs::path at = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  return ec ? fs::path() : at;
}

// Whether `path` is `folder` or lies inside it, as spelled or with the
// links of what exists resolved.
bool _at_or_under(const fs::path& path, const fs::path& folder) {
  auto spellings = [](const fs::path& p) {
    std::vector<std::string> forms{normalize_path(p.string())};
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(p, ec);
    if (!ec) forms.push_back(normalize_path(resolved.string()));
    return forms;
  };
  for (const std::string& p : spellings(path))
    for (const std::string& f : spellings(folder))
      if (p == f || p.starts_with(f.ends_with('/') ? f : f + "/")) return true;
  return false;
}

// A refusal of a work folder that another of the user's own would not
// meet: the line names the way on, a folder of the user's own through the
// variable, with an example the tools would make owner-only. On a machine
// shared by several accounts, the default folder is whoever's made it
// first. The example is never a folder the refusal names (`refused`, the
// work folder and any folder above it that is refused) nor one inside it:
// $HOME/.quillomark-work, else a folder of the user's own in /tmp, else
// none.
WorkFolderRefused _refused_with_way_on(const std::string& message, const std::vector<fs::path>& refused) {
  const char* home = std::getenv("HOME");
  const std::string in_tmp = "/tmp/quillomark-" + std::to_string(::geteuid());
  const std::pair<std::string, fs::path> examples[] = {
      // Where the shell puts it; unknown without an absolute HOME.
      {"$HOME/.quillomark-work", home != nullptr && *home == '/' ? fs::path(home) / ".quillomark-work" : fs::path()},
      {in_tmp, in_tmp},
  };
  std::string way_on = " — 환경 변수 " + std::string(WORK_FOLDER_VARIABLE) + " 로 자기 폴더를 지정하세요";
  for (const auto& [shown, at] : examples) {
    if (!at.empty() && std::any_of(refused.begin(), refused.end(),
                                   [&](const fs::path& r) { return !r.empty() && _at_or_under(at, r); }))
      continue;
    way_on += " (예: " + std::string(WORK_FOLDER_VARIABLE) + "=" + shown + ")";
    break;
  }
  return WorkFolderRefused(message + way_on);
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
  // choose what the run writes there. So nobody but the user and root may
  // change what such a folder holds (rename, remove or replace an entry):
  // the rule ssh applies to the folders above a key. A sticky folder of root's (/tmp) passes though
  // everyone may write it: there only an entry's owner may move or remove
  // it. A folder its group may write passes when that group is the user's
  // private group and its ACL lets no one else write.
  std::optional<fs::path> changeable;
  std::vector<WriteGrant> changeable_grants;
  WriteGrants write_grants;
  const OpenFolder::FolderCheck above_is_ours = [&](int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (st.st_uid == 0 || st.st_uid == ::geteuid()) {
      if ((st.st_mode & S_ISVTX) != 0 && st.st_uid == 0) return 0;
      changeable_grants = write_grants(fd, st, false);
      if (changeable_grants.empty()) return 0;
    }
    changeable = _where(fd);
    return EPERM;
  };
  auto refused_above = [&] {
    const std::string shown = changeable->empty() ? "?" : escape_controls(changeable->string());
    return _refused_with_way_on(
        "작업 폴더 위의 폴더를 다른 사용자가 바꿀 수 있음 (" + shown + ", 사용 거부): " + name +
            (changeable_grants.empty() ? "" : _grants_and_undo(changeable_grants, shown, false)),
        {folder, *changeable});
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
    if (changeable) throw refused_above();
    const int reason = e.code().value();
    if (reason == ENOENT && !create) throw WorkFolderRefused("작업 폴더 없음: " + name);
    if (reason == ENOENT)
      throw _refused_with_way_on("작업 폴더를 만들 수 없음: " + name + ": " + std::strerror(reason), {folder});
    // A folder link on the way that the protected-symlink rule would not
    // follow ends here too (EACCES).
    throw _refused_with_way_on("작업 폴더를 열 수 없음 (" + std::string(std::strerror(reason)) + "): " + name,
                               {folder});
  }
  int fd = -1;
  if (plain) {
    if (above_is_ours(above->fd()) != 0) throw refused_above();
    // Made private from the start: no moment where others could plant
    // something inside.
    if (create && ::mkdirat(above->fd(), last.c_str(), 0700) != 0 && errno != EEXIST)
      throw _refused_with_way_on("작업 폴더를 만들 수 없음: " + name + ": " + std::strerror(errno), {folder});
    fd = ::openat(above->fd(), last.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) throw WorkFolderRefused("작업 폴더 없음: " + name);
      throw _refused_with_way_on("작업 폴더를 열 수 없음 (" + std::string(std::strerror(errno)) + "): " + name,
                                 {folder});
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
  if (S_ISLNK(st.st_mode)) throw _refused_with_way_on("작업 폴더가 심볼릭 링크임 (사용 거부): " + name, {folder});
  if (!S_ISDIR(st.st_mode)) throw _refused_with_way_on("작업 폴더가 폴더가 아님 (사용 거부): " + name, {folder});
  if (st.st_uid != ::geteuid()) throw _refused_with_way_on("작업 폴더의 소유자가 다름 (사용 거부): " + name, {folder});
  // Its group may write it when that is the user's private group, as for
  // the folders above: a folder the user made with mkdir under a umask of
  // 002 is as private as the one made here (0700). Its default ACL counts
  // too: every file and folder a run makes there takes its entries as its
  // own, and a teammate it names could rewrite the documents the next step
  // reads.
  const std::vector<WriteGrant> grants = write_grants(held->fd(), st, true);
  if (!grants.empty())
    throw _refused_with_way_on(
        "작업 폴더에 다른 사용자가 쓸 수 있음 (사용 거부): " + name + _grants_and_undo(grants, name, true), {folder});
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
