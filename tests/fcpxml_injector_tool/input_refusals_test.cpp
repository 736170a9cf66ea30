// Refusals of an export the injector cannot take, in the words a user can
// act on: a transition in the storyline named with its place, in every
// mode that reads the storyline; a time the format cannot hold named with
// its element and attribute, as bad input, in every mode that reads it;
// and every refusal that quotes the input's text kept to one line that
// shows as it reads, whatever the text holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/escape_controls.hpp"
#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the suites are compiled together.
namespace input_refusals {
namespace {

using testkit::ToolTest;

class InputRefusals : public ToolTest {
 protected:
  // Every mode with what it reads, by name; "validate" is --validate-only.
  std::map<std::string, std::vector<std::string>> modes() const {
    const fs::path analysis = file("analysis.json");
    write_analysis(analysis, "silence", {{1.0, 8.0}, {13.0, 19.0}});
    const fs::path smart = file("smart.json");
    write_analysis(smart, "smart_cut", {{1.0, 8.0, "말", 0}, {13.0, 19.0, "말", 1}});
    const fs::path subtitles = file("subtitles.json");
    write_transcript(subtitles, {{1.5, 4.0, "안녕하세요"}, {13.5, 16.0, "반갑습니다"}});
    const fs::path chapters = file("chapters.json");
    testkit::write_text(chapters,
                        R"({"chapters": [{"start_sec": 0, "title": "처음"}, {"start_sec": 13, "title": "둘째"}]})");
    // The review's subtitles with a stretch the user deleted: the subtitle
    // run is turned into a cut.
    const fs::path reviewed = file("reviewed.json");
    testkit::write_text(reviewed, R"({"segments": [{"start": 1.5, "end": 4.0, "text": "안녕하세요"},
        {"start": 13.5, "end": 16.0, "text": "반갑습니다"}], "removed_ranges": [[8.5, 12.5]]})");
    return {{"validate", {"--validate-only"}},
            {"reviewed", {"--mode", "subtitle", "--subtitles-json", reviewed.string()}},
            {"marker_only", {"--mode", "marker_only", "--analysis-json", analysis.string()}},
            {"auto_cut", {"--mode", "auto_cut", "--analysis-json", analysis.string()}},
            {"confirmed_cut", {"--mode", "confirmed_cut"}},
            {"chapter_only", {"--mode", "chapter_only", "--chapters", chapters.string()}},
            {"subtitle", {"--mode", "subtitle", "--subtitles-json", subtitles.string()}},
            {"unified",
             {"--mode", "unified", "--apply-silence-cut", "--inject-subtitles", "--analysis-json", smart.string(),
              "--subtitles-json", subtitles.string()}}};
  }

  ToolRun run(const fs::path& source, const std::vector<std::string>& mode, const fs::path& output) const {
    std::vector<std::string> args = {"--source-xml", source.string(), "--output-xml", output.string()};
    args.insert(args.end(), mode.begin(), mode.end());
    return run_injector(args, home());
  }

  // `base` with `edits`, written for the test and checked against the DTD.
  fs::path edited(const std::string& name, const fs::path& base,
                  const std::vector<std::pair<std::string, std::string>>& edits) const {
    const fs::path path = file(name);
    testkit::write_text(path, replaced(testkit::read_text(base), edits));
    return path;
  }
};

// Every line of a run's standard error one line that shows as it reads: no
// carriage return, no C1 control, no bidirectional control, no byte that is
// no UTF-8; and no line of the input's that passes for the run's own.
void expect_lines_whole(const ToolRun& r) {
  const std::string& err = r.result.err;
  EXPECT_EQ(err.find('\r'), std::string::npos) << err;
  for (std::size_t i = 0; i + 1 < err.size(); ++i) {
    const auto b = static_cast<unsigned char>(err[i]);
    const auto next = static_cast<unsigned char>(err[i + 1]);
    EXPECT_FALSE(b == 0xC2 && next >= 0x80 && next <= 0x9F) << "a C1 control at " << i << ": " << err;
    EXPECT_FALSE(b == 0xE2 && next == 0x80 && i + 2 < err.size() && static_cast<unsigned char>(err[i + 2]) >= 0xAA &&
                 static_cast<unsigned char>(err[i + 2]) <= 0xAE)
        << "a bidirectional control at " << i << ": " << err;
  }
  EXPECT_EQ(core::escape_non_utf8(err), err);
  for (const std::string& line : r.lines) EXPECT_NE(line.rfind("[ok] FORGED", 0), 0u) << err;
}

