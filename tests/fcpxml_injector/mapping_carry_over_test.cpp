// Overlays, captions and the editor's own markers through a cut: harvested
// off the original clips, cut through the kept pieces and re-attached to
// the new clips, in asset-clip and clip container pieces; and the
// hand-made cases of lists that disagree.
#include <gtest/gtest.h>

#include <optional>

#include "core/text.hpp"
#include "fcpxml_injector/mapping/overlays.hpp"
#include "fcpxml_injector/mapping/user_markers.hpp"
#include "fcpxml_injector/timeline/frame_time.hpp"
#include "fcpxml_injector/timeline/validation.hpp"
#include "mapping_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using test_support::Doc;
using test_support::lines_with;
using test_support::LogCapture;

// A hand-made row: original [orig_s, orig_e) laid at new_s.
PieceMappingRow row(Frames orig_s, Frames orig_e, Frames new_s) {
  return {SeqFrames(orig_s), SeqFrames(orig_e), SeqFrames(new_s)};
}
using test_support::originals_of;
using test_support::rebuild_spine;

std::string t(long frames) { return frames == 0 ? "0s" : std::to_string(frames * 1001) + "/30000s"; }

std::string attr(const xmlNode* n, const char* name) { return core::get_attr(n, name).value_or("-"); }

// A piece and what hangs on it: connected clips with their times and text
// styles, markers with their values and starts.
std::string describe(const xmlNode* piece) {
  std::string out = attr(piece, "name") + ":";
  for (const xmlNode* c : core::child_elements(piece)) {
    const std::string tag(core::node_name(c));
    if (tag == "marker" || tag == "chapter-marker") {
      out += " " + tag + "(" + attr(c, "value") + " " + attr(c, "start") + ")";
    } else if (core::get_attr(c, "lane")) {
      out += " " + tag + "(" + attr(c, "name") + " " + attr(c, "offset") + " " + attr(c, "start") + " " +
             attr(c, "duration");
      for (const xmlNode* m : core::child_elements(c))
        if (core::is_element(m, "marker") || core::is_element(m, "chapter-marker"))
          out += " [" + attr(m, "value") + " " + attr(m, "start") + "]";
      for (const xmlNode* s : core::descendants(c, "text-style-def")) out += " def=" + attr(s, "id");
      for (const xmlNode* s : core::descendants(c, "text-style"))
        if (core::get_attr(s, "ref")) out += " ref=" + attr(s, "ref");
      out += ")";
    }
  }
  return out;
}

