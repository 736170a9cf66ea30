#pragma once
// What lets accounts other than a folder's owner write it or what is made
// in it: the mode bits and the folder's ACLs (read from the folder held,
// without /proc), in the words of a refusal, with the commands that take
// each back. The access ACL of a file or folder held, as read for that.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/accounts.hpp"

namespace quillomark::core {

// One entry of a POSIX ACL: its tag (ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ,
// ACL_GROUP, ACL_MASK, ACL_OTHER of linux/posix_acl.h), its permissions
// (ACL_READ, ACL_WRITE, ACL_EXECUTE: 4, 2, 1, as the mode bits) and the
// account or group a user or group entry names.
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
  bool operator==(const AclEntry&) const = default;
};

// The access ACL of the file or folder held at `fd` (O_PATH will do), read
// from that very object whatever has become of its name: its entries, none
// where it has no ACL or its file system keeps none; nothing where it could
// not be read.
std::optional<std::vector<AclEntry>> read_access_acl(int fd);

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
  // An ACL that could not be read because the folder itself may not be
  // read (where /proc is not there to read it through): what it grants is
  // unknown, and nothing else found lets others write.
  bool folder_unreadable = false;
  // For such an ACL, which it is and why it could not be read, as a
  // refusal for no more than that names it ("기본 ACL (…)").
  std::string unchecked = {};
};

// What lets accounts other than a folder's owner write it, whatever grants
// it: the mode bits (all may, or its group may), a user or group its
// access ACL names and, for a folder things are made in, its default ACL,
// which every file and folder made there takes as its own. The user's
// private group is no other account; the accounts are looked up once per
// object, and only where a group may write. An ACL that cannot be read is
// a grant of its own: what it grants is unknown.
class WriteGrants {
 public:
  // `fd`: the folder, held (O_PATH will do); `st`: its status; `made_in`:
  // whether what a run makes is made in it (its default ACL counts).
  std::vector<WriteGrant> operator()(int fd, const struct stat& st, bool made_in);

 private:
  std::optional<UsersGroup> users_group_;  // looked up on first need
};

// Whether all that refuses a folder is that it could not be read (each
// grant an ACL the folder's own modes kept from being read): the refusal
// then says the folder could not be read, not that others may write it.
bool only_unreadable(const std::vector<WriteGrant>& grants);

// The folder a refusal names.
enum class RefusedFolder {
  above,         // a folder above the work folder
  work_folder,   // the work folder
  removed_work,  // a work folder the run made and removed again
  below_work,    // a folder below the work folder
};

// What lets others write the folder `shown` and the commands that take it
// back, for a refusal: " — 쓰기를 허용하는 것: … — 되돌리기: …", the folder
// named in the commands as the shell takes it; for a folder refused only
// because it could not be read (only_unreadable), what could not be
// checked instead: " — 확인할 수 없는 것: 기본 ACL (…) — 되돌리기: …". The
// work folder, and a folder below it, is made owner-only again, ACLs and
// all (one that was removed is made anew first, taking what it inherits),
// a folder above it only loses its group's and others' write.
std::string grants_and_undo(const std::vector<WriteGrant>& grants, const std::string& shown, RefusedFolder folder);

}  // namespace quillomark::core
