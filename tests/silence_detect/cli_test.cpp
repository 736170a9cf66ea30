// The silence_detect command run as the helper application runs it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "audio_kit.hpp"
#include "core/json.hpp"
#include "core/numbers.hpp"
#include "core/wav_header.hpp"
#include "core/work_folder.hpp"
#include "silence_detect/media_tools.hpp"
#include "testkit.hpp"

namespace quillomark::silence_detect {
namespace {

using core::Json;
using testkit::TempDir;
namespace fs = std::filesystem;

// Voice as the test designs it; the first two bursts are 0.15 s apart, less
// than the tolerated 0.3 s of silence, so they make one range.
const std::vector<test::Burst> DESIGNED = {
    {0.537, 1.412}, {1.562, 2.312}, {3.337, 4.112}, {6.137, 7.012}};
const std::vector<test::Burst> EXPECTED_RANGES = {{0.537, 2.312}, {3.337, 4.112}, {6.137, 7.012}};
constexpr double TOTAL_SEC = 7.6;
constexpr double WINDOW_SEC = 0.05;

struct ToolRun {
  int code = 0;
  std::string out, err;
  std::vector<std::string> out_lines, err_lines;
};

ToolRun tool_run(const core::ProcessResult& r) {
  return ToolRun{r.exit_code, r.out, r.err, testkit::lines_of(r.out), testkit::lines_of(r.err)};
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

bool has_line_starting(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (starts_with(l, prefix)) return true;
  return false;
}

class SilenceDetectCli : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(wrappers_);
    fs::create_directories(logs_);
    test::write_logging_wrapper(wrappers_, "ffmpeg", logs_);
    test::write_logging_wrapper(wrappers_, "ffprobe", logs_);
  }

  // An editor-style export: 48 kHz stereo 16-bit with the designed voice.
  fs::path speech_wav() {
    const fs::path p = tmp_ / "speech.wav";
    if (!fs::exists(p)) {
      testkit::write_wav16(p, 48000, 2, test::designed_audio(48000, 2, TOTAL_SEC, DESIGNED));
    }
    return p;
  }

  fs::path speech_flac() {
    const fs::path p = tmp_ / "speech.flac";
    if (!fs::exists(p)) testkit::ffmpeg({"-i", speech_wav().string(), p.string()});
    return p;
  }

