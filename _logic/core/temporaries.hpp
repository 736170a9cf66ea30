#pragma once
// The run's own files and folders beside an output or in the work folder:
// made exclusively under fresh names, held while they live, written, read
// and renamed only while their names still hold what the run made, and
// removed however the run ends.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "core/fd.hpp"
#include "core/open_folder.hpp"

namespace quillomark::core {

class RemovedOnStop;
class InputFile;
class FileSystemVerdicts;

// A name of the run's own no longer holds what the run made there: another
// account that may write the folder renamed, removed or replaced it (a
// link to a file of the user's elsewhere, a file of its own) during the
// run. Nothing was written through it: what() says so and names `path`
// ("다른 사용자가 실행 중에 폴더를 바꿈 (아무것도 쓰지 않음): <path> — …").
class FolderChanged : public std::runtime_error {
 public:
  explicit FolderChanged(const std::filesystem::path& path);
};

// What the run made in a folder shows as another account's (owner()),
// which the user then cannot open: a mount that shows one owner for every
// file and keeps the modes. Nobody changed anything, and nothing made is
// left. what() is "cannot create <path>: <the system's reason>", naming
// the output the file or folder was made for; an output's writer says it
// in its own words (core/atomic_output.hpp).
class MadeAsAnothers : public std::system_error {
 public:
  MadeAsAnothers(int code, const std::filesystem::path& path, uid_t owner);
  uid_t owner() const { return owner_; }

 private:
  uid_t owner_;
};

namespace detail {
// A fresh random part for a name of the run's own (a temporary, a probe).
std::string random_token();
}  // namespace detail

// A file of the run's own (a work WAV, the temporary of a write) made
// exclusively under a fresh name `prefix<random>suffix`, with `mode`
// (narrowed by the umask) from the moment it exists, or the user's alone in
// a folder whose files are (OpenFolder::Files::owner_only), in the work
// folder (core/work_folder_location.hpp) and in every folder below it,
// however the run reached it (an output a user names there, a link to
// it). Where the run read a file through another account's link, it gets
// no more access than that file had (core/link_reads.hpp), at once and
// again before it is renamed into place. It is removed when the object
// goes and when the run is stopped by a signal (core/stop.hpp), unless it
// was kept or renamed into place. Throws std::runtime_error.
class TemporaryFile {
 public:
  // Made in the folder at `dir`, looked up by path: for the private work
  // folder, which nobody else may change. path() is `dir/<name>`.
  TemporaryFile(const std::filesystem::path& dir, std::string_view prefix, std::string_view suffix, mode_t mode = 0600);
  // Made, renamed and removed relative to the open `folder`, wherever it
  // moves. path() is folder->entry(name()). With `like`, the file has its
  // permissions exactly (the umask does not narrow them) and, where this
  // process may give it, its owner, from the start; not in a folder whose
  // files are the user's alone. With `output`, its refusals and failures
  // name that output, not its own hidden name, which the user never gave.
  // A file made there that the file system shows as another account's,
  // which the user then cannot open, is taken away again and refused:
  // MadeAsAnothers.
  TemporaryFile(std::shared_ptr<const OpenFolder> folder, std::string_view prefix, std::string_view suffix,
                mode_t mode = 0600, const struct stat* like = nullptr, const std::filesystem::path& output = {});
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The folder it is in; none for one made by path.
  const std::shared_ptr<const OpenFolder>& folder() const { return folder_; }
  // Its name in folder() (for one made by path, the path).
  const std::string& name() const { return name_; }
  // The file made, opened for writing (and emptied) relative to its folder
  // without following a link, and refused unless it is still the file made,
  // before anything of what its name holds now is changed (nor waited on:
  // a FIFO put in its place): what is written there is what a rename puts in
  // place. The caller closes it. Throws FolderChanged when its name no
  // longer holds the file made, std::runtime_error with the system's reason
  // otherwise.
  int open_for_writing() const;
  // The same for reading it back: what a child wrote there, read from the
  // folder held whatever its name leads to now.
  InputFile open_for_reading() const;
  // Left in place however the run ends.
  void keep();
  // Whether `name` in the folder `folder` is the file made (its device and
  // inode, not following a link).
  bool holds_made(int folder, const std::string& name) const;
  // Gives the file made no more access than what the run read through
  // another account's link while it was written allows
  // (core/link_reads.hpp), before anyone may open it by another name. 0 or
  // the system's error.
  int narrow_by_link_reads() const;
  // Renamed into place by its writer (core/atomic_output.hpp): from then on
  // it is not the run's to remove.
  void placed();

