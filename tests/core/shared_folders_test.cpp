// What a run writes, run by two real accounts of one team: a teammate's
// link never picks a file of the user's for a run to write over, a folder
// below the work folder that the team may write is refused as the work
// folder would be, and the work folder a tool's output makes first is the
// user's alone. The runs as other accounts go through setpriv and the
// accounts are made with useradd, so these tests need root; without it
// they are skipped with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/work_folder.hpp"
#include "team_kit.hpp"
#include "testkit.hpp"

namespace quillomark::core {
namespace {

namespace fs = std::filesystem;
using testkit::folder_of;
using testkit::Identity;

// fcpxml_injector's markers for review of the team's export, written to
// `output`.
std::vector<std::string> injector(const testkit::Team& t, const fs::path& output) {
  return {testkit::bin_path("fcpxml_injector").string(),
          "--source-xml",
          (t.inputs / "export.fcpxml").string(),
          "--analysis-json",
          (t.inputs / "analysis.json").string(),
          "--output-xml",
          output.string(),
          "--mode",
          "marker_only"};
}

// The user's work folder is a team folder (set-group-ID, the team may only
// enter it: accepted); in it the user made a folder for the team (mkdir -m
// 2775), and beside it the team shares another. The teammate plants links
// to a file of the user's in both. A run never writes through them: below
// the work folder the team's folder is refused as the work folder would
// be, with what grants the write and what takes it back; in the share the
// teammate's link is replaced by the run's file, and a folder link the
// teammate planted there ends the write. The way back taken, the write
// goes through, past the link still there. The user's own link in the
// share, which the teammate may have renamed there, ends the write by
// name. The user's file is never written.
TEST(SharedFolders, NoTeammatesLinkPicksWhatARunWritesOver) {
  if (const auto why = testkit::cannot_make_accounts()) GTEST_SKIP() << *why;
  testkit::Team t;
  ASSERT_FALSE(::testing::Test::HasFailure());
  const Identity& p = t.user;
  const fs::path precious = t.home / "precious.txt";
  testkit::write_text(precious, "precious");
  ASSERT_EQ(::chown(precious.c_str(), p.uid, p.gid), 0);
  ASSERT_EQ(::chmod(precious.c_str(), 0600), 0);
  const fs::path work = folder_of(t.home / "team", p.uid, t.team, 02755);
  const fs::path open = folder_of(work / "open", p.uid, t.team, 02775);
  const fs::path share = folder_of(t.home / "share", p.uid, t.team, 02775);
  for (const fs::path& planted : {open / "out.fcpxml", open / "sd.json", share / "out.fcpxml"}) {
    const ProcessResult ln = t.as_teammate({"ln", "-s", precious.string(), planted.string()});
    ASSERT_EQ(ln.exit_code, 0) << ln.err;
  }
  ASSERT_EQ(t.as_teammate({"ln", "-s", t.home.string(), (share / "d").string()}).exit_code, 0);

  const std::string refusal =
      "작업 폴더 아래의 폴더에 다른 사용자가 쓸 수 있음 (사용 거부): " + open.string() +
      testkit::write_grants_way_on("모드 비트 g+w (그룹 " + t.accounts.name("t") + ": 사용자의 기본 그룹이 아님)",
                                   "chmod 700 %", open);
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::optional<std::string> said;  // in the run's lines; none: written
    std::optional<fs::path> written = std::nullopt;
  };
  const Case cases[] = {
      {"fcpxml_injector into the team's folder below the work folder", injector(t, open / "out.fcpxml"),
       "[error] 예기치 않은 실패: " + refusal},
      {"silence_detect into the same folder",
       {testkit::bin_path("silence_detect").string(), "--audio", (t.inputs / "speech.wav").string(), "--output",
        (open / "sd.json").string(), "--no-auto-threshold"},
       "[ERROR] " + refusal},
      {"the teammate's link in the share is replaced", injector(t, share / "out.fcpxml"), std::nullopt,
       share / "out.fcpxml"},
      {"the teammate's folder link in the share ends the write", injector(t, share / "d" / "precious.txt"),
       "다른 사용자(" + t.accounts.name("o") + ")의 링크는 쓰기에 따르지 않음: " + (share / "d").string() + " → " +
           t.home.string() + " (그 폴더를 직접 지정하세요)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult r = t.as_user(c.argv, work);
    if (c.said) {
      EXPECT_NE(r.exit_code, 0);
      EXPECT_NE((r.out + r.err).find(*c.said), std::string::npos) << r.out << r.err;
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_FALSE(fs::is_symlink(*c.written));
      EXPECT_TRUE(testkit::read_text(*c.written).starts_with(testkit::FCPXML_HEADER));
    }
    EXPECT_EQ(testkit::read_text(precious), "precious");
  }
  EXPECT_TRUE(fs::is_symlink(open / "out.fcpxml"));

  // The way back the refusal gives, then the same run: the teammate's link
  // is still there, and is replaced.
  ASSERT_EQ(t.as_user({"chmod", "700", open.string()}, work).exit_code, 0);
  const ProcessResult again = t.as_user(injector(t, open / "out.fcpxml"), work);
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_FALSE(fs::is_symlink(open / "out.fcpxml"));
  struct stat written {};
  ASSERT_EQ(::stat((open / "out.fcpxml").c_str(), &written), 0);
  EXPECT_EQ(written.st_uid, p.uid);
  EXPECT_EQ(written.st_mode & 07777, 0600u);

  // The user's own link in the share, which the teammate may have renamed
  // there, chooses no write either, nor is it taken from the user: the
  // write is refused, naming the link and asking for the file it leads
  // to, and the link and that file stay as they were.
  const fs::path mine = t.home / "mine.fcpxml";
  testkit::write_text(mine, "old");
  ASSERT_EQ(::chown(mine.c_str(), p.uid, p.gid), 0);
  ASSERT_EQ(t.as_user({"ln", "-s", mine.string(), (share / "mine.fcpxml").string()}, work).exit_code, 0);
  const ProcessResult own = t.as_user(injector(t, share / "mine.fcpxml"), work);
  EXPECT_NE(own.exit_code, 0);
  EXPECT_NE(own.err.find("다른 사용자가 바꿀 수 있는 폴더의 링크는 쓰기에 따르지 않음: " +
                         (share / "mine.fcpxml").string() + " → " + mine.string() + " (그 파일을 직접 지정하세요)"),
            std::string::npos)
      << own.out << own.err;
  EXPECT_TRUE(fs::is_symlink(share / "mine.fcpxml"));
  EXPECT_EQ(testkit::read_text(mine), "old");

  EXPECT_EQ(testkit::read_text(precious), "precious");
  struct stat kept {};
  ASSERT_EQ(::stat(precious.c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mode & 07777, 0600u);
}

// The work folder that a tool's output makes first, under a desktop's umask
// of 002 in a folder of the team's (set-group-ID; one the team may write is
// refused, as the tools that open the work folder refuse it), is the user's alone as
// when a tool opens it: drwx------, no ACL, no set-group-ID bit, and the
// teammate may neither enter nor write it, whichever of the tools that
// write there without opening it makes it.
TEST(SharedFolders, TheWorkFolderAToolsOutputMakesFirstIsTheUsersAlone) {
  if (const auto why = testkit::cannot_make_accounts()) GTEST_SKIP() << *why;
  if (!which("test")) GTEST_SKIP() << "needs test (the Debian package coreutils)";
  testkit::Team t;
  ASSERT_FALSE(::testing::Test::HasFailure());
  const fs::path projects = folder_of(t.home / "projects", t.user.uid, t.team, 02755);
  const std::string transcript = (t.inputs / "transcript.json").string();
  const std::string lecture = (t.inputs / "lecture.fcpxml").string();
  struct Case {
    const char* tool;
    std::vector<std::string> args;  // `%` for the work folder
    std::string output;             // in the work folder
  };
  const Case cases[] = {
      {"subtitle_splitter", {"--transcript", transcript, "--output", "%/split.json"}, "split.json"},
      {"subtitle_injector",
       {"--source-xml", lecture, "--transcript", transcript, "--clip-name", "강의 01", "--output", "%/sub.fcpxml"},
       "sub.fcpxml"},
      {"combined_analyzer",
       {"--whisper", transcript, "--auditok", (t.inputs / "voice.json").string(), "--out", "%/smart.json"},
       "smart.json"},
      {"chapter_exports", {"--fcpxml", lecture, "--output-dir", "%/chapters"}, "chapters"},
  };
  const mode_t before = ::umask(002);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const fs::path work = projects / (std::string("work-") + c.tool);
    std::vector<std::string> argv = {testkit::bin_path(c.tool).string()};
    for (std::string arg : c.args) {
      if (arg.starts_with("%")) arg = work.string() + arg.substr(1);
      argv.push_back(arg);
    }
    const ProcessResult r = t.as_user(argv, work);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat(work.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, t.user.uid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_LT(::getxattr(work.c_str(), "system.posix_acl_access", nullptr, 0), 0) << "an ACL of its own";
    EXPECT_TRUE(fs::exists(work / c.output));
    for (const char* may : {"-w", "-x"}) {
      EXPECT_EQ(t.as_teammate({"test", may, work.string()}).exit_code, 1) << "the teammate may " << may;
    }
  }
  ::umask(before);
}

}  // namespace
}  // namespace quillomark::core
