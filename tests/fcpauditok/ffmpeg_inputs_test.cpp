// What ffmpeg reads of the video, and what its failure prints: the file
// the run checked, whatever its name leads to by the time ffmpeg starts,
// and a report that makes no line of its own whatever the video's path
// holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/escape_controls.hpp"
#include "core/process.hpp"
#include "hostile_kit.hpp"
#include "testkit.hpp"

namespace quillomark::fcpauditok {
namespace {

namespace fs = std::filesystem;
using testkit::lines_of;

class FfmpegInputs : public testkit::ToolTest {
 protected:
  // The lines of a run's report that come from its analysis.
  static std::vector<std::string> analysis_lines(const std::string& out) {
    std::vector<std::string> kept;
    for (const std::string& line : lines_of(out))
      if (line.starts_with("  -> 감지된") || line.starts_with("총 음성:") || line.starts_with("클립:") ||
          line.starts_with("전체 길이:"))
        kept.push_back(line);
    return kept;
  }
};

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

}  // namespace
}  // namespace quillomark::fcpauditok