  // A run in the test's own work folder unless `opts` names another.
  core::ProcessResult process(const std::vector<std::string>& args,
                              const fs::path& exe = testkit::bin_path("silence_detect"),
                              core::ProcessOptions opts = {}) {
    opts.env.push_back({"PATH", test::path_with(wrappers_)});
    testkit::give_work_folder(opts, work_);
    opts.timeout = testkit::TOOL_TIMEOUT;
    std::vector<std::string> argv{exe.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return core::run_process(argv, opts);
  }
  ToolRun run(const std::vector<std::string>& args, const fs::path& exe = testkit::bin_path("silence_detect"),
              core::ProcessOptions opts = {}) {
    return tool_run(process(args, exe, std::move(opts)));
  }

  // The temporary PCM file the tool handed to ffmpeg, where it was then;
  // empty when ffmpeg never ran.
  fs::path converted_file() const { return test::logged_last(logs_, "ffmpeg"); }

  TempDir tmp_;
  fs::path wrappers_ = tmp_ / "wrappers";
  fs::path logs_ = tmp_ / "logs";
  fs::path out_ = tmp_ / "out.json";
  fs::path work_ = tmp_ / "work";
};

TEST_F(SilenceDetectCli, CalibratedRunWritesTheDocumentAndTheLinesInOrder) {
  speech_wav();
  // Doubled separators and "." components are dropped from the path the tool shows.
  const std::string given = tmp_.path().string() + "//./speech.wav";
  const std::string audio = (tmp_ / "speech.wav").string();
  const ToolRun r = run({"--audio", given, "--output", out_.string()});
  ASSERT_EQ(r.code, 0) << r.err;

  const std::string raw = testkit::read_text(out_);
  EXPECT_TRUE(starts_with(raw, "{\n  \"audio_path\": ")) << raw;
  EXPECT_EQ(raw.back(), '}');
  const Json doc = core::parse_json(raw);
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"audio_path", "audio_duration_sec", "analysis_type",
                                             "processing_time_sec", "params", "segment_count",
                                             "total_voice_sec", "voice_ratio", "segments"}));
  EXPECT_EQ(doc["audio_path"], audio);
  EXPECT_EQ(doc["audio_duration_sec"], TOTAL_SEC);
  EXPECT_EQ(doc["analysis_type"], "silence");
  EXPECT_TRUE(doc["processing_time_sec"].is_number_float());
  EXPECT_EQ(core::dump_json(doc["params"], {core::JsonStyle::one_line}).find("\"threshold\": "), 1u);
  const Json& params = doc["params"];
  ASSERT_TRUE(params["threshold"].is_number_float());
  EXPECT_EQ(params["threshold_mode"], "auto");
  EXPECT_EQ(params["min_dur"], 0.3);
  EXPECT_EQ(params["max_silence"], 0.3);
  EXPECT_EQ(params.size(), 4u);

  // The voice ranges match the designed voice within one analysis window.
  const Json& segments = doc["segments"];
  ASSERT_EQ(segments.size(), EXPECTED_RANGES.size()) << raw;
  EXPECT_EQ(doc["segment_count"], EXPECTED_RANGES.size());
  double total = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Json& s = segments[i];
    EXPECT_EQ(s["id"], i);
    EXPECT_NEAR(s["start"].get<double>(), EXPECTED_RANGES[i].start, WINDOW_SEC) << i;
    EXPECT_NEAR(s["end"].get<double>(), EXPECTED_RANGES[i].end, WINDOW_SEC) << i;
    const double length = s["end"].get<double>() - s["start"].get<double>();
    total += length;
    const std::string text = s["text"];
    EXPECT_TRUE(starts_with(text, "음성 ") && text.ends_with("초")) << text;
    EXPECT_NEAR(std::stod(text.substr(std::string("음성 ").size())), length, 0.051) << text;
  }
  EXPECT_NEAR(doc["total_voice_sec"].get<double>(), total, 0.002);
  EXPECT_EQ(doc["voice_ratio"], core::round_to(doc["total_voice_sec"].get<double>() / TOTAL_SEC, 3));

  const double threshold = params["threshold"];
  const std::string thr = core::format_float(threshold);
  ASSERT_EQ(r.err_lines.size(), 6u) << r.err;
  EXPECT_EQ(r.err_lines[0], "[DEBUG] 입력 오디오: " + audio);
  EXPECT_EQ(r.err_lines[1], "[DEBUG] PCM 변환 중 (auditok 호환 형식)");
  EXPECT_TRUE(starts_with(r.err_lines[2], "[DEBUG] 레벨 계측: {'p10': ")) << r.err_lines[2];
  EXPECT_TRUE(r.err_lines[2].ends_with(
      ", 'auto_threshold': " + core::format_float(core::round_to(threshold, 1)) + "}"))
      << r.err_lines[2];
  EXPECT_EQ(r.err_lines[3], "[DEBUG] 자동 보정 임계값 적용: " + thr + " (고정값 55 대체)");
  EXPECT_EQ(r.err_lines[4], "[DEBUG] auditok 파라미터: threshold=" + thr + ", min_dur=0.3, max_silence=0.3");
  EXPECT_EQ(r.err_lines[5], "[DEBUG] 묵음 감지 시작");

  ASSERT_EQ(r.out_lines.size(), 4u) << r.out;
  EXPECT_EQ(r.out_lines[0], "[PROGRESS] 오디오 길이: 7.6초");
  EXPECT_EQ(r.out_lines[1], "[PROGRESS] 음성 구간 3개 감지");
  EXPECT_TRUE(starts_with(r.out_lines[2], "[PROGRESS] 음성 비율 " +
                                              core::format_fixed(doc["voice_ratio"].get<double>() * 100, 1) +
                                              "% ("));
  EXPECT_TRUE(r.out_lines[2].ends_with("초 절약 가능)")) << r.out_lines[2];
  EXPECT_EQ(r.out_lines[3], "[DONE] " + out_.string());

  // ffmpeg got exactly its argument vector, the temporary file is gone, and
  // a plain PCM WAV is measured from its header without ffprobe.
  const auto ffmpeg_args = test::logged_args(logs_, "ffmpeg");
  ASSERT_EQ(ffmpeg_args.size(), 13u);
  // Handed through the work folder held open, and that folder was the run's.
  EXPECT_EQ(ffmpeg_args.back().rfind("/proc/self/fd/", 0), 0u) << ffmpeg_args.back();
  const fs::path converted = converted_file();
  // The recording as the run opened it: its descriptor, not its name.
  EXPECT_EQ(ffmpeg_args[4].rfind("/proc/self/fd/", 0), 0u) << ffmpeg_args[4];
  EXPECT_EQ(ffmpeg_args[4].find('/', std::string("/proc/self/fd/").size()), std::string::npos) << ffmpeg_args[4];
  EXPECT_EQ(std::vector<std::string>(ffmpeg_args.begin(), ffmpeg_args.end() - 1),
            (std::vector<std::string>{"-y", "-nostdin", "-hide_banner", "-i", ffmpeg_args[4], "-vn", "-acodec",
                                      "pcm_s16le", "-ar", "16000", "-ac", "1"}));
  EXPECT_EQ(converted.parent_path(), work_);
  EXPECT_TRUE(starts_with(converted.filename().string(), "quillomark_auditok_"));
  EXPECT_EQ(converted.extension(), ".wav");
  EXPECT_FALSE(fs::exists(converted));
  EXPECT_TRUE(test::logged_args(logs_, "ffprobe").empty());
}

