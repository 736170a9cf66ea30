// Marker-only placement: subtitle and cut markers on the clips as they
// stand, with their labels, positions and counts.
#include <gtest/gtest.h>

#include "fcpxml_injector/timeline/child_order.hpp"
#include "fcpxml_injector/timeline/marker_only.hpp"
#include "fcpxml_injector/timeline/validation.hpp"
#include "timeline_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using test_support::Doc;
using test_support::timeline_xml;

// Three clips of 300 frames at 29.97 whose sources start at 0, 1000 and
// 2000 frames.
const char* const THREE_CLIPS =
    "<asset-clip ref=\"r2\" name=\"A\" offset=\"0s\" start=\"0s\" duration=\"300300/30000s\"/>"
    "<asset-clip ref=\"r2\" name=\"B\" offset=\"300300/30000s\" start=\"1001000/30000s\" duration=\"300300/30000s\"/>"
    "<asset-clip ref=\"r2\" name=\"C\" offset=\"600600/30000s\" start=\"2002000/30000s\" duration=\"300300/30000s\"/>";

// Every marker the run placed, as "clip:tag@start value".
std::vector<std::string> markers_of(const Doc& doc) {
  std::vector<std::string> out;
  for (const xmlNode* clip : core::child_elements(primary_spine(doc.st))) {
    for (const xmlNode* m : core::child_elements(clip)) {
      const std::string tag(core::node_name(m));
      if (tag != "marker" && tag != "chapter-marker") continue;
      out.push_back(core::get_attr(clip, "name").value_or("?") + ":" + tag + "@" + core::get_attr(m, "start").value_or("") +
                    " " + core::get_attr(m, "value").value_or(""));
    }
  }
  return out;
}

struct Placed {
  MarkerCounts counts;
  std::vector<std::string> markers;
};

Placed place(const std::string& spine, const Analysis& analysis, bool subtitles = true) {
  Doc doc(timeline_xml({.spine = spine}));
  const auto entries = validate_constraints(doc.st, doc.root(), false);
  Placed p;
  p.counts = inject_markers_only(doc.st, analysis, entries, subtitles);
  p.markers = markers_of(doc);
  return p;
}

