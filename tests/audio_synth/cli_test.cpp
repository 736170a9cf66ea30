// The command line: the one JSON answer, exit codes, and hostile files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "accounts_kit.hpp"
#include "audio_synth/command_line.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/process.hpp"
#include "hostile_kit.hpp"
#include "testkit.hpp"
#include "timeline_kit.hpp"

namespace quillomark::audio_synth {
namespace {

namespace fs = std::filesystem;

// A path as the answer has it between its quotes: a JSON string's text,
// whatever the scratch folder's name holds.
std::string in_answer(const std::string& path) {
  const std::string quoted = core::dump_json(core::Json(path), {.style = core::JsonStyle::one_line});
  return quoted.substr(1, quoted.size() - 2);
}

// A 2 s timeline of one 1 s clip of a generated tone, timeline.fcpxml in
// `folder`, with its tone.wav beside it.
void write_tone_timeline(const fs::path& folder) {
  kit::generate_wav(folder / "tone.wav", "0.25*sin(2*PI*440*t)|0.25*sin(2*PI*440*t)", 48000, 1);
  const std::string spine = R"(<asset-clip ref="r2" name="talk" offset="0s" duration="1s"/>
<asset-clip ref="r2" name="music" offset="1s" duration="1/2s" audioRole="music"/>
<gap offset="3/2s" duration="1/2s"/>
)";
  testkit::write_text(folder / "timeline.fcpxml", kit::timeline(kit::audio_asset("r2", folder / "tone.wav"), spine));
}

enum class DriveKind;

class AudioSynthCli : public testkit::ToolTest {
 protected:
  void SetUp() override { write_tone_timeline(scratch()); }
  fs::path timeline_path() const { return file("timeline.fcpxml"); }

  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The mix written on each kind of drive that keeps no owners.
  void mix_on_drives_without_owners(DriveKind kind);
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
                         ", \"total_duration_sec\": 2.0, \"out\": \"" + in_answer(file("mix.wav").string()) + "\"}\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(kit::read_mono(file("mix.wav")).size(), 96000u);
  }
}

// An output named with what some readers take for a line break is still
// one answer line, its path reading back as given; one named with bytes
// that are no UTF-8 (a name from an older system) is one line of valid
// JSON, the bytes in it as \xNN, as every status line shows them.
TEST_F(AudioSynthCli, TheSuccessAnswerIsOneLineOfValidJsonWhateverThePath) {
  struct Case {
    const char* what;
    std::string name;
    std::string in_line;     // the name as the answer line has it
    std::string reads_back;  // the name as a JSON reader reads it
  };
  const Case cases[] = {
      {"line breakers",
       "mix\xE2\x80\xA8"
       "a\xC2\x85"
       "b.wav",
       "mix\\u2028a\\u0085b.wav",
       "mix\xE2\x80\xA8"
       "a\xC2\x85"
       "b.wav"},
      {"bytes that are no UTF-8",
       "mix\xFF"
       "a\xC3.wav",
       "mix\\\\xffa\\\\xc3.wav", "mix\\xffa\\xc3.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = run("audio_synth", {timeline_path().string(), file(c.name).string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "{\"fallback\": false, \"clips\": 2, \"total_duration_sec\": 2.0, \"out\": \"" +
                         in_answer(scratch().string()) + "/" + c.in_line + "\"}\n");
    EXPECT_EQ(core::parse_json(r.out).at("out"), scratch().string() + "/" + c.reads_back);
    EXPECT_TRUE(fs::is_regular_file(file(c.name)));
  }
}

// A missing output folder is made, as every tool makes one: as any new
// folder outside the work folder, the user's alone (0700) below it, where
// the mix is the user's alone too.
TEST_F(AudioSynthCli, AMissingOutputFolderIsMade) {
  expect_missing_output_folders_made(
      "mix.wav",
      [&](const fs::path& output) {
        return run("audio_synth", {timeline_path().string(), output.string()});
      },
      [](const fs::path& output) { EXPECT_EQ(kit::read_mono(output).size(), 96000u); });
}

TEST_F(AudioSynthCli, ARefusalIsTheFallbackAnswerWithCode3) {
  testkit::write_text(
      file("zero.fcpxml"),
      kit::timeline(kit::audio_asset("r2", file("tone.wav")),
                    R"(<asset-clip ref="r2" name="인터뷰 &quot;A&quot; \ B" offset="0s" duration="0s"/>)"));
  const auto r = run("audio_synth", {file("zero.fcpxml").string(), file("mix.wav").string()});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "{\"fallback\": true, \"reason\": \"duration 0/음수: 인터뷰 \\\"A\\\" \\\\ B\"}\n");
  EXPECT_FALSE(fs::exists(file("mix.wav")));
}

