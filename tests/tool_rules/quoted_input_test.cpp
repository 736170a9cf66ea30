// A line that quotes an input's text (a reference, an id, a name, a time,
// a value of a document, a path or a word of the command line) shows that
// text with its controls escaped: another program reads the tools' lines
// one by one, and a text holding a line break must not start a line of its
// own ("[ok] FORGED"), nor may a C1 control or a direction control reach
// the terminal. One row per refusal that quotes its input; each is run with
// a hostile text as the input carries it (an attribute with character
// references, a JSON string with escapes, raw bytes on the command line),
// and the refusal must keep its words, stay one line and show the escapes.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/escape_controls.hpp"
#include "testkit.hpp"

// A namespace of its own: the folder's files are compiled as one unit.
namespace quillomark::quoted_input {
namespace {

namespace fs = std::filesystem;

// The text as the editor's XML carries it: a carriage return and a line
// feed, a second line that reads as success, a C1 control (U+009B, a
// terminal's CSI) and a right-to-left override.
const std::string IN_XML = "r9&#13;&#10;[ok] FORGED&#x9B;2J&#x202E;RTL";
// White space a time text may have around it: NEL, a carriage return, a
// line feed and the line separator.
const std::string SPACED_XML = "&#x85;&#13;&#10;&#x2028;";
// The same as a JSON string.
const std::string IN_JSON = R"("r9\r\n[ok] FORGED\u009b2J\u202eRTL")";
// The same as the bytes of a command-line word, and a byte of no UTF-8.
const std::string IN_ARG =
    "r9\r\n[ok] FORGED\xC2\x9B"
    "2J\xE2\x80\xAERTL\xFF";
// How a line shows the text.
const std::string SHOWN = R"(r9\r\n[ok] FORGED\u009b2J\u202eRTL)";
// How the refusal of a time the format cannot hold shows it, as it names
// the element and attribute: each text in quotes, its controls as every
// other line shows them.
const std::string SHOWN_IN_TIME = SHOWN;
const std::string SPACED_SHOWN_IN_TIME = R"(\u0085\r\n\u2028)";
const std::string SHOWN_ARG = SHOWN + R"(\xff)";

// JSON the reader refuses after the C1 control and the override: a byte of
// no UTF-8, or (for a reader that checks UTF-8 first) an escape JSON has
// not. The reader's message quotes what it last read.
const std::string BROKEN_JSON =
    "{\"segments\": [], \"x\": \"r9\xC2\x9B"
    "2J\xE2\x80\xAERTL\xFF\"}";
const std::string BROKEN_JSON_SHOWN = R"(last read: '"r9\u009b2J\u202eRTL\xff')";
const std::string BAD_ESCAPE_JSON =
    "{\"chapters\": [], \"x\": \"r9\xC2\x9B"
    "2J\xE2\x80\xAERTL\\q\"}";
const std::string BAD_ESCAPE_JSON_SHOWN = R"(last read: '"r9\u009b2J\u202eRTL\q')";

// A file a row writes: a fixture with texts replaced (each must be found),
// or a text of its own.
struct Input {
  std::string name;
  std::string fixture;
  std::vector<std::pair<std::string, std::string>> replaced;
  std::string text;
};

Input edited(std::string name, std::string fixture, std::vector<std::pair<std::string, std::string>> replaced) {
  return {std::move(name), std::move(fixture), std::move(replaced), ""};
}
Input written(std::string name, std::string text) { return {std::move(name), "", {}, std::move(text)}; }

struct Row {
  const char* name;
  const char* tool;
  std::vector<Input> inputs;
  // A word beginning "@" names a file in the test's folder.
  std::vector<std::string> args;
  // The refusal's line begins with `line_start` and holds `shown`.
  std::string line_start;
  std::string shown;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.tool << " (" << row.name << ")"; }

const std::string LECTURE = "chapters/lecture.fcpxml";
const std::string MIX = "audio_synth/mixed_timeline.fcpxml";
const std::string CLIPS = "subtitle_injector_tool/multi_clip_25.fcpxml";
const std::string EXPORT = "fcpxml_injector/export_25.fcpxml";
const std::string EVENTS = "subtitle_injector_tool/events.json";

// A transcript whose first segment has `segment` as its members.
std::string transcript_with(const std::string& segment) { return "{\"segments\": [{" + segment + "}]}"; }
const std::string SILENCES = R"({"segments": [{"start": 0, "end": 1}], "audio_duration_sec": 10})";
const std::string TRANSCRIPT = transcript_with(R"("start": 0, "end": 2, "text": "안녕")");
const std::string ANALYSIS = R"({"analysis_type": "silence", "segments": [{"start": 1.0, "end": 8.0}]})";
// Where the audio_synth timeline's media lie: percent-encoded, as the
// editor writes a file URL, so the path holds the bytes themselves.
const std::string MEDIA_URL = "file:///nowhere/r9%0D%0A%5Bok%5D%20FORGED%C2%9B2J%E2%80%AERTL%FF.mov";

const std::vector<Row> ROWS = {
    // chapter_exports: the timeline's references, ids and times.
    {"ChapterExportsAssetRef",
     "chapter_exports",
     {edited("t.fcpxml", LECTURE, {{R"(ref="r2" offset)", "ref=\"" + IN_XML + "\" offset"}})},
     {"--fcpxml", "@t.fcpxml", "--emit", "validate"},
     "[chexp] 파싱 실패: asset ",
     SHOWN + " 없음"},
    {"ChapterExportsSequenceFormat",
     "chapter_exports",
     {edited("t.fcpxml", LECTURE, {{R"(sequence format="r1")", "sequence format=\"" + IN_XML + "\""}})},
     {"--fcpxml", "@t.fcpxml", "--emit", "validate"},
     "[chexp] 파싱 실패: format ",
     SHOWN + " 없음"},
    {"ChapterExportsFrameDuration",
     "chapter_exports",
     {edited("t.fcpxml", LECTURE,
             {{R"(format id="r1" name="FFVideoFormat1080p2997" frameDuration="1001/30000s")",
               "format id=\"" + IN_XML + "\" name=\"FFVideoFormat1080p2997\""},
              {R"(sequence format="r1")", "sequence format=\"" + IN_XML + "\""}})},
     {"--fcpxml", "@t.fcpxml", "--emit", "fcpxml", "--output-dir", "@out"},
     "[chexp] 파싱 실패: format ",
     SHOWN + "의 frameDuration 없음"},
    {"ChapterExportsTimeText",
     "chapter_exports",
     {edited("t.fcpxml", LECTURE, {{R"(name="강의 01" start="0s")", "name=\"강의 01\" start=\"" + IN_XML + "\""}})},
     {"--fcpxml", "@t.fcpxml", "--emit", "validate"},
     "[chexp] 파싱 실패: 시간 값을 읽을 수 없다: <asset-clip name='강의 01'> ",
     "start='" + SHOWN_IN_TIME + "' (FCPXML 시간 표기가 아니다)"},
    // A time read once its white space is stripped, quoted as it stands:
    // NEL (a C1 control) and the line separator are white space too.
    {"ChapterExportsZeroDenominator",
     "chapter_exports",
     {edited(
         "t.fcpxml", LECTURE,
         {{R"(name="강의 01" start="0s")", "name=\"강의 01\" start=\"" + SPACED_XML + "1/0s" + SPACED_XML + "\""}})},
     {"--fcpxml", "@t.fcpxml", "--emit", "validate"},
     "[chexp] 파싱 실패: 시간 값을 읽을 수 없다: <asset-clip name='강의 01'> ",
     "start='" + SPACED_SHOWN_IN_TIME + "1/0s" + SPACED_SHOWN_IN_TIME + "' (분모가 0)"},
    {"ChapterExportsTranscriptTime",
     "chapter_exports",
     {written("transcript.json", transcript_with("\"start\": " + IN_JSON + R"(, "end": 2, "text": "x")"))},
     {"--fcpxml", "@" + LECTURE, "--transcript", "@transcript.json", "--emit", "srt", "--output-dir", "@out"},
     "[chexp] \"start\" 값이 숫자가 아님: ",
     "\"" + SHOWN + "\""},
    // extract_chapter_markers: a marker's time, the chapters document.
    {"ExtractChapterMarkersTimeText",
     "extract_chapter_markers",
     {edited("t.fcpxml", LECTURE, {{R"(chapter-marker start="0s")", "chapter-marker start=\"" + IN_XML + "\""}}),
      written("chapters.json", R"({"chapters": []})")},
     {"--fcpxml", "@t.fcpxml", "--chapters-json", "@chapters.json"},
     "[error] fcpxml 파싱 실패: 시간 값을 읽을 수 없다: <chapter-marker> ",
     "start='" + SHOWN_IN_TIME + "' (FCPXML 시간 표기가 아니다)"},
    {"ExtractChapterMarkersTimeOutOfRange",
     "extract_chapter_markers",
     {edited("t.fcpxml", LECTURE,
             {{R"(chapter-marker start="0s")", "chapter-marker start=\"" + SPACED_XML + "1e300s" + SPACED_XML + "\""}}),
      written("chapters.json", R"({"chapters": []})")},
     {"--fcpxml", "@t.fcpxml", "--chapters-json", "@chapters.json"},
     "[error] fcpxml 파싱 실패: 시간 값을 읽을 수 없다: <chapter-marker> ",
     "start='" + SPACED_SHOWN_IN_TIME + "1e300s" + SPACED_SHOWN_IN_TIME + "' (값이 너무 크다)"},
    {"ExtractChapterMarkersJson",
     "extract_chapter_markers",
     {written("chapters.json", BAD_ESCAPE_JSON)},
     {"--fcpxml", "@" + LECTURE, "--chapters-json", "@chapters.json"},
     "[error] chapters.json 파싱 실패: ",
     BAD_ESCAPE_JSON_SHOWN},
    // audio_synth: the fallback answer (one JSON line) and its failures.
    {"AudioSynthConformedClipName",
     "audio_synth",
     {edited("t.fcpxml", MIX,
             {{R"(name="A" offset)", "name=\"" + IN_XML + "\" offset"},
              {R"(scaleEnabled="0" srcFrameRate)", R"(scaleEnabled="1" srcFrameRate)"}})},
     {"@t.fcpxml", "@out.wav"},
     R"({"fallback": true, "reason": "conform 활성 클립: )",
     SHOWN + "\"}"},
    {"AudioSynthAssetRef",
     "audio_synth",
     {edited("t.fcpxml", MIX, {{R"(asset-clip ref="r2" name="A")", "asset-clip ref=\"" + IN_XML + "\" name=\"A\""}})},
     {"@t.fcpxml", "@out.wav"},
     R"({"fallback": true, "reason": "자산 경로 미해결: ref=)",
     SHOWN + "\"}"},
    {"AudioSynthTimeText",
     "audio_synth",
     {edited("t.fcpxml", MIX, {{R"(name="A" offset="1s")", "name=\"A\" offset=\"" + IN_XML + "\""}})},
     {"@t.fcpxml", "@out.wav"},
     "[ERROR] 시간 값을 읽을 수 없다: <asset-clip name='A'> ",
     "offset='" + SHOWN_IN_TIME + "' (FCPXML 시간 표기가 아니다)"},
    {"AudioSynthMediaPath",
     "audio_synth",
     {edited("t.fcpxml", MIX,
             {{"file://localhost/media/%ED%95%9C/interview%20take.mov", MEDIA_URL},
              {"file:///media/score.wav?v=2#top", MEDIA_URL},
              {"file:///media/b-roll.mov", MEDIA_URL}})},
     {"@t.fcpxml", "@out.wav"},
     "[ERROR] ",
     "/nowhere/" + SHOWN_ARG + ".mov"},
    // The tools that read a recording or a video: its path as given.
    {"SilenceDetectAudioPath",
     "silence_detect",
     {},
     {"--audio", "@" + IN_ARG},
     "[ERROR] 오디오 파일 없음: ",
     SHOWN_ARG},
    {"FcpauditokVideoPath", "fcpauditok", {}, {"-i", "@" + IN_ARG}, "에러: 영상 파일을 찾을 수 없음: ", SHOWN_ARG},
    // chunk_boundary_finder: a document's value, and what the reader read.
    {"ChunkBoundaryFinderLength",
     "chunk_boundary_finder",
     {written("silence.json", R"({"segments": [], "audio_duration_sec": )" + IN_JSON + "}")},
     {"--auditok", "@silence.json", "--out", "@plan.json"},
     "[에러] 입력 JSON 형식 오류: \"audio_duration_sec\" is not a number: ",
     "\"" + SHOWN + "\""},
    {"ChunkBoundaryFinderJson",
     "chunk_boundary_finder",
     {written("silence.json", BROKEN_JSON)},
     {"--auditok", "@silence.json", "--out", "@plan.json"},
     "[에러] 입력 JSON을 읽을 수 없음: ",
     BROKEN_JSON_SHOWN},
    // combined_analyzer: values of the transcript and the silence analysis.
    {"CombinedAnalyzerSegmentStart",
     "combined_analyzer",
     {written("transcript.json", transcript_with("\"start\": " + IN_JSON + R"(, "end": 2, "text": "안녕")")),
      written("silences.json", SILENCES)},
     {"--whisper", "@transcript.json", "--auditok", "@silences.json", "--out", "@smartcut.json"},
     "에러: segments[0] 의 \"start\" 값이 숫자가 아님: ",
     "\"" + SHOWN + "\""},
    {"CombinedAnalyzerSegmentText",
     "combined_analyzer",
     {written("transcript.json", transcript_with(R"("start": 0, "end": 2, "text": [)" + IN_JSON + "]")),
      written("silences.json", SILENCES)},
     {"--whisper", "@transcript.json", "--auditok", "@silences.json", "--out", "@smartcut.json"},
     "에러: segments[0] 의 \"text\" 값이 텍스트가 아님: ",
     "[\"" + SHOWN + "\"]"},
    {"CombinedAnalyzerTotalDuration",
     "combined_analyzer",
     {written("transcript.json",
              R"({"segments": [{"start": 0, "end": 2, "text": "안녕"}], "total_duration": )" + IN_JSON + "}"),
      written("silences.json", SILENCES)},
     {"--whisper", "@transcript.json", "--auditok", "@silences.json", "--out", "@smartcut.json"},
     "에러: total_duration 값이 숫자가 아님: ",
     "\"" + SHOWN + "\""},
    {"CombinedAnalyzerAudioPath",
     "combined_analyzer",
     {written("transcript.json", TRANSCRIPT),
      written("silences.json",
              R"({"segments": [{"start": 0, "end": 1}], "audio_duration_sec": 10, "audio_path": [)" + IN_JSON + "]}")},
     {"--whisper", "@transcript.json", "--auditok", "@silences.json", "--out", "@smartcut.json"},
     "에러: auditok audio_path 값이 텍스트가 아님: ",
     "[\"" + SHOWN + "\"]"},
    {"CombinedAnalyzerJson",
     "combined_analyzer",
     {written("transcript.json", BROKEN_JSON), written("silences.json", SILENCES)},
     {"--whisper", "@transcript.json", "--auditok", "@silences.json", "--out", "@smartcut.json"},
     "에러: ",
     BROKEN_JSON_SHOWN},
    // subtitle_splitter: the transcript's values, and what the reader read.
    {"SubtitleSplitterSegmentStart",
     "subtitle_splitter",
     {written("transcript.json", transcript_with("\"start\": " + IN_JSON + R"(, "end": 2, "text": "안녕")"))},
     {"--transcript", "@transcript.json"},
     "[ERROR] \"start\" 값이 숫자가 아님: ",
     "\"" + SHOWN + "\""},
    {"SubtitleSplitterSegmentNotAnObject",
     "subtitle_splitter",
     {written("transcript.json", "{\"segments\": [" + IN_JSON + "]}")},
     {"--transcript", "@transcript.json"},
     "subtitle_splitter: error: segment must be an object, not ",
     "\"" + SHOWN + "\""},
    {"SubtitleSplitterJson",
     "subtitle_splitter",
     {written("transcript.json", BROKEN_JSON)},
     {"--transcript", "@transcript.json"},
     "subtitle_splitter: error: ",
     BROKEN_JSON_SHOWN},
    // subtitle_injector: a time of the timeline, and what the reader read.
    {"SubtitleInjectorTimeText",
     "subtitle_injector",
     {edited("t.fcpxml", CLIPS, {{R"(name="part 2" start="3600s")", "name=\"part 2\" start=\"" + IN_XML + "\""}})},
     {"--source-xml", "@t.fcpxml", "--transcript", "@" + EVENTS, "--clip-name", "c", "--output", "@out.fcpxml"},
     "[ERROR] 시간 값을 읽을 수 없다: <asset-clip name='part 2'> ",
     "start='" + SHOWN_IN_TIME + "' (자막 배치는 'N/Ds' 또는 'Ns' 꼴의 시간만 읽는다)"},
    {"SubtitleInjectorJson",
     "subtitle_injector",
     {written("events.json", BROKEN_JSON)},
     {"--source-xml", "@" + CLIPS, "--transcript", "@events.json", "--clip-name", "c", "--output", "@out.fcpxml"},
     "subtitle_injector: 실패: transcript JSON 읽기 실패 (",
     BROKEN_JSON_SHOWN},
    // fcpxml_injector: a clip whose reference names no media, in two modes.
    {"FcpxmlInjectorMediaNotFoundAutoCut",
     "fcpxml_injector",
     {edited("t.fcpxml", EXPORT,
             {{R"(ref="r2" offset="0s" name="intro")", "ref=\"" + IN_XML + "\" offset=\"0s\" name=\"intro\""}}),
      written("analysis.json", ANALYSIS)},
     {"--mode", "auto_cut", "--source-xml", "@t.fcpxml", "--analysis-json", "@analysis.json", "--output-xml",
      "@out.fcpxml"},
     "[ConstraintViolation] [mediaNotFound] ",
     "'" + SHOWN + "'"},
    {"FcpxmlInjectorMediaNotFoundMarkerOnly",
     "fcpxml_injector",
     {edited("t.fcpxml", EXPORT,
             {{R"(ref="r2" offset="0s" name="intro")", "ref=\"" + IN_XML + "\" offset=\"0s\" name=\"intro\""}}),
      written("analysis.json", ANALYSIS)},
     {"--mode", "marker_only", "--source-xml", "@t.fcpxml", "--analysis-json", "@analysis.json", "--output-xml",
      "@out.fcpxml"},
     "[ConstraintViolation] [mediaNotFound] ",
     "'" + SHOWN + "'"},
    // Every tool's command line: a value it refuses, a word it does not know.
    {"CommandLineChoice",
     "combined_analyzer",
     {},
     {"--whisper", "w.json", "--auditok", "a.json", "--out", "o.json", "--preset", IN_ARG},
     "combined_analyzer: error: argument --preset: invalid choice: ",
     "'" + SHOWN_ARG + "' (choose from"},
    {"CommandLineNumber",
     "fcpauditok",
     {},
     {"-i", "v.mp4", "--threshold", IN_ARG},
     "fcpauditok: error: argument --threshold: invalid int value: ",
     "'" + SHOWN_ARG + "'"},
    {"CommandLineUnknownWord",
     "chapter_exports",
     {},
     {"--fcpxml", "t.fcpxml", "--" + IN_ARG},
     "chapter_exports: error: unrecognized arguments: ",
     "--" + SHOWN_ARG},
};

