// What every tool that writes a file says when its output cannot be written
// for what the output's name, its folder or its drive is, while nobody
// changed anything during the run: run by two real accounts of one team (the
// user and a teammate), over every writing tool in one table. The words say
// what is so and name the output (never the run's hidden temporary), blame
// no other account, and the run leaves nothing behind. The runs as other
// accounts go through setpriv and the accounts are made with useradd; the
// file attributes are set with chattr and the drives are mounted (tmpfs,
// bindfs), so these tests need root, and each skips with the reason where
// the machine cannot.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/work_folder_location.hpp"
#include "team_kit.hpp"
#include "testkit.hpp"
#include "writers_kit.hpp"

namespace quillomark::failure_words {
namespace {

namespace fs = std::filesystem;
using core::ProcessResult;
using testkit::folder_of;
using testkit::Identity;
using testkit::Writer;

// The words that blame another account for a change nobody made.
const std::string BLAME = "다른 사용자가 실행 중에 폴더를 바꿈";

// What follows the attribute in the words for a file no rename may replace.
const std::string HELD_BY_ATTRIBUTE =
    "이 있어 바꿀 수 없음: 관리자가 그 속성을 풀기 전에는 누구도 바꾸거나 지울 수 없음 (다른 이름을 지정하거나 "
    "관리자에게 풀어 달라고 하세요)";

constexpr const char* CHAPTERS = R"({"chapters": [{"start_sec": 0.0, "end_sec": 10.0, "title": "처음"}]})";

// Mounts made for one test, let go (the last made first) when it goes.
class Mounts {
 public:
  Mounts() = default;
  Mounts(const Mounts&) = delete;
  Mounts& operator=(const Mounts&) = delete;
  // A FUSE mount's program lets go of the folder under it a moment after
  // its umount returns, and a mount below stays busy until then: each is
  // tried again for a while, then detached, so that none outlives the test.
  ~Mounts() {
    for (auto at = made_.rbegin(); at != made_.rend(); ++at) {
      for (int tried = 0; core::run_process({"umount", at->string()}).exit_code != 0; ++tried) {
        if (tried == 100) {
          core::run_process({"umount", "--lazy", at->string()});
          break;
        }
        ::usleep(50'000);
      }
    }
  }
  // `argv` run to mount something at `at` (made if missing): why it could
  // not be mounted, or nullopt.
  std::optional<std::string> mount(const std::vector<std::string>& argv, const fs::path& at) {
    fs::create_directories(at);
    const ProcessResult r = core::run_process(argv);
    if (r.exit_code != 0) return argv.front() + " could not mount here: " + r.err;
    made_.push_back(at);
    return std::nullopt;
  }

 private:
  std::vector<fs::path> made_;
};

// Why a FUSE mount of bindfs cannot be had here, if it cannot. The tests
// mount it with hard_remove: FUSE otherwise keeps a file removed while
// still open under a hidden name (.fuse_hidden…) until the file's last
// close reaches it, which may come after the run has ended and its folder
// has been looked at.
std::optional<std::string> cannot_bindfs() {
  if (!core::which("bindfs")) return "needs bindfs (the Debian package bindfs, which scripts/install-deps installs)";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "needs FUSE: /dev/fuse is missing or closed here";
  return std::nullopt;
}

// The attribute `flag` ("+i", "+a") set on `path` while the object lives,
// taken off again however the test ends (nothing could remove the file
// otherwise).
class Attribute {
 public:
  Attribute(fs::path path, const std::string& flag) : path_(std::move(path)) {
    const ProcessResult r = core::run_process({"chattr", flag, path_.string()});
    if (r.exit_code != 0) why_not_ = "chattr " + flag + " does not hold here: " + r.err;
  }
  ~Attribute() {
    if (!why_not_) core::run_process({"chattr", "-i", "-a", path_.string()});
  }
  Attribute(const Attribute&) = delete;
  Attribute& operator=(const Attribute&) = delete;
  const std::optional<std::string>& why_not() const { return why_not_; }

 private:
  fs::path path_;
  std::optional<std::string> why_not_;
};

class WriterFailureWords : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = testkit::cannot_make_accounts()) GTEST_SKIP() << *why;
    team.emplace();
    ASSERT_FALSE(HasFailure());
    testkit::put_writer_inputs(team->inputs);
    work = folder_of(team->home / "work", team->user.uid, team->user.gid, 0700);
    root_work = folder_of(team->scratch.path() / "root-work", 0, 0, 0700);
  }

  fs::path in(const std::string& name) const { return team->inputs / name; }
  std::string name(const std::string& stem) const { return team->accounts.name(stem); }

  // Every tool that writes a file, its output named "%".
  std::vector<Writer> writers() const { return testkit::writers_reading(team->inputs); }

