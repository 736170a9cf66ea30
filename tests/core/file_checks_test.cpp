#include "core/file_checks.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "core/escape_controls.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "testkit.hpp"

namespace quillomark::core {
namespace {

using testkit::TempDir;
namespace fs = std::filesystem;

// A name holding a line break would forge a status line of its own in the
// tools' output ("[DONE] …"): every message prints it escaped.
const std::string FORGED = "\n[DONE] x";

void expect_escaped_path(const std::string& message, const fs::path& path) {
  EXPECT_NE(message.find(escape_controls(path.string())), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

TEST(Inputs, OnlyRegularFilesAreReadAndNothingWaits) {
  TempDir tmp;
  testkit::write_text(tmp / "doc.json", "{}");
  testkit::make_fifo(tmp / "fifo");
  testkit::make_fifo(tmp / ("fifo" + FORGED));
  fs::create_directory(tmp / "folder");
  fs::create_symlink(tmp / "fifo", tmp / "link-to-fifo");
  fs::create_symlink(tmp / "doc.json", tmp / "link-to-doc");
  struct Case {
    fs::path path;
    FileKind kind;
  };
  const Case cases[] = {
      {tmp / "doc.json", FileKind::regular},
      {tmp / "link-to-doc", FileKind::regular},
      {tmp / "fifo", FileKind::fifo},
      {tmp / "link-to-fifo", FileKind::fifo},
      {tmp / "folder", FileKind::directory},
      {"/dev/null", FileKind::character_device},
      {tmp / ("fifo" + FORGED), FileKind::fifo},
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
      expect_escaped_path(e.what(), c.path);
    }
    EXPECT_THROW(read_json_file(c.path), InputRefused);
    EXPECT_THROW(require_regular_input(c.path), InputRefused);
  }
  // Missing is no refusal of a kind: the readers' own failures say so.
  EXPECT_EQ(file_kind(tmp / "missing"), FileKind::missing);
  EXPECT_THROW(require_regular_input(tmp / "missing"), InputRefused);
  EXPECT_THROW(InputFile(tmp / "missing"), std::runtime_error);
  EXPECT_THROW(read_json_file(tmp / "missing"), JsonReadError);
  // One that cannot be opened says so with the system's reason; it reaches
  // every tool's error line.
  try {
    InputFile in(tmp / ("missing" + FORGED));
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot open "), std::string::npos) << e.what();
    expect_escaped_path(e.what(), tmp / ("missing" + FORGED));
  }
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

// A name that ends in a folder ("out/", "out/.", "out/..") is refused as a
// folder whether or not anything is there yet, so a writer that checks its
// output before making the folders of its path makes none for it.
TEST(Outputs, ANameThatNamesAFolderIsRefusedBeforeAnythingExists) {
  TempDir tmp;
  testkit::write_text(tmp / "file.json", "{}");
  const std::string t = tmp.path().string();
  const std::string cases[] = {
      t + "/new/out.json/",
      t + "/new/out.json//",
      t + "/new/out.json/.",
      t + "/new/out.json/..",
      t + "/new/",
      t + "/file.json/",
      "",
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    try {
      check_output_target(path);
      ADD_FAILURE() << "accepted";
    } catch (const OutputRefused& e) {
      EXPECT_EQ(e.reason(), OutputRefused::Reason::not_a_plain_target);
      EXPECT_EQ(std::string(e.what()), "출력 경로가 일반 파일이 아님 (폴더): " + path);
    }
  }
  // A plain name in a missing folder is still a plain target.
  EXPECT_NO_THROW(check_output_target(tmp / "new" / "out.json"));
  EXPECT_NO_THROW(check_output_target("out.json"));
}

TEST(ChildPaths, AreAbsoluteSoNoNameReadsAsAProtocolOrAnOption) {
  const fs::path here = fs::current_path();
  EXPECT_EQ(child_path("concat:a.wav"), (here / "concat:a.wav").string());
  EXPECT_EQ(child_path("-i"), (here / "-i").string());
  EXPECT_EQ(child_path("/abs/x.wav"), "/abs/x.wav");
}

}  // namespace
}  // namespace quillomark::core
