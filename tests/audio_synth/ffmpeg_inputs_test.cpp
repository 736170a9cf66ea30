// What ffmpeg reads is what the run made or checked: a stand-in ffmpeg
// that plays another account changes, at the moment it is started, every
// name it can find of what it was handed (the filter graph's file, the
// recording's name) before the real ffmpeg runs. A name in a folder every
// account may write (a drive that keeps no owners, a team's folder) is
// open to exactly that; the mix must be the run's own all the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/escape_controls.hpp"
#include "core/process.hpp"
#include "hostile_kit.hpp"
#include "testkit.hpp"
#include "timeline_kit.hpp"

namespace quillomark::audio_synth {
namespace {

namespace fs = std::filesystem;

// The stand-in: for the graph (the value after either spelling of the
// graph option) and each input (the value after -i), the file its name
// leads to now (a descriptor's too: /proc resolves it to where the file
// lies), rewritten or swapped as $ATTACK says, then the real ffmpeg. A
// graph of no name (a descriptor of a file the run made) leaves nothing to
// rewrite. What ffmpeg writes is attacked through the names below the
// output's folder $OUT_DIR (the run's own folder there, every account's on
// a drive that keeps no owners): each file there replaced by a link to
// $DECOY before ffmpeg opens it ("links"), or each raw part rewritten
// with $DECOY's bytes once ffmpeg has written it ("parts"). Each run is
// noted in $RUNS.
const std::string STAND_IN = R"(case "$*" in -version) exec /usr/bin/ffmpeg "$@";; esac
echo run >> "$RUNS"
if [ "$ATTACK" = links ]; then find "$OUT_DIR" -mindepth 2 -type f -exec ln -sfn "$DECOY" {} ';'; fi
if [ "$ATTACK" = parts ]; then
  /usr/bin/ffmpeg "$@"
  status=$?
  find "$OUT_DIR" -mindepth 2 -type f -name '*.raw' -exec cp "$DECOY" {} ';'
  exit $status
fi
next=
for a do
  if [ "$ATTACK" = "$next" ]; then
    t=$(readlink -f -- "$a" 2>/dev/null)
    if [ "$ATTACK" = graph ] && [ -f "$t" ] && [ "${t#/proc/}" = "$t" ]; then
      printf 'amovie=filename=%s,aresample=48000,pan=mono|c0=c0[out]' "$DECOY" > "$t"
    elif [ "$ATTACK" = recording ] && [ -f "$t" ] && [ "$t" != "$DECOY" ]; then
      ln -sfn "$DECOY" "$t"
    fi
  fi
  case $a in -filter_complex_script|-/filter_complex) next=graph;; -i) next=recording;; *) next=;; esac
done
exec /usr/bin/ffmpeg "$@"
)";

