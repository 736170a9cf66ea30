// The program as the helper application starts it: its command line, the
// set-up steps, the exit codes and lines it answers with, and the inputs
// and outputs it refuses. A run that does not succeed writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
namespace {

using testkit::ToolTest;

// Fixture for the command-line tests. Every `inject` run writes to the same output path, so each
// test can check that a failed run created nothing there, or left an earlier file there as it was.
class InjectorCommandLine : public ToolTest {
 protected:
  // The one output path every `inject` run uses. Its folder "out" exists only if the tool writes
  // there or a test creates it, so `fs::exists(out())` shows whether a run wrote anything.
  fs::path out() const { return file("out/new.fcpxml"); }
  // Writes a silence analysis to "silence.json" and returns its path. The default ranges are 1–3 s
  // and 5–9 s, and calling this again in the same test overwrites the same file.
  fs::path silence(const std::vector<Range>& ranges = {{1.0, 3.0}, {5.0, 9.0}}) const {
    const fs::path p = file("silence.json");
    write_analysis(p, "silence", ranges);
    return p;
  }
  // Puts the source and the shared output first, then the caller's extra arguments unchanged and
  // in order, so each case lists only what differs.
  ToolRun inject(const fs::path& source, const std::vector<std::string>& more) const {
    std::vector<std::string> args = {"--source-xml", source.string(), "--output-xml", out().string()};
    args.insert(args.end(), more.begin(), more.end());
    return run_injector(args);
  }
};

// Each case lacks a required path, names an unknown mode, gives text or a fraction where a whole
// number is needed, or uses an unknown option. Every one must end with exit 2 and the usage line
// on stderr, and must not create the output.
TEST_F(InjectorCommandLine, RejectedCommandLinesEndWithUsageAndTwo) {
  const std::string src = fx("tool_2398.fcpxml").string();
  const std::vector<std::vector<std::string>> cases = {
      {"--source-xml", src},
      {"--output-xml", out().string()},
      {"--source-xml", src, "--output-xml", out().string(), "--mode", "cut"},
      {"--source-xml", src, "--output-xml", out().string(), "--subtitle-max-chars", "ten"},
      {"--source-xml", src, "--output-xml", out().string(), "--subtitle-max-lines", "1.5"},
      {"--source-xml", src, "--output-xml", out().string(), "--bogus"},
      {"--source-xml", src, "--output-xml", out().string(), "-s", "x"},
  };
  for (const auto& args : cases) {
    const ToolRun r = run_injector(args);
    EXPECT_EQ(r.result.exit_code, 2) << r.result.err;
    EXPECT_NE(r.result.err.find("usage: fcpxml_injector"), std::string::npos);
    // None of these cases may create the output, so its existence would mean the tool wrote before
    // rejecting the arguments.
    EXPECT_FALSE(fs::exists(out()));
  }
}

// The help must exit 0 and list every option after "options:" in exactly this order, plus the mode
// choices and two option descriptions quoted verbatim.
TEST_F(InjectorCommandLine, HelpListsTheOptionsInOrder) {
  const ToolRun r = run_injector({"--help"});
  ASSERT_EQ(r.result.exit_code, 0);
  const std::string& help = r.result.out;
  const std::vector<std::string> options = {
      "--source-xml",         "--analysis-json",    "--output-xml",         "--mode",
      "--apply-silence-cut",  "--inject-subtitles", "--no-subtitle-tiling", "--add-cut-markers",
      "--subtitles",          "--chapters",         "--subtitles-json",     "--subtitle-max-chars",
      "--subtitle-max-lines", "--split-preview-out", "--subtitle-preset",   "--clip-name",
      "--subtitle-name-format", "--project-name",   "--validate-only"};
  // `at` moves forward after each option it finds, so each search starts past the previous match.
  // An option printed earlier than its place in the list is not found after `at`, and the assert
  // fails.
  std::size_t at = help.find("options:");
  ASSERT_NE(at, std::string::npos);
  for (const std::string& o : options) {
    // An option matches only as a whole name with a two-space indent and a trailing space or
    // newline. So "--subtitles" cannot match the start of "--subtitles-json".
    const std::size_t found = help.find("  " + o + " ", at);
    const std::size_t found_eol = help.find("  " + o + "\n", at);
    // npos is the largest size_t, so min picks whichever form was found. The result is npos only
    // when the option is missing in both forms.
    const std::size_t next = std::min(found, found_eol);
    ASSERT_NE(next, std::string::npos) << o << " missing or out of order";
    at = next + o.size();
  }
  // The seven mode choices must appear as one brace list in this exact order.
  EXPECT_NE(help.find("{marker_only,auto_cut,smart_cut,confirmed_cut,chapter_only,subtitle,unified}"),
            std::string::npos);
  EXPECT_NE(help.find("자막 타일링 비활성 — 다음 자막까지 유지하지 않고 발화 구간만 표시 (기본은 타일링 ON)"),
            std::string::npos);
  EXPECT_NE(help.find("위반 시 exit 2 + [ConstraintViolation] 와이어, 통과 시 exit 0. --output-xml 은 무시된다."),
            std::string::npos);
}

// Code of each timeline the injector cannot edit.
const std::vector<std::pair<std::string, std::string>> UNEDITABLE = {
    {"refuse_clip_gap.fcpxml", "clipGap"},
    {"refuse_clip_overlap.fcpxml", "clipOverlap"},
    {"refuse_clip_ref_missing.fcpxml", "clipRefMissing"},
    {"refuse_clip_start_negative.fcpxml", "clipStartNegative"},
    {"refuse_connected_storyline.fcpxml", "connectedStoryline"},
    {"refuse_media_not_found.fcpxml", "mediaNotFound"},
    {"refuse_no_clips.fcpxml", "noClipsInSpine"},
    {"refuse_no_spine.fcpxml", "noSpine"},
    {"refuse_range_exceeds_media.fcpxml", "clipRangeExceedsMedia"},
    {"refuse_ref_clip.fcpxml", "unsupportedElement"},
    {"refuse_spine_sync_clip.fcpxml", "unsupportedElementUnknown"},
    {"refuse_spine_title.fcpxml", "unsupportedElement"},
    {"refuse_time_map.fcpxml", "timeMap"},
};

// Each uneditable timeline is run three ways: validation only, the default cut, and marker only.
// Every run must end with exit 2, exactly one wire line starting with its code, an empty stdout
// and no output file.
TEST_F(InjectorCommandLine, UneditableTimelinesAnswerWithTheWireLineAndTwo) {
  const fs::path analysis = silence();
  std::vector<std::pair<fs::path, std::string>> timelines;
  // The named fixtures come first. The six rewritten exports added below all expect
  // "invalidFrameDuration".
  for (const auto& [fixture, code] : UNEDITABLE) timelines.emplace_back(fx(fixture), code);
  // Without a sequence frame above zero there is no grid to cut on.
  const std::string export_5994 =
      replaced(testkit::read_text(fx("tool_5994.fcpxml")),
               {{"<marker start=\"1201200/60000s\" duration=\"1001/60000s\" value=\"cut here?\"/>", ""}});
  // Each pair is one edit to the 59.94 export. The edits make the frame duration zero, negative or
  // a decimal, remove it, drop the sequence's format, or point the sequence at format "r7".
  const std::vector<std::pair<std::string, std::string>> no_grid = {
      {"frameDuration=\"1001/60000s\"", "frameDuration=\"0s\""},
      {"frameDuration=\"1001/60000s\"", "frameDuration=\"-1001/60000s\""},
      {"frameDuration=\"1001/60000s\"", "frameDuration=\"1.5s\""},
      {" frameDuration=\"1001/60000s\"", ""},
      {"<sequence format=\"r1\" ", "<sequence "},
      {"<sequence format=\"r1\" ", "<sequence format=\"r7\" "},
  };
  // The index keeps the six rewritten copies in separate files, since all are added to `timelines`
  // before any run.
  for (std::size_t i = 0; i < no_grid.size(); ++i) {
    const fs::path p = file("no_grid_" + std::to_string(i) + ".fcpxml");
    // Only one pair is applied per copy, so each copy differs from the edited export in that one
    // place.
    testkit::write_text(p, replaced(export_5994, {no_grid[i]}));
    timelines.emplace_back(p, "invalidFrameDuration");
  }
  for (const auto& [fixture, code] : timelines) {
    for (const std::vector<std::string>& more : {std::vector<std::string>{"--validate-only"},
                                                  std::vector<std::string>{"--analysis-json", analysis.string()},
                                                  std::vector<std::string>{"--mode", "marker_only", "--analysis-json",
                                                                           analysis.string()}}) {
      const ToolRun r = inject(fixture, more);
      EXPECT_EQ(r.result.exit_code, 2) << fixture << ": " << r.result.err;
      // The wire line is the only line of the failure.
      ASSERT_EQ(r.lines.size(), 1u) << fixture << ": " << r.result.err;
      // rfind at position 0 tests the line's start. The code is followed by "] ", so
      // "unsupportedElement" cannot match a line carrying "unsupportedElementUnknown".
      EXPECT_EQ(r.lines[0].rfind("[ConstraintViolation] [" + code + "] ", 0), 0u) << r.lines[0];
      EXPECT_EQ(r.result.out, "");
      EXPECT_FALSE(fs::exists(out()));
    }
  }
}

// A validation-only run of a clean timeline passes in each of three modes and ignores the output
// path. The marker-only run at the end shows that the timeline's existing markers are refused once
// markers would actually be added.
TEST_F(InjectorCommandLine, ValidateOnlyAllowsMarkersAndWritesNothing) {
  // The output names a path no run could write: it is never used.
  const std::vector<std::string> unwritable = {"--output-xml", "/proc/self/no/such/folder/out.fcpxml"};
  for (const char* mode : {"marker_only", "auto_cut", "subtitle"}) {
    std::vector<std::string> args = {"--source-xml", fx("tool_2398.fcpxml").string(), "--validate-only", "--mode", mode};
    args.insert(args.end(), unwritable.begin(), unwritable.end());
    const ToolRun r = run_injector(args);
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    // Exact match: stderr must hold this one line and nothing else.
    EXPECT_EQ(r.result.err, "[validate] OK\n");
    EXPECT_EQ(r.result.out, "");
  }
  // The same timeline in a marker-only run: its markers are refused.
  const ToolRun r = inject(fx("tool_2398.fcpxml"), {"--mode", "marker_only", "--analysis-json", silence().string()});
  EXPECT_EQ(r.result.exit_code, 2);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].rfind("[ConstraintViolation] [existingMarkers] ", 0), 0u);
}

