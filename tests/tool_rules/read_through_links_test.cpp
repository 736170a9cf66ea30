// What a teammate gets from the user's runs through the team's folder, two
// real accounts of one team as in the race suites (the user's team folder
// is set-group-ID and the team may write it). A file of the user's that
// only the user may read, read through the teammate's link, never becomes
// readable by the teammate in what the run writes from it: not when the
// link is flipped during the run, not in a new output, and a file of the
// teammate's written over is the user's with the user's own new-file mode.
// A run whose folder the teammate changes says so in the one refusal's
// words, naming the output. The accounts are made with useradd and the
// runs go through setpriv, so these tests need root; without it they are
// skipped with the reason.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/executables.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/work_folder_location.hpp"
#include "team_kit.hpp"
#include "testkit.hpp"
#include "writers_kit.hpp"

namespace quillomark::linkreads {
namespace {

namespace fs = std::filesystem;
using testkit::folder_of;
using testkit::Identity;

// The refusal of a run whose folder another account changed, around the
// output it names.
const std::string CHANGED = "다른 사용자가 실행 중에 폴더를 바꿈 (아무것도 쓰지 않음): ";
const std::string CHANGED_WAY_ON = " — 자기만 쓸 수 있는 폴더에 출력하세요";

constexpr const char* CHAPTERS = R"({"chapters": [{"start_sec": 0.0, "end_sec": 10.0, "title": "처음"}]})";

// What the teammate does in the folder watched: flips `name` between a
// link to `first` and a link to `second` without a pause, while it is a
// link (never over the user's file that takes its place).
enum class Act { flip };

// How long each link stays between flips.
constexpr useconds_t FLIP_MICROSECONDS = 700;

// A process of the teammate's, with the teammate's groups, doing `act` in
// `folder` from the moment it is ready until the object goes, which kills
// it. Everything it uses is made before the fork: it only calls the system.
class TeammateAtWork {
 public:
  TeammateAtWork(const Identity& who, gid_t team, const fs::path& folder, Act act, const std::string& name,
                 const fs::path& first = {}, const fs::path& second = {}) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return;
    }
    const std::string where = folder.string();
    const std::string one = first.string();
    const std::string two = second.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      work(who, team, where.c_str(), act, name.c_str(), one.c_str(), two.c_str(), ready[1]);
    }
    ::close(ready[1]);
    char byte = 0;
    if (pid_ < 0 || ::read(ready[0], &byte, 1) != 1) ADD_FAILURE() << "the teammate did not start";
    ::close(ready[0]);
  }
  ~TeammateAtWork() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  TeammateAtWork(const TeammateAtWork&) = delete;
  TeammateAtWork& operator=(const TeammateAtWork&) = delete;

 private:
  [[noreturn]] static void work(const Identity& who, gid_t team, const char* folder, Act act, const char* name,
                                const char* first, const char* second, int ready) {
    const int at = testkit::become_and_watch(who, team, folder).at;
    if (::write(ready, "r", 1) != 1) ::_exit(2);
    char made[32];
    for (unsigned n = 0; act == Act::flip; ++n) {
      struct stat st {};
      if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode)) continue;
      std::snprintf(made, sizeof made, ".flip.%u", n);
      if (::symlinkat(n % 2 == 0 ? first : second, at, made) != 0) continue;
      if (::renameat(at, made, at, name) != 0) ::unlinkat(at, made, 0);
      // Now and then, as a hand would, so that a run meets each link.
      ::usleep(FLIP_MICROSECONDS);
    }
    ::_exit(2);
  }

  pid_t pid_ = -1;
};

// The test kit's team, the user's team folder where the outputs go and a
// work folder of the user's own.
class TeammatesLinks : public testkit::TeamFolderTest {
 protected:
  // `text` at `path`, the user's with `mode`.
  void users_file(const fs::path& path, const std::string& text, mode_t mode) const {
    testkit::write_text(path, text);
    EXPECT_EQ(::chown(path.c_str(), user().uid, user().gid), 0) << path;
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }

