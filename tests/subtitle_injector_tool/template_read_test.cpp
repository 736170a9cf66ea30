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

// The "[WARN] .moti" lines of a run's standard error, each checked to be
// `warning`.
int template_warnings(const std::string& err, const std::string& warning) {
  int warnings = 0;
  for (const std::string& line : testkit::lines_of(err)) {
    if (line.rfind("[WARN] .moti", 0) != 0) continue;
    EXPECT_EQ(line, warning);
    ++warnings;
  }
  return warnings;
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
  // What each title says of a template refused for its internal subset.
  std::string subset_warning() const {
    const std::string refusal = "문서에 내부 DTD 부분집합이 있음 - 내부 DTD 부분집합을 쓰는 문서는 읽지 않음";
    return "[WARN] .moti 파싱 실패 (" + moti_.string() + ":1: " + refusal + ") — 폴백 스타일 최소 디폴트 사용";
  }
  fs::path moti_;
};

// A template of 1,000 attribute defaults and many elements behind an early
// error made each title read it for minutes (344 s of CPU for 25 titles).
// Refused once for its internal subset, before any of it is read, it costs
// the run nothing, and each title still says that the template could not
// be used, as before.
TEST_F(InjectorTemplate, AnUnusableTemplateCostsARunSeconds) {
  testkit::write_text(moti_, "<?xml version=\"1.0\"?><!DOCTYPE ozml [<!-- x -- y -->" +
                                 attribute_list("e", "CDATA \"1\"") + "]><ozml>" + repeat("<e/>", 15000) + "</ozml>");
  const auto start = std::chrono::steady_clock::now();
  const core::ProcessResult r = inject();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 15.0);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(template_warnings(r.err, subset_warning()), 30);
}

// ID lists and forged xml:id values in a usable template: libxml2 reported
// them on standard error, a forged "[OK] 저장:" line among them. The run's
// standard error with the forged values is now exactly that of the plain
// template; with the ID lists too, which stand in an internal subset, the
// template is refused before it is read, and each title says so in its
// one line.
TEST_F(InjectorTemplate, NothingTheLibrarySaysAboutTheTemplateReachesStandardError) {
  const std::string plain = testkit::read_text(moti_);
  std::string forged_ids = plain;
  const std::string forged = " xml:id=\"x&#10;[OK] 저장: FORGED&#10;\"";
  for (const std::string tag : {"<scene", "<layer"}) {
    ASSERT_NE(forged_ids.find(tag), std::string::npos) << tag;
    forged_ids.insert(forged_ids.find(tag) + tag.size(), forged);
  }
  std::string id_lists = forged_ids;
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  ASSERT_EQ(id_lists.rfind(declaration, 0), 0u);
  id_lists.insert(declaration.size(), "<!DOCTYPE ozml [" + attribute_list("style", "ID #IMPLIED") +
                                          attribute_list("parameter", "ID #IMPLIED") + "]>");

  const core::ProcessResult before = inject();
  testkit::write_text(moti_, forged_ids);
  const core::ProcessResult after = inject();
  EXPECT_EQ(before.exit_code, 0) << before.err;
  EXPECT_EQ(after.exit_code, 0) << after.err.substr(0, 2000);
  EXPECT_EQ(after.err.substr(0, 20000), before.err);
  EXPECT_EQ(after.err.find("FORGED"), std::string::npos);

  testkit::write_text(moti_, id_lists);
  const core::ProcessResult refused = inject();
  EXPECT_EQ(refused.exit_code, 0) << refused.err.substr(0, 2000);
  EXPECT_EQ(refused.err.find("FORGED"), std::string::npos);
  EXPECT_EQ(template_warnings(refused.err, subset_warning()), 30);
}

}  // namespace
}  // namespace quillomark::subtitle_injector
