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

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/executables.hpp"
#include "core/process.hpp"
#include "hostile_kit.hpp"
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
  std::string tag = {};  // what each of its failure lines starts with
};

// The refusal of a write through `link` (to `leads`), a link that shows as
// the user's where another account may have put it (`where`: "다른 사용자가
// 바꿀 수 있는 폴더의" or "소유자를 기록하지 않는 파일 시스템의"), in `run`'s own line.
std::string refused_through(const ToolRun& run, const fs::path& output, const std::string& where, const fs::path& link,
                            const fs::path& leads) {
  return run.tag + "cannot create " + output.string() + ": " + where + " 링크는 쓰기에 따르지 않음: " + link.string() +
         " → " + leads.string() + " (그 파일을 직접 지정하세요)";
}
constexpr const char* CHANGEABLE_FOLDERS = "다른 사용자가 바꿀 수 있는 폴더의";
constexpr const char* NO_OWNERS = "소유자를 기록하지 않는 파일 시스템의";

// The folder `under` shown at `at` by bindfs: with `force_user`, every
// entry as that account's, its modes kept, or with `owners_alone` no more
// than the user may write (go-w), as a network share shows a folder of the
// user's alone; without, as it is, owners and all (a mirror of a folder).
// Unmounted when the object goes.
class DriveShowingTheUser {
 public:
  DriveShowingTheUser(const fs::path& under, const fs::path& at, std::optional<uid_t> force_user, bool owners_alone)
      : at_(at) {
    for (const char* program : {"bindfs", "fusermount"})
      if (!core::which(program)) why_not_ = std::string("needs ") + program + " (scripts/install-deps installs it)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) why_not_ = "needs FUSE (/dev/fuse)";
    if (why_not_) return;
    fs::create_directories(at);
    std::vector<std::string> argv = {"bindfs"};
    if (force_user) argv.push_back("--force-user=" + std::to_string(*force_user));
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
        if (std::string(w.tool) == tool) out.push_back({w.tool, w.args, w.name, false, w.tag});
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
    std::vector<Reader> all = every_reader();
    for (Reader& reader : all)
      for (const testkit::Writer& w : testkit::writers_reading(team->inputs))
        if (std::string(w.tool) == reader.run.tool) reader.run.tag = w.tag;
    return all;
  }
  std::vector<Reader> every_reader() const {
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
    return as_user_with(testkit::bin_path(run.tool).string(), run, output, read);
  }

  // `run` as the user through the program `program` (its arguments are the
  // run's), "%" its output and "@" `read`.
  core::ProcessResult as_user_with(const std::string& program, const ToolRun& run, const fs::path& output,
                                   const fs::path& read) const {
    std::vector<std::string> argv{program};
    for (const std::string& arg : run.args)
      argv.push_back(arg == "%" ? output.string() : arg == "@" ? read.string() : arg);
    return team->as_user(argv, work);
  }

  // The same where the kernel shows protected_hardlinks as `setting`
  // (run_where_hard_links_are); skips the test where it cannot.
  core::ProcessResult as_user_where_hard_links_are(const std::string& setting, const ToolRun& run,
                                                   const fs::path& output, const fs::path& read = {}) const {
    std::string why;
    const std::optional<core::ProcessResult> r = testkit::run_where_hard_links_are(
        setting, [&] { return as_user(run, output, read); }, why);
    if (!r) {
      ADD_FAILURE() << why;
      return {};
    }
    return *r;
  }