  // A case's arguments with its output for "%" and the teammate's link
  // for "@".
  static std::vector<std::string> filled(const std::vector<std::string>& args, const fs::path& output,
                                         const fs::path& link = {}) {
    std::vector<std::string> out;
    for (const std::string& arg : args) out.push_back(arg == "%" ? output.string() : arg == "@" ? link.string() : arg);
    return out;
  }

  // `tool` with `args` run as the user.
  core::ProcessResult as_user(const std::string& tool, const std::vector<std::string>& args) const {
    std::vector<std::string> argv{testkit::bin_path(tool).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return team->as_user(argv, work);
  }
};

// A document rewritten in place through the teammate's link, which the
// teammate flips between the user's private document and nowhere while
// the run reads and writes it: whenever the run writes, what it writes
// (from what it read there) is the user's alone, whatever the link showed
// when the output was looked up. The user's document behind the link stays
// as it was. A race, so each tool runs many times.
TEST_F(TeammatesLinks, AFlippedLinkLeavesTheTeammateNothingToRead) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;  // "%" for the document rewritten
    std::string name;
    std::string content;
  };
  const Case cases[] = {
      {"extract_chapter_markers",
       {"--fcpxml", in("lecture.fcpxml").string(), "--chapters-json", "%"},
       "doc.json",
       CHAPTERS},
      {"subtitle_injector",
       {"--source-xml", "%", "--transcript", in("transcript.json").string(), "--clip-name", "강의 01", "--output", "%"},
       "doc.fcpxml",
       testkit::read_text(in("lecture.fcpxml"))},
      {"fcpxml_injector",
       {"--source-xml", "%", "--analysis-json", in("analysis.json").string(), "--output-xml", "%", "--mode",
        "marker_only"},
       "doc.fcpxml",
       testkit::read_text(in("export.fcpxml"))},
  };
  constexpr int RUNS = 20;
  int written = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const fs::path mine = team->home / ("private-" + c.name);
    users_file(mine, c.content, 0600);
    const fs::path doc = shared / c.name;
    const std::vector<std::string> args = filled(c.args, doc);
    int wrote = 0;
    for (int run = 0; run < RUNS; ++run) {
      fs::remove(doc);
      core::ProcessResult r;
      {
        const TeammateAtWork flipping(team->teammate, team->team, shared, Act::flip, c.name, mine,
                                      team->home / "nothing-here");
        r = as_user(c.tool, args);
      }
      struct stat st {};
      if (r.exit_code == 0 && ::lstat(doc.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        ++wrote;
        EXPECT_EQ(st.st_uid, user().uid);
        EXPECT_EQ(st.st_mode & 077, 0u) << "run " << run << ": the teammate may read what the run wrote (" << std::oct
                                        << (st.st_mode & 0777) << ")";
      }
      EXPECT_EQ(testkit::read_text(mine), c.content);
      struct stat behind {};
      ASSERT_EQ(::lstat(mine.c_str(), &behind), 0);
      EXPECT_EQ(behind.st_mode & 07777, 0600u);
    }
    written += wrote;
    std::printf("%s: %d of %d runs wrote, the others found no document\n", c.tool, wrote, RUNS);
  }
  EXPECT_GT(written, 0) << "no run read through the link";
}