 private:
  void release();
  int at() const;
  // `name_` opened with `flags` and checked to be the file made.
  int open_made(int flags) const;
  // What its refusals and failures name: the output it is made for, else
  // itself.
  std::filesystem::path refused_as() const;
  std::shared_ptr<const OpenFolder> folder_;
  std::string name_;
  std::filesystem::path path_;
  std::filesystem::path output_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  // The file made in an open folder (which another account may be able to
  // change), held open while the object lives, so that no other file can
  // be given its device and inode meanwhile: those tell it from whatever
  // another account puts at its name. One made by path, in the private
  // work folder, is not.
  Fd held_;
  std::unique_ptr<RemovedOnStop> on_stop_;
  bool owned_ = true;
};

// A folder of the run's own beside an output, for the temporaries that
// child programs are handed by name: made exclusively as `prefix<random>` in
// the open `parent`, read, write and search for the user alone (0700: the
// umask cannot widen it, and a default ACL of `parent` gives nobody else
// any access while the group bits are clear) from the moment it exists, so
// no other account may put, replace or remove a name in it, whoever may
// write `parent` (a team's folder). It is held open (folder()): a name in
// it given to a child (core::child_entry) leads to what the run made
// there, however the folder itself is renamed or replaced meanwhile. Files
// made in it are made as in `parent` (OpenFolder::Files, the work folder's
// rules). Removed when the object goes, once empty, while its name still
// leads to it, and when the run is stopped by a signal. Throws
// FolderChanged, naming `output` (the output it is made for; without one,
// itself), when what its name leads to right after it is made is not a
// folder of the user's that nobody else may write, std::runtime_error with
// the system's reason, naming the same; a failure leaves no folder of the
// run's behind. On a file system that keeps no owners or modes of its own
// (FAT, exFAT or NTFS mounted for everyone, a network share showing one
// owner), where no folder shows that, and no other account's hand shows
// either, the folder made is taken as it shows, as a run without the check
// would take it, once a file can be made in it: where none can, that is
// said as it is (MadeAsAnothers where it shows another account's and the
// user may not write it, the system's reason where the drive is full), and
// nobody is blamed. What the file system keeps is judged as for the links
// (core/file_systems.hpp): by its kind where that tells, else by a file
// the run makes in the folder made (or, where none can be made there,
// beside it), which `verdicts`, the write's, keeps for its device.
class TemporaryFolder {
 public:
  TemporaryFolder(std::shared_ptr<const OpenFolder> parent, std::string_view prefix,
                  const std::filesystem::path& output = {}, FileSystemVerdicts* verdicts = nullptr);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::shared_ptr<const OpenFolder>& folder() const { return folder_; }
  // Its name in the parent folder.
  const std::string& name() const { return name_; }

 private:
  std::shared_ptr<const OpenFolder> parent_;
  std::string name_;
  std::shared_ptr<const OpenFolder> folder_;
  std::unique_ptr<RemovedOnStop> on_stop_;
};

// Creates a new empty file `dir/prefix<random>suffix` (0600) exclusively
// and closes it; returns its path. Throws std::runtime_error. Nothing
// removes it: a run's own temporary file is a TemporaryFile, which a stopped
// run removes too.
std::filesystem::path make_unique_file(const std::filesystem::path& dir, std::string_view prefix,
                                       std::string_view suffix);

}  // namespace quillomark::core
