// What every tool that writes does when another account shares the machine:
// run by two real accounts of one team (the user and a teammate, each with a
// private group, both in the team's group), over every writing tool in one
// table. A work folder the tools that open it refuse is refused to every
// output named there, in the same words; the folders an output makes above
// the work folder let nobody else write; a file that takes the place of a
// teammate's link, which the run may have read through, is the user's
// alone; and a write stopped by a teammate's folder link, or by a name a
// sticky folder keeps for its owner, says why and what to do. The runs as
// other accounts go through setpriv and the accounts are made with useradd,
// so these tests need root; without it they are skipped with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/work_folder_location.hpp"
#include "hostile_kit.hpp"
#include "team_kit.hpp"
#include "testkit.hpp"
#include "writers_kit.hpp"

namespace quillomark {
namespace {

namespace fs = std::filesystem;
using core::ProcessResult;
using testkit::folder_of;
using testkit::Identity;
using testkit::run_as;

// The way on that ends every refusal of a work folder.
const std::string WAY_ON = testkit::WORK_FOLDER_WAY_ON;

// A tool that writes a file (the table all the rules share), and what
// this suite asks of it beyond that.
struct Writer : testkit::Writer {
  // The tool makes the output's missing folders.
  bool makes_folders = true;
  // The tool opens the work folder itself, whatever its output.
  bool opens_work_folder = false;
};

// `text` written at `path`, the file the account `who`'s with `mode`.
void file_of(const fs::path& path, const std::string& text, const Identity& who, mode_t mode) {
  testkit::write_text(path, text);
  EXPECT_EQ(::chown(path.c_str(), who.uid, who.gid), 0) << path;
  EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

constexpr const char* CHAPTERS = R"({"chapters": [{"start_sec": 0.0, "end_sec": 10.0, "title": "처음"}]})";

class OtherAccounts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = testkit::cannot_make_accounts()) GTEST_SKIP() << *why;
    team.emplace();
    ASSERT_FALSE(HasFailure());
    user = team->user;
    teammate = team->teammate;
    team_gid = team->team;
    home = team->home;
    inputs = team->inputs;
    testkit::put_writer_inputs(team->inputs);
    scratch = team->scratch.path();
  }

  fs::path in(const std::string& name) const { return inputs / name; }

  // Every tool that writes a file, its output named "%".
  std::vector<Writer> writers() const {
    std::vector<Writer> out;
    for (const testkit::Writer& shared : testkit::writers_reading(inputs)) {
      Writer w{shared};
      const std::string tool = w.tool;
      w.makes_folders =
          tool != "silence_detect" && tool != "chunk_boundary_finder" && tool != "extract_chapter_markers";
      w.opens_work_folder = tool == "silence_detect" || tool == "fcpauditok";
      out.push_back(std::move(w));
    }
    return out;
  }

  // `w` run as the user with its output at `output`, the work folder `work`.
  ProcessResult write(const Writer& w, const fs::path& output, const fs::path& work) const {
    std::vector<std::string> argv = {testkit::bin_path(w.tool).string()};
    for (const std::string& arg : w.args) argv.push_back(arg == "%" ? output.string() : arg);
    return team->as_user(argv, work);
  }
  ProcessResult as_teammate(const std::vector<std::string>& argv) const { return team->as_teammate(argv); }
  ProcessResult as_user(const std::vector<std::string>& argv) const { return run_as(user, argv); }

  // The last line a failed run printed.
  static std::string last_line(const ProcessResult& r) {
    const std::vector<std::string> lines = testkit::lines_of(r.out + r.err);
    return lines.empty() ? "" : lines.back();
  }

  std::optional<testkit::Team> team;
  // The team's, for short.
  Identity user{};
  Identity teammate{};
  gid_t team_gid = 0;
  fs::path scratch, inputs, home;
  std::string name(const std::string& stem) const { return team->accounts.name(stem); }
};

