// What ffmpeg and ffprobe read of the recording, and what their failures
// print: the recording the run checked, whatever its name leads to by the
// time they start, and a report that makes no line of its own whatever the
// recording's name holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_kit.hpp"
#include "core/escape_controls.hpp"
#include "core/json.hpp"
#include "core/process.hpp"
#include "hostile_kit.hpp"
#include "testkit.hpp"

namespace quillomark::silence_detect {
namespace {

namespace fs = std::filesystem;

class FfmpegInputs : public testkit::ToolTest {};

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

}  // namespace
}  // namespace quillomark::silence_detect
