// Entries a teammate may have put where the user's runs meet them, two
// real accounts of one team as in the link suites: a link on a drive that
// shows every entry as the user's (a FUSE mount, as a network share shows
// one owner), the user's own link renamed by the teammate into a name the
// run reads or writes in the team's folder (set-group-ID, the team may
// write it, not sticky), and a second name of a file of the user's there.
// None chooses which file a run writes, and nothing the run writes from
// what it read there, nor from a file of the user's read through the
// teammate's link, is the teammate's to read where the folders on the
// file's path kept the teammate out. The team's folder used as a team
// uses it: plain files there are read and written as ever. The accounts
// are made with useradd, the runs go through setpriv and the drive is
// mounted with bindfs, so these tests need root (and the drive FUSE);
// without them they are skipped with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/executables.hpp"
#include "core/process.hpp"
#include "team_kit.hpp"
#include "testkit.hpp"
#include "writers_kit.hpp"

namespace quillomark::placedentries {
namespace {

namespace fs = std::filesystem;
using testkit::folder_of;
using testkit::Identity;

constexpr const char* CHAPTERS = R"({"chapters": [{"start_sec": 0.0, "end_sec": 10.0, "title": "처음"}]})";

// A tool run with "%" for its output (a file, or with `folder` a folder of
// outputs) and "@" for the input the case reads by the name in question.
struct ToolRun {
  const char* tool;
  std::vector<std::string> args;
  std::string output;  // its name
  bool folder = false;
};

// The folder `under` shown at `at` by bindfs with every entry the user's,
// its modes kept, or with `owners_alone` no more than the user may write
// (go-w), as a network share shows a folder of the user's alone. Unmounted
// when the object goes.
class DriveShowingTheUser {
 public:
  DriveShowingTheUser(const fs::path& under, const fs::path& at, uid_t user, bool owners_alone) : at_(at) {
    for (const char* program : {"bindfs", "fusermount"})
      if (!core::which(program)) why_not_ = std::string("needs ") + program + " (scripts/install-deps installs it)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) why_not_ = "needs FUSE (/dev/fuse)";
    if (why_not_) return;
    fs::create_directories(at);
    std::vector<std::string> argv = {"bindfs", "--force-user=" + std::to_string(user)};
    if (owners_alone) argv.push_back("--perms=go-w");
    argv.insert(argv.end(), {under.string(), at.string()});
    const core::ProcessResult r = core::run_process(argv);
    if (r.exit_code != 0) why_not_ = "bindfs could not mount here: " + r.err;
    mounted_ = r.exit_code == 0;
  }
  ~DriveShowingTheUser() {
    if (mounted_) core::run_process({"fusermount", "-u", at_.string()});
  }
  DriveShowingTheUser(const DriveShowingTheUser&) = delete;
  DriveShowingTheUser& operator=(const DriveShowingTheUser&) = delete;
  const std::optional<std::string>& why_not() const { return why_not_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::optional<std::string> why_not_;
};

class TeammatesPlacedEntries : public testkit::TeamFolderTest {
 protected:
  void SetUp() override {
    TeamFolderTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    mine = folder_of(team->home / "mine", team->user.uid, team->user.gid, 0700);
    testkit::put_writer_inputs(team->inputs);
  }

  // Every writer, its output "%" (extract_chapter_markers rewrites its
  // document there in place, so it reads what lies there first).
  std::vector<ToolRun> writers() const {
    std::vector<ToolRun> out;
    for (const char* tool : {"subtitle_injector", "subtitle_splitter", "fcpxml_injector", "audio_synth",
                             "chapter_exports", "extract_chapter_markers"})
      for (const testkit::Writer& w : testkit::writers_reading(team->inputs))
        if (std::string(w.tool) == tool) out.push_back({w.tool, w.args, w.name});
    return out;
  }

