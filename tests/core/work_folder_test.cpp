#include "core/work_folder.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/accounts.hpp"
#include "core/escape_controls.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "hostile_kit.hpp"
#include "testkit.hpp"

namespace quillomark::core {
namespace {

using testkit::TempDir;
namespace fs = std::filesystem;

// How a refusal of a work folder that is not the user's to use ends: the
// way on, a folder of the user's own named by the variable.
const std::string WAY_ON = testkit::WORK_FOLDER_WAY_ON;

// Gives the folder `p` a group others may be in, never the user's private
// group (whose writing the work folder rule allows): as root, a group
// nobody is in; otherwise false.
bool give_shared_group(const fs::path& p) { return ::geteuid() == 0 && ::chown(p.c_str(), -1, 12345) == 0; }

TEST(WorkFolder, TheVariableNamesItUnlessUnsetOrEmpty) {
  EXPECT_EQ(work_folder(nullptr), fs::path("/tmp/quillomark"));
  EXPECT_EQ(work_folder(""), fs::path("/tmp/quillomark"));
  EXPECT_EQ(work_folder("/srv/qm work/"), fs::path("/srv/qm work/"));
  // Taken as given, and refused where it is used, before anything is made.
  TempDir tmp;
  const fs::path relative = fs::proximate(tmp / "made");
  ASSERT_TRUE(relative.is_relative()) << relative;
  EXPECT_EQ(work_folder(relative.c_str()), relative);
  try {
    private_work_folder(relative, true);
    ADD_FAILURE() << "accepted";
  } catch (const WorkFolderRefused& e) {
    EXPECT_EQ(std::string(e.what()), "작업 폴더가 절대 경로가 아님 (사용 거부): " + relative.string());
  }
  EXPECT_FALSE(fs::exists(tmp / "made"));
}

TEST(WorkFolder, PrivateOrRefused) {
  TempDir tmp;
  const fs::path made = tmp / "made";
  EXPECT_EQ(private_work_folder(made, true), made);
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NO_THROW(private_work_folder(made, false));  // exists and is private

  // Each refused folder is named with a line break (a name that would forge
  // a status line "[DONE] …" of its own): the message names it escaped.
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> prepare;  // false: cannot be made here
    bool create;
    bool in_missing_folder = false;
    // Whether the refusal names the way on (a folder of the user's own):
    // not for one that is only missing where the run does not make it.
    bool way_on = true;
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) { return true; }, false, false, false},
      {"a link to a folder",
       [&](const fs::path& p) {
         fs::create_directory(tmp / "target");
         fs::create_symlink(tmp / "target", p);
         return true;
       },
       true},
      {"a file",
       [](const fs::path& p) {
         testkit::write_text(p, "");
         return true;
       },
       true},
      {"writable by all",
       [](const fs::path& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms::all);
         return true;
       },
       true},
      {"writable by a group others may be in",
       [](const fs::path& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms::owner_all | fs::perms::group_write);
         return give_shared_group(p);
       },
       true},
      {"another user's",
       [](const fs::path& p) {
         fs::create_directory(p);
         return ::geteuid() == 0 && ::chown(p.c_str(), 12345, 12345) == 0;
       },
       true},
      {"cannot be made", [](const fs::path&) { return true; }, true, true},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path parent = c.in_missing_folder ? tmp / "none" : tmp.path();
    const fs::path folder = parent / ("row" + std::to_string(row++) + "\n[DONE] x");
    if (!c.prepare(folder)) {
      std::printf("[ SKIPPED ] %s: needs root (a folder of another account, or of a group nobody is in)\n", c.what);
      continue;
    }
    try {
      private_work_folder(folder, c.create);
      ADD_FAILURE() << "accepted";
    } catch (const WorkFolderRefused& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(escape_controls(folder.string())), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      EXPECT_EQ(message.ends_with(WAY_ON), c.way_on) << message;
    }
  }
}

