// What a child program reads of a file the run opened: that file, through
// its descriptor, whatever the name leads to by the time the child starts.
#include "core/child_inputs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/escape_controls.hpp"
#include "core/process.hpp"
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

}  // namespace
}  // namespace quillomark::core
