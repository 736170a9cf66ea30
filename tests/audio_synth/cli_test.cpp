// The command line: the one JSON answer, exit codes, and hostile files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_synth/command_line.hpp"
#include "core/process.hpp"
#include "hostile_kit.hpp"
#include "testkit.hpp"
#include "timeline_kit.hpp"

namespace quillomark::audio_synth {
namespace {

namespace fs = std::filesystem;

class AudioSynthCli : public testkit::ToolTest {
 protected:
  // A 2 s timeline of one 1 s clip of a generated tone.
  void SetUp() override {
    kit::generate_wav(file("tone.wav"), "0.25*sin(2*PI*440*t)|0.25*sin(2*PI*440*t)", 48000, 1);
    const std::string spine = R"(<asset-clip ref="r2" name="talk" offset="0s" duration="1s"/>
<asset-clip ref="r2" name="music" offset="1s" duration="1/2s" audioRole="music"/>
<gap offset="3/2s" duration="1/2s"/>
)";
    testkit::write_text(timeline_path(), kit::timeline(kit::audio_asset("r2", file("tone.wav")), spine));
  }
  fs::path timeline_path() const { return file("timeline.fcpxml"); }

  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(AudioSynthCli, SuccessIsOneJsonLine) {
  struct Case {
    std::vector<std::string> extra;
    const char* clips;
  };
  const Case cases[] = {{{}, "2"}, {{"--dialogue-only"}, "1"}};
  for (const Case& c : cases) {
    std::vector<std::string> args{timeline_path().string(), file("mix.wav").string()};
    args.insert(args.begin() + 1, c.extra.begin(), c.extra.end());  // the flag may stand between
    const auto r = run("audio_synth", args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::string("{\"fallback\": false, \"clips\": ") + c.clips +
                         ", \"total_duration_sec\": 2.0, \"out\": \"" + file("mix.wav").string() + "\"}\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(kit::read_mono(file("mix.wav")).size(), 96000u);
  }
}

TEST_F(AudioSynthCli, ARefusalIsTheFallbackAnswerWithCode3) {
  testkit::write_text(file("zero.fcpxml"),
                      kit::timeline(kit::audio_asset("r2", file("tone.wav")),
                                    R"(<asset-clip ref="r2" name="인터뷰 &quot;A&quot; \ B" offset="0s" duration="0s"/>)"));
  const auto r = run("audio_synth", {file("zero.fcpxml").string(), file("mix.wav").string()});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "{\"fallback\": true, \"reason\": \"duration 0/음수: 인터뷰 \\\"A\\\" \\\\ B\"}\n");
  EXPECT_FALSE(fs::exists(file("mix.wav")));
}

TEST_F(AudioSynthCli, AnFfmpegFailureIsNoFallback) {
  // ffprobe stays the real one; ffmpeg fails with a long report.
  const fs::path bin = scratch() / "bin";
  fs::create_directories(bin);
  fs::create_symlink("/usr/bin/ffprobe", bin / "ffprobe");
  const std::string report = "HEAD" + std::string(500, 'x') + "끝TAIL";
  testkit::write_script(bin / "ffmpeg", "printf '%s' '" + report + "' >&2\nexit 7\n");
  testkit::write_text(file("mix.wav"), "previous mix");
  core::ProcessOptions opts;
  opts.env.emplace_back("PATH", bin.string());
  const auto r = run("audio_synth", {timeline_path().string(), file("mix.wav").string()}, opts);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  const std::string tail = std::string(395, 'x') + "끝TAIL";
  EXPECT_EQ(r.err, "[ERROR] ffmpeg 실패(7): " + tail + "\n");
  // The old output stays as it was, and no temporary file is left.
  EXPECT_EQ(testkit::read_text(file("mix.wav")), "previous mix");
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"bin", "home", "mix.wav", "timeline.fcpxml", "tone.wav"}));
}

TEST_F(AudioSynthCli, AFailedWindowLeavesNothingBehind) {
  // 100 clips: two windows; the real ffmpeg writes the first, the second's
  // raw part fails.
  const fs::path bin = scratch() / "bin";
  fs::create_directories(bin);
  fs::create_symlink("/usr/bin/ffprobe", bin / "ffprobe");
  testkit::write_script(bin / "ffmpeg",
                        "for last; do :; done\n"
                        "case $last in *.raw) printf 'window' >&2; exit 5;; esac\n"
                        "exec /usr/bin/ffmpeg \"$@\"\n");
  std::string spine;
  for (int i = 0; i < 100; ++i)
    spine += "<asset-clip ref=\"r2\" name=\"clip\" offset=\"" + std::to_string(i) + "/100s\" duration=\"1/100s\"/>\n";
  testkit::write_text(file("timeline.fcpxml"), kit::timeline(kit::audio_asset("r2", file("tone.wav")), spine));
  testkit::write_text(file("mix.wav"), "previous mix");
  core::ProcessOptions opts;
  opts.env.emplace_back("PATH", bin.string() + ":/usr/bin:/bin");
  const auto r = run("audio_synth", {file("timeline.fcpxml").string(), file("mix.wav").string()}, opts);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "[ERROR] ffmpeg 실패(5): window\n");
  EXPECT_EQ(testkit::read_text(file("mix.wav")), "previous mix");
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"bin", "home", "mix.wav", "timeline.fcpxml", "tone.wav"}));
}