// Digital silence (a timeline that ends on a title over black exports it,
// one that opens on one too) in more than a tenth of a recording holds the
// calibrated threshold at its 15 dB floor, where the faint sound between
// phrases counts as voice: the run keeps the rule but says so in one line
// of its own, with the fixed threshold to try, which finds what the
// calibration finds in the sound alone, at the recording's own times
// (trimming the silence off, which the line leaves to a silent tail, finds
// the same only at a tail: trimmed off the head it moves every time). The
// document is what it was.
TEST_F(SilenceDetectCli, DigitalSilenceThatHoldsTheThresholdAtItsFloorIsSaidWithAThresholdToTry) {
  // Phrases of 2.5 s every 4 s over a faint floor (a tone 34 dB down), with
  // 4 s of digital zeros after or before them, as an editor-style 48 kHz
  // stereo export.
  const auto talk_and_zeros = [&](const std::string& name, const std::string& order) {
    const fs::path wav = tmp_ / name;
    testkit::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=16", "-f", "lavfi", "-i",
                     "anullsrc=r=48000:cl=mono", "-filter_complex",
                     "[0]volume='if(lt(mod(t,4),2.5),1,0.02)':eval=frame,aformat=sample_fmts=s16[talk];"
                     "[1]atrim=duration=4,aformat=sample_fmts=s16[zeros];" +
                         order + "concat=n=2:v=0:a=1",
                     "-ac", "2", wav.string()});
    return wav;
  };
  const fs::path zeros_after = talk_and_zeros("talk_then_zeros.wav", "[talk][zeros]");
  const fs::path zeros_before = talk_and_zeros("zeros_then_talk.wav", "[zeros][talk]");
  const fs::path talk = tmp_ / "talk.wav";
  testkit::ffmpeg({"-i", zeros_after.string(), "-t", "16", talk.string()});

  using Ranges = std::vector<std::pair<double, double>>;
  const auto detect = [&](const fs::path& audio, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"--audio", audio.string(), "--output", out_.string()};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun r = run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("디지털"), std::string::npos) << r.err;
    const Json doc = core::read_json_file(out_);
    Ranges ranges;
    for (const Json& s : doc["segments"]) ranges.emplace_back(s["start"].get<double>(), s["end"].get<double>());
    return std::make_tuple(r, ranges, doc["params"]["threshold"].get<double>());
  };

  // The sound alone: four phrases, no line.
  const auto [talk_run, talk_ranges, talk_threshold] = detect(talk, {});
  ASSERT_EQ(talk_ranges.size(), 4u) << talk_run.out;
  EXPECT_EQ(talk_run.out.find("디지털"), std::string::npos) << talk_run.out;
  const std::string to_try = std::to_string(std::lround(talk_threshold));
  const std::string said =
      "[PROGRESS] 자동 보정 임계값이 하한 15.0 dB로 정해짐: 녹음의 조용한 부분이 디지털 무음(샘플 값 0, 모두 "
      "4.0초)이라 말 사이의 묵음을 거의 자르지 못할 수 있습니다. 고정 임계값으로 다시 실행하세요: "
      "--no-auto-threshold --threshold " +
      to_try +
      " (디지털 무음을 뺀 소리에 같은 보정을 한 값). 디지털 무음이 녹음 끝에만 있으면 그 구간을 잘라 낸 뒤 다시 "
      "실행해도 됩니다. 앞부분을 잘라 내면 분석의 모든 시간이 그만큼 당겨져 타임라인과 어긋납니다.";

  struct Case {
    const char* what;
    fs::path audio;
    double zeros_before;  // seconds of zeros ahead of the talk
  };
  for (const Case& c :
       {Case{"digital zeros at the end", zeros_after, 0.0}, Case{"digital zeros at the start", zeros_before, 4.0}}) {
    SCOPED_TRACE(c.what);
    const auto [floored, floored_ranges, floor] = detect(c.audio, {});
    EXPECT_EQ(floor, 15.0);
    // After the length, before the detection's count: one range over all
    // the talk.
    ASSERT_EQ(floored.out_lines.size(), 5u) << floored.out;
    EXPECT_EQ(floored.out_lines[1], said);
    EXPECT_EQ(floored.out_lines[2], "[PROGRESS] 음성 구간 1개 감지");
    EXPECT_EQ(floored_ranges.size(), 1u);
    // The threshold the line gives finds the phrases of the sound alone
    // where they lie in this recording.
    const auto [fixed, fixed_ranges, fixed_threshold] = detect(c.audio, {"--no-auto-threshold", "--threshold", to_try});
    EXPECT_EQ(fixed.out.find("디지털"), std::string::npos) << fixed.out;
    ASSERT_EQ(fixed_ranges.size(), talk_ranges.size());
    for (std::size_t i = 0; i < talk_ranges.size(); ++i) {
      EXPECT_NEAR(fixed_ranges[i].first, talk_ranges[i].first + c.zeros_before, 1e-6) << i;
      EXPECT_NEAR(fixed_ranges[i].second, talk_ranges[i].second + c.zeros_before, 1e-6) << i;
    }
  }
}