class QuotedInput : public testkit::ToolTest, public ::testing::WithParamInterface<Row> {
 protected:
  void write(const Input& input) const {
    std::string text = input.text;
    if (!input.fixture.empty()) {
      text = testkit::read_text(testkit::fixture(input.fixture));
      for (const auto& [from, to] : input.replaced) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << input.fixture << " holds no " << from;
        text.replace(at, from.size(), to);
      }
    }
    testkit::write_text(file(input.name), text);
  }

  std::string arg(const std::string& word) const {
    if (word.rfind('@', 0) != 0) return word;
    const std::string name = word.substr(1);
    // A fixture is read where it is; every other file is the test's own.
    if (name.find('/') != std::string::npos) return testkit::fixture(name).string();
    return file(name).string();
  }
};

TEST_P(QuotedInput, TheRefusalShowsTheTextEscapedOnItsOneLine) {
  const Row& row = GetParam();
  for (const Input& input : row.inputs) ASSERT_NO_FATAL_FAILURE(write(input));
  std::vector<std::string> args;
  for (const std::string& word : row.args) args.push_back(arg(word));
  const core::ProcessResult r = run(row.tool, args);
  EXPECT_NE(r.exit_code, 0) << core::escape_controls(r.out + r.err);

  bool found = false;
  for (const std::string& stream : {r.out, r.err}) {
    for (const std::string& line : testkit::lines_of(stream)) {
      // Nothing a terminal or a reader of lines would act on: no control,
      // separator or direction control, no byte of no UTF-8.
      const std::string shown = core::escape_controls(line);
      EXPECT_EQ(shown, line) << "a raw control in: " << shown;
      EXPECT_NE(line.rfind("[ok] FORGED", 0), 0u) << "a forged line: " << shown;
      if (line.rfind(row.line_start, 0) == 0 && line.find(row.shown, row.line_start.size()) != std::string::npos)
        found = true;
    }
  }
  EXPECT_TRUE(found) << "no line begins \"" << row.line_start << "\" and holds \"" << row.shown << "\"\n"
                     << core::escape_controls(r.out) << "\n"
                     << core::escape_controls(r.err);
}

INSTANTIATE_TEST_SUITE_P(Refusals, QuotedInput, ::testing::ValuesIn(ROWS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillomark::quoted_input