// The folders above the work folder must be ones nobody else can change
// (the rule ssh applies above a key): owned by the user or root and
// writable by nobody else, except a sticky folder of root's such as /tmp.
// A folder link on the way is followed only as the protected-symlink rule
// would. A refused folder is refused before anything is made anywhere.
TEST(WorkFolder, TheFoldersAboveItMustBeOnesNobodyElseCanChange) {
  constexpr uid_t OTHER = 65534;
  const bool root = ::geteuid() == 0;
  TempDir tmp;
  const fs::path private_target = tmp / "private";
  fs::create_directory(private_target);
  auto folder_with = [&](const char* name, unsigned mode, std::optional<uid_t> owner = std::nullopt) {
    fs::create_directory(tmp / name);
    if (owner) {
      EXPECT_EQ(::chown((tmp / name).c_str(), *owner, *owner), 0);
    }
    EXPECT_EQ(::chmod((tmp / name).c_str(), mode), 0);
  };
  auto planted_link = [&](const fs::path& link) {
    fs::create_directory_symlink(private_target, link);
    EXPECT_EQ(::lchown(link.c_str(), OTHER, OTHER), 0);
  };
  folder_with("group", 0775);
  const bool shared_group = give_shared_group(tmp / "group");
  folder_with("open", 0777);
  fs::create_directory(tmp / "open" / "deep");
  fs::create_directory_symlink(tmp / "open", tmp / "mine");
  folder_with("home", 0755);  // the user's own, whatever the umask
  // A team's folder of the user's: set-group-ID, the team may only enter.
  folder_with("team", 02755);
  fs::create_directory_symlink(tmp / "home", tmp / "home-link");
  if (root) {
    folder_with("theirs", 01777, OTHER);
    planted_link(tmp / "theirs" / "planted");
    folder_with("sticky", 01777);  // root's, as /tmp
    planted_link(tmp / "sticky" / "planted");
  }
  struct Case {
    const char* what;
    fs::path folder;
    const char* refusal;  // the start of the message; none: accepted
    bool needs_root = false;
    // The folder above whose write the refusal names, with one of the
    // grants it names (others may be there too: the running user's own
    // group is private only where this process can show it).
    fs::path writable = {};
    const char* grant = nullptr;
  };
  const std::string above = "작업 폴더 위의 폴더를 다른 사용자가 바꿀 수 있음 (";
  const char* all_may_write = "모드 비트 o+w (모든 사용자)";
  const Case cases[] = {
      {"under a folder a group others may be in may write", tmp / "group" / "work", "작업 폴더 위의", !shared_group,
       tmp / "group", "모드 비트 g+w (그룹 12345: 사용자의 기본 그룹이 아님)"},
      {"under a folder all may write, not sticky", tmp / "open" / "work", "작업 폴더 위의", false, tmp / "open",
       all_may_write},
      {"two folders below one all may write", tmp / "open" / "deep" / "work", "작업 폴더 위의", false, tmp / "open",
       all_may_write},
      {"through one's own link to a folder all may write", tmp / "mine" / "work", "작업 폴더 위의", false, tmp / "open",
       all_may_write},
      {"in another account's sticky folder", tmp / "theirs" / "work", "작업 폴더 위의", true},
      {"through a folder link planted in another account's sticky folder", tmp / "theirs" / "planted" / "work",
       "작업 폴더 위의", true},
      {"through a folder link another account planted in root's sticky folder", tmp / "sticky" / "planted" / "work",
       "작업 폴더를 열 수 없음 (Permission denied): ", true},
      {"in a sticky folder of root's, as /tmp", tmp / "sticky" / "work", nullptr, true},
      {"a private folder in the user's own folder", tmp / "home" / "work", nullptr},
      // Made 0700 exactly: the set-group-ID bit the folder above hands on
      // is not kept.
      {"in a team's set-group-ID folder of the user's", tmp / "team" / "work", nullptr},
      {"through the user's own folder link", tmp / "home-link" / "linked", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) {
      std::printf("[ SKIPPED ] %s: needs root\n", c.what);
      continue;
    }
    if (c.refusal) {
      try {
        open_work_folder(c.folder, true);
        ADD_FAILURE() << "accepted";
      } catch (const WorkFolderRefused& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind(c.refusal, 0), 0u) << message;
        // What grants the write and how to take it back follow the work
        // folder; the way on ends the line.
        const std::string end = c.grant ? " — 되돌리기: chmod go-w " + testkit::shell_word(c.writable.string()) + WAY_ON
                                        : c.folder.string() + WAY_ON;
        EXPECT_EQ(message.substr(message.size() - std::min(end.size(), message.size())), end) << message;
        if (std::string(c.refusal).rfind(above, 0) == 0) {
          EXPECT_NE(message.find(", 사용 거부): "), std::string::npos) << message;
        }
        if (c.grant) {
          EXPECT_EQ(
              message.rfind(
                  above + c.writable.string() + ", 사용 거부): " + c.folder.string() + " — 쓰기를 허용하는 것: ", 0),
              0u)
              << message;
          EXPECT_NE(message.find(c.grant), std::string::npos) << message;
        }
      }
      EXPECT_FALSE(fs::exists(c.folder)) << "made";
      EXPECT_TRUE(fs::is_empty(private_target));
    } else {
      const std::shared_ptr<const OpenFolder> held = open_work_folder(c.folder, true);
      EXPECT_EQ(held->shown(), c.folder);
      struct stat by_path {};
      struct stat opened {};
      ASSERT_EQ(::lstat(c.folder.c_str(), &by_path), 0);
      ASSERT_EQ(::fstat(held->fd(), &opened), 0);
      EXPECT_EQ(by_path.st_ino, opened.st_ino);
      EXPECT_EQ(by_path.st_mode & 07777, 0700u);
      EXPECT_NO_THROW(private_work_folder(c.folder, false));
    }
  }
}

