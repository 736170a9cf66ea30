// Per-chapter timelines: frame snapping, the copied source elements and the
// one-line text form.
#include <gtest/gtest.h>

#include <string>

#include "chapter_exports/single_clip.hpp"
#include "chapter_exports/sub_timeline.hpp"
#include "core/xml.hpp"
#include "testkit.hpp"

namespace {

namespace ce = quillomark::chapter_exports;
namespace core = quillomark::core;
namespace testkit = quillomark::testkit;
using core::Rational;

// A source with the pieces a chapter timeline copies.
constexpr const char* SOURCE = R"(<fcpxml version="1.11">
  <resources>
    <format id="r1" frameDuration="1/25s" width="1920" height="1080"/>
    <format id="r3" frameDuration="1/25s" width="3840" height="2160"/>
    <asset id="r2" name="a" start="0s" duration="3600s" format="r3" hasVideo="1">
      <media-rep kind="original-media" src="file:///m/a.mov">
        <bookmark>Ym9v</bookmark>
      </media-rep>
      <media-rep kind="proxy-media" src="file:///m/a-proxy.mov"/>
    </asset>
    <asset id="r4" name="b" start="0s" duration="60s" format="r1"/>
  </resources>
  <sequence format="r1"><spine>
    <asset-clip ref="r2" offset="0s" start="0s" duration="3600s" format="r3">
      <conform-rate scaleEnabled="0" srcFrameRate="25"/>
      <conform-rate scaleEnabled="1"/>
      <chapter-marker start="1s" duration="1s" value="x"/>
      <marker start="2s" duration="1s" value="y"/>
    </asset-clip>
    <asset-clip ref="r4" offset="0s" start="3600s" duration="60s"/>
  </spine></sequence>
</fcpxml>)";

// Parses SOURCE once per test and picks nodes by their order in it: fmt is r1 (the sequence
// format), asset_fmt is r3, asset is r2 with its bookmark and two media-reps, other_asset is r4,
// clip plays r2, and clip_at_hour plays r4 from 3600s. Reordering elements in SOURCE changes which
// node each member holds. Members initialise in declaration order, so doc must stay first.
struct Source {
  core::XmlDocPtr doc = core::parse_xml_memory(SOURCE);
  xmlNode* root = core::root_element(doc.get());
  xmlNode* fmt = core::descendants(root, "format")[0];
  xmlNode* asset_fmt = core::descendants(root, "format")[1];
  xmlNode* asset = core::descendants(root, "asset")[0];
  xmlNode* other_asset = core::descendants(root, "asset")[1];
  xmlNode* clip = core::descendants(root, "asset-clip")[0];
  xmlNode* clip_at_hour = core::descendants(root, "asset-clip")[1];
};

// Returns the first element with this name anywhere below the document's root element.
xmlNode* find(xmlDoc* doc, const char* name) { return core::first_descendant(core::root_element(doc), name); }

