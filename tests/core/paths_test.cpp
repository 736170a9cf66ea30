#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/atomic_output.hpp"
#include "core/escape_controls.hpp"
#include "core/file_checks.hpp"
#include "core/open_folder.hpp"
#include "core/paths.hpp"
#include "testkit.hpp"

using namespace quillomark::core;
using quillomark::testkit::names_in;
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
  // A failure names its path escaped: a folder name holding a line break
  // cannot forge a status line of its own.
  const fs::path forged = dir / "none\n[DONE] x";
  const std::function<void()> failing[] = {
      [&] { make_unique_file(forged, "pre_", ".wav"); },
      [&] { write_file_atomic(forged / "x", "y"); },
      [&] { TemporaryFile t(forged, "pre_", ".wav"); },
  };
  for (const auto& attempt : failing) {
    try {
      attempt();
      ADD_FAILURE() << "made a file in a missing folder";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(escape_controls(forged.string())), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }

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
}  // namespace

// An atomic write replaces what the output names: through a link to a
// regular file (the link stays a link and the file it leads to gets the
// content), keeping an existing file's permissions, which the temporary
// has from the start; a new file gets those of any new file. A link is
// followed only when it is the user's own (or root's), further than the
// kernel's protected-symlink rule goes (which this machine may have off):
// one that another account owns, in a folder all may write (sticky or
// not), in its own or in one only root writes now, is replaced itself, and
// the file it names keeps its content and its permissions. The new file
// that takes a link's place is the user's alone (0600): what a run read
// through that link must not land where the link's owner may read it. The
// user's own link in a sticky folder another account owns, who may have
// renamed it there, is neither followed nor replaced: the write is refused
// by name, and nothing changes.
TEST(Paths, AtomicWritesGoThroughLinksAndKeepPermissions) {
  TempDir dir;
  const mode_t old_mask = ::umask(022);
  constexpr uid_t OTHER = 65534;
  constexpr uid_t FOLDER_OWNER = 65533;
  struct Case {
    const char* what;
    const char* output;                     // in links/ or files/
    const char* written;                    // the file that must hold the content
    std::optional<unsigned> existing_mode;  // of files/doc.json before the write
    unsigned mode;                          // of the written file after it
    bool link;                              // links/out.json -> ../files/doc.json
    // The folder the (last) link lies in, its owner and the link's owner
    // (made by lchown: root only). With `chain`, links/out.json leads to
    // hop/next.json, which leads to the file, and these apply to hop/.
    unsigned folder_mode = 0755;
    std::optional<uid_t> folder_owner = std::nullopt;
    std::optional<uid_t> link_owner = std::nullopt;
    bool chain = false;
    bool refused = false;  // the write is refused, naming the link
  };
  const Case cases[] = {
      {"plain file 0600", "files/doc.json", "files/doc.json", 0600, 0600, false},
      {"plain file 0640", "files/doc.json", "files/doc.json", 0640, 0640, false},
      {"a mode wider than the umask allows", "files/doc.json", "files/doc.json", 0666, 0666, false},
      {"new file", "files/doc.json", "files/doc.json", std::nullopt, 0644, false},
      {"link to a 0600 file", "links/out.json", "files/doc.json", 0600, 0600, true},
      {"another account's link in a sticky folder all may write is replaced", "links/out.json", "links/out.json", 0600,
       0600, true, 01777, std::nullopt, OTHER},
      {"the running user's own link in a sticky folder of its own or root's is followed", "links/out.json",
       "files/doc.json", 0600, 0600, true, 01777},
      {"the running user's own link in a sticky folder another account owns is refused", "links/out.json",
       "files/doc.json", 0600, 0600, true, 01777, FOLDER_OWNER, std::nullopt, false, true},
      {"the folder owner's link there is replaced too", "links/out.json", "links/out.json", 0600, 0600, true, 01777,
       FOLDER_OWNER, FOLDER_OWNER},
      {"another account's link in a folder only root writes now is replaced", "links/out.json", "links/out.json", 0600,
       0600, true, 01755, std::nullopt, OTHER},
      {"another account's link in a folder all may write, not sticky, is replaced", "links/out.json", "links/out.json",
       0600, 0600, true, 0777, std::nullopt, OTHER},
      {"another account's link in a folder of its own is replaced", "links/out.json", "links/out.json", 0600, 0600,
       true, 0755, OTHER, OTHER},
      {"a chain whose second link another account planted there", "links/out.json", "hop/next.json", 0600, 0600, true,
       01777, std::nullopt, OTHER, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.folder_owner || c.link_owner) && ::geteuid() != 0) {
      std::printf("[ SKIPPED ] %s: needs root\n", c.what);
      continue;
    }
    for (const char* folder : {"links", "hop", "files"}) {
      fs::remove_all(dir / folder);
      fs::create_directories(dir / folder);
    }
    if (c.existing_mode) {
      quillomark::testkit::write_text(dir / "files" / "doc.json", "old");
      ASSERT_EQ(::chmod((dir / "files" / "doc.json").c_str(), *c.existing_mode), 0);
    }
    const fs::path shared = dir / (c.chain ? "hop" : "links");
    const fs::path planted = shared / (c.chain ? "next.json" : "out.json");
    if (c.link) {
      fs::create_symlink(c.chain ? "../hop/next.json" : "../files/doc.json", dir / "links" / "out.json");
      if (c.chain) fs::create_symlink("../files/doc.json", planted);
    }
    if (c.link_owner) {
      ASSERT_EQ(::lchown(planted.c_str(), *c.link_owner, *c.link_owner), 0);
    }
    if (c.folder_owner) {
      ASSERT_EQ(::chown(shared.c_str(), *c.folder_owner, *c.folder_owner), 0);
    }
    ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
    if (c.refused) {
      try {
        AtomicOutput out(dir / c.output);
        ADD_FAILURE() << "written through";
      } catch (const AnotherAccountsEntry& e) {
        EXPECT_EQ(e.reason(), "다른 사용자가 바꿀 수 있는 폴더의 링크는 쓰기에 따르지 않음: " +
                                  escape_controls((dir / c.output).string()) + " → " +
                                  escape_controls((dir / "links" / ".." / "files" / "doc.json").string()) +
                                  " (그 파일을 직접 지정하세요)");
      }
      EXPECT_TRUE(fs::is_symlink(dir / "links" / "out.json"));
      EXPECT_EQ(read_file(dir / "files" / "doc.json"), "old");
      EXPECT_EQ(names_in(dir / "links"), std::vector<std::string>{"out.json"});
      continue;
    }
    {
      // The temporary lies beside the file it replaces, already with its mode.
      AtomicOutput out(dir / c.output);
      EXPECT_EQ(fs::canonical(out.path()).parent_path(), fs::canonical((dir / c.written).parent_path()));
      EXPECT_EQ(mode_of(out.path()), c.mode);
    }
    write_file_atomic(dir / c.output, "new");
    EXPECT_EQ(read_file(dir / c.written), "new");
    EXPECT_EQ(mode_of(dir / c.written), c.mode);
    if (c.link && std::string(c.written) != "links/out.json") {
      EXPECT_TRUE(fs::is_symlink(dir / "links" / "out.json"));
    }
    if (std::string(c.written) != "files/doc.json") {
      // A link replaced: the file it named is as it was.
      EXPECT_FALSE(fs::is_symlink(dir / c.written));
      EXPECT_EQ(read_file(dir / "files" / "doc.json"), "old");
      EXPECT_EQ(mode_of(dir / "files" / "doc.json"), *c.existing_mode);
    }
    EXPECT_EQ(names_in(dir / "links"), c.link ? std::vector<std::string>{"out.json"} : std::vector<std::string>{});
    EXPECT_EQ(names_in(dir / "files"), std::vector<std::string>{"doc.json"});
    EXPECT_EQ(names_in(dir / "hop"), c.chain ? std::vector<std::string>{"next.json"} : std::vector<std::string>{});
  }
  ::umask(old_mask);

  // A link to what is no regular file is refused and left as it was,
  // whoever owns it.
  quillomark::testkit::make_fifo(dir / "fifo");
  fs::create_symlink("fifo", dir / "to-fifo");
  fs::create_symlink("links", dir / "to-folder");
  std::vector<std::string> refused = {"to-fifo", "to-folder"};
  if (::geteuid() == 0) {
    fs::create_directories(dir / "shared");
    fs::create_symlink("../fifo", dir / "shared" / "to-fifo");
    ASSERT_EQ(::lchown((dir / "shared" / "to-fifo").c_str(), OTHER, OTHER), 0);
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    refused.push_back("shared/to-fifo");
  } else {
    std::printf("[ SKIPPED ] another account's link to a FIFO: needs root\n");
  }
  for (const std::string& name : refused) {
    EXPECT_THROW(write_file_atomic(dir / name, "x"), OutputRefused) << name;
    EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_EQ(names_in(dir / "links"), std::vector<std::string>{"out.json"});
  if (::geteuid() == 0) {
    EXPECT_EQ(names_in(dir / "shared"), std::vector<std::string>{"to-fifo"});
  }
}

