// The title template as a hostile user could leave it: a run reads it once
// and in seconds whatever it holds, and nothing the XML library would say
// about it reaches standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tool_test_support.hpp"

namespace quillomark::subtitle_injector {
namespace {

namespace fs = std::filesystem;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// <!ATTLIST element a0 <type> ... a999 <type>>
std::string attribute_list(const std::string& element, const std::string& type) {
  std::string out = "<!ATTLIST " + element;
  for (int i = 0; i < 1000; ++i) out += " a" + std::to_string(i) + " " + type;
  return out + ">";
}

class InjectorTemplate : public testkit::ToolTest {
 protected:
  void SetUp() override {
    tooltest::install_template(home());
    moti_ =
        home() / "Movies/Motion Templates.localized/Titles.localized/Quillomark/Quillomark_white/Quillomark_white.moti";
    fs::copy_file(testkit::fixture("subtitle_injector_tool/single_clip_2997.fcpxml"), file("src.fcpxml"));
    // 30 titles, each asking for the template.
    std::string events = "{\"events\": [";
    for (int i = 0; i < 30; ++i) {
      if (i > 0) events += ", ";
      events += "{\"start\": " + std::to_string(i * 1.5) + ", \"end\": " + std::to_string(i * 1.5 + 1.0) +
                ", \"lines\": [\"자막 " + std::to_string(i) + "\"]}";
    }
    testkit::write_text(file("events.json"), events + "]}");
  }
  core::ProcessResult inject() const {
    core::ProcessOptions opts;
    opts.timeout = std::chrono::seconds(60);
    return run("subtitle_injector",
               {"--source-xml", file("src.fcpxml").string(), "--transcript", file("events.json").string(),
                "--clip-name", "c", "--output", file("out.fcpxml").string()},
               opts);
  }
  fs::path moti_;
};

// A template of 1,000 attribute defaults and many elements behind an early
// error made each title read it for minutes (344 s of CPU for 25 titles).
// Read once and stopped at its first error, it costs the run nothing, and
// each title still says that the template could not be used, as before.
TEST_F(InjectorTemplate, AnUnusableTemplateCostsARunSeconds) {
  testkit::write_text(moti_, "<?xml version=\"1.0\"?><!DOCTYPE ozml [<!-- x -- y -->" +
                                 attribute_list("e", "CDATA \"1\"") + "]><ozml>" + repeat("<e/>", 15000) + "</ozml>");
  const auto start = std::chrono::steady_clock::now();
  const core::ProcessResult r = inject();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 15.0);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string warning = "[WARN] .moti 파싱 실패 (" + moti_.string() +
                              ":1: Double hyphen within comment: <!-- x ) — 폴백 스타일 최소 디폴트 사용";
  int warnings = 0;
  for (const std::string& line : testkit::lines_of(r.err)) {
    if (line.rfind("[WARN] .moti", 0) != 0) continue;
    EXPECT_EQ(line, warning);
    ++warnings;
  }
  EXPECT_EQ(warnings, 30);
}

// ID lists and forged xml:id values in a usable template: libxml2 reported
// them on standard error, a forged "[OK] 저장:" line among them. The run's
// standard error is now exactly that of the plain template.
TEST_F(InjectorTemplate, NothingTheLibrarySaysAboutTheTemplateReachesStandardError) {
  const std::string plain = testkit::read_text(moti_);
  std::string hostile = plain;
  const std::string forged = " xml:id=\"x&#10;[OK] 저장: FORGED&#10;\"";
  for (const std::string tag : {"<scene", "<layer"}) {
    ASSERT_NE(hostile.find(tag), std::string::npos) << tag;
    hostile.insert(hostile.find(tag) + tag.size(), forged);
  }
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  ASSERT_EQ(hostile.rfind(declaration, 0), 0u);
  hostile.insert(declaration.size(), "<!DOCTYPE ozml [" + attribute_list("style", "ID #IMPLIED") +
                                         attribute_list("parameter", "ID #IMPLIED") + "]>");

  const core::ProcessResult before = inject();
  testkit::write_text(moti_, hostile);
  const core::ProcessResult after = inject();
  EXPECT_EQ(before.exit_code, 0) << before.err;
  EXPECT_EQ(after.exit_code, 0) << after.err.substr(0, 2000);
  EXPECT_EQ(after.err.substr(0, 20000), before.err);
  EXPECT_EQ(after.err.find("FORGED"), std::string::npos);
}

}  // namespace
}  // namespace quillomark::subtitle_injector
