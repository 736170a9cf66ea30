#pragma once
// What a child program (ffmpeg, ffprobe) reads, handed over as the run
// holds it. A name checked by the run and then opened by the child leaves a
// moment in between: a teammate who may write the folder that holds a
// recording, and watches it, can put a link to a private recording of the
// user's at its name just while the child opens it, and take it away
// before anyone looks again. So the run opens the file once, checks it on
// the descriptor (core::InputFile), and the child opens that very
// descriptor ("/proc/self/fd/<n>", inherited at the same number): whatever
// the name leads to by then, the child reads the file the run checked.
// Where /proc is not mounted the child gets the name, judged before it
// runs and again once it has read (core::note_child_read), as the run
// always did.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_checks.hpp"

namespace quillomark::core {

struct ProcessOptions;

// "/proc/self/fd/<fd>" when that path leads to the very file open at `fd`
// here, and so in a child that holds `fd` at the same number; none where
// /proc is not mounted.
std::optional<std::string> proc_path_of(int fd);

// `report` (a child's) with every "/proc/self/fd/<n>" that is
// `descriptor_name` written as `path`, the name the user knows.
std::string with_descriptor_named(std::string_view report, std::string_view descriptor_name,
                                  const std::filesystem::path& path);

// A file a child program reads, opened and checked by the run.
class ChildInput {
 public:
  // Opens `path` as InputFile does: refused (InputRefused) unless it is a
  // regular file, std::runtime_error with the system's reason when it
  // cannot be opened. Read through another account's link, it makes every
  // file the run writes the user's alone, as a child's read by name always
  // did (core/link_reads.hpp).
  explicit ChildInput(const std::filesystem::path& path);
  ChildInput(ChildInput&&) noexcept = default;
  ChildInput& operator=(ChildInput&&) = delete;
  ChildInput(const ChildInput&) = delete;
  ChildInput& operator=(const ChildInput&) = delete;

  // The path as given, for the run's own messages.
  const std::filesystem::path& path() const { return path_; }
  // The file held, for what the run reads of it itself.
  const InputFile& file() const { return file_; }
  // The argument the child is given: "/proc/self/fd/<n>", or, where /proc
  // is not mounted, the absolute name (child_path).
  const std::string& child_name() const { return child_name_; }
  // Whether the child reads the descriptor rather than the name.
  bool by_descriptor() const { return by_descriptor_; }
  // Lets a child started with `opts` hold the descriptor at its number.
  void reach(ProcessOptions& opts) const;
  // Once a child has read it: a name handed over is judged again, so a
  // link put there meanwhile is met (core::note_child_read).
  void read_by_child() const;
  // The child's report with the descriptor's name written as the path
  // given, so a failure names the file the user knows.
  std::string named_in(std::string_view report) const;
  // The last `count` lines of a child's report (last_lines), named as
  // named_in does, and escaped as a whole (escape_controls), its line
  // breaks too: a name the child quotes there, with what it may have
  // changed in it on the way, makes no line of its own.
  std::string report_tail(std::string_view report, std::size_t count) const;

 private:
  std::filesystem::path path_;
  InputFile file_;
  bool by_descriptor_ = false;
  std::string child_name_;
};

}  // namespace quillomark::core