// Each case is a refusal the tool reports itself. It must give exit 1, print "[input] mode=" as
// the first line and its own message as the last, and print no wire line. A file already at the
// output path must stay unchanged.
TEST_F(InjectorCommandLine, RefusalsEndWithTheirLineAndOne) {
  const fs::path silence_doc = silence();
  const fs::path smart = file("smart.json");
  write_analysis(smart, "smart_cut", {{1.0, 3.0, "안녕하세요", 0}});
  const fs::path outside = file("outside.json");
  // The 100–120 s range lies where the clips don't reach. The 3.0–3.01 s range is shorter than a
  // frame and is dropped with a warning, which leaves nothing to keep.
  write_analysis(outside, "silence", {{100.0, 120.0}, {3.0, 3.01}});
  // Kept ranges that contradict themselves: the cut would show a stretch
  // twice or later speech first.
  const auto analysis = [&](const std::string& name, const std::string& type, const std::vector<Range>& ranges) {
    const fs::path p = file(name + ".json");
    write_analysis(p, type, ranges);
    return p.string();
  };
  // segments[2] repeats segments[1] exactly, so the later copy is reported against the earlier
  // one.
  const std::string repeated = analysis("repeated", "silence", {{1.0, 3.0}, {5.0, 9.0}, {5.0, 9.0}});
  // Both chunks start at 1.0 s. chunks[1] (1.0–4.0 s) is reported against chunks[0].
  const std::string same_start = analysis("same_start", "smart_cut", {{1.0, 3.0, "가", 0}, {1.0, 4.0, "가", 0}});
  // segments[1] (1–3 s) starts before segments[0] (5–9 s), so the later speech would play first.
  const std::string backwards = analysis("backwards", "transcript", {{5.0, 9.0, "뒤"}, {1.0, 3.0, "앞"}});
  // Before the start of the range before it, though inside the one before that.
  const std::string behind = analysis("behind", "silence", {{1.0, 6.0}, {4.0, 8.0}, {3.0, 9.0}});
  // A start of -2.0 s is refused with its own message, not the overlap message.
  const std::string negative = analysis("negative", "silence", {{-2.0, 3.0}});
  const std::string overlap_msg = " 과 겹치거나 순서가 어긋남 (같은 장면이 두 번 또는 뒤의 말이 먼저 나온다)";
  struct Case {
    std::vector<std::string> args;
    std::string line;       // the last line, exactly (or its start when `prefix`)
    bool prefix = false;
    std::string said = {};  // a line printed on the way, when not empty
  };
  // The case with no arguments gets the auto_cut message, so a run without "--mode" uses auto_cut.
  const std::vector<Case> cases = {
      {{"--mode", "marker_only"}, "[error] marker_only 모드는 --analysis-json이 필수다"},
      {{}, "[error] auto_cut 모드는 --analysis-json이 필수다"},
      {{"--mode", "smart_cut"}, "[error] smart_cut 모드는 --analysis-json이 필수다"},
      {{"--mode", "smart_cut", "--analysis-json", silence_doc.string()},
       "[error] --mode smart_cut은 analysis_type='smart_cut'이 필요하다 (현재: 'silence')"},
      {{"--analysis-json", smart.string()},
       "[error] --mode auto_cut은 analysis_type='silence' 또는 'transcript'가 필요하다 (현재: 'smart_cut'). "
       "Smart Cut JSON이면 --mode smart_cut 사용."},
      // Nothing of the analysis lies on the clips: no empty project.
      {{"--analysis-json", outside.string()},
       "[error] 컷 후 spine 에 clip 없음",
       false,
       "[cut][warn] 1프레임보다 짧은 구간 1개는 컷에 넣지 않음"},
      {{"--analysis-json", repeated},
       "[error] analysis segments[2] (5.0s ~ 9.0s) 가 앞 구간 segments[1] (5.0s ~ 9.0s)" + overlap_msg},
      {{"--mode", "smart_cut", "--analysis-json", same_start},
       "[error] analysis chunks[1] (1.0s ~ 4.0s) 가 앞 구간 chunks[0] (1.0s ~ 3.0s)" + overlap_msg},
      {{"--analysis-json", backwards},
       "[error] analysis segments[1] (1.0s ~ 3.0s) 가 앞 구간 segments[0] (5.0s ~ 9.0s)" + overlap_msg},
      {{"--analysis-json", behind},
       "[error] analysis segments[2] (3.0s ~ 9.0s) 가 앞 구간 segments[1] (4.0s ~ 8.0s)" + overlap_msg},
      {{"--analysis-json", negative}, "[error] analysis segments[0] 의 시간이 음수 (-2.0s ~ 3.0s)"},
      {{"--mode", "unified", "--apply-silence-cut", "--analysis-json", backwards},
       "[error] analysis segments[1] (1.0s ~ 3.0s) 가 앞 구간 segments[0] (5.0s ~ 9.0s)" + overlap_msg},
      {{"--mode", "chapter_only"}, "[error] chapter_only 모드는 --chapters 옵션이 필요하다"},
  };
  // An existing output is written first, so each refusal is shown to leave an earlier result
  // alone, not only to avoid creating one.
  fs::create_directories(out().parent_path());
  testkit::write_text(out(), "earlier result");
  for (const Case& c : cases) {
    const ToolRun r = inject(fx("export_25_tc1h.fcpxml"), c.args);
    EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
    ASSERT_FALSE(r.lines.empty());
    if (c.prefix) {
      EXPECT_EQ(r.lines.back().rfind(c.line, 0), 0u) << r.lines.back();
    } else {
      EXPECT_EQ(r.lines.back(), c.line);
    }
    if (!c.said.empty()) {
      EXPECT_TRUE(r.has_line(c.said)) << r.result.err;
    }
    // The mode line must be the first line, printed before any check refuses the run.
    EXPECT_EQ(r.find_prefix("[input] mode="), std::optional<std::size_t>(0)) << r.result.err;
    EXPECT_FALSE(r.find_prefix("[ConstraintViolation]"));
    EXPECT_EQ(testkit::read_text(out()), "earlier result");
  }
}

