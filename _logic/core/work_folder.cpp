#include "core/work_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "core/escape_controls.hpp"
#include "core/paths.hpp"
#include "core/write_grants.hpp"

namespace quillomark::core {

namespace fs = std::filesystem;

namespace {

bool _same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Where the folder open at `fd` is now, for a refusal: as /proc shows it
// (links resolved), else, without /proc, the folder on the way to `work`
// as given that is that folder; empty when neither knows.
fs::path _where(int fd, const fs::path& work) {
  std::error_code ec;
  const fs::path at = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (!ec) return at;
  struct stat held {};
  if (::fstat(fd, &held) != 0) return fs::path();
  for (fs::path p = work.parent_path();; p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && _same_file(st, held)) return p;
    if (p == p.parent_path()) return fs::path();
  }
}

// A work folder's name as the lookup takes it: the folder above it, looked
// up first, and its last name there. None for "/" and a name ending in "."
// or "..", where the folder the lookup reaches is the work folder itself.
struct WorkFolderName {
  std::string above;
  std::optional<std::string> last;
};

WorkFolderName _split(const fs::path& folder) {
  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::size_t slash = text.rfind('/');
  std::string last = text.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return {text, std::nullopt};
  return {text.substr(0, slash + 1), std::move(last)};
}

// The first step: the folder above the work folder (or, for a name with no
// last name of its own, the work folder itself), looked up with every
// folder on the way checked as one nobody else can change: owned by the
// user or root and writable by nobody else, except a sticky folder of
// root's. Another account that can change a folder above the work folder
// can swap the work folder for one of its own during a run, and read or
// choose what the run writes there: the rule ssh applies to the folders
// above a key. In a sticky folder of root's (/tmp), which everyone may
// write, only an entry's owner may move or remove it. A folder its group
// may write passes when that group is the user's private group and its
// ACL lets no one else write.
std::shared_ptr<const OpenFolder> _open_above(const fs::path& folder, const WorkFolderName& split, bool create,
                                              bool missing_ok, WriteGrants& write_grants) {
  const std::string name = escape_controls(folder.string());
  std::optional<fs::path> changeable;
  std::vector<WriteGrant> changeable_grants;
  const OpenFolder::FolderCheck above_is_ours = [&](int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (st.st_uid == 0 || st.st_uid == ::geteuid()) {
      if ((st.st_mode & S_ISVTX) != 0 && st.st_uid == 0) return 0;
      changeable_grants = write_grants(fd, st, false);
      if (changeable_grants.empty()) return 0;
    }
    changeable = _where(fd, folder);
    return EPERM;
  };
  auto refused_above = [&] {
    const std::string shown = changeable->empty() ? "?" : escape_controls(changeable->string());
    const std::string why = only_unreadable(changeable_grants) ? "작업 폴더 위의 폴더를 읽을 수 없음 ("
                                                               : "작업 폴더 위의 폴더를 다른 사용자가 바꿀 수 있음 (";
    return refused_with_way_on(
        why + shown + ", 사용 거부): " + name +
            (changeable_grants.empty() ? "" : grants_and_undo(changeable_grants, shown, RefusedFolder::above)),
        {folder, *changeable});
  };
  std::shared_ptr<const OpenFolder> above;
  try {
    above = OpenFolder::open(split.above, above_is_ours);
  } catch (const std::system_error& e) {
    if (changeable) throw refused_above();
    const int reason = e.code().value();
    if (reason == ENOENT && missing_ok) return nullptr;
    if (reason == ENOENT && !create) throw WorkFolderRefused("작업 폴더 없음: " + name);
    if (reason == ENOENT)
      throw refused_with_way_on("작업 폴더를 만들 수 없음: " + name + ": " + std::strerror(reason), {folder});
    // A folder link on the way that another account owns ends here too
    // (EACCES).
    throw refused_with_way_on("작업 폴더를 열 수 없음 (" + std::string(std::strerror(reason)) + "): " + name, {folder});
  }
  // The lookup checks the folders it looks names up in, not the one it
  // reaches: the work folder's own name is looked up there next.
  if (split.last && above_is_ours(above->fd()) != 0) throw refused_above();
  return above;
}

// The work folder, opened as itself (a link too, not what it leads to),
// and whether this run made it.
struct Entered {
  int fd;
  bool made;
};

// The work folder `last` just made in `above`, 0700 exactly, as one a
// tool's output makes (make_folders): a set-group-ID folder above hands
// its bit on to a folder made in it, and the umask may have narrowed the
// mode. Its ACLs are left as made: one it inherited is judged next. A
// folder that is not the user's (not the one made) is left as it is.
void _exactly_owner_only(const OpenFolder& above, const std::string& last) {
  const int fd = ::openat(above.fd(), last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;  // the judge that follows says what is wrong
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != S_IRWXU) ::fchmod(fd, S_IRWXU);
  ::close(fd);
}

// The second step: the work folder in the folder above, made there when it
// is missing and `create` is set, private from the start (0700): no moment
// where others could plant something inside.
Entered _make_or_open(const OpenFolder& above, const fs::path& folder, const WorkFolderName& split, bool create,
                      bool missing_ok) {
  const std::string name = escape_controls(folder.string());
  if (!split.last) {
    const int fd = ::fcntl(above.fd(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (fd < 0) throw WorkFolderRefused("작업 폴더를 열 수 없음 (" + std::string(std::strerror(errno)) + "): " + name);
    return {fd, false};
  }
  bool made = false;
  if (create) {
    made = ::mkdirat(above.fd(), split.last->c_str(), 0700) == 0;
    if (!made && errno != EEXIST)
      throw refused_with_way_on("작업 폴더를 만들 수 없음: " + name + ": " + std::strerror(errno), {folder});
    if (made) _exactly_owner_only(above, *split.last);
  }
  const int fd = ::openat(above.fd(), split.last->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT && missing_ok) return {-1, false};
    if (errno == ENOENT) throw WorkFolderRefused("작업 폴더 없음: " + name);
    throw refused_with_way_on("작업 폴더를 열 수 없음 (" + std::string(std::strerror(errno)) + "): " + name, {folder});
  }
  return {fd, made};
}

// A work folder this run made and then refuses goes again, so a refusal
// leaves nothing behind: removed from the folder above (which nobody else
// can change) while it is still the folder made and empty. Whatever
// another account managed to put in it meanwhile keeps it there. Whether
// it went.
bool _remove_made(const OpenFolder& above, const std::string& last, const OpenFolder& made) {
  struct stat there {};
  struct stat held {};
  return ::fstatat(above.fd(), last.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(made.fd(), &held) == 0 &&
         _same_file(there, held) && ::unlinkat(above.fd(), last.c_str(), AT_REMOVEDIR) == 0;
}

// The third step: what was opened is what is checked, and what the run
// will use. A link, something that is not a folder and another user's
// folder are refused, and so is a folder others may write or whose default
// ACL lets others write what is made in it. Its group may write it when
// that is the user's private group, as for the folders above: a folder
// the user made with mkdir under a umask of 002 is as private as the one
// made here (0700). Its default ACL counts too: every file and folder a
// run makes there takes its entries as its own, and a teammate it names
// could rewrite the documents the next step reads, whatever mode a file
// is made with (a folder made in it keeps them). `made_in`: the folder
// above, when this run made the work folder there (it goes again when it
// is refused).
void _judge(const OpenFolder& held, const fs::path& folder, const WorkFolderName& split, const OpenFolder* made_in,
            WriteGrants& write_grants) {
  const std::string name = escape_controls(folder.string());
  auto removed = [&] { return made_in != nullptr && _remove_made(*made_in, *split.last, held); };
  auto refused = [&](const std::string& why) {
    removed();
    return refused_with_way_on(why + name, {folder});
  };
  struct stat st {};
  if (::fstat(held.fd(), &st) != 0) {
    removed();
    throw WorkFolderRefused("작업 폴더를 열 수 없음 (" + std::string(std::strerror(errno)) + "): " + name);
  }
  if (S_ISLNK(st.st_mode)) throw refused("작업 폴더가 심볼릭 링크임 (사용 거부): ");
  if (!S_ISDIR(st.st_mode)) throw refused("작업 폴더가 폴더가 아님 (사용 거부): ");
  if (st.st_uid != ::geteuid()) throw refused("작업 폴더의 소유자가 다름 (사용 거부): ");
  const std::vector<WriteGrant> grants = write_grants(held.fd(), st, true);
  if (grants.empty()) return;
  // A work folder made here and removed is made anew by the way back.
  throw refused_for_grants(grants, folder, removed() ? RefusedFolder::removed_work : RefusedFolder::work_folder);
}

// open_work_folder, where a work folder that is missing, or a folder above
// it, is none with `missing_ok` (nullptr).
std::shared_ptr<const OpenFolder> _open_work_folder(const fs::path& folder, bool create, bool missing_ok) {
  // The folder is where programs started from different places meet (the
  // helper application reads the reports the tools leave there): a relative
  // name would mean another folder to each of them, and would be made in
  // whatever folder a tool happened to start in.
  if (!folder.is_absolute())
    throw WorkFolderRefused("작업 폴더가 절대 경로가 아님 (사용 거부): " + escape_controls(folder.string()));
  const WorkFolderName split = _split(folder);
  WriteGrants write_grants;  // the accounts looked up once for every folder
  const std::shared_ptr<const OpenFolder> above = _open_above(folder, split, create, missing_ok, write_grants);
  if (!above) return nullptr;
  const Entered entered = _make_or_open(*above, folder, split, create, missing_ok);
  if (entered.fd < 0) return nullptr;
  std::shared_ptr<const OpenFolder> held = OpenFolder::adopt(entered.fd, folder, OpenFolder::Files::owner_only);
  _judge(*held, folder, split, entered.made ? above.get() : nullptr, write_grants);
  return held;
}

}  // namespace

std::shared_ptr<const OpenFolder> open_work_folder(const fs::path& folder, bool create) {
  return _open_work_folder(folder, create, false);
}

bool judge_work_folder_for_write(const fs::path& folder) { return _open_work_folder(folder, false, true) != nullptr; }

std::optional<std::string> name_in_folder(const std::string& path, const fs::path& folder) {
  const fs::path normal(normalize_path(path));
  std::string name = normal.filename().string();
  if (name.empty() || name == "." || name == ".." || normal.parent_path().string() != normalize_path(folder.string()))
    return std::nullopt;
  return name;
}

std::optional<std::string> name_in_folder(const std::string& path, const OpenFolder& folder) {
  if (std::optional<std::string> spelled = name_in_folder(path, folder.shown())) return spelled;
  const fs::path given(path);
  std::string name = given.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  try {
    const std::shared_ptr<const OpenFolder> there =
        OpenFolder::open(given.has_parent_path() ? given.parent_path() : fs::path("."));
    struct stat a {};
    struct stat b {};
    if (::fstat(there->fd(), &a) == 0 && ::fstat(folder.fd(), &b) == 0 && _same_file(a, b)) return name;
  } catch (const std::exception&) {
    // No folder there to be the one held: the write says what is wrong.
  }
  return std::nullopt;
}

fs::path private_work_folder(const fs::path& folder, bool create) {
  open_work_folder(folder, create);
  return folder;
}

}  // namespace quillomark::core