// Worked row one: at 1/25 s a frame, 1.234 s floors to frame 30 (6/5s) and 7 s is frame 175, so
// the duration is 145 frames (29/5s). Row four: -0.01 floors to frame -1 and 1 s floors to frame
// 29, giving 30 frames of 1001/30000 s, which is 1001/1000s. The rows also fix the text form: zero
// prints as "0s", and a whole nonzero number keeps "/1".
TEST(SubTimeline, SnapsBothBoundsDownOntoFrames) {
  struct Case {
    Rational fd, from, to;
    const char* start;
    const char* duration;
  };
  const Case cases[] = {
      {Rational(1, 25), Rational(1234, 1000), 7, "6/5s", "29/5s"},
      {Rational(1, 25), 10, 20, "10/1s", "10/1s"},
      {Rational(1, 25), 0, Rational(1, 25), "0s", "1/25s"},
      {Rational(1001, 30000), Rational(-1, 100), 1, "-1001/30000s", "1001/1000s"},
      {Rational(1, 25), Rational(101, 100), Rational(102, 100), "1/1s", "0s"},  // one frame holds both
  };
  Source src;
  for (const Case& c : cases) {
    // Labels any failure inside the loop with the bounds of the case that failed.
    SCOPED_TRACE(c.from.to_string() + " " + c.to.to_string());
    const core::XmlDocPtr sub =
        ce::build_sub_fcpxml(src.fmt, src.asset_fmt, src.asset, src.clip, c.fd, c.from, c.to, "t");
    xmlNode* clip = find(sub.get(), "asset-clip");
    EXPECT_EQ(core::get_attr(clip, "start"), c.start);
    EXPECT_EQ(core::get_attr(clip, "duration"), c.duration);
    // The sequence is as long as its single clip.
    EXPECT_EQ(core::get_attr(find(sub.get(), "sequence"), "duration"), c.duration);
  }
  // A zero second argument, as a frame duration, is refused rather than divided by.
  EXPECT_THROW(ce::snap_to_frame(1, 0), std::invalid_argument);
}

// No asset format is passed here (nullptr). Chapter start 1.234 s snaps to 30 frames (6/5s), and
// the clip's own media start of 3600 s is added to it.
TEST(SubTimeline, MediaStartsAtTheClipsOwnStart) {
  // A clip whose media begins at one hour plays the chapter's own picture.
  Source src;
  const core::XmlDocPtr sub = ce::build_sub_fcpxml(src.fmt, nullptr, src.other_asset, src.clip_at_hour, Rational(1, 25),
                                                   Rational(1234, 1000), 7, "t");
  EXPECT_EQ(core::get_attr(find(sub.get(), "asset-clip"), "start"), "18006/5s");  // 3600 + 30 frames
}

// The title holds &, double quotes, < and > and non-ASCII text, which must be escaped the same way
// in the project name and the clip name. The expected text shows what the copy keeps and drops:
// version 1.14, a DOCTYPE line, " />" closers, no bookmark, no markers, the first conform-rate
// only, and none of asset r4. Bounds 60 and 90 give start 60/1s and duration 30/1s.
TEST(SubTimeline, WholeDocument) {
  Source src;
  const core::XmlDocPtr sub =
      ce::build_sub_fcpxml(src.fmt, src.asset_fmt, src.asset, src.clip, Rational(1, 25), 60, 90, "Q&A \"1\" <끝>");
  EXPECT_EQ(ce::sub_fcpxml_text(sub.get()),
            "<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE fcpxml>\n"
            R"(<fcpxml version="1.14"><resources>)"
            R"(<format id="r1" frameDuration="1/25s" width="1920" height="1080" />)"
            R"(<format id="r3" frameDuration="1/25s" width="3840" height="2160" />)"
            R"(<asset id="r2" name="a" start="0s" duration="3600s" format="r3" hasVideo="1">)"
            R"(<media-rep kind="original-media" src="file:///m/a.mov" />)"
            R"(<media-rep kind="proxy-media" src="file:///m/a-proxy.mov" /></asset></resources>)"
            R"(<library><event name="Quillomark Chapters"><project name="Q&amp;A &quot;1&quot; &lt;끝&gt;">)"
            R"(<sequence format="r1" duration="30/1s" tcStart="0s" tcFormat="NDF" audioLayout="stereo" audioRate="48k">)"
            R"(<spine><asset-clip ref="r2" offset="0s" name="Q&amp;A &quot;1&quot; &lt;끝&gt;" start="60/1s" duration="30/1s" )"
            R"(tcFormat="NDF" audioRole="dialogue" format="r3"><conform-rate scaleEnabled="0" srcFrameRate="25" />)"
            R"(</asset-clip></spine></sequence></project></event></library></fcpxml>)");
  // The source keeps what the copies leave out.
  EXPECT_EQ(core::descendants(src.asset, "bookmark").size(), 1u);
  EXPECT_EQ(core::descendants(src.clip, "marker").size(), 1u);
}

