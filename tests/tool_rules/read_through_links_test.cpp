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
#include <vector>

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
