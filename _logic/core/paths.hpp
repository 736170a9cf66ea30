#pragma once
// Paths: the normal form the tools print, the program's own file, lookup on
// PATH, folders held open and atomic writes.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillomark::core {

class RemovedOnStop;
class InputFile;

// Collapses repeated separators, drops "." components and a trailing
// separator; ".." stays and a relative path stays relative ("" -> ".").
std::string normalize_path(std::string_view p);

// The running program's file, absolute with links resolved, when knowable.
std::optional<std::filesystem::path> self_exe();

// The first folder of PATH (or of `path_value` when given) that holds an
// executable regular file named `name`, as the shell finds it.
std::optional<std::filesystem::path> which(std::string_view name);
std::optional<std::filesystem::path> which(std::string_view name,
                                           std::string_view path_value);

bool is_executable_file(const std::filesystem::path& p);

// A write stopped by an entry of another account's on its way, in words
// that say which, why and what to do, the same in every tool: a folder
// link the lookup does not follow (code() EACCES; reason() "다른 사용자(<owner>)의
// 링크는 쓰기에 따르지 않음: <link> → <where it leads> (그 폴더를 직접
// 지정하세요)"), or an output's name in a sticky folder that only its owner
// may replace (EPERM). what() is "<what> <path>: <reason()>", as the
// system's reason would stand there.
class AnotherAccountsEntry : public std::system_error {
 public:
  AnotherAccountsEntry(int code, const std::string& what, const std::filesystem::path& path, std::string reason);
  const char* what() const noexcept override { return what_.c_str(); }
  const std::string& reason() const { return reason_; }

 private:
  std::string what_;
  std::string reason_;
};

// A folder opened once (a descriptor that only names it), so that what is
// made in it is made, checked, renamed and removed relative to it: a folder
// renamed, or replaced by a link, during a run changes nothing for what the
// run does in it. Everything made in it holds it, so the descriptor lives
// as long as they do.
class OpenFolder {
 public:
  // Opens `dir` a component at a time from "/" or the current folder,
  // following a link (folder links included) only when it is the user's
  // own or root's: never one another account owns, in /tmp, in a team's
  // folder its group may write (sticky or not), or anywhere else, since
  // that account chose where it leads and may have planted it while it
  // could write the folder. Such a link ends the lookup with EACCES, as
  // the kernel's protected-symlink rule answers for the links it refuses
  // (fewer: only in sticky folders all may write), in words that name it
  // and where it leads (AnotherAccountsEntry); at most 40 links per
  // lookup (ELOOP beyond). ".." is the parent of the folder reached, as the
  // kernel takes it. Throws std::runtime_error ("cannot open <dir>: <the
  // system's reason>"). (A std::system_error, whose code() is the system's
  // reason.)
  static std::shared_ptr<const OpenFolder> open(const std::filesystem::path& dir);
  // Asked about a folder (its descriptor) before a name is looked up in it:
  // 0 lets the lookup go on, an error number ends it with that error.
  using FolderCheck = std::function<int(int folder)>;
  // As open(dir), with `each_folder` asked about every folder the lookup
  // passes through, those a link leads through included (the folder
  // reached itself is not asked: nothing is looked up in it).
  static std::shared_ptr<const OpenFolder> open(const std::filesystem::path& dir, const FolderCheck& each_folder);
  // What the files made in the folder (TemporaryFile, AtomicOutput) are
  // given: the permissions their maker asks for, narrowed by the umask or
  // the folder's default ACL; or, in a folder whose files are the user's
  // alone whoever else may enter it (the work folder), read and write for
  // the user only (0600) with no ACL of their own, from the moment they
  // exist, whatever is asked, the old file's permissions included, and
  // whatever the folder's group, set-group-ID bit or default ACL and the
  // process's umask and group.
  enum class Files { as_asked, owner_only };
  // Holds `fd`, a folder's descriptor (O_PATH will do), from now on closed
  // by the object; shown() is `shown`, or by default where the folder is
  // now. Throws std::runtime_error when it cannot be moved off a standard
  // stream's number.
  static std::shared_ptr<const OpenFolder> adopt(int fd);
  static std::shared_ptr<const OpenFolder> adopt(int fd, std::filesystem::path shown, Files files = Files::as_asked);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  // Never one of the standard streams' numbers, so it can be handed to a
  // child at the same number (ProcessOptions::pass_fds).
  int fd() const { return fd_; }
  // Where the folder was when it was opened, links resolved: for messages.
  const std::filesystem::path& shown() const { return shown_; }
  Files files() const { return files_; }
  // "/proc/self/fd/<fd>/<name>": a path to `name` in this folder, wherever
  // it is now, for code that opens files by path, in this process or in a
  // child that holds the descriptor at the same number. Where /proc is not
  // mounted (a chroot, a minimal container), the work folder (owner_only),
  // which nobody else can move, is reached by its shown() name instead, as
  // long as that name leads to the folder held.
  std::filesystem::path entry(std::string_view name) const;
  // Whether "/proc/self/fd/<fd>" leads to the folder here (and so in a
  // child holding the descriptor): /proc is mounted.
  bool reached_through_proc() const;
  // The name a child program is to be given for `name` in this folder, one
  // no move of the folder and no link put in its place can lead elsewhere,
  // when it is started with reach_folder (core/process.hpp):
  // "/proc/self/fd/<fd>/<name>" (entry's) where /proc is mounted, and
  // otherwise "./<name>", found in the child's working folder, which is
  // then this folder itself. Not for code of this process (entry, or the
  // descriptor).
  std::string child_entry(std::string_view name) const;