// A folder whose access ACL lets another account write it is refused,
// above the work folder or as the work folder itself, though its mode bits
// alone would show only its group (the ACL's mask) writing: the named
// entries count within that mask. So is a work folder whose default ACL
// lets another account write what is made in it: every file a run makes
// there takes those entries as its own, whatever its mode bits, and a
// work folder the tool makes under such a folder inherits it. An ACL that
// lets only the user, or nobody past its mask, write changes nothing. The
// refusal names each entry that grants the write and the commands that
// take it back. Any account may set ACLs on its own folders, so this
// needs no root, only setfacl and a file system that keeps ACLs.
TEST(WorkFolder, AFolderAnAclLetsAnotherAccountWriteIsRefused) {
  if (!which("setfacl")) GTEST_SKIP() << "needs setfacl (the Debian package acl)";
  TempDir tmp;
  const ProcessResult probe = run_process({"setfacl", "-m", "m::rx", tmp.path().string()});
  if (probe.exit_code != 0) GTEST_SKIP() << "no ACLs in " << tmp.path() << ": " << probe.err;
  const uid_t other_uid = ::geteuid() == 65534 ? 65533 : 65534;
  const std::string other_user = std::to_string(other_uid);
  const std::string me = std::to_string(::geteuid());
  // Never the user's private group: no account has it as its primary group.
  const gid_t other_gid = ::getegid() == 12345 ? 12346 : 12345;
  const std::string other_group = std::to_string(other_gid);
  // As the refusal names them: by name where the system has one.
  const passwd* other_account = ::getpwuid(other_uid);
  const std::string other_name = other_account ? other_account->pw_name : other_user;
  const group* other_record = ::getgrgid(other_gid);
  const std::string group_name = other_record ? other_record->gr_name : other_group;
  const std::string other_writes = "user:" + other_name + ":rwx";
  const std::string group_writes = "group:" + group_name + ":rwx (사용자의 기본 그룹이 아님)";
  // How the work folder comes to be: made by the tool (0700), or by the
  // user with mkdir, then given the mode shown (or left as mkdir made it).
  constexpr int MADE_BY_THE_TOOL = -1;
  constexpr int AS_MKDIR_MADE_IT = -2;
  struct Case {
    const char* what;
    std::string above_acl;  // the folder above's ACL, as setfacl -m takes it
    int work_mode;
    std::string work_acl;  // the work folder's
    // What the refusal says grants the write ("" when accepted), and the
    // commands that take it back, `%` for the folder.
    std::string grants = {};
    std::string undo = {};
    bool above_refused = false;
  };
  const Case cases[] = {
      {"above: another account may write", "u:" + other_user + ":rwx", MADE_BY_THE_TOOL, "",
       "접근 ACL 항목 " + other_writes, "chmod go-w %", true},
      {"the work folder itself: another account may write", "", 0700, "u:" + other_user + ":rwx",
       "접근 ACL 항목 " + other_writes, "setfacl -b %; chmod 700 %"},
      {"above: a group that is not the user's may write", "g:" + other_group + ":rwx", MADE_BY_THE_TOOL, "",
       "접근 ACL 항목 " + group_writes, "chmod go-w %", true},
      {"the work folder itself: a group that is not the user's may write", "", 0700, "g:" + other_group + ":rwx",
       "접근 ACL 항목 " + group_writes, "setfacl -b %; chmod 700 %"},
      {"above: another account named, but the mask lets nobody write", "u:" + other_user + ":rwx,m::rx",
       MADE_BY_THE_TOOL, ""},
      {"the work folder itself: another account named, but the mask lets nobody write", "", 0700,
       "u:" + other_user + ":rwx,m::rx"},
      {"above: only the user may write", "u:" + me + ":rwx", MADE_BY_THE_TOOL, ""},
      // A team share gives a teammate a default ACL: the user's mkdir takes
      // it as both ACLs; after chmod 755 the teammate may only enter the
      // folder, but may still write every file made in it.
      {"the work folder itself, made in a folder with a default ACL", "d:u:" + other_user + ":rwx", AS_MKDIR_MADE_IT,
       "", "접근 ACL 항목 " + other_writes + "; 기본 ACL 항목 default:" + other_writes, "setfacl -b %; chmod 700 %"},
      {"the same after chmod 755", "d:u:" + other_user + ":rwx", 0755, "", "기본 ACL 항목 default:" + other_writes,
       "setfacl -k %"},
      // Removed again after the refusal, it is made anew by the way back.
      {"made by the tool in a folder with a default ACL, which it inherits", "d:u:" + other_user + ":rwx",
       MADE_BY_THE_TOOL, "", "기본 ACL 항목 default:" + other_writes, "mkdir -m 700 %; setfacl -k %"},
      {"the work folder itself: its default ACL lets a group that is not the user's write", "", 0700,
       "d:g:" + other_group + ":rwx", "기본 ACL 항목 default:" + group_writes, "setfacl -k %"},
      {"the work folder itself: its default ACL lets all write", "", 0700, "d:o::rwx",
       "기본 ACL 항목 default:other::rwx", "setfacl -k %"},
      {"the work folder itself: its default ACL names another account, but its mask lets nobody write", "", 0700,
       "d:u:" + other_user + ":rwx,d:m::rx"},
      {"the work folder itself: its default ACL lets only the user write", "", 0700, "d:u:" + me + ":rwx"},
  };
  const std::string above = "작업 폴더 위의 폴더를 다른 사용자가 바꿀 수 있음 (";
  const std::string itself = "작업 폴더에 다른 사용자가 쓸 수 있음 (사용 거부): ";
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path parent = tmp / ("row" + std::to_string(row++));
    const fs::path work = parent / "work";
    ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(parent.c_str(), 0755), 0);  // whatever the umask
    if (!c.above_acl.empty()) {
      const ProcessResult set = run_process({"setfacl", "-m", c.above_acl, parent.string()});
      ASSERT_EQ(set.exit_code, 0) << set.err;
    }
    if (c.work_mode != MADE_BY_THE_TOOL) {
      ASSERT_EQ(::mkdir(work.c_str(), 0777), 0);
      if (c.work_mode != AS_MKDIR_MADE_IT) {
        ASSERT_EQ(::chmod(work.c_str(), static_cast<mode_t>(c.work_mode)), 0);
      }
    }
    if (!c.work_acl.empty()) {
      const ProcessResult set = run_process({"setfacl", "-m", c.work_acl, work.string()});
      ASSERT_EQ(set.exit_code, 0) << set.err;
    }
    if (c.grants.empty()) {
      EXPECT_NO_THROW(open_work_folder(work, true));
      continue;
    }
    try {
      open_work_folder(work, true);
      ADD_FAILURE() << "accepted";
    } catch (const WorkFolderRefused& e) {
      const std::string start =
          c.above_refused ? above + parent.string() + ", 사용 거부): " + work.string() : itself + work.string();
      EXPECT_EQ(std::string(e.what()),
                start + testkit::write_grants_way_on(c.grants, c.undo, c.above_refused ? parent : work));
    }
    // Only a folder above is refused before the work folder is made, and a
    // work folder the tool made and refused is removed again.
    EXPECT_EQ(fs::exists(work), !c.above_refused && c.work_mode != MADE_BY_THE_TOOL) << "left";
    // The way back, run as the user would copy it (each command's words,
    // the folder for `%`), lets the tool use the folder.
    std::vector<std::string> argv;
    for (const std::string& word : split_ws(c.undo + " ;")) {
      if (word == ";" || word.ends_with(";")) {
        if (word != ";") argv.push_back(word.substr(0, word.size() - 1));
        for (std::string& w : argv)
          if (w == "%") w = (c.above_refused ? parent : work).string();
        const ProcessResult undone = run_process(argv);
        EXPECT_EQ(undone.exit_code, 0) << c.undo << ": " << undone.err;
        argv.clear();
      } else {
        argv.push_back(word);
      }
    }
    EXPECT_NO_THROW(open_work_folder(work, true)) << c.undo;
  }
}