// A work folder the tools that open it refuse is refused to every output
// named at or below its path, in the same words, whoever owns it: one the
// teammate made first (the machine's shared default, left open to all),
// also named through a link of the user's own to it; and the user's own,
// in a folder the team may change. Nothing is written there, and a
// document rewritten in place there is left as it was.
TEST_F(OtherAccounts, AWorkFolderNoToolMayUseIsRefusedToEveryOutputThere) {
  const fs::path sticky = folder_of(scratch / "tmp", 0, 0, 01777);
  const fs::path theirs = sticky / "quillomark";
  ASSERT_EQ(as_teammate({"mkdir", "-m", "777", theirs.string()}).exit_code, 0);
  ASSERT_EQ(as_user({"ln", "-s", theirs.string(), (home / "w").string()}).exit_code, 0);
  const fs::path changeable = folder_of(home / "team", user.uid, team_gid, 02775);
  const fs::path mine = folder_of(changeable / "quillomark", user.uid, user.gid, 0700);
  struct Place {
    const char* what;
    fs::path work;    // the work folder
    fs::path folder;  // where the output is named
    std::string refusal;
  };
  const Place places[] = {
      {"the teammate's, made first", theirs, theirs,
       "작업 폴더의 소유자가 다름 (사용 거부): " + theirs.string() + WAY_ON},
      {"the teammate's, named through a link of the user's own", theirs, home / "w",
       "작업 폴더의 소유자가 다름 (사용 거부): " + theirs.string() + WAY_ON},
      {"the user's, in a folder the team may change", mine, mine,
       "작업 폴더 위의 폴더를 다른 사용자가 바꿀 수 있음 (" + changeable.string() + ", 사용 거부): " + mine.string() +
           testkit::write_grants_way_on("모드 비트 g+w (그룹 " + name("t") + ": 사용자의 기본 그룹이 아님)",
                                        "chmod go-w %", changeable)},
  };
  for (const Place& place : places) {
    for (const Writer& w : writers()) {
      SCOPED_TRACE(std::string(place.what) + ": " + w.tool);
      const fs::path output = place.folder / w.name;
      if (w.rewrites) file_of(place.work / w.name, CHAPTERS, user, 0600);
      const std::vector<std::string> before = testkit::names_in(place.work);
      const ProcessResult r = write(w, output, place.work);
      EXPECT_NE(r.exit_code, 0);
      EXPECT_EQ(last_line(r), w.tag + place.refusal) << r.out << r.err;
      EXPECT_EQ(testkit::names_in(place.work), before);
      if (w.rewrites) {
        EXPECT_EQ(testkit::read_text(place.work / w.name), CHAPTERS);
        fs::remove(place.work / w.name);
      }
    }
  }
}

// Every kind of work folder the tools that open it refuse (a link, one
// others or its group may write, one under a folder all may write, another
// account's, one in another account's sticky folder, one behind a folder
// link another account planted) is refused to an output any tool is told
// to write there, by the path of the work folder, in the words the tools
// that open it use.
TEST_F(OtherAccounts, EveryKindOfRefusedWorkFolderIsRefusedToEveryOutputThere) {
  for (const testkit::RefusedWorkFolder& row : testkit::make_refused_work_folders(scratch / "refused")) {
    if (!fs::path(row.folder).is_absolute()) continue;  // never a path an output names by it
    for (const Writer& w : writers()) {
      // A document to rewrite in place is one there is.
      if (w.rewrites && !fs::is_directory(row.behind)) continue;
      SCOPED_TRACE(row.what + std::string(": ") + w.tool);
      const fs::path output = fs::path(row.folder) / w.name;
      if (w.rewrites) file_of(row.behind / w.name, CHAPTERS, Identity{0, 0}, 0600);
      core::ProcessOptions opts;
      opts.env = {{std::string(core::WORK_FOLDER_VARIABLE), row.folder}, {"HOME", home.string()}};
      const ProcessResult r = testkit::run_tool(
          w.tool,
          [&] {
            std::vector<std::string> args;
            for (const std::string& arg : w.args) args.push_back(arg == "%" ? output.string() : arg);
            return args;
          }(),
          opts);
      EXPECT_NE(r.exit_code, 0);
      EXPECT_EQ(last_line(r), w.tag + row.message + row.folder + row.way_on) << r.out << r.err;
      if (w.rewrites) {
        EXPECT_EQ(testkit::read_text(row.behind / w.name), CHAPTERS);
        fs::remove(row.behind / w.name);
      }
      testkit::expect_nothing_behind(row);
    }
  }
}