TEST_F(SilenceDetectCli, FixedThresholdSkipsCalibrationAndKeepsTheInteger) {
  const ToolRun r = run({"--audio", speech_wav().string(), "--output", out_.string(), "--no-auto-threshold",
                     "--threshold", "40", "--max-dur", "0.5", "--keep-tmp"});
  const fs::path converted = converted_file();
  ASSERT_FALSE(converted.empty());
  // With --keep-tmp the converted file stays: 16 kHz mono 16-bit PCM.
  ASSERT_TRUE(fs::exists(converted));
  {
    const core::WavFormat format = core::read_wav_header(converted);
    EXPECT_EQ(format.format_tag, 1);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.sample_rate, 16000u);
    EXPECT_EQ(format.bits_per_sample, 16);
  }
  fs::remove(converted);

  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(has_line_starting(r.err_lines, "[DEBUG] 레벨 계측")) << r.err;
  EXPECT_FALSE(has_line_starting(r.err_lines, "[DEBUG] 자동 보정")) << r.err;
  EXPECT_EQ(r.err_lines.size(), 4u) << r.err;
  EXPECT_TRUE(has_line_starting(r.err_lines, "[DEBUG] auditok 파라미터: threshold=40, min_dur=0.3, max_silence=0.3"));
  EXPECT_EQ(r.out_lines.back(), "[DONE] " + out_.string());

  const Json doc = core::read_json_file(out_);
  ASSERT_TRUE(doc["params"]["threshold"].is_number_integer());
  EXPECT_EQ(doc["params"]["threshold"], 40);
  EXPECT_EQ(doc["params"]["threshold_mode"], "fixed");
  EXPECT_FALSE(doc["params"].contains("max_dur"));
  // --max-dur cuts the longer voice into pieces of at most 0.5 s.
  EXPECT_GT(doc["segments"].size(), EXPECTED_RANGES.size());
  for (const Json& s : doc["segments"]) {
    EXPECT_LE(s["end"].get<double>() - s["start"].get<double>(), 0.5 + 1e-9);
  }
}