// A 23.976p export with a cross dissolve at each of its two joins: every
// mode that reads the storyline refuses it by the first dissolve's name
// and place, and says there are two; without the dissolves, as the README
// says to export it, each of them goes through.
TEST_F(InputRefusals, ATransitionIsRefusedByNameAndPlaceAndTheExportWithoutItGoesThrough) {
  install_title_template(home());
  const fs::path source = fx("transitions_2398.fcpxml");
  ASSERT_EQ(testkit::fcpxml_dtd_errors(source, "1.11"), "");
  const auto all = modes();
  const std::string line =
      "[ConstraintViolation] [unsupportedElement] <transition>(전환 효과) 발견: 지원하지 않는다 "
      "('Cross Dissolve', 타임라인 4.505s~5.505s; 전환 효과 2개 중 첫 번째)";
  const std::vector<std::string> reading = {"validate", "marker_only", "auto_cut", "chapter_only", "unified"};
  for (const std::string& name : reading) {
    SCOPED_TRACE(name);
    const fs::path output = file("out/" + name + ".fcpxml");
    const ToolRun r = run(source, all.at(name), output);
    EXPECT_EQ(r.result.exit_code, 2) << r.result.err;
    EXPECT_TRUE(r.has_line(line)) << r.result.err;
    EXPECT_FALSE(fs::exists(output));
  }

  // The dissolves deleted in the editor: the clips stay end to end.
  std::string text = testkit::read_text(source);
  for (std::size_t from = text.find("<transition"); from != std::string::npos; from = text.find("<transition")) {
    const std::size_t to = text.find("</transition>", from) + std::string("</transition>").size();
    text.erase(text.rfind('\n', from), to - text.rfind('\n', from));
  }
  const fs::path cut_clean = file("without_dissolves.fcpxml");
  testkit::write_text(cut_clean, text);
  ASSERT_EQ(testkit::fcpxml_dtd_errors(cut_clean, "1.11"), "");
  for (const std::string& name : reading) {
    SCOPED_TRACE(name);
    const fs::path output = file("clean/" + name + ".fcpxml");
    const ToolRun r = run(cut_clean, all.at(name), output);
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    if (name != "validate") {
      EXPECT_EQ(testkit::fcpxml_dtd_errors(output, "1.11"), "");
    }
  }
}