// A reason that quotes a clip's name or reference carries the characters
// some readers take for line breaks (C1 controls, U+2028, U+2029) as JSON
// escapes: the answer stays one line and reads back as the reason itself.
TEST_F(AudioSynthCli, AFallbackReasonForgesNoLine) {
  const std::string asset = kit::audio_asset("r2", file("tone.wav"));
  struct Case {
    const char* what;
    std::string spine;
    std::string reason;  // as the plan gives it
    std::string shown;   // as the answer line writes it
  };
  // clang-format off
  const Case cases[] = {
      {"next line (U+0085) in a conformed clip's name",
       R"(<asset-clip ref="r2" name="a&#x85;{&quot;fallback&quot;: false}" offset="0s" duration="1s"><conform-rate srcFrameRate="25"/></asset-clip>)",
       "conform 활성 클립: a\xC2\x85{\"fallback\": false}", R"(conform 활성 클립: a\u0085{\"fallback\": false})"},
      {"line and paragraph separators in overlapping clips' names",
       R"(<asset-clip ref="r2" name="a&#x2028;b" offset="0s" duration="1s"/><asset-clip ref="r2" name="c&#x2029;d&#x9b;e" offset="1/2s" duration="1s"/>)",
       "스파인 클립 겹침: a\xE2\x80\xA8" "b ↔ c\xE2\x80\xA9" "d\xC2\x9B" "e", R"(스파인 클립 겹침: a\u2028b ↔ c\u2029d\u009be)"},
      {"a line feed and a separator in an unresolved reference",
       R"(<asset-clip ref="r9&#10;x&#x2028;y" offset="0s" duration="1s"/>)",
       "자산 경로 미해결: ref=r9\nx\xE2\x80\xA8y", R"(자산 경로 미해결: ref=r9\nx\u2028y)"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::write_text(file("refused.fcpxml"), kit::timeline(asset, c.spine));
    const auto r = run("audio_synth", {file("refused.fcpxml").string(), file("mix.wav").string()});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_EQ(r.out, "{\"fallback\": true, \"reason\": \"" + c.shown + "\"}\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(core::parse_json(r.out).at("reason"), c.reason);
  }
}

// J and L cuts on the storyline and on connected audio: the fallback with
// its reason, and no mix written.
TEST_F(AudioSynthCli, SplitEditsAreTheFallbackAnswer) {
  const std::string asset = kit::audio_asset("r2", file("tone.wav"));
  const std::string spines[] = {
      // L cut: the first clip's audio runs under the second's picture.
      R"(<asset-clip ref="r2" name="a" offset="0s" duration="1/2s" audioDuration="3/4s"/>
<asset-clip ref="r2" name="b" offset="1/2s" start="1/2s" duration="1/2s" audioStart="3/4s" audioDuration="1/4s"/>)",
      // J cut on connected audio: it is heard before its picture.
      R"(<gap offset="0s" duration="2s"><asset-clip ref="r2" name="c" lane="-1" offset="1s" start="1/2s" duration="1/2s" audioStart="1/4s" audioDuration="3/4s"/></gap>)",
  };
  for (const std::string& spine : spines) {
    testkit::write_text(file("split.fcpxml"), kit::timeline(asset, spine));
    const auto r = run("audio_synth", {file("split.fcpxml").string(), file("mix.wav").string()});
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_EQ(r.out, "{\"fallback\": true, \"reason\": \"분할 편집 audioStart/audioDuration: FCP export 필요\"}\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(file("mix.wav")));
  }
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

// Without /proc (a chroot, a minimal container) the graph, the parts and
// the mix are made, handed to ffmpeg and appended through the output's
// folder held open all the same: the mix is the one a run with /proc
// writes, byte for byte, in one window and in several, and no temporary
// is left beside it.
TEST_F(AudioSynthCli, MixesWithoutProc) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (a mount namespace without /proc)";
  std::string spine;
  for (int i = 0; i < 100; ++i)
    spine += "<asset-clip ref=\"r2\" name=\"clip\" offset=\"" + std::to_string(i) + "/100s\" duration=\"1/100s\"/>\n";
  testkit::write_text(file("windows.fcpxml"), kit::timeline(kit::audio_asset("r2", file("tone.wav")), spine));
  for (const fs::path& timeline : {timeline_path(), file("windows.fcpxml")}) {
    SCOPED_TRACE(timeline.filename().string());
    const auto with_proc = run("audio_synth", {timeline.string(), file("with.wav").string()});
    ASSERT_EQ(with_proc.exit_code, 0) << with_proc.err;
    std::string why;
    const std::optional<core::ProcessResult> without = testkit::run_without_proc(
        [&] {
          return run("audio_synth", {timeline.string(), file("without.wav").string()});
        },
        why);
    if (!without) GTEST_SKIP() << why;
    EXPECT_EQ(without->exit_code, 0) << without->err;
    EXPECT_EQ(without->err, "");
    EXPECT_EQ(testkit::read_text(file("without.wav")), testkit::read_text(file("with.wav")));
    for (const auto& entry : fs::directory_iterator(scratch()))
      EXPECT_NE(entry.path().filename().string().rfind(".", 0), 0u) << entry.path();
  }
}

TEST_F(AudioSynthCli, AFailedWindowLeavesNothingBehind) {
  // 100 clips: two windows; the real ffmpeg writes the first, the second's
  // raw part fails.
  const fs::path bin = scratch() / "bin";
  fs::create_directories(bin);
  fs::create_symlink("/usr/bin/ffprobe", bin / "ffprobe");
  testkit::write_script(bin / "ffmpeg",
                        "case \" $* \" in *' -f s16le '*) printf 'window' >&2; exit 5;; esac\n"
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

// A drive that keeps no owners or modes of its own, as an exFAT disk
// mounted for everyone (umask=000: editors share external drives between
// machines) and a network share showing one owner are: every file and
// folder shows as the mount's owner's with mode 0777. Either a real exFAT
// file system in an image on a loop device (exfat-fuse), or a FUSE mount
// (bindfs) of a folder that shows it so. It is unmounted (and the loop
// device let go) when the object goes. Mounting needs root and FUSE, and
// the exFAT one a loop device: why_not says why it could not be had here.
// A step that fails for no such reason is the test's failure: `failure`.
enum class DriveKind { exfat, bindfs };

class DriveWithoutOwners {
 public:
  DriveWithoutOwners(DriveKind kind, const fs::path& under, const fs::path& at, uid_t owner, gid_t group) : at_(at) {
    if (::geteuid() != 0) {
      why_not_ = "needs root (mounts a FUSE file system)";
      return;
    }
    const bool exfat = kind == DriveKind::exfat;
    const std::vector<const char*> programs =
        exfat ? std::vector<const char*>{"mkfs.exfat", "losetup", "mount.exfat-fuse", "fusermount"}
              : std::vector<const char*>{"bindfs", "fusermount"};
    for (const char* program : programs) {
      if (!core::which(program)) {
        why_not_ = std::string("needs ") + program +
                   (exfat ? " (the Debian packages exfatprogs and exfat-fuse, which scripts/install-deps installs)"
                          : " (the Debian package bindfs, which scripts/install-deps installs)");
        return;
      }
    }
    // No package gives the device: the kernel does, or a container's
    // runtime hands it in.
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_not_ = std::string("needs FUSE: /dev/fuse cannot be opened here (") + std::strerror(errno) +
                 "); the kernel's fuse module makes it (modprobe fuse), and a container must be given the device "
                 "(docker run --device /dev/fuse)";
      return;
    }
    fs::create_directories(at);
    core::ProcessResult r;
    if (exfat) {
      const fs::path image = under.string() + ".img";
      testkit::write_text(image, "");
      fs::resize_file(image, 16 << 20);
      r = core::run_process({"mkfs.exfat", image.string()});
      if (r.exit_code != 0) {
        failure_ = "mkfs.exfat could not make an exFAT file system in " + image.string() + ": " + r.err + r.out;
        return;
      }
      r = core::run_process({"losetup", "--find", "--show", image.string()});
      if (r.exit_code != 0) {
        why_not_ = "no loop device for the exFAT image here: " + r.err.substr(0, r.err.find_last_not_of('\n') + 1);
        return;
      }
      loop_ = r.out.substr(0, r.out.find('\n'));
      std::string options = "umask=000";
      if (owner != 0) options += ",uid=" + std::to_string(owner) + ",gid=" + std::to_string(group);
      r = core::run_process({"mount.exfat-fuse", "-o", options, loop_, at.string()});
    } else {
      fs::create_directories(under);
      r = core::run_process({"bindfs", "-u", std::to_string(owner), "-g", std::to_string(group), "-p", "0777",
                             "--chmod-ignore", "--chown-ignore", under.string(), at.string()});
    }
    if (r.exit_code != 0) why_not_ = std::string(exfat ? "exfat-fuse" : "bindfs") + " could not mount here: " + r.err;
    mounted_ = r.exit_code == 0;
  }
  ~DriveWithoutOwners() {
    if (mounted_) core::run_process({"fusermount", "-u", at_.string()});
    if (!loop_.empty()) core::run_process({"losetup", "-d", loop_});
  }
  DriveWithoutOwners(const DriveWithoutOwners&) = delete;
  DriveWithoutOwners& operator=(const DriveWithoutOwners&) = delete;
  const std::optional<std::string>& why_not() const { return why_not_; }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  fs::path at_;
  std::string loop_;  // the exFAT image's loop device
  bool mounted_ = false;
  std::optional<std::string> why_not_;
  std::optional<std::string> failure_;
};

// On such a drive the folder of the run's own shows the mount's owner and
// 0777, not the user's 0700, and nothing there tells a teammate's hand from
// the user's: the mix is written there as every other tool writes there,
// with no word of another account, whoever runs it (root, or another
// account on a drive mounted for everyone, or with that account's uid), and
// a mix that fails leaves nothing behind there either.
void AudioSynthCli::mix_on_drives_without_owners(DriveKind kind) {
  constexpr uid_t NOBODY = 65534;
  // The timeline, the stand-in and the drives lie where the other account
  // reaches them whatever folder TMPDIR names, by paths short enough for
  // mkfs.exfat, which cuts an image's path short (from 300 bytes) and then
  // opens nothing.
  const testkit::ReachableTempDir reachable;
  ::chmod(reachable.path().c_str(), 0755);
  write_tone_timeline(reachable.path());
  const fs::path timeline = reachable / "timeline.fcpxml";
  for (const char* readable : {"tone.wav", "timeline.fcpxml"}) ::chmod((reachable / readable).c_str(), 0644);
  // A stand-in ffmpeg that fails once the mix is under way.
  const fs::path failing = reachable / "failing";
  fs::create_directories(failing);
  fs::create_symlink("/usr/bin/ffprobe", failing / "ffprobe");
  testkit::write_script(failing / "ffmpeg",
                        "case \"$*\" in *-version*) exec /usr/bin/ffmpeg \"$@\";; esac\nprintf 'full' >&2; exit 1\n");
  for (const fs::path& open : {failing, failing / "ffmpeg"}) ::chmod(open.c_str(), 0755);
  // The mix as it is written anywhere else.
  const fs::path reference = file("reference.wav");
  ASSERT_EQ(run("audio_synth", {timeline.string(), reference.string()}).exit_code, 0);
  struct Row {
    const char* what;
    uid_t runs_as;
    uid_t owner;  // whom the drive shows as every file's owner
  };
  const Row rows[] = {
      {"root, a drive mounted for everyone", 0, 0},
      {"another account, a drive mounted for everyone", NOBODY, 0},
      {"another account, a drive mounted with its uid", NOBODY, NOBODY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = std::to_string(row.runs_as) + "-" + std::to_string(row.owner);
    const DriveWithoutOwners drive(kind, reachable / ("under-" + name), reachable / ("drive-" + name), row.owner,
                                   row.owner);
    if (drive.failure()) FAIL() << *drive.failure();
    if (drive.why_not()) GTEST_SKIP() << *drive.why_not();
    auto audio_synth = [&](const fs::path& out, const std::string& path) {
      core::ProcessOptions opts;
      opts.env = {{"PATH", path}, {"HOME", reachable.path().string()}};
      std::vector<std::string> argv{testkit::bin_path("audio_synth").string(), timeline.string(), out.string()};
      return row.runs_as == 0 ? core::run_process(argv, opts) : testkit::run_as({row.runs_as, row.runs_as}, argv, opts);
    };
    const fs::path mix = reachable / ("drive-" + name) / "mix";
    const auto r = audio_synth(mix / "out.wav", "/usr/bin:/bin");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testkit::names_in(mix), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(testkit::read_text(mix / "out.wav"), testkit::read_text(reference));
    const auto failed = audio_synth(mix / "again.wav", failing.string() + ":/usr/bin:/bin");
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err, "[ERROR] ffmpeg 실패(1): full\n");
    EXPECT_EQ(testkit::names_in(mix), std::vector<std::string>{"out.wav"}) << "left behind";
  }
}

TEST_F(AudioSynthCli, AMixOnAnExfatDriveMountedForEveryoneIsWrittenThere) {
  mix_on_drives_without_owners(DriveKind::exfat);
}

TEST_F(AudioSynthCli, AMixOnADriveThatKeepsNoOwnersIsWrittenThere) { mix_on_drives_without_owners(DriveKind::bindfs); }

TEST_F(AudioSynthCli, TheGraphOptionIsSpelledForTheFfmpegFound) {
  // A stand-in that reports a version, notes each spelling it is given,
  // refuses the old one where newer releases may, and hands the rest to
  // the real ffmpeg (which knows only the old spelling).
  std::string long_spine;
  for (int i = 0; i < 100; ++i)
    long_spine +=
        "<asset-clip ref=\"r2\" name=\"clip\" offset=\"" + std::to_string(i) + "/100s\" duration=\"1/100s\"/>\n";
  testkit::write_text(file("windows.fcpxml"), kit::timeline(kit::audio_asset("r2", file("tone.wav")), long_spine));
  struct Case {
    const char* what;
    const char* version;
    bool refuses_old;
    fs::path timeline;
    std::vector<std::string> spellings;  // as the runs used them; "..." for any more of the last
  };
  // clang-format off
  const Case cases[] = {
      {"a release from 7.0 on", "ffmpeg version 7.1.1 Copyright (c) 2000-2025 the FFmpeg developers", true,
       timeline_path(), {"new"}},
      {"an older release", "ffmpeg version 6.1.1-3ubuntu5 Copyright (c) 2000-2023 the FFmpeg developers", false,
       timeline_path(), {"old"}},
      {"a development build that refuses the old spelling", "ffmpeg version N-118448-g43a69886b2 Copyright", true,
       timeline_path(), {"old", "new"}},
      {"windows of a release from 7.0 on", "ffmpeg version n7.0 Copyright", true, file("windows.fcpxml"),
       {"new", "new", "..."}},
  };
  // clang-format on
  const std::string stand_in = R"(if [ "$*" = -version ]; then echo "$FAKE_VERSION"; exit 0; fi
for a do
  shift
  case $a in
  -filter_complex_script)
    echo old >> "$SPELLINGS"
    if [ -n "$REFUSE_OLD" ]; then echo "Unrecognized option 'filter_complex_script'." >&2; exit 8; fi;;
  -/filter_complex) echo new >> "$SPELLINGS"; a=-filter_complex_script;;
  esac
  set -- "$@" "$a"
done
exec /usr/bin/ffmpeg "$@"
)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path bin = scratch() / ("bin-" + std::to_string(&c - cases));
    fs::create_directories(bin);
    fs::create_symlink("/usr/bin/ffprobe", bin / "ffprobe");
    const std::string log = (bin / "spellings").string();
    testkit::write_script(bin / "ffmpeg", stand_in);
    core::ProcessOptions opts;
    opts.env.emplace_back("PATH", bin.string() + ":/usr/bin:/bin");
    opts.env.emplace_back("FAKE_VERSION", c.version);
    opts.env.emplace_back("SPELLINGS", log);
    opts.env.emplace_back("REFUSE_OLD", c.refuses_old ? "1" : "");
    const auto r = run("audio_synth", {c.timeline.string(), file("mix.wav").string()}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("{\"fallback\": false", 0), 0u) << r.out;
    EXPECT_EQ(kit::read_mono(file("mix.wav")).size(), c.timeline == timeline_path() ? 96000u : 48000u);
    std::vector<std::string> used;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) used.push_back(line);
    std::vector<std::string> want = c.spellings;
    if (want.back() == "...") {
      want.pop_back();
      while (used.size() > want.size() && used.back() == want.back()) used.pop_back();
    }
    EXPECT_EQ(used, want);
  }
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
  testkit::write_text(file("fifo.fcpxml"), kit::timeline(kit::audio_asset("r2", file("fifo")),
                                                         R"(<asset-clip ref="r2" offset="0s" duration="1s"/>)"));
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
    testkit::write_script(bin / program, "touch " + testkit::shell_word(file("started").string()) + "\nexit 1\n");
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
  // A windowed mix keeps its parts in a work folder: the test's own.
  core::ProcessOptions opts;
  testkit::give_work_folder(opts, work_folder());
  const auto r = core::run_process({"prlimit", "--nofile=1024:", testkit::bin_path("audio_synth").string(),
                                    file("long.fcpxml").string(), file("mix.wav").string()},
                                   opts);
  EXPECT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(r.out, "{\"fallback\": false, \"clips\": 3000, \"total_duration_sec\": 30.0, \"out\": \"" +
                       in_answer(file("mix.wav").string()) + "\"}\n");
  const std::vector<double> x = kit::read_mono(file("mix.wav"));
  ASSERT_EQ(x.size(), 30u * 48000u);
  // Sound to the end: the last clip is in its place.
  double last = 0;
  for (std::size_t i = x.size() - 400; i < x.size(); ++i) last = std::max(last, std::abs(x[i]));
  EXPECT_GT(last, 0.2 * 0.25 * 32768);
}

}  // namespace
}  // namespace quillomark::audio_synth
