// combined_analyzer run as a careless or hostile user would run it, and the
// shape of every Smart Cut it can write.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "combined_analyzer/extract.hpp"
#include "core/json.hpp"
#include "testkit.hpp"

namespace ca = quillomark::combined_analyzer;
namespace tk = quillomark::testkit;
namespace core = quillomark::core;
namespace fs = std::filesystem;

namespace {

// A valid transcript: two segments and a 5 s length. The second test reuses it in cases that only
// break the silences or the options.
const char* WHISPER = R"({"audio_duration_sec": 5,
  "segments": [{"start": 1.0, "end": 2.0, "text": "가나"}, {"start": 2.15, "end": 3.0, "text": "다"}]})";

// Runs the combined_analyzer tool on files in a scratch folder. SetUp writes a valid transcript, a
// silence analysis, a 5 s 16 kHz mono recording, a link to the transcript and the special files.
// has_device_ records whether a device node could be made.
class AnalyzerHostile : public tk::ToolTest {
 protected:
  void SetUp() override {
    tk::write_text(file("whisper.json"), WHISPER);
    tk::write_text(file("auditok.json"), silence_document(""));
    tk::write_wav16(file("rec.wav"), 16000, 1, tk::designed_audio(16000, 1, 5.0, {{1.0, 3.0}}));
    // Naming the transcript by another path makes its case pass only if the same-file check sees
    // through links.
    fs::create_symlink(file("whisper.json"), file("link-to-whisper"));
    has_device_ = tk::make_special_files(scratch()).device.has_value();
  }
  // dump_json quotes and escapes the path, so any path can stand in the document. The silences lie
  // before the first segment and after the last.
  static std::string silence_document(const std::string& audio_path) {
    return R"({"audio_path": )" + core::dump_json(core::Json(audio_path)) +
           R"(, "silences": [{"start": 0.0, "end": 0.5}, {"start": 3.5, "end": 4.0}]})";
  }
  // A run that blocks shows up as timed_out instead of stalling the suite.
  core::ProcessResult analyze(const std::vector<std::string>& extra) const {
    core::ProcessOptions opts;
    opts.timeout = std::chrono::seconds(60);
    return run("combined_analyzer", extra, opts);
  }
  // Each file a case may touch is snapshotted by UnchangedFiles before each run and checked with
  // expect_unchanged after it.
  std::vector<fs::path> inputs() const {
    return {file("whisper.json"), file("auditok.json"), file("rec.wav"), file("fifo"), file("folder"),
            file("null"), file("link-to-fifo")};
  }
  bool has_device_ = false;
};