TEST(MarkerOnly, CutLabelsRoundTheGapInDoubles) {
  struct Case {
    double end, next;
    const char* label;  // nullptr: no cut marker
  } cases[] = {
      {2.0, 2.5, "묵음 0.5s"},  {1.0, 1.25, "묵음 0.2s"},  {1.0, 2.25, "묵음 1.2s"},
      {0.5, 0.85, "묵음 0.3s"}, {1.0, 1.35, "묵음 0.4s"},  {1.0, 1.1, "묵음 0.1s"},
      {2.2, 2.3, nullptr},      {1.0, 0.8, nullptr},       {1.0, 3.0, "묵음 2.0s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    const Placed p = place(THREE_CLIPS, {"silence", {{0.2, c.end}, {c.next, c.next + 0.5}}});
    // The last segment's silence, to the storyline's end, is always marked.
    EXPECT_EQ(p.counts.cut, (c.label ? 1 : 0) + 1);
    if (c.label) {
      const std::string& first = p.markers.front();
      EXPECT_EQ(first.substr(first.size() - std::string(c.label).size()), c.label) << first;
    }
  }
}

TEST(MarkerOnly, SilenceCutsOnTheLastFrameKeptBeforeEachGap) {
  const Placed p = place(THREE_CLIPS, {"silence", {{1.0, 2.0, "음성 1.0초"}, {2.5, 3.0, "음성 0.5초"}}});
  EXPECT_EQ(p.counts.segments, 2);
  EXPECT_EQ(p.counts.subtitle, 0);  // silence analyses never carry subtitles
  EXPECT_EQ(p.counts.cut, 2);
  EXPECT_EQ(p.markers, (std::vector<std::string>{"A:marker@59059/30000s 묵음 0.5s",
                                                 "A:marker@89089/30000s 묵음 27.0s"}));
}

TEST(MarkerOnly, SegmentsAcrossClipsAndOutsideThem) {
  const Placed p = place(THREE_CLIPS, {"transcript",
                                       {{9.0, 11.0, "두 클립에 걸친 문장"},
                                        {12.0, 12.5, "   "},
                                        {13.0, 21.0, "세 클립"},
                                        {29.83, 35.0, "끝을 넘는다"}}});
  EXPECT_EQ(p.counts.subtitle, 3);
  EXPECT_EQ(p.counts.cut, 3);
  // The first sentence: subtitle where it starts on A, cut on its last
  // frame on B (frame 329 = source 1029); the blank one only its cut; the
  // one across B and C its subtitle on B and cut on C; the last one, past
  // the storyline's end, only its subtitle.
  EXPECT_EQ(p.markers, (std::vector<std::string>{
                           "A:chapter-marker@270270/30000s 두 클립에 걸친 문장",
                           "B:marker@1030029/30000s 필러 1.0s",
                           "B:marker@1075074/30000s 필러 0.5s",
                           "B:chapter-marker@1091090/30000s 세 클립",
                           "C:marker@2030028/30000s 필러 8.8s",
                           "C:chapter-marker@2296294/30000s 끝을 넘는다",
                       }));
}

TEST(MarkerOnly, LastSegmentRunsToTheEndOfTheStoryline) {
  // The storyline ends at 900 frames = 30.03 s.
  struct Case {
    double end;
    int cuts;
  } cases[] = {{29.98, 0}, {29.83, 1}, {31.0, 0}};
  for (const Case& c : cases) {
    const Placed p = place(THREE_CLIPS, {"silence", {{29.0, c.end}}});
    EXPECT_EQ(p.counts.cut, c.cuts) << c.end;
    if (c.cuts) {
      EXPECT_EQ(p.markers.back(), "C:marker@2295293/30000s 묵음 0.2s");
    }
  }
}

// A segment in the hole between clips places nothing, but the segment
// before it still measures its silence up to it.
TEST(MarkerOnly, SegmentsInAHoleOrOnAMediaGap) {
  const std::string spine =
      "<asset-clip ref=\"r2\" name=\"A\" offset=\"0s\" duration=\"300300/30000s\"/>"
      "<gap name=\"hole\" offset=\"300300/30000s\" duration=\"300300/30000s\"/>"
      "<gap name=\"b-roll gap\" offset=\"600600/30000s\" start=\"0s\" duration=\"300300/30000s\">"
      "<asset-clip ref=\"r2\" lane=\"1\" offset=\"0s\" duration=\"300300/30000s\"/></gap>";
  const Placed p = place(spine, {"transcript", {{1.0, 2.0, "a"}, {12.0, 13.0, "in the hole"}, {22.0, 23.0, "on b-roll"}}});
  EXPECT_EQ(p.counts.segments, 3);
  EXPECT_EQ(p.counts.subtitle, 2);
  EXPECT_EQ(p.markers, (std::vector<std::string>{"A:chapter-marker@30030/30000s a", "A:marker@59059/30000s 필러 10.0s",
                                                 "b-roll gap:chapter-marker@59059/30000s on b-roll",
                                                 "b-roll gap:marker@88088/30000s 필러 7.0s"}));
}

TEST(MarkerOnly, SmartCutChunksOfOneSubtitle) {
  const Analysis smart{"smart_cut", {{1.0, 2.0, "같은 자막", 3}, {2.5, 3.0, "같은 자막", 3}, {3.5, 4.0, "", -1}}};
  const Placed with = place(THREE_CLIPS, smart);
  EXPECT_EQ(with.counts.subtitle, 1);
  EXPECT_EQ(with.counts.cut, 3);
  const Placed without = place(THREE_CLIPS, smart, false);
  EXPECT_EQ(without.counts.subtitle, 0);
  EXPECT_EQ(without.counts.cut, 3);
}

TEST(MarkerOnly, NothingWithoutClipsAndUnknownTypesFailFirst) {
  Doc doc(timeline_xml({.spine = THREE_CLIPS}));
  const MarkerCounts none = inject_markers_only(doc.st, {"silence", {{1, 2}}}, {}, true);
  EXPECT_EQ(none.segments, 1);
  EXPECT_EQ(none.subtitle + none.cut, 0);
  EXPECT_THROW(inject_markers_only(doc.st, {"cut", {{1, 2}}}, {}, true), std::invalid_argument);
}

// On a head-trimmed clip container the markers count in the container's
// time, from its own start; the export at one hour places them the same.
TEST(MarkerOnly, ContainerTimeAndTcStart) {
  std::vector<std::vector<std::string>> placed;
  for (const char* fixture : {"export_25.fcpxml", "export_25_tc1h.fcpxml"}) {
    Doc doc = Doc::fixture(fixture);
    const auto entries = validate_constraints(doc.st, doc.root(), false);
    inject_markers_only(doc.st, {"transcript", {{22.0, 24.0, "인터뷰"}}}, entries, true);
    placed.push_back(markers_of(doc));
    detail::normalize_dtd_child_order(doc.root());
    EXPECT_EQ(test_support::dtd_errors(doc.doc(), "1.11"), "");
  }
  EXPECT_EQ(placed[0], (std::vector<std::string>{"interview:chapter-marker@80000/2500s 인터뷰",
                                                 "interview:marker@84900/2500s 필러 16.0s"}));
  EXPECT_EQ(placed[1], placed[0]);
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