 private:
  OpenFolder(int fd, std::filesystem::path shown, Files files);
  int fd_;
  std::filesystem::path shown_;
  Files files_;
};

// A name of the run's own no longer holds what the run made there: another
// account that may write the folder renamed, removed or replaced it (a
// link to a file of the user's elsewhere, a file of its own) during the
// run. Nothing was written through it: what() says so and names `path`
// ("다른 사용자가 실행 중에 폴더를 바꿈 (아무것도 쓰지 않음): <path> — …").
class FolderChanged : public std::runtime_error {
 public:
  explicit FolderChanged(const std::filesystem::path& path);
};

// A file of the run's own (a work WAV, the temporary of a write) made
// exclusively under a fresh name `prefix<random>suffix`, with `mode`
// (narrowed by the umask) from the moment it exists, or the user's alone in
// a folder whose files are (OpenFolder::Files::owner_only), in the work
// folder (core/work_folder_location.hpp) and in every folder below it,
// however the run reached it (an output a user names there, a link to
// it). It is removed
// when the object goes and when the run is stopped by a signal
// (core/stop.hpp), unless it was kept or renamed into place. Throws
// std::runtime_error.
class TemporaryFile {
 public:
  // Made in the folder at `dir`, looked up by path: for the private work
  // folder, which nobody else may change. path() is `dir/<name>`.
  TemporaryFile(const std::filesystem::path& dir, std::string_view prefix, std::string_view suffix, mode_t mode = 0600);
  // Made, renamed and removed relative to the open `folder`, wherever it
  // moves. path() is folder->entry(name()). With `like`, the file has its
  // permissions exactly (the umask does not narrow them) and, where this
  // process may give it, its owner, from the start; not in a folder whose
  // files are the user's alone.
  TemporaryFile(std::shared_ptr<const OpenFolder> folder, std::string_view prefix, std::string_view suffix,
                mode_t mode = 0600, const struct stat* like = nullptr);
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
  // Renamed to `target` in its folder (a name in folder(); a path for one
  // made by path), or in `into`, a folder on the same file system; from
  // then on it is not the run's to remove. Only the file made is put in
  // place: its name is checked first (its device and inode, not following a
  // link), and the target once it is renamed, which catches a swap between
  // the check and the rename. Throws FolderChanged, naming `shown`, when
  // either no longer holds the file made (after the rename, what another
  // account put there stays in its place), and std::runtime_error with the
  // system's reason, naming `shown`.
  void rename_to(const std::string& target, const std::filesystem::path& shown);
  void rename_to(const OpenFolder& into, const std::string& target, const std::filesystem::path& shown);

