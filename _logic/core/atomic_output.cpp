#include "core/atomic_output.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/accounts.hpp"
#include "core/escape_controls.hpp"
#include "core/fd.hpp"
#include "core/file_checks.hpp"
#include "core/folder_walk.hpp"
#include "core/private_folder.hpp"
#include "core/text.hpp"

namespace quillomark::core {

namespace fs = std::filesystem;
using detail::sys_error;

// Where a write puts its file: the folder held, the name there, how
// messages name it, and the regular file there now, if any (not followed
// when it is a link).
struct AtomicOutput::Resolved {
  std::shared_ptr<const OpenFolder> folder;
  std::string name;
  fs::path shown;
  std::optional<struct stat> existing;
  // What a new file is given (narrowed by the umask).
  mode_t new_mode = 0666;
  // What the lookup found the file systems on its way to keep.
  FileSystemVerdicts file_systems;
};

namespace {

// At most this many bytes of the output's name begin its temporary's name:
// enough to tell whose it is, and far enough below the file system's
// 255-byte limit on a name that the random part and the suffix always fit.
constexpr std::size_t TEMPORARY_NAME_BYTES = 32;

// ".<name>." with the name cut before a character, never inside one, so a
// listing shows a whole name.
std::string _temporary_prefix(const std::string& name) { return "." + byte_prefix(name, TEMPORARY_NAME_BYTES) + "."; }

// What holds a file or folder in place whoever asks: its immutable or
// append-only attribute.
enum class Held { no, immutable, append_only };

// Whether `name` in `folder` ("" for the folder itself) is held so: its
// attributes as statx reports them, or where the file system reports none
// there, its flags read from a descriptor (a regular file or a folder
// only; opened without waiting, read-only).
Held _held(int folder, const std::string& name) {
  struct statx sx {};
  if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW | (name.empty() ? AT_EMPTY_PATH : 0), STATX_TYPE, &sx) != 0)
    return Held::no;
  if ((sx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0) {
    if ((sx.stx_attributes & STATX_ATTR_IMMUTABLE) != 0) return Held::immutable;
    if ((sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_APPEND) != 0) return Held::append_only;
    return Held::no;
  }
  if (!S_ISREG(sx.stx_mode) && !S_ISDIR(sx.stx_mode)) return Held::no;
  const Fd fd(
      ::openat(folder, name.empty() ? "." : name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  int flags = 0;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) ||
      ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
    return Held::no;
  if ((flags & FS_IMMUTABLE_FL) != 0) return Held::immutable;
  if ((flags & FS_APPEND_FL) != 0) return Held::append_only;
  return Held::no;
}

std::string _held_words(Held held) {
  return held == Held::immutable ? "변경 불가 속성(chattr +i)" : "추가 전용 속성(chattr +a)";
}

// The words of a file or folder made for an output that the file system
// shows as the account `owner`'s, which the user then cannot open.
std::string _shown_as_anothers(uid_t owner) {
  return "만든 파일이 다른 사용자(" + user_name(owner) +
         ")의 것으로 보여 열 수 없음: 이 파일 시스템은 누가 만들든 그 사용자를 주인으로 보여 주므로 출력 폴더에 "
         "쓸 수 없음 (마운트의 주인 설정을 확인하거나 다른 폴더에 출력하세요)";
}

// The run's own folder beside the output, or the temporary, made for the
// output `output`: one the file system shows as another account's, which
// the user cannot open, is said in the output's words.
std::unique_ptr<TemporaryFolder> _own_folder(std::shared_ptr<const OpenFolder> parent, const std::string& prefix,
                                             const fs::path& output, FileSystemVerdicts& file_systems) {
  try {
    return std::make_unique<TemporaryFolder>(std::move(parent), prefix, output, &file_systems);
  } catch (const MadeAsAnothers& e) {
    throw OutputNotWritable(e.code().value(), "cannot create", output, _shown_as_anothers(e.owner()));
  }
}

TemporaryFile _temporary(std::shared_ptr<const OpenFolder> folder, const std::string& prefix, std::string_view suffix,
                         mode_t mode, const struct stat* like, const fs::path& output) {
  try {
    return TemporaryFile(std::move(folder), prefix, suffix, mode, like, output);
  } catch (const MadeAsAnothers& e) {
    throw OutputNotWritable(e.code().value(), "cannot create", output, _shown_as_anothers(e.owner()));
  }
}

// The rename of the file made, `made`, to `target` in the folder `into`
// failed (errno): the folder changed between the check and the rename,
// the temporary gone from its name (ENOENT), or another account put an
// entry at the target that a sticky folder keeps for it (EPERM; one there
// from the start is refused before the run): FolderChanged. A target or
// folder that is immutable or append-only (EPERM too, for root as well) is
// no change of anyone's, and is said as it is: OutputNotWritable. Anything
// else is the system's reason, naming `shown`.
[[noreturn]] void _rename_failed(const TemporaryFile& made, int into, const std::string& target,
                                 const fs::path& shown) {
  const int e = errno;
  if (!made.holds_made(made.folder()->fd(), made.name())) throw FolderChanged(shown);
  if (e == EPERM) {
    if (const auto why = unreplaceable_reason(into, target))
      throw OutputNotWritable(EPERM, "cannot replace", shown, *why);
    struct stat there {};
    struct stat in {};
    const uid_t user = ::geteuid();
    if (::fstatat(into, target.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_uid != user &&
        ::fstat(into, &in) == 0 && (in.st_mode & S_ISVTX) != 0 && in.st_uid != user && user != 0)
      throw FolderChanged(shown);
  }
  throw sys_error("cannot replace", shown, e);
}

// The file made, `made`, renamed to `target` in the folder `into` (on the
// same file system), and from then on not the run's to remove. Only the
// file made is put in place: its name is checked first (its device and
// inode, not following a link), and the target once it is renamed, which
// catches a swap between the check and the rename: either no longer
// holding the file made is FolderChanged, naming `shown`, and what another
// account put at the target stays in its place. What was read through
// another account's link while the file was written narrows it first,
// before anyone may open it by its new name.
void _put_in_place(TemporaryFile& made, const OpenFolder& into, const std::string& target, const fs::path& shown) {
  const int from = made.folder()->fd();
  if (!made.holds_made(from, made.name())) throw FolderChanged(shown);
  if (const int e = made.narrow_by_link_reads()) throw sys_error("cannot replace", shown, e);
  if (::renameat(from, made.name().c_str(), into.fd(), target.c_str()) != 0)
    _rename_failed(made, into.fd(), target, shown);
  made.placed();
  if (!made.holds_made(into.fd(), target)) throw FolderChanged(shown);
}

// Refuses, in words, an output whose name in the folder held at `folder`
// is `entry`, another account's, where the folder's sticky bit lets only
// that account (or the folder's owner) replace it: the rename would fail
// with EPERM after the whole run.
void _require_replaceable(int folder, const struct stat& entry, const fs::path& shown) {
  struct stat in {};
  const uid_t user = ::geteuid();
  if (user == 0 || entry.st_uid == user || ::fstat(folder, &in) != 0 || (in.st_mode & S_ISVTX) == 0 ||
      in.st_uid == user)
    return;
  const std::string owner = user_name(entry.st_uid);
  throw AnotherAccountsEntry(EPERM, "cannot replace", shown,
                             "다른 사용자(" + owner + ")의 " + (S_ISLNK(entry.st_mode) ? "링크라" : "파일이라") +
                                 " 바꿀 수 없음: 스티키 비트가 있는 폴더에서는 그 주인만 바꾸거나 지울 수 있음 (다른 "
                                 "이름을 지정하거나 " +
                                 owner + " 에게 지워 달라고 하세요)");
}

const std::string& _plain_name(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || detail::names_a_folder(name))
    throw std::invalid_argument("AtomicOutput: not a plain name: " + escape_controls(name));
  return name;
}

void _write_and_commit(AtomicOutput& out, const fs::path& target, std::string_view content,
                       const std::vector<fs::path>& inputs) {
  // Written through the file made, not found again by name.
  Fd fd(out.temporary().open_for_writing());
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw sys_error("cannot write", target, errno);
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd.release()) != 0) throw sys_error("cannot write", target, errno);
  out.commit(inputs);
}

}  // namespace

