#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/paths.hpp"
#include "testkit.hpp"

using namespace quillomark::core;
using quillomark::testkit::TempDir;
namespace fs = std::filesystem;

TEST(Paths, NormalFormKeepsDoubleDots) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"/tmp//a/./b/", "/tmp/a/b"}, {"a/../b", "a/../b"}, {"./x.wav", "x.wav"},
      {"", "."}, {"/", "/"}, {".//", "."}, {"../a//b", "../a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in), c.out) << c.in;
}

TEST(Paths, WhichFindsOnlyExecutableFilesInOrder) {
  TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::create_directories(dir / "c" / "tool");  // a folder named like the program
  quillomark::testkit::write_text(dir / "a" / "tool", "#!/bin/sh\n");  // not executable
  quillomark::testkit::write_text(dir / "b" / "tool", "#!/bin/sh\n");
  ::chmod((dir / "b" / "tool").c_str(), 0755);
  std::string path = (dir / "c").string() + ":" + (dir / "a").string() + ":" + (dir / "b").string();
  auto found = which("tool", path);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, dir / "b" / "tool");
  EXPECT_FALSE(which("absent", path));
  EXPECT_TRUE(self_exe().has_value());
}

TEST(Paths, UniqueFilesAndAtomicWrites) {
  TempDir dir;
  auto a = make_unique_file(dir.path(), "pre_", ".wav");
  auto b = make_unique_file(dir.path(), "pre_", ".wav");
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::exists(a));
  EXPECT_EQ(fs::file_size(a), 0u);

  auto target = dir / "out.txt";
  write_file_atomic(target, "one");
  write_file_atomic(target, "two");
  EXPECT_EQ(read_file(target), "two");
  EXPECT_THROW(read_file(dir / "missing"), std::runtime_error);
  EXPECT_THROW(read_file(dir.path()), std::runtime_error);
  EXPECT_THROW(read_file("/dev/null"), std::runtime_error);  // a device: /dev/zero never ends
  EXPECT_THROW(write_file_atomic(dir / "none" / "x", "y"), std::runtime_error);

  // A rename that fails (the target is a non-empty folder) leaves neither a
  // half-written target nor the temporary file beside it.
  fs::create_directories(dir / "sub" / "taken" / "inner");
  EXPECT_THROW(write_file_atomic(dir / "sub" / "taken", "content"), std::runtime_error);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "sub")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"taken"});
  EXPECT_TRUE(fs::is_directory(dir / "sub" / "taken" / "inner"));
}

// The one document reader refuses a file over its limit before it allocates
// for it: a sparse 100 GB file costs nothing to make and would take the run
// down if it were read whole. A file exactly at the limit is still read.
TEST(Paths, DocumentsOverTheLimitAreRefusedBeforeReading) {
  TempDir dir;
  struct Case { const char* name; std::uintmax_t size; bool refused; };
  const Case cases[] = {
      {"huge.json", std::uintmax_t{100} << 30, true},
      {"just_over.json", MAX_DOCUMENT_BYTES + 1, true},
      {"at_limit.json", MAX_DOCUMENT_BYTES, false},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / c.name;
    quillomark::testkit::write_text(file, "");
    fs::resize_file(file, c.size);
    if (c.refused) {
      try {
        (void)read_file(file);
        ADD_FAILURE() << c.name << " was read";
      } catch (const DocumentTooLarge& e) {
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(std::to_string(c.size)), std::string::npos) << e.what();
      }
    } else {
      EXPECT_EQ(read_file(file).size(), c.size) << c.name;
    }
    fs::remove(file);
  }
}