// The fixture's three clips (A at 0-300 from source 100, the container
// "insert" at 300-500 with its own start 300, C at 500-800 from source
// 1000) cut to five pieces; harvests before the rebuild, re-anchoring and
// re-attachment after it, in the order the automatic cut runs them. A
// caption on the container keeps only its kept part; one on C across two
// touching pieces becomes two, with style ids numbered after the overlays'.
// The container's own marker stays on its picture, in the container's own
// time, which its piece keeps.
TEST(CarryOver, OverlaysAndMarkersFollowThePicture) {
  Doc doc = Doc::fixture("carry_over_2997.fcpxml");
  const std::vector<ClipEntry> entries = validate_constraints(doc.st, doc.root(), true);
  LogCapture log(doc.st);
  const OverlayHarvest harvest = detail::harvest_overlays(doc.st, entries, originals_of(entries));
  const std::vector<HarvestedMarker> markers = detail::harvest_user_markers(doc.st, entries);
  const auto rebuilt = rebuild_spine(doc, entries, harvest.filtered_originals,
                                     {{30, 120}, {140, 280}, {320, 420}, {560, 700}, {700, 760}});
  EXPECT_EQ(detail::reanchor_overlays(doc.st, harvest.harvested, rebuilt.mapping, rebuilt.clips), 6);
  EXPECT_EQ(
      detail::reanchor_captions(doc.st, harvest.captions, rebuilt.mapping, rebuilt.clips, harvest.harvested.size()), 3);
  EXPECT_EQ(detail::reattach_user_markers(doc.st, markers, rebuilt.mapping, rebuilt.clips), 8);

  std::vector<std::string> pieces;
  for (const NewClipInfo& c : rebuilt.clips) pieces.push_back(describe(c.clip_elem));
  const std::vector<std::string> want{
      // The title starts 10 frames into its own time, which begins at the
      // editor's hour (108000 frames).
      "A_01: title(sub " + t(130) + " " + t(108010) + " " + t(60) +
          " def=ts2_c01_1 ref=ts2_c01_1)"
          " asset-clip(b-roll " +
          t(200) + " " + t(30) + " " + t(20) + " [in " + t(40) +
          "])"
          " clip(lower third " +
          t(150) + " 0s " + t(70) +
          " def=ts1_ov1_0 ref=ts1_ov1_0)"
          " marker(A-50 " +
          t(150) + ") marker(a to-do of thirty characters!! " + t(130) + ")",
      "A_02: asset-clip(b-roll " + t(240) + " " + t(70) + " " + t(110) + " [cut " + t(70) + "] [after " + t(179) +
          "])"
          " clip(lower third " +
          t(240) + " " + t(90) + " " + t(110) +
          " def=ts1_ov1_1 ref=ts1_ov1_1)"
          " marker(A-150 " +
          t(250) + ")",
      // The container piece keeps the container's own time: it begins at
      // 320 there.
      "insert_03: audio(room tone " + t(360) + " " + t(2060) + " " + t(60) + ") caption(said " + t(400) + " 0s " +
          t(20) + " def=ts4_ov4_0 ref=ts4_ov4_0) chapter-marker(chapter " + t(320) + ") marker(container " + t(350) +
          ")",
      "C_04: clip(caption card " + t(1060) + " " + t(10) + " " + t(90) +
          " def=ts3_ov3_0 ref=ts3_ov3_0)"
          " caption(quote " +
          t(1190) + " 0s " + t(10) + " def=ts5_ov5_0 ref=ts5_ov5_0) marker(C-600 " + t(1100) + ")",
      "C_05: caption(quote " + t(1200) + " " + t(10) + " " + t(20) + " def=ts5_ov5_1 ref=ts5_ov5_1) marker(C-700 " +
          t(1200) + ") marker(C-790 " + t(1259) + ")",
  };
  EXPECT_EQ(pieces, want);
  // Everything but the position stays as harvested.
  const xmlNode* todo = core::child_elements(rebuilt.clips[0].clip_elem, "marker").back();
  EXPECT_EQ(attr(todo, "completed"), "0");
  const xmlNode* chapter = core::first_child_element(rebuilt.clips[2].clip_elem, "chapter-marker");
  EXPECT_EQ(attr(chapter, "posterOffset"), t(1));
  EXPECT_EQ(attr(chapter, "duration"), t(1));

  const std::string text = log.text();
  EXPECT_EQ(lines_with(text, "[ovl.harvest]"),
            "[ovl.harvest] [len=6] tl=[100,250) src_s=30\n"
            "[ovl.harvest] [len=11] tl=[50,250) src_s=0\n"
            "[ovl.harvest] [len=9] tl=[360,460) src_s=2060\n"
            "[ovl.harvest] [len=12] tl=[550,650) src_s=0");
  EXPECT_EQ(lines_with(text, "[mkr.harvest]"),
            "[mkr.harvest] [len=4] tl_f=50\n"
            "[mkr.harvest] [len=20] tl_f=20\n"
            "[mkr.harvest] [len=5] tl_f=150\n"
            "[mkr.harvest] [len=7] tl_f=290\n"
            "[mkr.harvest] [len=9] tl_f=350\n"
            "[mkr.harvest] [len=5] tl_f=600\n"
            "[mkr.harvest] [len=5] tl_f=700\n"
            "[mkr.harvest] [len=5] tl_f=790");
  EXPECT_EQ(lines_with(text, "[ovl.attach]") + "\n" + lines_with(text, "[mkr.ovl]"),
            "[ovl.attach] [len=6] #0 host=[len=4] new_s=70 dur=20\n"
            "[ovl.attach] [len=6] #1 host=[len=4] new_s=90 dur=110\n"
            "[ovl.attach] [len=11] #0 host=[len=4] new_s=20 dur=70\n"
            "[ovl.attach] [len=11] #1 host=[len=4] new_s=90 dur=110\n"
            "[ovl.attach] [len=9] #0 host=[len=9] new_s=270 dur=60\n"
            "[ovl.attach] [len=12] #0 host=[len=4] new_s=330 dur=90\n"
            "[mkr.ovl] [len=2] -> 조각#0\n"
            "[mkr.ovl] [len=3] -> 조각#1 (스냅)\n"
            "[mkr.ovl] [len=5] -> 조각#1 (스냅)");
  EXPECT_EQ(lines_with(text, "[mkr.attach]"),
            "[mkr.attach] [len=4] new_f=20\n"
            "[mkr.attach] [len=20] new_f=0 (스냅)\n"
            "[mkr.attach] [len=5] new_f=100\n"
            "[mkr.attach] [len=7] new_f=230 (스냅)\n"
            "[mkr.attach] [len=9] new_f=260\n"
            "[mkr.attach] [len=5] new_f=370\n"
            "[mkr.attach] [len=5] new_f=470\n"
            "[mkr.attach] [len=5] new_f=529 (스냅)");
  EXPECT_EQ(lines_with(text, "[cap.harvest]") + "\n" + lines_with(text, "[cap.attach]"),
            "[cap.harvest] [len=4] tl=[400,500) src_s=0\n"
            "[cap.harvest] [len=5] tl=[690,720) src_s=0\n"
            "[cap.attach] [len=4] #0 host=[len=9] new_s=310 dur=20\n"
            "[cap.attach] [len=5] #0 host=[len=4] new_s=460 dur=10\n"
            "[cap.attach] [len=5] #1 host=[len=4] new_s=470 dur=20");
  EXPECT_EQ(lines_with(text, "[ovl.WARN]") + lines_with(text, "[cap.WARN]") + lines_with(text, "[mkr.WARN]"), "");
  EXPECT_EQ(test_support::dtd_errors(doc.doc(), "1.11"), "");
}

