// What a write is told when the rename that puts its file in place fails at
// the end of the run: a file at the output's name that no rename may
// replace (immutable or append-only, set while the run went on) is said to
// be so, blaming nobody; another account's file that appears at the name in
// a sticky folder during the run is a change of the folder made by that
// account, and is refused as one. The attributes are set with chattr and
// the second account is made with useradd, so these tests need root.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "accounts_kit.hpp"
#include "core/atomic_output.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "testkit.hpp"

namespace quillomark::unwritable_output {
namespace {

namespace fs = std::filesystem;
using core::AtomicOutput;
using core::FolderChanged;
using core::OutputNotWritable;

// The content `text` written to the temporary of `out`.
void fill(const AtomicOutput& out, const std::string& text) {
  const int fd = out.temporary().open_for_writing();
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

// A file at the output's name made immutable or append-only while the run
// wrote its file: the commit says the file cannot be replaced and why, the
// file stays as it was, and the run's temporary goes with the object.
TEST(UnwritableOutput, AFileHeldDuringTheRunIsSaidToBeHeldNotChanged) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (chattr)";
  struct Row {
    const char* flag;
    std::string attribute;
  };
  const Row rows[] = {{"+i", "변경 불가 속성(chattr +i)"}, {"+a", "추가 전용 속성(chattr +a)"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flag);
    const testkit::TempDir dir;
    const fs::path output = dir / "out.json";
    {
      AtomicOutput out(output);
      fill(out, "new");
      testkit::write_text(output, "old");
      const core::ProcessResult set = core::run_process({"chattr", row.flag, output.string()});
      if (set.exit_code != 0) GTEST_SKIP() << "chattr " << row.flag << " does not hold here: " << set.err;
      try {
        out.commit();
        ADD_FAILURE() << "committed";
      } catch (const FolderChanged& e) {
        ADD_FAILURE() << "blamed another account: " << e.what();
      } catch (const OutputNotWritable& e) {
        EXPECT_EQ(e.code().value(), EPERM);
        EXPECT_EQ(std::string(e.what()), "cannot replace " + output.string() + ": 파일에 " + row.attribute +
                                             "이 있어 바꿀 수 없음: 관리자가 그 속성을 풀기 전에는 누구도 바꾸거나 "
                                             "지울 수 없음 (다른 이름을 지정하거나 관리자에게 풀어 달라고 하세요)");
      }
    }
    core::run_process({"chattr", "-i", "-a", output.string()});
    EXPECT_EQ(testkit::read_text(output), "old");
    EXPECT_EQ(testkit::names_in(dir.path()), std::vector<std::string>{"out.json"}) << "left behind";
  }
}

// Another account's file put at the output's name in a sticky folder all
// may write (root's /tmp) while the user's run went on: the sticky bit keeps
// it for that account, and the rename fails as it would for any change of
// the folder another account made. The run is told so, and the file is
// theirs as it was.
TEST(UnwritableOutput, AnotherAccountsFilePutInAStickyFolderDuringTheRunIsAChange) {
  if (const auto why = testkit::cannot_make_accounts()) GTEST_SKIP() << *why;
  testkit::TestAccounts accounts;
  const testkit::Identity user = accounts.user("p", {"-U"});
  const testkit::Identity teammate = accounts.user("o", {"-U"});
  // The user's run must reach the sticky folder, whatever TMPDIR is.
  const testkit::ReachableTempDir scratch;
  ::chmod(scratch.path().c_str(), 0755);
  const fs::path sticky = testkit::folder_of(scratch / "tmp", 0, 0, 01777);
  const fs::path output = sticky / "out.json";
  int made[2];
  int put[2];
  ASSERT_EQ(::pipe(made), 0);
  ASSERT_EQ(::pipe(put), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The user's run: its file made, the teammate's put at the name, then
    // the commit. The exit status says what the commit threw.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
        ::setresuid(user.uid, user.uid, user.uid) != 0)
      ::_exit(2);
    int status = 3;
    try {
      AtomicOutput out(output);
      char byte = 0;
      if (::write(made[1], "m", 1) != 1 || ::read(put[0], &byte, 1) != 1) ::_exit(2);
      out.commit();
      status = 4;
    } catch (const FolderChanged&) {
      status = 0;
    } catch (const OutputNotWritable&) {
      status = 5;
    } catch (...) {
      status = 6;
    }
    ::_exit(status);
  }
  // The child's ends closed here: a child that fails before it writes
  // ends the read below instead of leaving it waiting.
  ::close(made[1]);
  ::close(put[0]);
  char byte = 0;
  if (::read(made[0], &byte, 1) != 1) {
    int status = 0;
    ::waitpid(child, &status, 0);
    for (const int fd : {made[0], put[1]}) ::close(fd);
    FAIL() << "the user's run made no file (exit status " << WEXITSTATUS(status)
           << "; 2: no setup, 6: a failure before the commit)";
  }
  testkit::write_text(output, "theirs");
  ASSERT_EQ(::chown(output.c_str(), teammate.uid, teammate.gid), 0);
  ASSERT_EQ(::write(put[1], "p", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "not refused as a change of the folder (2: no setup, 4: committed, 5: said "
                                       "the file is held, 6: another failure)";
  EXPECT_EQ(testkit::read_text(output), "theirs");
  EXPECT_EQ(testkit::names_in(sticky), std::vector<std::string>{"out.json"}) << "left behind";
  for (const int fd : {made[0], put[1]}) ::close(fd);
}

}  // namespace
}  // namespace quillomark::unwritable_output
