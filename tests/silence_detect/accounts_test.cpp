// silence_detect run by the accounts of a machine shared by several
// people: a second account that finds the default work folder made by
// another, a desktop user whose private group may write the folders the
// user makes (a umask of 002), and the test kit itself under that umask.
// The runs as other accounts go through setpriv, so those tests need root;
// without it they are skipped with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_kit.hpp"
#include "core/file_checks.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "hostile_kit.hpp"
#include "testkit.hpp"

namespace quillomark::silence_detect {
namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

// The end of a refusal that names the way on, with the folder before it.
std::string way_on(const fs::path& folder) { return folder.string() + testkit::WORK_FOLDER_WAY_ON; }

// The last line of a stream's text ("" for none).
std::string last_line(const std::string& text) {
  const std::vector<std::string> lines = testkit::lines_of(text);
  return lines.empty() ? std::string() : lines.back();
}

// Why this test cannot run here, if it cannot: it gives folders away and
// runs programs as other accounts.
std::optional<std::string> cannot_act_as_others() {
  if (::geteuid() != 0) return "needs root (runs the tool as other accounts)";
  if (!core::which("setpriv")) return "needs setpriv";
  return std::nullopt;
}

struct Identity {
  uid_t uid;
  gid_t gid;
};

// `argv` run as `who`, with the groups the system gives that account.
core::ProcessResult run_as(const Identity& who, std::vector<std::string> argv, core::ProcessOptions opts = {}) {
  std::vector<std::string> full = {core::which("setpriv")->string(), "--reuid=" + std::to_string(who.uid),
                                   "--regid=" + std::to_string(who.gid), "--init-groups", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  if (!opts.timeout) opts.timeout = testkit::TOOL_TIMEOUT;
  return core::run_process(full, opts);
}

core::ProcessResult detect_as(const Identity& who, const fs::path& audio, const fs::path& output,
                              const fs::path& work_folder, const fs::path& home) {
  core::ProcessOptions opts;
  opts.env = {{std::string(core::WORK_FOLDER_VARIABLE), work_folder.string()}, {"HOME", home.string()}};
  return run_as(who,
                {testkit::bin_path("silence_detect").string(), "--audio", audio.string(), "--output", output.string(),
                 "--no-auto-threshold"},
                opts);
}

// A scratch folder others may pass through (the test kit's is the test's
// own), holding a recording every account may read.
struct SharedScratch {
  testkit::TempDir dir;
  fs::path audio = dir / "speech.wav";
  SharedScratch() {
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    testkit::write_wav16(audio, 16000, 1, testkit::designed_audio(16000, 1, 5.0, test::TWO_PHRASES));
    fs::permissions(audio,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
};

// A folder owned by `owner` (and the group `group`) with `mode`.
fs::path folder_of(const fs::path& path, uid_t owner, gid_t group, mode_t mode) {
  fs::create_directory(path);
  EXPECT_EQ(::chown(path.c_str(), owner, group), 0) << path;
  EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  return path;
}

// Root ran the tools first and made the default work folder in /tmp; a
// second account gets the refusal, and in the same line the way on, which
// then works.
TEST(SecondAccount, AnotherAccountsWorkFolderIsRefusedWithTheWayOn) {
  if (const auto why = cannot_act_as_others()) GTEST_SKIP() << *why;
  SharedScratch scratch;
  const fs::path tmp = folder_of(scratch.dir / "tmp", 0, 0, 01777);   // as /tmp
  const fs::path shared = folder_of(tmp / "quillomark", 0, 0, 0700);  // root's, as the tools make it
  const fs::path home = folder_of(scratch.dir / "home", NOBODY, NOBODY, 0755);
  const Identity second{NOBODY, NOBODY};

  const core::ProcessResult refused = detect_as(second, scratch.audio, home / "out.json", shared, home);
  EXPECT_EQ(refused.exit_code, 1) << refused.err;
  EXPECT_EQ(last_line(refused.err), "[ERROR] 작업 폴더의 소유자가 다름 (사용 거부): " + way_on(shared)) << refused.err;
  EXPECT_FALSE(fs::exists(home / "out.json"));
  EXPECT_TRUE(fs::is_empty(shared));

  // The example of the way on, $HOME expanded as a shell would.
  const fs::path own = home / ".quillomark-work";
  const core::ProcessResult own_run = detect_as(second, scratch.audio, home / "out.json", own, home);
  EXPECT_EQ(own_run.exit_code, 0) << own_run.err;
  EXPECT_TRUE(fs::is_regular_file(home / "out.json"));
  struct stat made {};
  ASSERT_EQ(::lstat(own.c_str(), &made), 0);
  EXPECT_EQ(made.st_uid, NOBODY);
  EXPECT_EQ(made.st_mode & 07777, 0700u);
}

// Accounts and groups made for one test and removed with it. Names carry
// the process id, so runs side by side never share one.
class TestAccounts {
 public:
  TestAccounts() : suffix_(std::to_string(::getpid())) {}
  ~TestAccounts() {
    for (auto user = users_.rbegin(); user != users_.rend(); ++user) _admin({"userdel", *user});
    for (auto group = groups_.rbegin(); group != groups_.rend(); ++group) _admin({"groupdel", *group});
  }
  TestAccounts(const TestAccounts&) = delete;
  TestAccounts& operator=(const TestAccounts&) = delete;

  std::string name(const std::string& stem) const { return "qm" + stem + suffix_; }
  // A user named `name(stem)`; `options` as useradd takes them (-U: a
  // group of the user's own name as its primary group).
  Identity user(const std::string& stem, std::vector<std::string> options) {
    std::vector<std::string> argv = {"useradd", "-M", "-s", "/usr/sbin/nologin"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(name(stem));
    if (!_admin(argv)) return {0, 0};
    users_.push_back(name(stem));
    return identity(stem);
  }
  // A group named `name(stem)`; `options` as groupadd takes them (-o -g:
  // a second record of a gid in use, -U: its members).
  gid_t group(const std::string& stem, std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {"groupadd"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(name(stem));
    if (!_admin(argv)) return 0;
    groups_.push_back(name(stem));
    return gid_of(stem);
  }
  Identity identity(const std::string& stem) const {
    const core::ProcessResult uid = core::run_process({"id", "-u", name(stem)});
    const core::ProcessResult gid = core::run_process({"id", "-g", name(stem)});
    return {static_cast<uid_t>(std::stoul(uid.out)), static_cast<gid_t>(std::stoul(gid.out))};
  }
  gid_t gid_of(const std::string& group_stem) const {
    const core::ProcessResult entry = core::run_process({"getent", "group", name(group_stem)});
    // name:x:gid:members
    const std::size_t gid = entry.out.find(':', entry.out.find(':') + 1) + 1;
    return static_cast<gid_t>(std::stoul(entry.out.substr(gid)));
  }

 private:
  // The account files are locked while another tool changes them: tried
  // again for a while.
  static bool _admin(const std::vector<std::string>& argv) {
    core::ProcessResult r;
    for (int attempt = 0; attempt < 50; ++attempt) {
      r = core::run_process(argv);
      if (r.exit_code == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << argv[0] << " failed: " << r.err;
    return false;
  }
  std::string suffix_;
  std::vector<std::string> users_, groups_;
};

// A folder its group may write is accepted, above the work folder or as
// the work folder itself, when that group is the user's private group: the
// user's primary group, named like the user, with nobody else in it, in
// whatever record of its gid. Any other group the folder may be written by
// is refused, and so is a folder all may write, or one whose access ACL
// lets another account or group write, though its mode bits then show
// only the ACL's mask as the group's.
TEST(PrivateGroup, AFolderItsGroupMayWriteIsAcceptedOnlyForTheUsersPrivateGroup) {
  if (const auto why = cannot_act_as_others()) GTEST_SKIP() << *why;
  if (!core::which("useradd") || !core::which("groupadd") || !core::which("setfacl"))
    GTEST_SKIP() << "needs useradd, groupadd and setfacl (the Debian packages passwd and acl)";
  TestAccounts accounts;
  // Each stem names a user (and, made with -U, its private group).
  const Identity own = accounts.user("p", {"-U"});
  const Identity with_member = accounts.user("m", {"-U"});
  accounts.user("o", {"-N", "-g", "users", "-G", accounts.name("m")});  // in m's group too
  const gid_t unnamed_group = accounts.group("g");
  const Identity unnamed = accounts.user("u", {"-N", "-g", accounts.name("g")});
  const Identity secondary = accounts.user("s", {"-N", "-g", "users"});
  const gid_t secondary_group = accounts.group("s");  // named like s, but not its primary group
  const Identity primary_of_another = accounts.user("h", {"-U"});
  accounts.user("k", {"-N", "-g", accounts.name("h")});  // h's group is k's primary group too
  const Identity second_record = accounts.user("d", {"-U"});
  // A second record of d's gid, under another name, with o in it.
  accounts.group("x", {"-o", "-g", std::to_string(second_record.gid), "-U", accounts.name("o")});
  const std::string another_account = "u:" + accounts.name("o") + ":rwx";
  ASSERT_FALSE(::testing::Test::HasFailure());

  SharedScratch scratch;
  struct Case {
    const char* what;
    Identity user;
    gid_t group;       // the group of the folder its group may write
    mode_t mode;       // that folder's mode
    bool work_itself;  // that folder is the work folder (else the one above it)
    bool accepted;
    std::string acl = {};  // that folder's access ACL, as setfacl -m takes it
  };
  const Case cases[] = {
      {"above: the user's private group", own, own.gid, 0775, false, true},
      {"the work folder itself: the user's private group", own, own.gid, 0775, true, true},
      {"above: writable by all as well", own, own.gid, 0777, false, false},
      {"above: the user's group has another member", with_member, with_member.gid, 0775, false, false},
      {"the work folder itself: the user's group has another member", with_member, with_member.gid, 0775, true, false},
      {"above: the primary group is not named like the user", unnamed, unnamed_group, 0775, false, false},
      {"above: named like the user, but not the user's primary group", secondary, secondary_group, 0775, false, false},
      {"above: the user's group is another account's primary group", primary_of_another, primary_of_another.gid, 0775,
       false, false},
      {"above: a second record of the user's gid has another member", second_record, second_record.gid, 0775, false,
       false},
      {"above: an ACL lets another account write", own, own.gid, 0755, false, false, another_account},
      {"the work folder itself: an ACL lets another account write", own, own.gid, 0700, true, false, another_account},
      {"above: an ACL lets another group write", own, own.gid, 0755, false, false, "g:" + accounts.name("g") + ":rwx"},
      {"the work folder itself: an ACL lets another group write", own, own.gid, 0700, true, false,
       "g:" + accounts.name("g") + ":rwx"},
      {"above: an ACL names another account, but its mask lets nobody write", own, own.gid, 0755, false, true,
       another_account + ",m::rx"},
      {"above: an ACL lets the user's private group write", own, own.gid, 0755, false, true,
       "g:" + accounts.name("p") + ":rwx"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path home = folder_of(scratch.dir / ("home" + std::to_string(row++)), c.user.uid, c.user.gid, 0755);
    const fs::path projects =
        folder_of(home / "projects", c.user.uid, c.work_itself ? c.user.gid : c.group, c.work_itself ? 0755 : c.mode);
    const fs::path work = projects / "work";
    if (c.work_itself) folder_of(work, c.user.uid, c.group, c.mode);
    if (!c.acl.empty()) {
      const core::ProcessResult set =
          core::run_process({"setfacl", "-m", c.acl, (c.work_itself ? work : projects).string()});
      ASSERT_EQ(set.exit_code, 0) << set.err;
    }
    const core::ProcessResult r = detect_as(c.user, scratch.audio, home / "out.json", work, home);
    if (c.accepted) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_TRUE(fs::is_regular_file(home / "out.json"));
      continue;
    }
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string refusal = c.work_itself
                                    ? "[ERROR] 작업 폴더에 다른 사용자가 쓸 수 있음 (사용 거부): " + way_on(work)
                                    : "[ERROR] 작업 폴더 위의 폴더를 다른 사용자가 바꿀 수 있음 (" + projects.string() +
                                          ", 사용 거부): " + way_on(work);
    EXPECT_EQ(last_line(r.err), refusal) << r.err;
    EXPECT_FALSE(fs::exists(home / "out.json"));
    EXPECT_EQ(fs::exists(work), c.work_itself) << "made";
  }
}

// The test kit's folders, and a tool's work folder in them, whatever the
// umask: run on its own by the test below, as another account under a
// umask of 002.
class TestKit : public testkit::ToolTest {};

TEST_F(TestKit, FoldersAreOwnerOnlyAndAToolWorksInThem) {
  for (const fs::path& folder : {scratch(), home(), work_folder().parent_path()}) {
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
  testkit::write_wav16(file("speech.wav"), 16000, 1, testkit::designed_audio(16000, 1, 5.0, test::TWO_PHRASES));
  const core::ProcessResult r =
      run("silence_detect", {"--audio", file("speech.wav").string(), "--output", file("out.json").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(file("out.json")));
  // The refused work folders the hostile tables use are refused each for
  // its own reason, never for the folder they lie in.
  for (const testkit::RefusedWorkFolder& refused : testkit::make_refused_work_folders(file("work folders"))) {
    SCOPED_TRACE(refused.what);
    core::ProcessOptions opts;
    opts.env.push_back({std::string(core::WORK_FOLDER_VARIABLE), refused.folder});
    opts.cwd = file("work folders");
    const core::ProcessResult no = run("silence_detect", {"--audio", file("speech.wav").string()}, opts);
    EXPECT_NE(no.err.find("[ERROR] " + refused.message + refused.folder + refused.way_on + "\n"), std::string::npos)
        << no.err;
  }
}

// A user whose umask is 002 (a desktop's): the test kit's folders come out
// owner-only all the same, and the tools accept the work folders made in
// them, whatever the user's group.
TEST(TestKitUnderUmask, PassesForAnotherAccountWithUmask002) {
  if (const auto why = cannot_act_as_others()) GTEST_SKIP() << *why;
  const std::optional<fs::path> self = core::self_exe();
  ASSERT_TRUE(self.has_value());
  const mode_t before = ::umask(002);
  const core::ProcessResult r =
      run_as({NOBODY, NOBODY}, {self->string(), "--gtest_filter=TestKit.FoldersAreOwnerOnlyAndAToolWorksInThem"});
  ::umask(before);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quillomark::silence_detect
