// The grid self-check on storyline items whose start lies between the
// sequence's frames, as 29.97p exports of media stamped at its hour (3600 s)
// have them: a title on a frame of the timeline passes however far off the
// sequence's grid the item's own start lies, one a third of a frame off
// fails, and the line names it. In the modes that keep the user's titles
// (markers, chapters) and the one that writes subtitles.
#include <gtest/gtest.h>

#include <algorithm>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the suites are compiled together.
namespace selfcheck_on_frames {
namespace {

using testkit::ToolTest;

class SelfcheckOnFrames : public ToolTest {
 protected:
  // The three modes, each with what it reads.
  std::vector<std::vector<std::string>> modes() const {
    const fs::path analysis = file("analysis.json");
    write_analysis(analysis, "silence", {{0.5, 4.0}, {5.2, 9.0}});
    const fs::path subtitles = file("subtitles.json");
    write_transcript(subtitles, {{0.3, 2.0, "하나"},
                                 {3.1, 4.6, "둘"},
                                 {5.5, 7.2, "셋"},
                                 {8.1, 9.5, "넷"},
                                 {14.0, 17.0, "다섯"},
                                 {24.0, 27.5, "여섯"}});
    const fs::path chapters = file("chapters.json");
    testkit::write_text(chapters,
                        R"({"chapters": [{"start_sec": 0, "title": "처음"}, {"start_sec": 6, "title": "둘째"}]})");
    return {{"--mode", "subtitle", "--subtitles-json", subtitles.string()},
            {"--mode", "marker_only", "--analysis-json", analysis.string()},
            {"--mode", "chapter_only", "--chapters", chapters.string()}};
  }

  ToolRun run(const fs::path& source, const std::vector<std::string>& mode) const {
    std::vector<std::string> args = {"--source-xml", source.string(), "--output-xml",
                                     file("out/" + mode[1] + ".fcpxml").string()};
    args.insert(args.end(), mode.begin(), mode.end());
    return run_injector(args, home());
  }
};

TEST_F(SelfcheckOnFrames, ATitleOnAFramePassesAndOneOffAFrameIsNamed) {
  install_title_template(home());
  const fs::path both = fx("titles_between_frames_2997.fcpxml");
  ASSERT_EQ(testkit::fcpxml_dtd_errors(both, "1.11"), "");
  const Timeline source(both);
  for (xmlNode* item : source.clips())
    ASSERT_FALSE((t(core::get_attr(item, "start")) / source.frame).is_integer())
        << "the case needs starts between frames";
  // The same export without the title off its frame.
  const fs::path on_frame = file("on_frame.fcpxml");
  const std::string text = testkit::read_text(both);
  const std::size_t from = text.find("<title ref=\"r3\" lane=\"-1\"");
  const std::size_t to = text.find("</title>", from) + std::string("</title>").size();
  ASSERT_NE(from, std::string::npos);
  testkit::write_text(on_frame, text.substr(0, from) + text.substr(to));
  ASSERT_EQ(testkit::fcpxml_dtd_errors(on_frame, "1.11"), "");

  struct Want {
    fs::path source;
    std::string mode;
    std::string line;
  };
  const std::string head = "[selfcheck] titles=";
  const std::string named = " seq_fd=1001/30000 FAIL (첫 위반: #";
  const std::string off = " 'Off frame', 타임라인 6.017s, off)";
  // The export's project and the one whose clips all start between frames
  // at its hour, with titles and subtitles on them.
  const fs::path hour = fx("markers_between_frames_2997.fcpxml");
  const Want wants[] = {
      // The subtitles are the run's own, on frames; the title on lane 1 the
      // subtitles replace; the one below the clip stays.
      {both, "subtitle", head + "5 dur_bad=0 off_bad=1" + named + "3" + off},
      {both, "marker_only", head + "2 dur_bad=0 off_bad=1" + named + "2" + off},
      {both, "chapter_only", head + "2 dur_bad=0 off_bad=1" + named + "2" + off},
      {on_frame, "subtitle", head + "4 dur_bad=0 off_bad=0 seq_fd=1001/30000 PASS"},
      {on_frame, "marker_only", head + "1 dur_bad=0 off_bad=0 seq_fd=1001/30000 PASS"},
      {on_frame, "chapter_only", head + "1 dur_bad=0 off_bad=0 seq_fd=1001/30000 PASS"},
      // Subtitles on the talk, the multicam clip and the compound clip.
      {hour, "subtitle", head + "6 dur_bad=0 off_bad=0 seq_fd=1001/30000 PASS"},
      {hour, "marker_only", head + "2 dur_bad=0 off_bad=0 seq_fd=1001/30000 PASS"},
      {hour, "chapter_only", head + "2 dur_bad=0 off_bad=0 seq_fd=1001/30000 PASS"},
  };
  const auto all = modes();
  for (const Want& w : wants) {
    SCOPED_TRACE(w.source.filename().string() + " " + w.mode);
    const auto mode = std::find_if(all.begin(), all.end(), [&](const auto& m) { return m[1] == w.mode; });
    const ToolRun r = run(w.source, *mode);
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    const auto at = r.find_prefix("[selfcheck] ");
    ASSERT_TRUE(at) << r.result.err;
    EXPECT_EQ(r.lines[*at], w.line);
  }
}

}  // namespace
}  // namespace selfcheck_on_frames
}  // namespace quillomark::fcpxml_injector::tooltest