OutputNotWritable::OutputNotWritable(int code, const std::string& what, const fs::path& path, std::string reason)
    : std::system_error(code, std::generic_category(), what),
      what_(what + " " + escape_controls(path.string()) + ": " + reason),
      reason_(std::move(reason)) {}

std::optional<std::string> unreplaceable_reason(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    if (const Held held = _held(folder, name); held != Held::no)
      return (st.st_uid != ::geteuid() ? "다른 사용자(" + user_name(st.st_uid) + ")의 " : std::string()) + "파일에 " +
             _held_words(held) +
             "이 있어 바꿀 수 없음: 관리자가 그 속성을 풀기 전에는 누구도 바꾸거나 지울 수 없음 (다른 이름을 "
             "지정하거나 관리자에게 풀어 달라고 하세요)";
  if (folder != AT_FDCWD)
    if (const Held held = _held(folder, ""); held != Held::no)
      return "출력 폴더에 " + _held_words(held) +
             "이 있어 쓸 수 없음: 관리자가 그 속성을 풀기 전에는 누구도 그 안의 이름을 바꾸거나 지울 수 없음 (다른 "
             "폴더를 지정하거나 관리자에게 풀어 달라고 하세요)";
  return std::nullopt;
}

// The output's folder is opened as OpenFolder::open does; then, for a chain
// of links from the output's name ending at a regular file, that file (in
// the folder holding it); for a chain holding a link that may not be
// followed, that link itself (replaced, as a rename always replaces a
// link); otherwise the output's name itself (a missing one, a regular
// file, a dangling link or a chain that cannot be resolved, or something
// the check refuses).
AtomicOutput::Resolved AtomicOutput::resolve(const fs::path& target) {
  const std::string text = target.string();
  int links_left = detail::MAX_LINK_HOPS;
  const auto [folder_text, last] = detail::split_last(text);
  Fd opened;
  WriteLookupRules rules;
  rules.path(target);
  detail::NotFollowed not_followed;
  FileSystemVerdicts file_systems;
  if (const int e = detail::open_folder(
          AT_FDCWD, detail::names_a_folder(last) ? std::string_view(text) : folder_text, "", links_left, opened,
          detail::Walk{.write = &rules, .not_followed = &not_followed, .file_systems = &file_systems}))
    detail::throw_lookup_failure("cannot create", target, e, not_followed);
  if (detail::names_a_folder(last))
    throw OutputRefused(target, OutputRefused::Reason::not_a_plain_target, FileKind::directory);

  return resolve_in(OpenFolder::adopt(opened.release()), std::string(last), target, links_left,
                    std::move(file_systems));
}

