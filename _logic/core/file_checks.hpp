#pragma once
// Files from careless or hostile hands. Editors run the tools on whatever
// lies in their project folders, often as an administrator, so:
//  - an input that is not a regular file (a FIFO, a device, a folder) is
//    refused at once, never read or waited on;
//  - an output that is a device, FIFO, folder or socket (or a link to one),
//    or that is one of the run's inputs, is refused and left untouched;
//  - paths handed to child programs are absolute, so no file name is read
//    as a protocol ("concat:", "pipe:") or an option ("-i").
// The shared work folder, private to its owner, is core/work_folder.hpp's.
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillomark::core {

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
// descriptor, so what is read is what was checked. One opened by a path
// that leads through another account's link, or by a second name of the
// file (a hard link) another account may have put where it was met, is
// noted as read through it (core/link_reads.hpp), with the permissions of
// the file opened and of the folders on its path, so that nothing the run
// writes from it is more open than it was to the other accounts.
class InputFile {
 public:
  // Throws InputRefused for something that is not a regular file, and
  // std::runtime_error with the system's reason when it cannot be opened
  // (a missing file: "cannot open <path>: No such file or directory", the
  // path escaped as in every message of core).
  explicit InputFile(const std::filesystem::path& path);
  // Holds `fd`, a regular file already opened for reading and checked by
  // its opener; closed by the object from now on.
  static InputFile adopt(int fd);
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  int fd() const { return fd_; }
  // Whether it was opened by a path that leads through another account's
  // link (or no longer leads to it): that account chose which file it is.
  // Never for one adopted.
  bool through_another_accounts_link() const { return through_link_; }
  // Hands the descriptor over; the caller closes it.
  int release();

 private:
  InputFile() = default;
  int fd_ = -1;
  bool through_link_ = false;
};

// A file a child program (ffmpeg) opens by the name `path`, judged as the
// run's own reads are: where the name leads through another account's
// link, that account chooses which file the child reads, a private
// recording of the user's included, whatever the link shows when it is
// looked at, so every file the run then writes is the user's alone
// (core/link_reads.hpp). A name that cannot be opened counts too: what the
// child read there is not known. Called before the child runs and again
// once it has read, so a link put there or taken away meanwhile is met.
void note_child_read(const std::filesystem::path& path);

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
// AtomicOutput's to decide (core/atomic_output.hpp).
void check_output_target(const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs = {});

// The same check of `name` in the folder open at `folder` (AT_FDCWD: the
// current one), so that the file checked is the file a rename relative to
// that folder replaces, wherever the folder has moved; `shown` names it in
// the refusal.
void check_output_target_at(int folder, const std::string& name, const std::filesystem::path& shown,
                            const std::vector<std::filesystem::path>& inputs = {});

// The absolute form of a path handed to a child program (not resolving
// links): "a:b.wav" becomes "/work/a:b.wav", "-i" becomes "/work/-i".
std::string child_path(const std::filesystem::path& path);

}  // namespace quillomark::core
