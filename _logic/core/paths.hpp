#pragma once
// Paths: the normal form the tools print, the program's own file, lookup on
// PATH and atomic writes.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillomark::core {

class RemovedOnStop;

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

// A file of the run's own (a work WAV, the temporary of a write) made
// exclusively under a fresh name `dir/prefix<random>suffix`, with `mode`
// (narrowed by the umask) from the moment it exists. It is removed when the
// object goes and when the run is stopped by a signal (core/stop.hpp),
// unless it was kept or renamed into place. Throws std::runtime_error.
class TemporaryFile {
 public:
  TemporaryFile(const std::filesystem::path& dir, std::string_view prefix, std::string_view suffix, mode_t mode = 0600);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Left in place however the run ends.
  void keep();
  // Renamed to `target` (same file system); from then on it is not the
  // run's to remove. Throws std::runtime_error with the system's reason.
  void rename_to(const std::filesystem::path& target);

 private:
  void release();
  std::filesystem::path path_;
  std::unique_ptr<RemovedOnStop> on_stop_;
  bool owned_ = true;
};

// The new version of an output, made beside it and renamed over it, so a
// failed run leaves the old file as it was and never a half-written one.
// An output that is a link to a regular file is written through the link:
// the temporary lies beside the file the link leads to and replaces that
// file, and the link stays a link. The links are resolved once, when the
// object is made, and the commit replaces exactly that file, wherever the
// link points by then. A link is followed only where the kernel's
// protected-symlink rule would follow it, whether or not that rule is on:
// not when it lies in a sticky folder everyone may write (/tmp) and
// belongs neither to the user running the tool nor to the folder's owner.
// Such a link, wherever it is in a chain of links, is itself replaced by
// the new file (where the folder's sticky bit forbids that, the rename
// fails), and the file it names is left alone. The temporary has the
// permissions (and, where allowed, the owner) of the file it replaces from
// the start, or those of an ordinary new file; its name is short whatever
// the output's ("." + at most 32 bytes of the output's name, cut between
// characters, "." + a random part + the suffix), and the suffix is kept for
// programs that pick a format by it (ffmpeg). A target that is a folder,
// FIFO, device or socket (or a link to one) is never replaced:
// OutputRefused (core/file_checks.hpp), checked once more right before the
// rename.
class AtomicOutput {
 public:
  explicit AtomicOutput(const std::filesystem::path& target, std::string_view suffix = ".tmp");
  // Where the content goes before the commit.
  const std::filesystem::path& path() const { return temporary_.path(); }
  // The file the commit replaces (the link's file for a link it follows).
  const std::filesystem::path& destination() const { return destination_; }
  // Checks the destination (against `inputs` too) and renames the
  // temporary over it. Throws OutputRefused or std::runtime_error; the
  // temporary is removed when the object goes.
  void commit(const std::vector<std::filesystem::path>& inputs = {});

 private:
  std::filesystem::path destination_;
  TemporaryFile temporary_;
};

// `content` written through an AtomicOutput, whose commit checks the file
// it replaces against `inputs`: a writer that checked its output before a
// long run passes its inputs here too, since a link may have been
// re-pointed meanwhile. Throws OutputRefused or std::runtime_error with
// the system's reason.
void write_file_atomic(const std::filesystem::path& target, std::string_view content,
                       const std::vector<std::filesystem::path>& inputs = {});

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
