#pragma once
// Folders held open: a folder looked up a component at a time, following a
// link only when it is the user's own or root's, and held by a descriptor
// so that what a run makes in it stays there however the folder is moved;
// the missing folders of an output made the same way.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace quillomark::core {

// A write stopped by an entry of another account's on its way, or one
// another account may have put there, in words that say which, why and
// what to do, the same in every tool: a folder link the lookup does not
// follow (code() EACCES; reason() "다른 사용자(<owner>)의 링크는 쓰기에 따르지
// 않음: <link> → <where it leads> (그 폴더를 직접 지정하세요)", or for a link
// that shows as the user's where another account may have put it "다른
// 사용자가 바꿀 수 있는 폴더의 링크는 …" or "소유자를 기록하지 않는 파일
// 시스템의 링크는 …"), such a link of the user's at an output's name or in
// its chain of links (EACCES, "… (그 파일을 직접 지정하세요)"), or an
// output's name in a sticky folder that only its owner may replace
// (EPERM). what() is "<what> <path>: <reason()>", as the system's reason
// would stand there.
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
  // child holding the descriptor): /proc is mounted. How a child is handed
  // the folder's files: core/child_inputs.hpp.
  bool reached_through_proc() const;

 private:
  OpenFolder(int fd, std::filesystem::path shown, Files files);
  int fd_;
  std::filesystem::path shown_;
  Files files_;
};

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

}  // namespace quillomark::core