// A time the format cannot hold, in the attributes each reader reads, is
// the input's fault: every mode that reads it refuses it as bad input
// (exit 1, nothing written) naming the element and the attribute, where it
// was an unexpected failure. A time in decimal seconds is a time of the
// format: read where the injector reads times, and refused in the same
// words only by the subtitle placement, which reads "N/Ds" and "Ns" alone.
TEST_F(InputRefusals, ATimeTheFormatCannotHoldIsRefusedByElementAndAttribute) {
  install_title_template(home());
  const fs::path base = fx("export_25.fcpxml");
  const std::string intro = "name=\"intro\" start=\"5s\" duration=\"10s\"";
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> edits;
    std::vector<std::string> refusing;  // the modes that refuse it
    std::string line;                   // after "[error] 시간 값을 읽을 수 없다: "
    std::vector<std::string> passing = {};
  };
  const std::vector<std::string> every = {"validate",     "marker_only", "auto_cut", "confirmed_cut",
                                          "chapter_only", "subtitle",    "unified",  "reviewed"};
  const std::vector<Case> cases = {
      {"a clip's offset over zero",
       {{"offset=\"0s\" " + intro, "offset=\"0/0s\" " + intro}},
       every,
       "<asset-clip name='intro'> offset='0/0s' (분모가 0)"},
      {"a clip's start",
       {{intro, "name=\"intro\" start=\"1/0s\" duration=\"10s\""}},
       every,
       "<asset-clip name='intro'> start='1/0s' (분모가 0)"},
      {"a clip's duration",
       {{intro, "name=\"intro\" start=\"5s\" duration=\"10/0s\""}},
       every,
       "<asset-clip name='intro'> duration='10/0s' (분모가 0)"},
      {"the sequence's tcStart",
       {{"tcStart=\"0s\" tcFormat=\"NDF\" audioLayout", "tcStart=\"1/0s\" tcFormat=\"NDF\" audioLayout"}},
       every,
       "<sequence> tcStart='1/0s' (분모가 0)"},
      {"a gap's duration",
       {{"offset=\"10s\" start=\"3600s\" duration=\"2s\"", "offset=\"10s\" start=\"3600s\" duration=\"1/0s\""}},
       {"validate", "marker_only", "auto_cut", "confirmed_cut", "chapter_only", "unified"},
       "<gap name='Gap'> duration='1/0s' (분모가 0)"},
      // The subtitle mode replaces the lower third without reading it.
      {"a title's offset",
       {{"offset=\"6s\" name=\"lower third\"", "offset=\"1/0s\" name=\"lower third\""}},
       {"marker_only", "auto_cut", "chapter_only", "unified"},
       "<title name='lower third'> offset='1/0s' (분모가 0)",
       {"validate", "subtitle"}},
      // Read by the cuts that carry the editor's markers over.
      {"a marker's start",
       {{"<title ref=\"r3\" lane=\"1\" offset=\"6s\"",
         "<marker start=\"1/0s\" duration=\"1/25s\" value=\"here\"/><title ref=\"r3\" lane=\"1\" offset=\"6s\""}},
       {"auto_cut", "confirmed_cut", "unified"},
       "<marker> start='1/0s' (분모가 0)",
       {"validate", "subtitle"}},
      {"a name the line must not break",
       {{"offset=\"0s\" " + intro,
         "offset=\"0/0s\" name=\"x&#13;&#10;[ok] FORGED&#x202E;\" start=\"5s\" duration=\"10s\""}},
       {"validate", "marker_only"},
       "<asset-clip name='x\\r\\n[ok] FORGED\\u202e'> offset='0/0s' (분모가 0)"},
      {"a clip's offset in decimal seconds",
       {{"offset=\"0s\" " + intro, "offset=\"0.0s\" " + intro}},
       {"subtitle"},
       "<asset-clip name='intro'> offset='0.0s' (자막 배치는 'N/Ds' 또는 'Ns' 꼴의 시간만 읽는다)",
       {"validate", "marker_only", "auto_cut", "chapter_only", "unified"}},
      // A title card at its gap's start, written in decimal seconds.
      {"a card's offset in decimal seconds",
       {{"<gap name=\"Gap\" offset=\"10s\" start=\"3600s\" duration=\"2s\"/>",
         "<gap name=\"Gap\" offset=\"10s\" start=\"3600s\" duration=\"2s\"><title ref=\"r3\" lane=\"1\" "
         "offset=\"3600.0s\" name=\"card\" start=\"3600s\" duration=\"2s\"/></gap>"}},
       {},
       "",
       {"validate", "marker_only", "auto_cut", "chapter_only", "subtitle", "unified"}},
  };
  const auto all = modes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path source = edited("source.fcpxml", base, c.edits);
    for (const std::string& name : c.refusing) {
      SCOPED_TRACE(name);
      const fs::path output = file("out/" + name + ".fcpxml");
      const ToolRun r = run(source, all.at(name), output);
      EXPECT_EQ(r.result.exit_code, 1) << r.result.err;
      ASSERT_FALSE(r.lines.empty());
      EXPECT_EQ(r.lines.back(), "[error] 시간 값을 읽을 수 없다: " + c.line);
      EXPECT_FALSE(fs::exists(output));
      expect_lines_whole(r);
    }
    for (const std::string& name : c.passing) {
      SCOPED_TRACE(name);
      const ToolRun r = run(source, all.at(name), file("passed/" + name + ".fcpxml"));
      EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    }
  }
}