  // The last line a run printed.
  static std::string last_line(const core::ProcessResult& r) {
    const std::vector<std::string> lines = testkit::lines_of(r.out + r.err);
    return lines.empty() ? std::string() : lines.back();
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

// On a drive that keeps no owners of its own, a link at the output's name
// that shows as the user's may be the teammate's (a drive that shows every
// entry as the user's, over a folder the teammate may write, shown as the
// team's or as the user's alone) or the user's own (a mirror of a folder
// of the user's, owners and all): no writer writes through it, nor takes
// it from the user. Each refuses it by name, says why and asks for the
// file it leads to, and claims no success; the link and that file stay as
// they were, and nothing of the run's is left.
TEST_F(TeammatesPlacedEntries, ALinkOnADriveShowingOneOwnerChoosesNoWrite) {
  const fs::path teams = folder_of(team->home / "under", user().uid, team->team, 02775);
  const fs::path users = folder_of(team->home / "under-own", user().uid, user().gid, 0755);
  struct Form {
    const char* what;
    fs::path under;
    std::optional<uid_t> force_user;  // none: owners shown as they are
    bool owners_alone;
    bool teammates;  // the link is the teammate's (else the user's own)
    const char* why;
  };
  const Form forms[] = {
      {"the teammate's link, every entry shown as the user's", teams, user().uid, false, true, CHANGEABLE_FOLDERS},
      {"the teammate's link, the folder shown as the user's alone", teams, user().uid, true, true, NO_OWNERS},
      {"the user's own link on a mirror that keeps the owners", users, std::nullopt, false, false, NO_OWNERS},
  };
  int mounts = 0;
  for (const Form& form : forms) {
    const fs::path at = team->home / ("drive-" + std::to_string(mounts++));
    const DriveShowingTheUser drive(form.under, at, form.force_user, form.owners_alone);
    if (drive.why_not()) GTEST_SKIP() << *drive.why_not();
    for (const ToolRun& w : writers()) {
      SCOPED_TRACE(std::string(w.tool) + ": " + form.what);
      const fs::path secret = mine / ("secret-" + w.output);
      users_file(secret, CHAPTERS, 0600);
      const std::vector<std::string> ln = {"ln", "-sfn", secret.string(), (form.under / w.output).string()};
      ASSERT_EQ((form.teammates ? team->as_teammate(ln) : team->as_user(ln, work)).exit_code, 0);
      const fs::path output = at / w.output;
      struct stat shown {};
      ASSERT_EQ(::lstat(output.c_str(), &shown), 0);
      ASSERT_TRUE(S_ISLNK(shown.st_mode));
      ASSERT_EQ(shown.st_uid, user().uid) << "the drive does not show the link as the user's";
      const core::ProcessResult r = as_user(w, output);
      EXPECT_NE(r.exit_code, 0);
      EXPECT_EQ(last_line(r), refused_through(w, output, form.why, output, secret)) << r.out << r.err;
      EXPECT_EQ((r.out + r.err).find("[ok]"), std::string::npos) << "a success claimed";
      EXPECT_TRUE(fs::is_symlink(form.under / w.output));
      EXPECT_EQ(testkit::read_text(secret), CHAPTERS);
      struct stat behind {};
      ASSERT_EQ(::lstat(secret.c_str(), &behind), 0);
      EXPECT_EQ(behind.st_mode & 07777, 0600u);
      for (const std::string& name : testkit::names_in(form.under)) EXPECT_NE(name.front(), '.') << "left: " << name;
      fs::remove(form.under / w.output);
    }
  }
}

// In the team's folder, an entry the teammate may have put there whoever
// it shows as owner: the user's own link to a private file of the user's
// (in the user's 0700 folder, everyone's to read by its bits as under
// umask 022), renamed by the teammate into the name a run writes, or a
// second name of that file there, where the kernel lets any account link a
// file it may not read and write (protected_hardlinks 0, shown so to the
// runs: the link is made by root). No writer writes through the user's
// link: it is refused by name, the link and the file kept; nor does one
// keep the second name's file mode. What a run writes from either, read
// by that name, is not the teammate's to read in any form, and a document
// rewritten in place through the link is refused as a write through it is.
// A plain file of the team's there is read and written as ever.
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
      // it, or where the kernel lets one link a file it may not read and
      // write; it stays once the file is not.
      fs::create_hard_link(behind, there);
    } else {
      const fs::path made = shared / (".made-by-the-user-" + name);
      EXPECT_EQ(team->as_user({"ln", "-s", behind.string(), made.string()}, work).exit_code, 0);
      EXPECT_EQ(team->as_teammate({"mv", "-T", made.string(), there.string()}).exit_code, 0);
    }
    return behind;
  };
  // `run` as the user, where any account may link a file of the user's for
  // the second names.
  auto run_as_user = [&](Put put, const ToolRun& run, const fs::path& output, const fs::path& read = {}) {
    return put == Put::second_name ? as_user_where_hard_links_are("0", run, output, read) : as_user(run, output, read);
  };
  for (const Form& form : forms) {
    for (const ToolRun& w : writers()) {
      SCOPED_TRACE(std::string(form.what) + " at the output's name: " + w.tool);
      const fs::path behind = place(form.put, w.output, CHAPTERS);
      const fs::path output = shared / w.output;
      const core::ProcessResult r = run_as_user(form.put, w, output);
      if (form.put == Put::renamed_link) {
        EXPECT_NE(r.exit_code, 0);
        EXPECT_EQ(last_line(r), refused_through(w, output, CHANGEABLE_FOLDERS, output, behind)) << r.out << r.err;
        EXPECT_TRUE(fs::is_symlink(output));
        EXPECT_EQ(testkit::read_text(behind), CHAPTERS);
        fs::remove(output);
        fs::remove(behind);
        continue;
      }
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      struct stat st {};
      ASSERT_EQ(::lstat(output.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_nlink, 1u);
      if (form.put == Put::plain_file) {
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_TRUE(teammate_reads(output));
      } else {
        EXPECT_EQ(testkit::read_text(behind), CHAPTERS);
        EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << (st.st_mode & 0777);
        EXPECT_FALSE(teammate_reads(output));
      }
      fs::remove(output);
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
      const core::ProcessResult r = run_as_user(form.put, run, output, read);
      if (in_place && form.put == Put::renamed_link) {
        EXPECT_NE(r.exit_code, 0);
        EXPECT_EQ(last_line(r), refused_through(run, output, CHANGEABLE_FOLDERS, output, behind)) << r.out << r.err;
        EXPECT_TRUE(fs::is_symlink(output));
      } else {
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

// What a run writes from a private file of the user's read through the
// teammate's link is never the teammate's to open, not even for the moment
// between its making and its narrowing: one the teammate opened then would
// stay open to them, whatever its mode became, and read every word written
// after. Every file every reader makes, watched by strace, is made no more
// open than the user's alone.
TEST_F(TeammatesPlacedEntries, WhatIsWrittenFromTheirLinkIsMadeNoMoreOpenThanItEnds) {
  if (const auto why = testkit::cannot_fail_reads()) GTEST_SKIP() << *why;
  for (const Reader& reader : readers()) {
    const ToolRun& run = reader.run;
    SCOPED_TRACE(run.tool + std::string(" writing ") + run.output);
    const bool in_place = rewrites_in_place(run);
    const fs::path behind = mine / reader.input;
    users_file(behind, content_of(reader.input), 0600);
    const fs::path link = shared / (in_place ? run.output : "link-" + reader.input);
    ASSERT_EQ(team->as_teammate({"ln", "-sfn", behind.string(), link.string()}).exit_code, 0);
    const fs::path output = in_place ? link : shared / run.output;
    const fs::path trace = mine / "made.trace";
    ToolRun traced = run;
    traced.args.insert(traced.args.begin(), testkit::bin_path(run.tool).string());
    traced.args.insert(traced.args.begin(),
                       {"-f", "-qq", "-e", "trace=open,openat,creat", "-e", "status=successful", "-o", trace.string()});
    // A sanitizer's leak check cannot run under strace: the traced run goes
    // without it.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    traced.args.insert(traced.args.begin(), {"ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") +
                                                 (sanitizer ? ":" : "") + "detect_leaks=0",
                                             core::which("strace")->string()});
    const core::ProcessResult r = as_user_with("env", traced, output, link);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    int made = 0;
    for (const std::string& line : testkit::lines_of(testkit::read_text(trace))) {
      if (line.find("O_CREAT") == std::string::npos) continue;
      const std::size_t close = line.rfind(") = ");
      const std::size_t comma = line.rfind(", ", close);
      ASSERT_TRUE(close != std::string::npos && comma != std::string::npos) << line;
      const mode_t mode = static_cast<mode_t>(std::stoul(line.substr(comma + 2, close - comma - 2), nullptr, 8));
      EXPECT_EQ(mode & 077, 0u) << line;
      ++made;
    }
    EXPECT_GT(made, 0) << "strace saw nothing made";
    fs::remove_all(output);
    fs::remove(link);
    fs::remove(behind);
    fs::remove(trace);
  }
}

// A sticky folder the teammate owns (drwxrwxrwt, every account may put
// its own files there): its owner may rename and remove every entry in
// it, the user's links too. The user's own link to a private file of the
// user's, renamed there by the teammate into the name a run writes, is
// refused by name by every writer, the file and the link as they were;
// renamed into the name a run reads, what the run writes from it is not
// the teammate's to read in any form (the file, everyone's to read by its
// bits, lies in the user's 0700 folder), and a document rewritten in place
// through it is refused as a write through it is.
TEST_F(TeammatesPlacedEntries, AStickyFolderOfTheTeammatesKeepsNoLinkOfTheUsersForTheUser) {
  const fs::path drop = folder_of(team->scratch / "drop", team->teammate.uid, team->teammate.gid, 01777);
  // The user's link to `behind`, made under a name of the user's and
  // renamed by the teammate into `name`.
  auto renamed_in = [&](const fs::path& behind, const std::string& name) {
    const fs::path made = drop / (".the-users-" + name);
    EXPECT_EQ(team->as_user({"ln", "-s", behind.string(), made.string()}, work).exit_code, 0);
    EXPECT_EQ(team->as_teammate({"mv", "-T", made.string(), (drop / name).string()}).exit_code, 0);
  };
  for (const ToolRun& w : writers()) {
    SCOPED_TRACE(std::string("at the output's name: ") + w.tool);
    const fs::path secret = mine / ("secret-" + w.output);
    users_file(secret, CHAPTERS, 0600);
    renamed_in(secret, w.output);
    const fs::path output = drop / w.output;
    const core::ProcessResult r = as_user(w, output);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(last_line(r), refused_through(w, output, CHANGEABLE_FOLDERS, output, secret)) << r.out << r.err;
    EXPECT_TRUE(fs::is_symlink(output));
    EXPECT_EQ(testkit::read_text(secret), CHAPTERS);
    fs::remove(output);
  }
  for (const Reader& reader : readers()) {
    const ToolRun& run = reader.run;
    SCOPED_TRACE(std::string("read: ") + run.tool + " writing " + run.output);
    const bool in_place = rewrites_in_place(run);
    const std::string name = in_place ? run.output : "read-" + run.output + "-" + reader.input;
    const fs::path behind = mine / ("behind-" + name);
    users_file(behind, content_of(reader.input), 0644);
    renamed_in(behind, name);
    const fs::path read = drop / name;
    const fs::path output = in_place ? read : drop / run.output;
    const core::ProcessResult r = as_user(run, output, read);
    if (in_place) {
      EXPECT_NE(r.exit_code, 0);
      EXPECT_EQ(last_line(r), refused_through(run, output, CHANGEABLE_FOLDERS, output, behind)) << r.out << r.err;
      EXPECT_TRUE(fs::is_symlink(output));
    } else {
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      for (const fs::path& file : written(output, run.folder)) {
        SCOPED_TRACE(file.filename().string());
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << (st.st_mode & 0777);
        EXPECT_FALSE(teammate_reads(file));
      }
    }
    EXPECT_EQ(testkit::read_text(behind), content_of(reader.input));
    fs::remove_all(output);
    fs::remove(read);
  }
}

// The user's own folder made under a desktop's umask of 002 (drwxrwsr-x,
// of the user's private group, which nobody else is in), the runs the
// user's own, who may not read /etc/gshadow (no account but root may): the
// user's own link there is the user's. Every writer writes through it as
// ever (the file it leads to rewritten, its mode kept, the link kept), and
// what a run writes from a file read through it, in the user's 0700
// folder, has the user's usual mode (0664 under that umask).
TEST_F(TeammatesPlacedEntries, TheUsersOwnLinkInAFolderOfTheirPrivateGroupIsTheirs) {
  const fs::path own = folder_of(team->home / "own", user().uid, user().gid, 02775);
  ::umask(002);
  for (const ToolRun& w : writers()) {
    SCOPED_TRACE(std::string("at the output's name: ") + w.tool);
    const fs::path target = mine / ("target-" + w.output);
    users_file(target, CHAPTERS, 0644);
    ASSERT_EQ(team->as_user({"ln", "-s", target.string(), (own / w.output).string()}, work).exit_code, 0);
    const core::ProcessResult r = as_user(w, own / w.output);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(fs::is_symlink(own / w.output));
    EXPECT_NE(testkit::read_text(target), CHAPTERS) << "not written through the link";
    struct stat st {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    fs::remove(own / w.output);
  }
  for (const Reader& reader : readers()) {
    const ToolRun& run = reader.run;
    SCOPED_TRACE(std::string("read: ") + run.tool + " writing " + run.output);
    const bool in_place = rewrites_in_place(run);
    const fs::path behind = mine / ("read-" + run.output + "-" + reader.input);
    users_file(behind, content_of(reader.input), 0664);
    const fs::path link = own / ("link-" + run.output);
    ASSERT_EQ(team->as_user({"ln", "-s", behind.string(), link.string()}, work).exit_code, 0);
    const fs::path output = in_place ? link : own / run.output;
    const core::ProcessResult r = as_user(run, output, link);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const fs::path& file : written(in_place ? behind : output, run.folder)) {
      SCOPED_TRACE(file.filename().string());
      struct stat st {};
      ASSERT_EQ(::lstat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0664u) << std::oct << (st.st_mode & 0777);
    }
    EXPECT_TRUE(fs::is_symlink(link));
    if (!in_place) fs::remove_all(output);
    fs::remove(link);
  }
}

// A team's folder used as a team uses it, under a desktop's umask of 002,
// where the kernel lets no account link a file it may not read and write
// (protected_hardlinks 1, the default, shown so to the runs): the team's
// documents, backed up by the teammate with cp -al (a second name of each
// file), read by their names, give every output the team's usual mode
// (0664, in the team's group), and a team's file of the user's written
// over keeps its 0664, its backup as it was.
TEST_F(TeammatesPlacedEntries, ABackupMadeWithCpAlTakesNothingFromTheTeam) {
  const fs::path docs = folder_of(shared / "docs", user().uid, team->team, 02775);
  for (const ToolRun& w : writers()) users_file(docs / w.output, CHAPTERS, 0664, team->team);
  for (const Reader& reader : readers()) {
    const std::string name = rewrites_in_place(reader.run) ? reader.run.output : reader.input;
    if (!fs::exists(docs / name)) users_file(docs / name, content_of(reader.input), 0664, team->team);
  }
  const core::ProcessResult backup = team->as_teammate({"cp", "-al", docs.string(), (shared / "docs.bak").string()});
  ASSERT_EQ(backup.exit_code, 0) << backup.err;
  ::umask(002);
  for (const ToolRun& w : writers()) {
    SCOPED_TRACE(std::string("written over: ") + w.tool);
    const fs::path output = docs / w.output;
    ASSERT_EQ(fs::hard_link_count(output), 2u);
    const core::ProcessResult r = as_user_where_hard_links_are("1", w, output);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u) << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(st.st_gid, team->team);
    EXPECT_EQ(testkit::read_text(shared / "docs.bak" / w.output), CHAPTERS);
  }
  for (const Reader& reader : readers()) {
    const ToolRun& run = reader.run;
    SCOPED_TRACE(std::string("read: ") + run.tool + " writing " + run.output);
    const bool in_place = rewrites_in_place(run);
    const fs::path read = docs / (in_place ? run.output : reader.input);
    ASSERT_EQ(fs::hard_link_count(read), 2u);
    const fs::path output = in_place ? read : docs / ("new-" + run.output);
    const core::ProcessResult r = as_user_where_hard_links_are("1", run, output, read);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const fs::path& file : written(output, run.folder)) {
      SCOPED_TRACE(file.filename().string());
      struct stat st {};
      ASSERT_EQ(::lstat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0664u) << std::oct << (st.st_mode & 0777);
      EXPECT_EQ(st.st_gid, team->team);
    }
    if (!in_place) fs::remove_all(output);
  }
}

}  // namespace
}  // namespace quillomark::placedentries
