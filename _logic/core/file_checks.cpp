#include "core/file_checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "core/escape_controls.hpp"
#include "core/folder_walk.hpp"
#include "core/link_reads.hpp"

namespace quillomark::core {

namespace fs = std::filesystem;

namespace {

FileKind _kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISFIFO(mode)) return FileKind::fifo;
  if (S_ISCHR(mode)) return FileKind::character_device;
  if (S_ISBLK(mode)) return FileKind::block_device;
  if (S_ISSOCK(mode)) return FileKind::socket;
  return FileKind::other;
}

// The messages end up in the tools' error lines: the path is escaped there.
std::string _input_message(const fs::path& path, FileKind kind) {
  if (kind == FileKind::missing) return "파일 없음: " + escape_controls(path.string());
  return "일반 파일이 아님 (" + std::string(file_kind_name(kind)) + "): " + escape_controls(path.string());
}

std::string _output_message(const fs::path& path, OutputRefused::Reason reason, FileKind kind) {
  if (reason == OutputRefused::Reason::names_an_input)
    return "출력이 입력 파일과 같음: " + escape_controls(path.string());
  return "출력 경로가 일반 파일이 아님 (" + std::string(file_kind_name(kind)) + "): " + escape_controls(path.string());
}

}  // namespace

FileKind file_kind(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileKind::missing;
  return _kind_of(st.st_mode);
}

std::string_view file_kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::missing: return "없음";
    case FileKind::regular: return "파일";
    case FileKind::directory: return "폴더";
    case FileKind::fifo: return "FIFO";
    case FileKind::character_device:
    case FileKind::block_device: return "장치";
    case FileKind::socket: return "소켓";
    case FileKind::other: return "특수 파일";
  }
  return "특수 파일";
}

InputRefused::InputRefused(fs::path path, FileKind kind)
    : std::runtime_error(_input_message(path, kind)), path_(std::move(path)), kind_(kind) {}

void require_regular_input(const fs::path& path) {
  const FileKind kind = file_kind(path);
  if (kind != FileKind::regular) throw InputRefused(path, kind);
}

InputFile::InputFile(const fs::path& path) {
  // Refused before opening: opening a device can already do something.
  const FileKind kind = file_kind(path);
  if (kind != FileKind::regular && kind != FileKind::missing) throw InputRefused(path, kind);
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    const int e = errno;
    throw std::runtime_error("cannot open " + escape_controls(path.string()) + ": " + std::strerror(e));
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    const FileKind kind = _kind_of(st.st_mode);
    ::close(fd_);
    fd_ = -1;
    throw InputRefused(path, kind);
  }
  // Reads of a regular file never block; the flag only mattered for the open.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  // Judged by the file opened: the path looked up again as a write looks
  // it up, past no other account's link (nor a link of the user's that
  // another account may have put where it is met), must lead to this very
  // file by a name that is no second name another account may have put
  // there. A route through such a link, or a name that leads elsewhere by
  // now (a link flipped meanwhile), counts as read through it, with this
  // file's permissions and those of the folders on its path.
  if (!detail::reached_without_others_links(path, st)) {
    through_link_ = true;
    note_read_through_link(fd_, st);
  }
}

void note_child_read(const fs::path& path) {
  try {
    if (InputFile(path).through_another_accounts_link()) note_unknown_read_through_link();
  } catch (const std::exception&) {
    note_unknown_read_through_link();
  }
}

InputFile InputFile::adopt(int fd) {
  InputFile file;
  file.fd_ = fd;
  return file;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

InputFile::InputFile(InputFile&& other) noexcept : fd_(other.fd_), through_link_(other.through_link_) {
  other.fd_ = -1;
}

int InputFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

OutputRefused::OutputRefused(fs::path path, Reason reason, FileKind kind)
    : std::runtime_error(_output_message(path, reason, kind)), path_(std::move(path)), reason_(reason), kind_(kind) {}

void check_output_target(const fs::path& output, const std::vector<fs::path>& inputs) {
  // A name ending in "/", "." or ".." names a folder, whatever is there or
  // not yet: refused now, before a writer makes the folders of its path
  // for it, as the write itself would refuse it.
  const std::string text = output.string();
  const std::size_t slash = text.rfind('/');
  const std::string_view last = std::string_view(text).substr(slash == std::string::npos ? 0 : slash + 1);
  if (last.empty() || last == "." || last == "..")
    throw OutputRefused(output, OutputRefused::Reason::not_a_plain_target, FileKind::directory);
  check_output_target_at(AT_FDCWD, text, output, inputs);
}

void check_output_target_at(int folder, const std::string& name, const fs::path& shown,
                            const std::vector<fs::path>& inputs) {
  struct stat out {};
  if (::fstatat(folder, name.c_str(), &out, 0) != 0) return;  // nothing there yet (or a dangling link)
  if (!S_ISREG(out.st_mode))
    throw OutputRefused(shown, OutputRefused::Reason::not_a_plain_target, _kind_of(out.st_mode));
  for (const fs::path& input : inputs) {
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      throw OutputRefused(shown, OutputRefused::Reason::names_an_input, FileKind::regular);
  }
}

std::string child_path(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = fs::current_path() / path;
  return absolute.string();
}

}  // namespace quillomark::core