 private:
  void release();
  int at() const;
  // Whether `name` in the folder `folder` is the file made.
  bool holds_made(int folder, const std::string& name) const;
  // `name_` opened with `flags` and checked to be the file made.
  int open_made(int flags) const;
  std::shared_ptr<const OpenFolder> folder_;
  std::string name_;
  std::filesystem::path path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  // The file made in an open folder (which another account may be able to
  // change), held open while the object lives, so that no other file can
  // be given its device and inode meanwhile: those tell it from whatever
  // another account puts at its name. One made by path, in the private
  // work folder, is not.
  int held_ = -1;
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
// it given to a child (OpenFolder::child_entry) leads to what the run made
// there, however the folder itself is renamed or replaced meanwhile. Files
// made in it are made as in `parent` (OpenFolder::Files, the work folder's
// rules). Removed when the object goes, once empty, while its name still
// leads to it, and when the run is stopped by a signal. Throws
// FolderChanged when what its name leads to right after it is made is not
// a folder of the user's that nobody else may write, std::runtime_error
// with the system's reason.
class TemporaryFolder {
 public:
  TemporaryFolder(std::shared_ptr<const OpenFolder> parent, std::string_view prefix);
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

// The new version of an output, made beside it and renamed over it, so a
// failed run leaves the old file as it was and never a half-written one.
// The output's path is looked up once, when the object is made, a
// component at a time as OpenFolder::open does (a folder link that may not
// be followed ends the write: AnotherAccountsEntry, naming the link and
// where it leads), and the folder the replaced file lies in is held open.
// An output at or below the work folder's path, by its path or as the
// lookup reaches the folder, gets the work folder's refusal when the tools
// that open it refuse it, whoever owns it (WriteLookupRules,
// core/private_folder.hpp). Every folder at or below the work folder that
// the lookup looks a name up in, or reaches (the output's own folder, the
// folders its links lead through, and for a relative path the folders from
// the working folder up to the work folder), must be the user's alone as
// the work folder must be; one another account may write, by its mode bits, its
// group or its ACL, or that is another account's, is refused as the work
// folder would be (WorkFolderRefused, core/private_folder.hpp), with what
// takes it back. The temporary is made, checked against the inputs,
// renamed and removed relative to the folder held (openat, fstatat, renameat,
// unlinkat), so the file checked is the file replaced, and a folder renamed
// or swapped for a link during the run changes nothing: the new file lands
// in the folder held, wherever it is, and a failed or stopped run leaves no
// temporary there.
// An output that is a link to a regular file is written through the link:
// the temporary lies beside the file the link leads to and replaces that
// file, and the link stays a link. The file is found once, and the commit
// replaces exactly that file, wherever the link points by then. A link is
// followed only where OpenFolder::open follows one (the user's own or
// root's): a link of the output's chain that another account owns (a
// teammate's in a folder of the team's) is itself replaced by the new file,
// and the file it names is left alone. A dangling chain, or one
// that cannot be resolved (a loop, a folder link on its way that may not be
// followed), has the output's own link replaced. Where a sticky folder
// keeps the name replaced for another account (its link or its file, in a
// folder not the user's), the rename could only fail: the object is not
// made (AnotherAccountsEntry, EPERM). The temporary has the
// permissions (and, where allowed, the owner) of the file it replaces from
// the start, or those of an ordinary new file, but for one that takes the
// place of a link leading to a file, which the run may have read through
// that link: the user's alone (0600), so nothing read there lands where
// the link's owner may read it. Either way, unless the folder it lands
// in keeps its files the user's alone (OpenFolder::Files, and the work
// folder however the output names it, TemporaryFile); its name is
// short whatever the output's ("." + at most 32 bytes of the output's
// name, cut between characters, "." + a random part + the suffix), and the
// suffix is kept for programs that pick a format by it (ffmpeg). A target
// that is a folder, FIFO, device or socket (or a link to one) is never
// replaced: OutputRefused (core/file_checks.hpp), when the object is made
// and once more right before the rename. The rename puts only the file made
// in place (TemporaryFile::rename_to): where another account that may write
// the folder swapped the temporary meanwhile, the commit throws
// FolderChanged. A temporary that child programs are to write by name is
// made in a folder of the run's own beside the output (TemporaryPlace::
// own_folder, TemporaryFolder: the same file system, so the rename moves no
// byte), where no other account can swap it.
class AtomicOutput {
 public:
  enum class TemporaryPlace { beside, own_folder };
  explicit AtomicOutput(const std::filesystem::path& target, std::string_view suffix = ".tmp",
                        TemporaryPlace place = TemporaryPlace::beside);
  // The output `name` (a plain name, no "/") in the folder held open at
  // `folder`, as the path's last component would be taken in it; `shown`
  // names it in messages. Throws std::invalid_argument for a name that is
  // not plain.
  AtomicOutput(std::shared_ptr<const OpenFolder> folder, const std::string& name, const std::filesystem::path& shown,
               std::string_view suffix = ".tmp");
  // Where the content goes before the commit (temporary().path(): a path
  // through the held folder).
  const std::filesystem::path& path() const { return temporary_.path(); }
  // Its folder(): the output's own, or the run's folder beside it.
  const TemporaryFile& temporary() const { return temporary_; }
  // The file the commit replaces (the link's file for a link it follows),
  // as the output was given or, for a file found through links, the real
  // path of its folder when it was found.
  const std::filesystem::path& destination() const { return destination_; }
  // Checks the destination (against `inputs` too) and renames the
  // temporary over it. Throws OutputRefused or std::runtime_error; the
  // temporary is removed when the object goes.
  void commit(const std::vector<std::filesystem::path>& inputs = {});