  // Every form of document a run writes from an input read by the name
  // "@": its content is `input`'s, a copy of which the case puts where it
  // is read.
  struct Reader {
    ToolRun run;
    std::string input;  // the fixture read through "@"
  };
  std::vector<Reader> readers() const {
    const std::string transcript = in("transcript.json").string();
    return {
        {{"subtitle_injector",
          {"--source-xml", "@", "--transcript", transcript, "--clip-name", "강의 01", "--output", "%"},
          "o_si.fcpxml"},
         "lecture.fcpxml"},
        {{"fcpxml_injector",
          {"--source-xml", "@", "--analysis-json", in("analysis.json").string(), "--output-xml", "%", "--mode",
           "marker_only"},
          "o_review.fcpxml"},
         "export.fcpxml"},
        {{"chapter_exports", {"--fcpxml", "@", "--emit", "chapters", "--chapters-json-out", "%"}, "o_ch.json"},
         "lecture.fcpxml"},
        {{"chapter_exports",
          {"--fcpxml", "@", "--transcript", transcript, "--emit", "srt,fcpxml", "--output-dir", "%"},
          "o_chapters",
          true},
         "lecture.fcpxml"},
        {{"extract_chapter_markers",
          {"--fcpxml", in("lecture.fcpxml").string(), "--chapters-json", "%"},
          "o_chapters.json"},
         "chapters.json"},
        {{"subtitle_splitter", {"--transcript", "@", "--output", "%"}, "o_split.json"}, "transcript.json"},
        {{"combined_analyzer",
          {"--whisper", "@", "--auditok", in("voice.json").string(), "--out", "%"},
          "o_smart.json"},
         "transcript.json"},
        {{"chunk_boundary_finder", {"--auditok", "@", "--out", "%"}, "o_chunks.json"}, "silence.json"},
    };
  }

  // `run` as the user, "%" its output and "@" `read`.
  core::ProcessResult as_user(const ToolRun& run, const fs::path& output, const fs::path& read = {}) const {
    std::vector<std::string> argv{testkit::bin_path(run.tool).string()};
    for (const std::string& arg : run.args)
      argv.push_back(arg == "%" ? output.string() : arg == "@" ? read.string() : arg);
    return team->as_user(argv, work);
  }

  // `text` at `path`, the user's with `mode` (and the group `group`).
  void users_file(const fs::path& path, const std::string& text, mode_t mode, std::optional<gid_t> group = {}) const {
    testkit::write_text(path, text);
    EXPECT_EQ(::chown(path.c_str(), user().uid, group.value_or(user().gid)), 0) << path;
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }

  // The content of the fixture `name` a reader reads.
  std::string content_of(const std::string& name) const {
    return name == "chapters.json" ? std::string(CHAPTERS) : testkit::read_text(in(name));
  }

  // Whether `run` reads the document it writes ("%" and no "@").
  static bool rewrites_in_place(const ToolRun& run) {
    for (const std::string& arg : run.args)
      if (arg == "@") return false;
    return true;
  }

  // Every file the run wrote at `output` (a file, or the files in a folder).
  static std::vector<fs::path> written(const fs::path& output, bool folder) {
    if (!folder) return {output};
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(output)) files.push_back(entry.path());
    return files;
  }

