// silence_detect run as a careless or hostile user would run it: special
// files as input or output, the input as the output, names that ffmpeg
// could read as protocols, settings that cannot work.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "audio_kit.hpp"
#include "core/json.hpp"
#include "core/work_folder.hpp"
#include "hostile_kit.hpp"
#include "testkit.hpp"

namespace quillomark::silence_detect {
namespace {

namespace fs = std::filesystem;

class SilenceDetectHostile : public testkit::ToolTest {
 protected:
  void SetUp() override {
    testkit::write_wav16(file("speech.wav"), 16000, 1, testkit::designed_audio(16000, 1, 5.0, test::TWO_PHRASES));
    testkit::write_wav16(file("silence.wav"), 16000, 1, std::vector<short>(16000 * 5, 0));
    fs::create_hard_link(file("speech.wav"), file("hard-speech.wav"));
    has_device_ = testkit::make_special_files(scratch()).device.has_value();
  }

  core::ProcessResult run_quick(const std::vector<std::string>& args, core::ProcessOptions opts = {}) const {
    opts.timeout = std::chrono::seconds(30);  // a hang fails the case
    return run("silence_detect", args, opts);
  }

  bool has_device_ = false;
};

TEST_F(SilenceDetectHostile, SpecialFilesAndTheInputAsOutputAreRefusedUntouched) {
  struct Case {
    const char* what;
    std::string audio;
    std::string output;
    int code;
    std::string err_has;
  };
  const std::string speech = file("speech.wav").string();
  std::vector<Case> cases = {
      {"audio is a FIFO", file("fifo").string(), file("out.json").string(), 1,
       "[ERROR] 오디오 파일이 일반 파일이 아님 (FIFO): "},
      {"audio is a device", "/dev/zero", file("out.json").string(), 1,
       "[ERROR] 오디오 파일이 일반 파일이 아님 (장치): /dev/zero"},
      {"audio is a link to a FIFO", file("link-to-fifo").string(), file("out.json").string(), 1,
       "[ERROR] 오디오 파일이 일반 파일이 아님 (FIFO): "},
      {"output is a FIFO", speech, file("fifo").string(), 1, "[ERROR] 출력 경로가 일반 파일이 아님 (FIFO): "},
      {"output is a link to a FIFO", speech, file("link-to-fifo").string(), 1,
       "[ERROR] 출력 경로가 일반 파일이 아님 (FIFO): "},
      {"output is a folder", speech, file("folder").string(), 1, "[ERROR] 출력 경로가 일반 파일이 아님 (폴더): "},
      {"output is the audio", speech, speech, 1, "[ERROR] 출력이 입력 파일과 같음: "},
      {"output is a hard link to the audio", speech, file("hard-speech.wav").string(), 1,
       "[ERROR] 출력이 입력 파일과 같음: "},
  };
  if (has_device_)
    cases.push_back({"output is a device node", speech, file("null").string(), 1,
                     "[ERROR] 출력 경로가 일반 파일이 아님 (장치): "});
  for (const Case& c : cases) {
    const testkit::UnchangedFiles untouched({file("speech.wav"), file("fifo"), file("folder"), file("null"),
                                             file("link-to-fifo"), file("hard-speech.wav")});
    const auto r = run_quick({"--audio", c.audio, "--output", c.output});
    EXPECT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.exit_code, c.code) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out.find("[DONE]"), std::string::npos) << c.what;
    untouched.expect_unchanged(c.what);
    EXPECT_FALSE(fs::exists(file("out.json"))) << c.what;
  }
}

TEST_F(SilenceDetectHostile, SettingsThatCannotWorkAreARejectedCommandLine) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err_has;
  };
  const std::vector<Case> cases = {
      {"NaN minimum", {"--min-dur", "nan"}, "argument --min-dur: must be a finite number"},
      {"infinite maximum", {"--max-dur", "inf"}, "argument --max-dur: must be a finite number"},
      {"infinite tolerated silence", {"--max-silence=-Infinity"}, "argument --max-silence: must be a finite number"},
      {"negative minimum", {"--min-dur", "-1"}, "잘못된 감지 설정: min_dur -1.0 <= 0"},
      {"minimum above maximum", {"--min-dur", "5", "--max-dur", "2"}, "잘못된 감지 설정: min_dur 5.0 > max_dur 2.0"},
      {"negative tolerated silence", {"--max-silence", "-0.1"}, "잘못된 감지 설정: max_silence -0.1 < 0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--audio", file("speech.wav").string(), "--output", file("out.json").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_quick(args);
    EXPECT_EQ(r.exit_code, 2) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_FALSE(fs::exists(file("out.json"))) << c.what;
  }
}

// A work folder named by the variable is held to the same rules as the
// shared one: refused before any conversion, nothing written in it, and
// the default document not written either.
TEST_F(SilenceDetectHostile, AWorkFolderItMustNotUseIsRefused) {
  const fs::path dir = file("work folders");
  for (const testkit::RefusedWorkFolder& row : testkit::make_refused_work_folders(dir)) {
    SCOPED_TRACE(row.what);
    core::ProcessOptions opts;
    opts.env.push_back({std::string(core::WORK_FOLDER_VARIABLE), row.folder});
    opts.cwd = dir;
    const auto r = run_quick({"--audio", file("speech.wav").string()}, opts);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("[ERROR] " + row.message + row.folder + row.way_on + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("[DONE]"), std::string::npos) << r.out;
    testkit::expect_nothing_behind(row);
  }
}

