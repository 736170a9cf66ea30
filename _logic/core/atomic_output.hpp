#pragma once
// An output written whole beside its target and renamed over it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/file_systems.hpp"
#include "core/temporaries.hpp"

namespace quillomark::core {

// An output that cannot be written for what its name or its folder is,
// not for anything another account did during the run: what() is "<what>
// <path>: <reason()>", as the system's reason would stand there, naming
// the output. The file at its name, or its folder, is immutable or
// append-only (code() EPERM: no rename replaces it, whoever runs the tool),
// or the file system shows what the user makes there as another account's,
// which the user then cannot open (EACCES: a mount that shows one owner for
// every file and keeps the modes).
class OutputNotWritable : public std::system_error {
 public:
  OutputNotWritable(int code, const std::string& what, const std::filesystem::path& path, std::string reason);
  const char* what() const noexcept override { return what_.c_str(); }
  const std::string& reason() const { return reason_; }

 private:
  std::string what_;
  std::string reason_;
};

// Why no rename may put a file at `name` in the folder open at `folder`
// (AT_FDCWD: `name` is a path, and its folder is not asked): the file there
// or the folder is immutable or append-only (chattr +i, +a), which holds
// for root too; told by the file's attributes (statx), or where the file
// system does not report them there, by its flags read from a descriptor.
// The words of OutputNotWritable's reason(); nullopt where nothing says so.
std::optional<std::string> unreplaceable_reason(int folder, const std::string& name);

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
// and the file it names is left alone. A link of the chain that shows as
// the user's (or root's) where another account may have put it (in a
// folder another account may change, on a file system that keeps no
// owners of its own) may be the user's own, which the user means to write
// through, or one another account renamed or showed there: neither is
// taken, and the object is not made (AnotherAccountsEntry, EACCES, naming
// the link and where it leads, and asking for that file by its own name),
// so nothing is written and the link stays. A dangling chain, or one
// that cannot be resolved (a loop, a folder link on its way that may not be
// followed), has the output's own link replaced. What the file systems on
// the way keep is decided once per device for the object (a probe file in
// a folder the write looks its output up through, where the kind does not
// tell: core/file_systems.hpp). Where a sticky folder
// keeps the name replaced for another account (its link or its file, in a
// folder not the user's), the rename could only fail: the object is not
// made (AnotherAccountsEntry, EPERM); nor where the file at the name, or
// the folder, is immutable or append-only, which no account may replace
// (OutputNotWritable, EPERM). The temporary has the
// permissions (and, where allowed, the owner) of the file of the user's it
// replaces from the start (of another account's file only where this
// process may give it back to that account: root), or those of an
// ordinary new file of the user's, another account's file written over
// included, so that account's wider mode never carries over; but for one
// that takes the place of a link leading to a file, which the run may have
// read through that link: the user's alone (0600), so nothing read there
// lands where the link's owner may read it. Whatever the run read through
// another account's link narrows it further (core/link_reads.hpp), judged
// from what was read, however the link shows now. Either way, unless the
// folder it lands in keeps its files the user's alone (OpenFolder::Files,
// and the work folder however the output names it, TemporaryFile); its
// name is short whatever the output's ("." + at most 32 bytes of the
// output's name, cut between characters, "." + a random part + the
// suffix), and the suffix is kept for programs that pick a format by it
// (ffmpeg). A target
// that is a folder, FIFO, device or socket (or a link to one) is never
// replaced: OutputRefused (core/file_checks.hpp), when the object is made
// and once more right before the rename. The rename puts only the file made
// in place (TemporaryFile::rename_to): where another account that may write
// the folder swapped or removed the temporary meanwhile, or put an entry
// of its own at the output's name that a sticky folder keeps for it, the
// commit throws FolderChanged, naming the output; a name or folder made
// immutable during the run is said as it is (OutputNotWritable). Every
// failure to make, write or rename the temporary names the output, never
// the temporary's own hidden name. A temporary that child programs are to write by name is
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
                             const std::filesystem::path& shown, int links_left, FileSystemVerdicts file_systems);
  AtomicOutput(Resolved resolved, std::string_view suffix, TemporaryPlace place);
  std::filesystem::path destination_;
  std::string name_;                             // the destination's name in the held folder
  std::shared_ptr<const OpenFolder> folder_;     // the held folder
  FileSystemVerdicts file_systems_;              // the write's, its own folder's probe included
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

}  // namespace quillomark::core