// The refusal of a folder others may write names the way on with an
// example folder of the user's own, never the folder it refuses nor one
// inside a folder it refuses: $HOME/.quillomark-work, else a folder of the
// user's own in /tmp. Its commands name the folder as the shell takes it.
TEST(WorkFolder, TheWayOnNeverNamesTheFolderItRefuses) {
  TempDir tmp;
  const fs::path home = tmp / "home";
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  fs::create_directory_symlink(home, tmp / "home-link");
  auto open_to_all = [](const fs::path& p) {
    fs::create_directories(p);
    EXPECT_EQ(::chmod(p.c_str(), 0757), 0);  // others may write, the group not: the same for every user
  };
  const std::string in_tmp = "/tmp/quillomark-" + std::to_string(::geteuid());
  const std::string in_home = "$HOME/.quillomark-work";
  const std::string above = "작업 폴더 위의 폴더를 다른 사용자가 바꿀 수 있음 (";
  const std::string itself = "작업 폴더에 다른 사용자가 쓸 수 있음 (사용 거부): ";
  struct Case {
    const char* what;
    fs::path home;    // HOME
    fs::path folder;  // the work folder, or the folder above it when `above_refused`
    bool above_refused;
    std::string example;
  };
  const Case cases[] = {
      {"a folder elsewhere", home, tmp / "elsewhere", false, in_home},
      {"the example itself", home, home / ".quillomark-work", false, in_tmp},
      {"the example itself, HOME spelled with a trailing slash", home.string() + "/", home / ".quillomark-work", false,
       in_tmp},
      {"the example itself, HOME reached through a link", tmp / "home-link", home / ".quillomark-work", false, in_tmp},
      {"a folder inside HOME, which others may write", home, home, true, in_tmp},
      {"a name the shell must be given quoted", home, tmp / "it's a work folder", false, in_home},
  };
  const char* before = std::getenv("HOME");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_to_all(c.folder);
    const fs::path work = c.above_refused ? c.folder / "work" : c.folder;
    ::setenv("HOME", c.home.c_str(), 1);
    try {
      open_work_folder(work, true);
      ADD_FAILURE() << "accepted";
    } catch (const WorkFolderRefused& e) {
      const std::string start =
          c.above_refused ? above + c.folder.string() + ", 사용 거부): " + work.string() : itself + work.string();
      const std::string way_on = testkit::write_grants_way_on(
          "모드 비트 o+w (모든 사용자)", c.above_refused ? "chmod go-w %" : "chmod 700 %", c.folder);
      const std::string example = "=$HOME/.quillomark-work)";
      EXPECT_EQ(std::string(e.what()),
                start + way_on.substr(0, way_on.size() - example.size()) + "=" + c.example + ")");
    }
    EXPECT_EQ(::chmod(c.folder.c_str(), 0700), 0);
  }
  if (saved) {
    ::setenv("HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  // The quoted row's command as the shell reads it: the folder whole, its
  // quote (and whatever the temporary folder's own name holds) included.
  const fs::path quoted_folder = tmp / "it's a work folder";
  const std::string quoted = testkit::write_grants_way_on("x", "chmod 700 %", quoted_folder);
  const std::string command = " — 되돌리기: chmod 700 ";
  const std::size_t at = quoted.find(command);
  ASSERT_NE(at, std::string::npos) << quoted;
  const std::size_t word = at + command.size();
  const std::string way_on = testkit::WORK_FOLDER_WAY_ON;
  const ProcessResult read_back =
      run_process({"sh", "-c", "printf %s " + quoted.substr(word, quoted.size() - way_on.size() - word)});
  EXPECT_EQ(read_back.out, quoted_folder.string()) << quoted;
}

// What a run makes in its work folder is made in the folder it checked:
// renamed away and replaced by a link to another folder, the work folder
// still gets the run's files, and the folder the link leads to nothing.
TEST(WorkFolder, WhatIsMadeInItGoesToTheFolderHeld) {
  TempDir tmp;
  const fs::path work = tmp / "work";
  const std::shared_ptr<const OpenFolder> held = open_work_folder(work, true);
  fs::create_directory(tmp / "victim");
  testkit::write_text(tmp / "victim" / "report.json", "theirs");
  fs::rename(work, tmp / "moved");
  fs::create_directory_symlink(tmp / "victim", work);

  TemporaryFile scratch(held, "scratch_", ".wav");
  EXPECT_TRUE(fs::exists(tmp / "moved" / scratch.name()));
  write_file_atomic(held, "report.json", work / "report.json", "ours");
  EXPECT_EQ(read_file(tmp / "moved" / "report.json"), "ours");
  EXPECT_EQ(read_file(tmp / "victim" / "report.json"), "theirs");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(tmp / "victim")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"report.json"});
  EXPECT_EQ(name_in_folder((work / "report.json").string(), work), std::optional<std::string>("report.json"));
  EXPECT_EQ(name_in_folder((tmp / "report.json").string(), work), std::nullopt);
  // A name in the folder held, however spelled: as it was given, by the
  // folder's new name, through a link to it; not a name in the folder that
  // has taken its place, nor one inside it.
  fs::create_directory_symlink(tmp / "moved", tmp / "alias");
  fs::create_directory(tmp / "moved" / "inner");
  const std::optional<std::string> report("report.json");
  EXPECT_EQ(name_in_folder((work / "report.json").string(), *held), report);
  EXPECT_EQ(name_in_folder((tmp / "moved" / "report.json").string(), *held), report);
  EXPECT_EQ(name_in_folder((tmp / "alias" / "." / "report.json").string(), *held), report);
  EXPECT_EQ(name_in_folder((tmp / "moved" / "inner" / ".." / "report.json").string(), *held), report);
  EXPECT_EQ(name_in_folder((tmp / "victim" / "other.json").string(), *held), std::nullopt);
  EXPECT_EQ(name_in_folder((tmp / "moved" / "inner" / "report.json").string(), *held), std::nullopt);
  EXPECT_EQ(name_in_folder((tmp / "moved" / "missing" / "report.json").string(), *held), std::nullopt);
  EXPECT_EQ(name_in_folder((tmp / "moved" / "report.json" / "").string(), *held), std::nullopt);
}

