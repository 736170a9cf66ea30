// silence_detect run by the accounts of a machine shared by several
// people: a second account that finds the default work folder made by
// another, a desktop user whose private group may write the folders the
// user makes (a umask of 002), and the test kit itself under that umask.
// The runs as other accounts go through setpriv, so those tests need root;
// without it they are skipped with the reason.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "accounts_kit.hpp"
#include "audio_kit.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/work_folder.hpp"
#include "hostile_kit.hpp"
#include "testkit.hpp"

namespace quillomark::silence_detect {
namespace {

namespace fs = std::filesystem;
using testkit::cannot_act_as_others;
using testkit::Identity;
using testkit::run_as;
using testkit::TestAccounts;

constexpr uid_t NOBODY = 65534;

// The end of a refusal that names the way on, with the folder before it.
std::string way_on(const fs::path& folder) { return folder.string() + testkit::WORK_FOLDER_WAY_ON; }

// The last line of a stream's text ("" for none).
std::string last_line(const std::string& text) {
  const std::vector<std::string> lines = testkit::lines_of(text);
  return lines.empty() ? std::string() : lines.back();
}

core::ProcessResult detect_as(const Identity& who, const fs::path& audio, const fs::path& output,
                              const fs::path& work_folder, const fs::path& home,
                              std::optional<gid_t> also_in = std::nullopt) {
  core::ProcessOptions opts;
  opts.env = {{std::string(core::WORK_FOLDER_VARIABLE), work_folder.string()}, {"HOME", home.string()}};
  return run_as(who,
                {testkit::bin_path("silence_detect").string(), "--audio", audio.string(), "--output", output.string(),
                 "--no-auto-threshold"},
                opts, also_in);
}

// A scratch folder others may pass through (the test kit's is the test's
// own, in a TMPDIR they may not reach), holding a recording every account
// may read.
struct SharedScratch {
  testkit::ReachableTempDir dir;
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

// A folder its group may write is accepted, above the work folder or as
// the work folder itself, when that group is the user's private group: the
// user's primary group, named like the user, with nobody else in it, in
// whatever record of its gid, its shadow record included (a member or an
// administrator listed only there, or a password, lets another account
// in). Shadow records the user may not read are no sign of another
// member, as they are none to ssh: the rows that find one there run with
// the group shadow, which may read them, and the user's private group is
// accepted with it and without it. Any other group the folder may be written
// by is refused, and so is a folder all may write, one whose access ACL
// lets another account or group write, though its mode bits then show
// only the ACL's mask as the group's, and a work folder whose default ACL
// lets another account write what is made in it. Each refusal says what
// grants the write and how to take it back.
TEST(PrivateGroup, AFolderItsGroupMayWriteIsAcceptedOnlyForTheUsersPrivateGroup) {
  if (const auto why = cannot_act_as_others()) GTEST_SKIP() << *why;
  if (!core::which("useradd") || !core::which("groupadd") || !core::which("gpasswd") || !core::which("setfacl"))
    GTEST_SKIP() << "needs useradd, groupadd, gpasswd and setfacl (the Debian packages passwd and acl)";
  const group* shadow_group = ::getgrnam("shadow");
  if (shadow_group == nullptr || !fs::exists("/etc/gshadow"))
    GTEST_SKIP() << "needs /etc/gshadow and the group shadow that may read it";
  const gid_t reads_shadow = shadow_group->gr_gid;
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
  // Groups whose shadow record lets o in: as a member listed only there,
  // as an administrator, and to whoever knows its password.
  const Identity shadow_member = accounts.user("q", {"-U"});
  accounts.add_shadow_member("q", "o");
  const Identity shadow_admin = accounts.user("r", {"-U"});
  accounts.admin({"gpasswd", "-A", accounts.name("o"), accounts.name("r")});
  const Identity with_password = accounts.user("w", {"-U"});
  accounts.admin({"groupmod", "-p", "$6$qm$AbCdEf", accounts.name("w")});
  const gid_t team = accounts.group("t", {"-U", accounts.name("o")});  // a team o is in
  const std::string another_account = "u:" + accounts.name("o") + ":rwx";
  ASSERT_FALSE(::testing::Test::HasFailure());

  SharedScratch scratch;
  auto group_may_write = [&](const std::string& stem, const std::string& why) {
    return "모드 비트 g+w (그룹 " + accounts.name(stem) + ": " + why + ")";
  };
  const std::string in_shadow = "/etc/gshadow 의 ";
  struct Case {
    const char* what;
    Identity user;
    gid_t group;       // the group of the folder its group may write
    mode_t mode;       // that folder's mode
    bool work_itself;  // that folder is the work folder (else the one above it)
    std::string acl;   // that folder's ACL, as setfacl -m takes it
    // What the refusal says grants the write, and the commands that take it
    // back (`%` for the folder); none: accepted.
    std::string grants = {};
    std::string undo = {};
    bool reads_shadow = true;  // the run may read the shadow records
  };
  const Case cases[] = {
      {"above: the user's private group", own, own.gid, 0775, false, ""},
      {"the work folder itself: the user's private group", own, own.gid, 0775, true, ""},
      {"above: writable by all as well", own, own.gid, 0777, false, "", "모드 비트 o+w (모든 사용자)", "chmod go-w %"},
      {"above: the user's group has another member", with_member, with_member.gid, 0775, false, "",
       group_may_write("m", "다른 구성원 " + accounts.name("o")), "chmod go-w %"},
      {"the work folder itself: the user's group has another member", with_member, with_member.gid, 0775, true, "",
       group_may_write("m", "다른 구성원 " + accounts.name("o")), "chmod 700 %"},
      {"above: the primary group is not named like the user", unnamed, unnamed_group, 0775, false, "",
       group_may_write("g", "이름이 사용자 이름과 다름"), "chmod go-w %"},
      {"above: named like the user, but not the user's primary group", secondary, secondary_group, 0775, false, "",
       group_may_write("s", "사용자의 기본 그룹이 아님"), "chmod go-w %"},
      {"above: the user's group is another account's primary group", primary_of_another, primary_of_another.gid, 0775,
       false, "", group_may_write("h", "계정 " + accounts.name("k") + " 의 기본 그룹"), "chmod go-w %"},
      {"above: a second record of the user's gid has another member", second_record, second_record.gid, 0775, false, "",
       group_may_write("d", "같은 gid 의 다른 그룹 " + accounts.name("x")), "chmod go-w %"},
      {"the work folder itself: a member listed only in the group's shadow record", shadow_member, shadow_member.gid,
       0775, true, "", group_may_write("q", in_shadow + "구성원 " + accounts.name("o")), "chmod 700 %"},
      {"above: an administrator in the group's shadow record", shadow_admin, shadow_admin.gid, 0775, false, "",
       group_may_write("r", in_shadow + "관리자 " + accounts.name("o")), "chmod go-w %"},
      {"above: a password in the group's shadow record", with_password, with_password.gid, 0775, false, "",
       group_may_write("w", in_shadow + "그룹 암호 (아는 사람은 newgrp 로 들어올 수 있음)"), "chmod go-w %"},
      {"above: the user's private group, the run not reading the shadow records", own, own.gid, 0775, false, "", "", "",
       false},
      {"the work folder itself: the same", own, own.gid, 0775, true, "", "", "", false},
      {"above: an ACL lets another account write", own, own.gid, 0755, false, another_account,
       "접근 ACL 항목 user:" + accounts.name("o") + ":rwx", "chmod go-w %"},
      {"the work folder itself: an ACL lets another account write", own, own.gid, 0700, true, another_account,
       "접근 ACL 항목 user:" + accounts.name("o") + ":rwx", "setfacl -b %; chmod 700 %"},
      {"above: an ACL lets another group write", own, own.gid, 0755, false, "g:" + accounts.name("g") + ":rwx",
       "접근 ACL 항목 group:" + accounts.name("g") + ":rwx (사용자의 기본 그룹이 아님)", "chmod go-w %"},
      {"the work folder itself: an ACL lets another group write", own, own.gid, 0700, true,
       "g:" + accounts.name("g") + ":rwx",
       "접근 ACL 항목 group:" + accounts.name("g") + ":rwx (사용자의 기본 그룹이 아님)", "setfacl -b %; chmod 700 %"},
      {"above: an ACL names another account, but its mask lets nobody write", own, own.gid, 0755, false,
       another_account + ",m::rx"},
      {"above: an ACL lets the user's private group write", own, own.gid, 0755, false,
       "g:" + accounts.name("p") + ":rwx"},
      // A teammate's entry in the work folder's default ACL: the documents a
      // run leaves there would be the teammate's to rewrite.
      {"the work folder itself: a default ACL lets another account write what is made in it", own, own.gid, 0755, true,
       "d:" + another_account, "기본 ACL 항목 default:user:" + accounts.name("o") + ":rwx", "setfacl -k %"},
      // A team's share, set-group-ID: what is made there is the team's, and
      // its default ACL lets the group write it.
      {"the work folder itself, set-group-ID to a team's group: a default ACL lets that group write what is made in "
       "it",
       own, team, 02755, true, "d:g::rwx",
       "기본 ACL 항목 default:group::rwx (그룹 " + accounts.name("t") + ": 사용자의 기본 그룹이 아님)", "setfacl -k %"},
      {"the same without set-group-ID: what is made there is the user's private group's", own, team, 0755, true,
       "d:g::rwx"},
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
    const core::ProcessResult r = detect_as(c.user, scratch.audio, home / "out.json", work, home,
                                            c.reads_shadow ? std::optional<gid_t>(reads_shadow) : std::nullopt);
    if (c.grants.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_TRUE(fs::is_regular_file(home / "out.json"));
      continue;
    }
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string refusal =
        c.work_itself ? "[ERROR] 작업 폴더에 다른 사용자가 쓸 수 있음 (사용 거부): " + work.string() +
                            testkit::write_grants_way_on(c.grants, c.undo, work)
                      : "[ERROR] 작업 폴더 위의 폴더를 다른 사용자가 바꿀 수 있음 (" + projects.string() +
                            ", 사용 거부): " + work.string() + testkit::write_grants_way_on(c.grants, c.undo, projects);
    EXPECT_EQ(last_line(r.err), refusal) << r.err;
    EXPECT_FALSE(fs::exists(home / "out.json"));
    EXPECT_EQ(fs::exists(work), c.work_itself) << "made";
  }
}

// A teammate may write nothing a run leaves in the user's work folder, the
// analysis the next step reads included, however the folder is shared with
// the team: a set-group-ID folder of the team's group that the team may
// only enter, a run in the team's group (after newgrp or sg) in a folder
// of the user's own, both under a desktop's umask of 002, and a default
// ACL naming the teammate whose mask takes the write away, set after an
// earlier run left its documents writable by the group (a rewrite that
// gave them their old mode back would raise that mask).
TEST(SecondAccount, ATeammateMayWriteNothingARunLeavesInTheWorkFolder) {
  if (const auto why = cannot_act_as_others()) GTEST_SKIP() << *why;
  if (!core::which("useradd") || !core::which("groupadd") || !core::which("setfacl") || !core::which("test"))
    GTEST_SKIP() << "needs useradd, groupadd, setfacl and test (the Debian packages passwd, acl and coreutils)";
  TestAccounts accounts;
  const gid_t team = accounts.group("t");
  const Identity user = accounts.user("p", {"-U", "-G", accounts.name("t")});
  const Identity teammate = accounts.user("o", {"-U", "-G", accounts.name("t")});
  ASSERT_FALSE(::testing::Test::HasFailure());

  SharedScratch scratch;
  struct Case {
    const char* what;
    gid_t folder_group;
    mode_t mode;
    gid_t run_group;          // the group the run has
    std::string default_acl;  // set after an earlier run's documents, as setfacl -m takes it
  };
  const Case cases[] = {
      {"a set-group-ID folder of the team's group", team, 02755, user.gid, ""},
      {"a run in the team's group", user.gid, 0755, team, ""},
      {"a default ACL whose mask takes the teammate's write away", user.gid, 0755, user.gid,
       "d:u:" + accounts.name("o") + ":rwx,d:m::rx"},
  };
  const mode_t before = ::umask(002);
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path home = folder_of(scratch.dir / ("home" + std::to_string(row++)), user.uid, user.gid, 0755);
    const fs::path work = folder_of(home / "work", user.uid, c.folder_group, c.mode);
    const fs::path analysis = work / "quillomark_silence.json";
    if (!c.default_acl.empty()) {
      // What an earlier run left: the documents its group could write.
      testkit::write_text(analysis, "{}");
      EXPECT_EQ(::chown(analysis.c_str(), user.uid, user.gid), 0);
      EXPECT_EQ(::chmod(analysis.c_str(), 0664), 0);
      const core::ProcessResult set = core::run_process({"setfacl", "-m", c.default_acl, work.string()});
      ASSERT_EQ(set.exit_code, 0) << set.err;
    }
    core::ProcessOptions opts;
    opts.env = {{std::string(core::WORK_FOLDER_VARIABLE), work.string()}, {"HOME", home.string()}};
    const core::ProcessResult r = run_as({user.uid, c.run_group},
                                         {testkit::bin_path("silence_detect").string(), "--audio",
                                          scratch.audio.string(), "--no-auto-threshold", "--keep-tmp"},
                                         opts);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The analysis and the converted WAV it kept.
    const std::vector<std::string> left = testkit::names_in(work);
    EXPECT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
    EXPECT_TRUE(fs::is_regular_file(analysis));
    for (const std::string& name : left) {
      SCOPED_TRACE(name);
      struct stat st {};
      ASSERT_EQ(::stat((work / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_EQ(st.st_uid, user.uid);
      EXPECT_LT(::getxattr((work / name).c_str(), "system.posix_acl_access", nullptr, 0), 0) << "an ACL of its own";
      const core::ProcessResult writes = run_as(teammate, {"test", "-w", (work / name).string()});
      EXPECT_EQ(writes.exit_code, 1) << "the teammate may write it";
    }
  }
  ::umask(before);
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
  // The test kit runs the tools by their path in the build, which another
  // account cannot open where the checkout lies in a private folder (root's
  // own home, say).
  if (run_as({NOBODY, NOBODY}, {"test", "-x", testkit::bin_path("silence_detect").string()}).exit_code != 0) {
    GTEST_SKIP() << "another account cannot reach " << testkit::bin_path("silence_detect").parent_path()
                 << ": a folder above the checkout is closed to others";
  }
  const std::optional<fs::path> self = core::self_exe();
  ASSERT_TRUE(self.has_value());
  // Its scratch folders go in a temporary folder of its own: the TMPDIR of
  // this run may lie where that account cannot reach.
  const testkit::ReachableTempDir reachable;
  ::chmod(reachable.path().c_str(), 0755);
  const fs::path tmp = folder_of(reachable / "tmp", NOBODY, NOBODY, 0700);
  core::ProcessOptions opts;
  opts.env = {{"TMPDIR", tmp.string()}};
  const mode_t before = ::umask(002);
  const core::ProcessResult r =
      run_as({NOBODY, NOBODY}, {self->string(), "--gtest_filter=TestKit.FoldersAreOwnerOnlyAndAToolWorksInThem"}, opts);
  ::umask(before);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quillomark::silence_detect