// Where an output makes the work folder and the folders above it (a new
// account's QUILLOMARK_WORK_FOLDER=~/work/a/b/quillomark under a desktop's
// umask of 002), the folders above are made as the tools that open the
// work folder accept them, writable by nobody else, so no teammate may
// swap one, and the next tool that opens the work folder takes it. Where a
// folder above that is there already is one the team may change, the
// output is refused as the work folder would be, and nothing is made.
TEST_F(OtherAccounts, TheFoldersAnOutputMakesAboveTheWorkFolderLetNobodyElseWrite) {
  const mode_t before = ::umask(002);
  for (const Writer& w : writers()) {
    if (!w.makes_folders || w.opens_work_folder) continue;
    SCOPED_TRACE(w.tool);
    const fs::path top = home / (std::string("work-") + w.tool);
    const fs::path work = top / "a" / "b" / "quillomark";
    const ProcessResult r = write(w, work / w.name, work);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const auto& [folder, mode] : {std::pair{top / "a", 0755u}, {top / "a" / "b", 0755u}, {work, 0700u}}) {
      struct stat st {};
      ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
      EXPECT_EQ(st.st_uid, user.uid) << folder;
      EXPECT_EQ(st.st_mode & 07777, mode) << folder;
      EXPECT_EQ(as_teammate({"test", "-w", folder.string()}).exit_code, 1) << "the teammate may write " << folder;
    }
    EXPECT_TRUE(fs::exists(work / w.name));
    // The next tool that opens the work folder takes it.
    const Writer opener = writers().front();
    const ProcessResult next = write(opener, work / opener.name, work);
    EXPECT_EQ(next.exit_code, 0) << next.out << next.err;

    const fs::path changeable = folder_of(home / (std::string("team-") + w.tool), user.uid, team_gid, 02775);
    const fs::path refused = changeable / "a" / "b" / "quillomark";
    const ProcessResult no = write(w, refused / w.name, refused);
    EXPECT_NE(no.exit_code, 0);
    EXPECT_EQ(last_line(no),
              w.tag + "작업 폴더 위의 폴더를 다른 사용자가 바꿀 수 있음 (" + changeable.string() +
                  ", 사용 거부): " + refused.string() +
                  testkit::write_grants_way_on("모드 비트 g+w (그룹 " + name("t") + ": 사용자의 기본 그룹이 아님)",
                                               "chmod go-w %", changeable))
        << no.out << no.err;
    EXPECT_EQ(testkit::names_in(changeable), std::vector<std::string>{});
  }
  ::umask(before);
}