// Failures that no wire-line handler answers. Each must end with exit 1 and an "[error]" line,
// print no "[ConstraintViolation]" anywhere on stderr, and create no output.
TEST_F(InjectorCommandLine, UnexpectedFailuresEndWithOneAndNoWireLine) {
  const fs::path analysis = silence();
  // A timeline without a project: validation passes, the renaming finds no
  // project, outside the handlers that answer with the wire line.
  const fs::path no_project = file("no_project.fcpxml");
  // Only the project's tags are removed, so its sequence is left in place with no project around
  // it.
  testkit::write_text(no_project, replaced(testkit::read_text(fx("export_25_tc1h.fcpxml")),
                                           {{"<project name=\"Lecture\">", ""}, {"</project>", ""}}));
  const fs::path malformed = file("malformed.fcpxml");
  // The document stops inside an unclosed `<resources>`, so the XML is malformed.
  testkit::write_text(malformed, "<fcpxml version=\"1.11\"><resources>");
  const fs::path bad_type = file("bad_type.json");
  // An analysis type the tool does not accept, "noise", with an otherwise ordinary segment.
  testkit::write_text(bad_type, "{\"analysis_type\": \"noise\", \"segments\": [{\"start\": 0, \"end\": 1}]}");
  const fs::path entity = file("entity.fcpxml");
  // A DOCTYPE that declares an internal entity, which the marker's value then uses.
  testkit::write_text(entity, replaced(testkit::read_text(fx("tool_5994.fcpxml")),
                                       {{"<!DOCTYPE fcpxml>", "<!DOCTYPE fcpxml [<!ENTITY who \"Kim\">]>"},
                                        {"value=\"cut here?\"", "value=\"&who;\""}}));

  // A transcript of the wrong shape for the splitter the injector links.
  const fs::path bad_words = file("bad_words.json");
  // The segment's "words" holds the number 5.
  testkit::write_text(bad_words, R"({"segments": [{"start": 1.0, "end": 2.0, "text": "a", "words": 5}]})");

  // Texts the timeline cannot hold: a control character, a malformed byte.
  const fs::path bell = file("bell.json");
  // "\a" puts the bell control character inside the first text.
  write_analysis(bell, "transcript", {{1.0, 3.0, "종\a소리"}, {5.0, 9.0, "끝"}});

  // The two project names carry the control byte 0x01 and the bytes 0xFF 0xFE. Those bytes are not
  // valid UTF-8.
  const std::vector<std::pair<fs::path, std::vector<std::string>>> cases = {
      {no_project, {"--analysis-json", analysis.string()}},
      {fx("tool_5994.fcpxml"), {"--analysis-json", analysis.string(), "--project-name", "강의\x01"}},
      {fx("tool_5994.fcpxml"), {"--analysis-json", analysis.string(), "--project-name", "\xff\xfe"}},
      {fx("tool_5994.fcpxml"), {"--analysis-json", bell.string(), "--subtitles"}},
      {fx("export_25_tc1h.fcpxml"), {"--analysis-json", bell.string(), "--subtitles", "--mode", "marker_only"}},
      {no_project, {"--mode", "marker_only", "--analysis-json", analysis.string()}},
      {malformed, {"--analysis-json", analysis.string()}},
      {file("missing.fcpxml"), {"--analysis-json", analysis.string()}},
      {fx("tool_5994.fcpxml"), {"--analysis-json", file("missing.json").string()}},
      {fx("tool_5994.fcpxml"), {"--analysis-json", bad_type.string()}},
      {entity, {"--analysis-json", analysis.string()}},
      {fx("export_25_tc1h.fcpxml"), {"--mode", "subtitle", "--subtitles-json", bad_words.string()}},
  };
  for (const auto& [source, more] : cases) {
    const ToolRun r = inject(source, more);
    EXPECT_EQ(r.result.exit_code, 1) << source << ": " << r.result.err;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back().rfind("[error] ", 0), 0u) << r.lines.back();
    // The whole of stderr is searched, so no earlier line may carry the wire prefix either.
    EXPECT_EQ(r.result.err.find("[ConstraintViolation]"), std::string::npos) << r.result.err;
    EXPECT_FALSE(fs::exists(out())) << source;
  }
}