// A new output made from a file of the user's read through the teammate's
// link (a timeline, a transcript, the recording a timeline names) gets no
// more access than that file had: none for the teammate where only the
// user, or the user's private group, may read it, as the file allowed
// where everyone may. What a child program reads by a name through the
// link (audio_synth's recording, the recording silence_detect and
// fcpauditok analyse) is that account's choice, so what the run writes is
// the user's alone whatever the file shows.
TEST_F(TeammatesLinks, WhatIsMadeFromAFileReadThroughTheirLinkIsNoMoreOpenThanIt) {
  const fs::path secret = team->home / "secret.wav";
  fs::copy_file(in("speech.wav"), secret);
  testkit::write_text(in("mix-team.fcpxml"), testkit::mix_timeline(shared / "rec.wav"));
  ::chmod(in("mix-team.fcpxml").c_str(), 0644);
  struct Case {
    const char* tool;
    std::vector<std::string> args;  // "@" for the teammate's link, "%" for the output
    fs::path behind;                // the user's file the link leads to
    std::string link;               // the link's name in the team's folder
    std::string output;
    bool read_by_a_child = false;
  };
  const fs::path lecture = team->home / "lecture.fcpxml";
  const fs::path transcript = team->home / "transcript.json";
  fs::copy_file(in("lecture.fcpxml"), lecture);
  fs::copy_file(in("transcript.json"), transcript);
  const Case cases[] = {
      {"subtitle_injector",
       {"--source-xml", "@", "--transcript", in("transcript.json").string(), "--clip-name", "강의 01", "--output", "%"},
       lecture,
       "lecture.fcpxml",
       "o_si.fcpxml"},
      {"chapter_exports",
       {"--fcpxml", "@", "--emit", "chapters", "--chapters-json-out", "%"},
       lecture,
       "lecture.fcpxml",
       "o_ch.json"},
      {"subtitle_splitter", {"--transcript", "@", "--output", "%"}, transcript, "transcript.json", "o_split.json"},
      {"combined_analyzer",
       {"--whisper", "@", "--auditok", in("voice.json").string(), "--out", "%"},
       transcript,
       "transcript.json",
       "o_smart.json"},
      {"audio_synth", {in("mix-team.fcpxml").string(), "%"}, secret, "rec.wav", "o_mix.wav", true},
      // ffmpeg opens the recording by the name given, link and all.
      {"silence_detect", {"--audio", "@", "--output", "%"}, secret, "rec.wav", "o_sd.json", true},
      {"fcpauditok", {"--video", "@", "--output", "%"}, secret, "rec.wav", "o_cut.fcpxml", true},
  };
  for (const mode_t mode : {0600u, 0640u, 0644u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.tool) + ", the user's file " + std::to_string(mode));
      const std::string kept = testkit::read_text(c.behind);
      EXPECT_EQ(::chown(c.behind.c_str(), user().uid, user().gid), 0);
      EXPECT_EQ(::chmod(c.behind.c_str(), mode), 0);
      const fs::path link = shared / c.link;
      ASSERT_EQ(team->as_teammate({"ln", "-sfn", c.behind.string(), link.string()}).exit_code, 0);
      const fs::path output = shared / c.output;
      const std::vector<std::string> args = filled(c.args, output, link);
      const core::ProcessResult r = as_user(c.tool, args);
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      struct stat st {};
      ASSERT_EQ(::lstat(output.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, user().uid);
      const mode_t expected = mode == 0644u && !c.read_by_a_child ? 0644u : 0600u;
      EXPECT_EQ(st.st_mode & 0777, expected);
      EXPECT_EQ(teammate_reads(output), expected == 0644u);
      EXPECT_EQ(testkit::read_text(c.behind), kept);
      struct stat behind {};
      ASSERT_EQ(::lstat(c.behind.c_str(), &behind), 0);
      EXPECT_EQ(behind.st_mode & 07777, mode);
      fs::remove(output);
    }
  }
}