// A relative name with a colon is a file, not an ffmpeg protocol: with
// "concat:silence.wav" read as a protocol ffmpeg would analyse silence.wav.
TEST_F(SilenceDetectHostile, NamesWithColonsAreFilesForFfmpeg) {
  fs::copy_file(file("speech.wav"), file("concat:silence.wav"));
  // No WAV header for the length query either: ffprobe gets the name too.
  testkit::ffmpeg({"-i", file("speech.wav").string(), file("pipe:1.flac").string()});
  for (const char* name : {"concat:silence.wav", "pipe:1.flac"}) {
    core::ProcessOptions opts;
    opts.cwd = scratch();
    const testkit::UnchangedFiles untouched({file(name)});
    const auto r = run_quick({"--audio", name, "--output", "out.json"}, opts);
    ASSERT_EQ(r.exit_code, 0) << name << "\n" << r.err;
    const core::Json doc = core::read_json_file(file("out.json"));
    EXPECT_EQ(doc["segment_count"], 2) << name;
    EXPECT_EQ(doc["audio_path"], name);
    EXPECT_NEAR(doc["audio_duration_sec"].get<double>(), 5.0, 0.05) << name;
    untouched.expect_unchanged(name);
    fs::remove(file("out.json"));
  }
}

// A stopped run (a supervisor's SIGTERM, a terminal's SIGINT or SIGQUIT, a
// closed terminal's SIGHUP) stops its ffmpeg, removes the work WAV it was
// writing and ends with the signal.
TEST_F(SilenceDetectHostile, AStoppedRunEndsItsFfmpegAndLeavesNoWorkFile) {
  testkit::write_wav16(file("long.wav"), 16000, 1, testkit::designed_audio(16000, 1, 60.0, {{1.0, 50.0}}));
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    const fs::path bin = file("bin" + std::to_string(sig));
    testkit::write_slow_ffmpeg(bin);
    core::ProcessOptions opts;
    testkit::give_work_folder(opts, work_folder());
    const auto stopped = testkit::stop_during_ffmpeg(
        "silence_detect", {"--audio", file("long.wav").string(), "--output", file("out.json").string()}, bin, sig,
        opts);
    ASSERT_TRUE(stopped.ffmpeg_pid.has_value()) << stopped.result.err;
    EXPECT_FALSE(stopped.result.timed_out);
    EXPECT_EQ(stopped.result.exit_code, -sig) << stopped.result.err;
    EXPECT_FALSE(stopped.ffmpeg_left);
    EXPECT_EQ(stopped.ffmpeg_writes_to.parent_path(), work_folder()) << stopped.ffmpeg_output;
    EXPECT_FALSE(fs::exists(stopped.ffmpeg_writes_to)) << stopped.ffmpeg_writes_to;
    EXPECT_FALSE(fs::exists(file("out.json")));
  }
}

// The work WAV goes with a stop even after its folder was renamed during
// the run: it is removed from the folder held, wherever that is now.
TEST_F(SilenceDetectHostile, AStopAfterTheWorkFolderMovedStillRemovesTheWorkFile) {
  testkit::write_wav16(file("long.wav"), 16000, 1, testkit::designed_audio(16000, 1, 60.0, {{1.0, 50.0}}));
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    const fs::path bin = file("bin" + std::to_string(sig));
    testkit::write_slow_ffmpeg(bin);
    const fs::path moved = file("moved" + std::to_string(sig));
    core::ProcessOptions opts;
    testkit::give_work_folder(opts, work_folder());
    testkit::expect_stop_after_work_folder_moved(
        "silence_detect", {"--audio", file("long.wav").string(), "--output", file("out.json").string()}, bin, sig, opts,
        work_folder(), moved);
  }
}

// The work folder removed during a run, the converted file with it: the
// failure is the tool's error line naming the work folder as the user gave
// it, never the path through the descriptor that held it, whether the
// calibration or the detection is the first to miss the file, and whether
// the document was to go to the work folder or elsewhere.
TEST_F(SilenceDetectHostile, AWorkFolderRemovedDuringTheRunIsNamedAsGiven) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const std::string speech = file("speech.wav").string();
  const Case cases[] = {
      {"calibrated, the document elsewhere", {"--audio", speech, "--output", file("out.json").string()}},
      {"a fixed threshold, the document in the work folder", {"--audio", speech, "--no-auto-threshold"}},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A slow ffmpeg of the case's own: its note says this run's ffmpeg runs.
    const fs::path bin = file("bin" + std::to_string(row++));
    testkit::write_slow_ffmpeg(bin);
    core::ProcessOptions opts;
    testkit::give_work_folder(opts, work_folder());
    const auto removed = testkit::act_during_ffmpeg(
        "silence_detect", c.args, bin, [&](pid_t) { fs::remove_all(work_folder()); }, opts);
    ASSERT_TRUE(removed.ffmpeg_pid.has_value()) << removed.result.err;
    EXPECT_EQ(removed.result.exit_code, 1) << removed.result.err;
    const std::vector<std::string> lines = testkit::lines_of(removed.result.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[ERROR] 실행 중에 작업 폴더가 지워짐: " + work_folder().string()) << removed.result.err;
    EXPECT_EQ(removed.result.err.find("/proc/self/fd"), std::string::npos) << removed.result.err;
    EXPECT_EQ(removed.result.out.find("[DONE]"), std::string::npos) << removed.result.out;
    EXPECT_FALSE(fs::exists(file("out.json")));
  }
}