// The permissions of the file at `p` and whether it has an access ACL of
// its own.
struct Access {
  unsigned mode;
  bool acl;
};

Access access_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  const bool acl = ::getxattr(p.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
  return {static_cast<unsigned>(st.st_mode & 07777), acl};
}

// Everything a run makes in its work folder is the user's alone from the
// moment it exists (0600, no ACL of its own), however others may share the
// folder: its group (set-group-ID, so every file made there gets it), a
// desktop's umask of 002, a default ACL whose mask takes a teammate's write
// away (chmod on a file with that ACL would give the write back), and a
// document an earlier run left group-writable, which a rewrite must not
// copy. So is every folder a run makes inside it, at any depth, for an
// output named there (0700, no ACL of its own, no default ACL to pass on),
// and what it writes in them. A file the user's output names outside the
// work folder keeps its permissions, and a folder made outside it is made
// as any other (core/open_folder.hpp).
// The process's work folder named by its variable while the object lives.
class WorkFolderNamed {
 public:
  explicit WorkFolderNamed(const fs::path& folder) {
    if (const char* old = std::getenv(std::string(WORK_FOLDER_VARIABLE).c_str())) saved_ = old;
    ::setenv(std::string(WORK_FOLDER_VARIABLE).c_str(), folder.c_str(), 1);
  }
  ~WorkFolderNamed() {
    if (saved_) ::setenv(std::string(WORK_FOLDER_VARIABLE).c_str(), saved_->c_str(), 1);
    else ::unsetenv(std::string(WORK_FOLDER_VARIABLE).c_str());
  }
  WorkFolderNamed(const WorkFolderNamed&) = delete;
  WorkFolderNamed& operator=(const WorkFolderNamed&) = delete;

 private:
  std::optional<std::string> saved_;
};

TEST(WorkFolder, WhatARunMakesInItIsTheUsersAlone) {
  TempDir tmp;
  const bool acls = which("setfacl") && run_process({"setfacl", "-m", "m::rx", tmp.path().string()}).exit_code == 0;
  const uid_t teammate = ::geteuid() == 65534 ? 65533 : 65534;
  struct Case {
    const char* what;
    mode_t mode;              // the work folder's, made by the user before the run
    bool team_group;          // the folder's group is one others may be in (root only)
    std::string default_acl;  // set after the earlier run left its document
  };
  const Case cases[] = {
      {"set-group-ID to a team's group others may only enter", 02755, true, ""},
      {"set-group-ID to the user's own group", 02700, false, ""},
      {"a default ACL names a teammate, its mask takes the write away", 0755, false,
       "d:u:" + std::to_string(teammate) + ":rwx,d:m::rx"},
      {"a default ACL of the team's group, set-group-ID, its mask takes the write away", 02755, true,
       "d:g::rwx,d:m::r"},
  };
  const mode_t before = ::umask(002);
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.team_group && ::geteuid() != 0) {
      std::printf("[ SKIPPED ] %s: needs root (a folder of a group the user is not in)\n", c.what);
      continue;
    }
    if (!c.default_acl.empty() && !acls) {
      std::printf("[ SKIPPED ] %s: needs setfacl and a temporary folder that keeps ACLs\n", c.what);
      continue;
    }
    const fs::path work = tmp / ("row" + std::to_string(row++));
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    if (c.team_group) {
      ASSERT_EQ(::chown(work.c_str(), -1, 12345), 0);
    }
    ASSERT_EQ(::chmod(work.c_str(), c.mode), 0);
    // What an earlier run left there, writable by the group, and a file
    // outside the work folder that the user named as an output.
    testkit::write_text(work / "analysis.json", "old");
    ASSERT_EQ(::chmod((work / "analysis.json").c_str(), 0664), 0);
    testkit::write_text(tmp / "named.json", "old");
    ASSERT_EQ(::chmod((tmp / "named.json").c_str(), 0664), 0);
    // Another tool's output that the user names inside the work folder,
    // by its path: the next step reads it back as it reads the analysis.
    testkit::write_text(work / "smartcut.json", "old");
    ASSERT_EQ(::chmod((work / "smartcut.json").c_str(), 0664), 0);
    if (!c.default_acl.empty()) {
      const ProcessResult set = run_process({"setfacl", "-m", c.default_acl, work.string()});
      ASSERT_EQ(set.exit_code, 0) << set.err;
    }

    const std::shared_ptr<const OpenFolder> held = open_work_folder(work, false);
    const TemporaryFile converted(held, "converted_", ".wav");
    write_file_atomic(held, "analysis.json", work / "analysis.json", "rewritten");
    write_file_atomic(held, "report.json", work / "report.json", "new");
    write_file_atomic(tmp / "named.json", "rewritten");
    {
      const WorkFolderNamed named(work);
      write_file_atomic(work / "smartcut.json", "rewritten");
      write_file_atomic(work / "." / "chapters.json", "new");
      // Outputs named in folders the run makes for them (by a link to the
      // work folder too), and a folder made outside it.
      make_folders(work / "sub" / "deeper");
      write_file_atomic(work / "sub" / "deeper" / "out.fcpxml", "new");
      ASSERT_EQ(::symlink(work.c_str(), (tmp / ("link" + std::to_string(row))).c_str()), 0);
      make_folders(tmp / ("link" + std::to_string(row)) / "sub2");
      write_file_atomic(work / "sub2" / "p.json", "new");
      make_folders(tmp / ("outside" + std::to_string(row)));
    }
    for (const fs::path& made :
         {held->shown() / converted.name(), work / "analysis.json", work / "report.json", work / "smartcut.json",
          work / "chapters.json", work / "sub" / "deeper" / "out.fcpxml", work / "sub2" / "p.json"}) {
      const Access access = access_of(made);
      EXPECT_EQ(access.mode, 0600u) << made;
      EXPECT_FALSE(access.acl) << made;
    }
    for (const fs::path& made : {work / "sub", work / "sub" / "deeper", work / "sub2"}) {
      const Access access = access_of(made);
      EXPECT_EQ(access.mode, 0700u) << made;
      EXPECT_FALSE(access.acl) << made;
      EXPECT_LT(::getxattr(made.c_str(), "system.posix_acl_default", nullptr, 0), 0) << made;
    }
    EXPECT_EQ(access_of(tmp / ("outside" + std::to_string(row))).mode, 0775u);
    EXPECT_EQ(testkit::read_text(work / "analysis.json"), "rewritten");
    EXPECT_EQ(access_of(tmp / "named.json").mode, 0664u);
  }
  ::umask(before);
}

