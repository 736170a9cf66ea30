// The cut review end to end: the marker-only run proposes the cuts as
// markers, the editor ticks some (completed="1") and exports again, and the
// confirmed cut splits every clip right after each ticked marker, removing
// no media.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
namespace {

using testkit::ToolTest;

class ReviewLoop : public ToolTest {
 protected:
  ToolRun run(const std::vector<std::string>& args) const { return run_injector(args, home()); }
};

struct LoopPiece {
  std::string name;
  long long duration;  // frames
};

std::vector<LoopPiece> pieces_of(const Timeline& tl) {
  std::vector<LoopPiece> out;
  for (xmlNode* clip : tl.clips()) out.push_back({attr(clip, "name"), tl.frames(t(attr(clip, "duration")))});
  return out;
}

bool operator==(const LoopPiece& a, const LoopPiece& b) { return a.name == b.name && a.duration == b.duration; }
void PrintTo(const LoopPiece& p, std::ostream* os) { *os << p.name << ":" << p.duration; }

TEST_F(ReviewLoop, TickedMarkersBecomeSplitsAndNothingElseChanges) {
  const fs::path source = fx("export_25_tc1h.fcpxml");
  const fs::path analysis = file("transcript_analysis.json");
  write_analysis(analysis, "transcript",
                 {{1.0, 4.0, "하나"}, {5.0, 8.0, "둘"}, {12.6, 16.0, "셋"}, {17.0, 19.0, "넷"}, {21.0, 26.0, "다섯"},
                  {31.0, 33.0, "여섯"}});
  const fs::path review = file("review/marked.fcpxml");
  const ToolRun marked = run({"--source-xml", source.string(), "--output-xml", review.string(), "--mode",
                              "marker_only", "--analysis-json", analysis.string(), "--subtitles"});
  ASSERT_EQ(marked.result.exit_code, 0) << marked.result.err;
  EXPECT_TRUE(marked.has_line("[marker_only] kind=mixed, 자막=6, 컷마커=6")) << marked.result.err;

  // The editor ticks the first, third, fifth and sixth proposal.
  const fs::path ticked = file("review/ticked.fcpxml");
  {
    core::XmlDocPtr doc = core::parse_xml_file(review);
    const std::vector<xmlNode*> proposals = core::descendants(core::root_element(doc.get()), "marker");
    ASSERT_EQ(proposals.size(), 6u);
    for (std::size_t k : {0, 2, 4, 5}) core::set_attr(proposals[k], "completed", "1");
    core::save_fcpxml(doc.get(), ticked);
  }
  const Timeline before(ticked);
  const fs::path out = file("confirmed.fcpxml");
  const ToolRun r = run({"--source-xml", ticked.string(), "--output-xml", out.string(), "--mode", "confirmed_cut",
                         "--analysis-json", file("never-read.json").string()});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_TRUE(r.has_line("[confirmed_cut] kind=mixed, clips=9, 수락된컷=4, 미수락또는삭제=2, 자막보존=6"))
      << r.result.err;
  expect_selfcheck_pass(r);
  expect_editor_ready(out, source, "Lecture", "quillomark");

  const Timeline after(out);
  // Split right after each ticked frame; the empty gap is gone; the rest of
  // each clip stays in one piece.
  EXPECT_EQ(pieces_of(after), (std::vector<LoopPiece>{{"intro_01", 100},
                                                  {"intro_02", 150},
                                                  {"panel_01", 100},
                                                  {"panel_02", 100},
                                                  {"interview_01", 150},
                                                  {"interview_02", 100},
                                                  {"Gap_01", 75},
                                                  {"Gap_02", 50},
                                                  {"outro_01", 125}}));
  // End to end from tcStart; as long as the clips were.
  Rational offset = after.tc_start;
  for (xmlNode* clip : after.clips()) {
    EXPECT_EQ(t(attr(clip, "offset")), offset) << attr(clip, "name");
    offset += t(attr(clip, "duration"));
  }
  EXPECT_EQ(after.frames(offset - after.tc_start), 950);
  EXPECT_EQ(after.frames(t(attr(after.sequence, "duration"))), 950);

  // No plain marker is left; each chapter marker once, on the piece that
  // shows its frame, where it was (a compound clip's piece keeps the
  // compound clip's own time).
  EXPECT_TRUE(core::descendants(after.spine, "marker").empty());
  const std::map<std::string, std::pair<std::string, std::string>> chapters = {
      {"하나", {"intro_01", "15000/2500s"}},     {"둘", {"intro_02", "25000/2500s"}},
      {"셋", {"panel_01", "51500/2500s"}},       {"넷", {"panel_02", "62500/2500s"}},
      {"다섯", {"interview_01", "77500/2500s"}}, {"여섯", {"Gap_01", "9002500/2500s"}}};
  std::size_t seen = 0;
  for (xmlNode* clip : after.clips())
    for (xmlNode* m : children(clip, "chapter-marker")) {
      ++seen;
      const auto want = chapters.find(attr(m, "value"));
      ASSERT_NE(want, chapters.end()) << attr(m, "value");
      EXPECT_EQ(attr(clip, "name"), want->second.first) << want->first;
      EXPECT_EQ(attr(m, "start"), want->second.second) << want->first;
    }
  EXPECT_EQ(seen, chapters.size());
  // The connected titles and the b-roll ride along, each once.
  EXPECT_EQ(after.titles().size(), 2u);
  EXPECT_EQ(core::descendants(after.spine, "asset-clip").size(), 5u);  // 4 pieces and the b-roll
}

TEST_F(ReviewLoop, SplitsFallBetweenATickedFrameAndTheNext) {
  // One 59.94 clip of 1800 frames from media frame 0; a marker at frame f.
  auto marker = [](long long f, const std::string& completed) {
    return "<marker start=\"" + std::to_string(f * 1001) + "/60000s\" duration=\"1001/60000s\" value=\"m" +
           std::to_string(f) + "\"" + (completed.empty() ? "" : " completed=\"" + completed + "\"") + "/>";
  };
  struct Case {
    std::string markers;
    int exit_code;
    std::vector<long long> pieces;  // durations
    std::string summary;
  };
  const std::vector<Case> cases = {
      // Twice on one frame, the next frame, the first and last frames, and
      // one past the clip: four pieces, all the media.
      {marker(40, "1") + marker(40, "1") + marker(41, "1") + marker(0, "1") + marker(1799, "1") + marker(5000, "1") +
           marker(1200, "0"),
       0, {1, 40, 1, 1758}, "[confirmed_cut] kind=asset-clip, clips=4, 수락된컷=6, 미수락또는삭제=1, 자막보존=0"},
      // Accepted only outside the clip: one piece.
      {marker(5000, "1"), 0, {1800}, "[confirmed_cut] kind=asset-clip, clips=1, 수락된컷=1, 미수락또는삭제=0, 자막보존=0"},
      // Nothing ticked: "true" and "01" are not "1".
      {marker(40, "true") + marker(41, "01") + marker(42, ""), 2, {},
       "[ConstraintViolation] [noAcceptedCuts] 수락된 컷 마커(completed='1')가 0개. FCP에서 Completed 체크한 후 다시 "
       "export하라."},
      {"", 2, {},
       "[ConstraintViolation] [noAcceptedCuts] 수락된 컷 마커(completed='1')가 0개. FCP에서 Completed 체크한 후 다시 "
       "export하라."},
  };
  const std::string text = testkit::read_text(fx("tool_5994.fcpxml"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    const fs::path source = file("marked.fcpxml");
    testkit::write_text(source,
                        replaced(text, {{"<marker start=\"1201200/60000s\" duration=\"1001/60000s\" value=\"cut here?\"/>",
                                         c.markers}}));
    const fs::path out = file("out.fcpxml");
    fs::remove(out);
    const ToolRun r = run({"--source-xml", source.string(), "--output-xml", out.string(), "--mode", "confirmed_cut"});
    ASSERT_EQ(r.result.exit_code, c.exit_code) << r.result.err;
    if (c.exit_code != 0) {
      ASSERT_EQ(r.lines.size(), 2u) << r.result.err;
      EXPECT_EQ(r.lines[1], c.summary);
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    EXPECT_TRUE(r.has_line(c.summary)) << r.result.err;
    expect_selfcheck_pass(r);
    expect_editor_ready(out, source, "Vlog", "quillomark");
    const Timeline after(out);
    std::vector<long long> durations;
    long long media = 0;
    for (xmlNode* clip : after.clips()) {
      durations.push_back(after.frames(t(attr(clip, "duration"))));
      EXPECT_EQ(after.frames(t(attr(clip, "start"))), media);
      media += durations.back();
    }
    EXPECT_EQ(durations, c.pieces);
    // Each connected title on one piece only.
    EXPECT_EQ(after.titles().size(), 2u);
  }
}

// Two clips with one ticked marker each, an empty gap between them (gone
// after the cut), a title across the first tick and a b-roll across the
// second: what rides on the clips lands where the mapping of the cut puts
// it, in the own time of the piece that shows it.
TEST_F(ReviewLoop, WhatRidesOnTheClipsLandsWhereTheCutMapsIt) {
  const fs::path source = fx("confirmed_two_ticks_25.fcpxml");
  const fs::path out = file("confirmed.fcpxml");
  const ToolRun r = run({"--source-xml", source.string(), "--output-xml", out.string(), "--mode", "confirmed_cut"});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_TRUE(r.has_line("[confirmed_cut] kind=asset-clip, clips=4, 수락된컷=2, 미수락또는삭제=0, 자막보존=2"))
      << r.result.err;
  EXPECT_TRUE(r.has_line("[ovl] 관통 컷(검토): 수확 1 -> 부착 2 조각")) << r.result.err;
  expect_editor_ready(out, source, "Talk", "quillomark");

  // a (source 10-18 s) splits after 13.96 s, b (source 100-108 s, once at
  // 9 s) after 103.96 s; the pieces close up from 0.
  const Timeline after(out);
  struct Laid {
    std::string name;
    Rational offset, start;  // seconds
  };
  const std::vector<Laid> pieces = {
      {"a_01", 0, 10}, {"a_02", 4, 14}, {"b_01", 8, 100}, {"b_02", 12, 104}};
  ASSERT_EQ(after.clips().size(), pieces.size());
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    xmlNode* piece = after.clips()[k];
    EXPECT_EQ(attr(piece, "name"), pieces[k].name);
    EXPECT_EQ(t(attr(piece, "offset")), pieces[k].offset) << pieces[k].name;
    EXPECT_EQ(t(attr(piece, "start")), pieces[k].start) << pieces[k].name;
    EXPECT_EQ(t(attr(piece, "duration")), Rational(4)) << pieces[k].name;
  }
  EXPECT_EQ(t(attr(after.sequence, "duration")), Rational(16));

  // Each once, on its piece, in that piece's source time. The title plays at
  // 2 s as before; the b-roll (9 + 2 s before) now from 10 s, in one piece
  // per piece of b; the chapter markers at 3 s and 14 s (15 s before).
  struct Rider {
    std::string tag, label;  // label: name, or value of a chapter marker
    std::string host;
    Rational at;                            // offset, or a marker's start
    std::optional<Rational> start, length;  // of an overlay piece
  };
  const std::vector<Rider> riders = {
      {"title", "spans the tick", "a_01", 12},
      {"asset-clip", "b-roll", "b_01", 102, Rational(500), Rational(2)},
      {"asset-clip", "b-roll", "b_02", 104, Rational(502), Rational(2)},
      {"chapter-marker", "ch a", "a_01", 13},
      {"chapter-marker", "ch b", "b_02", 106},
  };
  std::vector<std::string> found;
  for (xmlNode* piece : after.clips())
    for (xmlNode* e : core::child_elements(piece)) {
      const std::string label = attr(e, core::is_element(e, "chapter-marker") ? "value" : "name");
      if (label.empty()) continue;
      found.push_back(std::string(core::node_name(e)) + " " + label + " on " + attr(piece, "name"));
      for (const Rider& want : riders) {
        if (!core::is_element(e, want.tag) || label != want.label || attr(piece, "name") != want.host) continue;
        EXPECT_EQ(t(attr(e, want.tag == "chapter-marker" ? "start" : "offset")), want.at) << found.back();
        if (want.start) {
          EXPECT_EQ(t(attr(e, "start")), *want.start) << found.back();
        }
        if (want.length) {
          EXPECT_EQ(t(attr(e, "duration")), *want.length) << found.back();
        }
      }
    }
  std::vector<std::string> expected;
  for (const Rider& want : riders) expected.push_back(want.tag + " " + want.label + " on " + want.host);
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
}

// The editor's captions (version 1.8, one clip at 25 fps): the marker-only
// run leaves them exactly as they were; the confirmed cut, which removes
// no media, keeps every caption whole, in pieces that follow each other
// where it showed and add up to its length.
TEST_F(ReviewLoop, CaptionsStayWholeThroughTheReview) {
  const fs::path source = fx("captions_25.fcpxml");
  const fs::path analysis = file("silence.json");
  write_analysis(analysis, "silence", {{0.0, 4.4}, {7.0, 9.0}, {10.0, 20.0}});
  const fs::path review = file("review/marked.fcpxml");
  const ToolRun marked = run({"--source-xml", source.string(), "--output-xml", review.string(), "--mode", "marker_only",
                              "--analysis-json", analysis.string()});
  ASSERT_EQ(marked.result.exit_code, 0) << marked.result.err;
  EXPECT_TRUE(marked.has_line("[marker_only] kind=asset-clip, 자막=0, 컷마커=2")) << marked.result.err;
  expect_editor_ready(review, source, "Captions", "review");

  auto dump = [](xmlNode* n) {
    xmlBuffer* buf = xmlBufferCreate();
    xmlNodeDump(buf, n->doc, n, 0, 0);
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(buf)));
    xmlBufferFree(buf);
    return text;
  };
  const Timeline before(source);
  std::vector<std::string> captions_before, captions_marked;
  for (xmlNode* c : core::descendants(before.spine, "caption")) captions_before.push_back(dump(c));
  {
    const Timeline marked_tl(review);
    for (xmlNode* c : core::descendants(marked_tl.spine, "caption")) captions_marked.push_back(dump(c));
  }
  ASSERT_EQ(captions_before.size(), 4u);
  EXPECT_EQ(captions_marked, captions_before);

