#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/file_checks.hpp"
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

namespace {
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

// An atomic write replaces what the output names: through a link to a
// regular file (the link stays a link and the file it leads to gets the
// content), keeping an existing file's permissions, which the temporary
// has from the start; a new file gets those of any new file.
TEST(Paths, AtomicWritesGoThroughLinksAndKeepPermissions) {
  TempDir dir;
  fs::create_directories(dir / "links");
  fs::create_directories(dir / "files");
  const mode_t old_mask = ::umask(022);
  struct Case {
    const char* what;
    const char* output;                     // in links/ or files/
    const char* written;                    // the file that must hold the content
    std::optional<unsigned> existing_mode;  // of files/doc.json before the write
    unsigned mode;                          // of the written file after it
    bool link;                              // links/out.json -> ../files/doc.json
  };
  const Case cases[] = {
      {"plain file 0600", "files/doc.json", "files/doc.json", 0600, 0600, false},
      {"plain file 0640", "files/doc.json", "files/doc.json", 0640, 0640, false},
      {"a mode wider than the umask allows", "files/doc.json", "files/doc.json", 0666, 0666, false},
      {"new file", "files/doc.json", "files/doc.json", std::nullopt, 0644, false},
      {"link to a 0600 file", "links/out.json", "files/doc.json", 0600, 0600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "files" / "doc.json");
    fs::remove(dir / "links" / "out.json");
    if (c.existing_mode) {
      quillomark::testkit::write_text(dir / "files" / "doc.json", "old");
      ASSERT_EQ(::chmod((dir / "files" / "doc.json").c_str(), *c.existing_mode), 0);
    }
    if (c.link) fs::create_symlink("../files/doc.json", dir / "links" / "out.json");
    {
      // The temporary lies beside the file it replaces, already with its mode.
      AtomicOutput out(dir / c.output);
      EXPECT_EQ(out.path().parent_path(), (dir / c.written).parent_path());
      if (c.existing_mode) {
        EXPECT_EQ(mode_of(out.path()), *c.existing_mode);
      }
    }
    write_file_atomic(dir / c.output, "new");
    EXPECT_EQ(read_file(dir / c.written), "new");
    EXPECT_EQ(mode_of(dir / c.written), c.mode);
    if (c.link) {
      EXPECT_TRUE(fs::is_symlink(dir / "links" / "out.json"));
      EXPECT_EQ(names_in(dir / "links"), std::vector<std::string>{"out.json"});
    }
    EXPECT_EQ(names_in(dir / "files"), std::vector<std::string>{"doc.json"});
  }
  ::umask(old_mask);

  // A link to what is no regular file is refused and left as it was.
  quillomark::testkit::make_fifo(dir / "fifo");
  fs::create_symlink("fifo", dir / "to-fifo");
  fs::create_symlink("links", dir / "to-folder");
  for (const char* name : {"to-fifo", "to-folder"}) {
    EXPECT_THROW(write_file_atomic(dir / name, "x"), OutputRefused) << name;
    EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_EQ(names_in(dir / "links"), std::vector<std::string>{"out.json"});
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