 private:
  struct Resolved;
  static Resolved resolve(const std::filesystem::path& target);
  static Resolved resolve_in(std::shared_ptr<const OpenFolder> first, const std::string& name,
                             const std::filesystem::path& shown, int links_left);
  AtomicOutput(Resolved resolved, std::string_view suffix, TemporaryPlace place);
  std::filesystem::path destination_;
  std::string name_;  // the destination's name in the held folder
  std::shared_ptr<const OpenFolder> folder_;     // the held folder
  std::unique_ptr<TemporaryFolder> own_folder_;  // gone after the temporary
  TemporaryFile temporary_;
};

// `content` written through an AtomicOutput, whose commit checks the file
// it replaces against `inputs`: a writer that checked its output before a
// long run passes its inputs here too, since a link may have been
// re-pointed meanwhile. Throws OutputRefused or std::runtime_error with
// the system's reason.
void write_file_atomic(const std::filesystem::path& target, std::string_view content,
                       const std::vector<std::filesystem::path>& inputs = {});
// The same for the output `name` in the folder held open at `folder`
// (AtomicOutput's second form), named `shown` in messages.
void write_file_atomic(std::shared_ptr<const OpenFolder> folder, const std::string& name,
                       const std::filesystem::path& shown, std::string_view content,
                       const std::vector<std::filesystem::path>& inputs = {});

// Makes the folders of `dir` that are missing, as create_directories does
// (each with 0777 narrowed by the umask), but looked up a component at a
// time as OpenFolder::open does and each made relative to the folder above
// it (mkdirat): a folder link that may not be followed ends it
// (AnotherAccountsEntry), and the work folder the tools would refuse, or a
// folder at or below it that is not the user's alone, with the refusal
// AtomicOutput gives, so nothing is made where the write that follows
// would be refused (what a refused lookup made is removed again). A folder
// made above the work folder, on its path, lets nobody else write it
// (0755 narrowed by the umask), as every folder above it must. The work
// folder itself
// (core/work_folder_location.hpp), made first for an output there, and a
// folder made at any depth below it is the user's alone as the work folder
// is when a tool opens it: 0700 from the moment it exists, with no ACL of
// its own (no default ACL to hand on), whatever the group, set-group-ID
// bit or default ACL of the folder above and the umask; what is then
// written in it is the user's alone too (TemporaryFile). Throws
// std::system_error ("cannot create <dir>: <the system's reason>"),
// AnotherAccountsEntry or WorkFolderRefused.
void make_folders(const std::filesystem::path& dir);

// The largest document any tool or the panel reads: far above any real one
// (a three-hour review document is about 10 MB, a transcript of ten hours
// with word times under 20 MB), and far below what would exhaust memory.
inline constexpr std::uintmax_t MAX_DOCUMENT_BYTES = std::uintmax_t{64} << 20;

// A file too large to be one of our documents, refused before anything is
// allocated for it. what(): "문서가 너무 큼 (<size> 바이트, 한도 <limit>
// 바이트): <path>".
class DocumentTooLarge : public std::runtime_error {
 public:
  DocumentTooLarge(const std::filesystem::path& path, std::uintmax_t size);
};

// Reads a whole regular file; anything else that exists (a FIFO, a device,
// a folder) is refused at once with InputRefused (core/file_checks.hpp), and
// a file over MAX_DOCUMENT_BYTES (even one that grows while it is read)
// with DocumentTooLarge; other failures, a missing file among them, are
// std::runtime_error with the system's reason.
std::string read_file(const std::filesystem::path& p);

// Creates a new empty file `dir/prefix<random>suffix` (0600) exclusively
// and closes it; returns its path. Throws std::runtime_error. Nothing
// removes it: a run's own temporary file is a TemporaryFile, which a stopped
// run removes too.
std::filesystem::path make_unique_file(const std::filesystem::path& dir,
                                       std::string_view prefix, std::string_view suffix);

}  // namespace quillomark::core