// A teammate plants, in the team's folder, a link to a file of the user's
// that only the user may read, under the name of the run's output: a
// chapters document rewritten in place and a timeline written over its
// source read the user's file through it, and every other writer's output
// takes the link's place. The run's file, which takes the link's place
// rather than writing through it, is the user's alone (0600): what was
// read through the link never lands where the teammate may read it. The
// user's file behind the link is as it was.
TEST_F(OtherAccounts, WhatTakesTheTeammatesLinksPlaceIsTheUsersAlone) {
  const fs::path shared = folder_of(home / "team", user.uid, team_gid, 02775);
  const fs::path work = folder_of(home / "work", user.uid, user.gid, 0700);
  std::vector<Writer> cases = writers();
  // A timeline written over the source it was read from, through the link.
  for (Writer w : writers()) {
    if (std::string(w.tool) != "subtitle_injector" && std::string(w.tool) != "fcpxml_injector") continue;
    w.name = std::string("edit-") + w.tool + ".fcpxml";
    const std::string source = (shared / w.name).string();
    w.args[1] = source;
    w.rewrites = true;
    cases.push_back(w);
  }
  for (const Writer& w : cases) {
    SCOPED_TRACE(std::string(w.tool) + (w.rewrites ? " rewriting what it read" : ""));
    const fs::path mine = home / ("private-" + w.name);
    const std::string kept =
        std::string(w.tool) == "extract_chapter_markers" ? CHAPTERS
        : w.rewrites
            ? testkit::read_text(std::string(w.tool) == "fcpxml_injector" ? in("export.fcpxml") : in("lecture.fcpxml"))
            : "the user's own";
    file_of(mine, kept, user, 0600);
    const fs::path planted = shared / w.name;
    ASSERT_EQ(as_teammate({"ln", "-s", mine.string(), planted.string()}).exit_code, 0);
    const ProcessResult r = write(w, planted, work);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "still a link";
    EXPECT_EQ(st.st_uid, user.uid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(as_teammate({"cat", planted.string()}).exit_code, 0) << "the teammate reads it";
    EXPECT_EQ(testkit::read_text(mine), kept);
    struct stat behind {};
    ASSERT_EQ(::stat(mine.c_str(), &behind), 0);
    EXPECT_EQ(behind.st_mode & 07777, 0600u);
  }
}

// A write stopped by the teammate's folder link (team/current -> v3, a
// folder the user may write) says, in every tool's own form, that it is
// another account's link, that such a link is not followed for a write,
// and where it leads; the output named there instead is written. One
// named where a sticky folder all may write holds the teammate's link says
// why it cannot be replaced and what to do, before any work.
TEST_F(OtherAccounts, AWriteStoppedByATeammatesEntrySaysWhyAndWhatToDo) {
  const fs::path shared = folder_of(home / "team", user.uid, team_gid, 02775);
  const fs::path v3 = folder_of(shared / "v3", user.uid, team_gid, 02775);
  ASSERT_EQ(as_teammate({"ln", "-s", "v3", (shared / "current").string()}).exit_code, 0);
  const fs::path sticky = folder_of(scratch / "tmp", 0, 0, 01777);
  const fs::path work = folder_of(home / "work", user.uid, user.gid, 0700);
  const std::string teammates = "다른 사용자(" + name("o") + ")의 ";
  const std::string not_followed = teammates + "링크는 쓰기에 따르지 않음: " + (shared / "current").string() + " → " +
                                   v3.string() + " (그 폴더를 직접 지정하세요)";
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.tool);
    if (w.rewrites) file_of(v3 / w.name, CHAPTERS, user, 0600);
    const fs::path through = shared / "current" / w.name;
    const ProcessResult r = write(w, through, work);
    EXPECT_NE(r.exit_code, 0);
    const std::string line = last_line(r);
    const std::string expected =
        std::string(w.tool) == "silence_detect"
            ? "출력 폴더를 열 수 없음 (" + not_followed + "): " + through.parent_path().string()
        : w.makes_folders ? "cannot create " + through.parent_path().string() + ": " + not_followed
                          : "cannot create " + through.string() + ": " + not_followed;
    EXPECT_EQ(line, w.tag + expected) << r.out << r.err;
    // The folder the link leads to, named.
    const ProcessResult named = write(w, v3 / w.name, work);
    EXPECT_EQ(named.exit_code, 0) << named.out << named.err;

    // The teammate's link, and the teammate's file, in a sticky folder:
    // only their owner may replace them.
    const fs::path theirs = scratch / (std::string("theirs-") + w.name);
    file_of(theirs, CHAPTERS, teammate, 0644);
    const fs::path planted = sticky / w.name;
    ASSERT_EQ(as_teammate({"ln", "-s", theirs.string(), planted.string()}).exit_code, 0);
    const fs::path left = sticky / ("file-" + w.name);
    file_of(left, CHAPTERS, teammate, 0666);
    for (const auto& [kept, what] : {std::pair{planted, "링크라"}, {left, "파일이라"}}) {
      const ProcessResult r = write(w, kept, work);
      EXPECT_NE(r.exit_code, 0);
      EXPECT_EQ(last_line(r), w.tag + "cannot replace " + kept.string() + ": " + teammates + what +
                                  " 바꿀 수 없음: 스티키 비트가 있는 폴더에서는 그 주인만 바꾸거나 지울 수 있음 (다른 "
                                  "이름을 지정하거나 " +
                                  name("o") + " 에게 지워 달라고 하세요)")
          << r.out << r.err;
    }
    EXPECT_TRUE(fs::is_symlink(planted));
    EXPECT_EQ(testkit::read_text(theirs), CHAPTERS);
    EXPECT_EQ(testkit::read_text(left), CHAPTERS);
    for (const std::string& name : testkit::names_in(sticky)) EXPECT_NE(name.front(), '.') << "left behind: " << name;
  }
}

}  // namespace
}  // namespace quillomark