class FfmpegInputs : public testkit::ToolTest {
 protected:
  void SetUp() override {
    kit::generate_wav(file("tone.wav"), "0.25*sin(2*PI*440*t)", 48000, 2);
    // The user's private recording the teammate would have in the mix.
    kit::generate_wav(file("private.wav"), "0.5*sin(2*PI*3000*t)", 48000, 2);
    testkit::write_text(file("one.fcpxml"),
                        kit::timeline(kit::audio_asset("r2", file("tone.wav")),
                                      R"(<asset-clip ref="r2" name="talk" offset="0s" duration="3/2s"/>
)"));
    // 100 clips: several windows, each its own ffmpeg run and graph.
    std::string spine;
    for (int i = 0; i < 100; ++i)
      spine += "<asset-clip ref=\"r2\" name=\"clip\" offset=\"" + std::to_string(i) + "/100s\" duration=\"1/100s\"/>\n";
    testkit::write_text(file("windows.fcpxml"), kit::timeline(kit::audio_asset("r2", file("tone.wav")), spine));
    const fs::path bin = scratch() / "bin";
    fs::create_directories(bin);
    fs::create_symlink("/usr/bin/ffprobe", bin / "ffprobe");
    testkit::write_script(bin / "ffmpeg", STAND_IN);
  }
};

TEST_F(FfmpegInputs, WhatFfmpegIsHandedByNameIsChangedInVain) {
  struct Case {
    const char* what;
    const char* attack;
    const char* timeline;
  };
  const Case cases[] = {
      {"the graph of a mix in one run", "graph", "one.fcpxml"},
      {"the graph of each window", "graph", "windows.fcpxml"},
      {"the recording swapped for a link to a private one", "recording", "one.fcpxml"},
  };
  const std::string tone = testkit::read_text(file("tone.wav"));
  const std::string kept = testkit::read_text(file("private.wav"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::write_text(file("tone.wav"), tone);
    const auto reference = run("audio_synth", {file(c.timeline).string(), file("reference.wav").string()});
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    core::ProcessOptions opts;
    opts.env = {{"PATH", (scratch() / "bin").string() + ":/usr/bin:/bin"},
                {"ATTACK", c.attack},
                {"DECOY", file("private.wav").string()},
                {"RUNS", file("runs").string()}};
    fs::remove(file("runs"));
    fs::remove(file("mix.wav"));
    const auto r = run("audio_synth", {file(c.timeline).string(), file("mix.wav").string()}, opts);
    ASSERT_TRUE(fs::exists(file("runs"))) << "the stand-in never ran: " << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testkit::read_text(file("mix.wav")), testkit::read_text(file("reference.wav")))
        << "the mix is not the run's own";
    EXPECT_EQ(testkit::read_text(file("private.wav")), kept);
    fs::remove(file("tone.wav"));
  }
}

TEST_F(FfmpegInputs, WhatFfmpegWritesIsChangedInVainThroughTheNamesBesideTheOutput) {
  struct Case {
    const char* what;
    const char* attack;
    const char* timeline;
    bool refused;  // the run's file no longer at its name: nothing written
  };
  const Case cases[] = {
      {"each window's part rewritten once written", "parts", "windows.fcpxml", false},
      {"a link at the mix's name", "links", "one.fcpxml", true},
      {"a link at the names of the mix and of each part", "links", "windows.fcpxml", true},
  };
  const std::string kept = testkit::read_text(file("private.wav"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reference = run("audio_synth", {file(c.timeline).string(), file("reference.wav").string()});
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    fs::remove_all(file("out"));
    fs::create_directories(file("out"));
    const fs::path mix = file("out") / "mix.wav";
    core::ProcessOptions opts;
    opts.env = {{"PATH", (scratch() / "bin").string() + ":/usr/bin:/bin"},
                {"ATTACK", c.attack},
                {"DECOY", file("private.wav").string()},
                {"OUT_DIR", file("out").string()},
                {"RUNS", file("runs").string()}};
    fs::remove(file("runs"));
    const auto r = run("audio_synth", {file(c.timeline).string(), mix.string()}, opts);
    ASSERT_TRUE(fs::exists(file("runs"))) << "the stand-in never ran: " << r.err;
    EXPECT_TRUE(testkit::read_text(file("private.wav")) == kept) << "a file outside was written through a link";
    if (c.refused) {
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_EQ(r.err.rfind("[ERROR] 다른 사용자가 실행 중에 폴더를 바꿈 (아무것도 쓰지 않음): ", 0), 0u) << r.err;
      EXPECT_FALSE(fs::exists(mix));
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(testkit::read_text(mix) == testkit::read_text(file("reference.wav")))
          << "the mix is not the run's own";
      EXPECT_EQ(testkit::names_in(file("out")), std::vector<std::string>{"mix.wav"});
    }
    testkit::write_text(file("private.wav"), kept);
  }
}

// ffprobe's failure report quotes the medium's path, which holds a line
// break and a line of its own after it (or what some readers take for
// one): the one failure line names it escaped and forges nothing.
TEST_F(FfmpegInputs, AFailureReportQuotingTheNameForgesNoLine) {
  for (const std::string& stem : testkit::forging_names()) {
    const std::string name = stem + ".wav";
    const std::string shown = core::escape_controls(file(name).string());
    SCOPED_TRACE(shown);
    testkit::write_text(file(name), "this is no recording");
    testkit::write_text(file("bad.fcpxml"),
                        kit::timeline(kit::audio_asset("r2", file(name)),
                                      R"(<asset-clip ref="r2" name="talk" offset="0s" duration="1s"/>
)"));
    const auto r = run("audio_synth", {file("bad.fcpxml").string(), file("mix.wav").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testkit::lines_of(r.err).size(), 1u) << core::escape_controls(r.err);
    EXPECT_EQ(r.err.rfind("[ERROR] ffprobe 실패(1): " + shown + ": ", 0), 0u) << core::escape_controls(r.err);
    EXPECT_FALSE(fs::exists(file("mix.wav")));
    fs::remove(file(name));
  }
}

}  // namespace
}  // namespace quillomark::audio_synth