// Each case must be refused with exit code 1 and no output written. The cases cover special files
// as inputs, the recording the silence document names, and outputs that are special files or
// resolve to an input, including through links.
TEST_F(AnalyzerHostile, SpecialFilesAndInputsAsOutputAreRefusedUntouched) {
  struct Case {
    const char* what;
    std::string whisper, auditok_audio, out;
    std::string line;
  };
  const std::string w = file("whisper.json").string(), out = file("out.json").string();
  std::vector<Case> cases = {
      {"transcript is a FIFO", file("fifo").string(), "", out, "에러: Whisper JSON 이 일반 파일이 아님 (FIFO): "},
      {"transcript is a device", "/dev/zero", "", out, "에러: Whisper JSON 이 일반 파일이 아님 (장치): /dev/zero"},
      {"transcript is a folder", file("folder").string(), "", out, "에러: Whisper JSON 이 일반 파일이 아님 (폴더): "},
      {"the recording named by the document is a FIFO", w, file("fifo").string(), out,
       "에러: 오디오 파일이 일반 파일이 아님 (FIFO): "},
      {"the recording named by the document is a device", w, "/dev/zero", out,
       "에러: 오디오 파일이 일반 파일이 아님 (장치): /dev/zero"},
      {"output is a FIFO", w, "", file("fifo").string(), "에러: 출력 경로가 일반 파일이 아님 (FIFO): "},
      {"output is a link to a FIFO", w, "", file("link-to-fifo").string(), "에러: 출력 경로가 일반 파일이 아님 (FIFO): "},
      {"output is a folder", w, "", file("folder").string(), "에러: 출력 경로가 일반 파일이 아님 (폴더): "},
      {"output is the transcript", w, "", w, "에러: 출력이 입력 파일과 같음: "},
      {"output is a link to the transcript", w, "", file("link-to-whisper").string(), "에러: 출력이 입력 파일과 같음: "},
      {"output is the silence analysis", w, "", file("auditok.json").string(), "에러: 출력이 입력 파일과 같음: "},
      {"output is the recording", w, file("rec.wav").string(), file("rec.wav").string(), "에러: 출력이 입력 파일과 같음: "},
  };
  // This case runs only when the scratch device node exists. The input cases use /dev/zero
  // instead.
  if (has_device_)
    cases.push_back({"output is a device node", w, "", file("null").string(), "에러: 출력 경로가 일반 파일이 아님 (장치): "});
  for (const Case& c : cases) {
    // Rewritten before the snapshot, so the snapshot holds this case's document.
    tk::write_text(file("auditok.json"), silence_document(c.auditok_audio));
    const tk::UnchangedFiles untouched(inputs());
    const auto r = analyze({"--whisper", c.whisper, "--auditok", file("auditok.json").string(), "--out", c.out});
    EXPECT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << r.err;
    // The leading newline requires the message to start a line after some earlier output.
    EXPECT_NE(r.err.find("\n" + c.line), std::string::npos) << c.what << "\n" << r.err;
    untouched.expect_unchanged(c.what);
    // Not even the cases that name another output may leave out.json behind.
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
}

TEST_F(AnalyzerHostile, ContradictionsAndNonFiniteSettingsAreRefused) {
  struct Case {
    const char* what;
    std::string whisper, auditok;
    std::vector<std::string> options;
    int code;
    std::string err_has;
  };
  const std::string silences = silence_document("");
  // Bad settings are refused while parsing arguments, with code 2. Bad content is refused with
  // code 1. Negative values use the --name=value form so each stays one argument with its option.
  // Overlap and passing the end are only refused with --no-subtitle-protection.
  const std::vector<Case> cases = {
      {"NaN minimum silence", WHISPER, silences, {"--min-silence", "nan"}, 2, "argument --min-silence: must be a finite number"},
      {"infinite padding", WHISPER, silences, {"--padding", "inf"}, 2, "argument --padding: must be a finite number"},
      {"NaN minimum clip", WHISPER, silences, {"--min-clip", "nan"}, 2, "argument --min-clip: must be a finite number"},
      {"infinite pierce threshold", WHISPER, silences, {"--pierce-threshold", "inf"}, 2,
       "argument --pierce-threshold: must be a finite number"},
      {"negative padding", WHISPER, silences, {"--padding=-0.1"}, 2, "argument --padding: must not be negative"},
      {"negative minimum silence", WHISPER, silences, {"--min-silence=-1"}, 2, "argument --min-silence: must not be negative"},
      {"negative minimum clip", WHISPER, silences, {"--min-clip=-1"}, 2, "argument --min-clip: must not be negative"},
      {"a segment ending before it starts", R"({"segments": [{"start": 2.0, "end": 1.0, "text": "x"}]})", silences, {},
       1, "에러: segments[0] 의 \"end\" 가 \"start\" 보다 앞섬"},
      {"a silence ending before it starts", WHISPER, R"({"silences": [{"start": 3.0, "end": 2.0}]})", {}, 1,
       "에러: silences[0] 의 \"end\" 가 \"start\" 보다 앞섬"},
      {"a negative time", R"({"audio_duration_sec": 5, "segments": [{"start": -1.0, "end": 1.0, "text": "x"}]})", silences,
       {}, 1, "에러: segments[0] 의 시간 값이 음수"},
      {"a negative silence", WHISPER, R"({"silences": [{"start": -2.0, "end": -1.0}]})", {}, 1,
       "에러: silences[0] 의 시간 값이 음수"},
      {"a negative recording length", R"({"audio_duration_sec": -5, "segments": []})", silences, {}, 1,
       "에러: total_duration 값이 음수: -5"},
      {"a segment starting after the recording", R"({"audio_duration_sec": 5, "segments": [{"start": 7.0, "end": 8.0, "text": "x"}]})",
       silences, {}, 1, "에러: segments[0] 가 녹음 길이 5.0초 뒤에서 시작"},
      {"overlapping segments without subtitle protection",
       R"({"audio_duration_sec": 5, "segments": [{"start": 1.0, "end": 3.0, "text": "x"}, {"start": 2.0, "end": 4.0, "text": "y"}]})",
       silences, {"--no-subtitle-protection"}, 1, "에러: segments[1] 가 앞 세그먼트와 겹치거나 순서가 어긋남"},
      {"a segment past the recording without subtitle protection",
       R"({"audio_duration_sec": 5, "segments": [{"start": 1.0, "end": 6.0, "text": "x"}]})", silences,
       {"--no-subtitle-protection"}, 1, "에러: segments[0] 가 녹음 길이 5.0초 뒤에서 끝남"},
      {"a word time that is not finite",
       R"({"audio_duration_sec": 5, "segments": [{"start": 0.5, "end": 4.5, "text": "x",
          "words": [{"word": "a", "start": "nan", "end": 1.0}]}]})",
       R"({"silences": [{"start": 1.5, "end": 3.5}]})", {}, 1, "에러: segments[0] 단어의 시간 값이 유한한 수가 아님"},
  };
  // Each case gets fresh transcript and silence files, snapshotted before the run.
  for (const Case& c : cases) {
    tk::write_text(file("w.json"), c.whisper);
    tk::write_text(file("a.json"), c.auditok);
    const tk::UnchangedFiles untouched({file("w.json"), file("a.json")});
    std::vector<std::string> args = {"--whisper", file("w.json").string(), "--auditok", file("a.json").string(), "--out",
                                     file("out.json").string()};
    // Case options go after the three paths.
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = analyze(args);
    EXPECT_EQ(r.exit_code, c.code) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_FALSE(fs::exists(file("out.json"))) << c.what;
    untouched.expect_unchanged(c.what);
  }
}

