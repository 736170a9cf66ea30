// A teammate who may write the output's folder chooses nothing of a run:
// not a file of the user's elsewhere for it to write over, not what a child
// program reads or writes, not what is renamed into place. Two real
// accounts of one team: the user's output lies in the user's team folder
// (set-group-ID, the team may write it), and a process of the teammate's
// watches that folder and replaces each new entry the moment it appears,
// with a link to a private file of the user's elsewhere or with a file of
// its own. It is a race, so every tool runs many times: a run either puts
// its own result in place, or fails saying another account changed the
// folder and claims nothing; the user's file is never touched. The
// accounts are made with useradd and the runs go through setpriv, so these
// tests need root; without it they are skipped with the reason.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/work_folder.hpp"
#include "team_kit.hpp"
#include "testkit.hpp"

namespace quillomark {
namespace {

namespace fs = std::filesystem;
using testkit::cannot_make_accounts;
using testkit::folder_of;
using testkit::Identity;

// The line of a run whose folder another account changed, before the path.
const std::string CHANGED = "다른 사용자가 실행 중에 폴더를 바꿈 (아무것도 쓰지 않음): ";

// What the teammate puts in place of each new entry: a link to `link_to`,
// or (none) a file of its own holding `content`.
struct Plant {
  const char* what;
  std::optional<fs::path> link_to;
  std::string content;
};

// A process of the teammate's that watches `folder` (inotify) and replaces
// every entry that appears there but those named `spared` with `plant`,
// made under a name of its own and renamed over the entry (an entry the
// rename cannot replace, a folder, is moved aside first). It runs, with the
// teammate's groups, from the moment it watches until the object goes,
// which kills it.
class Planter {
 public:
  Planter(const Identity& who, gid_t team, const fs::path& folder, const Plant& plant,
          const std::vector<std::string>& spared) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return;
    }
    // Everything the child reads is made before the fork: it only calls
    // the system and never allocates.
    const std::string where = folder.string();
    const std::string target = plant.link_to ? plant.link_to->string() : std::string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      plant_forever(who, team, where.c_str(), plant.link_to ? target.c_str() : nullptr, plant.content, spared, ends[1]);
    }
    ::close(ends[1]);
    report_ = ends[0];
    char ready = 0;
    if (pid_ < 0 || ::read(report_, &ready, 1) != 1) ADD_FAILURE() << "the teammate's watch did not start";
    ::fcntl(report_, F_SETFL, O_NONBLOCK);
  }
  ~Planter() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (report_ >= 0) ::close(report_);
  }
  Planter(const Planter&) = delete;
  Planter& operator=(const Planter&) = delete;

  // The names replaced since the last call, one a line.
  std::string replaced() {
    std::string names;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report_, buffer, sizeof buffer)) > 0;)
      names.append(buffer, static_cast<std::size_t>(n));
    return names;
  }

 private:
  [[noreturn]] static void plant_forever(const Identity& who, gid_t team, const char* folder, const char* link_to,
                                         const std::string& content, const std::vector<std::string>& spared,
                                         int report) {
    const auto [at, watch] = testkit::become_and_watch(who, team, folder);
    if (::write(report, "r", 1) != 1) ::_exit(2);
    alignas(inotify_event) char events[1 << 16];
    for (unsigned n = 0;;) {
      const ssize_t got = ::read(watch, events, sizeof events);
      if (got <= 0) continue;
      for (ssize_t i = 0; i < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + i);
        i += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const char* name = event->name;
        if (event->len == 0 || std::strncmp(name, ".plant.", 7) == 0 || std::strncmp(name, ".taken.", 7) == 0) continue;
        bool spare = false;
        for (const std::string& kept : spared) spare = spare || kept == name;
        if (spare) continue;
        char planted[32];
        char taken[32];
        std::snprintf(planted, sizeof planted, ".plant.%u", n);
        std::snprintf(taken, sizeof taken, ".taken.%u", n++);
        if (link_to != nullptr) {
          if (::symlinkat(link_to, at, planted) != 0) continue;
        } else {
          const int fd = ::openat(at, planted, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
          if (fd < 0) continue;
          if (::write(fd, content.data(), content.size()) < 0) {
          }
          ::close(fd);
        }
        if (::renameat(at, planted, at, name) != 0) {
          ::renameat(at, name, at, taken);
          ::renameat(at, planted, at, name);
        }
        if (::write(report, name, std::strlen(name)) < 0 || ::write(report, "\n", 1) < 0) {
        }
      }
    }
  }

  pid_t pid_ = -1;
  int report_ = -1;
};