// The work folder a tool's output makes first (a tool that writes there
// without opening it, subtitle_splitter's --output <work folder>/out.json)
// is the user's alone as when a tool opens it itself: 0700 exactly, no ACL
// of its own, no set-group-ID bit, whatever the folder above it hands on
// (its group, set-group-ID bit and default ACL; a share its team may write
// is refused, as the tools that open the work folder refuse it) and the
// umask; the folders below it too, and a folder above it made for it lets
// nobody else write it, as the tools that open the work folder require.
TEST(WorkFolder, TheWorkFolderAnOutputMakesFirstIsOwnerOnly) {
  TempDir tmp;
  const fs::path share = tmp / "share";
  ASSERT_EQ(::mkdir(share.c_str(), 0700), 0);
  const bool team = give_shared_group(share);
  ASSERT_EQ(::chmod(share.c_str(), 02755), 0);
  const bool acls =
      which("setfacl") &&
      run_process({"setfacl", "-m", "d:g::rwx,d:u:" + std::to_string(::geteuid() == 65534 ? 65533 : 65534) + ":rwx",
                   share.string()})
              .exit_code == 0;
  if (!team || !acls)
    std::printf("[ SKIPPED ] a share of a team's group with a default ACL: needs root and setfacl (made as it can)\n");
  struct Case {
    const char* what;
    std::string variable;  // the work folder, as its variable names it
    fs::path made;         // what the write makes, the work folder or below it
    std::vector<fs::path> owner_only;
    std::optional<fs::path> above = std::nullopt;  // made above the work folder, writable by nobody else
  };
  const Case cases[] = {
      {"the work folder and a folder in it",
       (share / "w1").string(),
       share / "w1" / "sub",
       {share / "w1", share / "w1" / "sub"}},
      {"named with a trailing separator", (share / "w2").string() + "/", share / "w2", {share / "w2"}},
      {"below a folder made for it",
       (share / "above" / "w3").string(),
       share / "above" / "w3",
       {share / "above" / "w3"},
       share / "above"},
  };
  const mode_t before = ::umask(002);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WorkFolderNamed named(c.variable);
    make_folders(c.made);
    for (const fs::path& folder : c.owner_only) {
      SCOPED_TRACE(folder.string());
      const Access access = access_of(folder);
      EXPECT_EQ(access.mode, 0700u);
      EXPECT_FALSE(access.acl);
      EXPECT_LT(::getxattr(folder.c_str(), "system.posix_acl_default", nullptr, 0), 0);
    }
    if (c.above) {
      EXPECT_EQ(access_of(*c.above).mode & 0777, 0755u);
    }
    // What the run then writes there is the user's alone too.
    write_file_atomic(c.made / "out.json", "{}");
    EXPECT_EQ(access_of(c.made / "out.json").mode, 0600u);
  }
  ::umask(before);
}

