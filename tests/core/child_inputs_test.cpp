// What a child program reads of a file the run opened: that file, through
// its descriptor, whatever the name leads to by the time the child starts.
#include "core/child_inputs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/escape_controls.hpp"
#include "core/fd.hpp"
#include "core/file_systems.hpp"
#include "core/open_folder.hpp"
#include "core/process.hpp"
#include "core/work_folder.hpp"
#include "hostile_kit.hpp"
#include "testkit.hpp"

namespace quillomark::core {
namespace {

namespace fs = std::filesystem;

TEST(ChildInput, AChildReadsTheFileOpenedThoughItsNameWasSwapped) {
  testkit::TempDir dir;
  testkit::write_text(dir / "rec.wav", "the user's own");
  testkit::write_text(dir / "private.wav", "private");
  const ChildInput input(dir / "rec.wav");
  if (input.form() != ChildInput::Form::descriptor) GTEST_SKIP() << "/proc is not mounted";
  EXPECT_EQ(input.child_name().rfind("/proc/self/fd/", 0), 0u) << input.child_name();
  fs::rename(dir / "rec.wav", dir / "kept.wav");
  fs::create_symlink(dir / "private.wav", dir / "rec.wav");
  ProcessOptions opts;
  input.reach(opts);
  const ProcessResult r = run_process({"cat", input.child_name()}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "the user's own");
}

// A report names the file as the user gave it, and quotes it so that no
// name makes a line of its own: escaped as a whole, its line breaks too.
TEST(ChildInput, AReportNamesThePathGivenOnOneLine) {
  testkit::TempDir dir;
  const fs::path named = dir / "x-Q\r\n[ok] FORGED\x1b[2J\xff.wav";
  testkit::write_text(named, "no audio");
  const ChildInput input(named);
  if (input.form() != ChildInput::Form::descriptor) GTEST_SKIP() << "/proc is not mounted";
  const std::string fd = input.child_name();
  // "/proc/self/fd/5" is no part of "/proc/self/fd/57".
  EXPECT_EQ(input.named_in(fd + ": bad\n" + fd + "7: other"), named.string() + ": bad\n" + fd + "7: other");
  const std::string tail = input.report_tail("banner\n" + fd + ": Invalid data\nError opening input files\n", 2);
  EXPECT_EQ(tail, escape_controls(named.string()) + ": Invalid data\\nError opening input files");
  EXPECT_EQ(tail.find_first_of("\r\n\x1b"), std::string::npos);
}

// On a FUSE mirror that finds its files by path (bindfs), opening the
// run's descriptor through /proc opens whatever has the name by then: the
// child is handed a copy the run made through its own descriptor, a file of
// no name in the work folder, which leaves nothing there.
TEST(ChildInput, OnAFileSystemThatKeepsNoOwnersTheChildReadsACopyMadeThroughTheDescriptor) {
  testkit::TempDir dir;
  fs::create_directories(dir / "under");
  const testkit::PathMirror mirror(dir / "under", dir / "mirror");
  if (mirror.why_not()) GTEST_SKIP() << *mirror.why_not();
  testkit::write_text(dir / "under" / "rec.wav", "the user's own");
  testkit::write_text(dir / "other.wav", "someone else's");
  const fs::path work = dir / "work";
  const ChildInput input(dir / "mirror" / "rec.wav", [&] { return open_work_folder(work, true); });
  ASSERT_EQ(input.form(), ChildInput::Form::copy);
  fs::rename(dir / "other.wav", dir / "under" / "rec.wav");
  ProcessOptions opts;
  input.reach(opts);
  const ProcessResult r = run_process({"cat", input.child_name()}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "the user's own");
  EXPECT_EQ(input.named_in(input.child_name() + ": Invalid data"),
            (dir / "mirror" / "rec.wav").string() + ": Invalid data");
  EXPECT_EQ(testkit::names_in(work), std::vector<std::string>{});
}

// A teammate swapping the recording behind the mirror renames it away and
// then puts theirs in its place: in between, the mirror's program cannot
// say what file system the run's open file is on (it looks the name up).
// A file system that cannot say is one that keeps no owners, so the child
// still reads a copy made through the run's descriptor, never the name.
TEST(ChildInput, AFileSystemThatCannotSayWhatItIsIsOneThatKeepsNoOwners) {
  testkit::TempDir dir;
  fs::create_directories(dir / "under");
  const testkit::PathMirror mirror(dir / "under", dir / "mirror");
  if (mirror.why_not()) GTEST_SKIP() << *mirror.why_not();
  testkit::write_text(dir / "under" / "rec.wav", "the user's own");
  const Fd held(::open((dir / "mirror" / "rec.wav").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(held.get(), 0) << std::strerror(errno);
  EXPECT_EQ(owners_by_kind(held.get()), OwnersByKind::none);
  fs::rename(dir / "under" / "rec.wav", dir / "under" / "aside.wav");
  struct statfs asked {};
  if (::fstatfs(held.get(), &asked) == 0) GTEST_SKIP() << "this mirror still says what it is";
  EXPECT_EQ(owners_by_kind(held.get()), OwnersByKind::none);
  EXPECT_FALSE(keeps_owners_of_its_own(held.get()));
}

// ffmpeg says it could not read an input in one form: the name it was
// handed, ": " and the system's reason; it then ends that input as if it
// were done. Nothing else is taken for one.
TEST(ReadErrorLine, OnlyTheSystemsReasonForTheNameHanded) {
  const std::string name = "/proc/self/fd/5";
  struct Case {
    const char* what;
    std::string report;
    bool read_error;
  };
  const Case cases[] = {
      {"an input error", "size=  12kB\n/proc/self/fd/5: Input/output error\n", true},
      {"a line ended by CR LF", "/proc/self/fd/5: Input/output error\r\n", true},
      {"another descriptor", "/proc/self/fd/57: Input/output error\n", false},
      {"no reason of the system's", "/proc/self/fd/5: could not find codec parameters\n", false},
      {"the name inside another line", "Error opening /proc/self/fd/5: Input/output error\n", false},
      {"nothing", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto line = read_error_line(c.report, name);
    EXPECT_EQ(line.has_value(), c.read_error);
    if (line) {
      EXPECT_EQ(*line, "/proc/self/fd/5: Input/output error");
    }
  }
}

// What a child writes is named in its report as the output the user named,
// never by the descriptor or the name in a folder it was handed.
TEST(ChildOutput, AReportNamesTheOutputNotWhatTheChildWasHanded) {
  testkit::TempDir dir;
  const auto folder = OpenFolder::open(dir.path());
  testkit::write_text(dir / ".hidden.wav", "");
  const Fd made(::open((dir / ".hidden.wav").c_str(), O_WRONLY | O_CLOEXEC));
  for (const int fd : {made.get(), -1}) {
    SCOPED_TRACE(fd);
    const ChildOutput out = ChildOutput::in_folder(*folder, ".hidden.wav", fd, "/media/drive/mix.wav");
    EXPECT_EQ(out.named_in("Error writing trailer of " + out.child_name() + ": No space left on device"),
              "Error writing trailer of /media/drive/mix.wav: No space left on device");
  }
}

}  // namespace
}  // namespace quillomark::core