// Harvest: overlays, and captions in a list of their own (one without a
// lane among them: on an asset clip it plays over the clip's picture),
// leave the children handed to split_clip; lane titles and clips without
// a lane stay; an empty lane still counts.
TEST(CarryOver, HarvestTakesLanedNonTitles) {
  Doc doc(test_support::timeline_xml({.spine = "<asset-clip ref=\"r2\" offset=\"0s\" name=\"A\" start=\"" + t(10) +
                                               "\" duration=\"" + t(300) +
                                               "\"><conform-rate scaleEnabled=\"1\"/>"
                                               "<title ref=\"r3\" lane=\"1\" offset=\"" +
                                               t(20) + "\" duration=\"" + t(30) +
                                               "\"/>"
                                               "<video ref=\"r2\" offset=\"" +
                                               t(20) + "\" duration=\"" + t(30) +
                                               "\"/>"
                                               "<audio ref=\"r2\" lane=\"\" offset=\"" +
                                               t(40) + "\" duration=\"" + t(30) +
                                               "\"/>"
                                               "<video ref=\"r2\" lane=\"-2\" offset=\"" +
                                               t(15) + "\" start=\"" + t(5) +
                                               "\"/>"
                                               "<caption lane=\"1\" name=\"cc\" offset=\"" +
                                               t(50) + "\" duration=\"" + t(20) +
                                               "\"/>"
                                               "<caption offset=\"" +
                                               t(50) + "\" duration=\"" + t(20) +
                                               "\"/>"
                                               "</asset-clip>"}));
  const auto entries = validate_constraints(doc.st, doc.root(), true);
  LogCapture log(doc.st);
  const OverlayHarvest h = detail::harvest_overlays(doc.st, entries, originals_of(entries));
  ASSERT_EQ(h.filtered_originals.size(), 1u);
  std::string kept;
  for (const xmlNode* c : h.filtered_originals[0].children) kept += std::string(core::node_name(c)) + " ";
  EXPECT_EQ(kept, "conform-rate title video ");
  ASSERT_EQ(h.harvested.size(), 2u);
  ASSERT_EQ(h.captions.size(), 2u);
  EXPECT_EQ(core::get_attr(h.captions[0].elem.get(), "name"), "cc");
  EXPECT_EQ(h.filtered_originals[0].attrib, attributes_of(entries[0].elem));
  // No duration: an overlay of no length, which reaches into no row.
  EXPECT_EQ(log.text(),
            "[ovl.harvest] [len=1] tl=[30,60) src_s=0\n"
            "[ovl.harvest] [len=1] tl=[5,5) src_s=5\n"
            "[cap.harvest] [len=2] tl=[40,60) src_s=0\n"
            "[cap.harvest] [len=1] tl=[40,60) src_s=0\n");
  EXPECT_TRUE(detail::transform_overlay_pieces(h.harvested[1], {row(0, 300, 0)}).empty());
}

