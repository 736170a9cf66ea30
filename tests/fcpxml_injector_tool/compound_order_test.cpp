// A compound clip that carries a note, an adjustment, audio channel
// sources, a video filter and metadata gets markers in every mode that
// adds them; the written timeline must still follow the document type:
// markers after the clip's story and before its channel sources, filters
// and metadata, the story itself in its own order.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string_view>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
namespace {

using testkit::ToolTest;

class CompoundOrder : public ToolTest {};

bool is_marker_kind(std::string_view tag) {
  return tag == "marker" || tag == "chapter-marker" || tag == "keyword" || tag == "rating" ||
         tag == "analysis-marker";
}

// The children of a compound clip as one line, each marker as "M".
std::string layout(xmlNode* clip) {
  std::string line;
  for (xmlNode* c : core::child_elements(clip)) {
    const std::string tag(core::node_name(c));
    line += (line.empty() ? "" : " ") + (is_marker_kind(tag) ? std::string("M") : tag);
  }
  return line;
}

// What a marker is to the editor: a chapter, a to-do or a plain (cut) one.
std::string marker_kind(xmlNode* m) {
  if (core::is_element(m, "chapter-marker")) return "chapter";
  return core::get_attr(m, "completed") ? "to-do" : "cut";
}

TEST_F(CompoundOrder, MarkersLandBetweenTheStoryAndTheFilters) {
  const fs::path source = fx("compound_filters_25.fcpxml");
  // The compound clip covers [0, 20) s, an asset clip [20, 30) s.
  const std::vector<Range> ranges = {{1.0, 8.0, "하나"}, {12.0, 18.0, "둘"}, {21.0, 29.0, "셋"}};
  const fs::path chapters = file("chapters.json");
  testkit::write_text(chapters, R"({"chapters": [{"start_sec": 3, "title": "처음"},)"
                                R"( {"start_sec": 15, "title": "둘째"}, {"start_sec": 25, "title": "끝"}]})");
  struct Case {
    std::string mode;
    std::string analysis_type;  // empty: no analysis
    bool subtitles;
    std::string suffix_word;
    std::set<std::string> kinds;  // the markers the compound clips get
    // The finish's count line, naming the kinds it put in order: the
    // compound clips, the connected video and audio whose markers a cut
    // gives back after their filters, and an asset clip whose chapter
    // marker was placed before its to-do marker.
    std::string reordered;
  };
  const std::vector<Case> cases = {
      {"auto_cut", "silence", false, "quillomark", {"cut"}, "[dtd.order] clip / video / audio 자식 순서 정규화 4개"},
      {"auto_cut",
       "transcript",
       true,
       "quillomark",
       {"chapter", "to-do"},
       "[dtd.order] asset-clip / clip / video / audio 자식 순서 정규화 5개"},
      {"marker_only", "silence", false, "review", {"cut"}, "[dtd.order] clip 자식 순서 정규화 1개"},
      {"marker_only",
       "transcript",
       true,
       "review",
       {"chapter", "to-do"},
       "[dtd.order] asset-clip / clip 자식 순서 정규화 2개"},
      {"chapter_only", "", false, "chapters", {"chapter"}, "[dtd.order] clip 자식 순서 정규화 1개"},
  };
  // Story first (the title before the video, as in the source), markers
  // next, then what the document type puts after them.
  const std::regex in_order(
      "note adjust-volume (title )?video( M)+ audio-channel-source filter-video metadata");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.analysis_type);
    const fs::path out = file("out/" + c.mode + ".fcpxml");
    std::vector<std::string> args = {"--source-xml", source.string(), "--output-xml", out.string(), "--mode", c.mode};
    if (c.analysis_type.empty()) {
      args.insert(args.end(), {"--chapters", chapters.string()});
    } else {
      const fs::path analysis = file("analysis.json");
      write_analysis(analysis, c.analysis_type, ranges);
      args.insert(args.end(), {"--analysis-json", analysis.string()});
    }
    if (c.subtitles) args.push_back("--subtitles");
    const ToolRun r = run_injector(args);
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_TRUE(r.has_line(c.reordered)) << r.result.err;
    expect_editor_ready(out, source, "Lecture", c.suffix_word);
    expect_selfcheck_pass(r);

    const Timeline after(out);
    std::set<std::string> kinds;
    bool titled = false;
    for (xmlNode* clip : children(after.spine, "clip")) {
      EXPECT_TRUE(std::regex_match(layout(clip), in_order)) << layout(clip);
      titled = titled || !children(clip, "title").empty();
      for (xmlNode* m : core::child_elements(clip))
        if (is_marker_kind(core::node_name(m))) kinds.insert(marker_kind(m));
    }
    EXPECT_TRUE(titled);
    EXPECT_EQ(kinds, c.kinds);
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