// A file of the user's read through the teammate's link, where a folder on
// its path or the file itself carries an ACL: what the run writes from it,
// in every form, gives no account of the team (the teammate, another of
// the team) nor anyone outside it more than that ACL let each do to the
// file by that path, as the kernel reads it: a user's entry, a group's,
// the mask over them. What an ACL gave the whole team stays the team's; a
// default ACL changes no access to the path and counts for nothing. Judged
// by what each account can open of each file written, against what it
// could open of the file read; the outputs go to the team's folder, so
// they are in the team's group.
TEST_F(TeammatesLinks, WhatAnAclOnThePathKeptFromThemStaysKeptInWhatIsWritten) {
  if (!core::which("setfacl")) GTEST_SKIP() << "needs setfacl (the Debian package acl)";
  const std::string teammate = std::to_string(team->teammate.uid);
  const std::string the_team = std::to_string(team->team);
  // Another account of the team, whom no ACL names, and an account outside
  // the team.
  const Identity another = team->accounts.user("q", {"-U", "-G", team->accounts.name("t")});
  const Identity outsider = team->accounts.user("x", {"-U"});
  ASSERT_FALSE(HasFailure());
  // Where a row's ACL goes: the file's folder, the file (of the user's
  // group, or of the team's).
  enum class On { folder, file, team_file };
  // The entries each row sets (setfacl -m, or -d -m for a default ACL).
  const std::string shuts_teammate = "u:" + teammate + ":---";
  const std::string shuts_team = "g:" + the_team + ":---";
  const std::string masks_teammate = "u:" + teammate + ":rx,m::---";
  const std::string lets_teammate_read = "u:" + teammate + ":r";
  const std::string lets_teammate_write = "u:" + teammate + ":rw";
  const std::string lets_team_pass = "g:" + the_team + ":rx";
  struct Row {
    const char* what;
    On on;
    mode_t folder_mode;
    mode_t file_mode;
    const std::string& entries;
    bool is_default;  // a default ACL, not an access ACL
    mode_t written;   // from the user's new-file mode 0664 (umask 002)
  };
  const Row rows[] = {
      {"a folder all may pass that shuts the teammate out", On::folder, 0755, 0644, shuts_teammate, false, 0600},
      {"a folder all may pass that shuts the team out", On::folder, 0755, 0644, shuts_team, false, 0604},
      {"a folder whose mask takes the teammate's search away", On::folder, 0755, 0644, masks_teammate, false, 0600},
      {"a file all may read that shuts the teammate out", On::file, 0755, 0644, shuts_teammate, false, 0600},
      {"a file of the team's the teammate alone may read", On::team_file, 0755, 0600, lets_teammate_read, false, 0600},
      {"a file the team may read, the teammate alone write", On::team_file, 0755, 0640, lets_teammate_write, false,
       0640},
      {"a folder of the user's alone that lets the team pass", On::folder, 0700, 0644, lets_team_pass, false, 0640},
      {"a default ACL alone that shuts the teammate out", On::folder, 0755, 0644, shuts_teammate, true, 0644},
  };
  struct Reader {
    const char* tool;
    std::vector<std::string> args;  // "@" for the teammate's link, "%" for the output
    std::string input;              // the fixture read through the link
    std::string output;
    bool folder = false;  // the output is a folder of files
  };
  const std::string transcript = in("transcript.json").string();
  const Reader readers[] = {
      {"subtitle_injector",
       {"--source-xml", "@", "--transcript", transcript, "--clip-name", "강의 01", "--output", "%"},
       "lecture.fcpxml",
       "o_si.fcpxml"},
      {"chapter_exports",
       {"--fcpxml", "@", "--transcript", transcript, "--emit", "srt,fcpxml", "--output-dir", "%"},
       "lecture.fcpxml",
       "o_chapters",
       true},
      {"subtitle_splitter", {"--transcript", "@", "--output", "%"}, "transcript.json", "o_split.json"},
  };
  // Whether `who` may open `path` to read, and to write (nothing written).
  auto opens = [](const Identity& who, const fs::path& path) {
    const bool reads = testkit::run_as(who, {"cat", path.string()}).exit_code == 0;
    const bool writes =
        testkit::run_as(who, {"dd", "if=/dev/null", "of=" + path.string(), "conv=notrunc", "status=none"}).exit_code ==
        0;
    return std::pair{reads, writes};
  };
  const std::pair<const char*, Identity> accounts[] = {
      {"the teammate", team->teammate}, {"another of the team", another}, {"an account outside the team", outsider}};
  for (const Row& row : rows) {
    for (const Reader& reader : readers) {
      SCOPED_TRACE(std::string(row.what) + ": " + reader.tool + " writing " + reader.output);
      // Made afresh, so that no default ACL of the last case's gives the
      // file an ACL of its own.
      const fs::path folder = folder_of(team->home / "private", user().uid, user().gid, row.folder_mode);
      const fs::path behind = folder / reader.input;
      users_file(behind, testkit::read_text(in(reader.input)), row.file_mode);
      if (row.on == On::team_file) {
        EXPECT_EQ(::chown(behind.c_str(), user().uid, team->team), 0);
      }
      std::vector<std::string> argv{"setfacl", "-m", row.entries, (row.on == On::folder ? folder : behind).string()};
      if (row.is_default) argv.insert(argv.begin() + 1, "-d");
      const core::ProcessResult set = core::run_process(argv);
      if (set.exit_code != 0) GTEST_SKIP() << "this file system keeps no ACLs: " << set.err;
      const fs::path link = shared / ("link-" + reader.input);
      ASSERT_EQ(team->as_teammate({"ln", "-sfn", behind.string(), link.string()}).exit_code, 0);
      const fs::path output = shared / reader.output;
      ::umask(002);
      const core::ProcessResult r = as_user(reader.tool, filled(reader.args, output, link));
      ::umask(022);
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      std::vector<fs::path> files;
      if (!reader.folder) files.push_back(output);
      for (const std::string& name : reader.folder ? testkit::names_in(output) : std::vector<std::string>{})
        files.push_back(output / name);
      EXPECT_FALSE(files.empty());
      for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, team->team);
        EXPECT_EQ(st.st_mode & 0777, row.written) << std::oct << (st.st_mode & 0777);
        for (const auto& [who, id] : accounts) {
          const auto [could_read, could_write] = opens(id, behind);
          const auto [reads, writes] = opens(id, file);
          EXPECT_TRUE(could_read || !reads) << who << " reads what the run wrote, not the file it read";
          EXPECT_TRUE(could_write || !writes) << who << " may write what the run wrote, not the file it read";
        }
      }
      EXPECT_EQ(testkit::read_text(behind), testkit::read_text(in(reader.input)));
      fs::remove_all(output);
      fs::remove(link);
      fs::remove_all(folder);
    }
  }
}

