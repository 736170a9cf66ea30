// An option given again keeps its last value, but the file it named before
// is the user's as well: a script or a slip that repeats an input option
// must not cost that file. Every tool refuses an output that names one, as
// it refuses an output that is its input, and leaves the file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit.hpp"

namespace quillomark {
namespace {

namespace fs = std::filesystem;

// What each tool says of an output that is one of its inputs, before the
// output's name.
const std::string SAME = "출력이 입력 파일과 같음: ";

class RepeatedInputOption : public testkit::ToolTest {
 protected:
  void SetUp() override {
    for (const char* wav : {"talk.wav", "talk2.wav"})
      testkit::write_wav16(file(wav), 16000, 1, testkit::designed_audio(16000, 1, 2.0, {{0.5, 1.5}}));
    const std::vector<std::pair<std::string, std::string>> copies = {
        {"chunk_boundary_finder/silence_4000.json", "silence"},
        {"chapters/lecture_transcript.json", "transcript"},
        {"chapters/lecture.fcpxml", "lecture"},
        {"subtitle_injector_tool/events.json", "events"},
        {"subtitle_injector_tool/multi_clip_25.fcpxml", "clips"},
        {"fcpxml_injector/export_25_tc1h.fcpxml", "export"},
        {"audio_synth/mixed_timeline.fcpxml", "mix"},
    };
    for (const auto& [fixture, stem] : copies) {
      const std::string extension = fs::path(fixture).extension().string();
      for (const char* n : {"", "2"}) fs::copy_file(testkit::fixture(fixture), file(stem + n + extension));
    }
    testkit::write_text(file("analysis.json"),
                        R"({"analysis_type": "silence", "segments": [{"start": 1.0, "end": 8.0}]})");
    testkit::write_text(file("chapters.json"),
                        R"({"chapters": [{"start_sec": 0.0, "end_sec": 10.0, "title": "처음"}]})");
    // A subtitle file an earlier run wrote for the lecture's fourth chapter,
    // given by mistake as the transcript.
    fs::create_directory(file("chapters"));
    fs::copy_file(file("transcript.json"), file("chapters/04_chapter.srt"));
  }