// A work folder renamed during a run and replaced by a link to another
// folder: the run goes on in the folder it checked, and its default
// document never replaces the file of that name in the other folder.
TEST_F(SilenceDetectHostile, ASwappedWorkFolderNeverMakesItReplaceAFileOutsideIt) {
  const fs::path bin = file("bin");
  testkit::write_slow_ffmpeg(bin);
  const fs::path victim = file("victim");
  fs::create_directory(victim);
  testkit::write_text(victim / "quillomark_silence.json", "not yours");
  const fs::path moved = file("moved");
  core::ProcessOptions opts;
  testkit::give_work_folder(opts, work_folder());
  const auto swapped = testkit::act_during_ffmpeg(
      "silence_detect", {"--audio", file("speech.wav").string()}, bin,
      [&](pid_t) {
        fs::rename(work_folder(), moved);
        fs::create_directory_symlink(victim, work_folder());
      },
      opts);
  ASSERT_TRUE(swapped.ffmpeg_pid.has_value()) << swapped.result.err;
  ASSERT_EQ(swapped.result.exit_code, 0) << swapped.result.err;
  EXPECT_EQ(testkit::read_text(victim / "quillomark_silence.json"), "not yours");
  EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 1);
  const core::Json doc = core::read_json_file(moved / "quillomark_silence.json");
  EXPECT_EQ(doc["segment_count"], 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(moved), fs::directory_iterator()), 1);
  fs::remove(work_folder());
}

// The document replaces what the output names: through a link to a file
// (the link stays a link), keeping an existing file's permissions.
TEST_F(SilenceDetectHostile, OutputsAreWrittenThroughLinksWithTheirPermissions) {
  struct Case {
    const char* what;
    bool link;
  };
  for (const Case& c : {Case{"existing 0600 file", false}, Case{"link to a 0600 file", true}}) {
    SCOPED_TRACE(c.what);
    fs::remove(file("doc.json"));
    fs::remove(file("out.json"));
    testkit::write_text(file("doc.json"), "old");
    fs::permissions(file("doc.json"), fs::perms::owner_read | fs::perms::owner_write);
    if (c.link) fs::create_symlink("doc.json", file("out.json"));
    const fs::path output = c.link ? file("out.json") : file("doc.json");
    const auto r = run_quick({"--audio", file("speech.wav").string(), "--output", output.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(core::read_json_file(file("doc.json"))["segment_count"], 2);
    EXPECT_EQ(fs::is_symlink(output), c.link);
    EXPECT_EQ(fs::status(file("doc.json")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

// The helper reads standard output line by line and waits for "[DONE] ": a
// line break in a path, printed by the tool or repeated in ffmpeg's report
// of an input it cannot read, cannot forge that line, nor can a byte a
// terminal would obey reach it.
TEST_F(SilenceDetectHostile, ALineBreakInAPathForgesNoLine) {
  const std::string forged = "\n[DONE] FAKE";
  fs::create_directories(file("in" + forged));
  testkit::write_text(file("in" + forged) / "talk.wav", "no audio in here");
  struct Case {
    const char* what;
    fs::path audio, out;
    int exit_code;
    std::string last_line;  // of standard output, when the run succeeds
  };
  const Case cases[] = {
      {"in the output's name", file("speech.wav"), file("x" + forged), 0,
       "[DONE] " + file("x").string() + "\\n[DONE] FAKE"},
      {"in the folder of an input ffmpeg cannot read", file("in" + forged) / "talk.wav", file("out.json"), 1, ""},
      // A byte no UTF-8 character holds, which a terminal takes for the
      // start of a control sequence (8-bit CSI), is shown, never sent.
      {"a lone 0x9b in the output's name", file("speech.wav"), file("ok_\x9bK"), 0,
       "[DONE] " + file("ok_").string() + "\\x9bK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = run_quick({"--audio", c.audio.string(), "--output", c.out.string()});
    ASSERT_EQ(r.exit_code, c.exit_code) << r.err;
    for (const std::string& line : testkit::lines_of(r.out + r.err)) EXPECT_NE(line.rfind("[DONE] FAKE", 0), 0u);
    if (c.exit_code != 0) continue;
    EXPECT_TRUE(fs::exists(c.out));
    const std::vector<std::string> lines = testkit::lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last_line);
  }
}

}  // namespace
}  // namespace quillomark::silence_detect
