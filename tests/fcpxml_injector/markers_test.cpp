// Marker elements, cut labels and the canonical child order of clips.
#include <gtest/gtest.h>

#include <stdexcept>

#include "fcpxml_injector/timeline/child_order.hpp"
#include "fcpxml_injector/timeline/constants.hpp"
#include "fcpxml_injector/timeline/markers.hpp"
#include "timeline_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using test_support::attrs_of;
using test_support::Doc;
using test_support::node_xml;
using test_support::timeline_xml;

// Each marker type has its own element. A silence cut is a plain marker, a noise cut adds
// completed="0", and a subtitle is a chapter-marker with posterOffset. The start is the frame
// count times the document's frame, 900 × 1001/30000 = 900900/30000s. The duration is one frame,
// and the node comes back with no parent.
TEST(Markers, EachTypeHasItsElementAndAttributeOrder) {
  Doc doc(timeline_xml({}));
  // Each case holds a marker type, the source frame it sits at, and the exact serialised element
  // expected, attribute order included.
  struct Case {
    std::string_view type;
    Frames at;
    const char* xml;
  } cases[] = {
      {MARKER_SILENCE_CUT, 900, "<marker start=\"900900/30000s\" duration=\"1001/30000s\" value=\"묵음 0.4s\"/>"},
      {MARKER_NOISE_CUT, 900,
       "<marker start=\"900900/30000s\" duration=\"1001/30000s\" value=\"묵음 0.4s\" completed=\"0\"/>"},
      {MARKER_SUBTITLE, 0,
       "<chapter-marker start=\"0s\" duration=\"1001/30000s\" value=\"묵음 0.4s\" posterOffset=\"0s\"/>"},
  };
  for (const Case& c : cases) {
    const core::XmlNodePtr m = make_marker(doc.st, c.type, SrcFrames(c.at), "묵음 0.4s");
    EXPECT_EQ(m->parent, nullptr);
    EXPECT_EQ(node_xml(m.get()), c.xml);
  }
  // One frame of the document's own frame.
  Doc sixty(timeline_xml({.frame_duration = "100/6000s"}));
  // At 100/6000s per frame the duration follows the document's own frame rather than a fixed
  // value.
  EXPECT_EQ(core::get_attr(make_marker(sixty.st, MARKER_SUBTITLE, SrcFrames(3), "x").get(), "duration"), "100/6000s");
  // "chapter" is not one of the marker type names, even though chapter-marker is an element, so
  // make_marker throws invalid_argument naming the type it was given.
  try {
    make_marker(doc.st, "chapter", SrcFrames(0), "x");
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "unknown marker_type: chapter");
  }
}