// The refusals that quote the input's text (a reference, a name, an id, a
// parser's view of the bytes it stopped at) with a text that would end the
// line and forge the run's last one, turn the rest round or show a control:
// each stays one line, the text escaped, every control in the one form of
// the status lines (a C1 control as \u009b), whether the text is quoted
// as it stands or in quotes.
TEST_F(InputRefusals, ARefusalQuotingTheInputStaysOneLine) {
  install_title_template(home());
  const fs::path base = fx("export_25.fcpxml");
  const std::string hostile = "x&#13;&#10;[ok] FORGED&#x9B;2J&#x202E;RTL&#x2028;";
  const std::string shown = "x\\r\\n[ok] FORGED\\u009b2J\\u202eRTL\\u2028";
  const auto all = modes();
  struct Case {
    std::string what;
    std::string source;  // the document's text
    std::string mode;
    int exit_code;
    std::string line;
  };
  const std::string text = testkit::read_text(base);
  const std::string bad_utf8 = replaced(text, {{"name=\"intro\"", "name=\"intro\x9b\""}});
  const std::vector<Case> cases = {
      {"a reference to no media",
       replaced(text, {{"<asset-clip ref=\"r2\" offset=\"0s\" name=\"intro\"",
                        "<asset-clip ref=\"" + hostile + "\" offset=\"0s\" name=\"intro\""}}),
       "marker_only", 2,
       "[ConstraintViolation] [mediaNotFound] ref='" + shown + "'에 해당하는 <asset> 또는 <media>를 찾을 수 없다"},
      {"a title standing in the storyline",
       replaced(text, {{"<gap name=\"Gap\" offset=\"10s\" start=\"3600s\" duration=\"2s\"/>",
                        "<title ref=\"r3\" offset=\"10s\" name=\"" + hostile + "\" duration=\"2s\"/>"}}),
       "validate", 2,
       "[ConstraintViolation] [unsupportedElement] <title>(타이틀) 발견: 지원하지 않는다 ('" + shown +
           "', 타임라인 10.000s~12.000s)"},
      {"a transition",
       replaced(text, {{"<gap name=\"Gap\" offset=\"10s\" start=\"3600s\" duration=\"2s\"/>",
                        "<transition name=\"" + hostile + "\" offset=\"10s\" duration=\"2s\"/>"}}),
       "chapter_only", 2,
       "[ConstraintViolation] [unsupportedElement] <transition>(전환 효과) 발견: 지원하지 않는다 ('" + shown +
           "', 타임라인 10.000s~12.000s)"},
      {"a compound clip",
       replaced(text, {{"</resources>",
                        "<media id=\"r9\" name=\"Compound Clip\"><sequence format=\"r1\" duration=\"2s\" "
                        "tcStart=\"0s\"><spine><asset-clip ref=\"r2\" offset=\"0s\" duration=\"2s\"/></spine>"
                        "</sequence></media></resources>"},
                       {"<gap name=\"Gap\" offset=\"10s\" start=\"3600s\" duration=\"2s\"/>",
                        "<ref-clip ref=\"r9\" offset=\"10s\" name=\"" + hostile + "\" duration=\"2s\"/>"}}),
       "auto_cut", 2,
       "[ConstraintViolation] [unsupportedElement] <ref-clip>(복합 클립) 발견: 지원하지 않는다 ('" + shown +
           "', 타임라인 10.000s~12.000s)"},
      {"a synchronised clip",
       replaced(text, {{"<gap name=\"Gap\" offset=\"10s\" start=\"3600s\" duration=\"2s\"/>",
                        "<sync-clip offset=\"10s\" name=\"" + hostile +
                            "\" duration=\"2s\"><spine><asset-clip ref=\"r2\" offset=\"0s\" duration=\"2s\"/>"
                            "</spine></sync-clip>"}}),
       "marker_only", 2,
       "[ConstraintViolation] [unsupportedElementUnknown] spine 내 미지원 요소 <sync-clip> ('" + shown +
           "', 타임라인 10.000s~12.000s)"},
      {"the sequence's format",
       replaced(testkit::read_text(fx("tool_2997_ndf.fcpxml")),
                {{"<sequence format=\"r1\"", "<sequence format=\"" + hostile + "\""}}),
       "auto_cut", 2, "[ConstraintViolation] [invalidFrameDuration] format '" + shown + "' 를 찾을 수 없다"},
      {"a time that cannot be read",
       replaced(text, {{"offset=\"6s\" name=\"lower third\"", "offset=\"" + hostile + "s\" name=\"lower third\""}}),
       "chapter_only", 1,
       "[error] 시간 값을 읽을 수 없다: <title name='lower third'> offset='" + shown +
           "s' (FCPXML 시간 표기가 아니다)"},
      {"a byte that is no UTF-8, as the XML reader quotes it", bad_utf8, "marker_only", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path source = file("hostile.fcpxml");
    testkit::write_text(source, c.source);
    const fs::path output = file("out/" + c.mode + ".fcpxml");
    const ToolRun r = run(source, all.at(c.mode), output);
    EXPECT_EQ(r.result.exit_code, c.exit_code) << r.result.err;
    ASSERT_FALSE(r.lines.empty());
    if (!c.line.empty()) EXPECT_EQ(r.lines.back(), c.line);
    else EXPECT_EQ(r.lines.back().rfind("[error] 예기치 않은 실패: ", 0), 0u) << r.result.err;
    EXPECT_EQ(r.lines.size(), std::size_t(std::count(r.result.err.begin(), r.result.err.end(), '\n')));
    EXPECT_FALSE(fs::exists(output));
    expect_lines_whole(r);
  }
}

// A title the self-check finds off its frame, whose name would break the
// line: the FAIL line names it, escaped, and stays one line.
TEST_F(InputRefusals, TheSelfChecksFindingQuotesTheTitleOnOneLine) {
  const fs::path source =
      edited("off_grid.fcpxml", fx("export_25.fcpxml"),
             {{"offset=\"6s\" name=\"lower third\"", "offset=\"601/100s\" name=\"x&#13;&#10;[ok] FORGED&#x202E;\""}});
  const ToolRun r = run(source, modes().at("marker_only"), file("out.fcpxml"));
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_TRUE(
      r.has_line("[selfcheck] titles=2 dur_bad=0 off_bad=1 seq_fd=1/25 FAIL (첫 위반: #1 "
                 "'x\\r\\n[ok] FORGED\\u202e', 타임라인 1.010s, off)"))
      << r.result.err;
  expect_lines_whole(r);
}

}  // namespace
}  // namespace input_refusals
}  // namespace quillomark::fcpxml_injector::tooltest