// Passing the same node as both formats leaves resources with one format and one asset. An empty
// title falls back to "chapter". clip_at_hour starts at 3600 s, so chapter 0..1 gives start
// 3600/1s and duration 1/1s.
TEST(SubTimeline, SharedFormatNoClipFormatNoTitle) {
  Source src;
  // The asset's format is the sequence's: copied once. The clip has no
  // format of its own and no conform-rate: neither is written.
  const core::XmlDocPtr sub =
      ce::build_sub_fcpxml(src.fmt, src.fmt, src.other_asset, src.clip_at_hour, Rational(1, 25), 0, 1, "");
  const std::string text = ce::sub_fcpxml_text(sub.get());
  EXPECT_EQ(core::child_elements(find(sub.get(), "resources")).size(), 2u);
  xmlNode* clip = find(sub.get(), "asset-clip");
  // get_attr yields a false value when the attribute is absent.
  EXPECT_FALSE(core::get_attr(clip, "format"));
  // clip_at_hour has no conform-rate, so the copied clip has no child elements.
  EXPECT_EQ(core::first_child_element(clip), nullptr);
  EXPECT_EQ(core::get_attr(clip, "name"), "chapter");
  EXPECT_EQ(core::get_attr(find(sub.get(), "project"), "name"), "chapter");
  EXPECT_NE(text.find(R"(<asset-clip ref="r4" offset="0s" name="chapter" start="3600/1s" duration="1/1s" tcFormat="NDF" audioRole="dialogue" />)"),
            std::string::npos)
      << text;
}

// A DTD error string that is empty means the written text is valid FCPXML 1.14.
TEST(SubTimeline, ValidatesAgainstTheDtd) {
  Source src;
  testkit::TempDir tmp;
  const core::XmlDocPtr sub =
      ce::build_sub_fcpxml(src.fmt, src.asset_fmt, src.asset, src.clip, Rational(1, 25), 1, 2, "a\tb\nc");
  testkit::write_text(tmp / "a.fcpxml", ce::sub_fcpxml_text(sub.get()));
  EXPECT_EQ(testkit::fcpxml_dtd_errors(tmp / "a.fcpxml", "1.14"), "");
  // Line breaks and tabs in a title survive as character references.
  const core::XmlDocPtr back = core::parse_xml_file(tmp / "a.fcpxml");
  // XML attribute normalisation turns raw tabs and newlines into spaces on reading, so the title
  // only comes back exactly if they were written as character references.
  EXPECT_EQ(core::get_attr(find(back.get(), "project"), "name"), "a\tb\nc");
}

// The tie rule of the closest fraction never decides a chapter bound: the
// two candidates at 720000 are neighbours with coprime denominators, and
// their midpoint is a double only when one denominator is 1, which the
// bound excludes. Core's own table covers ties.
TEST(SubTimeline, ChapterBoundsBecomeExactTimes) {
  // Each row maps a seconds value to the fraction chapter_bound must return. 1/30000 stays exact
  // while 1e-7 becomes 0, and -0.01 keeps its sign as -1/100.
  struct Case {
    double sec;
    Rational want;
  };
  const Case cases[] = {
      {1.2012, Rational(3003, 2500)},    {150.15, Rational(3003, 20)}, {83.41666666666667, Rational(1001, 12)},
      {0.1, Rational(1, 10)},            {1.0 / 30000, Rational(1, 30000)}, {1e-7, Rational(0)},
      {0.123456789, Rational(10, 81)}, {600.6, Rational(3003, 5)}, {-0.01, Rational(-1, 100)},
  };
  // Streams the input seconds into the failure message.
  for (const Case& c : cases) EXPECT_EQ(ce::chapter_bound(c.sec), c.want) << c.sec;
}

}  // namespace