TEST_F(SilenceDetectCli, FailedLengthQueryGoesOnWithoutADuration) {
  test::write_script(
      wrappers_ / "ffprobe",
      "printf '%s\\n' \"$@\" > " + testkit::shell_word((logs_ / "ffprobe.args").string()) + "\necho N/A\n");
  const std::string audio = speech_flac().string();
  const ToolRun r = run({"--audio", audio, "--output", out_.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // The recording as the run opened it, by its descriptor.
  const std::vector<std::string> ffprobe_args = test::logged_args(logs_, "ffprobe");
  ASSERT_EQ(ffprobe_args.size(), 7u);
  EXPECT_EQ(ffprobe_args.back().rfind("/proc/self/fd/", 0), 0u) << ffprobe_args.back();
  EXPECT_EQ(ffprobe_args, (std::vector<std::string>{"-v", "error", "-show_entries", "format=duration", "-of",
                                                    "default=noprint_wrappers=1:nokey=1", ffprobe_args.back()}));
  ASSERT_GE(r.err_lines.size(), 2u);
  EXPECT_TRUE(starts_with(r.err_lines[1], "[ERROR] 오디오 길이 조회 실패: ")) << r.err;
  EXPECT_EQ(r.out_lines.front(), "[PROGRESS] 오디오 길이: 0.0초");

  const std::string raw = testkit::read_text(out_);
  EXPECT_NE(raw.find("\"audio_duration_sec\": 0.0,"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\"voice_ratio\": 0,"), std::string::npos) << raw;
  const Json doc = core::parse_json(raw);
  EXPECT_EQ(doc["segments"].size(), EXPECTED_RANGES.size());
  ASSERT_EQ(r.out_lines.size(), 4u);
  EXPECT_TRUE(starts_with(r.out_lines[2], "[PROGRESS] 음성 비율 0.0% (-")) << r.out_lines[2];
}

TEST_F(SilenceDetectCli, HelpCreatesTheWorkDirectoryAndExitsZero) {
  const fs::path work = tmp_ / "made by help";
  core::ProcessOptions opts;
  opts.env.push_back({std::string(core::WORK_FOLDER_VARIABLE), work.string()});
  const ToolRun r = run({"--help"}, testkit::bin_path("silence_detect"), opts);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("묵음 감지 wrapper for Quillomark"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("레벨 자동 보정을 끄고 --threshold 고정값 사용"), std::string::npos) << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
  struct stat made {};
  ASSERT_EQ(::lstat(work.c_str(), &made), 0) << "no work folder made";
  EXPECT_TRUE(S_ISDIR(made.st_mode));
  EXPECT_EQ(made.st_mode & 0777, 0700u);
}

// The document's default place is the work folder the variable names;
// with the variable unset or empty the work is done in the machine's
// shared folder, as the helper application expects (the run leaves
// nothing of its own there).
TEST_F(SilenceDetectCli, TheWorkFolderVariableOrTheSharedFolder) {
  const std::string audio = speech_wav().string();
  const ToolRun in_own = run({"--audio", audio, "--no-auto-threshold"});
  ASSERT_EQ(in_own.code, 0) << in_own.err;
  const fs::path document = work_ / "quillomark_silence.json";
  EXPECT_EQ(in_own.out_lines.back(), "[DONE] " + document.string());
  EXPECT_EQ(core::read_json_file(document)["segment_count"], EXPECTED_RANGES.size());
  EXPECT_EQ(converted_file().parent_path(), work_);

  const fs::path shared(core::WORK_FOLDER);
  const bool shared_was_there = fs::exists(shared);
  if (shared_was_there) {
    try {
      core::private_work_folder(shared, false);
    } catch (const core::WorkFolderRefused& e) {
      // No variable can stand in for the default this checks.
      GTEST_SKIP() << "checks the shared work folder " << shared.string()
                   << ", which is not this account's to use; run it as the account that made that folder, or once "
                      "that account has removed it ("
                   << e.what() << ")";
    }
  }
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(value ? "empty" : "unset");
    fs::remove(logs_ / "ffmpeg.args");
    core::ProcessOptions opts;
    opts.env.push_back({std::string(core::WORK_FOLDER_VARIABLE), value});
    const ToolRun r = run({"--audio", audio, "--output", out_.string(), "--no-auto-threshold"},
                          testkit::bin_path("silence_detect"), opts);
    EXPECT_EQ(r.code, 0) << r.err;
    const fs::path converted = converted_file();
    EXPECT_EQ(converted.parent_path(), shared);
    EXPECT_FALSE(converted.empty() || fs::exists(converted));
  }
  std::error_code ec;
  if (!shared_was_there) fs::remove(shared, ec);  // only when empty
}

TEST_F(SilenceDetectCli, FailuresEndWithoutADocument) {
  struct Case {
    const char* what;
    std::function<std::vector<std::string>()> args;  // --output is added
    int code;
    std::vector<std::string> err_has;  // substrings of standard error
    std::vector<std::string> out_has;  // whole lines of standard output
  };
  const std::string audio = speech_wav().string();
  const std::string tmp = tmp_.path().string();
  std::vector<short> silence(48000 * 2 * 2, 0);
  testkit::write_wav16(tmp_ / "silence.wav", 48000, 2, silence);
  testkit::write_wav16(tmp_ / "short.wav", 48000, 2, std::vector<short>(2 * 1440, 3000));
  testkit::write_text(tmp_ / "text.wav", "this is not audio");
  fs::create_directories(tmp_ / "folder.wav");

  const std::string no_contrast =
      "오디오에서 음성과 묵음의 구분을 찾지 못했습니다. 말소리가 담긴 트랙인지, 배경 소음이 과도하지 않은지 확인해 주세요.";
  const std::vector<Case> cases = {
      {"no --audio", [] { return std::vector<std::string>{}; }, 2,
       {"usage: silence_detect", "--audio"}, {}},
      {"threshold not an integer", [&] { return std::vector<std::string>{"--audio", audio, "--threshold", "4.5"}; },
       2, {"usage: silence_detect", "--threshold"}, {}},
      {"number option not a number", [&] { return std::vector<std::string>{"--audio", audio, "--min-dur", "abc"}; },
       2, {"usage: silence_detect", "--min-dur"}, {}},
      {"unknown option", [&] { return std::vector<std::string>{"--audio", audio, "--bogus"}; }, 2,
       {"usage: silence_detect", "--bogus"}, {}},
      {"audio missing", [&] { return std::vector<std::string>{"--audio", tmp + "/sub//./missing.wav"}; }, 1,
       {"[ERROR] 오디오 파일 없음: " + tmp + "/sub/missing.wav\n"}, {}},
      // Something that exists but is no file is not "missing".
      {"audio is a folder", [&] { return std::vector<std::string>{"--audio", tmp + "/folder.wav"}; }, 1,
       {"[ERROR] 오디오 파일이 일반 파일이 아님 (폴더): " + tmp + "/folder.wav\n"}, {}},
      {"not audio", [&] { return std::vector<std::string>{"--audio", tmp + "/text.wav"}; }, 1,
       {"[ERROR] 오디오 길이 조회 실패: ", "[ERROR] ffmpeg 변환 실패: "}, {}},
      {"digital silence has no contrast", [&] { return std::vector<std::string>{"--audio", tmp + "/silence.wav"}; },
       1,
       {"[DEBUG] 레벨 계측: {'p10': -180.0, 'p90': -180.0, 'contrast': 0.0, 'reason': 'low_contrast'}\n",
        "[ERROR] " + no_contrast + "\n"},
       {}},
      {"too short to measure", [&] { return std::vector<std::string>{"--audio", tmp + "/short.wav"}; }, 1,
       {"[DEBUG] 레벨 계측: {'reason': 'too_short'}\n", "[ERROR] " + no_contrast + "\n"}, {}},
      {"nothing above a fixed threshold",
       [&] { return std::vector<std::string>{"--audio", audio, "--no-auto-threshold", "--threshold", "100"}; }, 1,
       {"[ERROR] 음성 구간을 찾지 못했습니다. 오디오 트랙에 말소리가 있는지 확인해 주세요.\n"},
       {"[PROGRESS] 음성 구간 0개 감지"}},
      // Settings the detection cannot work with are refused before any conversion.
      {"min-dur of zero", [&] { return std::vector<std::string>{"--audio", audio, "--min-dur", "0"}; }, 2,
       {"usage: silence_detect", "잘못된 감지 설정: min_dur 0.0 <= 0"}, {}},
      {"max-silence not below max-dur",
       [&] { return std::vector<std::string>{"--audio", audio, "--max-silence", "30"}; }, 2,
       {"usage: silence_detect", "잘못된 감지 설정: max_silence 30.0 >= max_dur 30.0"}, {}},
  };
  for (const Case& c : cases) {
    fs::remove(logs_ / "ffmpeg.args");
    testkit::write_text(out_, "previous");
    std::vector<std::string> args = c.args();
    args.insert(args.end(), {"--output", out_.string()});
    const ToolRun r = run(args);
    EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
    for (const std::string& s : c.err_has) {
      EXPECT_NE(r.err.find(s), std::string::npos) << c.what << "\n" << r.err;
    }
    for (const std::string& s : c.out_has) {
      EXPECT_TRUE(has_line_starting(r.out_lines, s)) << c.what << "\n" << r.out;
    }
    EXPECT_FALSE(has_line_starting(r.out_lines, "[DONE]")) << c.what;
    EXPECT_EQ(testkit::read_text(out_), "previous") << c.what;
    if (c.code == 2) {
      EXPECT_TRUE(r.out.empty()) << c.what;
    }
    const fs::path converted = converted_file();
    if (!converted.empty()) {
      EXPECT_FALSE(fs::exists(converted)) << c.what;
    }
  }
}

// The output's folder is looked for before the work, as the other checks
// of the command line: a missing one is said in the tool's error form,
// before any conversion.
TEST_F(SilenceDetectCli, OutputFolderMissingIsRefusedBeforeTheWork) {
  testkit::write_text(tmp_ / "file", "");
  const std::string tmp = tmp_.path().string();
  struct Case {
    std::string output;
    std::string line;  // the whole of standard error
  };
  const Case cases[] = {
      {tmp + "/no-such-folder/out.json", "[ERROR] 출력 폴더 없음: " + tmp + "/no-such-folder\n"},
      {tmp + "/no/such/folder/out.json", "[ERROR] 출력 폴더 없음: " + tmp + "/no/such/folder\n"},
      {tmp + "/file/out.json", "[ERROR] 출력 폴더를 열 수 없음 (Not a directory): " + tmp + "/file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    fs::remove(logs_ / "ffmpeg.args");
    const ToolRun r = run({"--audio", speech_wav().string(), "--output", c.output});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.line);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_TRUE(converted_file().empty()) << "ffmpeg ran";
    EXPECT_FALSE(fs::exists(c.output));
  }
}

// ffmpeg's reason is the end of its report (its banner, when it prints one,
// comes first): the failure line shows the last lines, on that one line.
TEST_F(SilenceDetectCli, FfmpegFailureShowsTheEndOfItsReport) {
  struct Case {
    const char* what;
    std::string script;
    std::string expected;
  };
  std::string banner;
  for (int i = 0; i < 40; ++i) banner += "ffmpeg version 5.1 configuration line " + std::to_string(i) + "\n";
  const std::vector<Case> cases = {
      {"long report", "printf '" + banner + "[in#0] Invalid data found\nError opening input file x.\n' >&2\nexit 1\n",
       "[ERROR] ffmpeg 변환 실패: ffmpeg version 5.1 configuration line 39\\n[in#0] Invalid data found\\n"
       "Error opening input file x.\n"},
      {"silent failure names the exit status", "exit 3\n", "(으)로 끝났습니다\n"},
  };
  for (const Case& c : cases) {
    test::write_script(wrappers_ / "ffmpeg", c.script);
    testkit::write_text(out_, "previous");
    const ToolRun r = run({"--audio", speech_wav().string(), "--output", out_.string()});
    EXPECT_EQ(r.code, 1) << c.what;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err.find("configuration line 38"), std::string::npos) << c.what;
    EXPECT_EQ(testkit::read_text(out_), "previous") << c.what;
  }
  EXPECT_NE(run({"--audio", speech_wav().string(), "--output", out_.string()}).err.find("3"),
            std::string::npos);
}