  fs::path mine;
};

// On a drive that shows the user as the owner of every entry, the
// teammate's link (in the folder under the drive, which the teammate may
// write) to a private file of the user's elsewhere shows as the user's
// own: no writer writes through it, whether the drive shows the folder as
// the team's or as the user's alone. The link's name is written, the
// user's alone; the private file behind it is as it was.
TEST_F(TeammatesPlacedEntries, ALinkOnADriveShowingOneOwnerChoosesNoWrite) {
  const fs::path under = folder_of(team->home / "under", user().uid, team->team, 02775);
  for (const bool owners_alone : {false, true}) {
    const fs::path at = team->home / (owners_alone ? "drive-alone" : "drive");
    const DriveShowingTheUser drive(under, at, user().uid, owners_alone);
    if (drive.why_not()) GTEST_SKIP() << *drive.why_not();
    for (const ToolRun& w : writers()) {
      SCOPED_TRACE(std::string(w.tool) + (owners_alone ? ", the folder shown as the user's alone" : ""));
      const fs::path secret = mine / ("secret-" + w.output);
      users_file(secret, CHAPTERS, 0600);
      ASSERT_EQ(team->as_teammate({"ln", "-sfn", secret.string(), (under / w.output).string()}).exit_code, 0);
      struct stat shown {};
      ASSERT_EQ(::lstat((at / w.output).c_str(), &shown), 0);
      ASSERT_TRUE(S_ISLNK(shown.st_mode));
      ASSERT_EQ(shown.st_uid, user().uid) << "the drive does not show the link as the user's";
      const core::ProcessResult r = as_user(w, at / w.output);
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(testkit::read_text(secret), CHAPTERS);
      struct stat behind {};
      ASSERT_EQ(::lstat(secret.c_str(), &behind), 0);
      EXPECT_EQ(behind.st_mode & 07777, 0600u);
      struct stat st {};
      ASSERT_EQ(::lstat((under / w.output).c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << (st.st_mode & 0777);
      EXPECT_FALSE(teammate_reads(under / w.output));
      fs::remove(under / w.output);
    }
  }
}

// In the team's folder, an entry the teammate may have put there whoever
// it shows as owner: the user's own link to a private file of the user's
// (in the user's 0700 folder, everyone's to read by its bits as under
// umask 022), renamed by the teammate into the name a run writes, or a
// second name of that file there. No writer writes through it or keeps
// the file's mode; and what a run writes from it, read by that name, is
// not the teammate's to read in any form. A plain file of the team's
// there is read and written as ever.
TEST_F(TeammatesPlacedEntries, AnEntryTheTeammateMayHavePutInTheTeamsFolderIsTheirs) {
  enum class Put { renamed_link, second_name, plain_file };
  struct Form {
    const char* what;
    Put put;
  };
  const Form forms[] = {{"the user's link renamed in by the teammate", Put::renamed_link},
                        {"a second name of the user's file", Put::second_name},
                        {"a plain file of the team's", Put::plain_file}};
  // The entry at `name` in the team's folder for a file of the user's
  // holding `text`, as `put` says.
  auto place = [&](Put put, const std::string& name, const std::string& text) {
    const fs::path there = shared / name;
    const fs::path behind = mine / ("behind-" + name);
    if (put == Put::plain_file) {
      users_file(there, text, 0644, team->team);
      return behind;
    }
    users_file(behind, text, 0644);
    if (put == Put::second_name) {
      // Made by root: the teammate could make it while the file was open to
      // it (the kernel's protected-hardlink rule lets one who may read and
      // write a file link it); it stays once the file is not.
      fs::create_hard_link(behind, there);
    } else {
      const fs::path made = shared / (".made-by-the-user-" + name);
      EXPECT_EQ(team->as_user({"ln", "-s", behind.string(), made.string()}, work).exit_code, 0);
      EXPECT_EQ(team->as_teammate({"mv", "-T", made.string(), there.string()}).exit_code, 0);
    }
    return behind;
  };
  for (const Form& form : forms) {
    for (const ToolRun& w : writers()) {
      SCOPED_TRACE(std::string(form.what) + " at the output's name: " + w.tool);
      const fs::path behind = place(form.put, w.output, CHAPTERS);
      const core::ProcessResult r = as_user(w, shared / w.output);
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      struct stat st {};
      ASSERT_EQ(::lstat((shared / w.output).c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_nlink, 1u);
      if (form.put == Put::plain_file) {
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_TRUE(teammate_reads(shared / w.output));
      } else {
        EXPECT_EQ(testkit::read_text(behind), CHAPTERS);
        EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << (st.st_mode & 0777);
        EXPECT_FALSE(teammate_reads(shared / w.output));
      }
      fs::remove(shared / w.output);
      fs::remove(behind);
    }
    for (const Reader& reader : readers()) {
      const ToolRun& run = reader.run;
      SCOPED_TRACE(std::string(form.what) + " read: " + run.tool + " writing " + run.output);
      const bool in_place = rewrites_in_place(run);
      const std::string name = in_place ? run.output : "read-" + run.output + "-" + reader.input;
      const fs::path read = shared / name;
      const fs::path behind = place(form.put, name, content_of(reader.input));
      const fs::path output = in_place ? read : shared / run.output;
      const core::ProcessResult r = as_user(run, output, read);
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      const std::vector<fs::path> files = written(output, run.folder);
      EXPECT_FALSE(files.empty());
      for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        if (form.put == Put::plain_file) {
          EXPECT_EQ(st.st_mode & 0777, 0644u);
        } else {
          EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << (st.st_mode & 0777);
          EXPECT_FALSE(teammate_reads(file));
        }
      }
      if (form.put != Put::plain_file) {
        EXPECT_EQ(testkit::read_text(behind), content_of(reader.input));
      }
      fs::remove_all(output);
      fs::remove(read);
      fs::remove(behind);
    }
  }
}

// A file of the user's read through the teammate's own link in the team's
// folder: what the run writes from it, in every form, gives the teammate
// (who is in the team's group) no more than the folders on the file's
// path and its own bits gave: nothing from a file everyone may read by
// its bits inside the user's 0700 folder (the common home under umask
// 022), the group's reading where the folder lets the team's group pass,
// and everyone's reading where it lets everyone pass.
TEST_F(TeammatesPlacedEntries, WhatIsWrittenFromTheirLinkIsNoMoreOpenThanThePathToTheFileWas) {
  struct Place {
    const char* what;
    mode_t folder_mode;
    bool team_folder;  // the folder's group is the team's (else the user's own)
    mode_t file_mode;
    bool file_in_team;
    mode_t written;  // from the user's new-file mode 0644, in the team's folder
  };
  const Place places[] = {
      {"a file all may read in the user's 0700 folder", 0700, false, 0644, false, 0600},
      {"a file of the team's group in a folder only the team's group may pass", 0750, true, 0640, true, 0640},
      {"a file all may read in a folder only the team's group may pass", 0750, true, 0644, false, 0640},
      {"a file all may read in a folder all may pass", 0711, false, 0644, false, 0644},
  };
  for (const Place& p : places) {
    const fs::path folder =
        folder_of(team->home / "private", user().uid, p.team_folder ? team->team : user().gid, p.folder_mode);
    for (const Reader& reader : readers()) {
      const ToolRun& run = reader.run;
      SCOPED_TRACE(std::string(p.what) + ": " + run.tool + " writing " + run.output);
      const bool in_place = rewrites_in_place(run);
      const fs::path behind = folder / reader.input;
      users_file(behind, content_of(reader.input), p.file_mode, p.file_in_team ? team->team : user().gid);
      const fs::path link = shared / (in_place ? run.output : "link-" + reader.input);
      ASSERT_EQ(team->as_teammate({"ln", "-sfn", behind.string(), link.string()}).exit_code, 0);
      const fs::path output = in_place ? link : shared / run.output;
      const core::ProcessResult r = as_user(run, output, link);
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      const std::vector<fs::path> files = written(output, run.folder);
      EXPECT_FALSE(files.empty());
      for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        // A document rewritten in place replaces the teammate's link with a
        // file of the user's alone, whatever the path allowed.
        EXPECT_EQ(st.st_mode & 0777, in_place ? 0600u : p.written) << std::oct << (st.st_mode & 0777);
        EXPECT_EQ(teammate_reads(file), !in_place && p.written != 0600u);
      }
      EXPECT_EQ(testkit::read_text(behind), content_of(reader.input));
      fs::remove_all(output);
      fs::remove(link);
      fs::remove(behind);
    }
    fs::remove_all(folder);
  }
}

}  // namespace
}  // namespace quillomark::placedentries