TEST_F(AudioSynthCli, RejectedCommandLines) {
  const std::vector<std::vector<std::string>> lines = {
      {timeline_path().string()},
      {timeline_path().string(), "a.wav", "b.wav"},
      {timeline_path().string(), "a.wav", "--mono"},
      {},
  };
  for (const auto& args : lines) {
    const auto r = run("audio_synth", args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: audio_synth"), std::string::npos);
  }
}

TEST_F(AudioSynthCli, HostileFilesAreRefusedAndLeftUntouched) {
  testkit::make_fifo(file("fifo"));
  fs::create_directory(file("folder"));
  fs::create_symlink(file("fifo"), file("link-to-fifo"));
  testkit::write_text(file("fifo.fcpxml"),
                      kit::timeline(kit::audio_asset("r2", file("fifo")), R"(<asset-clip ref="r2" offset="0s" duration="1s"/>)"));
  // A clip so far in that the mix would be silence until the disk is full.
  testkit::write_text(
      file("far.fcpxml"),
      kit::timeline(
          kit::audio_asset("r2", file("tone.wav")),
          R"(<gap offset="0s" duration="999999999999s"><audio ref="r2" lane="1" offset="999999999999s" duration="1s"/></gap>)"));
  const bool have_device = testkit::make_null_device(file("null-device"));
  testkit::write_text(
      file("entities.fcpxml"),
      R"(<!DOCTYPE fcpxml [<!ENTITY a "x"><!ENTITY b "&a;&a;&a;&a;">]><fcpxml version="1.11"><resources/>)"
      R"(<library><event name="&b;"/></library></fcpxml>)");
  testkit::make_sparse_file(file("huge.fcpxml"), std::uintmax_t{100} << 30);
  struct Case {
    const char* what;
    fs::path xml, out;
    std::string message = "";
  };
  std::vector<Case> cases = {
      {"timeline is a FIFO", file("fifo"), file("mix.wav")},
      {"timeline is a folder", file("folder"), file("mix.wav")},
      {"output is a FIFO", timeline_path(), file("fifo")},
      {"output is a folder", timeline_path(), file("folder")},
      {"output links to a FIFO", timeline_path(), file("link-to-fifo")},
      {"output is the timeline", timeline_path(), timeline_path()},
      {"output is the media", timeline_path(), file("tone.wav")},
      {"media is a FIFO", file("fifo.fcpxml"), file("mix.wav")},
      {"timeline declares entities", file("entities.fcpxml"), file("mix.wav")},
      {"timeline far over the size limit", file("huge.fcpxml"), file("mix.wav")},
      {"a length no WAV holds", file("far.fcpxml"), file("mix.wav"),
       "[ERROR] WAV에 담을 수 없는 길이: 1000000000000.0초 (최대 44739.200초)\n"},
  };
  if (have_device) cases.push_back({"output is a device", timeline_path(), file("null-device")});
  // Each is refused before ffprobe or ffmpeg starts: these only leave a mark.
  const fs::path bin = scratch() / "bin";
  fs::create_directories(bin);
  for (const char* program : {"ffmpeg", "ffprobe"})
    testkit::write_script(bin / program, "touch '" + file("started").string() + "'\nexit 1\n");
  core::ProcessOptions opts;
  opts.env.emplace_back("PATH", bin.string());
  const testkit::UnchangedFiles unchanged({file("fifo"), file("folder"), file("link-to-fifo"), timeline_path(),
                                           file("tone.wav"), file("null-device"), file("mix.wav")});
  fs::create_directories(home());
  const std::vector<std::string> before = folder_names();
  for (const Case& c : cases) {
    // Where it can apply, an address-space limit makes any attempt to read
    // a huge timeline whole fail the run instead of passing slowly.
    const std::vector<std::string> args = {c.xml.string(), c.out.string()};
    const auto r = testkit::address_space_limit_applies()
                       ? testkit::run_tool_limited("audio_synth", args, std::uintmax_t{1} << 30, opts)
                       : run("audio_synth", args, opts);
    EXPECT_EQ(r.exit_code, 1) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err.rfind("[ERROR] ", 0), 0u) << c.what << ": " << r.err;
    if (!c.message.empty()) {
      EXPECT_EQ(r.err, c.message) << c.what;
    }
    EXPECT_FALSE(fs::exists(file("started"))) << c.what;
    EXPECT_EQ(folder_names(), before) << c.what;
  }
  unchanged.expect_unchanged();
  EXPECT_FALSE(fs::exists(file("mix.wav")));
}

TEST_F(AudioSynthCli, ALongPlanIsMixedWhole) {
  // 3,000 back-to-back clips: a graph far over what one argument may hold,
  // and more open inputs than the usual limit of 1,024 open files.
  const int clips = 3000;
  std::string spine;
  for (int i = 0; i < clips; ++i) {
    const std::string at = std::to_string(i % 2 == 0 ? 0 : 1) + "/100s";
    spine += "<asset-clip ref=\"r2\" name=\"clip " + std::to_string(i) + "\" offset=\"" + std::to_string(i) +
             "/100s\" start=\"" + at + "\" duration=\"1/100s\"/>\n";
  }
  testkit::write_text(file("long.fcpxml"), kit::timeline(kit::audio_asset("r2", file("tone.wav")), spine));
  const auto r = core::run_process({"prlimit", "--nofile=1024:", testkit::bin_path("audio_synth").string(),
                                    file("long.fcpxml").string(), file("mix.wav").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(r.out, "{\"fallback\": false, \"clips\": 3000, \"total_duration_sec\": 30.0, \"out\": \"" +
                       file("mix.wav").string() + "\"}\n");
  const std::vector<double> x = kit::read_mono(file("mix.wav"));
  ASSERT_EQ(x.size(), 30u * 48000u);
  // Sound to the end: the last clip is in its place.
  double last = 0;
  for (std::size_t i = x.size() - 400; i < x.size(); ++i) last = std::max(last, std::abs(x[i]));
  EXPECT_GT(last, 0.2 * 0.25 * 32768);
}

}  // namespace
}  // namespace quillomark::audio_synth
