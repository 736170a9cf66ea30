#include "core/accounts.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gshadow.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "core/escape_controls.hpp"

namespace quillomark::core {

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

}  // namespace

std::string user_name(uid_t uid) {
  const std::optional<Record<passwd>> r =
      _record<passwd>([uid](passwd* e, char* s, std::size_t n, passwd** f) { return ::getpwuid_r(uid, e, s, n, f); });
  return escape_controls(r ? std::string(r->entry.pw_name) : std::to_string(uid));
}

std::string group_name(gid_t gid) {
  const std::optional<Record<group>> r =
      _record<group>([gid](group* e, char* s, std::size_t n, group** f) { return ::getgrgid_r(gid, e, s, n, f); });
  return escape_controls(r ? std::string(r->entry.gr_name) : std::to_string(gid));
}

UsersGroup users_group() {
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
  // A shadow file this process may not read (only root and the group
  // shadow may) is no sign of anyone: the group's members are those of its
  // records and the accounts whose primary group it is, as ssh on Debian
  // reads them for a group-writable folder above a key. One it may read
  // but could not look the group up in may hold the account that matters.
  if (failed && _shadow_groups_readable())
    found(std::string(SHADOW_GROUP_FILE) + " 을 읽을 수 없어 다른 구성원이 없는지 알 수 없음");
  return {gid, why};
}

}  // namespace quillomark::core