std::string pieces_text(const std::vector<OverlayPiece>& pieces) {
  std::string out;
  for (const auto& p : pieces)
    out += (out.empty() ? "" : " ") + std::to_string(p.new_s_f.count()) + "+" + std::to_string(p.dur_f.count()) + "@" +
           std::to_string(p.piece_src_s_f.count());
  return out;
}

TEST(CarryOver, OverlayPiecesOnePerRow) {
  // Kept: [0, 100) and [100, 150) touching, then [200, 300) after a removed stretch.
  const std::vector<PieceMappingRow> rows{row(0, 100, 0), row(100, 150, 100), row(200, 300, 150)};
  struct Case {
    const char* what;
    Frames s, e, src;
    const char* want;
    // The storyline's last frame, when the last row keeps it.
    std::optional<SeqFrames> kept_end = std::nullopt;
  };
  const SeqFrames end(300);
  const Case cases[] = {
      {"across touching rows: two pieces, never merged", 90, 110, 1000, "90+10@1000 100+10@1010"},
      {"across the removed stretch: source frames run on through it", 140, 220, 7, "140+10@7 150+20@67"},
      {"inside removed material", 160, 190, 0, ""},
      {"past every row", 300, 400, 0, ""},
      {"over everything", 0, 400, 0, "0+100@0 100+50@100 150+100@200"},
      // When the last row keeps the storyline's last frame, an overlay
      // running past it keeps that run on its piece of the last row;
      // nothing else changes.
      {"kept end, over everything: the last piece runs on to its end", 0, 400, 0, "0+100@0 100+50@100 150+200@200",
       end},
      {"kept end, from inside the last row", 250, 330, 5, "200+80@5", end},
      {"kept end, ending with the storyline", 250, 300, 5, "200+50@5", end},
      {"kept end, past the end of a row that is not the last", 90, 110, 1000, "90+10@1000 100+10@1010", end},
      {"kept end, wholly past the storyline's end", 300, 400, 0, "", end},
  };
  for (const Case& c : cases) {
    HarvestedOverlay ov{nullptr, SeqFrames(c.s), SeqFrames(c.e), SrcFrames(c.src), "o"};
    EXPECT_EQ(pieces_text(detail::transform_overlay_pieces(ov, rows, c.kept_end)), c.want) << c.what;
  }
  // Rows out of order are all considered, in their own order.
  HarvestedOverlay ov{nullptr, SeqFrames(0), SeqFrames(400), SrcFrames(0), "o"};
  EXPECT_EQ(pieces_text(detail::transform_overlay_pieces(ov, {row(200, 300, 0), row(0, 100, 100)})),
            "0+100@200 100+100@0");
}

// Hosts built by hand: new clips that do not match the rows.
struct HandCut {
  Doc doc{test_support::timeline_xml(
      {.spine = "<asset-clip ref=\"r2\" offset=\"0s\" name=\"first\" start=\"0s\" duration=\"" + t(50) +
                "\"><marker start=\"" + t(10) + "\" duration=\"" + t(1) +
                "\" value=\"m\"/></asset-clip>"
                "<asset-clip ref=\"r2\" offset=\"" +
                t(50) + "\" start=\"" + t(1000) + "\" duration=\"" + t(50) + "\"/>"})};
  std::vector<NewClipInfo> clips;
  HandCut() {
    const auto spine_clips = core::child_elements(primary_spine(doc.st));
    clips = {{spine_clips[0], SeqFrames(0), SeqFrames(50), SrcFrames(0), ClipKind::asset_clip},
             {spine_clips[1], SeqFrames(50), SeqFrames(50), SrcFrames(1000), ClipKind::asset_clip}};
  }
};

core::XmlNodePtr element(Doc& doc, const std::string& xml) {
  Doc parsed("<x>" + xml + "</x>");
  return core::deep_copy(core::first_child_element(parsed.root()), doc.doc());
}