// A folder below the work folder that another account may write, by its
// mode bits, its group or an ACL, or that is another account's, is refused
// for every write there (the output's own folder or one on its way, however
// the output names it, a link of the user's own included) as the work folder
// would be: the words of the work folder's refusal, the folder named below
// the work folder, what grants the write and what takes it back, then the
// way on; nothing is written or made. So is the work folder itself when an
// output names it by its path. The way back taken, the write goes through,
// and a folder outside the work folder is none of this rule's business.
TEST(WorkFolder, AFolderBelowItOthersMayWriteIsRefusedAsTheWorkFolderIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (a folder of a group the user is not in, another account's folder)";
  constexpr uid_t OTHER = 65534;
  const std::string other = user_name(OTHER);
  TempDir tmp;
  const bool acls = which("setfacl") && run_process({"setfacl", "-m", "m::rx", tmp.path().string()}).exit_code == 0;
  const fs::path work = tmp / "work";
  ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
  auto folder = [](const fs::path& path, mode_t mode, std::optional<uid_t> owner = std::nullopt) {
    EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    if (owner) {
      EXPECT_EQ(::chown(path.c_str(), *owner, *owner), 0) << path;
    }
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
    return path;
  };
  const fs::path team = folder(work / "team", 02775);
  ASSERT_TRUE(give_shared_group(team));
  ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
  const fs::path all = folder(work / "all", 0777);
  folder(all / "deep", 0700);
  const fs::path theirs = folder(work / "theirs", 0755, OTHER);
  const fs::path open_work = folder(tmp / "open-work", 0777);
  const fs::path outside = folder(tmp / "outside", 0777);
  fs::create_directory_symlink(team, tmp / "to-team");
  const std::string team_grant = "모드 비트 g+w (그룹 " + group_name(12345) + ": 사용자의 기본 그룹이 아님)";
  const std::string below = "작업 폴더 아래의 폴더에 다른 사용자가 쓸 수 있음 (사용 거부): ";
  const fs::path inside_team = folder(team / "mine", 0700);
  struct Case {
    const char* what;
    fs::path output;                     // made with the folders it needs
    std::optional<std::string> refusal;  // none: written
    fs::path work_folder;
    fs::path from = {};  // the working folder a relative output is named from
  };
  std::vector<Case> cases = {
      {"its team may write it", team / "out.json",
       below + team.string() + testkit::write_grants_way_on(team_grant, "chmod 700 %", team), work},
      {"named through a link of the user's own", tmp / "to-team" / "out.json",
       below + team.string() + testkit::write_grants_way_on(team_grant, "chmod 700 %", team), work},
      {"all may write one on the way", all / "deep" / "new" / "out.json",
       below + all.string() + testkit::write_grants_way_on("모드 비트 o+w (모든 사용자)", "chmod 700 %", all), work},
      {"another account's", theirs / "out.json",
       "작업 폴더 아래의 폴더의 소유자가 다름 (사용 거부): " + theirs.string() + WAY_ON, work},
      {"the work folder itself, named by its path", open_work / "out.json",
       "작업 폴더에 다른 사용자가 쓸 수 있음 (사용 거부): " + open_work.string() +
           testkit::write_grants_way_on("모드 비트 o+w (모든 사용자)", "chmod 700 %", open_work),
       open_work},
      {"outside the work folder", outside / "out.json", std::nullopt, work},
      // The lookup does not pass through the team's folder, yet the output
      // lies below it.
      {"named from a private folder inside one its team may write", "out.json",
       below + team.string() + testkit::write_grants_way_on(team_grant, "chmod 700 %", team), work, inside_team},
  };
  if (acls) {
    const fs::path named = folder(work / "acl", 0700);
    const fs::path inherited = folder(work / "default-acl", 0700);
    EXPECT_EQ(run_process({"setfacl", "-m", "u:" + std::to_string(OTHER) + ":rwx", named.string()}).exit_code, 0);
    EXPECT_EQ(run_process({"setfacl", "-m", "d:u:" + std::to_string(OTHER) + ":rwx", inherited.string()}).exit_code, 0);
    cases.push_back(
        {"an ACL lets another account write it", named / "out.json",
         below + named.string() +
             testkit::write_grants_way_on("접근 ACL 항목 user:" + other + ":rwx", "setfacl -b %; chmod 700 %", named),
         work});
    cases.push_back(
        {"its default ACL lets another account write what is made in it", inherited / "out.json",
         below + inherited.string() +
             testkit::write_grants_way_on("기본 ACL 항목 default:user:" + other + ":rwx", "setfacl -k %", inherited),
         work});
  } else {
    std::printf("[ SKIPPED ] folders with ACLs: needs setfacl and a temporary folder that keeps ACLs\n");
  }
  const int started_in = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(started_in, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WorkFolderNamed named(c.work_folder);
    const fs::path lands = (c.from / c.output).parent_path();
    const std::vector<std::string> there = testkit::names_in(lands);
    if (!c.from.empty()) {
      ASSERT_EQ(::chdir(c.from.c_str()), 0);
    }
    try {
      if (c.output.has_parent_path()) make_folders(c.output.parent_path());
      write_file_atomic(c.output, "{}");
      EXPECT_FALSE(c.refusal) << "written";
    } catch (const WorkFolderRefused& e) {
      EXPECT_EQ(std::string(e.what()), c.refusal.value_or("written")) << e.what();
      EXPECT_EQ(testkit::names_in(lands), there) << "something was made";
    }
    ASSERT_EQ(::fchdir(started_in), 0);
  }
  ::close(started_in);
  EXPECT_FALSE(fs::exists(all / "deep" / "new"));
  // The way back of the first row taken: the team's folder is the user's
  // alone, and the write goes through.
  const WorkFolderNamed named(work);
  ASSERT_EQ(::chmod(team.c_str(), 0700), 0);
  write_file_atomic(team / "out.json", "{}");
  EXPECT_EQ(access_of(team / "out.json").mode, 0600u);
}

// The lines `checks` writes (through the function it is given), run in a
// child process in a mount namespace of its own where /proc is not
// mounted, as in a chroot or a minimal container. The first line is
// "ready", or why /proc could not be taken away.
std::vector<std::string> lines_without_proc(
    const std::function<void(const std::function<void(std::string)>&)>& checks) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {std::string("pipe: ") + std::strerror(errno)};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    auto say = [&](std::string line) {
      line += '\n';
      if (::write(pipe_ends[1], line.data(), line.size()) < 0) ::_exit(3);
    };
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::umount2("/proc", MNT_DETACH) != 0) {
      say(std::string("cannot unmount /proc in a mount namespace of its own: ") + std::strerror(errno));
      ::_exit(0);
    }
    if (::access("/proc/self/fd", F_OK) == 0) {
      say("/proc is still mounted");
      ::_exit(0);
    }
    say("ready");
    try {
      checks(say);
    } catch (const std::exception& e) {
      say(std::string("unexpected failure: ") + e.what());
    }
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::vector<std::string> lines = testkit::lines_of(text);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    lines.push_back("the child ended with status " + std::to_string(status));
  return lines;
}