// Cut marker types and label prefixes are keyed on the exact lowercase analysis type, and silence
// and smart_cut share the silence marker and label. For "Silence" the label prefix falls back to
// the filler one, while the marker type throws instead.
TEST(Markers, AnalysisTypesGiveMarkerTypesAndLabels) {
  EXPECT_EQ(cut_marker_type_for("silence"), "silence_cut");
  EXPECT_EQ(cut_marker_type_for("smart_cut"), "silence_cut");
  EXPECT_EQ(cut_marker_type_for("transcript"), "noise_cut");
  EXPECT_EQ(cut_label_prefix_for("silence"), "묵음");
  EXPECT_EQ(cut_label_prefix_for("smart_cut"), "묵음");
  EXPECT_EQ(cut_label_prefix_for("transcript"), "필러");
  EXPECT_EQ(cut_label_prefix_for("Silence"), "필러");
  // The message wraps the bad type in single quotes unless the type contains one; in that case it
  // uses double quotes.
  for (const auto& [type, message] : {std::pair{"Silence", "unknown analysis_type: 'Silence'"},
                                      std::pair{"it's", "unknown analysis_type: \"it's\""}}) {
    try {
      cut_marker_type_for(type);
      ADD_FAILURE() << "no error for " << type;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

// Ranks are case-sensitive positions in the document type's child order, with note at 0 and
// metadata highest among those shown. The three predicates group tags separately: keyword is a
// ranged item but not preserved, and mc-clip is not a connected clip.
TEST(ChildOrder, RanksFollowTheDocumentTypeOrder) {
  EXPECT_EQ(dtd_child_rank_of("note"), 0);
  EXPECT_EQ(dtd_child_rank_of("asset-clip"), 33);
  EXPECT_EQ(dtd_child_rank_of("marker"), 38);
  EXPECT_EQ(dtd_child_rank_of("metadata"), 47);
  EXPECT_EQ(dtd_child_rank_of("Marker"), std::nullopt);
  EXPECT_TRUE(dtd_child_rank_of("adjust-panner"));
  EXPECT_TRUE(is_preserved_child_tag("adjust-panner"));
  EXPECT_FALSE(is_preserved_child_tag("keyword"));
  EXPECT_TRUE(is_ranged_item_tag("keyword"));
  EXPECT_TRUE(is_preserved_child_tag("audio-channel-source"));
  EXPECT_TRUE(is_connected_clip_tag("video-clip"));
  EXPECT_FALSE(is_connected_clip_tag("mc-clip"));
}

// The children of one clip before and after, with the count; text after a
// child travels with it.
TEST(ChildOrder, ClipsAreStableSortedAndCounted) {
  // before is placed inside an <r> root. count is how many clips the normalisation reordered, so
  // two clips that both change count 2, and clips already in order count 0.
  struct Case {
    const char* name;
    const char* before;  // inside the root
    const char* after;
    int count;
  } cases[] = {
      {"marker, volume, title",
       "<asset-clip>\n  <marker value=\"m\"/>\n  <adjust-volume/>\n  <title/>\n</asset-clip>",
       "<asset-clip>\n  <adjust-volume/>\n  <title/>\n<marker value=\"m\"/>\n  </asset-clip>", 1},
      {"already in order", "<asset-clip><note/><conform-rate/><adjust-transform/><asset-clip/><marker/><metadata/></asset-clip>",
       "<asset-clip><note/><conform-rate/><adjust-transform/><asset-clip/><marker/><metadata/></asset-clip>", 0},
      {"equal ranks keep their order",
       "<mc-clip><marker value=\"A\"/><title/><marker value=\"B\"/></mc-clip>",
       "<mc-clip><title/><marker value=\"A\"/><marker value=\"B\"/></mc-clip>", 1},
      {"unknown tags and comments last",
       "<asset-clip><!--c--><note/><odd/><asset-clip/></asset-clip>",
       "<asset-clip><note/><asset-clip/><odd/><!--c--></asset-clip>", 1},
      {"one child or none", "<asset-clip><marker/></asset-clip><mc-clip/>", "<asset-clip><marker/></asset-clip><mc-clip/>",
       0},
      {"storylines, titles and sync clips are left alone",
       "<spine><marker/><title/></spine><title><marker/><text/></title><sync-clip><marker/><title/></sync-clip>",
       "<spine><marker/><title/></spine><title><marker/><text/></title><sync-clip><marker/><title/></sync-clip>", 0},
      // A compound clip's story, markers and video filters are blocks that
      // keep their own order.
      {"a compound clip",
       "<clip><metadata/><marker value=\"A\"/><title/><video/><audio-channel-source/><chapter-marker/>"
       "<filter-video-mask/><filter-video/><note/></clip>",
       "<clip><note/><title/><video/><marker value=\"A\"/><chapter-marker/><audio-channel-source/>"
       "<filter-video-mask/><filter-video/><metadata/></clip>",
       1},
      {"a compound clip already in order",
       "<clip><note/><conform-rate/><adjust-volume/><spine/><gap/><chapter-marker/><marker/>"
       "<audio-channel-source/><filter-audio/><metadata/></clip>",
       "<clip><note/><conform-rate/><adjust-volume/><spine/><gap/><chapter-marker/><marker/>"
       "<audio-channel-source/><filter-audio/><metadata/></clip>",
       0},
      {"unknown tags and comments last in a compound clip too", "<clip><!--c--><odd/><video/></clip>",
       "<clip><video/><odd/><!--c--></clip>", 1},
      {"a gap with connected clips", "<gap><metadata/><title lane=\"2\"/><marker/><asset-clip lane=\"1\"/></gap>",
       "<gap><title lane=\"2\"/><asset-clip lane=\"1\"/><marker/><metadata/></gap>", 1},
      {"connected video and audio",
       "<video><filter-video/><marker value=\"A\"/><param/><adjust-transform/><chapter-marker/></video>"
       "<audio><filter-audio/><marker/><adjust-volume/></audio>",
       "<video><param/><adjust-transform/><marker value=\"A\"/><chapter-marker/><filter-video/></video>"
       "<audio><adjust-volume/><marker/><filter-audio/></audio>",
       2},
      // Tags later versions added: a live drawing is connected like a clip,
      // a hidden clip marker is a marker.
      {"newer tags in their groups",
       "<asset-clip><hidden-clip-marker/><metadata/><marker/><live-drawing/></asset-clip>"
       "<clip><live-drawing/><hidden-clip-marker/><metadata/><video/></clip>",
       "<asset-clip><live-drawing/><marker/><hidden-clip-marker/><metadata/></asset-clip>"
       "<clip><live-drawing/><video/><hidden-clip-marker/><metadata/></clip>",
       2},
      {"nested clips are visited too",
       "<asset-clip><marker/><asset-clip><marker/><title/></asset-clip><mc-clip/></asset-clip>",
       "<asset-clip><mc-clip/><asset-clip><title/><marker/></asset-clip><marker/></asset-clip>", 2},
      {"no clips", "<spine><gap/></spine>", "<spine><gap/></spine>", 0},
  };
  // Each case parses a fresh document, so one case's reordering cannot carry into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc(std::string("<r>") + c.before + "</r>");
    // The normalisation sorts in place and returns the count, so the XML is compared only after
    // the call.
    EXPECT_EQ(detail::normalize_dtd_child_order(doc.root()), c.count);
    EXPECT_EQ(node_xml(doc.root()), std::string("<r>") + c.after + "</r>");
  }
}

// Text before a clip's first child stays at the head, while text after a child moves with that
// child: t2 follows adjust-volume and t1 follows title. The leading text node itself ranks 10000,
// above every tag rank shown.
TEST(ChildOrder, TextBeforeTheFirstChildStaysFirst) {
  Doc doc("<asset-clip>lead<title/>t1<adjust-volume/>t2</asset-clip>");
  EXPECT_EQ(detail::normalize_dtd_child_order(doc.root()), 1);
  EXPECT_EQ(node_xml(doc.root()), "<asset-clip>lead<adjust-volume/>t2<title/>t1</asset-clip>");
  EXPECT_EQ(detail::dtd_child_rank(doc.root()->children), 10000);  // the text itself
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