  // `w` with its output at `output`, as the user, or as root.
  ProcessResult write(const Writer& w, const fs::path& output, bool as_root = false) const {
    std::vector<std::string> argv = {testkit::bin_path(w.tool).string()};
    for (const std::string& arg : w.args) argv.push_back(arg == "%" ? output.string() : arg);
    if (!as_root) return team->as_user(argv, work);
    core::ProcessOptions opts;
    opts.env = {{std::string(core::WORK_FOLDER_VARIABLE), root_work.string()}, {"HOME", team->home.string()}};
    return core::run_process(argv, opts);
  }

  // The run failed, its last line is `w`'s tag and `words`, and no line
  // blames another account.
  static void expect_refused(const Writer& w, const ProcessResult& r, const std::string& words) {
    EXPECT_NE(r.exit_code, 0);
    const std::vector<std::string> lines = testkit::lines_of(r.out + r.err);
    EXPECT_EQ(lines.empty() ? "" : lines.back(), w.tag + words) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find(BLAME), std::string::npos) << r.out << r.err;
  }

  std::optional<testkit::Team> team;
  // The user's work folder, and root's.
  fs::path work, root_work;
};

// A file at the output's name that no rename may replace (immutable, or
// append-only), the teammate's or the user's, in the team's folder, in a
// sticky folder all may write (where the teammate's file is not the
// user's to replace either) and as root: every writer says the file cannot
// be replaced and why, names the output, blames nobody, and leaves the
// file as it was and nothing else in the folder. A folder held so refuses
// every output in it alike.
TEST_F(WriterFailureWords, AFileNoRenameMayReplaceIsSaidToBeSo) {
  const Identity teammate = team->teammate;
  const fs::path shared = folder_of(team->home / "team", team->user.uid, team->team, 02775);
  const fs::path sticky = folder_of(team->scratch.path() / "tmp", 0, 0, 01777);
  const fs::path held_folder = folder_of(team->home / "held", team->user.uid, team->user.gid, 0755);
  const std::string teammates = "다른 사용자(" + name("o") + ")의 파일에 ";
  struct Row {
    const char* what;
    fs::path folder;
    Identity owner;  // of the file at the output's name
    const char* flag;
    bool as_root;
    std::string words;  // after "cannot replace <output>: "
  };
  const Row rows[] = {
      {"the teammate's immutable file in the team's folder", shared, teammate, "+i", false,
       teammates + "변경 불가 속성(chattr +i)" + HELD_BY_ATTRIBUTE},
      {"the teammate's immutable file in a sticky folder", sticky, teammate, "+i", false,
       teammates + "변경 불가 속성(chattr +i)" + HELD_BY_ATTRIBUTE},
      {"the teammate's append-only file in the team's folder", shared, teammate, "+a", false,
       teammates + "추가 전용 속성(chattr +a)" + HELD_BY_ATTRIBUTE},
      {"the user's own immutable file", shared, team->user, "+i", false,
       "파일에 변경 불가 속성(chattr +i)" + HELD_BY_ATTRIBUTE},
      {"the teammate's immutable file, written as root", shared, teammate, "+i", true,
       teammates + "변경 불가 속성(chattr +i)" + HELD_BY_ATTRIBUTE},
  };
  for (const Row& row : rows) {
    for (const Writer& w : writers()) {
      SCOPED_TRACE(std::string(row.what) + ": " + w.tool);
      const fs::path output = row.folder / w.name;
      testkit::write_text(output, CHAPTERS);
      ASSERT_EQ(::chown(output.c_str(), row.owner.uid, row.owner.gid), 0);
      ::chmod(output.c_str(), 0644);
      {
        const Attribute held(output, row.flag);
        if (held.why_not()) GTEST_SKIP() << *held.why_not();
        expect_refused(w, write(w, output, row.as_root), "cannot replace " + output.string() + ": " + row.words);
        EXPECT_EQ(testkit::read_text(output), CHAPTERS);
        EXPECT_EQ(testkit::names_in(row.folder), std::vector<std::string>{w.name}) << "left behind";
      }
      fs::remove(output);
    }
  }
  // The folder itself held: no new output lands there.
  const Attribute held(held_folder, "+a");
  if (held.why_not()) GTEST_SKIP() << *held.why_not();
  for (const Writer& w : writers()) {
    if (w.rewrites) continue;  // its document could not be put there
    SCOPED_TRACE(std::string("an append-only folder: ") + w.tool);
    const fs::path output = held_folder / w.name;
    expect_refused(w, write(w, output),
                   "cannot create " + output.string() +
                       ": 출력 폴더에 추가 전용 속성(chattr +a)이 있어 쓸 수 없음: 관리자가 그 속성을 풀기 전에는 "
                       "누구도 그 안의 이름을 바꾸거나 지울 수 없음 (다른 폴더를 지정하거나 관리자에게 풀어 달라고 "
                       "하세요)");
    EXPECT_EQ(testkit::names_in(held_folder), std::vector<std::string>{}) << "left behind";
  }
}