// The teammate puts a file of theirs everyone may rewrite (0666) at the
// output's name in the team's folder; the user's run writes over it. The
// new file is the user's with the user's own new-file mode (0666 narrowed
// by the umask), never the teammate's wider one.
TEST_F(TeammatesLinks, AFileOfTheirsWrittenOverTakesTheUsersNewFileMode) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;  // "%" for the output
    std::string output;
  };
  const Case cases[] = {
      {"subtitle_splitter", {"--transcript", in("transcript.json").string(), "--output", "%"}, "split.json"},
      {"chapter_exports",
       {"--fcpxml", in("lecture.fcpxml").string(), "--emit", "chapters", "--chapters-json-out", "%"},
       "ch.json"},
      {"fcpxml_injector",
       {"--source-xml", in("export.fcpxml").string(), "--analysis-json", in("analysis.json").string(), "--output-xml",
        "%", "--mode", "marker_only"},
       "review.fcpxml"},
      {"audio_synth", {in("mix.fcpxml").string(), "%"}, "mix.wav"},
  };
  testkit::write_text(in("mix.fcpxml"), testkit::mix_timeline(in("speech.wav")));
  ::chmod(in("mix.fcpxml").c_str(), 0644);
  for (const mode_t umask : {077u, 022u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.tool) + ", umask " + std::to_string(umask));
      const fs::path output = shared / c.output;
      testkit::write_text(output, "the teammate's");
      EXPECT_EQ(::chown(output.c_str(), team->teammate.uid, team->teammate.gid), 0);
      EXPECT_EQ(::chmod(output.c_str(), 0666), 0);
      const std::vector<std::string> args = filled(c.args, output);
      ::umask(umask);
      const core::ProcessResult r = as_user(c.tool, args);
      ::umask(022);
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      struct stat st {};
      ASSERT_EQ(::lstat(output.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, user().uid);
      EXPECT_EQ(st.st_mode & 0777, 0666u & ~umask);
      fs::remove(output);
    }
  }
}

// How the teammate changes the output's folder at the run's first entry of
// its own there: takes it from its name (renamed away), or puts a link of
// its own at the output's name.
enum class Change { take_hidden, link_at_name };