// The file an output's link leads to is found once, when the output is
// made: the commit replaces exactly that file, checked against the run's
// inputs, however the link or that file changed during the run.
TEST(Paths, TheFileReplacedIsTheOneResolvedAndNeverAnInput) {
  struct Case {
    const char* what;
    void (*change)(const fs::path& dir);  // while the output is written
    bool refused;
    bool link_at_input = false;  // the link leads to the input when the output is made
  };
  const auto turn_to_files = [](const fs::path& dir) {
    fs::remove(dir / "out.wav");
    fs::create_symlink("files/mix.wav", dir / "out.wav");
  };
  const Case cases[] = {
      {"the link re-pointed at an input",
       [](const fs::path& dir) {
         fs::remove(dir / "out.wav");
         fs::create_symlink("in.wav", dir / "out.wav");
       },
       false},
      {"the resolved file replaced by a hard link to an input",
       [](const fs::path& dir) {
         fs::remove(dir / "files" / "mix.wav");
         fs::create_hard_link(dir / "in.wav", dir / "files" / "mix.wav");
       },
       true},
      // What a re-pointing during a long run can do: the link led to the
      // input when the output was made and away from it by the commit.
      {"the link led to an input, then away", turn_to_files, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / "files");
    quillomark::testkit::write_text(dir / "files" / "mix.wav", "old");
    quillomark::testkit::write_text(dir / "in.wav", "input");
    fs::create_symlink(c.link_at_input ? "in.wav" : "files/mix.wav", dir / "out.wav");
    struct stat input_before {};
    ASSERT_EQ(::stat((dir / "in.wav").c_str(), &input_before), 0);
    {
      AtomicOutput out(dir / "out.wav", ".wav");
      quillomark::testkit::write_text(out.path(), "new");
      c.change(dir.path());
      if (c.refused) {
        EXPECT_THROW(out.commit({dir / "in.wav"}), OutputRefused);
      } else {
        out.commit({dir / "in.wav"});
      }
    }
    struct stat input_after {};
    ASSERT_EQ(::stat((dir / "in.wav").c_str(), &input_after), 0);
    EXPECT_EQ(input_after.st_ino, input_before.st_ino);
    EXPECT_EQ(read_file(dir / "in.wav"), "input");
    if (!c.refused) {
      EXPECT_EQ(read_file(dir / "files" / "mix.wav"), "new");
    }
    EXPECT_EQ(names_in(dir / "files"), std::vector<std::string>{"mix.wav"});
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"files", "in.wav", "out.wav"}));
  }
}

