// What ffmpeg reads is what the run made or checked: a stand-in ffmpeg
// that plays another account changes, at the moment it is started, every
// name it can find of what it was handed (the filter graph's file, the
// recording's name) before the real ffmpeg runs. A name in a folder every
// account may write (a drive that keeps no owners, a team's folder) is
// open to exactly that; the mix must be the run's own all the same.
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

// A medium ffmpeg cannot read to its end (a disk that fails mid-read): ffmpeg
// reports the read error, ends that input as if it were done and exits
// with 0; the mix would hold the part read and silence after it. It is a
// failure, naming the medium as the timeline does, and nothing is written.
TEST_F(FfmpegInputs, AMediumFfmpegCannotReadToItsEndFailsTheMix) {
  if (const auto why = testkit::cannot_fail_reads()) GTEST_SKIP() << *why;
  const fs::path bin = scratch() / "failing";
  testkit::write_failing_ffmpeg(bin, file("tone.wav"), 3);
  for (const char* timeline : {"one.fcpxml", "windows.fcpxml"}) {
    SCOPED_TRACE(timeline);
    core::ProcessOptions opts;
    opts.env = {{"PATH", bin.string() + ":/usr/bin:/bin"}};
    const auto r = run("audio_synth", {file(timeline).string(), file("mix.wav").string()}, opts);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testkit::lines_of(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("[ERROR] ffmpeg", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(file("tone.wav").string()), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("/proc/self/fd/"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("mix.wav")));
  }
}

// A drive with a little less room than the mix: ffmpeg 5.1 reports the
// trailer it could not write and exits with 0 over a file cut short with
// its header unfinished; a windowed mix runs out of room while the run
// appends. Either way the run fails in one line that names the mix as the
// user named it (no descriptor, no hidden name) and says the drive is
// full, and leaves nothing on the drive.
TEST_F(FfmpegInputs, AMixADriveCannotHoldIsAFailureNamingTheMix) {
  // 6 s of mix (576,078 bytes) from a 6 s tone, in one run or in windows.
  kit::generate_wav(file("long.wav"), "0.25*sin(2*PI*440*t)", 48000, 6);
  std::string spine;
  for (int i = 0; i < 100; ++i)
    spine += "<asset-clip ref=\"r2\" name=\"clip\" offset=\"" + std::to_string(6 * i) + "/100s\" start=\"" +
             std::to_string(6 * i) + "/100s\" duration=\"6/100s\"/>\n";
  testkit::write_text(file("six.fcpxml"), kit::timeline(kit::audio_asset("r2", file("long.wav")),
                                                        R"(<asset-clip ref="r2" name="talk" offset="0s" duration="6s"/>
)"));
  testkit::write_text(file("six-windows.fcpxml"), kit::timeline(kit::audio_asset("r2", file("long.wav")), spine));
  const fs::path drive = file("drive");
  for (const char* timeline : {"six.fcpxml", "six-windows.fcpxml"}) {
    SCOPED_TRACE(timeline);
    const fs::path mix = drive / "out.wav";
    core::ProcessOptions opts;
    testkit::give_work_folder(opts, work_folder());
    std::vector<std::string> left;
    std::string why;
    const auto r =
        testkit::run_on_small_drive({testkit::bin_path("audio_synth").string(), file(timeline).string(), mix.string()},
                                    drive, 540, opts, left, why);
    if (!r) GTEST_SKIP() << why;
    EXPECT_EQ(r->exit_code, 1) << r->out << r->err;
    EXPECT_EQ(r->out, "");
    EXPECT_EQ(testkit::lines_of(r->err).size(), 1u) << r->err;
    EXPECT_TRUE(r->err.find("드라이브가 가득 참") != std::string::npos ||
                r->err.find("No space left on device") != std::string::npos)
        << r->err;
    EXPECT_NE(r->err.find(mix.string()), std::string::npos) << r->err;
    for (const char* hidden : {"/proc/self/fd/", "/.out.wav.", ".audio_synth.", "not a WAV"})
      EXPECT_EQ(r->err.find(hidden), std::string::npos) << r->err;
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

// A clip's start no seek can reach is refused by its element and attribute
// in the words every unreadable time gets, before ffmpeg is handed it.
TEST_F(FfmpegInputs, AStartNoSeekReachesIsRefusedByName) {
  testkit::write_text(file("far.fcpxml"),
                      kit::timeline(kit::audio_asset("r2", file("tone.wav")),
                                    R"(<asset-clip ref="r2" name="talk" offset="0s" start="1e308s" duration="1s"/>
)"));
  const auto r = run("audio_synth", {file("far.fcpxml").string(), file("mix.wav").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "[ERROR] 시간 값을 읽을 수 없다: <asset-clip name='talk'> start='1e308s' (값이 너무 크다)\n");
  EXPECT_FALSE(fs::exists(file("mix.wav")));
}

// On a FUSE mirror that finds its files by path (bindfs), a child that
// opens the run's descriptor through /proc opens whatever has the
// recording's name by then. The teammate, who may change the names of the
// team's folder behind it, swaps the user's recording the moment ffprobe
// or ffmpeg starts, for a recording of the teammate's or a link to the
// user's private one: the mix is the user's own, plain or in windows.
TEST(FfmpegInputsOnAMirror, ASwapBehindTheMirrorChoosesNothingOfTheMix) {
  if (const auto why = testkit::cannot_make_accounts()) GTEST_SKIP() << *why;
  const testkit::Team team;
  const testkit::MirroredTeamFolder shared(team);
  if (shared.mount.why_not()) GTEST_SKIP() << *shared.mount.why_not();
  const fs::path own = team.home / "own";
  testkit::folder_of(own, team.user.uid, team.user.gid, 0700);
  const fs::path secret = own / "secret.wav";
  kit::generate_wav(secret, "0.5*sin(2*PI*3000*t)", 48000, 2);
  ASSERT_EQ(::chown(secret.c_str(), team.user.uid, team.user.gid), 0);
  ::chmod(secret.c_str(), 0600);
  const fs::path theirs = team.inputs / "theirs.wav";
  kit::generate_wav(theirs, "0.4*sin(2*PI*1200*t)", 48000, 2);
  ::chmod(theirs.c_str(), 0644);
  const fs::path recording = shared.under / "talk.wav";
  std::string spine;
  for (int i = 0; i < 100; ++i)
    spine += "<asset-clip ref=\"r2\" name=\"clip\" offset=\"" + std::to_string(i) + "/100s\" start=\"" +
             std::to_string(i) + "/100s\" duration=\"1/100s\"/>\n";
  struct Row {
    const char* what;
    std::string spine;
    testkit::Swap swap;
    fs::path decoy;
  };
  const std::string whole = R"(<asset-clip ref="r2" name="talk" offset="0s" duration="3/2s"/>
)";
  const Row rows[] = {
      {"one run, the teammate's recording", whole, testkit::Swap::recording, theirs},
      {"windows, the teammate's recording", spine, testkit::Swap::recording, theirs},
      {"one run, a link to the user's private recording", whole, testkit::Swap::link, secret},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    kit::generate_wav(recording, "0.25*sin(2*PI*440*t)", 48000, 2);
    ASSERT_EQ(::chown(recording.c_str(), team.user.uid, team.team), 0);
    ::chmod(recording.c_str(), 0644);
    const fs::path timeline = own / "timeline.fcpxml";
    testkit::write_text(timeline, kit::timeline(kit::audio_asset("r2", shared.mirror / "talk.wav"), row.spine));
    ASSERT_EQ(::chown(timeline.c_str(), team.user.uid, team.user.gid), 0);
    const std::string bin = testkit::bin_path("audio_synth").string();
    // Undisturbed: the same recording outside the mirror.
    const fs::path reference = own / "reference.wav";
    const fs::path copy = own / "talk.wav";
    fs::copy_file(recording, copy, fs::copy_options::overwrite_existing);
    ASSERT_EQ(::chown(copy.c_str(), team.user.uid, team.user.gid), 0);
    const fs::path undisturbed = own / "undisturbed.fcpxml";
    testkit::write_text(undisturbed, kit::timeline(kit::audio_asset("r2", copy), row.spine));
    ASSERT_EQ(::chown(undisturbed.c_str(), team.user.uid, team.user.gid), 0);
    ASSERT_EQ(team.as_user({bin, undisturbed.string(), reference.string()}, team.home / "work").exit_code, 0);
    const fs::path mix = own / "mix.wav";
    bool swapped = false;
    const auto r = shared.run({bin, timeline.string(), mix.string()}, team.home / "work", "talk.wav", row.swap,
                              row.decoy, swapped);
    ASSERT_TRUE(swapped) << "the teammate never swapped: " << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(testkit::read_text(mix) == testkit::read_text(reference)) << "the mix is not the user's own";
    fs::remove(mix);
  }
}

}  // namespace
}  // namespace quillomark::audio_synth