// The teammate changing `folder` (`change`, at the output's name `name`, a
// link to `theirs`) at the very moment the run's first hidden entry there
// appears, and the run held until it has: the run's first open of a hidden
// file there (its temporary, as it is made) waits for root's answer to the
// kernel (fanotify's permission event) until the teammate is done; a
// hidden folder (audio_synth's folder of its own, in which the run opens
// no file of the folder's) is changed once the run holds it open, when the
// stand-in ffmpeg starts (it makes the file `started`), and the stand-in
// waits for the file `acted`, made once the teammate is done, before it
// runs the real one. (Changed as it appears, the folder could be taken
// before the run opened it, which the run rightly refuses: a race of two
// outcomes, not the one this tells.) Root keeps the kernel's answer; the
// teammate, a process of its own with the teammate's groups, acts. Both
// run from the moment they are ready until the object goes, which kills
// them. Everything they use is made before the fork: they only call the
// system.
class TeammateAtTheRunsEntry {
 public:
  TeammateAtTheRunsEntry(const Identity& who, gid_t team, const fs::path& folder, Change change,
                         const std::string& name, const fs::path& theirs, const fs::path& started,
                         const fs::path& acted) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return;
    }
    const std::string where = fs::canonical(folder).string();
    const std::string link_to = theirs.string();
    const std::string begun = started.string();
    const std::string done = acted.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      hold(who, team, where.c_str(), change, name.c_str(), link_to.c_str(), begun.c_str(), done.c_str(), ready[1]);
    }
    ::close(ready[1]);
    char answer[256] = {};
    const ssize_t n = pid_ < 0 ? -1 : ::read(ready[0], answer, sizeof answer - 1);
    ::close(ready[0]);
    if (n < 1) {
      ADD_FAILURE() << "the teammate did not start";
    } else if (answer[0] != 'r') {
      why_not_ =
          std::string("needs fanotify's permission events (root, and a kernel built with them): ") + (answer + 1);
    }
  }
  ~TeammateAtTheRunsEntry() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  TeammateAtTheRunsEntry(const TeammateAtTheRunsEntry&) = delete;
  TeammateAtTheRunsEntry& operator=(const TeammateAtTheRunsEntry&) = delete;
  const std::optional<std::string>& why_not() const { return why_not_; }

 private:
  // Root's side: the kernel's questions answered, the teammate told.
  [[noreturn]] static void hold(const Identity& who, gid_t team, const char* folder, Change change, const char* name,
                                const char* theirs, const char* started, const char* acted, int ready) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int held = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (held < 0 || ::fanotify_mark(held, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder) != 0) {
      const char* why = std::strerror(errno);
      if (::write(ready, "n", 1) != 1 || ::write(ready, why, std::strlen(why)) < 0) ::_exit(2);
      ::_exit(0);
    }
    const int made = ::inotify_init1(IN_CLOEXEC);
    // The folder the stand-in makes `started` in, and that file's name.
    char signals[4096];
    std::snprintf(signals, sizeof signals, "%s", started);
    char* slash = std::strrchr(signals, '/');
    if (slash == nullptr) ::_exit(2);
    *slash = '\0';
    const char* started_name = slash + 1;
    int order[2];
    int done[2];
    const int in_folder = made < 0 ? -1 : ::inotify_add_watch(made, folder, IN_CREATE);
    if (in_folder < 0 || ::inotify_add_watch(made, signals, IN_CREATE) < 0 || ::pipe2(order, O_CLOEXEC) != 0 ||
        ::pipe2(done, O_CLOEXEC) != 0)
      ::_exit(2);
    if (::fork() == 0) {
      // Nothing of root's: the kernel's questions stay root's alone to
      // answer, and the teammate ends once root has.
      for (const int kept : {held, made, order[1], done[0], ready}) ::close(kept);
      act(who, team, folder, change, name, theirs, order[0], done[1]);
    }
    ::close(order[0]);
    ::close(done[1]);
    if (::write(ready, "r", 1) != 1) ::_exit(2);
    const std::size_t folder_length = std::strlen(folder);
    bool changed = false;
    // The run's hidden folder, changed once the stand-in has started.
    char folder_made[256] = {};
    // The teammate changes the folder at the entry `entry`, and root notes
    // it for the stand-in.
    auto change_at = [&](const char* entry) {
      if (changed || entry[0] != '.' || std::strncmp(entry, ".gone.", 6) == 0) return;
      changed = true;
      char answer = 0;
      if (::write(order[1], entry, std::strlen(entry) + 1) < 0 || ::read(done[0], &answer, 1) != 1) ::_exit(2);
      const int note = ::open(acted, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (note < 0) ::_exit(2);
      ::close(note);
    };
    alignas(fanotify_event_metadata) char events[1 << 14];
    alignas(inotify_event) char names[1 << 14];
    char proc[64];
    char path[4096];
    for (;;) {
      pollfd both[2] = {{held, POLLIN, 0}, {made, POLLIN, 0}};
      if (::poll(both, 2, -1) < 0) continue;
      if ((both[1].revents & POLLIN) != 0) {
        const ssize_t got = ::read(made, names, sizeof names);
        for (ssize_t i = 0; i < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(names + i);
          i += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
          if (event->len == 0) continue;
          if (event->wd == in_folder && (event->mask & IN_ISDIR) != 0 && folder_made[0] == '\0')
            std::snprintf(folder_made, sizeof folder_made, "%s", event->name);
          else if (event->wd != in_folder && std::strcmp(event->name, started_name) == 0 && folder_made[0] != '\0')
            change_at(folder_made);
        }
      }
      if ((both[0].revents & POLLIN) == 0) continue;
      const ssize_t got = ::read(held, events, sizeof events);
      auto* event = reinterpret_cast<fanotify_event_metadata*>(events);
      for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        if (event->fd < 0) continue;
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", event->fd);
        const ssize_t length = ::readlink(proc, path, sizeof path - 1);
        path[length > 0 ? length : 0] = '\0';
        if (static_cast<std::size_t>(length) > folder_length + 1 && std::strncmp(path, folder, folder_length) == 0 &&
            path[folder_length] == '/' && std::strchr(path + folder_length + 1, '/') == nullptr)
          change_at(path + folder_length + 1);
        const fanotify_response allow{event->fd, FAN_ALLOW};
        if (::write(held, &allow, sizeof allow) < 0) ::_exit(2);
        ::close(event->fd);
      }
    }
  }

  // The teammate's side: each entry it is told of changed, then said so.
  [[noreturn]] static void act(const Identity& who, gid_t team, const char* folder, Change change, const char* name,
                               const char* theirs, int order, int done) {
    const int at = testkit::become_and_watch(who, team, folder).at;
    char entry[256];
    for (unsigned n = 0;; ++n) {
      std::size_t got = 0;
      while (got == 0 || entry[got - 1] != '\0')
        if (got == sizeof entry || ::read(order, entry + got, 1) != 1) ::_exit(2);
        else ++got;
      if (change == Change::take_hidden) {
        char gone[32];
        std::snprintf(gone, sizeof gone, ".gone.%u", n);
        ::renameat(at, entry, at, gone);
      } else {
        ::symlinkat(theirs, at, name);
      }
      if (::write(done, "d", 1) != 1) ::_exit(2);
    }
  }

  pid_t pid_ = -1;
  std::optional<std::string> why_not_;
};

