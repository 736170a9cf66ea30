#pragma once
// What a child program (ffmpeg, ffprobe) is handed, all in one place. Each
// thing is a descriptor the run holds, at a number above the standard
// streams' (a child takes those over), passed to the child once at that
// very number and named there "/proc/self/fd/<n>": whatever a name leads to
// by the time the child opens it, the child reaches what the run holds.
// Where /proc is not mounted each falls back as its kind allows.
//
// - ChildInput: a file the child reads, opened and checked by the run. A
//   name checked by the run and then opened by the child leaves a moment in
//   between: a teammate who may write the folder that holds a recording,
//   and watches it, can put a link to a private recording of the user's at
//   its name just while the child opens it. So the child opens the
//   descriptor instead. Opening "/proc/self/fd/<n>" opens the file held
//   again, which on most file systems is the very file; a FUSE program that
//   finds its files by path (bindfs) opens whatever has that name by then.
//   On a file system that keeps no owners of its own (FUSE among them) the
//   child is handed a copy the run made through its own descriptor instead.
// - ChildText: a text the run wrote for the child (a filter graph), a file
//   of no name, sealed.
// - ChildOutput: a file the run made that the child writes.
// - child_entry, reach_folder: a folder held open whose files the child
//   reaches by name.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/fd.hpp"
#include "core/file_checks.hpp"

namespace quillomark::core {

struct ProcessOptions;
class OpenFolder;
class TemporaryFile;

// `fd` at a number a child may hold it at, never a standard stream's.
// Throws std::runtime_error with `what` and the system's reason.
Fd above_standard_streams(Fd fd, const std::string& what);

// "/proc/self/fd/<fd>" when that path leads to the very file open at `fd`
// here, and so in a child that holds `fd` at the same number; none where
// /proc is not mounted.
std::optional<std::string> proc_path_of(int fd);

// `report` (a child's) with every `descriptor_name` (a "/proc/self/fd/<n>",
// or another name the child was handed) written as `path`, the name the
// user knows; where a digit follows, it is another descriptor's.
std::string with_descriptor_named(std::string_view report, std::string_view descriptor_name,
                                  const std::filesystem::path& path);

// The first line of a child's report that says it could not read the file
// it was handed as `name`, as ffmpeg says so: "<name>: <the system's
// reason>" (an input error: "Input/output error"). ffmpeg ends such an
// input as if it had reached its end and exits with 0, so a caller that
// does not look gets a result cut short.
std::optional<std::string> read_error_line(std::string_view report, std::string_view name);

// Lets a child started with `opts` reach the files of `folder` by the names
// child_entry gives: the folder's descriptor at its number, and, where
// /proc is not mounted, the folder as the child's working folder.
void reach_folder(ProcessOptions& opts, const OpenFolder& folder);

// The name a child program is to be given for `name` in `folder`, one no
// move of the folder and no link put in its place can lead elsewhere, when
// it is started with reach_folder: "/proc/self/fd/<fd>/<name>" where /proc
// is mounted, and otherwise "./<name>", found in the child's working
// folder, which is then the folder itself. Not for code of this process
// (OpenFolder::entry, or the descriptor).
std::string child_entry(const OpenFolder& folder, std::string_view name);

// A folder opened when it is first needed: where a copy of an input is
// made for a child (the work folder).
using FolderOnDemand = std::function<std::shared_ptr<const OpenFolder>()>;

// The user's work folder (core/work_folder.hpp), made when missing.
std::shared_ptr<const OpenFolder> work_folder_for_copies();

// A file a child program reads, opened and checked by the run.
class ChildInput {
 public:
  // How the child gets it.
  enum class Form {
    descriptor,  // "/proc/self/fd/<n>" of the file the run opened
    copy,        // a copy the run made of it, through its descriptor
    name,        // the absolute name: /proc is not mounted
  };
  // Opens `path` as InputFile does: refused (InputRefused) unless it is a
  // regular file, std::runtime_error with the system's reason when it
  // cannot be opened. Read through another account's link, it makes every
  // file the run writes the user's alone, as a child's read by name always
  // did (core/link_reads.hpp). On a file system that keeps no owners of its
  // own, its bytes are copied, read through the descriptor, into a file of
  // no name in the folder `copies` gives (a named one where the file system
  // takes none without a name, or /proc is not mounted), and the child is
  // handed the copy: std::runtime_error naming `path` when it cannot be
  // read to the end or the copy cannot be written.
  explicit ChildInput(const std::filesystem::path& path, const FolderOnDemand& copies = work_folder_for_copies);
  ~ChildInput();
  ChildInput(ChildInput&&) noexcept;
  ChildInput& operator=(ChildInput&&) = delete;
  ChildInput(const ChildInput&) = delete;
  ChildInput& operator=(const ChildInput&) = delete;

