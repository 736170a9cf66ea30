// The subtitle_injector program leaves no reference naming nothing and no
// id held twice: what other items used of the titles it replaces comes back
// where they use it, and the effect it adds takes an id nothing holds.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/xml.hpp"
#include "reference_checks.hpp"
#include "tool_test_support.hpp"

namespace quillomark::subtitle_injector {
namespace {

namespace fs = std::filesystem;

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(SubtitleInjectorRefs, WrittenTimelinesResolveEveryReference) {
  const std::string lanes = testkit::read_text(testkit::fixture("subtitle_injector_tool/lane_title_styles_25.fcpxml"));
  // A caption's style named as the next resource would be: the source has
  // no title, so the title template's effect is added.
  const std::string captions = std::regex_replace(
      testkit::read_text(testkit::fixture("fcpxml_injector/captions_25.fcpxml")), std::regex("\"ts1\""), "\"r3\"");
  struct Case {
    const char* what;
    std::string source;
    std::set<std::string> compared;  // the items whose styled texts keep their look
    std::string lane;                // of the subtitles
    std::string effect;              // the id the subtitles' effect has
  };
  const Case cases[] = {
      {"a caption, a title under the clip and another project use the replaced titles' styles",
       lanes,
       {"uses the subtitle style", "under the clip", "in another project"},
       "4",
       "r3"},
      {"a caption's style holds the id the added effect would take",
       captions,
       {"kept whole", "straddles a cut", "cut away", "styled"},
       "3",
       "r4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir dir;
    const fs::path home = dir / "home";
    tooltest::install_template(home);
    const fs::path source = dir / "source.fcpxml", transcript = dir / "transcript.json", out = dir / "out.fcpxml";
    testkit::write_text(source, c.source);
    testkit::write_text(
        transcript,
        R"({"segments": [{"start": 1.0, "end": 3.0, "text": "첫 문장"},)"
        R"( {"start": 5.0, "end": 7.0, "text": "두 번째 문장"}, {"start": 9.0, "end": 11.0, "text": "세 번째"}]})");
    core::ProcessOptions opts;
    opts.env.push_back({"HOME", home.string()});
    const core::ProcessResult r =
        testkit::run_tool("subtitle_injector",
                          {"--source-xml", source.string(), "--transcript", transcript.string(), "--clip-name", "any",
                           "--output", out.string()},
                          opts);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const core::XmlDocPtr doc = core::parse_xml_file(out);
    xmlNode* root = core::root_element(doc.get());
    EXPECT_EQ(testkit::fcpxml_dtd_errors(out, core::get_attr(root, "version").value_or("")), "");
    EXPECT_EQ(joined(reftest::reference_faults(out)), "");
    const reftest::StyleComparison styles = reftest::compare_styles(source, out);
    EXPECT_EQ(joined(styles.changed), "");
    EXPECT_EQ(styles.compared, c.compared);
    const std::vector<tooltest::TitleView> titles = tooltest::lane_titles(root, c.lane);
    EXPECT_EQ(titles.size(), 3u);
    for (const tooltest::TitleView& tv : titles) EXPECT_EQ(core::get_attr(tv.title, "ref"), c.effect);
  }
}

}  // namespace
}  // namespace quillomark::subtitle_injector
