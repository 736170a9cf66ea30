// What ffmpeg reads of the video, and what its failure prints: the file
// the run checked, whatever its name leads to by the time ffmpeg starts,
// and a report that makes no line of its own whatever the video's path
// holds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/escape_controls.hpp"
#include "core/process.hpp"
#include "hostile_kit.hpp"
#include "team_kit.hpp"
#include "testkit.hpp"

namespace quillomark::fcpauditok {
namespace {

namespace fs = std::filesystem;
using testkit::lines_of;

// The lines of a run's report that come from its analysis.
std::vector<std::string> analysis_lines(const std::string& out) {
  std::vector<std::string> kept;
  for (const std::string& line : lines_of(out))
    if (line.starts_with("  -> 감지된") || line.starts_with("총 음성:") || line.starts_with("클립:") ||
        line.starts_with("전체 길이:"))
      kept.push_back(line);
  return kept;
}

class FfmpegInputs : public testkit::ToolTest {};

// A teammate who may write the video's folder swaps its name for a link
// to a private recording of the user's just as ffmpeg opens it (a
// stand-in that does so when it starts, then runs the real ffmpeg): the
// timeline is cut from the file the run checked.
TEST_F(FfmpegInputs, AVideoSwappedAsFfmpegStartsIsNotRead) {
  testkit::write_wav16(file("take.wav"), 16000, 1,
                       testkit::designed_audio(16000, 1, 6.0, {{0.5, 2.0}, {3.0, 4.0}, {4.5, 5.5}}));
  testkit::write_wav16(file("private.wav"), 16000, 1, testkit::designed_audio(16000, 1, 6.0, {{2.5, 4.5}}));
  const std::string kept = testkit::read_text(file("private.wav"));
  const auto reference = run("fcpauditok", {"-i", file("take.wav").string(), "-o", file("ref.fcpxml").string()});
  ASSERT_EQ(reference.exit_code, 0) << reference.out << reference.err;
  ASSERT_EQ(analysis_lines(reference.out).size(), 4u) << reference.out;
  const fs::path bin = file("bin");
  fs::create_directories(bin);
  fs::create_symlink("/usr/bin/ffprobe", bin / "ffprobe");
  testkit::write_script(bin / "ffmpeg",
                        "echo run >> \"$RUNS\"\nln -sfn \"$DECOY\" \"$VIDEO\"\nexec /usr/bin/ffmpeg \"$@\"\n");
  core::ProcessOptions opts;
  opts.env = {{"PATH", bin.string() + ":/usr/bin:/bin"},
              {"VIDEO", file("take.wav").string()},
              {"DECOY", file("private.wav").string()},
              {"RUNS", file("runs").string()}};
  const auto r = run("fcpauditok", {"-i", file("take.wav").string(), "-o", file("cut.fcpxml").string()}, opts);
  ASSERT_TRUE(fs::exists(file("runs"))) << "the stand-in never ran: " << r.err;
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(analysis_lines(r.out), analysis_lines(reference.out)) << "not the video the run checked";
  EXPECT_EQ(testkit::read_text(file("private.wav")), kept);
}

// ffmpeg's failure report quotes the video's path, a folder of which
// holds a line break and a line of its own after it (or what some readers
// take for one): the report is escaped as a whole and forges nothing.
TEST_F(FfmpegInputs, AFailureReportQuotingThePathForgesNoLine) {
  for (const std::string& folder : testkit::forging_names()) {
    const fs::path video = file(folder) / "take.wav";
    SCOPED_TRACE(core::escape_controls(video.string()));
    fs::create_directories(video.parent_path());
    testkit::write_text(video, "this is no video");
    const auto r = run("fcpauditok", {"-i", video.string(), "-o", file("cut.fcpxml").string()});
    EXPECT_EQ(r.exit_code, 1) << core::escape_controls(r.out + r.err);
    EXPECT_FALSE(fs::exists(file("cut.fcpxml")));
    for (const std::string& line : lines_of(r.out + r.err)) {
      EXPECT_FALSE(line.starts_with("[ok]")) << "a forged line: " << core::escape_controls(line);
      EXPECT_EQ(line, core::escape_controls(line)) << "raw controls in: " << core::escape_controls(line);
    }
    const auto failure = r.err.find("[ERROR] 명령 '");
    ASSERT_NE(failure, std::string::npos) << core::escape_controls(r.err);
    // The command and ffmpeg's reason name the video.
    EXPECT_NE(r.err.find(" -i " + core::escape_controls(video.string()) + " ", failure), std::string::npos)
        << core::escape_controls(r.err);
    EXPECT_NE(r.err.find(core::escape_controls(video.string()) + ": Invalid data", failure), std::string::npos)
        << core::escape_controls(r.err);
    fs::remove_all(file(folder));
  }
}

// A video ffmpeg cannot read to its end (a disk that fails mid-read):
// ffmpeg reports the read error, ends the input as if it were done and
// exits with 0, and the timeline would cut only the part read. The run
// fails on ffmpeg's own words, naming the video as given, and writes no
// timeline.
TEST_F(FfmpegInputs, AVideoFfmpegCannotReadToItsEndFailsTheRun) {
  if (const auto why = testkit::cannot_fail_reads()) GTEST_SKIP() << *why;
  testkit::write_wav16(file("take.wav"), 16000, 1,
                       testkit::designed_audio(16000, 1, 8.0, {{0.5, 2.0}, {3.0, 4.0}, {6.5, 7.5}}));
  testkit::write_failing_ffmpeg(file("bin"), file("take.wav"), 3);
  core::ProcessOptions opts;
  opts.env = {{"PATH", file("bin").string() + ":/usr/bin:/bin"}};
  const auto r = run("fcpauditok", {"-i", file("take.wav").string(), "-o", file("cut.fcpxml").string()}, opts);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("[ERROR] 명령 '", 0), 0u) << r.err;
  EXPECT_NE(
      r.err.find("' 이(가) 입력을 끝까지 읽지 못했습니다\n" + file("take.wav").string() + ": Input/output error\n"),
      std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("FCPXML 생성"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(file("cut.fcpxml")));
}

// On a FUSE mirror that finds its files by path (bindfs), ffmpeg opening
// the run's descriptor through /proc opens whatever has the video's name
// by then. The teammate, who may change the names of the team's folder
// behind it, swaps the user's video the moment ffmpeg starts, for a
// recording of the teammate's or a link to the user's private one: the
// timeline is cut from the user's own video.
TEST(FfmpegInputsOnAMirror, ASwapBehindTheMirrorIsNotCut) {
  if (const auto why = testkit::cannot_make_accounts()) GTEST_SKIP() << *why;
  const testkit::Team team;
  const testkit::MirroredTeamFolder shared(team);
  if (shared.mount.why_not()) GTEST_SKIP() << *shared.mount.why_not();
  const fs::path own = testkit::folder_of(team.home / "own", team.user.uid, team.user.gid, 0700);
  // fcpauditok makes no work folder: the user's is there.
  testkit::folder_of(team.home / "work", team.user.uid, team.user.gid, 0700);
  const fs::path secret = own / "secret.wav";
  testkit::write_wav16(secret, 16000, 1, testkit::designed_audio(16000, 1, 8.0, {{2.5, 4.5}}));
  ASSERT_EQ(::chown(secret.c_str(), team.user.uid, team.user.gid), 0);
  ::chmod(secret.c_str(), 0600);
  const fs::path theirs = team.inputs / "theirs.wav";
  testkit::write_wav16(theirs, 16000, 1, testkit::designed_audio(16000, 1, 8.0, {{1.0, 1.5}, {5.0, 7.5}}));
  ::chmod(theirs.c_str(), 0644);
  const fs::path video = shared.under / "take.wav";
  const fs::path copy = own / "take.wav";
  testkit::write_wav16(copy, 16000, 1, testkit::designed_audio(16000, 1, 8.0, {{0.5, 2.0}, {3.0, 4.0}, {6.5, 7.5}}));
  ASSERT_EQ(::chown(copy.c_str(), team.user.uid, team.user.gid), 0);
  const std::string bin = testkit::bin_path("fcpauditok").string();
  const auto reference =
      team.as_user({bin, "-i", copy.string(), "-o", (own / "ref.fcpxml").string()}, team.home / "work");
  ASSERT_EQ(reference.exit_code, 0) << reference.out << reference.err;
  ASSERT_EQ(analysis_lines(reference.out).size(), 4u) << reference.out;
  const std::pair<testkit::Swap, fs::path> swaps[] = {{testkit::Swap::recording, theirs},
                                                      {testkit::Swap::link, secret}};
  for (const auto& [swap, decoy] : swaps) {
    SCOPED_TRACE(decoy);
    fs::copy_file(copy, video, fs::copy_options::overwrite_existing);
    ASSERT_EQ(::chown(video.c_str(), team.user.uid, team.team), 0);
    ::chmod(video.c_str(), 0644);
    bool swapped = false;
    const auto r = shared.run({bin, "-i", (shared.mirror / "take.wav").string(), "-o", (own / "cut.fcpxml").string()},
                              team.home / "work", "take.wav", swap, decoy, swapped);
    ASSERT_TRUE(swapped) << "the teammate never swapped: " << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(analysis_lines(r.out), analysis_lines(reference.out)) << "not the user's video";
  }
}

}  // namespace
}  // namespace quillomark::fcpauditok