  // The path as given, for the run's own messages.
  const std::filesystem::path& path() const { return path_; }
  // The file held, for what the run reads of it itself.
  const InputFile& file() const { return file_; }
  Form form() const { return form_; }
  // The argument the child is given.
  const std::string& child_name() const { return child_name_; }
  // Lets a child started with `opts` hold the descriptor at its number.
  void reach(ProcessOptions& opts) const;
  // Once a child has read it: a name handed over is judged again, so a
  // link put there meanwhile is met (core::note_child_read).
  void read_by_child() const;
  // The child's report with the name it was handed written as the path
  // given, so a failure names the file the user knows.
  std::string named_in(std::string_view report) const;
  // The last `count` lines of a child's report (last_lines), named as
  // named_in does, and escaped as a whole (escape_controls), its line
  // breaks too: a name the child quotes there, with what it may have
  // changed in it on the way, makes no line of its own.
  std::string report_tail(std::string_view report, std::size_t count) const;
  // The line of the child's report that says it could not read this file
  // (read_error_line), named and escaped as report_tail does.
  std::optional<std::string> read_error_in(std::string_view report) const;

 private:
  std::filesystem::path path_;
  InputFile file_;
  Form form_ = Form::name;
  Fd copy_;                                    // the copy, held (Form::copy)
  std::unique_ptr<TemporaryFile> named_copy_;  // its name, where it has one
  std::string child_name_;
};

// A text the run wrote for a child to read (a filter graph: a program, as
// amovie= reads any file the user may read and ametadata= writes one), so
// no other account may change it between the write and the child's read: a
// file of no name (memfd), which only this process and the children it is
// passed to hold, written once and sealed against any further write. The
// child opens "/proc/self/fd/<n>"; where /proc is not mounted it reads the
// descriptor itself ("pipe:<n>", from where the descriptor stands: rewound
// before each child). Throws std::runtime_error with `what` and the
// system's reason.
class ChildText {
 public:
  ChildText(std::string_view text, const std::string& what);
  const std::string& child_name() const { return child_name_; }
  // Lets a child started with `opts` read it from its start.
  void reach(ProcessOptions& opts) const;

 private:
  Fd fd_;
  std::string child_name_;
};

// A file the run made that a child writes, and the run then reads or
// appends to through a descriptor of its own. `shown` names it in every
// message: the output the user named, never a descriptor or a hidden name.
class ChildOutput {
 public:
  // The file `name` in `folder`, which the run made and holds open for
  // writing at `made` (-1: not made yet). Where /proc is mounted and the
  // file is held, the child writes that very file through the descriptor
  // ("/proc/self/fd/<n>", which follows no name); otherwise it is handed
  // the name in the folder (child_entry), and the run opens it there, not
  // following a link.
  static ChildOutput in_folder(const OpenFolder& folder, const std::string& name, int made,
                               std::filesystem::path shown);
  // A file of no name in `private_folder` (one only the user may change:
  // the work folder; a named temporary there where its file system makes
  // none without a name) handed over by its descriptor; where
  // `private_folder` is none (/proc is not mounted), a named temporary in
  // `folder` handed over by its name there. Throws std::runtime_error
  // naming `shown`.
  static ChildOutput scratch(const std::shared_ptr<const OpenFolder>& private_folder,
                             const std::shared_ptr<const OpenFolder>& folder, std::string_view prefix,
                             std::string_view suffix, std::filesystem::path shown);
  ~ChildOutput();
  ChildOutput(ChildOutput&&) noexcept;
  ChildOutput& operator=(ChildOutput&&) = delete;
  ChildOutput(const ChildOutput&) = delete;
  ChildOutput& operator=(const ChildOutput&) = delete;

  const std::string& child_name() const { return child_name_; }
  const std::filesystem::path& shown() const { return shown_; }
  // Lets a child started with `opts` hold the descriptor (if it is handed
  // one; the folder by reach_folder otherwise).
  void reach(ProcessOptions& opts) const;
  // The file as the child wrote it, open for reading and writing: through
  // the descriptor held, or its name in the folder, not following a link.
  // Throws std::runtime_error naming shown().
  int held();
  // The child's report with the name it was handed written as shown().
  std::string named_in(std::string_view report) const;

 private:
  ChildOutput() = default;
  const OpenFolder* folder_ = nullptr;  // for one handed over by name
  std::string name_;
  std::unique_ptr<TemporaryFile> named_;
  Fd child_fd_;  // what the child is handed, when it is a descriptor
  Fd fd_;        // the run's own, for held()
  std::string child_name_;
  std::filesystem::path shown_;
};

}  // namespace quillomark::core
