#include "core/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "testkit.hpp"

using namespace quillomark::core;
namespace fs = std::filesystem;

TEST(Process, CapturesBothStreamsWithoutDeadlock) {
  // More than a pipe buffer on each stream at once.
  auto r = run_process({"sh", "-c", "head -c 300000 /dev/zero | tr '\\0' a; head -c 300000 /dev/zero | tr '\\0' b >&2; exit 3"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out.size(), 300000u);
  EXPECT_EQ(r.err.size(), 300000u);
}

TEST(Process, ArgumentsAreNeverInterpretedByAShell) {
  auto r = run_process({"printf", "%s|", "a b", "$(echo no)", ";rm -rf x"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "a b|$(echo no)|;rm -rf x|");
}

TEST(Process, EnvironmentStdinAndWorkingFolder) {
  quillomark::testkit::TempDir dir;
  ProcessOptions opts;
  opts.env = {{"QM_X", "42"}, {"HOME", std::nullopt}};
  opts.stdin_data = "hello";
  opts.cwd = dir.path();
  auto r = run_process({"sh", "-c", "printf '%s:%s:' \"$QM_X\" \"${HOME-unset}\"; cat; pwd"}, opts);
  EXPECT_EQ(r.out, "42:unset:hello" + dir.path().string() + "\n");
}

TEST(Process, ChildThatIgnoresItsInputDoesNotKillTheCaller) {
  // Nothing here ignores SIGPIPE: the input that cannot be delivered must
  // end as a short write, not as the death of this process.
  ProcessOptions opts;
  opts.stdin_data = std::string(1 << 20, 'x');
  for (const char* script : {"exit 4", "head -c 10 >/dev/null; exit 5"}) {
    auto r = run_process({"sh", "-c", script}, opts);
    EXPECT_EQ(r.exit_code, script[0] == 'e' ? 4 : 5) << script;
  }
}

TEST(Process, MissingProgramIsADistinctFailure) {
  EXPECT_THROW(run_process({"qm-no-such-program"}), ProgramNotFound);
  EXPECT_THROW(run_process({"/nonexistent/ffmpeg"}), ProgramNotFound);
  auto r = run_process({"sh", "-c", "kill -TERM $$"});
  EXPECT_EQ(r.exit_code, -15);
}

TEST(Process, ATimeoutEndsAHangWithEverythingItStarted) {
  ProcessOptions opts;
  opts.timeout = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  // The shell's own child keeps the streams open: the whole group must go.
  auto r = run_process({"/bin/sh", "-c", "sleep 30 & sleep 30; echo never"}, opts);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -9);
  EXPECT_EQ(r.out, "");
  EXPECT_LT(took, std::chrono::seconds(10));
  // A quick child is not affected by its timeout.
  r = run_process({"/bin/sh", "-c", "echo hi"}, opts);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "hi\n");
}

// A descriptor passed on is the child's at the same number, so a path
// through /proc/self/fd reaches the same folder there as here; one not
// passed stays ours alone, close-on-exec as it was, and a standard stream's
// number cannot be passed as one.
TEST(Process, PassedDescriptorsReachTheChildAtTheirNumbers) {
  quillomark::testkit::TempDir dir;
  quillomark::testkit::write_text(dir / "note", "held");
  const int folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 3);
  const std::string note = "/proc/self/fd/" + std::to_string(folder) + "/note";
  for (const bool passed : {true, false}) {
    SCOPED_TRACE(passed ? "passed" : "not passed");
    ProcessOptions opts;
    if (passed) opts.pass_fds = {folder};
    const auto r = run_process({"cat", note}, opts);
    EXPECT_EQ(r.exit_code == 0, passed) << r.err;
    EXPECT_EQ(r.out, passed ? "held" : "");
    EXPECT_NE(::fcntl(folder, F_GETFD) & FD_CLOEXEC, 0);
  }
  ::close(folder);
  ProcessOptions stream;
  stream.pass_fds = {STDOUT_FILENO};
  EXPECT_THROW(run_process({"true"}, stream), std::invalid_argument);
}

// A child gets its standard streams and the descriptors passed on purpose,
// nothing else of ours: not one the caller left open without close-on-exec,
// below the passed one or far above it.
TEST(Process, OnlyPassedDescriptorsAndTheStandardStreamsReachTheChild) {
  quillomark::testkit::TempDir dir;
  auto open_marker = [&](const std::string& name) {
    quillomark::testkit::write_text(dir / name, "");
    return ::open((dir / name).c_str(), O_RDONLY);  // no O_CLOEXEC: left open by mistake
  };
  const int below = open_marker("left-open-below");
  const int passed = open_marker("passed-on-purpose");
  const int above_first = open_marker("left-open-above");
  ASSERT_GE(below, 3);
  ASSERT_GT(passed, below);
  const int above = ::dup2(above_first, 200);
  ASSERT_EQ(above, 200);
  ::close(above_first);
  for (const bool pass : {true, false}) {
    SCOPED_TRACE(pass ? "one passed" : "none passed");
    ProcessOptions opts;
    if (pass) opts.pass_fds = {passed};
    const auto r = run_process({"ls", "-l", "/proc/self/fd/"}, opts);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("left-open-below"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("left-open-above"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("passed-on-purpose") != std::string::npos, pass) << r.out;
  }
  ::close(below);
  ::close(passed);
  ::close(above);
}

// A child may start in another folder than ours (a work folder held open,
// where /proc is missing): the program is still the one found from our
// working folder, through a relative PATH entry ("bin", or an empty entry
// for the current folder) or a relative path, never one of the same name
// that the child's folder holds.
TEST(Process, AProgramFoundFromARelativePathIsTheOneFoundHere) {
  quillomark::testkit::TempDir dir;
  const fs::path elsewhere = dir / "elsewhere";
  for (const fs::path& folder : {dir / "bin", elsewhere / "bin"}) fs::create_directories(folder);
  for (const fs::path& at : {dir.path(), dir / "bin"}) quillomark::testkit::write_script(at / "tool", "echo ran");
  for (const fs::path& at : {elsewhere, elsewhere / "bin"})
    quillomark::testkit::write_script(at / "tool", "echo decoy");
  // Our working folder is the one the relative names are read from.
  const int ours = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(ours, 0);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  const int child_folder = ::open(elsewhere.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct Case {
    const char* what;
    std::string argv0;
    std::string path;
  };
  const Case cases[] = {
      {"a relative PATH entry", "tool", "bin"},
      {"an empty PATH entry", "tool", ":/nonexistent"},
      {"a relative path", "bin/tool", "/nonexistent"},
  };
  for (const Case& c : cases) {
    for (const bool by_descriptor : {true, false}) {
      SCOPED_TRACE(std::string(c.what) +
                   (by_descriptor ? ", started in a folder held" : ", started in a named folder"));
      ProcessOptions opts;
      opts.env = {{"PATH", c.path}};
      if (by_descriptor) {
        opts.cwd_fd = child_folder;
      } else {
        opts.cwd = elsewhere;
      }
      const ProcessResult r = run_process({c.argv0}, opts);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out, "ran\n");
    }
  }
  ::close(child_folder);
  EXPECT_EQ(::fchdir(ours), 0);
  ::close(ours);
}
