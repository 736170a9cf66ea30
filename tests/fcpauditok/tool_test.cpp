// fcpauditok run end to end on generated videos: the report, the timeline,
// the temporary WAV, and what it refuses.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "core/work_folder.hpp"
#include "core/xml.hpp"
#include "fcpauditok/fcpauditok.hpp"
#include "hostile_kit.hpp"
#include "testkit.hpp"

namespace quillomark::fcpauditok {
namespace {

namespace fs = std::filesystem;
using testkit::lines_of;

class Fcpauditok : public testkit::ToolTest {
 protected:
  // A small test-pattern video whose sound is `audio_filter` applied to
  // the given inputs (or silence).
  void make_video(const fs::path& path, double seconds, const std::vector<std::string>& audio_inputs = {},
                  const std::string& audio_filter = "") {
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "testsrc=size=160x120:rate=30:duration=" + std::to_string(seconds)};
    if (audio_inputs.empty()) {
      args.insert(args.end(), {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-map", "0:v", "-map", "1:a"});
    } else {
      for (const std::string& input : audio_inputs) args.insert(args.end(), {"-i", input});
      args.insert(args.end(), {"-filter_complex", audio_filter, "-map", "0:v", "-map", "[a]"});
    }
    args.insert(args.end(), {"-t", std::to_string(seconds), "-c:v", "mpeg4", "-c:a", "aac", "-ar", "48000", "-ac",
                             "2", path.string()});
    testkit::ffmpeg(args);
  }

  // 8 s of test pattern with two spoken phrases, at 1.0 s and 4.5 s, made
  // at `v`. Speech that could not be made stops the test (the caller's
  // ASSERT_NO_FATAL_FAILURE): there is no video to cut without it.
  void make_speech_video(fs::path& v) {
    v = file("interview take.mp4");
    for (const auto& [name, text] : {std::pair{"s1.wav", "안녕하세요 여러분"}, {"s2.wav", "끝까지 들어 주셔서 감사합니다"}}) {
      const auto r = testkit::speak(file(name), text);
      ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    ASSERT_NO_FATAL_FAILURE(make_video(v, 8, {file("s1.wav").string(), file("s2.wav").string()},
                                       "[1:a]adelay=1000:all=1[x];[2:a]adelay=4500:all=1[y];"
                                       "[x][y]amix=inputs=2:normalize=0:duration=longest,apad,atrim=end=8[a]"));
  }

  // The temporary WAV named in the report line after the extraction line.
  static std::optional<fs::path> temporary_wav(const std::string& out) {
    for (const std::string& line : lines_of(out))
      if (line.rfind("  -> /", 0) == 0) return fs::path(line.substr(5));
    return std::nullopt;
  }
};

TEST_F(Fcpauditok, SpeechVideoBecomesAValidSilenceCutTimeline) {
  fs::path video;
  ASSERT_NO_FATAL_FAILURE(make_speech_video(video));
  const fs::path out = file("cut.fcpxml");
  const auto r = run("fcpauditok", {"-i", video.string(), "-o", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testkit::fcpxml_dtd_errors(out, "1.11"), "");

  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 13u) << r.out;
  EXPECT_EQ(lines[0], "입력: " + video.string());
  EXPECT_EQ(lines[1], "출력: " + out.string());
  EXPECT_EQ(lines[2], "오디오 추출 중... ([len=18])");
  ASSERT_EQ(lines[3].rfind("  -> " + work_folder().string() + "/quillomark_audio_", 0), 0u) << lines[3];
  EXPECT_TRUE(lines[3].ends_with(".wav")) << lines[3];
  EXPECT_EQ(lines[4], "전체 길이: 8.00초");
  EXPECT_EQ(lines[5], "묵음 감지 중...");
  EXPECT_EQ(lines[7], "FCPXML 생성: " + out.string());
  EXPECT_EQ(lines[12], "프레임 정렬: OK (1001 배수)");

  // The clip count of the report is the document's.
  const auto doc = core::parse_xml_file(out);
  xmlNode* root = core::root_element(doc.get());
  const auto clips = core::descendants(root, "asset-clip");
  EXPECT_GE(clips.size(), 2u);
  EXPECT_EQ(lines[11], "클립: " + std::to_string(clips.size()) + "개");
  EXPECT_EQ(lines[6], "  -> 감지된 음성 구간: " + std::to_string(clips.size()) + "개");
  // The first phrase starts 1 s in (30 frames, give or take a window).
  const std::string first_start = core::get_attr(clips[0], "start").value_or("");
  const long long start_ticks = std::stoll(first_start.substr(0, first_start.find('/')));
  EXPECT_NEAR(static_cast<double>(start_ticks) / 30000.0, 1.0, 0.1);

  xmlNode* asset = core::first_descendant(root, "asset");
  EXPECT_EQ(core::get_attr(asset, "name"), "interview take");
  EXPECT_EQ(core::get_attr(core::first_child_element(asset, "media-rep"), "src"),
            testkit::file_uri(video.parent_path()) + "/interview%20take.mp4");
  const std::string project = core::get_attr(core::first_descendant(root, "project"), "name").value_or("");
  EXPECT_TRUE(std::regex_match(project, std::regex("interview take_silence_cut_[0-9]{4}_[0-9]{6}"))) << project;
  EXPECT_EQ(lines[8], "프로젝트: [len=" + std::to_string(core::cp_len(project)) + "]");

  const auto wav = temporary_wav(r.out);
  ASSERT_TRUE(wav);
  EXPECT_FALSE(fs::exists(*wav)) << "temporary WAV left behind";
}

// 75.5 s of 16 kHz sound with a tone over 5-35 s and 35.2-65.2 s and a
// 0.2 s blip at 70 s, as the extraction leaves it (50 ms windows: 100-699,
// 704-1303 and 1400-1403). Defaults cut the first 60 s of tone at 30 s
// each (1798 frames: the report's own example), drop the blip and keep the
// 0.2 s pause between the two. Each option, as given, changes that.
TEST_F(Fcpauditok, TheReportsFiguresAndTheDetectorsSettings) {
  const fs::path video = file("talk.wav");
  testkit::write_wav16(video, 16000, 1, testkit::designed_audio(16000, 1, 75.5, {{5.0, 35.0}, {35.2, 65.2}, {70.0, 70.2}}));
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> report;  // the lines after the detection line; empty: no voice
    int regions;
  };
  const std::vector<std::string> two_halves = {"총 음성: 59.99초 (원본 75.50초 대비 79.5%)", "절약: 15.51초", "클립: 2개"};
  const Case cases[] = {
      {{}, two_halves, 2},
      // The blip is long enough: 6 more frames (0.2 s).
      {{"--min-dur", "0.1"}, {"총 음성: 60.19초 (원본 75.50초 대비 79.7%)", "절약: 15.31초", "클립: 3개"}, 3},
      // Room for both tones and the pause inside: one region of 60.2 s.
      {{"--max-dur", "61"}, {"총 음성: 60.19초 (원본 75.50초 대비 79.7%)", "절약: 15.31초", "클립: 1개"}, 1},
      // ... split at the pause when it is longer than the silence allowed.
      {{"--max-dur", "61", "--max-silence", "0.1"}, two_halves, 2},
      // The tone (about 72.5 dB) is below the threshold: no voice.
      {{"--threshold", "80"}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    const fs::path out = file("cut.fcpxml");
    fs::remove(out);
    std::vector<std::string> args = {"-i", video.string(), "-o", out.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = run("fcpauditok", args);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 7u) << r.out << r.err;
    EXPECT_EQ(lines[4], "전체 길이: 75.50초");
    EXPECT_EQ(lines[6], "  -> 감지된 음성 구간: " + std::to_string(c.regions) + "개");
    if (c.report.empty()) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(lines.back(), "에러: 음성 구간을 찾지 못함. --threshold 값을 낮춰보기");
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_EQ(lines.size(), 13u) << r.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 9, lines.begin() + 12), c.report);
    EXPECT_EQ(testkit::fcpxml_dtd_errors(out, "1.11"), "");
  }
}

// The temporary WAV goes into the work folder, which the run never makes:
// without it the run fails before any child starts and leaves nothing.
TEST_F(Fcpauditok, AMissingWorkFolderEndsTheRun) {
  const fs::path video = file("talk.wav");
  testkit::write_wav16(video, 16000, 1, testkit::designed_audio(16000, 1, 2.0, {{0.5, 1.5}}));
  Environment environment = current_environment();
  environment.work_folder = file("work");
  Options options;
  options.video = video.string();
  options.output = file("cut.fcpxml").string();
  testing::internal::CaptureStdout();
  try {
    fcpauditok::run_in(options, environment);
    ADD_FAILURE() << "the run went on without its work folder";
  } catch (...) {
    EXPECT_EQ(to_failure(std::current_exception()).exit_code(), 1);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("오디오 추출 중"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(file("work")));
  EXPECT_FALSE(fs::exists(file("cut.fcpxml")));
}

// Without --output the timeline goes to the work folder the variable
// names; a folder the tool must not use is refused before any child runs.
TEST_F(Fcpauditok, TheWorkFolderVariableNamesWhereTheRunWorks) {
  const fs::path video = file("talk.wav");
  testkit::write_wav16(video, 16000, 1, testkit::designed_audio(16000, 1, 3.0, {{0.5, 2.0}}));
  const auto r = run("fcpauditok", {"-i", video.string()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const fs::path timeline = work_folder() / "quillomark_silence_cut.fcpxml";
  EXPECT_NE(r.out.find("\nFCPXML 생성: " + timeline.string() + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(testkit::fcpxml_dtd_errors(timeline, "1.11"), "");

  const fs::path dir = file("work folders");
  for (const testkit::RefusedWorkFolder& row : testkit::make_refused_work_folders(dir)) {
    SCOPED_TRACE(row.what);
    core::ProcessOptions opts;
    opts.env.push_back({std::string(core::WORK_FOLDER_VARIABLE), row.folder});
    opts.cwd = dir;
    const auto refused = run("fcpauditok", {"-i", video.string()}, opts);
    EXPECT_EQ(refused.exit_code, 1) << refused.err;
    EXPECT_EQ(refused.err, "[ERROR] " + row.message + row.folder + row.way_on + "\n");
    EXPECT_EQ(refused.out.find("오디오 추출 중"), std::string::npos) << refused.out;
    testkit::expect_nothing_behind(row);
  }
}

// What a run leaves in the work folder is the user's alone (0600, no ACL
// of its own), however the folder is shared: under a desktop's umask of
// 002, with a default ACL whose mask takes another account's write away,
// over a timeline an earlier run left writable by the group, and for a
// timeline the output names in the work folder by another path.
TEST_F(Fcpauditok, WhatItLeavesInTheWorkFolderIsTheUsersAlone) {
  const fs::path video = file("talk.wav");
  testkit::write_wav16(video, 16000, 1, testkit::designed_audio(16000, 1, 3.0, {{0.5, 2.0}}));
  core::private_work_folder(work_folder(), true);
  const fs::path timeline = work_folder() / "quillomark_silence_cut.fcpxml";
  testkit::write_text(timeline, "an earlier run's");
  fs::permissions(timeline, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write | fs::perms::others_read);
  const std::string another = std::to_string(::geteuid() == 65534 ? 65533 : 65534);
  const bool acl =
      core::which("setfacl") &&
      core::run_process({"setfacl", "-m", "d:u:" + another + ":rwx,d:m::rx", work_folder().string()}).exit_code == 0;
  if (!acl) std::printf("[ SKIPPED ] the default ACL: needs setfacl and a temporary folder that keeps ACLs\n");
  fs::create_directory_symlink(work_folder(), file("work link"));

  const mode_t before = ::umask(002);
  const auto by_default = run("fcpauditok", {"-i", video.string(), "--keep-audio"});
  const auto named = run("fcpauditok", {"-i", video.string(), "-o", (file("work link") / "named.fcpxml").string()});
  ::umask(before);
  ASSERT_EQ(by_default.exit_code, 0) << by_default.out << by_default.err;
  ASSERT_EQ(named.exit_code, 0) << named.out << named.err;
  const std::optional<fs::path> wav = temporary_wav(by_default.out);
  ASSERT_TRUE(wav);
  for (const fs::path& left : {timeline, *wav, work_folder() / "named.fcpxml"}) {
    SCOPED_TRACE(left);
    struct stat st {};
    ASSERT_EQ(::stat(left.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_LT(::getxattr(left.c_str(), "system.posix_acl_access", nullptr, 0), 0) << "an ACL of its own";
  }
  EXPECT_EQ(testkit::fcpxml_dtd_errors(timeline, "1.11"), "");
}

// A missing output folder is made, as every tool makes one: as any new
// folder outside the work folder, the user's alone (0700) below it, where
// the timeline is the user's alone too.
TEST_F(Fcpauditok, AMissingOutputFolderIsMade) {
  const fs::path video = file("talk.wav");
  testkit::write_wav16(video, 16000, 1, testkit::designed_audio(16000, 1, 3.0, {{0.5, 2.0}}));
  expect_missing_output_folders_made(
      "cut.fcpxml",
      [&](const fs::path& output) {
        return run("fcpauditok", {"-i", video.string(), "-o", output.string()});
      },
      [](const fs::path& output) { EXPECT_EQ(testkit::fcpxml_dtd_errors(output, "1.11"), ""); });
}

TEST_F(Fcpauditok, KeepAudioKeepsTheTemporaryWav) {
  // A steady tone: one long region.
  const fs::path v = file("tone.mp4");
  testkit::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30:duration=2", "-f", "lavfi", "-i",
                   "sine=f=440:r=48000:d=2", "-c:v", "mpeg4", "-c:a", "aac", v.string()});
  const auto r = run("fcpauditok", {"--video", v.string(), "--output", file("cut.fcpxml").string(), "--keep-audio"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto wav = temporary_wav(r.out);
  ASSERT_TRUE(wav);
  EXPECT_TRUE(fs::is_regular_file(*wav));
  fs::remove(*wav);
}

TEST_F(Fcpauditok, SilenceOnlyIsNoTimeline) {
  // The video lies in the home folder and is named with "~".
  make_video(home() / "silent.mp4", 3);
  const auto r = run("fcpauditok", {"--video", "~/silent.mp4", "--output", file("cut.fcpxml").string()});
  EXPECT_EQ(r.exit_code, 1);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines.front(), "입력: " + (home() / "silent.mp4").string());
  EXPECT_EQ(lines[lines.size() - 2], "  -> 감지된 음성 구간: 0개");
  EXPECT_EQ(lines.back(), "에러: 음성 구간을 찾지 못함. --threshold 값을 낮춰보기");
  EXPECT_FALSE(fs::exists(file("cut.fcpxml")));
  const auto wav = temporary_wav(r.out);
  ASSERT_TRUE(wav);
  EXPECT_FALSE(fs::exists(*wav));
}

// The work folder renamed and replaced by a link to another account's
// folder once the extracted WAV exists (here: as ffmpeg starts), with /proc
// and without it (a chroot, a minimal container): ffmpeg writes the user's
// audio into the folder the run holds, ffprobe and the detection read it
// there, and nothing of the run lands in the other folder.
TEST_F(Fcpauditok, AWorkFolderSwappedDuringTheRunSendsTheAudioNowhereElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (another account's folder; a namespace without /proc)";
  fs::path video;
  ASSERT_NO_FATAL_FAILURE(make_speech_video(video));
  const fs::path work = work_folder();
  core::private_work_folder(work, true);
  const fs::path moved = work.string() + ".moved";
  const fs::path other = scratch() / "other";
  ASSERT_EQ(::mkdir(other.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(other.c_str(), 0777), 0);
  ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
  const fs::path bin = scratch() / "bin";
  fs::create_directories(bin);
  const std::string held = testkit::shell_word(work.string());
  testkit::write_script(
      bin / "ffmpeg", "[ -L " + held + " ] || { mv " + held + " " + testkit::shell_word(moved.string()) + " && ln -s " +
                          testkit::shell_word(other.string()) + " " + held + "; }\nexec /usr/bin/ffmpeg \"$@\"\n");
  testkit::write_script(bin / "ffprobe", "exec /usr/bin/ffprobe \"$@\"\n");
  core::ProcessOptions opts;
  opts.env.emplace_back("PATH", bin.string() + ":/usr/bin:/bin");
  const fs::path out = file("cut.fcpxml");
  for (const bool with_proc : {true, false}) {
    SCOPED_TRACE(with_proc ? "with /proc" : "without /proc");
    std::optional<core::ProcessResult> r;
    auto cut = [&] { return run("fcpauditok", {"-i", video.string(), "-o", out.string()}, opts); };
    if (with_proc) {
      r = cut();
    } else {
      std::string why;
      r = testkit::run_without_proc(cut, why);
      if (!r) GTEST_SKIP() << why;
    }
    EXPECT_EQ(r->exit_code, 0) << r->out << r->err;
    EXPECT_TRUE(fs::exists(out));
    EXPECT_TRUE(fs::is_empty(other)) << fs::directory_iterator(other)->path();
    ASSERT_TRUE(fs::is_symlink(work));
    EXPECT_TRUE(fs::is_empty(moved));
    fs::remove(work);
    fs::rename(moved, work);
    fs::remove(out);
  }
}

TEST_F(Fcpauditok, FailingProgramsEndTheRunAndTheTemporaryWavGoes) {
  make_video(file("v.mp4"), 2);
  // ffmpeg wrapped so that the WAV it was given is known even when it fails.
  const fs::path bin = scratch() / "bin";
  fs::create_directories(bin);
  const fs::path record = file("wav-given-to-ffmpeg");
  // ffmpeg names its input in its report: a line break in the folder's
  // name must not make a line of its own there.
  const fs::path odd_folder = scratch() / "in\n[DONE] FCPXML 생성: fake.fcpxml";
  fs::create_directories(odd_folder);
  fs::copy_file(file("v.mp4"), odd_folder / "v.mp4");
  struct Case {
    const char* what;
    std::string ffmpeg_body, ffprobe_body;
    std::string err_start;
    std::optional<fs::path> video = std::nullopt;  // v.mp4 of the scratch folder
  };
  // The WAV as ffmpeg reaches it: a path through the work folder the tool
  // holds open, resolved to where that folder is.
  const std::string real_ffmpeg =
      "for a; do last=$a; done\ncase \"$last\" in /proc/self/fd/*/*) last=\"$(cd \"${last%/*}\" && pwd "
      "-P)/${last##*/}\" "
      ";; esac\nprintf '%s\\n' \"$last\" > " +
      testkit::shell_word(record.string()) + "\n";
  const Case cases[] = {
      {"ffmpeg fails", real_ffmpeg + "exit 9\n", "exec /usr/bin/ffprobe \"$@\"\n", "[ERROR] 명령 '"},
      {"no audio at all", real_ffmpeg + "exec /usr/bin/ffmpeg \"$@\"\n", "echo 0\n",
       "[ERROR] 추출한 오디오의 길이가 0초임"},
      {"length not a number", real_ffmpeg + "exec /usr/bin/ffmpeg \"$@\"\n", "echo N/A\n",
       "[ERROR] ffprobe가 알려 준 길이가 숫자가 아님: 'N/A'"},
      {"length NaN", real_ffmpeg + "exec /usr/bin/ffmpeg \"$@\"\n", "echo nan\n",
       "[ERROR] ffprobe가 알려 준 길이가 숫자가 아님: 'nan'"},
      {"ffprobe fails", real_ffmpeg + "exec /usr/bin/ffmpeg \"$@\"\n", "echo broken >&2\nexit 3\n", "[ERROR] 명령 '"},
      {"ffmpeg fails naming a path with a line break",
       real_ffmpeg + "printf '%s: Invalid data found\\n' \"$3\" >&2\nexit 1\n", "exec /usr/bin/ffprobe \"$@\"\n",
       "[ERROR] 명령 '", odd_folder / "v.mp4"},
  };
  for (const Case& c : cases) {
    testkit::write_script(bin / "ffmpeg", c.ffmpeg_body);
    testkit::write_script(bin / "ffprobe", c.ffprobe_body);
    fs::remove(record);
    core::ProcessOptions opts;
    opts.env.emplace_back("PATH", bin.string());
    const fs::path video = c.video.value_or(file("v.mp4"));
    const auto r = run("fcpauditok", {"-i", video.string(), "-o", file("cut.fcpxml").string()}, opts);
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << c.what << ": " << r.err;
    for (const std::string& line : lines_of(r.out + r.err))
      EXPECT_NE(line.rfind("[DONE]", 0), 0u) << c.what << ": " << line;
    EXPECT_FALSE(fs::exists(file("cut.fcpxml"))) << c.what;
    ASSERT_TRUE(fs::exists(record)) << c.what;
    const fs::path wav = core::strip(testkit::read_text(record));
    EXPECT_EQ(wav.parent_path(), work_folder()) << c.what;
    EXPECT_FALSE(fs::exists(wav)) << c.what << ": temporary WAV left behind";
  }
}

TEST_F(Fcpauditok, ABundleWithoutItsFfprobeIsADamagedInstallation) {
  make_video(file("v.mp4"), 2);
  const fs::path contents = scratch() / "Quillomark.app" / "Contents";
  fs::create_directories(contents / "MacOS");
  fs::create_directories(contents / "bin");
  fs::copy_file(testkit::bin_path("fcpauditok"), contents / "MacOS" / "fcpauditok");
  fs::permissions(contents / "MacOS" / "fcpauditok", fs::perms::owner_all);
  fs::create_symlink("/usr/bin/ffmpeg", contents / "bin" / "ffmpeg");
  core::ProcessOptions opts{.timeout = testkit::TOOL_TIMEOUT};
  testkit::give_work_folder(opts, work_folder());
  const auto r = core::run_process(
      {(contents / "MacOS" / "fcpauditok").string(), "-i", file("v.mp4").string(), "-o", file("cut.fcpxml").string()},
      opts);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "[ERROR] Quillomark 앱 설치가 손상되었습니다 (ffprobe 누락). 앱을 재설치하세요.\n");
  // The audio was extracted (with the bundle's ffmpeg) before ffprobe was looked for.
  const auto wav = temporary_wav(r.out);
  ASSERT_TRUE(wav) << r.out;
  EXPECT_FALSE(fs::exists(*wav));
  EXPECT_FALSE(fs::exists(file("cut.fcpxml")));
}

TEST_F(Fcpauditok, InputsItRefusesBeforeAnyWork) {
  testkit::make_fifo(file("fifo.mp4"));
  fs::create_directory(file("folder.mp4"));
  testkit::write_text(file("take\x01.mp4"), "not read");
  testkit::write_text(file("take\xff.mp4"), "not read");
  // A name holding a line break would forge a line of the report.
  const std::string forged = "\n[DONE] FCPXML 생성: fake.fcpxml";
  const std::string shown = "\\n[DONE] FCPXML 생성: fake.fcpxml";
  testkit::write_text(file("take\x01" + forged), "not read");
  fs::create_directory(file("folder" + forged));
  struct Case {
    const char* what;
    fs::path video;
    std::string line;
  };
  std::vector<Case> cases = {
      {"missing", file("missing.mp4"), "에러: 영상 파일을 찾을 수 없음: " + file("missing.mp4").string()},
      {"empty", "", "에러: 영상 파일을 찾을 수 없음: "},  // names no file, not even the current folder
      {"folder", file("folder.mp4"), "에러: 파일이 아님: " + file("folder.mp4").string()},
      {"FIFO", file("fifo.mp4"), "에러: 파일이 아님: " + file("fifo.mp4").string()},
      {"control character in the name", file("take\x01.mp4"),
       "에러: 파일 이름: XML에 쓸 수 없는 문자가 있음: " + file("take\\x01.mp4").string()},
      {"missing, a line break in the name", file("missing" + forged),
       "에러: 영상 파일을 찾을 수 없음: " + file("missing" + shown).string()},
      {"a folder, a line break in the name", file("folder" + forged),
       "에러: 파일이 아님: " + file("folder" + shown).string()},
      {"a line break in a name the timeline cannot carry", file("take\x01" + forged),
       "에러: 파일 이름: XML에 쓸 수 없는 문자가 있음: " + file("take\\x01" + shown).string()},
      // the byte that is no UTF-8 shown as \xNN, as every status line shows it
      {"name not UTF-8", file("take\xff.mp4"),
       "에러: 파일 이름: UTF-8이 아닌 바이트가 있어 FCPXML에 쓸 수 없음: " + file("take\\xff.mp4").string()},
  };
  if (testkit::make_null_device(file("device.mp4")))
    cases.push_back({"device", file("device.mp4"), "에러: 파일이 아님: " + file("device.mp4").string()});
  for (const Case& c : cases) {
    const auto r = run("fcpauditok", {"--video", c.video.string(), "--output", file("cut.fcpxml").string()});
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_EQ(r.out, c.line + "\n") << c.what;
    EXPECT_EQ(r.err, "") << c.what;
  }
  EXPECT_FALSE(fs::exists(file("cut.fcpxml")));
}

TEST_F(Fcpauditok, OutputsItRefusesAndLeavesUntouched) {
  testkit::write_text(file("v.mp4"), "video bytes");
  testkit::make_fifo(file("fifo"));
  fs::create_directory(file("folder"));
  fs::create_symlink(file("fifo"), file("link-to-fifo"));
  fs::create_symlink(file("v.mp4"), file("link-to-video"));
  fs::create_hard_link(file("v.mp4"), file("hard-link-to-video"));
  std::vector<fs::path> outputs = {file("fifo"), file("folder"), file("link-to-fifo"), file("v.mp4"),
                                   file("link-to-video"), file("hard-link-to-video")};
  if (testkit::make_null_device(file("device"))) outputs.push_back(file("device"));
  std::vector<fs::path> watched = outputs;
  const testkit::UnchangedFiles unchanged(watched);
  for (const fs::path& out : outputs) {
    const auto r = run("fcpauditok", {"-i", file("v.mp4").string(), "-o", out.string()});
    EXPECT_EQ(r.exit_code, 1) << out;
    EXPECT_EQ(r.out, "") << out;
    EXPECT_EQ(r.err.rfind("[ERROR] 출력", 0), 0u) << out << ": " << r.err;
  }
  unchanged.expect_unchanged();
}

TEST_F(Fcpauditok, AStoppedRunEndsItsFfmpegAndLeavesNoTemporaryWav) {
  const fs::path video = file("long talk.wav");
  testkit::write_wav16(video, 16000, 1, testkit::designed_audio(16000, 1, 60.0, {{1.0, 50.0}}));
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    const fs::path bin = file("bin" + std::to_string(sig));
    testkit::write_slow_ffmpeg(bin);
    core::ProcessOptions opts{.env = {{"HOME", home().string()}}};
    testkit::give_work_folder(opts, work_folder());
    const auto stopped = testkit::stop_during_ffmpeg(
        "fcpauditok", {"-i", video.string(), "-o", file("cut.fcpxml").string()}, bin, sig, opts);
    ASSERT_TRUE(stopped.ffmpeg_pid.has_value()) << stopped.result.err;
    EXPECT_FALSE(stopped.result.timed_out);
    EXPECT_EQ(stopped.result.exit_code, -sig) << stopped.result.err;
    EXPECT_FALSE(stopped.ffmpeg_left);
    EXPECT_EQ(stopped.ffmpeg_writes_to.parent_path(), work_folder()) << stopped.ffmpeg_output;
    EXPECT_FALSE(fs::exists(stopped.ffmpeg_writes_to)) << stopped.ffmpeg_writes_to;
    EXPECT_FALSE(fs::exists(file("cut.fcpxml")));
  }
}

// The temporary WAV goes with a stop even after the work folder was
// renamed during the run: it is removed from the folder held.
TEST_F(Fcpauditok, AStopAfterTheWorkFolderMovedStillRemovesTheTemporaryWav) {
  const fs::path video = file("long talk.wav");
  testkit::write_wav16(video, 16000, 1, testkit::designed_audio(16000, 1, 60.0, {{1.0, 50.0}}));
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const fs::path bin = file("bin" + std::to_string(sig));
    testkit::write_slow_ffmpeg(bin);
    const fs::path moved = file("moved" + std::to_string(sig));
    core::ProcessOptions opts{.env = {{"HOME", home().string()}}};
    testkit::give_work_folder(opts, work_folder());
    testkit::expect_stop_after_work_folder_moved(
        "fcpauditok", {"-i", video.string(), "-o", file("cut.fcpxml").string()}, bin, sig, opts, work_folder(), moved);
  }
}

// A work folder renamed during a run and replaced by a link to another
// folder: the run goes on in the folder it checked, and its default
// timeline never replaces the file of that name in the other folder.
TEST_F(Fcpauditok, ASwappedWorkFolderNeverMakesItReplaceAFileOutsideIt) {
  const fs::path video = file("talk.wav");
  testkit::write_wav16(video, 16000, 1, testkit::designed_audio(16000, 1, 3.0, {{0.5, 2.0}}));
  const fs::path bin = file("bin");
  testkit::write_slow_ffmpeg(bin);
  const fs::path victim = file("victim");
  fs::create_directory(victim);
  testkit::write_text(victim / "quillomark_silence_cut.fcpxml", "not yours");
  const fs::path moved = file("moved");
  core::ProcessOptions opts{.env = {{"HOME", home().string()}}};
  testkit::give_work_folder(opts, work_folder());
  const auto swapped = testkit::act_during_ffmpeg(
      "fcpauditok", {"-i", video.string()}, bin,
      [&](pid_t) {
        fs::rename(work_folder(), moved);
        fs::create_directory_symlink(victim, work_folder());
      },
      opts);
  ASSERT_TRUE(swapped.ffmpeg_pid.has_value()) << swapped.result.err;
  ASSERT_EQ(swapped.result.exit_code, 0) << swapped.result.out << swapped.result.err;
  EXPECT_EQ(testkit::read_text(victim / "quillomark_silence_cut.fcpxml"), "not yours");
  EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 1);
  EXPECT_EQ(testkit::fcpxml_dtd_errors(moved / "quillomark_silence_cut.fcpxml", "1.11"), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(moved), fs::directory_iterator()), 1);
  fs::remove(work_folder());
}

// The timeline replaces what the output names: through a link to a file
// (the link stays a link), keeping an existing file's permissions.
TEST_F(Fcpauditok, OutputsAreWrittenThroughLinksWithTheirPermissions) {
  const fs::path video = file("talk.wav");
  testkit::write_wav16(video, 16000, 1, testkit::designed_audio(16000, 1, 3.0, {{0.5, 2.0}}));
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "link to a 0600 file" : "existing 0600 file");
    fs::remove(file("doc.fcpxml"));
    fs::remove(file("cut.fcpxml"));
    testkit::write_text(file("doc.fcpxml"), "old");
    fs::permissions(file("doc.fcpxml"), fs::perms::owner_read | fs::perms::owner_write);
    if (link) fs::create_symlink("doc.fcpxml", file("cut.fcpxml"));
    const fs::path output = link ? file("cut.fcpxml") : file("doc.fcpxml");
    const auto r = run("fcpauditok", {"-i", video.string(), "-o", output.string()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(testkit::read_text(file("doc.fcpxml")).find("<fcpxml"), std::string::npos);
    EXPECT_EQ(fs::is_symlink(output), link);
    EXPECT_EQ(fs::status(file("doc.fcpxml")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST_F(Fcpauditok, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string in_output;  // expected in stdout (code 0) or stderr
    // The work folder variable's value: unset (nullopt) or as given; by
    // default the test's work folder.
    std::optional<std::optional<std::string>> work_folder = std::nullopt;
  };
  const std::string default_in = "출력 FCPXML 경로 (기본: ";
  const Case cases[] = {
      {{"--help"}, 0, "Quillomark 묵음 컷 - 영상에서 묵음 구간을 제거한 FCPXML 생성"},
      {{"--help"}, 0, "--video VIDEO, -i VIDEO"},
      // The default output is in the run's work folder, the shared one
      // when the variable is unset or empty.
      {{"--help"}, 0, default_in + (work_folder() / "quillomark_silence_cut.fcpxml").string() + ")\n"},
      {{"--help"}, 0, default_in + "/tmp/quillomark/quillomark_silence_cut.fcpxml)\n", std::optional<std::string>()},
      {{"--help"}, 0, default_in + "/tmp/quillomark/quillomark_silence_cut.fcpxml)\n", std::optional<std::string>("")},
      {{}, 2, "the following arguments are required: --video"},
      {{"-i", "v.mp4", "-t", "40"}, 2, "unrecognized arguments"},
      {{"-i", "v.mp4", "--threshold", "1.5"}, 2, "--threshold"},
      {{"-i", "v.mp4", "--min-dur", "nan"}, 2, "--min-dur"},
      {{"-i", "v.mp4", "--max-silence", "inf"}, 2, "--max-silence"},
  };
  for (const Case& c : cases) {
    core::ProcessOptions opts;
    if (c.work_folder) opts.env.push_back({std::string(core::WORK_FOLDER_VARIABLE), *c.work_folder});
    const auto r = run("fcpauditok", c.args, opts);
    EXPECT_EQ(r.exit_code, c.code) << c.args.size();
    const std::string& text = c.code == 0 ? r.out : r.err;
    EXPECT_NE(text.find(c.in_output), std::string::npos) << text;
  }
}

// A line break in the output path forges no line of the report: the path
// is printed with its control characters escaped.
TEST_F(Fcpauditok, ALineBreakInThePathForgesNoReportLine) {
  make_video(file("silent.mp4"), 2);
  const fs::path out = file("cut\nFCPXML 생성: FAKE.fcpxml");
  const auto r = run("fcpauditok", {"--video", file("silent.mp4").string(), "--output", out.string()});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[1], "출력: " + file("cut").string() + "\\nFCPXML 생성: FAKE.fcpxml");
  for (const std::string& line : lines) EXPECT_NE(line.rfind("FCPXML 생성: FAKE", 0), 0u) << r.out;
}

}  // namespace
}  // namespace quillomark::fcpauditok
