// What a run uses: a stopped run ends its ffmpeg and leaves no temporary
// output; the mix replaces what the output names through a link, keeping
// an existing file's permissions.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "hostile_kit.hpp"
#include "testkit.hpp"
#include "timeline_kit.hpp"

namespace quillomark::audio_synth {
namespace {

namespace fs = std::filesystem;
using testkit::names_in;

class AudioSynthResources : public testkit::ToolTest {
 protected:
  // A timeline of `seconds` of a generated tone, cut into `clips` clips
  // back to back.
  fs::path tone_timeline(int seconds, int clips = 1) {
    kit::generate_wav(file("tone.wav"), "0.25*sin(2*PI*440*t)", 48000, seconds);
    std::string spine;
    for (int i = 0; i < clips; ++i) {
      const std::string at = std::to_string(seconds * i) + "/" + std::to_string(clips) + "s";
      spine += "<asset-clip ref=\"r2\" name=\"talk\" offset=\"" + at + "\" start=\"" + at + "\" duration=\"" +
               std::to_string(seconds) + "/" + std::to_string(clips) + "s\"/>\n";
    }
    testkit::write_text(file("timeline.fcpxml"), kit::timeline(kit::audio_asset("r2", file("tone.wav")), spine));
    return file("timeline.fcpxml");
  }
  // testkit::stop_during_ffmpeg, noting first where the ffmpeg it stops
  // writes, in `writes_to`: ffmpeg is handed paths through the tool's hold
  // on its own folder beside the output ("/proc/self/fd/<n>/<name>"), so
  // the folder is read off the tool's descriptor while it runs.
  testkit::StoppedRun stop_during_ffmpeg(const std::vector<std::string>& args, const fs::path& bin, int sig,
                                         fs::path& writes_to) {
    struct sigaction by_default {};
    struct sigaction inherited {};
    by_default.sa_handler = SIG_DFL;
    ::sigaction(sig, &by_default, &inherited);
    core::ProcessOptions opts;
    testkit::give_work_folder(opts, work_folder());
    testkit::StoppedRun stopped = testkit::act_during_ffmpeg(
        "audio_synth", args, bin,
        [&](pid_t tool) {
          std::ifstream note(bin / "ffmpeg.pids");
          pid_t ffmpeg = 0, parent = 0;
          std::string handed;
          if (note >> ffmpeg >> parent && note.ignore() && std::getline(note, handed))
            writes_to = through(tool, handed);
          ::kill(tool, sig);
        },
        opts);
    ::sigaction(sig, &inherited, nullptr);
    return stopped;
  }
  // A file's descriptor ("/proc/self/fd/<n>") resolves to the file, a
  // folder's followed by a name to that name in the folder.
  static fs::path through(pid_t tool, const std::string& handed) {
    const std::string proc = "/proc/self/fd/";
    if (handed.rfind(proc, 0) != 0) return handed;
    const std::size_t slash = std::min(handed.find('/', proc.size()), handed.size());
    std::error_code ec;
    const fs::path held = fs::read_symlink(
        "/proc/" + std::to_string(tool) + "/fd/" + handed.substr(proc.size(), slash - proc.size()), ec);
    if (ec) return handed;
    return slash == handed.size() ? held : held / handed.substr(slash + 1);
  }
};

TEST_F(AudioSynthResources, AStoppedRunEndsItsFfmpegAndLeavesNoTemporaryOutput) {
  fs::create_directories(file("mix"));
  // One run, and windows rendered a few at once into parts (where a closed
  // terminal's SIGHUP or its SIGQUIT finds several ffmpeg runs going).
  for (const auto& [sig, clips] :
       {std::pair{SIGTERM, 1}, {SIGINT, 1}, {SIGTERM, 300}, {SIGINT, 300}, {SIGHUP, 300}, {SIGQUIT, 300}}) {
    SCOPED_TRACE(std::to_string(sig) + ", " + std::to_string(clips) + " clips");
    const fs::path timeline = tone_timeline(60, clips);
    const fs::path bin = file("bin" + std::to_string(sig) + "-" + std::to_string(clips));
    testkit::write_slow_ffmpeg(bin);
    fs::path writes_to;
    const auto stopped =
        stop_during_ffmpeg({timeline.string(), (file("mix") / "out.wav").string()}, bin, sig, writes_to);
    ASSERT_TRUE(stopped.ffmpeg_pid.has_value()) << stopped.result.err;
    EXPECT_FALSE(stopped.result.timed_out);
    EXPECT_EQ(stopped.result.exit_code, -sig) << stopped.result.err;
    EXPECT_FALSE(stopped.ffmpeg_left);
    // The WAV in the run's own folder beside the output; a window's part
    // a file of no name in the work folder ("<folder>/#<inode> (deleted)").
    if (writes_to.parent_path() == work_folder())
      EXPECT_TRUE(writes_to.filename().string().starts_with("#")) << writes_to;
    else EXPECT_EQ(writes_to.parent_path().parent_path(), file("mix")) << stopped.ffmpeg_output;
    EXPECT_EQ(names_in(file("mix")), std::vector<std::string>{});
  }
}

TEST_F(AudioSynthResources, AStoppedMixOfMoreWindowsThanTheStopRegistryHoldsLeavesNothing) {
  // 3,000 clips: about fifty windows, each with a graph and a part, more
  // files than a stop can remove (64) were they all made up front.
  const fs::path timeline = tone_timeline(60, 3000);
  fs::create_directories(file("mix"));
  const fs::path output = file("mix") / "out.wav";
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    testkit::write_text(output, "old mix");
    // The slow ffmpeg, behind one that notes every run's pid.
    const fs::path bin = file("bin-windows-" + std::to_string(sig));
    testkit::write_slow_ffmpeg(bin);
    fs::rename(bin / "ffmpeg", bin / "slow-ffmpeg");
    testkit::write_script(bin / "ffmpeg", "[ \"$*\" = -version ] || echo $$ >> " +
                                              testkit::shell_word((bin / "all.pids").string()) + "\nexec " +
                                              testkit::shell_word((bin / "slow-ffmpeg").string()) + " \"$@\"\n");
    const auto stopped = testkit::stop_during_ffmpeg("audio_synth", {timeline.string(), output.string()}, bin, sig);
    ASSERT_TRUE(stopped.ffmpeg_pid.has_value()) << stopped.result.err;
    EXPECT_FALSE(stopped.result.timed_out);
    EXPECT_EQ(stopped.result.exit_code, -sig) << stopped.result.err;
    std::ifstream pids(bin / "all.pids");
    std::size_t runs = 0;
    for (pid_t pid = 0; pids >> pid; ++runs) EXPECT_NE(::kill(pid, 0), 0) << "ffmpeg " << pid << " still runs";
    EXPECT_GT(runs, 0u);
    EXPECT_EQ(names_in(file("mix")), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(testkit::read_text(output), "old mix");
  }
}

TEST_F(AudioSynthResources, OutputsAreWrittenThroughLinksWithTheirPermissions) {
  const fs::path timeline = tone_timeline(1);
  fs::create_directories(file("kept"));
  const fs::perms private_file = fs::perms::owner_read | fs::perms::owner_write;
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "link to a 0600 file" : "existing 0600 file");
    fs::remove(file("mix.wav"));
    testkit::write_text(file("kept") / "mix.wav", "old");
    fs::permissions(file("kept") / "mix.wav", private_file);
    if (link) fs::create_symlink(file("kept") / "mix.wav", file("mix.wav"));
    const fs::path output = link ? file("mix.wav") : file("kept") / "mix.wav";
    const auto r = run("audio_synth", {timeline.string(), output.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(kit::read_mono(file("kept") / "mix.wav").size(), 48000u);
    EXPECT_EQ(fs::is_symlink(output), link);
    EXPECT_EQ(fs::status(file("kept") / "mix.wav").permissions() & fs::perms::all, private_file);
    EXPECT_EQ(names_in(file("kept")), std::vector<std::string>{"mix.wav"});
  }
}

TEST_F(AudioSynthResources, ALinkRepointedAtAnInputDuringTheMixNeverReplacesIt) {
  // The file the link led to when the mix began is the one replaced: a
  // link turned meanwhile towards the recording the mix reads must not
  // make the recording the file renamed over.
  const fs::path timeline = tone_timeline(3);
  const std::string recording = testkit::read_text(file("tone.wav"));
  fs::create_directories(file("kept"));
  testkit::write_text(file("kept") / "mix.wav", "old");
  fs::create_symlink(file("kept") / "mix.wav", file("mix.wav"));
  const fs::path bin = file("bin");
  testkit::write_slow_ffmpeg(bin);
  const auto run =
      testkit::act_during_ffmpeg("audio_synth", {timeline.string(), file("mix.wav").string()}, bin, [&](pid_t) {
        fs::create_symlink(file("tone.wav"), file("turned"));
        fs::rename(file("turned"), file("mix.wav"));
      });
  ASSERT_TRUE(run.ffmpeg_pid.has_value()) << run.result.err;
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(testkit::read_text(file("tone.wav")), recording);
  EXPECT_EQ(kit::read_mono(file("kept") / "mix.wav").size(), 3u * 48000u);
  EXPECT_EQ(fs::read_symlink(file("mix.wav")), file("tone.wav"));
  EXPECT_EQ(names_in(file("kept")), std::vector<std::string>{"mix.wav"});
}

TEST_F(AudioSynthResources, AMixWhoseFolderIsRenamedMidwayLandsInTheRenamedFolder) {
  // The output's folder, with the WAV, the graphs and the parts of a
  // windowed mix in it, is held from the start: renamed while ffmpeg
  // writes, it gets the result and keeps no part.
  const fs::path timeline = tone_timeline(6, 200);
  fs::create_directories(file("mix"));
  testkit::write_text(file("mix") / "out.wav", "old mix");
  const fs::path bin = file("bin");
  testkit::write_slow_ffmpeg(bin);
  const auto run = testkit::act_during_ffmpeg("audio_synth", {timeline.string(), (file("mix") / "out.wav").string()},
                                              bin, [&](pid_t) { fs::rename(file("mix"), file("moved")); });
  ASSERT_TRUE(run.ffmpeg_pid.has_value()) << run.result.err;
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_FALSE(fs::exists(file("mix")));
  EXPECT_EQ(kit::read_mono(file("moved") / "out.wav").size(), 6u * 48000u);
  EXPECT_EQ(names_in(file("moved")), std::vector<std::string>{"out.wav"});
}

TEST_F(AudioSynthResources, AnOutputNamedNearTheFileSystemsLimitIsWritten) {
  // 61 four-byte characters and "ab.wav": 250 bytes, so no temporary name
  // built from it whole would fit.
  std::string name;
  for (int i = 0; i < 61; ++i) name += "\xF0\x9F\x8E\xB5";
  name += "ab.wav";
  const fs::path timeline = tone_timeline(1, 80);  // two windows: their parts are temporaries too
  fs::create_directories(file("mix"));
  const auto r = run("audio_synth", {timeline.string(), (file("mix") / name).string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(kit::read_mono(file("mix") / name).size(), 48000u);
  EXPECT_EQ(names_in(file("mix")), std::vector<std::string>{name});
}

}  // namespace
}  // namespace quillomark::audio_synth