// `text` with its project's sequence moved into a media in the resources,
// where a compound clip keeps its storyline, and the event holding one clip:
// an export whose only sequence belongs to no project.
std::string without_project(std::string text, const std::string& project_tag) {
  // Uses the first `project_tag` and the first "</project>" after it. If either is missing, the
  // test is marked failed and the text is returned unchanged.
  const std::string close_tag = "</project>";
  const std::size_t open = text.find(project_tag);
  const std::size_t close = text.find(close_tag, open);
  if (open == std::string::npos || close == std::string::npos) {
    ADD_FAILURE() << project_tag << " not found";
    return text;
  }
  // The text between the opening tag and "</project>" is the project's sequence, which is kept.
  const std::string sequence = text.substr(open + project_tag.size(), close - open - project_tag.size());
  // The whole project element, tags included, becomes one asset clip named "raw" that refers to
  // "r2".
  text.replace(open, close + close_tag.size() - open, "<asset-clip ref=\"r2\" name=\"raw\" duration=\"600s\"/>");
  // The kept sequence goes inside a media element "r9", placed just before "</resources>".
  text.insert(text.find("</resources>"), "<media id=\"r9\" name=\"Compound\">" + sequence + "</media>\n");
  return text;
}

// The helper application reads a missing project as one answer: the run's
// unexpected failure, whatever the mode, and nothing left behind.
TEST_F(InjectorCommandLine, EveryModeGivesADocumentWithoutAProjectTheSameAnswer) {
  const fs::path plain = file("no_project.fcpxml");
  testkit::write_text(plain,
                      without_project(testkit::read_text(fx("export_25_tc1h.fcpxml")), "<project name=\"Lecture\">"));
  // The confirmed cut needs ticked markers, which the marker-only mode refuses.
  const fs::path ticked = file("no_project_ticked.fcpxml");
  testkit::write_text(ticked, without_project(testkit::read_text(fx("confirmed_two_ticks_25.fcpxml")),
                                              "<project name=\"Talk_review_101500\">"));
  // Both documents must pass the FCPXML 1.11 DTD first. A run's failure then comes from the
  // missing project, not from an invalid document.
  for (const fs::path& p : {plain, ticked}) ASSERT_EQ(testkit::fcpxml_dtd_errors(p, "1.11"), "") << p;

  const std::string silence_doc = silence().string();
  const fs::path smart = file("smart.json");
  write_analysis(smart, "smart_cut", {{1.0, 3.0, "안녕하세요", 0}, {5.0, 9.0, "반갑습니다", 1}});
  const fs::path transcript = file("transcript.json");
  write_transcript(transcript, {{1.0, 3.0, "안녕하세요"}, {5.0, 9.0, "반갑습니다"}});
  const fs::path chapters = file("chapters.json");
  // One chapter at 2 s, for the chapter_only case.
  testkit::write_text(chapters, R"({"chapters": [{"start_sec": 2, "title": "첫째"}]})");
  // A review with a removed range turns the run into a cut, whose analysis
  // would be written beside the output.
  const fs::path review = file("review.json");
  // A review with no segments and one removed range, 2–3 s.
  testkit::write_text(review, R"({"segments": [], "removed_ranges": [[2, 3]]})");

  const std::vector<std::pair<fs::path, std::vector<std::string>>> cases = {
      {plain, {"--mode", "auto_cut", "--analysis-json", silence_doc}},
      {plain, {"--mode", "smart_cut", "--analysis-json", smart.string()}},
      {plain,
       {"--mode", "unified", "--analysis-json", smart.string(), "--apply-silence-cut", "--inject-subtitles",
        "--add-cut-markers", "--subtitles-json", transcript.string()}},
      {ticked, {"--mode", "confirmed_cut"}},
      {plain, {"--mode", "marker_only", "--analysis-json", silence_doc, "--subtitles"}},
      {plain, {"--mode", "chapter_only", "--chapters", chapters.string()}},
      {plain, {"--mode", "subtitle", "--subtitles-json", transcript.string(), "--project-name", "강의"}},
      {plain, {"--mode", "subtitle", "--subtitles-json", review.string()}},
  };
  // The code appears inside an "[error]" line, written as "(ConstraintViolation)" without
  // brackets. That is why the "[ConstraintViolation]" search below finds nothing.
  const std::string line = "[error] 예기치 않은 실패 (ConstraintViolation): [noProject] <project>를 찾을 수 없다";
  for (const auto& [source, more] : cases) {
    // Names the case by its second argument and its last one. For the confirmed cut both are
    // "confirmed_cut"; for auto_cut it is "auto_cut" followed by the silence path.
    SCOPED_TRACE(more[1] + " " + more.back());
    const ToolRun r = inject(source, more);
    EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), line) << r.result.err;
    // Exactly one line may mention "[noProject]", so the code is reported once and not again
    // earlier in the run.
    EXPECT_EQ(std::count_if(r.lines.begin(), r.lines.end(),
                            [](const std::string& l) { return l.find("[noProject]") != std::string::npos; }),
              1);
    EXPECT_EQ(r.result.err.find("[ConstraintViolation]"), std::string::npos);
    // The output's folder must not exist, so neither the output nor anything written beside it,
    // such as a cut's analysis, was created.
    EXPECT_FALSE(fs::exists(out().parent_path())) << "something written beside the output";
    // No self-check report may be written when the run fails this way.
    EXPECT_FALSE(r.selfcheck_report);
  }
}