// What a write stopped at another account's folder link says, in every
// tool, before it names the link and where it leads.
constexpr const char* NOT_FOLLOWED = "의 링크는 쓰기에 따르지 않음: ";

// In `dir`: victim/ holding inner/ and notes.txt ("secret", 0600);
// shared/d, a folder link to victim; mine, a link to shared/d.
namespace {
void lay_folder_links(const fs::path& dir) {
  fs::create_directories(dir / "victim" / "inner");
  fs::create_directories(dir / "shared");
  quillomark::testkit::write_text(dir / "victim" / "notes.txt", "secret");
  ASSERT_EQ(::chmod((dir / "victim" / "notes.txt").c_str(), 0600), 0);
  fs::create_symlink("../victim", dir / "shared" / "d");
  fs::create_symlink("shared/d", dir / "mine");
}
}  // namespace

// The folders on an output's way follow the same rule as its own links:
// a folder link another account owns is not followed, wherever it lies,
// so it cannot lead the write into someone else's folder, whether the
// output's path names it or a followed link leads to it (the write fails,
// as the kernel's rule fails the links it refuses); where the output's own
// chain of links passes through one, the output's link is replaced. Nor
// is the user's own folder link in a sticky folder another account owns,
// which its owner may have renamed there. The lookup is the kernel's
// otherwise: ".." is the physical parent of the folder a link led to, and
// a loop of folder links ends it.
TEST(Paths, FolderLinksOnAnOutputsWayAreFollowedOnlyWhenTheUsersOwn) {
  constexpr uid_t OTHER = 65534;
  constexpr uid_t FOLDER_OWNER = 65533;
  struct Case {
    const char* what;
    const char* output;
    const char* error;                               // in the failure's message; none: written
    const char* written;                             // the file that then holds the content
    std::optional<uid_t> link_owner = std::nullopt;  // of shared/d -> ../victim
    unsigned shared_mode = 01777;
    std::optional<uid_t> shared_owner = std::nullopt;
  };
  const Case cases[] = {
      {"another account's folder link in a sticky folder all may write", "shared/d/notes.txt", NOT_FOLLOWED, nullptr,
       OTHER},
      {"the same reached through a link of one's own", "mine/notes.txt", NOT_FOLLOWED, nullptr, OTHER},
      {"the output's own link leading through it is replaced", "out.txt", nullptr, "out.txt", OTHER},
      {"the running user's own folder link in a sticky folder of its own or root's is followed", "shared/d/notes.txt",
       nullptr, "victim/notes.txt", std::nullopt, 01777},
      {"the running user's own folder link in a sticky folder another account owns is not", "shared/d/notes.txt",
       NOT_FOLLOWED, nullptr, std::nullopt, 01777, FOLDER_OWNER},
      {"the folder owner's folder link there is not followed either", "mine/notes.txt", NOT_FOLLOWED, nullptr,
       FOLDER_OWNER, 01777, FOLDER_OWNER},
      {"another account's folder link in a folder all may write, not sticky", "shared/d/notes.txt", NOT_FOLLOWED,
       nullptr, OTHER, 0777},
      {"another account's folder link in a folder only root writes now", "shared/d/notes.txt", NOT_FOLLOWED, nullptr,
       OTHER, 0755},
      {"\"..\" after a folder link is the parent of the folder it led to", "up/../notes.txt", nullptr,
       "victim/notes.txt"},
      {"a loop of folder links", "loop/notes.txt", "Too many levels of symbolic links", nullptr},
      {"a file on the way", "victim/notes.txt/x", "Not a directory", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.link_owner || c.shared_owner) && ::geteuid() != 0) {
      std::printf("[ SKIPPED ] %s: needs root\n", c.what);
      continue;
    }
    TempDir dir;
    lay_folder_links(dir.path());
    fs::create_symlink("shared/d/notes.txt", dir / "out.txt");
    fs::create_symlink("victim/inner", dir / "up");
    fs::create_symlink("loop2", dir / "loop");
    fs::create_symlink("loop", dir / "loop2");
    if (c.link_owner) {
      ASSERT_EQ(::lchown((dir / "shared" / "d").c_str(), *c.link_owner, *c.link_owner), 0);
    }
    if (c.shared_owner) {
      ASSERT_EQ(::chown((dir / "shared").c_str(), *c.shared_owner, *c.shared_owner), 0);
    }
    ASSERT_EQ(::chmod((dir / "shared").c_str(), c.shared_mode), 0);
    const fs::path output = dir / c.output;
    if (c.error) {
      try {
        write_file_atomic(output, "new");
        ADD_FAILURE() << "written";
      } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(escape_controls(output.string())), std::string::npos) << message;
        EXPECT_NE(message.find(c.error), std::string::npos) << message;
      }
    } else {
      write_file_atomic(output, "new");
      EXPECT_FALSE(fs::is_symlink(dir / c.written));
      EXPECT_EQ(read_file(dir / c.written), "new");
    }
    if (!c.written || std::string(c.written) != "victim/notes.txt") {
      EXPECT_EQ(read_file(dir / "victim" / "notes.txt"), "secret");
    }
    EXPECT_EQ(mode_of(dir / "victim" / "notes.txt"), 0600u);
    // Nothing else made anywhere.
    EXPECT_EQ(names_in(dir / "victim"), (std::vector<std::string>{"inner", "notes.txt"}));
    EXPECT_EQ(names_in(dir / "shared"), std::vector<std::string>{"d"});
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"loop", "loop2", "mine", "out.txt", "shared", "up", "victim"}));
  }
}