// Without /proc (a chroot, a minimal container) the folders' ACLs are read
// all the same, from the folders held: a private work folder is accepted,
// and one whose default ACL lets a teammate write, or below a folder whose
// access ACL does, is refused naming the entry and the folder. Where the
// folder itself may not be read (an account's own work folder without its
// read bit), its default ACL cannot be read without /proc: the refusal
// says the folder could not be read and what could not be checked (not
// what lets others write it, which is unknown), and what gives it back; so
// for a folder above it that its group may write.
// What a run hands a child program by path in the work folder is reached
// by the folder's name.
TEST(WorkFolder, AclsAreReadWithoutProc) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (unmounts /proc in a mount namespace of its own)";
  if (!which("setfacl")) GTEST_SKIP() << "needs setfacl (the Debian package acl)";
  testkit::ReachableTempDir tmp;  // the last rows run as another account, whatever TMPDIR is
  if (run_process({"setfacl", "-m", "m::rx", tmp.path().string()}).exit_code != 0)
    GTEST_SKIP() << "no ACLs in " << tmp.path();
  constexpr uid_t OTHER = 65534;
  const passwd* other_account = ::getpwuid(OTHER);
  const std::string other = other_account ? other_account->pw_name : std::to_string(OTHER);
  // Others may pass through: the last row runs as another account.
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0711), 0);
  const fs::path made = tmp / "made";
  const fs::path source = tmp / "source.pcm";
  testkit::write_text(source, "pcm");
  const fs::path existing = tmp / "existing";
  ASSERT_EQ(::mkdir(existing.c_str(), 0700), 0);
  const fs::path shared = tmp / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(run_process({"setfacl", "-m", "d:u:" + std::to_string(OTHER) + ":rwx", shared.string()}).exit_code, 0);
  const fs::path team = tmp / "team";
  ASSERT_EQ(::mkdir(team.c_str(), 0755), 0);
  ASSERT_EQ(run_process({"setfacl", "-m", "u:" + std::to_string(OTHER) + ":rwx", team.string()}).exit_code, 0);
  const fs::path unreadable = tmp / "unreadable";
  ASSERT_EQ(::mkdir(unreadable.c_str(), 0300), 0);
  ASSERT_EQ(::chown(unreadable.c_str(), OTHER, OTHER), 0);
  // Above a work folder: its group may write it, so its access ACL counts,
  // and it may not be read either.
  const fs::path closed = tmp / "closed";
  ASSERT_EQ(::mkdir(closed.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(closed.c_str(), 0370), 0);
  ASSERT_EQ(::chown(closed.c_str(), OTHER, OTHER), 0);

  const std::vector<std::string> lines = lines_without_proc([&](const std::function<void(std::string)>& say) {
    auto judged = [&](const fs::path& folder, bool create) {
      try {
        const std::shared_ptr<const OpenFolder> held = open_work_folder(folder, create);
        write_file_atomic(held, "report.json", folder / "report.json", "{}");
        struct stat st {};
        say(::stat((folder / "report.json").c_str(), &st) == 0 && (st.st_mode & 07777) == 0600
                ? "accepted"
                : "accepted, report not 0600");
      } catch (const WorkFolderRefused& e) {
        say(e.what());
      }
    };
    judged(made, true);
    // What a run hands a child program by path (the converted WAV) reaches
    // the folder held, by its name where /proc cannot lead there.
    {
      const std::shared_ptr<const OpenFolder> held = open_work_folder(made, false);
      const TemporaryFile converted(held, "converted_", ".wav");
      const ProcessResult copied = run_process({"cp", source.string(), converted.path().string()});
      say(copied.exit_code == 0 && read_file(made / converted.name()) == "pcm"
              ? "a child wrote it through " + converted.path().parent_path().string()
              : "no child wrote it: " + copied.err);
    }
    judged(existing, false);
    judged(shared, false);
    judged(team / "work", true);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(OTHER, OTHER, OTHER) != 0 || ::setresuid(OTHER, OTHER, OTHER) != 0)
      say(std::string("cannot become another account: ") + std::strerror(errno));
    judged(unreadable, false);
    judged(closed / "work", false);
  });
  ASSERT_FALSE(lines.empty());
  if (lines[0] != "ready") GTEST_SKIP() << lines[0];
  const std::string itself = "작업 폴더에 다른 사용자가 쓸 수 있음 (사용 거부): ";
  // What a refusal for no more than a folder that could not be read says
  // after the folder: what could not be checked, then what gives it back
  // and the way on, as for a folder others may write.
  const auto unchecked_way_on = [](const std::string& unchecked, const std::string& undo, const fs::path& folder) {
    const std::string grants_head = " — 쓰기를 허용하는 것: ";
    return " — 확인할 수 없는 것: " + testkit::write_grants_way_on(unchecked, undo, folder).substr(grants_head.size());
  };
  const std::vector<std::string> expected = {
      "ready",
      "accepted",
      "a child wrote it through " + made.string(),
      "accepted",
      itself + shared.string() +
          testkit::write_grants_way_on("기본 ACL 항목 default:user:" + other + ":rwx", "setfacl -k %", shared),
      "작업 폴더 위의 폴더를 다른 사용자가 바꿀 수 있음 (" + team.string() +
          ", 사용 거부): " + (team / "work").string() +
          testkit::write_grants_way_on("접근 ACL 항목 user:" + other + ":rwx", "chmod go-w %", team),
      // Not found writable by others: it could not be read, and no word
      // says what lets others write it.
      "작업 폴더를 읽을 수 없음 (사용 거부): " + unreadable.string() +
          unchecked_way_on("기본 ACL (폴더를 읽을 수 없고 /proc 이 없음: Permission denied)", "chmod 700 %",
                           unreadable),
      "작업 폴더 위의 폴더를 읽을 수 없음 (" + closed.string() + ", 사용 거부): " + (closed / "work").string() +
          unchecked_way_on("접근 ACL (폴더를 읽을 수 없고 /proc 이 없음: Permission denied)", "chmod go-w %", closed),
  };
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(fs::exists(team / "work"));
}

}  // namespace
}  // namespace quillomark::core
