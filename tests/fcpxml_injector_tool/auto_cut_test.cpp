// The automatic cut in process, on one 25 fps clip of 40 s at timecode
// 0: which pieces, names and markers each analysis gives, at the edges of
// the rules (the 0.1 s gap, frames that round together, touching ranges,
// review markers on piece boundaries).
#include <gtest/gtest.h>

#include "core/xml.hpp"
#include "fcpxml_injector/failure.hpp"
#include "fcpxml_injector/modes/auto_cut.hpp"
#include "fcpxml_injector/timeline/validation.hpp"
#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

// A 25 fps format (frameDuration 100/2500s, so one frame is 100 units of 1/2500 s) and one 40 s
// asset-clip named "a" at offset 0, with a 3600 s asset behind it; each test parses its own copy,
// so no case sees another's cut.
const char* const TIMELINE =
    "<fcpxml version=\"1.11\"><resources><format id=\"r1\" frameDuration=\"100/2500s\"/>"
    "<asset id=\"r2\" start=\"0s\" duration=\"3600s\" hasVideo=\"1\" format=\"r1\"/></resources>"
    "<library><event name=\"e\"><project name=\"p\"><sequence format=\"r1\" duration=\"40s\" tcStart=\"0s\">"
    "<spine><asset-clip ref=\"r2\" offset=\"0s\" name=\"a\" start=\"0s\" duration=\"40s\" format=\"r1\"/>"
    "</spine></sequence></project></event></library></fcpxml>";

// Parses a fresh timeline, validates it and applies the cut in its constructor, so each Case runs
// against an untouched tree.
struct Cut {
  core::XmlDocPtr doc = core::parse_xml_memory(TIMELINE);
  RunState st;
  tooltest::CapturedStream log;
  CutSummary summary;
  Cut(const std::vector<Segment>& segments, const CutOptions& options, const std::string& type = "silence") {
    // The log goes to the captured stream before validation runs, so nothing either step writes
    // reaches the test's output.
    st.log = log.stream();
    const std::vector<ClipEntry> entries = validate_constraints(st, core::root_element(doc.get()));
    // The analysis type defaults to "silence" and is passed with the segments as one analysis.
    summary = apply_auto_cut(st, primary_spine(st), entries, {type, segments}, options);
  }
  // After the cut, every child of the primary spine is a kept piece.
  std::vector<xmlNode*> pieces() { return core::child_elements(primary_spine(st)); }
  // "name: marker values" per piece.
  std::vector<std::string> layout() {
    std::vector<std::string> out;
    for (xmlNode* p : pieces()) {
      std::string line = core::get_attr(p, "name").value_or("") + ":";
      for (xmlNode* m : core::child_elements(p)) line += " " + core::get_attr(m, "value").value_or("");
      out.push_back(line);
    }
    return out;
  }
};