// The test kit's team, and in the user's home a private recording (0600), a
// private folder for the results of undisturbed runs and the user's team
// folder (2775), where the outputs go.
struct Team : testkit::Team {
  fs::path secret = home / "secret.wav";
  fs::path alone = home / "alone";
  fs::path shared = home / "team";

  Team() {
    testkit::ffmpeg(
        {"-f", "lavfi", "-i", "aevalsrc=0.3*sin(2*PI*330*t):s=48000:d=3", "-c:a", "pcm_s16le", secret.string()});
    EXPECT_EQ(::chown(secret.c_str(), user.uid, user.gid), 0);
    EXPECT_EQ(::chmod(secret.c_str(), 0600), 0);
    folder_of(alone, user.uid, user.gid, 0700);
    folder_of(shared, user.uid, team, 02775);
  }

  // `argv` run as the user, with a work folder of the user's own.
  core::ProcessResult as_user(const std::vector<std::string>& argv) const {
    return testkit::Team::as_user(argv, home / "work");
  }

  // Empties the team's folder between runs.
  void clear_shared() const {
    for (const auto& entry : fs::directory_iterator(shared)) fs::remove_all(entry.path());
  }
};

// What the user's private file holds, for checking it is never touched.
struct Untouched {
  fs::path path;
  std::string bytes = testkit::read_text(path);
  struct stat status = status_of(path);

  static struct stat status_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
  }
  void expect_unchanged() const {
    const struct stat now = status_of(path);
    EXPECT_EQ(testkit::read_text(path), bytes) << path << " was written";
    EXPECT_EQ(now.st_ino, status.st_ino) << path << " was replaced";
    EXPECT_EQ(now.st_mode, status.st_mode) << path;
    EXPECT_EQ(now.st_uid, status.st_uid) << path;
  }
};

// One run against the planter: either it wrote `output` itself, which
// `written` then checks, and said so (`success`, a text only its success
// prints), or it failed with the line saying another account changed the
// folder and printed no success. Returns whether it wrote.
bool expect_written_or_refused(const Team& t, const core::ProcessResult& r, const fs::path& output,
                               const std::string& success, const std::function<void(const fs::path&)>& written) {
  if (r.exit_code == 0) {
    struct stat st {};
    EXPECT_EQ(::lstat(output.c_str(), &st), 0) << output;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << output << " is not the run's file";
    EXPECT_EQ(st.st_uid, t.user.uid) << output << " is not the user's";
    EXPECT_NE((r.out + r.err).find(success), std::string::npos) << r.out << r.err;
    if (S_ISREG(st.st_mode)) written(output);
    return true;
  }
  EXPECT_NE(r.err.find(CHANGED), std::string::npos) << "exit " << r.exit_code << "\n" << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find(success), std::string::npos) << r.out << r.err;
  return false;
}