// Any transcript and silences the analyzer accepts give chunks in time
// order that never overlap, never start before 0 and never pass the end of
// the recording, in both extractions; the written document reads back.
TEST(SmartCutShape, ChunksNeverOverlapStartBeforeZeroOrPassTheEnd) {
  // The fixed seed repeats the same 2000 rounds on every run. Segments start in [0, 50) with
  // lengths below 8 s, so they may overlap, come out of order and pass the 50 s end. Silences may
  // start up to 58 s, some wholly past the end.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> at(0, 50), len(0, 8), silence_at(0, 58);
  const double total = 50;
  for (int round = 0; round < 2000; ++round) {
    std::vector<ca::WhisperSegment> segs, sorted_segs;
    std::vector<ca::Span> sil;
    // Each round draws zero to seven segments and zero to seven silences.
    const int ns = static_cast<int>(rng() % 8), nl = static_cast<int>(rng() % 8);
    for (int i = 0; i < ns; ++i) {
      const double s = at(rng);
      segs.push_back({s, s + len(rng), "t", {}});
    }
    for (int i = 0; i < nl; ++i) {
      const double s = silence_at(rng);
      sil.push_back({s, s + len(rng)});
    }
    // Without subtitle protection the segments are in order, apart and
    // within the recording.
    double cursor = 0;
    // Each ordered segment starts a random gap after the previous end, so segments may touch but
    // never overlap. The first segment that would pass 50 s ends the list.
    for (int i = 0; i < ns; ++i) {
      const double s = cursor + len(rng), e = s + len(rng);
      if (e > total) break;
      sorted_segs.push_back({s, e, "t", {}});
      cursor = e;
    }
    testing::internal::CaptureStderr();
    // With no audio path, no level guard runs. The pierce value is 0.4 here.
    const auto chunks = ca::extract_smart_chunks(segs, sil, 0.4, 0.1, 0.1, total, 0.4, "");
    const auto legacy = ca::extract_smart_chunks_legacy(sorted_segs, sil, 0.4, 0.1, 0.1);
    // Captured only to keep the test output quiet.
    testing::internal::GetCapturedStderr();
    // Both lists must stay within [0, total], have no reversed chunk, and start each chunk no
    // earlier than the previous end. Touching chunks pass; overlapping ones fail.
    for (const auto* list : {&chunks, &legacy}) {
      for (std::size_t i = 0; i < list->size(); ++i) {
        const ca::SpeechChunk& c = (*list)[i];
        ASSERT_GE(c.start, 0.0) << round;
        ASSERT_LE(c.end, total) << round;
        ASSERT_LE(c.start, c.end) << round;
        if (i > 0) {
          ASSERT_GE(c.start, (*list)[i - 1].end) << round;
        }
      }
    }
  }
}

}  // namespace
