// A title standing in the storyline where a clip would stand (the editor's
// Basic Title dropped into a 24p storyline ahead of a clip) is refused by
// every mode that reads the storyline, the line naming the title and its
// place; lifted from the storyline in the editor (a gap in its place, the
// title connected above it), the same export goes through.
#include <gtest/gtest.h>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the suites are compiled together.
namespace storyline_title {
namespace {

using testkit::ToolTest;

class StorylineTitle : public ToolTest {};

TEST_F(StorylineTitle, IsRefusedByNameAndPlaceAndGoesThroughOnceLifted) {
  const fs::path source = fx("storyline_title_24.fcpxml");
  ASSERT_EQ(testkit::fcpxml_dtd_errors(source, "1.11"), "");
  install_title_template(home());
  const fs::path analysis = file("analysis.json");
  // Speech, numbered as the Smart Cut numbers it: the unified run's subtitle
  // rides the cut.
  write_analysis(analysis, "smart_cut", {{1.0, 9.0, "말", 0}, {11.0, 28.0, "말", 1}});
  const fs::path subtitles = file("subtitles.json");
  testkit::write_text(subtitles, R"({"segments": [{"start": 12.0, "end": 15.0, "text": "안녕하세요"}]})");
  const fs::path chapters = file("chapters.json");
  testkit::write_text(chapters,
                      R"({"chapters": [{"start_sec": 0, "title": "처음"}, {"start_sec": 12, "title": "말"}]})");
  const std::vector<std::vector<std::string>> modes = {
      {"--mode", "unified", "--apply-silence-cut", "--inject-subtitles", "--analysis-json", analysis.string(),
       "--subtitles-json", subtitles.string()},
      {"--mode", "marker_only", "--analysis-json", analysis.string()},
      {"--mode", "chapter_only", "--chapters", chapters.string()},
  };
  expect_refused_by_every_mode(source, file("out/refused.fcpxml"), modes,
                               "[ConstraintViolation] [unsupportedElement] <title>(타이틀) 발견: 지원하지 않는다 "
                               "('Basic Title', 타임라인 0.000s~10.000s)",
                               home());

  // Edit ▸ Lift from Storyline: a gap in the title's place, the title
  // connected above it.
  const fs::path lifted = file("lifted.fcpxml");
  testkit::write_text(
      lifted,
      replaced(
          testkit::read_text(source),
          {{R"(<title ref="r3" offset="0s" name="Basic Title")",
            R"(<gap name="Gap" offset="0s" start="3600s" duration="10s"><title ref="r3" lane="1" offset="3600s" name="Basic Title")"},
           {"</title>", "</title></gap>"}}));
  ASSERT_EQ(testkit::fcpxml_dtd_errors(lifted, "1.11"), "");
  const char* suffix_words[] = {"quillomark", "review", "chapters"};
  for (std::size_t k = 0; k < modes.size(); ++k) {
    SCOPED_TRACE(modes[k][1]);
    const fs::path out = file("out/" + modes[k][1] + ".fcpxml");
    std::vector<std::string> args = {"--source-xml", lifted.string(), "--output-xml", out.string()};
    args.insert(args.end(), modes[k].begin(), modes[k].end());
    const ToolRun r = run_injector(args, home());
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_editor_ready(out, lifted, "Talk 24", suffix_words[k]);
    // The title stays, on a lane of the gap that took its place.
    const Timeline after(out);
    ASSERT_FALSE(after.clips().empty());
    EXPECT_TRUE(core::is_element(after.clips().front(), "gap"));
    bool kept = false;
    for (xmlNode* title : children(after.clips().front(), "title")) kept |= attr(title, "name") == "Basic Title";
    EXPECT_TRUE(kept);
  }
}

}  // namespace
}  // namespace storyline_title
}  // namespace quillomark::fcpxml_injector::tooltest