// A 29.97p timeline of `clips` clips of 6 frames each, back to back, cut
// from `media`, as the editor exports it.
std::string tone_timeline(const fs::path& media, int clips) {
  std::string spine;
  for (int i = 0; i < clips; ++i) {
    const std::string at = std::to_string(6006 * i) + "/30000s";
    spine += "            <asset-clip ref=\"r2\" offset=\"" + at + "\" name=\"tone\" start=\"" + at +
             "\" duration=\"6006/30000s\" audioRole=\"dialogue\"/>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n\n<fcpxml version=\"1.11\">\n"
         "    <resources>\n"
         "        <format id=\"r1\" name=\"FFVideoFormat1080p2997\" frameDuration=\"1001/30000s\" width=\"1920\" "
         "height=\"1080\"/>\n"
         "        <asset id=\"r2\" name=\"tone\" start=\"0s\" duration=\"" +
         std::to_string(6006 * clips + 30030) +
         "/30000s\" hasAudio=\"1\" audioSources=\"1\" audioChannels=\"1\" audioRate=\"48000\">\n"
         "            <media-rep kind=\"original-media\" src=\"" +
         testkit::file_uri(media) +
         "\"/>\n"
         "        </asset>\n"
         "    </resources>\n    <library>\n        <event name=\"e\">\n            <project name=\"p\">\n"
         "                <sequence format=\"r1\" duration=\"" +
         std::to_string(6006 * clips) +
         "/30000s\" tcStart=\"0s\" tcFormat=\"NDF\" audioLayout=\"stereo\" audioRate=\"48k\">\n"
         "                    <spine>\n" +
         spine +
         "                    </spine>\n                </sequence>\n            </project>\n        </event>\n"
         "    </library>\n</fcpxml>\n";
}

// audio_synth into the team's folder. ffmpeg was handed the temporary WAV
// and the filter graph by name there: swapped for a link to the user's
// recording, ffmpeg wrote the mix over it; swapped for the teammate's own
// graph (amovie= the user's recording), the run mixed what the teammate
// chose; either way exit 0 with the teammate's entry in place. Now every
// run writes the very mix an undisturbed run writes, or fails saying the
// folder changed; one timeline, and one of several windows (graphs and
// raw parts), with /proc and, where it can be taken away, without.
TEST(SharedFolderRace, ATeammateChoosesNothingOfAMix) {
  if (const auto why = cannot_make_accounts()) GTEST_SKIP() << *why;
  Team t;
  ASSERT_FALSE(::testing::Test::HasFailure());
  const fs::path tone = t.inputs / "tone.wav";
  testkit::ffmpeg(
      {"-f", "lavfi", "-i", "aevalsrc=0.25*sin(2*PI*440*t):s=48000:d=22", "-c:a", "pcm_s16le", tone.string()});
  ::chmod(tone.c_str(), 0644);
  const Untouched secret{t.secret};
  const Plant plants[] = {
      {"a link to the user's recording", t.secret, ""},
      {"the teammate's own graph", std::nullopt,
       "amovie=" + t.secret.string() + ",aresample=48000,pan=mono|c0=c0,atrim=end=1[out]"},
  };
  // One timeline, and one of several windows (graphs and raw parts), with
  // /proc and without.
  struct Row {
    int clips;
    const Plant& plant;
    bool without_proc;
  };
  const Row rows[] = {{1, plants[0], false},  {1, plants[1], false}, {66, plants[0], false},
                      {66, plants[1], false}, {66, plants[0], true}, {1, plants[1], true}};
  std::map<int, std::pair<fs::path, std::string>> mixes;  // timeline and undisturbed mix, by clips
  for (const int clips : {1, 66}) {
    const fs::path timeline = t.inputs / ("tone" + std::to_string(clips) + ".fcpxml");
    testkit::write_text(timeline, tone_timeline(tone, clips));
    ::chmod(timeline.c_str(), 0644);
    ASSERT_EQ(testkit::fcpxml_dtd_errors(timeline, "1.11"), "");
    const fs::path reference = t.alone / ("mix" + std::to_string(clips) + ".wav");
    const core::ProcessResult undisturbed =
        t.as_user({testkit::bin_path("audio_synth").string(), timeline.string(), reference.string()});
    ASSERT_EQ(undisturbed.exit_code, 0) << undisturbed.err;
    mixes[clips] = {timeline, testkit::read_text(reference)};
  }
  for (const Row& row : rows) {
    const std::string what =
        std::to_string(row.clips) + " clips, " + row.plant.what + (row.without_proc ? ", without /proc" : "");
    SCOPED_TRACE(what);
    const auto& [timeline, mix] = mixes[row.clips];
    t.clear_shared();
    const fs::path output = t.shared / "out.wav";
    const std::vector<std::string> argv = {testkit::bin_path("audio_synth").string(), timeline.string(),
                                           output.string()};
    Planter planter(t.teammate, t.team, t.shared, row.plant, {output.filename().string()});
    int written = 0;
    bool skipped = false;
    constexpr int RUNS = 2;
    for (int run = 0; run < RUNS; ++run) {
      fs::remove(output);
      std::string why;
      const std::optional<core::ProcessResult> r =
          row.without_proc ? testkit::run_without_proc([&] { return t.as_user(argv); }, why) : t.as_user(argv);
      if (!r) {
        std::printf("[ SKIPPED ] %s: %s\n", what.c_str(), why.c_str());
        skipped = true;
        break;
      }
      written += expect_written_or_refused(t, *r, output, R"({"fallback": false)", [&](const fs::path& wav) {
        EXPECT_EQ(testkit::read_text(wav), mix) << "not the mix";
      });
      secret.expect_unchanged();
    }
    if (skipped) continue;
    // The teammate did replace what appeared: the runs' own folders.
    EXPECT_NE(planter.replaced(), "");
    std::printf("%s: %d of %d runs wrote the mix, the others refused\n", what.c_str(), written, RUNS);
  }
}

// The documents every tool writes through core's atomic write, here a
// subtitle tool's, a timeline of the subtitle injector's and the timeline
// injector's: the temporary beside the output, swapped for the teammate's
// link after it was written, was renamed into place with the success line
// and exit 0. Now the rename puts only the file written in place.
TEST(SharedFolderRace, ATeammateChoosesNothingOfADocument) {
  if (const auto why = cannot_make_accounts()) GTEST_SKIP() << *why;
  Team t;
  ASSERT_FALSE(::testing::Test::HasFailure());
  const Untouched secret{t.secret};
  const std::string transcript = (t.inputs / "transcript.json").string();
  const std::string lecture = (t.inputs / "lecture.fcpxml").string();
  struct Case {
    const char* tool;
    std::vector<std::string> args;       // "%" for the output
    std::string output;                  // its name
    std::string success;                 // what only a written run prints
    std::optional<std::string> version;  // a timeline's, validated; else the same bytes each run
  };
  const Case cases[] = {
      {"subtitle_splitter", {"--transcript", transcript, "--output", "%"}, "split.json", "[OK] saved: ", std::nullopt},
      {"subtitle_injector",
       {"--source-xml", lecture, "--transcript", transcript, "--clip-name", "강의 01", "--output", "%"},
       "si.fcpxml",
       "[OK] 저장: ",
       std::nullopt},
      {"fcpxml_injector",
       {"--source-xml", (t.inputs / "export.fcpxml").string(), "--analysis-json", (t.inputs / "analysis.json").string(),
        "--output-xml", "%", "--mode", "marker_only"},
       "fi.fcpxml",
       "[ok] ",
       "1.11"},
  };
  const Plant plants[] = {
      {"a link to the user's recording", t.secret, ""},
      {"a file of the teammate's", std::nullopt, "the teammate's own"},
  };
  for (const Case& c : cases) {
    auto argv_for = [&](const fs::path& output) {
      std::vector<std::string> argv = {testkit::bin_path(c.tool).string()};
      for (const std::string& arg : c.args) argv.push_back(arg == "%" ? output.string() : arg);
      return argv;
    };
    const fs::path reference = t.alone / c.output;
    const core::ProcessResult undisturbed = t.as_user(argv_for(reference));
    ASSERT_EQ(undisturbed.exit_code, 0) << c.tool << "\n" << undisturbed.out << undisturbed.err;
    const std::string expected = testkit::read_text(reference);
    for (const Plant& plant : plants) {
      SCOPED_TRACE(std::string(c.tool) + ", " + plant.what);
      t.clear_shared();
      const fs::path output = t.shared / c.output;
      Planter planter(t.teammate, t.team, t.shared, plant, {c.output});
      int written = 0;
      constexpr int RUNS = 10;
      for (int run = 0; run < RUNS; ++run) {
        fs::remove(output);
        written += expect_written_or_refused(t, t.as_user(argv_for(output)), output, c.success, [&](const fs::path& f) {
          if (c.version) {
            EXPECT_EQ(testkit::fcpxml_dtd_errors(f, *c.version), "");
            EXPECT_TRUE(testkit::read_text(f).starts_with(testkit::FCPXML_HEADER));
          } else {
            EXPECT_EQ(testkit::read_text(f), expected);
          }
        });
        secret.expect_unchanged();
      }
      EXPECT_NE(planter.replaced(), "");
      std::printf("%s, %s: %d of %d runs wrote, the others refused\n", c.tool, plant.what, written, RUNS);
    }
  }
}

}  // namespace
}  // namespace quillomark
