#include "core/write_grants.hpp"

#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace quillomark::core {

namespace {

// An ACL's entries are read in the layout the kernel gives them under
// "system.posix_acl_access" and "system.posix_acl_default"
// (linux/posix_acl_xattr.h: a version, then entries of a tag, the
// permissions and the account or group, all little endian).
constexpr const char* ACCESS_ACL_ATTRIBUTE = "system.posix_acl_access";
// The ACL a folder gives what is made in it: a file made there takes its
// entries as its own access ACL, whatever the umask.
constexpr const char* DEFAULT_ACL_ATTRIBUTE = "system.posix_acl_default";

// The value `get` reads (an f*xattr or *xattr call bound to a file and an
// attribute, given a buffer and its size) into `value`. 0, or the system's
// error (ENODATA: no such attribute).
template <class Get>
int _read_value(Get get, std::vector<unsigned char>& value) {
  for (;;) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return errno;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = get(value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;  // ERANGE: it grew in between
  }
}

// The attribute `attribute` of the folder (or file) held at `fd`, read from
// that very folder whatever has become of its name. A descriptor that only
// names it (O_PATH, as the lookups hold) is refused by fgetxattr: the
// folder is opened again from it for reading. A folder this process may not read is
// read through /proc where it is mounted; where it is not,
// `folder_unreadable` is set. 0, or the system's error.
int _folder_attribute(int fd, const char* attribute, std::vector<unsigned char>& value, bool& folder_unreadable) {
  const int direct = _read_value([&](void* b, std::size_t n) { return ::fgetxattr(fd, attribute, b, n); }, value);
  if (direct != EBADF) return direct;
  const int reading = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (reading >= 0) {
    const int e = _read_value([&](void* b, std::size_t n) { return ::fgetxattr(reading, attribute, b, n); }, value);
    ::close(reading);
    return e;
  }
  const int not_opened = errno;
  const std::string held = "/proc/self/fd/" + std::to_string(fd);
  const int through_proc =
      _read_value([&](void* b, std::size_t n) { return ::getxattr(held.c_str(), attribute, b, n); }, value);
  if (through_proc != ENOENT) return through_proc;
  folder_unreadable = true;
  return not_opened;
}

// An ACL as read: its entries (none when it has none, or its file system
// keeps none), or why it could not be read.
struct ReadAcl {
  std::vector<AclEntry> entries;
  std::optional<std::string> unreadable;
  // It could not be read because the folder may not be read: giving the
  // folder's owner read back lets it be read.
  bool folder_unreadable = false;
};

ReadAcl _acl(int fd, const char* attribute) {
  std::vector<unsigned char> value;
  bool folder_unreadable = false;
  const int e = _folder_attribute(fd, attribute, value, folder_unreadable);
  if (e == ENODATA || e == ENOTSUP) return {};
  if (folder_unreadable) return {{}, std::string("폴더를 읽을 수 없고 /proc 이 없음: ") + std::strerror(e), true};
  if (e != 0) return {{}, std::strerror(e)};
  constexpr std::size_t HEADER = sizeof(posix_acl_xattr_header);
  constexpr std::size_t ENTRY = sizeof(posix_acl_xattr_entry);
  auto le16 = [&](std::size_t at) { return static_cast<std::uint16_t>(value[at] | (value[at + 1] << 8)); };
  auto le32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(le16(at) | (static_cast<std::uint32_t>(le16(at + 2)) << 16));
  };
  if (value.size() < HEADER || (value.size() - HEADER) % ENTRY != 0 || le32(0) != POSIX_ACL_XATTR_VERSION)
    return {{}, "알 수 없는 형식"};
  ReadAcl acl;
  for (std::size_t at = HEADER; at < value.size(); at += ENTRY)
    acl.entries.push_back({le16(at), le16(at + 2), le32(at + 4)});
  return acl;
}

// An ACL entry's permissions as getfacl writes them ("rwx", "r-x").
std::string _perms(std::uint16_t perm) {
  return {(perm & ACL_READ) != 0 ? 'r' : '-', (perm & ACL_WRITE) != 0 ? 'w' : '-',
          (perm & ACL_EXECUTE) != 0 ? 'x' : '-'};
}

// The entries of `acl` that let another account write: a user's or a
// group's within the mask, and (in a default ACL, which gives files their
// mode bits too) others'. The access ACL's others are its mode bits,
// reported with them. `owning_group`: the group its group entry is for;
// `not_alone(gid)`: why a group is not the user's private group (none when
// it is).
template <class NotAlone>
void _acl_grants(const std::vector<AclEntry>& acl, gid_t owning_group, bool is_default, NotAlone not_alone,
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
          grants.push_back({kind + "user:" + user_name(e.id) + ":" + _perms(e.perm), named});
        break;
      case ACL_GROUP_OBJ:
        if (!writes) break;
        if (const std::optional<std::string> why = not_alone(owning_group))
          grants.push_back(
              {kind + "group::" + _perms(e.perm) + " (그룹 " + group_name(owning_group) + ": " + *why + ")",
               is_default ? Undo::default_acl : Undo::mode_bits});
        break;
      case ACL_GROUP:
        if (!writes) break;
        if (const std::optional<std::string> why = not_alone(e.id))
          grants.push_back({kind + "group:" + group_name(e.id) + ":" + _perms(e.perm) + " (" + *why + ")", named});
        break;
      case ACL_OTHER:
        if (is_default && (e.perm & ACL_WRITE) != 0) grants.push_back({kind + "other::" + _perms(e.perm), named});
        break;
      default:  // an entry of a kind unknown here
        grants.push_back({std::string("알 수 없는 ") + (is_default ? "기본" : "접근") + " ACL 항목", named});
    }
  }
}