// A run in a mount namespace of its own where `folder` is mounted
// read-only, as a work folder on a read-only file system is; none when
// the namespace cannot be made here (it needs root), with why in `why`.
std::optional<ToolRun> run_with_read_only_folder(const fs::path& folder,
                                                 const std::function<core::ProcessResult()>& run, std::string& why) {
  const auto read_only = [&]() -> std::string {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return std::string("no read-only mount in a namespace of its own: ") + std::strerror(errno);
    return {};
  };
  const std::optional<core::ProcessResult> r = testkit::run_in_mount_namespace(read_only, run, why);
  if (!r) return std::nullopt;
  return tool_run(*r);
}

// The work folder renamed and replaced by a link to another account's
// folder once the converted WAV exists (here: as ffmpeg starts), with /proc
// and without it (a chroot, a minimal container): ffmpeg writes the user's
// recording into the folder the run holds and the analysis reads it there;
// nothing of the run lands in the other folder, and the WAV goes at the end.
TEST_F(SilenceDetectCli, AWorkFolderSwappedDuringTheRunSendsTheRecordingNowhereElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (another account's folder; a namespace without /proc)";
  speech_wav();
  core::private_work_folder(work_, true);
  const fs::path moved = tmp_ / "work.moved";
  const fs::path other = tmp_ / "other";
  ASSERT_EQ(::mkdir(other.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(other.c_str(), 0777), 0);
  ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
  const std::string work = testkit::shell_word(work_.string());
  test::write_script(wrappers_ / "ffmpeg",
                     "[ -L " + work + " ] || { mv " + work + " " + testkit::shell_word(moved.string()) + " && ln -s " +
                         testkit::shell_word(other.string()) + " " + work + "; }\nexec /usr/bin/ffmpeg \"$@\"\n");
  for (const bool with_proc : {true, false}) {
    SCOPED_TRACE(with_proc ? "with /proc" : "without /proc");
    const std::vector<std::string> args = {"--audio", speech_wav().string(), "--output", out_.string()};
    std::optional<ToolRun> r;
    if (with_proc) {
      r = run(args);
    } else {
      std::string why;
      const std::optional<core::ProcessResult> done = testkit::run_without_proc([&] { return process(args); }, why);
      if (!done) GTEST_SKIP() << why;
      r = tool_run(*done);
    }
    EXPECT_EQ(r->code, 0) << r->err;
    EXPECT_TRUE(fs::is_empty(other)) << fs::directory_iterator(other)->path();
    ASSERT_TRUE(fs::is_symlink(work_));
    EXPECT_TRUE(fs::is_empty(moved));
    EXPECT_EQ(core::parse_json(testkit::read_text(out_))["segments"].size(), EXPECTED_RANGES.size());
    fs::remove(work_);
    fs::rename(moved, work_);
  }
}

// A failure the file system reports (the work file cannot be made, the
// document cannot be put in place) ends with an "[ERROR] " line as the
// tool's own failures do: every line on standard error carries its tag,
// and the last says what failed.
TEST_F(SilenceDetectCli, FileSystemFailuresEndWithAnErrorLine) {
  struct Case {
    const char* what;
    fs::path output;
    std::string last_line_starts;
    bool work_folder_read_only = false;
  };
  core::private_work_folder(work_, true);
  const fs::path too_long = tmp_ / (std::string(300, 'a') + ".json");
  const Case cases[] = {
      {"a work folder the run may not write", out_, "[ERROR] cannot create " + work_.string() + "/quillomark_auditok_",
       true},
      {"an output name past the file system's limit", too_long, "[ERROR] cannot replace " + too_long.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> args = {"--audio", speech_wav().string(), "--output", c.output.string()};
    std::optional<ToolRun> r;
    if (!c.work_folder_read_only) {
      r = run(args);
    } else if (::geteuid() == 0) {
      // Root may write a folder whatever its mode: a read-only mount.
      std::string why;
      r = run_with_read_only_folder(
          work_, [&] { return process(args); }, why);
      if (!r) {
        std::printf("[ SKIPPED ] %s: %s\n", c.what, why.c_str());
        continue;
      }
    } else {
      fs::permissions(work_, fs::perms::owner_read | fs::perms::owner_exec);
      r = run(args);
      fs::permissions(work_, fs::perms::owner_all);
    }
    EXPECT_EQ(r->code, 1) << r->err;
    ASSERT_FALSE(r->err_lines.empty());
    for (const std::string& line : r->err_lines)
      EXPECT_TRUE(starts_with(line, "[DEBUG] ") || starts_with(line, "[ERROR] ")) << r->err;
    EXPECT_TRUE(starts_with(r->err_lines.back(), c.last_line_starts)) << r->err;
    EXPECT_FALSE(has_line_starting(r->out_lines, "[DONE]")) << r->out;
    EXPECT_TRUE(fs::is_empty(work_)) << "a work file was left";
    std::error_code no_such_name;
    EXPECT_FALSE(fs::exists(c.output, no_such_name));
  }
}

// On the editor's machine the tools live inside the helper application's
// bundle and must use the ffmpeg shipped beside them.
TEST_F(SilenceDetectCli, ApplicationBundleUsesItsOwnFfmpegOrReportsDamage) {
  enum class BundleFfmpeg { executable, missing, not_executable };
  struct Case {
    const char* what;
    const char* tool_folder;  // below Contents/Resources
    BundleFfmpeg ffmpeg;
  };
  const std::vector<Case> cases = {
      {"one folder below Resources", "tools", BundleFfmpeg::executable},
      {"two folders below Resources", "lib/tools", BundleFfmpeg::executable},
      {"bundle without ffmpeg", "tools", BundleFfmpeg::missing},
      {"bundle ffmpeg that may not run", "tools", BundleFfmpeg::not_executable},
  };
  const std::string audio = speech_flac().string();
  int n = 0;
  for (const Case& c : cases) {
    const fs::path root = tmp_ / ("case" + std::to_string(n++));
    const fs::path resources = root / "Quillomark.app" / "Contents" / "Resources";
    const fs::path bundle_logs = root / "bundle-logs";
    fs::create_directories(resources / c.tool_folder);
    fs::create_directories(resources / "bin");
    fs::create_directories(bundle_logs);
    const fs::path exe = resources / c.tool_folder / "silence_detect";
    fs::copy_file(testkit::bin_path("silence_detect"), exe);
    // ffprobe is never taken from the bundle.
    test::write_logging_wrapper(resources / "bin", "ffprobe", bundle_logs);
    if (c.ffmpeg != BundleFfmpeg::missing) test::write_logging_wrapper(resources / "bin", "ffmpeg", bundle_logs);
    if (c.ffmpeg == BundleFfmpeg::not_executable) {
      fs::permissions(resources / "bin" / "ffmpeg", fs::perms::owner_read | fs::perms::owner_write);
    }
    for (const char* log : {"ffmpeg.args", "ffprobe.args"}) fs::remove(logs_ / log);

    const fs::path out = root / "out.json";
    const ToolRun r = run({"--audio", audio, "--output", out.string()}, exe);
    EXPECT_FALSE(test::logged_args(logs_, "ffprobe").empty()) << c.what;
    EXPECT_TRUE(test::logged_args(bundle_logs, "ffprobe").empty()) << c.what;
    EXPECT_TRUE(test::logged_args(logs_, "ffmpeg").empty()) << c.what << ": the system ffmpeg ran";
    if (c.ffmpeg == BundleFfmpeg::executable) {
      EXPECT_EQ(r.code, 0) << c.what << "\n" << r.err;
      EXPECT_FALSE(test::logged_args(bundle_logs, "ffmpeg").empty()) << c.what;
      EXPECT_TRUE(fs::exists(out)) << c.what;
    } else {
      EXPECT_EQ(r.code, 1) << c.what;
      ASSERT_FALSE(r.err_lines.empty()) << c.what;
      // Tagged as every failure line, and ending with the message.
      EXPECT_EQ(r.err_lines.back(), "[ERROR] " + std::string(core::DamagedInstallation("ffmpeg").what())) << r.err;
      EXPECT_FALSE(fs::exists(out)) << c.what;
    }
  }
}

}  // namespace
}  // namespace quillomark::silence_detect
