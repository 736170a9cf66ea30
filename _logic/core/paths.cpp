#include "core/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/stop.hpp"
#include "core/text.hpp"

namespace quillomark::core {

namespace fs = std::filesystem;

std::string normalize_path(std::string_view p) {
  if (p.empty()) return ".";
  const bool absolute = p.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    if (!part.empty() && part != ".") parts.push_back(part);
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out.push_back('/');
    out.append(parts[k]);
  }
  if (out.empty()) out = ".";
  return out;
}

std::optional<fs::path> self_exe() {
  std::error_code ec;
  fs::path p = fs::canonical("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

bool is_executable_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<fs::path> which(std::string_view name, std::string_view path_value) {
  if (name.find('/') != std::string_view::npos) {
    fs::path p(name);
    if (is_executable_file(p)) return p;
    return std::nullopt;
  }
  size_t i = 0;
  while (i <= path_value.size()) {
    size_t j = path_value.find(':', i);
    if (j == std::string_view::npos) j = path_value.size();
    std::string_view dir = path_value.substr(i, j - i);
    // An empty entry means the current folder, as in the shell.
    fs::path candidate = (dir.empty() ? fs::path(".") : fs::path(dir)) / fs::path(name);
    if (is_executable_file(candidate)) return candidate;
    i = j + 1;
  }
  return std::nullopt;
}

std::optional<fs::path> which(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  return which(name, path);
}

namespace {
std::string _random_token() {
  static std::mt19937_64 rng(std::random_device{}());
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
  std::string s;
  for (int i = 0; i < 8; ++i) s.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
  return s;
}

std::runtime_error _sys_error(const std::string& what, const fs::path& p, int err) {
  return std::runtime_error(what + " " + escape_controls(p.string()) + ": " + std::strerror(err));
}

// Creates `dir/prefix<random>suffix` exclusively with `mode` and closes it.
fs::path _create_unique(const fs::path& dir, std::string_view prefix, std::string_view suffix, mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = dir / (std::string(prefix) + _random_token() + std::string(suffix));
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
      ::close(fd);
      return p;
    }
    if (errno != EEXIST) throw _sys_error("cannot create", p, errno);
  }
  throw std::runtime_error("cannot create a unique file in " + escape_controls(dir.string()));
}
}  // namespace

fs::path make_unique_file(const fs::path& dir, std::string_view prefix, std::string_view suffix) {
  return _create_unique(dir, prefix, suffix, 0600);
}

TemporaryFile::TemporaryFile(const fs::path& dir, std::string_view prefix, std::string_view suffix, mode_t mode) {
  // Made and registered together: a stop never leaves it unregistered.
  const StopSignalsHeld held;
  if (stop_under_way())
    throw std::runtime_error("cannot create a file in " + escape_controls(dir.string()) + ": the run is stopping");
  path_ = _create_unique(dir, prefix, suffix, mode);
  on_stop_ = std::make_unique<RemovedOnStop>(path_);
}

TemporaryFile::~TemporaryFile() {
  if (owned_) ::unlink(path_.c_str());
}

void TemporaryFile::release() {
  owned_ = false;
  if (on_stop_) on_stop_->forget();
}

void TemporaryFile::keep() { release(); }

void TemporaryFile::rename_to(const fs::path& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) throw _sys_error("cannot replace", target, errno);
  release();
}