AtomicOutput::Resolved AtomicOutput::resolve_in(std::shared_ptr<const OpenFolder> first, const std::string& name,
                                                const fs::path& target, int links_left,
                                                FileSystemVerdicts file_systems) {
  auto found = [&](std::shared_ptr<const OpenFolder> folder, std::string file, fs::path shown) {
    Resolved r{std::move(folder), std::move(file), std::move(shown), std::nullopt};
    check_output_target_at(r.folder->fd(), r.name, r.shown);
    struct stat st {};
    struct stat leads {};
    const bool there = ::fstatat(r.folder->fd(), r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // Held in place for everyone, root included: the rename would fail
    // after the whole run.
    if (const auto why = unreplaceable_reason(r.folder->fd(), r.name))
      throw OutputNotWritable(EPERM, there ? "cannot replace" : "cannot create", r.shown, *why);
    r.file_systems = std::move(file_systems);
    if (!there) return r;
    _require_replaceable(r.folder->fd(), st, r.shown);
    // A second name another account may have put there stands for their
    // link to the user's file: its mode is not carried over.
    if (S_ISREG(st.st_mode) && !detail::second_name_from_others(r.folder->fd(), st)) r.existing = st;
    if (S_ISREG(st.st_mode) && !r.existing) r.new_mode = S_IRUSR | S_IWUSR;
    // A link whose place the new file takes, rather than writing through
    // it, may lead to a file of the user's that the run read through it (a
    // document rewritten in place, a timeline written over its source):
    // the new file is the user's alone, so that nothing read there lands
    // where the link's owner may read it.
    if (S_ISLNK(st.st_mode) && ::fstatat(r.folder->fd(), r.name.c_str(), &leads, 0) == 0 && S_ISREG(leads.st_mode))
      r.new_mode = S_IRUSR | S_IWUSR;
    return r;
  };
  auto as_given = [&] { return found(first, name, target); };
  // A link of the user's own (or root's) that another account may have
  // put where it is, or shown as the user's: whether the user means to
  // write through it nobody can tell, so neither it nor the file it names
  // is written, and the user is asked to name that file or folder.
  auto refused = [&](const detail::NotFollowed& link, bool folder) {
    return AnotherAccountsEntry(EACCES, "cannot create", target, detail::not_followed_words(link, folder));
  };
  WriteLookupRules rules;

  Fd entry;
  struct stat st {};
  if (detail::open_entry(first->fd(), name, entry, st) != 0 || !S_ISLNK(st.st_mode)) return as_given();
  // `entry` is a link named `at_name` in `at`, shown as `at_shown`.
  std::shared_ptr<const OpenFolder> at = first;
  std::string at_name = name;
  fs::path at_shown = target;
  for (int hop = 0;; ++hop) {
    if (const detail::NotOwnLink why = detail::judge_link(at->fd(), st, &file_systems);
        why != detail::NotOwnLink::own) {
      // Another account's link chose nothing: the new file takes its place.
      if (why == detail::NotOwnLink::owner) return hop == 0 ? as_given() : found(at, at_name, at_shown);
      throw refused(detail::not_followed(entry.get(), st, at->shown().string(), at_shown.string(), why), false);
    }
    if (links_left-- <= 0) return as_given();
    std::string link;
    if (detail::read_link(entry.get(), link) != 0) return as_given();
    const auto [link_folder, link_last] = detail::split_last(link);
    Fd next;
    detail::NotFollowed not_followed;
    if (detail::names_a_folder(link_last)) return as_given();
    if (const int e = detail::open_folder(
            at->fd(), link_folder, at->shown().string(), links_left, next,
            detail::Walk{.write = &rules, .not_followed = &not_followed, .file_systems = &file_systems})) {
      if (e == EACCES && !not_followed.link.empty() && not_followed.why != detail::NotOwnLink::owner)
        throw refused(not_followed, true);
      return as_given();
    }
    const std::shared_ptr<const OpenFolder> next_folder = OpenFolder::adopt(next.release());
    const std::string next_name(link_last);
    if (detail::open_entry(next_folder->fd(), next_name, entry, st) != 0) return as_given();
    if (!S_ISLNK(st.st_mode)) {
      if (!S_ISREG(st.st_mode)) return as_given();
      return found(next_folder, next_name, next_folder->shown() / next_name);
    }
    at = next_folder;
    at_name = next_name;
    at_shown = next_folder->shown() / next_name;
  }
}

AtomicOutput::AtomicOutput(const fs::path& target, std::string_view suffix, TemporaryPlace place)
    : AtomicOutput(resolve(target), suffix, place) {}

AtomicOutput::AtomicOutput(std::shared_ptr<const OpenFolder> folder, const std::string& name, const fs::path& shown,
                           std::string_view suffix)
    : AtomicOutput(resolve_in(std::move(folder), _plain_name(name), shown, detail::MAX_LINK_HOPS, {}), suffix,
                   TemporaryPlace::beside) {}

// An existing file of the user's keeps its permissions exactly (the umask
// would narrow them), and so does another account's where this process
// may give the new file that account as its owner (root), so that it is
// theirs again as it was; a new one, and one that replaces another
// account's file as a file of the user's, get those of any new file of the
// user's: another account's wider mode (a 0666 file put at the output's
// name) must not carry over to what the user writes. In a folder whose
// files are the user's alone, either is the user's alone (TemporaryFile).
namespace {
const struct stat* _kept_like(const std::optional<struct stat>& existing) {
  if (!existing || (existing->st_uid != ::geteuid() && ::geteuid() != 0)) return nullptr;
  return &*existing;
}
}  // namespace

AtomicOutput::AtomicOutput(Resolved resolved, std::string_view suffix, TemporaryPlace place)
    : destination_(std::move(resolved.shown)),
      name_(std::move(resolved.name)),
      folder_(std::move(resolved.folder)),
      file_systems_(std::move(resolved.file_systems)),
      own_folder_(place == TemporaryPlace::own_folder
                      ? _own_folder(folder_, _temporary_prefix(name_), destination_, file_systems_)
                      : nullptr),
      temporary_(_temporary(own_folder_ ? own_folder_->folder() : folder_, _temporary_prefix(name_), suffix,
                            _kept_like(resolved.existing) ? resolved.existing->st_mode & 0777 : resolved.new_mode,
                            _kept_like(resolved.existing), destination_)) {}

void AtomicOutput::commit(const std::vector<fs::path>& inputs) {
  // Checked once more right before the rename, which would otherwise put
  // a regular file in place of a device node or a FIFO. What is checked
  // is what the rename replaces, relative to the same open folder, not
  // where the output's path or link leads now: a link re-pointed at an
  // input, or the output's folder swapped for a link to the input's,
  // during a long run must not make the input the file replaced.
  check_output_target_at(folder_->fd(), name_, destination_, inputs);
  _put_in_place(temporary_, *folder_, name_, destination_);
}

void write_file_atomic(const fs::path& target, std::string_view content, const std::vector<fs::path>& inputs) {
  AtomicOutput out(target);
  _write_and_commit(out, target, content, inputs);
}

void write_file_atomic(std::shared_ptr<const OpenFolder> folder, const std::string& name, const fs::path& shown,
                       std::string_view content, const std::vector<fs::path>& inputs) {
  AtomicOutput out(std::move(folder), name, shown);
  _write_and_commit(out, shown, content, inputs);
}

}  // namespace quillomark::core