TEST(AutoCut, PiecesAndMarkersAtTheEdgesOfTheRules) {
  struct Case {
    std::string what;
    std::vector<Segment> segments;
    std::vector<std::string> layout;
    int cut;
    bool emit_cut_markers = true;
    std::vector<ReviewMarker> review = {};
  };
  // In the first case the gaps are 2.0 to 2.1 (a marker), 3.0 to 3.09 (none) and an overlap from
  // 3.9 to 4.0 (none); the third case's 5.0 to 5.01 falls in frame 125 and drops, yet still uses
  // the name a_02, while a_01 measures its 3.0 s gap to 5.0. The cut field counts cut markers: 0
  // in the fifth case despite its 3 s gap.
  const std::vector<Case> cases = {
      {"a gap of exactly 0.1 s earns a marker, 0.09 s and an overlap none",
       {{1.0, 2.0}, {2.1, 3.0}, {3.09, 4.0}, {3.9, 39.99}},
       {"a_01: 묵음 0.1s", "a_02:", "a_03:", "a_04:"},
       1},
      {"the last range measures its silence to the end of the timeline",
       {{1.0, 38.0}},
       {"a_01: 묵음 2.0s"},
       1},
      {"a range whose ends round to one frame makes nothing; the one before still measures to it",
       {{1.0, 2.0}, {5.0, 5.01}, {6.0, 40.0}},
       {"a_01: 묵음 3.0s", "a_03:"},
       1},
      {"touching ranges give two pieces and no marker between them",
       {{1.0, 2.0}, {2.0, 40.0}},
       {"a_01:", "a_02:"},
       0},
      {"no cut markers when they are not asked for",
       {{1.0, 2.0}, {5.0, 6.0}},
       {"a_01:", "a_02:"},
       0,
       false},
      {"a review marker on a piece's end frame belongs to the next piece; one in a removed stretch to none",
       {{1.0, 2.0}, {2.0, 3.0}, {5.0, 40.0}},
       {"a_01: 처음", "a_02: 끝", "a_03:"},
       0,
       false,
       {{2.0, "끝"}, {4.0, "사라짐"}, {1.0, "처음"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CutOptions options;
    options.emit_cut_markers = c.emit_cut_markers;
    // Review markers are set only when a case lists them.
    if (!c.review.empty()) options.review_markers = c.review;
    Cut cut(c.segments, options);
    EXPECT_EQ(cut.layout(), c.layout);
    EXPECT_EQ(cut.summary.cut, c.cut);
    EXPECT_EQ(cut.summary.clips, static_cast<int>(c.layout.size()));
    // Three markers are given; the one at 4.0 falls in the removed stretch from 3.0 to 5.0, so 2
    // are placed.
    EXPECT_EQ(cut.summary.review_markers, c.review.empty() ? std::nullopt : std::optional<int>(2));
    EXPECT_FALSE(cut.summary.overlays);
    EXPECT_FALSE(cut.summary.user_markers);
  }
}

TEST(AutoCut, PieceNamesGrowPastTwoDigits) {
  std::vector<Segment> segments;
  // Each range is 0.2 s (5 frames), and each gap is 0.12 s (3 frames).
  for (int k = 0; k < 105; ++k) segments.push_back({k * 0.32, k * 0.32 + 0.2});
  Cut cut(segments, {});
  const std::vector<xmlNode*> pieces = cut.pieces();
  ASSERT_EQ(pieces.size(), 105u);
  EXPECT_EQ(core::get_attr(pieces[0], "name"), "a_01");
  EXPECT_EQ(core::get_attr(pieces[98], "name"), "a_99");
  EXPECT_EQ(core::get_attr(pieces[104], "name"), "a_105");
  // 104 pieces of 5 frames make 520 frames, or 52000/2500s.
  EXPECT_EQ(core::get_attr(pieces[104], "offset"), "52000/2500s");  // 104 pieces of 5 frames before it
}

TEST(AutoCut, NothingLeftIsRefusedBeforeTheTreeChanges) {
  core::XmlDocPtr doc = core::parse_xml_memory(TIMELINE);
  RunState st;
  const std::vector<ClipEntry> entries = validate_constraints(st, core::root_element(doc.get()));
  // This snapshot proves that a refused cut leaves the tree unchanged.
  const std::string before = core::serialize_fcpxml(doc.get());
  // The first range lies past the 40 s end; the second case has a range within one frame and a
  // negative one, so no piece survives either.
  for (const std::vector<Segment>& segments :
       {std::vector<Segment>{{41.0, 50.0}}, std::vector<Segment>{{3.0, 3.01}, {-5.0, -1.0}}}) {
    try {
      apply_auto_cut(st, primary_spine(st), entries, {"silence", segments}, {});
      ADD_FAILURE() << "no refusal";
    } catch (const InjectorError& e) {
      EXPECT_EQ(e.line(), "[error] 컷 후 spine 에 clip 없음");
    }
    EXPECT_EQ(core::serialize_fcpxml(doc.get()), before);
  }
  // No entries at all: the empty summary, nothing touched.
  const CutSummary none = apply_auto_cut(st, primary_spine(st), {}, {"silence", {{1.0, 2.0}}}, {});
  EXPECT_EQ(none.kind, "mixed");
  EXPECT_EQ(none.clips, 0);
  EXPECT_EQ(core::serialize_fcpxml(doc.get()), before);
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