namespace {

fs::path _folder_of(const fs::path& p) {
  fs::path dir = p.parent_path();
  return dir.empty() ? fs::path(".") : dir;
}

// As many links as the kernel follows in one lookup; a longer chain is a
// loop to it (ELOOP), and the write then replaces the output's own link.
constexpr int MAX_LINK_HOPS = 40;

// Whether a write may go through `link` (its lstat in `st`): only where the
// kernel's protected-symlink rule would follow it, whether or not that rule
// is switched on. A link in a sticky folder everyone may write (/tmp) that
// belongs neither to the user running the tool nor to the folder's owner
// was planted by another account, and must not choose which file the
// write replaces.
bool _may_follow(const fs::path& link, const struct stat& st) {
  if (st.st_uid == ::geteuid()) return true;
  struct stat folder {};
  if (::stat(_folder_of(link).c_str(), &folder) != 0) return false;
  constexpr mode_t shared = S_ISVTX | S_IWOTH;
  if ((folder.st_mode & shared) != shared) return true;
  return folder.st_uid == st.st_uid;
}

// `p` with the folders leading to it resolved, so that re-pointing one of
// them later changes nothing; `fallback` when they cannot be resolved.
fs::path _fixed(const fs::path& p, const fs::path& fallback) {
  std::error_code ec;
  const fs::path folder = fs::canonical(_folder_of(p), ec);
  return ec ? fallback : folder / p.filename();
}

// The file a write to `target` replaces, resolved once: for a chain of
// links ending at a regular file, that file; for a chain holding a link
// that may not be followed, that link itself (replaced, as a rename always
// replaces a link); otherwise the target itself (a missing one, a regular
// file, a dangling link, or something the final check refuses).
fs::path _write_destination(const fs::path& target) {
  fs::path at = target;
  for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return target;
    if (!S_ISLNK(st.st_mode)) {
      if (hop == 0 || !S_ISREG(st.st_mode)) return target;
      return _fixed(at, target);
    }
    if (!_may_follow(at, st)) return hop == 0 ? target : _fixed(at, target);
    std::error_code ec;
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) return target;
    at = next.is_absolute() ? next : _folder_of(at) / next;
  }
  return target;
}

// The permission bits the replaced file has, or those of a new file (the
// umask narrows them at creation). A link the write does not follow gives
// nothing: the file it names is not the one replaced.
mode_t _mode_for(const fs::path& destination) {
  struct stat st {};
  if (::lstat(destination.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  return 0666;
}

// At most this many bytes of the output's name begin its temporary's name:
// enough to tell whose it is, and far enough below the file system's
// 255-byte limit on a name that the random part and the suffix always fit.
constexpr std::size_t TEMPORARY_NAME_BYTES = 32;

// ".<name>." with the name cut before a character, never inside one, so a
// listing shows a whole name.
std::string _temporary_prefix(const fs::path& destination) {
  return "." + byte_prefix(destination.filename().string(), TEMPORARY_NAME_BYTES) + ".";
}

}  // namespace

AtomicOutput::AtomicOutput(const fs::path& target, std::string_view suffix)
    : destination_(_write_destination(target)),
      temporary_(_folder_of(destination_), _temporary_prefix(destination_), suffix, _mode_for(destination_)) {
  // An existing file keeps its permissions exactly (the umask may have
  // narrowed them) and, where this process may give it, its owner.
  struct stat st {};
  if (::lstat(destination_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (::chown(temporary_.path().c_str(), st.st_uid, st.st_gid) != 0) {
      // Not ours to give: the new file belongs to whoever runs the tool.
    }
    ::chmod(temporary_.path().c_str(), st.st_mode & 0777);
  }
}

void AtomicOutput::commit(const std::vector<fs::path>& inputs) {
  // Checked once more right before the rename, which would otherwise put
  // a regular file in place of a device node or a FIFO. What is checked
  // is what the rename replaces, not where the output's link points now:
  // a link re-pointed at an input during a long run must not make the
  // input the file replaced.
  check_output_target(destination_, inputs);
  temporary_.rename_to(destination_);
}

void write_file_atomic(const fs::path& target, std::string_view content, const std::vector<fs::path>& inputs) {
  AtomicOutput out(target);
  int fd = ::open(out.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw _sys_error("cannot open", out.path(), errno);
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      throw _sys_error("cannot write", target, e);
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throw _sys_error("cannot write", target, errno);
  out.commit(inputs);
}

DocumentTooLarge::DocumentTooLarge(const fs::path& path, std::uintmax_t size)
    : std::runtime_error("문서가 너무 큼 (" + std::to_string(size) + " 바이트, 한도 " +
                         std::to_string(MAX_DOCUMENT_BYTES) + " 바이트): " + escape_controls(path.string())) {}

std::string read_file(const fs::path& p) {
  InputFile in(p);
  struct stat st {};
  if (::fstat(in.fd(), &st) != 0) throw _sys_error("cannot read", p, errno);
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  if (size > MAX_DOCUMENT_BYTES) throw DocumentTooLarge(p, size);
  std::string out;
  out.reserve(static_cast<std::size_t>(size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.fd(), buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      // A file that grows while it is read is held to the same limit.
      if (out.size() > MAX_DOCUMENT_BYTES) throw DocumentTooLarge(p, out.size());
    } else if (n == 0) {
      return out;
    } else if (errno != EINTR) {
      throw _sys_error("cannot read", p, errno);
    }
  }
}

}  // namespace quillomark::core