// A mount that shows the teammate as the owner of every file, with the
// modes kept (bindfs --force-user), over the team's folder: what the user
// makes there shows as the teammate's, read and write for its owner only,
// so the user cannot open it again. Every writer says so, naming the
// output, blames nobody, and leaves nothing there: no temporary file, no
// folder of its own.
TEST_F(WriterFailureWords, AMountShowingAnotherAccountAsEveryOwnerIsSaidToBeUnwritable) {
  if (const auto why = cannot_bindfs()) GTEST_SKIP() << *why;
  const fs::path under = folder_of(team->home / "team", team->user.uid, team->team, 02775);
  const fs::path drive = team->scratch.path() / "drive";
  Mounts mounts;
  if (const auto why = mounts.mount(
          {"bindfs", "-o", "hard_remove", "--force-user=" + name("o"), under.string(), drive.string()}, drive))
    GTEST_SKIP() << *why;
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.tool);
    std::vector<std::string> before;
    if (w.rewrites) {
      testkit::write_text(under / w.name, CHAPTERS);
      ASSERT_EQ(::chown((under / w.name).c_str(), team->user.uid, team->user.gid), 0);
      ::chmod((under / w.name).c_str(), 0644);
      before.push_back(w.name);
    }
    const fs::path output = drive / w.name;
    expect_refused(w, write(w, output),
                   "cannot create " + output.string() + ": 만든 파일이 다른 사용자(" + name("o") +
                       ")의 것으로 보여 열 수 없음: 이 파일 시스템은 누가 만들든 그 사용자를 주인으로 보여 주므로 "
                       "출력 폴더에 쓸 수 없음 (마운트의 주인 설정을 확인하거나 다른 폴더에 출력하세요)");
    EXPECT_EQ(testkit::names_in(under), before) << "left behind";
    if (w.rewrites) {
      EXPECT_EQ(testkit::read_text(under / w.name), CHAPTERS);
      fs::remove(under / w.name);
    }
  }
}

// A drive that keeps no owners of its own (a bindfs mount showing the
// teammate as every file's owner, 0777, as a network share or an exFAT disk
// mounted for everyone shows them) that is full: no room for a new file,
// or room for one only, which the mix's own folder takes before its probe
// file can be made. Every writer says the system's reason, naming the
// output, blames nobody, and leaves nothing there.
TEST_F(WriterFailureWords, AFullDriveWithoutOwnersIsSaidToBeFull) {
  if (const auto why = cannot_bindfs()) GTEST_SKIP() << *why;
  const fs::path under = team->scratch.path() / "disk";
  const fs::path drive = team->scratch.path() / "drive";
  Mounts mounts;
  // Few files, room for their bytes.
  if (const auto why = mounts.mount(
          {"mount", "-t", "tmpfs", "-o", "size=8m,nr_inodes=64,mode=0777", "qmfull", under.string()}, under))
    GTEST_SKIP() << *why;
  const std::string teammate = std::to_string(team->teammate.uid);
  if (const auto why = mounts.mount({"bindfs", "-o", "hard_remove", "-u", teammate, "-g", teammate, "-p", "0777",
                                     "--chmod-ignore", "--chown-ignore", under.string(), drive.string()},
                                    drive))
    GTEST_SKIP() << *why;
  testkit::write_text(under / "chapters.json", CHAPTERS);
  // Every file the drive can hold made, the last ones to be let go one by one.
  std::vector<fs::path> filling;
  for (int i = 0;; ++i) {
    const fs::path file = under / ("fill-" + std::to_string(i));
    std::FILE* made = std::fopen(file.c_str(), "w");
    if (made == nullptr) {
      ASSERT_EQ(errno, ENOSPC) << file;
      break;
    }
    std::fclose(made);
    filling.push_back(file);
  }
  const std::vector<std::string> before = testkit::names_in(under);
  for (const Writer& w : writers()) {
    SCOPED_TRACE(std::string("no room for a file: ") + w.tool);
    const fs::path output = drive / w.name;
    expect_refused(w, write(w, output), "cannot create " + output.string() + ": No space left on device");
    EXPECT_EQ(testkit::names_in(under), before) << "left behind";
    EXPECT_EQ(testkit::read_text(under / "chapters.json"), CHAPTERS);
  }
  // Room for the mix's own folder, none for the probe file in it.
  fs::remove(filling.back());
  const Writer mix = writers().back();
  ASSERT_EQ(std::string(mix.tool), "audio_synth");
  const fs::path output = drive / mix.name;
  expect_refused(mix, write(mix, output), "cannot create " + output.string() + ": No space left on device");
  EXPECT_EQ(testkit::names_in(under).size(), before.size() - 1) << "left behind";
}

}  // namespace
}  // namespace quillomark::failure_words