// A FIFO as source or analysis, or a directory as source, must be refused with exit 1. The
// 30-second limit catches a run that blocks on the FIFO instead of refusing it.
TEST_F(InjectorCommandLine, InputsThatAreNotFilesAreRefusedAtOnce) {
  const fs::path fifo = file("fifo");
  testkit::make_fifo(fifo);
  const fs::path analysis = silence();
  const std::vector<std::pair<fs::path, std::vector<std::string>>> cases = {
      {fifo, {"--analysis-json", analysis.string()}},
      {fifo, {"--validate-only"}},
      {scratch(), {"--analysis-json", analysis.string()}},
      {fx("tool_5994.fcpxml"), {"--analysis-json", fifo.string()}},
  };
  for (const auto& [source, more] : cases) {
    // steady_clock measures elapsed time without being moved by wall-clock changes.
    const auto began = std::chrono::steady_clock::now();
    const ToolRun r = inject(source, more);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back().rfind("[error] ", 0), 0u) << r.result.err;
    EXPECT_FALSE(fs::exists(out()));
  }
}

// Four outputs must each be refused with exit 1, and UnchangedFiles then confirms none of them
// changed: a directory, a FIFO, a symlink to a directory, and the analysis input itself.
TEST_F(InjectorCommandLine, OutputsThatAreNotPlainTargetsOrNameAnInputAreLeftAlone) {
  const fs::path analysis = silence();
  const fs::path folder = file("folder");
  fs::create_directories(folder);
  const fs::path fifo = file("fifo");
  testkit::make_fifo(fifo);
  const fs::path link_to_folder = file("link");
  fs::create_directory_symlink(folder, link_to_folder);
  const testkit::UnchangedFiles kept({folder, fifo, link_to_folder, analysis});
  for (const fs::path& target : {folder, fifo, link_to_folder, analysis}) {
    const ToolRun r = run_injector({"--source-xml", fx("tool_5994.fcpxml").string(), "--output-xml", target.string(),
                                "--analysis-json", analysis.string()});
    EXPECT_EQ(r.result.exit_code, 1) << target << ": " << r.result.err;
    // Here stderr must begin with "[error]", so nothing, not even the mode line, is printed before
    // the refusal.
    EXPECT_EQ(r.result.err.rfind("[error] ", 0), 0u) << r.result.err;
  }
  kept.expect_unchanged();
  // No file was created inside the directory named as the output.
  EXPECT_TRUE(fs::is_empty(folder));

  // The self-check report is checked the same way: an input at its path
  // stays as it is, and the run writes nothing.
  const std::string report_path = (work_folder() / "quillomark_selfcheck.json").string();
  const std::string analysis_text = testkit::read_text(analysis);
  const std::string source_text = testkit::read_text(fx("tool_5994.fcpxml"));
  const std::vector<std::pair<std::string, std::vector<std::string>>> at_report = {
      {analysis_text, {"--source-xml", fx("tool_5994.fcpxml").string(), "--analysis-json", report_path}},
      {source_text, {"--source-xml", report_path, "--analysis-json", analysis.string()}},
  };
  for (const auto& [text, args] : at_report) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--output-xml", out().string()});
    // The run gets the input's own text and the work folder. Afterwards the report must still read
    // exactly `text`, so the input at the report path was not overwritten.
    const ToolRun r = run_injector(all, std::nullopt, text, work_folder());
    EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
    // The refusal is the run's only line.
    ASSERT_EQ(r.lines.size(), 1u) << r.result.err;
    EXPECT_EQ(r.lines[0].rfind("[error] ", 0), 0u) << r.result.err;
    EXPECT_EQ(r.selfcheck_report, std::optional<std::string>(text));
    EXPECT_FALSE(fs::exists(out()));
  }
}

// Source and output are the same path. The run must succeed and leave an editor-ready timeline
// built from the default silence ranges, 1–3 s and 5–9 s, hence two clips.
TEST_F(InjectorCommandLine, TheOutputMayReplaceTheSource) {
  const fs::path source = file("timeline.fcpxml");
  fs::copy_file(fx("tool_5994.fcpxml"), source);
  const ToolRun r = run_injector({"--source-xml", source.string(), "--output-xml", source.string(), "--analysis-json",
                              silence().string()});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_TRUE(r.has_line("[ok] " + source.string()));
  expect_editor_ready(source, fx("tool_5994.fcpxml"), "Vlog", "quillomark");
  EXPECT_EQ(Timeline(source).clips().size(), 2u);
  // Only the result is left beside it: no temporary file.
  std::size_t files = 0;
  // Only regular files are counted, so directories in the scratch area don't affect the total of
  // two.
  for (const auto& e : fs::directory_iterator(scratch())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2u);  // the timeline and the analysis
}

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