// Every writing tool whose temporary the teammate takes from its name as
// it appears (renamed away: in the team's folder, which the team may
// write), and whose output's name the teammate takes with a link in a
// sticky folder all may write once the run's temporary appears there,
// the run held until the teammate has acted: each run either writes (what
// the teammate took from audio_synth is its folder of its own, which the
// run holds open), or fails with the one refusal of a changed folder,
// naming the output, never the run's hidden temporary, and never with the
// bare error of the rename ("No such file or directory", "Operation not
// permitted").
TEST_F(TeammatesLinks, ARunWhoseFolderTheyChangeSaysSoNamingTheOutput) {
  const std::optional<fs::path> real_ffmpeg = core::which("ffmpeg");
  ASSERT_TRUE(real_ffmpeg) << "needs ffmpeg";
  testkit::write_text(in("mix.fcpxml"), testkit::mix_timeline(in("speech.wav")));
  ::chmod(in("mix.fcpxml").c_str(), 0644);
  const fs::path sticky = folder_of(team->scratch / "tmp", 0, 0, 01777);
  const fs::path theirs = team->scratch / "theirs.json";
  testkit::write_text(theirs, "the teammate's");
  // The stand-in ffmpeg, on the PATH of the runs that make a folder of
  // their own, waits for the teammate before it writes (a question of its
  // version is answered at once).
  const fs::path stand_in = folder_of(team->scratch / "stand-in", 0, 0, 0755);
  const fs::path acted = stand_in / "acted";
  const fs::path started = folder_of(team->scratch / "signals", 0, 0, 01777) / "started";
  testkit::write_script(stand_in / "ffmpeg", "if [ \"$*\" != -version ]; then\n  : > " +
                                                 testkit::shell_word(started.string()) + "\n  while [ ! -e " +
                                                 testkit::shell_word(acted.string()) +
                                                 " ]; do sleep 0.01; done\nfi\nexec " +
                                                 testkit::shell_word(real_ffmpeg->string()) + " \"$@\"\n");
  ::chmod((stand_in / "ffmpeg").c_str(), 0755);
  const char* path = std::getenv("PATH");
  core::ProcessOptions waiting;
  waiting.env = {{std::string(core::WORK_FOLDER_VARIABLE), work.string()},
                 {"HOME", team->home.string()},
                 {"PATH", stand_in.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}};
  struct Case {
    const char* tool;
    std::vector<std::string> args;  // "%" for the output
    std::string output;
    bool holds_its_folder = false;  // the run writes in a folder of its own it holds open
  };
  const Case cases[] = {
      {"subtitle_splitter", {"--transcript", in("transcript.json").string(), "--output", "%"}, "split.json"},
      {"combined_analyzer",
       {"--whisper", in("transcript.json").string(), "--auditok", in("voice.json").string(), "--out", "%"},
       "smart.json"},
      {"subtitle_injector",
       {"--source-xml", in("lecture.fcpxml").string(), "--transcript", in("transcript.json").string(), "--clip-name",
        "강의 01", "--output", "%"},
       "si.fcpxml"},
      {"fcpxml_injector",
       {"--source-xml", in("export.fcpxml").string(), "--analysis-json", in("analysis.json").string(), "--output-xml",
        "%", "--mode", "marker_only"},
       "review.fcpxml"},
      {"silence_detect", {"--audio", in("speech.wav").string(), "--output", "%", "--no-auto-threshold"}, "sd.json"},
      {"audio_synth", {in("mix.fcpxml").string(), "%"}, "mix.wav", true},
  };
  struct Place {
    const char* what;
    fs::path folder;
    Change change;
  };
  const Place places[] = {{"the temporary taken from its name", shared, Change::take_hidden},
                          {"a link at the output's name in a sticky folder", sticky, Change::link_at_name}};
  for (const Place& place : places) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.tool) + ", " + place.what);
      const fs::path output = place.folder / c.output;
      fs::remove(output);
      fs::remove(acted);
      fs::remove(started);
      std::vector<std::string> argv{testkit::bin_path(c.tool).string()};
      for (const std::string& arg : filled(c.args, output)) argv.push_back(arg);
      core::ProcessResult r;
      {
        const TeammateAtTheRunsEntry changing(team->teammate, team->team, place.folder, place.change, c.output, theirs,
                                              started, acted);
        if (changing.why_not()) GTEST_SKIP() << *changing.why_not();
        r = c.holds_its_folder ? testkit::run_as(user(), argv, waiting) : team->as_user(argv, work);
      }
      EXPECT_TRUE(fs::exists(acted)) << "the teammate changed nothing";
      const std::vector<std::string> lines = testkit::lines_of(r.out + r.err);
      const std::string last = lines.empty() ? "" : lines.back();
      if (c.holds_its_folder && place.change == Change::take_hidden) {
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      } else {
        EXPECT_NE(r.exit_code, 0) << r.out << r.err;
        EXPECT_TRUE(last.ends_with(CHANGED + output.string() + CHANGED_WAY_ON)) << r.out << r.err;
      }
      for (const std::string& name : testkit::names_in(place.folder))
        if (name.starts_with(".gone.")) fs::remove_all(place.folder / name);
    }
  }
}

}  // namespace
}  // namespace quillomark::linkreads
