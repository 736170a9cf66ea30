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
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

// What the teammate does in the folder watched, to each entry that appears
// there: flips `name` between a link to `first` and a link to `second`
// without a pause, while it is a link (never over the user's file that
// takes its place), removes from its name each hidden entry (the runs'
// temporaries and folders), or links `name` to `first` once a hidden entry
// appears.
enum class Act { flip, take_hidden, link_at_name };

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
    const auto [at, watch] = testkit::become_and_watch(who, team, folder);
    if (::write(ready, "r", 1) != 1) ::_exit(2);
    char made[32];
    if (act == Act::flip) {
      for (unsigned n = 0;; ++n) {
        struct stat st {};
        if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode)) continue;
        std::snprintf(made, sizeof made, ".flip.%u", n);
        if (::symlinkat(n % 2 == 0 ? first : second, at, made) != 0) continue;
        if (::renameat(at, made, at, name) != 0) ::unlinkat(at, made, 0);
        // Now and then, as a hand would, so that a run meets each link.
        ::usleep(FLIP_MICROSECONDS);
      }
    }
    alignas(inotify_event) char events[1 << 16];
    for (unsigned n = 0;;) {
      const ssize_t got = ::read(watch, events, sizeof events);
      for (ssize_t i = 0; i < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + i);
        i += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0 || event->name[0] != '.' || std::strncmp(event->name, ".gone.", 6) == 0) continue;
        if (act == Act::link_at_name) {
          if (::symlinkat(first, at, name) != 0) {
          }
        } else {
          std::snprintf(made, sizeof made, ".gone.%u", n++);
          ::renameat(at, event->name, at, made);
        }
      }
    }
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

// Every writing tool whose temporary the teammate takes from its name as
// it appears (renamed away: in the team's folder, which the team may
// write), and whose output's name the teammate takes with a link in a
// sticky folder all may write once the run's temporary appears there:
// each run either writes, or fails with the one refusal of a changed
// folder, naming the output, never the run's hidden temporary, and never
// with the bare error of the rename ("No such file or directory",
// "Operation not permitted").
TEST_F(TeammatesLinks, ARunWhoseFolderTheyChangeSaysSoNamingTheOutput) {
  testkit::write_text(in("mix.fcpxml"), testkit::mix_timeline(in("speech.wav")));
  ::chmod(in("mix.fcpxml").c_str(), 0644);
  const fs::path sticky = folder_of(team->scratch / "tmp", 0, 0, 01777);
  const fs::path theirs = team->scratch / "theirs.json";
  testkit::write_text(theirs, "the teammate's");
  struct Case {
    const char* tool;
    std::vector<std::string> args;  // "%" for the output
    std::string output;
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
      {"audio_synth", {in("mix.fcpxml").string(), "%"}, "mix.wav"},
  };
  struct Place {
    const char* what;
    fs::path folder;
    Act act;
  };
  const Place places[] = {{"the temporary taken from its name", shared, Act::take_hidden},
                          {"a link at the output's name in a sticky folder", sticky, Act::link_at_name}};
  constexpr int RUNS = 3;
  for (const Place& place : places) {
    int refused = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.tool) + ", " + place.what);
      const fs::path output = place.folder / c.output;
      const std::vector<std::string> args = filled(c.args, output);
      for (int run = 0; run < RUNS; ++run) {
        fs::remove(output);
        core::ProcessResult r;
        {
          const TeammateAtWork changing(team->teammate, team->team, place.folder, place.act, c.output, theirs);
          r = as_user(c.tool, args);
        }
        if (r.exit_code == 0) continue;
        ++refused;
        const std::vector<std::string> lines = testkit::lines_of(r.out + r.err);
        const std::string last = lines.empty() ? "" : lines.back();
        EXPECT_TRUE(last.ends_with(CHANGED + output.string() + CHANGED_WAY_ON)) << r.out << r.err;
      }
      for (const std::string& name : testkit::names_in(place.folder))
        if (name.starts_with(".gone.")) fs::remove_all(place.folder / name);
    }
    EXPECT_GT(refused, 0) << place.what << ": the teammate changed nothing in time";
  }
}

}  // namespace
}  // namespace quillomark::linkreads