TEST(CarryOver, OverlayHostsAndStyleIds) {
  HandCut cut;
  const std::string style =
      "<title ref=\"r3\" offset=\"0s\" duration=\"4s\"><text><text-style ref=\"ts1\">x</text-style>"
      "<text-style ref=\"outside\">y</text-style></text><text-style-def id=\"ts1\"><text-style/>"
      "</text-style-def></title>";
  std::vector<HarvestedOverlay> ovs;
  ovs.push_back({element(cut.doc, "<clip lane=\"1\" name=\"first overlay\">" + style + "</clip>"), SeqFrames(20),
                 SeqFrames(120), SrcFrames(0), "first overlay"});
  ovs.push_back(
      {element(cut.doc, "<clip lane=\"2\">" + style + "</clip>"), SeqFrames(10), SeqFrames(30), SrcFrames(0), "?"});
  ovs.push_back({element(cut.doc, "<video lane=\"1\"/>"), SeqFrames(300), SeqFrames(310), SrcFrames(0),
                 "an overlay named with thirty c"});
  // Rows reach past the new clips: the third overlay finds no host.
  const std::vector<PieceMappingRow> rows{row(0, 60, 0), row(60, 200, 60), row(300, 400, 200)};
  LogCapture log(cut.doc.st);
  EXPECT_EQ(detail::reanchor_overlays(cut.doc.st, ovs, rows, cut.clips), 3);
  EXPECT_EQ(describe(cut.clips[0].clip_elem), "first: clip(first overlay " + t(20) + " 0s " + t(40) +
                                                  " def=ts1_ov0_0 ref=ts1_ov0_0 ref=outside)"
                                                  " clip(- " +
                                                  t(10) + " 0s " + t(20) +
                                                  " def=ts1_ov1_0 ref=ts1_ov1_0 ref=outside) marker(m " + t(10) + ")");
  // The second piece starts on the second clip and keeps its whole length
  // past that clip's end; the title inside the overlay lasts into it.
  EXPECT_EQ(describe(cut.clips[1].clip_elem), "-: clip(first overlay " + t(1010) + " " + t(40) + " " + t(60) +
                                                  " def=ts1_ov0_1 ref=ts1_ov0_1 ref=outside)");
  EXPECT_EQ(lines_with(log.text(), "[ovl.WARN]"), "[ovl.WARN] host 없음 — 조각 폐기 name=[len=20] new_s=200");
  EXPECT_EQ(lines_with(log.text(), "[ovl.attach]"),
            "[ovl.attach] [len=13] #0 host=[len=5] new_s=20 dur=40\n"
            "[ovl.attach] [len=13] #1 host=[len=1] new_s=60 dur=60\n"
            "[ovl.attach] [len=1] #0 host=[len=5] new_s=10 dur=20");
  // The harvested copies stay as they were: they can be read again.
  EXPECT_EQ(core::get_attr(ovs[0].elem.get(), "offset"), std::nullopt);
}

TEST(CarryOver, UserMarkersWithoutRowsOrHosts) {
  HandCut cut;
  auto marker = [&](Frames tl, const char* xml) {
    core::XmlNodePtr el = element(cut.doc, xml);
    std::string value = core::get_attr(el.get(), "value").value_or("");
    return HarvestedMarker{std::move(el), SeqFrames(tl), std::move(value)};
  };
  std::vector<HarvestedMarker> ms;
  ms.push_back(marker(5, "<marker start=\"0s\" duration=\"1001/30000s\"/>"));
  ms.push_back(marker(5, "<marker start=\"0s\" duration=\"1001/30000s\" value=\"two\"/>"));
  LogCapture log(cut.doc.st);
  // No rows: every marker goes to the last frame of the last new clip.
  EXPECT_EQ(detail::reattach_user_markers(cut.doc.st, ms, {}, cut.clips), 2);
  EXPECT_EQ(describe(cut.clips[1].clip_elem), "-: marker(- " + t(1049) + ") marker(two " + t(1049) + ")");
  EXPECT_EQ(lines_with(log.text(), "[mkr.attach]"),
            "[mkr.attach] [len=0] new_f=99 (스냅)\n[mkr.attach] [len=3] new_f=99 (스냅)");
  // No new clips: dropped without a line. A row whose start has no clip: the warning.
  LogCapture quiet(cut.doc.st);
  EXPECT_EQ(detail::reattach_user_markers(cut.doc.st, ms, {}, {}), 0);
  EXPECT_EQ(detail::reattach_user_markers(cut.doc.st, ms, {row(0, 10, 500)}, cut.clips), 0);
  EXPECT_EQ(quiet.text(), "[mkr.WARN] host 없음 — 폐기 [len=0]\n[mkr.WARN] host 없음 — 폐기 [len=3]\n");
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