  std::string f(const std::string& name) const { return file(name).string(); }
};

TEST_F(RepeatedInputOption, AnOutputNamingAFileAnInputOptionNamedFirstIsRefusedAndTheFileKept) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    std::string named;  // the file an option named first, which the output names
    std::string line;   // the tool's line for an output that is an input, up to the file
  };
  const std::vector<Case> cases = {
      {"silence_detect",
       {"--audio", f("talk2.wav"), "--output", f("talk2.wav"), "--audio", f("talk.wav")},
       f("talk2.wav"),
       "[ERROR] " + SAME},
      {"fcpauditok",
       {"-i", f("talk.wav"), "--video", f("talk2.wav"), "--output", f("talk.wav")},
       f("talk.wav"),
       "[ERROR] " + SAME},
      {"chunk_boundary_finder",
       {"--auditok", f("silence.json"), "--auditok", f("silence2.json"), "--out", f("silence.json")},
       f("silence.json"),
       "[에러] 결과 JSON 저장 실패: " + SAME},
      {"combined_analyzer",
       {"--whisper", f("transcript.json"), "--whisper", f("transcript2.json"), "--auditok", f("silence.json"), "--out",
        f("transcript.json")},
       f("transcript.json"),
       "에러: " + SAME},
      {"combined_analyzer",
       {"--whisper", f("transcript.json"), "--auditok", f("silence.json"), "--auditok", f("silence2.json"), "--out",
        f("silence.json")},
       f("silence.json"),
       "에러: " + SAME},
      {"subtitle_splitter",
       {"--transcript", f("transcript.json"), "--transcript", f("transcript2.json"), "--output", f("transcript.json")},
       f("transcript.json"),
       "[ERROR] " + SAME},
      {"subtitle_injector",
       {"--source-xml", f("clips.fcpxml"), "--transcript", f("events.json"), "--transcript", f("events2.json"),
        "--clip-name", "c", "--output", f("events.json")},
       f("events.json"),
       "[ERROR] " + SAME},
      // The output may replace the source it is made from, not another.
      {"subtitle_injector",
       {"--source-xml", f("clips.fcpxml"), "--source-xml", f("clips2.fcpxml"), "--transcript", f("events.json"),
        "--clip-name", "c", "--output", f("clips.fcpxml")},
       f("clips.fcpxml"),
       "[ERROR] " + SAME},
      {"fcpxml_injector",
       {"--source-xml", f("export.fcpxml"), "--source-xml", f("export2.fcpxml"), "--output-xml", f("export.fcpxml"),
        "--analysis-json", f("analysis.json"), "--mode", "marker_only"},
       f("export.fcpxml"),
       "[error] 예기치 않은 실패: " + SAME},
      {"chapter_exports",
       {"--fcpxml", f("lecture.fcpxml"), "--fcpxml", f("lecture2.fcpxml"), "--emit", "chapters", "--chapters-json-out",
        f("lecture.fcpxml")},
       f("lecture.fcpxml"),
       "[chexp] 출력 거부: " + SAME},
      // A chapter's subtitle file is a write of the run like the document.
      {"chapter_exports",
       {"--fcpxml", f("lecture.fcpxml"), "--transcript", f("chapters/04_chapter.srt"), "--transcript",
        f("transcript.json"), "--emit", "srt", "--output-dir", f("chapters")},
       f("chapters/04_chapter.srt"),
       "[chexp] 출력 거부: " + SAME},
      // The chapters document is rewritten in place, but not over a file
      // --fcpxml named.
      {"extract_chapter_markers",
       {"--fcpxml", f("chapters.json"), "--fcpxml", f("lecture.fcpxml"), "--chapters-json", f("chapters.json")},
       f("chapters.json"),
       "[error] " + SAME},
  };
  std::vector<fs::path> everything;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scratch()))
    if (entry.is_regular_file()) everything.push_back(entry.path());
  const testkit::UnchangedFiles kept(everything);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.named);
    const core::ProcessResult r = run(c.tool, c.args);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::vector<std::string> lines = testkit::lines_of(r.err);
    EXPECT_EQ(lines.empty() ? "" : lines.back(), c.line + c.named);
    EXPECT_EQ(r.out, "");
  }
  kept.expect_unchanged();

  // audio_synth takes its timeline and its output by place: a name given
  // again is no value of an option but a third argument, and the command
  // line is rejected before anything is read.
  const core::ProcessResult r = run("audio_synth", {f("mix.fcpxml"), f("mix2.fcpxml"), f("mix.fcpxml")});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.substr(r.err.find('\n') + 1),
            "audio_synth: error: unrecognized arguments: " + f("mix.fcpxml") + "\n");
  kept.expect_unchanged("audio_synth");
}

// Where a tool documents that its output may replace an input (a timeline
// written over its source, a chapters document rewritten in place), the
// same file given again, under another spelling, is still that input.
TEST_F(RepeatedInputOption, TheFileAnOutputMayReplaceGivenAgainIsStillWritten) {
  const auto spelled_again = [&](const std::string& name) { return (scratch() / "." / name).string(); };
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"subtitle_injector",
       {"--source-xml", f("clips.fcpxml"), "--source-xml", spelled_again("clips.fcpxml"), "--transcript",
        f("events.json"), "--clip-name", "c", "--output", f("clips.fcpxml")},
       f("clips.fcpxml")},
      {"fcpxml_injector",
       {"--source-xml", spelled_again("export.fcpxml"), "--source-xml", f("export.fcpxml"), "--output-xml",
        f("export.fcpxml"), "--analysis-json", f("analysis.json"), "--mode", "marker_only"},
       f("export.fcpxml")},
      {"extract_chapter_markers",
       {"--fcpxml", f("lecture.fcpxml"), "--chapters-json", f("chapters.json"), "--chapters-json",
        spelled_again("chapters.json")},
       f("chapters.json")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const std::string before = testkit::read_text(c.written);
    const core::ProcessResult r = run(c.tool, c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(testkit::read_text(c.written), before);
    if (fs::path(c.written).extension() == ".fcpxml") {
      EXPECT_EQ(testkit::fcpxml_dtd_errors(c.written, "1.11"), "");
    }
  }
}

}  // namespace
}  // namespace quillomark