// Missing folders of an output's path are made as the write that follows
// looks the path up: through the user's own folder links, never through one
// another account planted in a sticky folder all may write, so a refused
// write leaves no empty folders behind; each is made in the folder above.
TEST(Paths, MissingFoldersAreMadeOnlyWhereTheWriteWouldGo) {
  constexpr uid_t OTHER = 65534;
  struct Case {
    const char* what;
    const char* folder;
    const char* error;     // in the failure's message; none: made
    const char* made;      // the folder that then exists
    bool planted = false;  // shared/d -> ../victim belongs to OTHER
  };
  const Case cases[] = {
      {"a chain of missing folders", "a/b/c", nullptr, "a/b/c"},
      {"through the user's own folder link in a sticky folder", "shared/d/new/deeper", nullptr, "victim/new/deeper"},
      {"folders that all exist", "victim/inner", nullptr, "victim/inner"},
      {"another account's folder link in a sticky folder all may write", "shared/d/new/deeper", NOT_FOLLOWED, nullptr,
       true},
      {"the same reached through a link of one's own", "mine/new", NOT_FOLLOWED, nullptr, true},
      {"a file on the way", "victim/notes.txt/new", "Not a directory", nullptr},
  };
  const mode_t old_mask = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.planted && ::geteuid() != 0) {
      std::printf("[ SKIPPED ] %s: needs root\n", c.what);
      continue;
    }
    TempDir dir;
    lay_folder_links(dir.path());
    if (c.planted) {
      ASSERT_EQ(::lchown((dir / "shared" / "d").c_str(), OTHER, OTHER), 0);
    }
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    const fs::path folder = dir / c.folder;
    if (c.error) {
      try {
        make_folders(folder);
        ADD_FAILURE() << "made";
      } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(escape_controls(folder.string())), std::string::npos) << message;
        EXPECT_NE(message.find(c.error), std::string::npos) << message;
      }
      EXPECT_EQ(names_in(dir / "victim"), (std::vector<std::string>{"inner", "notes.txt"}));
    } else {
      make_folders(folder);
      EXPECT_TRUE(fs::is_directory(dir / c.made));
      EXPECT_FALSE(fs::is_symlink(dir / c.made));
      EXPECT_EQ(mode_of(dir / c.made), 0755u);  // as any new folder under the umask
    }
    EXPECT_EQ(names_in(dir / "shared"), std::vector<std::string>{"d"});
  }
  ::umask(old_mask);
}

