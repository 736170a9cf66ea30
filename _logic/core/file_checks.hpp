#pragma once
// Files from careless or hostile hands. Editors run the tools on whatever
// lies in their project folders, often as an administrator, so:
//  - an input that is not a regular file (a FIFO, a device, a folder) is
//    refused at once, never read or waited on;
//  - an output that is a device, FIFO, folder or socket (or a link to one),
//    or that is one of the run's inputs, is refused and left untouched;
//  - paths handed to child programs are absolute, so no file name is read
//    as a protocol ("concat:", "pipe:") or an option ("-i");
//  - the shared work folder is private to its owner.
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillomark::core {

class OpenFolder;

enum class FileKind { missing, regular, directory, fifo, character_device, block_device, socket, other };

// What is at `path`, symbolic links followed (a dangling link is missing).
FileKind file_kind(const std::filesystem::path& path);
// A short name for messages: "FIFO", "장치", "폴더", "소켓"...
std::string_view file_kind_name(FileKind kind);

// An input that is missing or not a regular file. what():
// "일반 파일이 아님 (FIFO): <path>" or "파일 없음: <path>".
class InputRefused : public std::runtime_error {
 public:
  InputRefused(std::filesystem::path path, FileKind kind);
  const std::filesystem::path& path() const { return path_; }
  FileKind kind() const { return kind_; }

 private:
  std::filesystem::path path_;
  FileKind kind_;
};

// Throws InputRefused unless `path` is a regular file (links followed).
// For inputs that a library or a child program opens by name.
void require_regular_input(const std::filesystem::path& path);

// An input opened for reading: checked before the open, opened without
// blocking (a FIFO never waits for a writer) and checked again on the open
// descriptor, so what is read is what was checked.
class InputFile {
 public:
  // Throws InputRefused for something that is not a regular file, and
  // std::runtime_error with the system's reason when it cannot be opened
  // (a missing file: "cannot open <path>: No such file or directory", the
  // path escaped as in every message of core).
  explicit InputFile(const std::filesystem::path& path);
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  int fd() const { return fd_; }
  // Hands the descriptor over; the caller closes it.
  int release();

 private:
  int fd_ = -1;
};

// An output target that must not be written. what() names the path and why.
class OutputRefused : public std::runtime_error {
 public:
  enum class Reason { not_a_plain_target, names_an_input };
  OutputRefused(std::filesystem::path path, Reason reason, FileKind kind);
  const std::filesystem::path& path() const { return path_; }
  Reason reason() const { return reason_; }
  FileKind kind() const { return kind_; }

 private:
  std::filesystem::path path_;
  Reason reason_;
  FileKind kind_;
};

// Throws OutputRefused when `output` is a folder, FIFO, device or socket
// (links followed), or is the same file as one of `inputs`, however named
// (a link, a hard link, another spelling). A name whose last component is
// empty, "." or ".." ("out/", "out/.") names a folder and is refused as one
// whatever is there, so a writer that checks first makes no folder for a
// refused output. A missing output, a regular file or a link to one is a
// plain target. Links are followed here whoever owns
// them: a check only refuses, and which file a write replaces is
// AtomicOutput's to decide (core/paths.hpp).
void check_output_target(const std::filesystem::path& output,
                         const std::vector<std::filesystem::path>& inputs = {});

// The same check of `name` in the folder open at `folder` (AT_FDCWD: the
// current one), so that the file checked is the file a rename relative to
// that folder replaces, wherever the folder has moved; `shown` names it in
// the refusal.
void check_output_target_at(int folder, const std::string& name, const std::filesystem::path& shown,
                            const std::vector<std::filesystem::path>& inputs = {});

// The absolute form of a path handed to a child program (not resolving
// links): "a:b.wav" becomes "/work/a:b.wav", "-i" becomes "/work/-i".
std::string child_path(const std::filesystem::path& path);

// The shared work folder of the tools: where the helper application looks
// for their reports, unless WORK_FOLDER_VARIABLE names another.
inline constexpr std::string_view WORK_FOLDER = "/tmp/quillomark";
// The environment variable that gives a run a work folder of its own
// (another checkout's tests, a second helper on the same machine).
inline constexpr std::string_view WORK_FOLDER_VARIABLE = "QUILLOMARK_WORK_FOLDER";

// The work folder that a value of WORK_FOLDER_VARIABLE names: the value as
// given, or WORK_FOLDER when it is unset (null) or empty. Not checked here:
// private_work_folder decides whether it may be used.
std::filesystem::path work_folder(const char* variable_value);
// The work folder of this process, from its environment.
std::filesystem::path work_folder();

// The work folder cannot be used; what() says why.
class WorkFolderRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The work folder `folder`, held open (core/paths.hpp), once it is sure to
// be private: a relative path is refused before anything is made. The path
// is looked up a component at a time as OpenFolder::open does (a folder
// link only where the kernel's protected-symlink rule would follow it), and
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
// password (what a umask of 002 makes on desktop systems). A process that
// may not read the shadow records (only root and the group shadow may)
// cannot show a group private, and takes it for one others may be in. When
// it is missing and `create` is set it is made in the folder above, held
// open, readable by its owner only (0700); then it is refused when it is a
// symbolic link, not a folder, another user's, writable by others (by its
// group, unless that is the user's private group), or when its default ACL
// lets another account write what is made in it (an entry within the
// default mask, or others'; its group entry counts for the group a file
// made there gets: the folder's when it is set-group-ID, else the
// process's). Missing with `create` unset is refused too. A refusal of a
// folder others may write says what grants the write (each mode bit, ACL
// entry and why a group is not the user's alone) and the commands that
// take it back. Every refusal but those of a relative name and of a
// missing folder ends by naming the way on: WORK_FOLDER_VARIABLE set to a
// folder of the user's own, with an example that is never a folder the
// refusal names, nor one inside it. The folder's shown() is `folder` as
// given.
// What a run makes in it is made relative to the folder held, so a folder
// renamed or replaced during the run changes nothing for the run.
std::shared_ptr<const OpenFolder> open_work_folder(const std::filesystem::path& folder, bool create);

// The name of the file `path` names when that file lies right inside
// `folder` (both spelled alike once normalized, core/paths.hpp): a default
// output in the work folder, written relative to the folder held.
std::optional<std::string> name_in_folder(const std::string& path, const std::filesystem::path& folder);

// open_work_folder for a caller that only needs to know the folder may be
// used (the folder is closed again). Returns `folder`.
std::filesystem::path private_work_folder(const std::filesystem::path& folder, bool create);

}  // namespace quillomark::core
