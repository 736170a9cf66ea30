#pragma once
// The lookup every write of core makes, inside core only: a path walked a
// component at a time from "/" or a folder held, each link followed only
// where the link rule allows, so that no other account's link chooses the
// folder a run writes in, and each folder on the way held to the work
// folder's rules. OpenFolder, make_folders and AtomicOutput are built on
// it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fd.hpp"
#include "core/file_systems.hpp"
#include "core/open_folder.hpp"

namespace quillomark::core {

class WriteLookupRules;

namespace detail {

// "<what> <path>: <the system's reason>", the path escaped.
std::runtime_error sys_error(const std::string& what, const std::filesystem::path& p, int err);

// The access ACL a file may have of its own, beside its mode bits.
inline constexpr const char* FILE_ACL_ATTRIBUTE = "system.posix_acl_access";

// As many links as the kernel follows in one lookup; a longer chain is a
// loop to it (ELOOP).
inline constexpr int MAX_LINK_HOPS = 40;

inline constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Why a link is not followed as the user's own.
enum class NotOwnLink {
  own,            // it is the user's own (or root's): followed
  owner,          // another account's
  shared_folder,  // met in a folder another account may change
  no_owners,      // met on a file system that keeps no owners of its own
};

// Whether a lookup may go through a link (its status in `link`) met in the
// folder held at `folder` (O_PATH will do): only one of the user's own, or
// root's (who may write anywhere, and whose links no one else can make),
// and only where the owner it shows is its maker. Another account's link
// chose where it leads, and must not choose which file a run writes over,
// nor the folder it writes in: not in /tmp, not in a team's folder its
// group may write (sticky or not: the kernel's protected-symlink rule only
// looks at sticky folders all may write, and would follow a teammate's link
// there to a file of the user's), and not in a folder nobody else may
// write now, since a link planted while others could write it stays when
// that is taken back. A link of the user's own is another account's choice
// too where another account may have put it there: in a folder another
// account may change (a teammate renames the user's link to a private file
// into the name a run reads or writes), or on a file system that shows one
// owner for every entry (a FAT or exFAT drive, a network share, a FUSE
// mount that shows every file as the user's). `verdicts`, a write's, may
// make a probe file to tell what a file system of a kind not known keeps;
// without it (a read) nothing is made, and such a kind is taken as keeping
// owners (keeps_owners_of_its_own).
NotOwnLink judge_link(int folder, const struct stat& link, FileSystemVerdicts* verdicts = nullptr);
inline bool may_follow(int folder, const struct stat& link, FileSystemVerdicts* verdicts = nullptr) {
  return judge_link(folder, link, verdicts) == NotOwnLink::own;
}

// Whether an entry of the folder held at `folder` may have been put there,
// or renamed there, by another account, whoever it shows as its owner: a
// folder that is another account's (its owner may rename every entry in
// it, sticky or not), or that another account may write and is not sticky
// (where only an entry's owner, or the folder's, may move it).
bool others_may_place_entries(int folder);

using core::keeps_owners_of_its_own;

// Whether the kernel lets no account give a second name (a hard link) to a
// file it may not read and write (fs.protected_hardlinks reads 1): where it
// does not, or where that cannot be read, any account may link a file of
// the user's into a folder it may write.
bool hard_links_guarded();

// Whether the regular file `file` (its status), met by its name in the
// folder held at `folder`, is a second name another account may have put
// there: a file with more than one name (a hard link), in a folder another
// account may place entries in, where the kernel lets any account link a
// file it may not read and write (hard_links_guarded). Such a name is
// judged as that account's link. Where the kernel guards, only one who may
// read and write the file could have named it, and the name (a backup
// made with cp -al in a team's folder) is the file's like any other.
bool second_name_from_others(int folder, const struct stat& file);

// What `name` names in the folder `at`, opened as itself (a link too, not
// what it leads to), its status in `st`. 0 or the system's error.
int open_entry(int at, const std::string& name, Fd& entry, struct stat& st);

// The text of the link open at `link`. 0 or the system's error.
int read_link(int link, std::string& text);

// A link a lookup stopped at, as the path it was given names it, for the
// words of the refusal.
struct NotFollowed {
  std::string link;      // the link
  uid_t owner = 0;       // whose it is
  std::string leads_to;  // its text, from the folder holding it
  NotOwnLink why = NotOwnLink::owner;
};

// The link open at `link` (its status `st`), named `shown`, in the folder
// named `holder`, that a lookup does not follow for `why`.
NotFollowed not_followed(int link, const struct stat& st, const std::string& holder, const std::string& shown,
                         NotOwnLink why);

// The words of a write that does not go through `link`: whose it is, or
// why it is not taken for the user's, the link, where it leads, and what
// to do instead, name that folder (`folder`) or that file directly.
std::string not_followed_words(const NotFollowed& link, bool folder);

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
// made, `not_followed`, when given, of a link the lookup ends at, and
// `file_systems`, a write's verdicts (judge_link), when given, may probe a
// file system of a kind not known.
struct Walk {
  bool create = false;
  const OpenFolder::FolderCheck* check = nullptr;
  WriteLookupRules* write = nullptr;
  std::vector<MadeFolder>* made = nullptr;
  NotFollowed* not_followed = nullptr;
  FileSystemVerdicts* file_systems = nullptr;
};

// Opens the folder `text` names, from "/" for an absolute text and from the
// folder `from` (named `from_shown`) otherwise, a component at a time: each
// link met counts against `links_left` and is followed only where
// may_follow allows in the folder holding it (EACCES otherwise, as the kernel's protected-symlink
// rule answers), its text looked up from the folder holding it; ".." is
// the parent of the folder reached. A folder made on the work folder's
// path is made as the work folder's rules would have it. 0 or the system's
// error.
int open_folder(int from, std::string_view text, const std::string& from_shown, int& links_left, Fd& folder,
                const Walk& walk = {});

// The folder `dir` names, looked up from the working folder as `walk`
// says; a failure is throw_lookup_failure's, for `what`.
Fd walk_to(const std::filesystem::path& dir, Walk walk, const char* what);

// The failure of a lookup for `what` (a write's "cannot create", or
// "cannot open") of `path` that ended with `error`: in words where it
// ended at another account's link, with the system's reason otherwise.
[[noreturn]] void throw_lookup_failure(const char* what, const std::filesystem::path& path, int error,
                                       const NotFollowed& link);

// Removes again, the last made first, the folders a lookup made that are
// still the ones made and empty.
void remove_made(std::vector<MadeFolder>& made);

// Whether `path` (from the working folder, when relative), looked up
// following only the links may_follow allows, names the file whose status
// is `file` (its device and inode), by a name that is no second name
// another account may have put there (second_name_from_others): a file
// reached that way was not read through another account's link, whatever
// the route a read took.
bool reached_without_others_links(const std::filesystem::path& path, const struct stat& file);

// A path's text as the folder part (ending in "/", or empty for the
// current folder) and the last component.
std::pair<std::string_view, std::string_view> split_last(std::string_view text);

// A last component that names a folder, whatever is there.
bool names_a_folder(std::string_view last);

}  // namespace detail
}  // namespace quillomark::core
