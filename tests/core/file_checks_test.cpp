#include "core/file_checks.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/escape_controls.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "hostile_kit.hpp"
#include "testkit.hpp"

namespace quillomark::core {
namespace {

using testkit::TempDir;
namespace fs = std::filesystem;

// A name holding a line break would forge a status line of its own in the
// tools' output ("[DONE] …"): every message prints it escaped.
const std::string FORGED = "\n[DONE] x";

// How a refusal of a work folder that is not the user's to use ends: the
// way on, a folder of the user's own named by the variable.
const std::string WAY_ON =
    " — 환경 변수 QUILLOMARK_WORK_FOLDER 로 자기 폴더를 지정하세요 (예: QUILLOMARK_WORK_FOLDER=$HOME/.quillomark-work)";

// Gives the folder `p` a group others may be in, never the user's private
// group (whose writing the work folder rule allows): as root, a group
// nobody is in; otherwise false.
bool give_shared_group(const fs::path& p) { return ::geteuid() == 0 && ::chown(p.c_str(), -1, 12345) == 0; }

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

  // Each refused folder is named with a line break too: the message names
  // it escaped.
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
    const fs::path folder = parent / ("row" + std::to_string(row++) + FORGED);
    if (!c.prepare(folder)) {
      std::printf("[ SKIPPED ] %s: needs root (a folder of another account, or of a group nobody is in)\n", c.what);
      continue;
    }
    try {
      private_work_folder(folder, c.create);
      ADD_FAILURE() << "accepted";
    } catch (const WorkFolderRefused& e) {
      const std::string message = e.what();
      expect_escaped_path(message, folder);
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
        const std::string end =
            c.grant ? " — 되돌리기: chmod go-w " + c.writable.string() + WAY_ON : c.folder.string() + WAY_ON;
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
      {"made by the tool in a folder with a default ACL, which it inherits", "d:u:" + other_user + ":rwx",
       MADE_BY_THE_TOOL, "", "기본 ACL 항목 default:" + other_writes, "setfacl -k %"},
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
    // Only a folder above is refused before the work folder is made.
    EXPECT_EQ(fs::exists(work), !c.above_refused) << "made";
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
  // The quoted row's command, as the shell reads it: in single quotes, a
  // quote closing them, an escaped quote and opening them again.
  const std::string quoted = testkit::write_grants_way_on("x", "chmod 700 %", tmp / "it's a work folder");
  EXPECT_NE(quoted.find(" chmod 700 '" + tmp.path().string() + "/it'\\''s a work folder' — "), std::string::npos)
      << quoted;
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
}

}  // namespace
}  // namespace quillomark::core
