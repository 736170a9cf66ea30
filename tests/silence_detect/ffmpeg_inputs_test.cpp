// What ffmpeg and ffprobe read of the recording, and what their failures
// print: the recording the run checked, whatever its name leads to by the
// time they start, and a report that makes no line of its own whatever the
// recording's name holds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "audio_kit.hpp"
#include "core/escape_controls.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "hostile_kit.hpp"
#include "team_kit.hpp"
#include "testkit.hpp"

namespace quillomark::silence_detect {
namespace {

namespace fs = std::filesystem;

class FfmpegInputs : public testkit::ToolTest {};

// `name` in `folder`, made the user's of `team` once written: the path.
fs::path file_in(const fs::path& folder, const std::string& name, const testkit::Team& team) {
  const fs::path path = folder / name;
  testkit::write_text(path, "");
  if (::chown(path.c_str(), team.user.uid, team.user.gid) != 0) ADD_FAILURE() << "chown " << path;
  return path;
}

// A teammate who may write the recording's folder swaps its name for a
// link to a private recording of the user's just as the program opens it
// (a stand-in that does so when it starts, then runs the real one): the
// analysis is of the recording the run checked, never of the private one.
TEST_F(FfmpegInputs, ARecordingSwappedAsTheProgramStartsIsNotRead) {
  testkit::write_wav16(file("talk.wav"), 16000, 1, test::designed_audio(16000, 1, 5.0, test::TWO_PHRASES));
  testkit::write_wav16(file("private.wav"), 16000, 1, test::designed_audio(16000, 1, 5.0, {{2.5, 4.5}}));
  // No WAV header to read the length from: ffprobe opens it too.
  testkit::ffmpeg({"-i", file("talk.wav").string(), file("talk.flac").string()});
  struct Case {
    const char* what;
    const char* program;  // the one that swaps the name as it starts
    const char* recording;
  };
  const Case cases[] = {
      {"ffmpeg converting a WAV", "ffmpeg", "talk.wav"},
      {"ffprobe measuring a FLAC, then ffmpeg", "ffprobe", "talk.flac"},
  };
  const std::string kept = testkit::read_text(file("private.wav"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path recording = file(c.recording);
    const std::string bytes = testkit::read_text(recording);
    const auto reference =
        run("silence_detect", {"--audio", recording.string(), "--output", file("ref.json").string()});
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    const fs::path bin = file(std::string("bin-") + c.program);
    fs::create_directories(bin);
    for (const char* program : {"ffmpeg", "ffprobe"}) {
      if (std::string(program) == c.program)
        testkit::write_script(bin / program,
                              "echo run >> \"$RUNS\"\nln -sfn \"$DECOY\" \"$RECORDING\"\nexec /usr/bin/" +
                                  std::string(program) + " \"$@\"\n");
      else fs::create_symlink(std::string("/usr/bin/") + program, bin / program);
    }
    core::ProcessOptions opts;
    opts.env = {{"PATH", test::path_with(bin)},
                {"RECORDING", recording.string()},
                {"DECOY", file("private.wav").string()},
                {"RUNS", file("runs").string()}};
    fs::remove(file("runs"));
    const auto r = run("silence_detect", {"--audio", recording.string(), "--output", file("out.json").string()}, opts);
    ASSERT_TRUE(fs::exists(file("runs"))) << "the stand-in never ran: " << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const core::Json got = core::read_json_file(file("out.json"));
    const core::Json want = core::read_json_file(file("ref.json"));
    EXPECT_EQ(got["segments"], want["segments"]) << "not the recording the run checked";
    EXPECT_EQ(got["audio_duration_sec"], want["audio_duration_sec"]);
    EXPECT_EQ(testkit::read_text(file("private.wav")), kept);
    fs::remove(recording);
    testkit::write_text(recording, bytes);
  }
}

// ffmpeg quotes the recording's name in its failure report, and may have
// changed some of its bytes on the way, so no argument is found whole
// there: the report is escaped as a whole, and a name with a line break
// and a line of its own after it, or what some readers take for one,
// forges nothing. Every line the run prints is one of its own tagged lines.
TEST_F(FfmpegInputs, AFailureReportQuotingTheNameForgesNoLine) {
  for (const std::string& stem : testkit::forging_names()) {
    const std::string name = stem + ".wav";
    const std::string shown = core::escape_controls(name);
    SCOPED_TRACE(shown);
    testkit::write_text(file(name), "this is no recording");
    const auto r = run("silence_detect", {"--audio", file(name).string(), "--output", file("out.json").string()});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_FALSE(fs::exists(file("out.json")));
    for (const std::string& line : testkit::lines_of(r.out + r.err)) {
      EXPECT_TRUE(line.starts_with("[PROGRESS] ") || line.starts_with("[ERROR] ") || line.starts_with("[DEBUG] "))
          << "a line of no tag: " << core::escape_controls(line);
      EXPECT_EQ(line, core::escape_controls(line)) << "raw controls in: " << core::escape_controls(line);
    }
    const auto failure = r.err.find("[ERROR] ffmpeg 변환 실패: ");
    ASSERT_NE(failure, std::string::npos) << core::escape_controls(r.err);
    EXPECT_NE(r.err.find(shown, failure), std::string::npos)
        << "the report names the recording: " << core::escape_controls(r.err);
    fs::remove(file(name));
  }
}

// A recording ffmpeg cannot read to its end (a disk that fails mid-read):
// ffmpeg reports the read error, ends the input as if it were done and
// exits with 0 over the part read. The run fails on ffmpeg's own words,
// naming the recording as given, and writes no analysis of a part.
TEST_F(FfmpegInputs, ARecordingFfmpegCannotReadToItsEndFailsTheRun) {
  if (const auto why = testkit::cannot_fail_reads()) GTEST_SKIP() << *why;
  testkit::write_wav16(file("talk.wav"), 16000, 1, test::designed_audio(16000, 1, 8.0, test::TWO_PHRASES));
  testkit::write_failing_ffmpeg(file("bin"), file("talk.wav"), 3);
  core::ProcessOptions opts;
  opts.env = {{"PATH", test::path_with(file("bin"))}};
  const auto r =
      run("silence_detect", {"--audio", file("talk.wav").string(), "--output", file("out.json").string()}, opts);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("[ERROR] ffmpeg 변환 실패: " + file("talk.wav").string() + ": Input/output error\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("/proc/self/fd/"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("[DONE]"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(file("out.json")));
}

// On a FUSE mirror that finds its files by path (bindfs), a child that
// opens the run's descriptor through /proc opens whatever has the
// recording's name by then. The teammate, who may change the names of the
// team's folder behind it, swaps the user's recording the moment ffprobe
// or ffmpeg starts, for a recording of the teammate's or a link to the
// user's private one: the analysis is of the user's own recording.
TEST(FfmpegInputsOnAMirror, ASwapBehindTheMirrorIsNotAnalysed) {
  if (const auto why = testkit::cannot_make_accounts()) GTEST_SKIP() << *why;
  const testkit::Team team;
  const testkit::MirroredTeamFolder shared(team);
  if (shared.mount.why_not()) GTEST_SKIP() << *shared.mount.why_not();
  const fs::path own = testkit::folder_of(team.home / "own", team.user.uid, team.user.gid, 0700);
  const fs::path secret = own / "secret.wav";
  testkit::write_wav16(secret, 16000, 1, test::designed_audio(16000, 1, 5.0, {{2.5, 4.5}}));
  ASSERT_EQ(::chown(secret.c_str(), team.user.uid, team.user.gid), 0);
  ::chmod(secret.c_str(), 0600);
  const fs::path theirs = team.inputs / "theirs.wav";
  testkit::write_wav16(theirs, 16000, 1, test::designed_audio(16000, 1, 5.0, {{1.0, 1.5}, {2.0, 4.5}}));
  ::chmod(theirs.c_str(), 0644);
  testkit::write_wav16(file_in(own, "talk.wav", team), 16000, 1,
                       test::designed_audio(16000, 1, 5.0, test::TWO_PHRASES));
  // No WAV header to read the length from: ffprobe opens it first.
  testkit::ffmpeg({"-i", (own / "talk.wav").string(), file_in(own, "talk.flac", team).string()});
  struct Row {
    const char* what;
    const char* recording;
    testkit::Swap swap;
    fs::path decoy;
  };
  const Row rows[] = {
      {"a WAV, the teammate's recording", "talk.wav", testkit::Swap::recording, theirs},
      {"a FLAC, the teammate's recording", "talk.flac", testkit::Swap::recording, theirs},
      {"a WAV, a link to the user's private recording", "talk.wav", testkit::Swap::link, secret},
  };
  const std::string bin = testkit::bin_path("silence_detect").string();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path recording = shared.under / row.recording;
    fs::copy_file(own / row.recording, recording, fs::copy_options::overwrite_existing);
    ASSERT_EQ(::chown(recording.c_str(), team.user.uid, team.team), 0);
    ::chmod(recording.c_str(), 0644);
    const fs::path reference = file_in(own, "reference.json", team);
    const auto undisturbed = team.as_user(
        {bin, "--audio", (own / row.recording).string(), "--output", reference.string()}, team.home / "work");
    ASSERT_EQ(undisturbed.exit_code, 0) << undisturbed.err;
    const fs::path analysis = own / "analysis.json";
    bool swapped = false;
    const auto r = shared.run({bin, "--audio", (shared.mirror / row.recording).string(), "--output", analysis.string()},
                              team.home / "work", row.recording, row.swap, row.decoy, swapped);
    ASSERT_TRUE(swapped) << "the teammate never swapped: " << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const core::Json got = core::read_json_file(analysis);
    const core::Json want = core::read_json_file(reference);
    EXPECT_EQ(got["segments"], want["segments"]) << "not the user's recording";
    EXPECT_EQ(got["audio_duration_sec"], want["audio_duration_sec"]);
    fs::remove(analysis);
  }
}

}  // namespace
}  // namespace quillomark::silence_detect
