#include "core/child_inputs.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/escape_controls.hpp"
#include "core/executables.hpp"
#include "core/folder_walk.hpp"
#include "core/link_reads.hpp"
#include "core/open_folder.hpp"
#include "core/process.hpp"
#include "core/temporaries.hpp"
#include "core/work_folder.hpp"
#include "core/work_folder_location.hpp"

namespace quillomark::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PROC_FD = "/proc/self/fd/";

// A copy's name where it needs one: named after the tool's work, not the
// input, whose name may be near the file system's limit.
constexpr std::string_view COPY_PREFIX = ".child_input.";

std::string _escaped(const fs::path& path) { return escape_controls(path.string()); }

// `path` opened and checked, held at a number above the standard streams'.
// Reached through another account's link, it is noted as a child's read by
// name always was: which file a child opening such a name reads is that
// account's choice, so what the run writes is the user's alone. Through the
// descriptor the child reads the file opened here, but the verdict stays as
// it was.
InputFile _held_above_streams(const fs::path& path) {
  InputFile opened(path);
  if (opened.through_another_accounts_link()) note_unknown_read_through_link();
  if (opened.fd() > STDERR_FILENO) return opened;
  return InputFile::adopt(above_standard_streams(Fd(::fcntl(opened.fd(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1)),
                                                 "cannot open " + _escaped(path))
                              .release());
}

// Whether a child that opens "/proc/self/fd/<n>" of the file held at `fd`
// reaches that very file: not on a file system that keeps no owners of its
// own, where a FUSE program may open whatever has the file's name by then.
bool _reopens_the_file_held(int fd) { return detail::keeps_owners_of_its_own(fd); }

// Every byte of the file held at `from`, read through that descriptor,
// written to `to` from its start. Throws std::runtime_error naming `shown`:
// a read that fails, or ends short of the size the file had when it was
// checked (cut meanwhile), leaves no copy to hand over.
void _copy_through(int from, int to, const fs::path& shown, const fs::path& where) {
  struct stat st {};
  if (::fstat(from, &st) != 0) throw std::runtime_error("cannot read " + _escaped(shown) + ": " + std::strerror(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::array<char, 1 << 16> buffer{};
  std::uint64_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("cannot read " + _escaped(shown) + ": " + std::strerror(errno));
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(to, buffer.data() + done, static_cast<std::size_t>(n - done),
                                 static_cast<off_t>(at + static_cast<std::uint64_t>(done)));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        throw std::runtime_error("cannot copy " + _escaped(shown) + " into " + _escaped(where) + ": " +
                                 std::strerror(w < 0 ? errno : EIO));
      done += w;
    }
    at += static_cast<std::uint64_t>(n);
  }
  if (at < size)
    throw std::runtime_error("cannot read " + _escaped(shown) + ": it ended at byte " + std::to_string(at) + " of " +
                             std::to_string(size));
}

// The system's reason for each error number, as a child that prints one
// says it (untranslated: ffmpeg sets no locale).
bool _is_system_reason(std::string_view text) {
  for (int e = 1; e < 256; ++e) {
    const char* reason = ::strerrordesc_np(e);
    if (reason != nullptr && text == reason) return true;
  }
  return false;
}

// A file the run writes for a child in `folder`: one of no name (O_TMPFILE,
// which nobody may open by a name) where `nameless` and its file system
// makes one, else one named there (`named`, after `prefix` and `suffix`,
// its failures naming `output`), opened for writing. Held above the
// standard streams; `what` words a failure.
Fd _made_for_child(const std::shared_ptr<const OpenFolder>& folder, bool nameless, std::string_view prefix,
                   std::string_view suffix, const fs::path& output, const std::string& what,
                   std::unique_ptr<TemporaryFile>& named) {
  Fd made;
  if (nameless) {
    made = Fd(::openat(folder->fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (made.get() < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      throw std::runtime_error(what + ": " + std::strerror(errno));
  }
  if (made.get() < 0) {
    named = std::make_unique<TemporaryFile>(folder, prefix, suffix, 0600, nullptr, output);
    made = Fd(named->open_for_writing());
  }
  return above_standard_streams(std::move(made), what);
}

}  // namespace

Fd above_standard_streams(Fd fd, const std::string& what) {
  if (fd.get() >= 0 && fd.get() <= STDERR_FILENO) fd = Fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  if (fd.get() < 0) throw std::runtime_error(what + ": " + std::strerror(errno));
  return fd;
}

std::optional<std::string> proc_path_of(int fd) {
  std::string path = std::string(PROC_FD) + std::to_string(fd);
  struct stat named {};
  struct stat open {};
  if (::stat(path.c_str(), &named) != 0 || ::fstat(fd, &open) != 0 || named.st_dev != open.st_dev ||
      named.st_ino != open.st_ino)
    return std::nullopt;
  return path;
}

std::string with_descriptor_named(std::string_view report, std::string_view descriptor_name, const fs::path& path) {
  if (descriptor_name.empty()) return std::string(report);
  // "/proc/self/fd/5" is no part of "/proc/self/fd/57".
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = report.find(descriptor_name); at != std::string_view::npos;
       at = report.find(descriptor_name, at + 1)) {
    const std::size_t end = at + descriptor_name.size();
    if (end < report.size() && report[end] >= '0' && report[end] <= '9') continue;
    out.append(report.substr(from, at - from));
    out += path.string();
    from = end;
  }
  out.append(report.substr(from));
  return out;
}

std::optional<std::string> read_error_line(std::string_view report, std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (std::string_view rest = report; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > name.size() + 2 && line.starts_with(name) && line.substr(name.size(), 2) == ": " &&
        _is_system_reason(line.substr(name.size() + 2)))
      return std::string(line);
  }
  return std::nullopt;
}

void reach_folder(ProcessOptions& opts, const OpenFolder& folder) {
  opts.pass(folder.fd());
  if (!folder.reached_through_proc()) opts.cwd_fd = folder.fd();
}

std::string child_entry(const OpenFolder& folder, std::string_view name) {
  if (folder.reached_through_proc())
    return std::string(PROC_FD) + std::to_string(folder.fd()) + "/" + std::string(name);
  // "./" first: a name such as "concat:x.wav" or "-i" is a file here too.
  return "./" + std::string(name);
}

std::shared_ptr<const OpenFolder> work_folder_for_copies() { return open_work_folder(work_folder(), true); }

ChildInput::ChildInput(const fs::path& path, const FolderOnDemand& copies)
    : path_(path), file_(_held_above_streams(path)) {
  const std::optional<std::string> proc = proc_path_of(file_.fd());
  if (_reopens_the_file_held(file_.fd())) {
    form_ = proc ? Form::descriptor : Form::name;
    child_name_ = proc ? *proc : child_path(path_);
    return;
  }
  form_ = Form::copy;
  const std::shared_ptr<const OpenFolder> folder = copies();
  const std::string what = "cannot copy " + _escaped(path_) + " into " + _escaped(folder->shown());
  // Without /proc a child cannot be handed a file of no name.
  copy_ = _made_for_child(folder, proc.has_value(), COPY_PREFIX, "", {}, what, named_copy_);
  _copy_through(file_.fd(), copy_.get(), path_, folder->shown());
  if (const std::optional<std::string> held = proc_path_of(copy_.get())) {
    child_name_ = *held;
  } else {
    // No /proc: the copy by its name in the work folder, which nobody else
    // may change.
    child_name_ = child_path(named_copy_->path());
  }
}

ChildInput::~ChildInput() = default;
ChildInput::ChildInput(ChildInput&&) noexcept = default;

void ChildInput::reach(ProcessOptions& opts) const {
  if (child_name_.starts_with(PROC_FD)) opts.pass(form_ == Form::copy ? copy_.get() : file_.fd());
}

void ChildInput::read_by_child() const {
  if (form_ == Form::name) note_child_read(path_);
}

std::string ChildInput::named_in(std::string_view report) const {
  if (form_ == Form::name) return std::string(report);
  return with_descriptor_named(report, child_name_, path_);
}

std::string ChildInput::report_tail(std::string_view report, std::size_t count) const {
  // Cut first, named after: the child's own lines hold no name of the
  // user's to cut apart or re-encode.
  return escape_controls(named_in(last_lines(report, count)));
}

std::optional<std::string> ChildInput::read_error_in(std::string_view report) const {
  const std::optional<std::string> line = read_error_line(report, child_name_);
  if (!line) return std::nullopt;
  return escape_controls(named_in(*line));
}

ChildText::ChildText(std::string_view text, const std::string& what) {
  Fd made(::memfd_create("child.text", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  made = above_standard_streams(std::move(made), what);
  for (std::string_view left = text; !left.empty();) {
    const ssize_t n = ::write(made.get(), left.data(), left.size());
    if (n >= 0) left.remove_prefix(static_cast<std::size_t>(n));
    else if (errno != EINTR) throw std::runtime_error(what + ": " + std::strerror(errno));
  }
  if (::fcntl(made.get(), F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0)
    throw std::runtime_error(what + ": " + std::strerror(errno));
  fd_ = std::move(made);
  const std::optional<std::string> proc = proc_path_of(fd_.get());
  child_name_ = proc ? *proc : "pipe:" + std::to_string(fd_.get());
}

void ChildText::reach(ProcessOptions& opts) const {
  ::lseek(fd_.get(), 0, SEEK_SET);
  opts.pass(fd_.get());
}

ChildOutput ChildOutput::in_folder(const OpenFolder& folder, const std::string& name, int made, fs::path shown) {
  ChildOutput out;
  out.folder_ = &folder;
  out.name_ = name;
  out.shown_ = std::move(shown);
  if (made >= 0 && proc_path_of(made)) {
    out.child_fd_ = above_standard_streams(Fd(::fcntl(made, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)),
                                           "cannot open " + _escaped(out.shown_));
    out.child_name_ = std::string(PROC_FD) + std::to_string(out.child_fd_.get());
  } else {
    out.child_name_ = child_entry(folder, name);
  }
  return out;
}

ChildOutput ChildOutput::scratch(const std::shared_ptr<const OpenFolder>& private_folder,
                                 const std::shared_ptr<const OpenFolder>& folder, std::string_view prefix,
                                 std::string_view suffix, fs::path shown) {
  ChildOutput out;
  out.shown_ = std::move(shown);
  if (private_folder) {
    const std::string what =
        "cannot create a part of " + _escaped(out.shown_) + " in " + _escaped(private_folder->shown());
    out.child_fd_ = _made_for_child(private_folder, true, prefix, suffix, out.shown_, what, out.named_);
    out.child_name_ = std::string(PROC_FD) + std::to_string(out.child_fd_.get());
    return out;
  }
  out.named_ = std::make_unique<TemporaryFile>(folder, prefix, suffix, 0600, nullptr, out.shown_);
  out.folder_ = folder.get();
  out.name_ = out.named_->name();
  out.child_name_ = child_entry(*folder, out.name_);
  return out;
}

ChildOutput::~ChildOutput() = default;
ChildOutput::ChildOutput(ChildOutput&&) noexcept = default;

void ChildOutput::reach(ProcessOptions& opts) const {
  if (child_fd_.get() >= 0) opts.pass(child_fd_.get());
}

int ChildOutput::held() {
  if (fd_.get() >= 0) return fd_.get();
  if (child_fd_.get() >= 0 && named_ == nullptr && folder_ == nullptr) {
    // A file of no name: the one descriptor the run holds.
    return child_fd_.get();
  }
  if (named_ != nullptr) {
    fd_ = Fd(named_->open_for_reading().release());
  } else {
    fd_ = Fd(child_fd_.get() >= 0 ? ::open(child_name_.c_str(), O_RDWR | O_CLOEXEC)
                                  : ::openat(folder_->fd(), name_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (fd_.get() < 0) throw std::runtime_error("cannot open " + _escaped(shown_) + ": " + std::strerror(errno));
  }
  return fd_.get();
}

std::string ChildOutput::named_in(std::string_view report) const {
  return with_descriptor_named(report, child_name_, shown_);
}

}  // namespace quillomark::core
