// The subtitle step prints the id of the title effect it reuses: a line
// break in the document's id, or a character some readers take for one,
// forges no line such as the run's last "[ok] …".
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "../subtitle_injector_tool/reference_checks.hpp"
#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
namespace {

// Each test gets a home with the title template installed and a reviewed transcript of two
// segments; source() and out() are fixed paths in the test's directory that a test writes and then
// reads back.
class SubtitleEffectLines : public testkit::ToolTest {
 protected:
  void SetUp() override {
    // The subtitle mode reads its title template from this home, so it must be installed before
    // any run.
    install_title_template(home());
    testkit::write_text(file("reviewed.json"), R"({"presplit": true, "preset": "lecture", "segments": [
        {"id": 0, "start": 1.0, "end": 3.0, "text": "오늘 강의는"},
        {"id": 1, "start": 5.0, "end": 8.0, "text": "여기서 시작합니다"}]})");
  }
  fs::path source() const { return file("titled.fcpxml"); }
  fs::path out() const { return file("out.fcpxml"); }
  // The run's lines, the rename's time stamp masked.
  std::vector<std::string> subtitle_run() const {
    const ToolRun r = run_injector({"--source-xml", source().string(), "--output-xml", out().string(), "--mode",
                                    "subtitle", "--subtitles-json", file("reviewed.json").string()},
                                   home());
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    std::vector<std::string> lines;
    // Masks a six-digit suffix at the end of a line, so two runs on the same input compare equal
    // line by line.
    static const std::regex stamp("_[0-9]{6}$");
    for (const std::string& line : r.lines) lines.push_back(std::regex_replace(line, stamp, "_<stamp>"));
    return lines;
  }
};

TEST_F(SubtitleEffectLines, TheReusedEffectIdIsPrintedEscaped) {
  struct Case {
    std::string markup, text, shown;
  };
  const Case cases[] = {
      {"r3&#10;[ok] FORGED", "r3\n[ok] FORGED", "r3\\n[ok] FORGED"},
      {"r3&#x85;[ok] FORGED", "r3\xC2\x85[ok] FORGED", "r3\\u0085[ok] FORGED"},
      {"r3&#x2028;[ok] FORGED", "r3\xE2\x80\xA8[ok] FORGED", "r3\\u2028[ok] FORGED"},
  };
  // The project's own titles use the effect r3, which the subtitles reuse.
  const std::string plain = testkit::read_text(fx("export_25_tc1h.fcpxml"));
  testkit::write_text(source(), plain);
  // A run on the unaltered export is the baseline: every later run must print the same lines
  // except the one reuse line.
  const std::vector<std::string> before = subtitle_run();
  const std::string reused = "[INFO] 상속 effect 재사용 (NFC match): id=";
  const auto reuse_line = std::find(before.begin(), before.end(), reused + "r3, name=[len=11]");
  ASSERT_NE(reuse_line, before.end()) << testing::PrintToString(before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    std::string hostile = plain;
    // The search resumes where the replacement starts; the inserted markup never contains "r3" in
    // quotes, so the loop moves on instead of matching it again.
    for (std::size_t at = hostile.find("\"r3\""); at != std::string::npos; at = hostile.find("\"r3\"", at))
      hostile.replace(at, 4, "\"" + c.markup + "\"");
    testkit::write_text(source(), hostile);
    std::vector<std::string> expected = before;
    expected[reuse_line - before.begin()] = reused + c.shown + ", name=[len=11]";
    const std::vector<std::string> lines = subtitle_run();
    EXPECT_EQ(lines, expected);
    // Exactly one line starts with "[ok]", so the break in the id made no line of its own.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("[ok]", 0) == 0; }),
              1);
    const Timeline after(out());
    const std::vector<Timeline::Title> titles = after.titles();
    ASSERT_EQ(titles.size(), 2u);
    for (const Timeline::Title& title : titles) {
      const auto& on_host = children(title.host, "title");
      ASSERT_FALSE(on_host.empty());
      // The titles still refer to the effect by its decoded id, break character included, so only
      // the printed line is escaped.
      for (xmlNode* t : on_host) EXPECT_EQ(attr(t, "ref"), c.text);
    }
    // The output must add no DTD faults beyond those of the source, for the document's version.
    EXPECT_EQ(reftest::dtd_faults_beyond(source(), out(), after.version()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