  const fs::path ticked = file("review/ticked.fcpxml");
  tick_every_marker(review, ticked);
  const fs::path out = file("confirmed.fcpxml");
  const ToolRun r = run({"--source-xml", ticked.string(), "--output-xml", out.string(), "--mode", "confirmed_cut"});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_TRUE(r.has_line("[confirmed_cut] kind=asset-clip, clips=3, 수락된컷=2, 미수락또는삭제=0, 자막보존=0"))
      << r.result.err;
  EXPECT_TRUE(r.has_line("[cap] 관통 컷(검토): 수확 4 -> 부착 6 조각")) << r.result.err;
  expect_selfcheck_pass(r);
  expect_editor_ready(out, source, "Captions", "quillomark");

  // Splits after frames 109 and 224; each piece where its stretch showed.
  const Timeline after(out);
  std::vector<std::string> pieces;
  std::map<std::string, std::vector<std::pair<long long, long long>>> by_caption;  // name: (at, duration)
  for (xmlNode* clip : after.clips())
    for (xmlNode* cap : children(clip, "caption")) {
      const long long at =
          after.frames(t(attr(clip, "offset")) - after.tc_start + t(attr(cap, "offset")) - t(attr(clip, "start")));
      const long long duration = after.frames(t(attr(cap, "duration")));
      pieces.push_back(attr(clip, "name") + " " + attr(cap, "name") + " @" + std::to_string(at) + " +" +
                       std::to_string(duration));
      by_caption[attr(cap, "name")].emplace_back(at, duration);
    }
  EXPECT_EQ(pieces, (std::vector<std::string>{"talk_01 kept whole @25 +50", "talk_01 straddles a cut @88 +22",
                                              "talk_02 straddles a cut @110 +28", "talk_02 cut away @125 +35",
                                              "talk_02 styled @210 +15", "talk_03 styled @225 +50"}));
  for (xmlNode* cap : core::descendants(before.spine, "caption")) {
    const std::string name = attr(cap, "name");
    long long at = before.frames(t(attr(cap, "offset")) - t(attr(before.clips()[0], "start")));
    for (const auto& [piece_at, duration] : by_caption[name]) {
      EXPECT_EQ(piece_at, at) << name;
      at += duration;
    }
    EXPECT_EQ(at - by_caption[name].front().first, before.frames(t(attr(cap, "duration")))) << name;
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
