#include "core/file_checks.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "testkit.hpp"

namespace quillomark::core {
namespace {

using testkit::TempDir;
namespace fs = std::filesystem;

TEST(Inputs, OnlyRegularFilesAreReadAndNothingWaits) {
  TempDir tmp;
  testkit::write_text(tmp / "doc.json", "{}");
  testkit::make_fifo(tmp / "fifo");
  fs::create_directory(tmp / "folder");
  fs::create_symlink(tmp / "fifo", tmp / "link-to-fifo");
  fs::create_symlink(tmp / "doc.json", tmp / "link-to-doc");
  struct Case {
    fs::path path;
    FileKind kind;
  };
  const Case cases[] = {
      {tmp / "doc.json", FileKind::regular},      {tmp / "link-to-doc", FileKind::regular},
      {tmp / "fifo", FileKind::fifo},             {tmp / "link-to-fifo", FileKind::fifo},
      {tmp / "folder", FileKind::directory},      {"/dev/null", FileKind::character_device},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(file_kind(c.path), c.kind);
    if (c.kind == FileKind::regular) {
      EXPECT_EQ(read_file(c.path), "{}");
      EXPECT_NO_THROW(InputFile{c.path});
      continue;
    }
    // A FIFO nobody writes to would block a plain open: these return at once.
    try {
      read_file(c.path);
      ADD_FAILURE() << "read";
    } catch (const InputRefused& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos);
    }
    EXPECT_THROW(read_json_file(c.path), InputRefused);
    EXPECT_THROW(require_regular_input(c.path), InputRefused);
  }
  // Missing is no refusal of a kind: the readers' own failures say so.
  EXPECT_EQ(file_kind(tmp / "missing"), FileKind::missing);
  EXPECT_THROW(require_regular_input(tmp / "missing"), InputRefused);
  EXPECT_THROW(InputFile(tmp / "missing"), std::runtime_error);
  EXPECT_THROW(read_json_file(tmp / "missing"), JsonReadError);
}

TEST(Outputs, PlainTargetsOnlyAndNeverAnInput) {
  TempDir tmp;
  testkit::write_text(tmp / "in.json", "{}");
  testkit::write_text(tmp / "old.json", "old");
  testkit::make_fifo(tmp / "fifo");
  fs::create_directory(tmp / "folder");
  fs::create_symlink(tmp / "fifo", tmp / "link-to-fifo");
  fs::create_symlink(tmp / "in.json", tmp / "link-to-in");
  fs::create_hard_link(tmp / "in.json", tmp / "hard-in");
  const bool device = testkit::make_null_device(tmp / "null");
  const std::vector<fs::path> inputs = {tmp / "in.json"};
  using R = OutputRefused::Reason;
  struct Case {
    fs::path path;
    std::optional<R> refused;
  };
  std::vector<Case> cases = {
      {tmp / "new.json", std::nullopt},
      {tmp / "old.json", std::nullopt},
      {tmp / "fifo", R::not_a_plain_target},
      {tmp / "link-to-fifo", R::not_a_plain_target},
      {tmp / "folder", R::not_a_plain_target},
      {"/dev/null", R::not_a_plain_target},
      {tmp / "in.json", R::names_an_input},
      {tmp / "link-to-in", R::names_an_input},
      {tmp / "hard-in", R::names_an_input},
      {tmp / "." / "in.json", R::names_an_input},
  };
  if (device) cases.push_back({tmp / "null", R::not_a_plain_target});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    try {
      check_output_target(c.path, inputs);
      EXPECT_FALSE(c.refused);
    } catch (const OutputRefused& e) {
      ASSERT_TRUE(c.refused);
      EXPECT_EQ(e.reason(), *c.refused);
    }
  }
  // The atomic write never puts a file in place of a FIFO, a folder or a
  // device node, even when nobody checked the target before.
  testkit::UnchangedFiles untouched({tmp / "fifo", tmp / "folder", tmp / "null", tmp / "link-to-fifo"});
  for (const char* name : {"fifo", "folder", "null", "link-to-fifo"}) {
    if (std::string(name) == "null" && !device) continue;
    EXPECT_THROW(write_file_atomic(tmp / name, "x"), OutputRefused) << name;
  }
  untouched.expect_unchanged("after the writes");
  // Nothing is left behind by the refused writes.
  int temporaries = 0;
  for (const auto& e : fs::directory_iterator(tmp.path()))
    temporaries += e.path().filename().string().ends_with(".tmp");
  EXPECT_EQ(temporaries, 0);
}

TEST(ChildPaths, AreAbsoluteSoNoNameReadsAsAProtocolOrAnOption) {
  const fs::path here = fs::current_path();
  EXPECT_EQ(child_path("concat:a.wav"), (here / "concat:a.wav").string());
  EXPECT_EQ(child_path("-i"), (here / "-i").string());
  EXPECT_EQ(child_path("/abs/x.wav"), "/abs/x.wav");
}

TEST(WorkFolder, PrivateOrRefused) {
  TempDir tmp;
  const fs::path made = tmp / "made";
  EXPECT_EQ(private_work_folder(made, true), made);
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NO_THROW(private_work_folder(made, false));  // exists and is private

  EXPECT_THROW(private_work_folder(tmp / "missing", false), WorkFolderRefused);
  fs::create_directory(tmp / "target");
  fs::create_symlink(tmp / "target", tmp / "link");
  EXPECT_THROW(private_work_folder(tmp / "link", true), WorkFolderRefused);
  testkit::write_text(tmp / "file", "");
  EXPECT_THROW(private_work_folder(tmp / "file", true), WorkFolderRefused);
  fs::create_directory(tmp / "open");
  fs::permissions(tmp / "open", fs::perms::all);
  EXPECT_THROW(private_work_folder(tmp / "open", true), WorkFolderRefused);
  fs::create_directory(tmp / "group");
  fs::permissions(tmp / "group", fs::perms::owner_all | fs::perms::group_write);
  EXPECT_THROW(private_work_folder(tmp / "group", true), WorkFolderRefused);
  if (::geteuid() == 0) {
    fs::create_directory(tmp / "theirs");
    ASSERT_EQ(::chown((tmp / "theirs").c_str(), 12345, 12345), 0);
    EXPECT_THROW(private_work_folder(tmp / "theirs", true), WorkFolderRefused);
  }
}

}  // namespace
}  // namespace quillomark::core