// An ACL that could not be read, as a grant: what it grants is unknown.
// Taken back by removing it, or, where the folder itself may not be read,
// by the mode bits (chmod gives the owner read again, and a folder above
// without its group's write needs no ACL read).
WriteGrant _unreadable(const ReadAcl& acl, bool is_default) {
  using Undo = WriteGrant::Undo;
  const Undo undo = acl.folder_unreadable ? Undo::mode_bits : is_default ? Undo::default_acl : Undo::access_acl;
  const std::string which = std::string(is_default ? "기본" : "접근") + " ACL (" + *acl.unreadable + ")";
  return {"읽을 수 없는 " + which, undo, acl.folder_unreadable, acl.folder_unreadable ? which : std::string()};
}

// Why `gid` is not the user's private group; none when it is. The user's
// group is looked up once, into `users`, and only when asked.
std::optional<std::string> _not_alone(std::optional<UsersGroup>& users, gid_t gid) {
  if (!users) users = users_group();
  if (users->gid != gid) return std::string("사용자의 기본 그룹이 아님");
  return users->not_alone;
}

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

}  // namespace

std::optional<std::vector<AclEntry>> read_access_acl(int fd) {
  ReadAcl acl = _acl(fd, ACCESS_ACL_ATTRIBUTE);
  if (acl.unreadable) return std::nullopt;
  return std::move(acl.entries);
}

std::vector<WriteGrant> WriteGrants::operator()(int fd, const struct stat& st, bool made_in) {
  std::vector<WriteGrant> grants;
  using Undo = WriteGrant::Undo;
  auto not_alone = [this](gid_t gid) { return _not_alone(users_group_, gid); };
  if ((st.st_mode & S_IWOTH) != 0) grants.push_back({"모드 비트 o+w (모든 사용자)", Undo::mode_bits});
  // With an ACL the group bits are its mask, which bounds every entry but
  // the owner's and others': no write there, no one else may write.
  if ((st.st_mode & S_IWGRP) != 0) {
    const ReadAcl acl = _acl(fd, ACCESS_ACL_ATTRIBUTE);
    if (acl.unreadable) {
      grants.push_back(_unreadable(acl, false));
    } else if (acl.entries.empty()) {
      if (const std::optional<std::string> why = not_alone(st.st_gid))
        grants.push_back({"모드 비트 g+w (그룹 " + group_name(st.st_gid) + ": " + *why + ")", Undo::mode_bits});
    } else {
      _acl_grants(acl.entries, st.st_gid, false, not_alone, grants);
    }
  }
  if (made_in) {
    const ReadAcl acl = _acl(fd, DEFAULT_ACL_ATTRIBUTE);
    // A file made there belongs to the folder's group when the folder is
    // set-group-ID, else to the group the run has.
    const gid_t group_of_new = (st.st_mode & S_ISGID) != 0 ? st.st_gid : ::getegid();
    if (acl.unreadable) {
      grants.push_back(_unreadable(acl, true));
    } else {
      _acl_grants(acl.entries, group_of_new, true, not_alone, grants);
    }
  }
  return grants;
}

bool only_unreadable(const std::vector<WriteGrant>& grants) {
  return !grants.empty() &&
         std::all_of(grants.begin(), grants.end(), [](const WriteGrant& g) { return g.folder_unreadable; });
}

// The work folder itself, and a folder below it, loses its ACLs (setfacl
// -b, or -k for the default one alone) and is made owner-only (chmod 700),
// as the tools make it; setfacl goes first, since -b gives the group bits
// back from the ACL's group entry. One the run made and removed again is
// made by the user (mkdir -m 700: what it inherits from the folder above,
// its ACLs, is then taken back as for any other). A folder above it, which others may need
// to pass through and whose ACL may serve them, only loses its group's and
// others' write (chmod go-w): with an ACL the group bits are its mask,
// which then lets no entry write.
std::string grants_and_undo(const std::vector<WriteGrant>& grants, const std::string& shown, RefusedFolder refused) {
  using Undo = WriteGrant::Undo;
  const bool kept_private = refused != RefusedFolder::above;
  auto any = [&](Undo undo) {
    return std::any_of(grants.begin(), grants.end(), [&](const WriteGrant& g) { return g.undo == undo; });
  };
  // A folder refused for no more than that it could not be read: what
  // could not be checked, not what grants the write, which is unknown.
  const bool unread = only_unreadable(grants);
  std::string what;
  for (const WriteGrant& g : grants) what += (what.empty() ? "" : "; ") + (unread ? g.unchecked : g.what);
  const std::string folder = _shell_word(shown);
  std::vector<std::string> undo;
  if (refused == RefusedFolder::removed_work) undo.push_back("mkdir -m 700 " + folder);
  if (kept_private && any(Undo::access_acl)) undo.push_back("setfacl -b " + folder);  // the default ACL with it
  if (any(Undo::default_acl) && !any(Undo::access_acl)) undo.push_back("setfacl -k " + folder);
  if (any(Undo::mode_bits) || any(Undo::access_acl))
    undo.push_back((kept_private ? "chmod 700 " : "chmod go-w ") + folder);
  std::string commands;
  for (const std::string& command : undo) commands += (commands.empty() ? "" : "; ") + command;
  return (unread ? " — 확인할 수 없는 것: " : " — 쓰기를 허용하는 것: ") + what + " — 되돌리기: " + commands;
}

}  // namespace quillomark::core
