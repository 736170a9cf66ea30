// The marker-only mode end to end: the proposed cuts (and subtitle starts)
// as markers on the clips as they stand, under the review name.
#include <gtest/gtest.h>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
namespace {

using testkit::ToolTest;

class MarkerOnlyMode : public ToolTest {};

// Where a marker stands on the timeline: its clip's offset plus its start
// in the clip's own time.
Rational timeline_position(xmlNode* clip, xmlNode* marker) {
  return t(attr(clip, "offset")) + t(attr(marker, "start")) - t(core::get_attr(clip, "start"));
}

TEST_F(MarkerOnlyMode, MarksTheCutsOnTheClipsAsTheyStand) {
  const fs::path source = fx("export_25_tc1h.fcpxml");  // mixed kinds, tcStart one hour, 25 fps
  struct Case {
    std::string type;
    bool subtitles;
    std::string summary;
    std::size_t subtitle_markers;
  };
  const std::vector<Case> cases = {
      {"silence", true, "[marker_only] kind=mixed, 자막=0, 컷마커=3", 0},
      {"transcript", true, "[marker_only] kind=mixed, 자막=3, 컷마커=3", 3},
      {"transcript", false, "[marker_only] kind=mixed, 자막=0, 컷마커=3", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    // Seconds from tcStart: on the intro, on the panel, across the container
    // into the media gap (followed by too short a silence for a marker) and
    // on the media gap.
    const std::vector<Range> ranges = {
        {1.0, 8.0, "하나"}, {12.8, 19.2, "둘"}, {20.8, 31.0, "셋"}, {31.08, 31.2, ""}};
    const fs::path analysis = file("analysis.json");
    write_analysis(analysis, c.type, ranges);
    const fs::path out = file("review.fcpxml");
    std::vector<std::string> args = {"--source-xml", source.string(), "--analysis-json", analysis.string(),
                                     "--output-xml", out.string(), "--mode", "marker_only"};
    if (c.subtitles) args.push_back("--subtitles");
    const ToolRun r = run_injector(args);
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_TRUE(r.has_line("[input] subtitles=" + std::string(c.subtitles ? "True" : "False")));
    EXPECT_TRUE(r.has_line(c.summary)) << r.result.err;
    expect_editor_ready(out, source, "Lecture", "review");
    expect_selfcheck_pass(r);

    // Nothing moved: the same clips at the same places, with markers added.
    const Timeline before(source);
    const Timeline after(out);
    ASSERT_EQ(after.clips().size(), before.clips().size());
    std::vector<Rational> cut_positions;
    std::size_t subtitle_markers = 0;
    for (std::size_t k = 0; k < after.clips().size(); ++k) {
      xmlNode* clip = after.clips()[k];
      EXPECT_EQ(attr(clip, "offset"), attr(before.clips()[k], "offset"));
      EXPECT_EQ(attr(clip, "duration"), attr(before.clips()[k], "duration"));
      for (xmlNode* m : children(clip, "marker")) cut_positions.push_back(timeline_position(clip, m) - after.tc_start);
      subtitle_markers += children(clip, "chapter-marker").size();
    }
    EXPECT_EQ(subtitle_markers, c.subtitle_markers);
    // The last frame of each segment with a silence after it.
    const Rational frame = after.frame;
    EXPECT_EQ(cut_positions, (std::vector<Rational>{Rational(8) - frame, Rational(96, 5) - frame, Rational(156, 5) - frame}));
  }
}

// The markers cut nothing, so the run changes no time of a title it did
// not write: the user's own lower third keeps its length, tiling or not,
// even where it runs onto the next title on its lane (that is the
// source's doing, and the source shows it so).
TEST_F(MarkerOnlyMode, TheTitlesOfTheSourceKeepTheirTimes) {
  const fs::path analysis = file("analysis.json");
  write_analysis(analysis, "silence", {{1.0, 8.0}});
  const fs::path overlapping = file("overlapping.fcpxml");
  // The lower third (from 1 s) runs past the name card (from 22 s).
  testkit::write_text(overlapping, replaced(testkit::read_text(fx("export_25_tc1h.fcpxml")),
                                            {{"name=\"lower third\" start=\"3600s\" duration=\"2s\"",
                                              "name=\"lower third\" start=\"3600s\" duration=\"30s\""}}));
  struct Case {
    fs::path source;
    bool tiling;
    std::optional<std::string> line;
    std::string lower_third;  // its duration after the run
  };
  const std::vector<Case> cases = {
      {fx("export_25_tc1h.fcpxml"), true, std::nullopt, "2s"},
      {fx("export_25_tc1h.fcpxml"), false, std::nullopt, "2s"},
      {overlapping, true, std::nullopt, "30s"},
      {overlapping, false, std::nullopt, "30s"},
  };
  for (const Case& c : cases) {
    const fs::path out = file("review.fcpxml");
    std::vector<std::string> args = {"--source-xml", c.source.string(), "--analysis-json", analysis.string(),
                                     "--output-xml", out.string(), "--mode", "marker_only"};
    if (!c.tiling) args.push_back("--no-subtitle-tiling");
    const ToolRun r = run_injector(args);
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    const auto line = r.find_prefix("[tiling.final] ");
    EXPECT_EQ(line ? std::optional<std::string>(r.lines[*line]) : std::nullopt, c.line);
    expect_selfcheck_pass(r);
    const Timeline after(out);
    xmlNode* lower_third = nullptr;
    for (xmlNode* title : core::descendants(after.spine, "title"))
      if (attr(title, "name") == "lower third") lower_third = title;
    ASSERT_NE(lower_third, nullptr);
    EXPECT_EQ(attr(lower_third, "duration"), c.lower_third);
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
