#pragma once
// The shared work folder of the tools, private to its owner: where the
// helper application finds the reports the tools leave, and where they
// make their temporary files.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/private_folder.hpp"
#include "core/work_folder_location.hpp"

namespace quillomark::core {

class OpenFolder;

// The work folder `folder`, held open (core/open_folder.hpp), once it is sure to
// be private: a relative path is refused before anything is made. The path
// is looked up a component at a time as OpenFolder::open does (a folder
// link only when it is the user's own or root's), and
// every folder above the work folder must be one nobody else can change,
// as ssh requires of the folders above a key: owned by the user or root
// and writable by nobody else, except a sticky folder of root's (/tmp),
// where nobody else can move or replace what is the user's. Writable by
// others is whatever grants it: the mode bits, or a user or group the
// folder's access ACL names with write within its mask. A folder its group
// may write counts as writable by nobody else when that group is the
// user's private group and no ACL entry lets anyone else write: the user's
// primary group, named like the user, with no other member and the primary
// group of no other account, in every group record of its gid, and whose
// shadow record lists no other member or administrator and holds no
// password (what a umask of 002 makes on desktop systems). Shadow records
// this process may not read (only root and the group shadow may) are no
// sign of another member, as they are none to ssh. When
// it is missing and `create` is set it is made in the folder above, held
// open, readable by its owner only (0700); then it is refused when it is a
// symbolic link, not a folder, another user's, writable by others (by its
// group, unless that is the user's private group), or when its default ACL
// lets another account write what is made in it (an entry within the
// default mask, or others'; its group entry counts for the group a file
// made there gets: the folder's when it is set-group-ID, else the
// process's). A folder made here and then refused is removed again while
// it is empty. Missing with `create` unset is refused too. The ACLs are
// read from the folders held, without /proc; one that cannot be read is
// refused as one that may let others write, saying why it cannot be read
// (a refusal for no more than that the folder itself may not be read says
// so in its first words).
// A refusal of a folder others may write says what grants the write (each
// mode bit, ACL entry and why a group is not the user's alone) and the
// commands that take it back. Every refusal but those of a relative name
// and of a missing folder ends by naming the way on: WORK_FOLDER_VARIABLE
// set to a folder of the user's own, with an example that is never a
// folder the refusal names, nor one inside it. The folder's shown() is
// `folder` as given.
// What a run makes in it is made relative to the folder held, so a folder
// renamed or replaced during the run changes nothing for the run, and is
// the user's alone from the moment it exists (OpenFolder::Files::owner_only),
// whatever the folder's group, set-group-ID bit or default ACL and the
// run's umask and group.
std::shared_ptr<const OpenFolder> open_work_folder(const std::filesystem::path& folder, bool create);

// For a write whose output lies at or below the work folder's path, by the
// path it is given or as its lookup reaches the folder (WriteLookupRules,
// core/private_folder.hpp): `folder` judged as open_work_folder judges it,
// its refusal thrown in the same words, whoever owns the folder there. A
// work folder that is missing, or a folder above it, is none: the write
// makes it, or fails as any write would. Whether there was a work folder
// to judge.
bool judge_work_folder_for_write(const std::filesystem::path& folder);

// The name of the file `path` names when that file lies right inside
// `folder` (both spelled alike once normalized, core/paths.hpp).
std::optional<std::string> name_in_folder(const std::string& path, const std::filesystem::path& folder);
// The same for the folder held at `folder`: spelled as its shown() name,
// or named in a folder that the lookup a write makes (OpenFolder::open)
// finds to be the very folder held (another spelling of it, a link to it,
// a relative name from inside it). A default output in the work folder, or
// one the user names there, is written relative to the folder held.
std::optional<std::string> name_in_folder(const std::string& path, const OpenFolder& folder);

// open_work_folder for a caller that only needs to know the folder may be
// used (the folder is closed again). Returns `folder`.
std::filesystem::path private_work_folder(const std::filesystem::path& folder, bool create);

}  // namespace quillomark::core