// The output's folder is held from the moment the output is made: renamed
// away and replaced by a link to the input's folder before the commit, the
// input is untouched and the new file lands in the moved folder, where the
// commit checks what it replaces. A refused commit leaves no temporary in
// the moved folder either.
TEST(Paths, TheOutputsFolderIsHeldFromStartToCommit) {
  struct Case {
    const char* what;
    void (*also)(const fs::path& moved, const fs::path& input);  // after the swap
    bool refused;
  };
  const Case cases[] = {
      {"the folder swapped for a link to the input's", [](const fs::path&, const fs::path&) {}, false},
      {"and the file there replaced by a hard link to the input",
       [](const fs::path& moved, const fs::path& input) {
         fs::remove(moved / "in.wav");
         fs::create_hard_link(input, moved / "in.wav");
       },
       true},
      {"and the file there replaced by a FIFO",
       [](const fs::path& moved, const fs::path&) {
         fs::remove(moved / "in.wav");
         quillomark::testkit::make_fifo(moved / "in.wav");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "out");
    const fs::path input = dir / "src" / "in.wav";
    quillomark::testkit::write_text(input, "input");
    quillomark::testkit::write_text(dir / "out" / "in.wav", "old");
    struct stat before {};
    ASSERT_EQ(::stat(input.c_str(), &before), 0);
    {
      AtomicOutput out(dir / "out" / "in.wav", ".wav");
      quillomark::testkit::write_text(out.path(), "new");
      fs::rename(dir / "out", dir / "moved");
      fs::create_symlink("src", dir / "out");
      c.also(dir / "moved", input);
      if (c.refused) {
        EXPECT_THROW(out.commit({input}), OutputRefused);
      } else {
        out.commit({input});
        EXPECT_EQ(read_file(dir / "moved" / "in.wav"), "new");
      }
    }
    struct stat after {};
    ASSERT_EQ(::stat(input.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read_file(input), "input");
    EXPECT_EQ(names_in(dir / "moved"), std::vector<std::string>{"in.wav"});
    EXPECT_EQ(names_in(dir / "src"), std::vector<std::string>{"in.wav"});
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"moved", "out", "src"}));
  }
}

// A temporary's name is short whatever the output's: an output whose name
// comes near the file system's 255-byte limit is written, and its
// temporary begins with whole characters of that name.
TEST(Paths, TemporaryNamesFitWhateverTheOutputsName) {
  std::string wide;  // 62 four-byte characters
  for (int i = 0; i < 62; ++i) wide += "\U0001F600";
  std::string head;
  for (int i = 0; i < 7; ++i) head += "\U0001F600";
  struct Case {
    std::string name;
    std::string temporary_head;  // before the random part
  };
  const Case cases[] = {
      {"out.wav", ".out.wav."},
      // 254 bytes; the first 32 would end inside a character
      {"a" + wide + ".json", ".a" + head + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    {
      AtomicOutput out(dir / c.name, ".wav");
      const std::string temporary = out.path().filename().string();
      EXPECT_TRUE(temporary.starts_with(c.temporary_head)) << temporary;
      EXPECT_TRUE(temporary.ends_with(".wav")) << temporary;  // ffmpeg picks its muxer by it
      EXPECT_EQ(temporary.size(), c.temporary_head.size() + 8 + 4) << temporary;
    }
    write_file_atomic(dir / c.name, "content");
    EXPECT_EQ(read_file(dir / c.name), "content");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{c.name});
  }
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
