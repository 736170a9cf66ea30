// Ids and style references through the cuts, end to end: whatever the
// input names its styles and wherever its items refer, every cut writes a
// timeline the editor can import (each id once, each style reference
// resolving), and the editor's captions on a gap ride along where the cut
// keeps the gap's stretch. Each cut runs through the automatic cuts and
// through the review (markers proposed, every one ticked, the confirmed
// cut).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
namespace {

using testkit::ToolTest;
using Kept = std::vector<std::pair<long long, long long>>;  // sequence frames at 25 fps

// Every id once in the document, and every text-style reference naming a
// text-style-def of the document.
void expect_ids_sound(const fs::path& written) {
  const core::XmlDocPtr doc = core::parse_xml_file(written);
  xmlNode* root = core::root_element(doc.get());
  std::map<std::string, int> ids;
  std::set<std::string> defs;
  for (xmlNode* n : core::descendants(root)) {
    if (const auto id = core::get_attr(n, "id")) {
      ++ids[*id];
      if (core::is_element(n, "text-style-def")) defs.insert(*id);
    }
  }
  for (const auto& [id, count] : ids) EXPECT_EQ(count, 1) << id;
  for (xmlNode* style : core::descendants(root, "text-style"))
    if (const auto ref = core::get_attr(style, "ref")) {
      EXPECT_TRUE(defs.count(*ref)) << *ref;
    }
}

// Where a caption piece shows: "<host> @<first frame> +<frames>".
std::vector<std::string> caption_pieces(const Timeline& tl) {
  std::vector<std::string> out;
  for (xmlNode* clip : tl.clips())
    for (xmlNode* cap : children(clip, "caption")) {
      const long long at =
          tl.frames(t(attr(clip, "offset")) - tl.tc_start + t(attr(cap, "offset")) - t(core::get_attr(clip, "start")));
      out.push_back(attr(clip, "name") + " @" + std::to_string(at) + " +" +
                    std::to_string(tl.frames(t(attr(cap, "duration")))));
    }
  return out;
}

class CarriedIds : public ToolTest {
 protected:
  // One cut of `source` keeping `kept`; the review marks the same ranges,
  // ticks every proposal and confirms. The result is written, valid for
  // the editor and its ids sound.
  fs::path cut(const std::string& fixture, const std::string& base, const std::string& how, const Kept& kept) const {
    const fs::path source = fx(fixture);
    std::vector<Range> ranges;
    for (std::size_t i = 0; i < kept.size(); ++i)
      ranges.push_back({sec(kept[i].first), sec(kept[i].second), "말", static_cast<long long>(i)});
    const fs::path silence = file("silence.json"), smart = file("smart.json");
    write_analysis(silence, "silence", ranges);
    write_analysis(smart, "smart_cut", ranges);
    const fs::path out = file("out/" + how + ".fcpxml");
    std::vector<std::string> args = {"--output-xml", out.string()};
    if (how == "auto_cut")
      args.insert(args.end(), {"--source-xml", source.string(), "--analysis-json", silence.string()});
    if (how == "smart_cut")
      args.insert(args.end(),
                  {"--source-xml", source.string(), "--mode", "smart_cut", "--analysis-json", smart.string()});
    if (how == "unified")
      args.insert(args.end(), {"--source-xml", source.string(), "--mode", "unified", "--apply-silence-cut",
                               "--analysis-json", smart.string()});
    if (how == "review") {
      const fs::path marked = file("review/marked.fcpxml");
      const ToolRun m = run_injector({"--source-xml", source.string(), "--output-xml", marked.string(), "--mode",
                                      "marker_only", "--analysis-json", silence.string()},
                                     home());
      EXPECT_EQ(m.result.exit_code, 0) << m.result.err;
      expect_editor_ready(marked, source, base, "review");
      const fs::path ticked = file("review/ticked.fcpxml");
      tick_every_marker(marked, ticked);
      args.insert(args.end(), {"--source-xml", ticked.string(), "--mode", "confirmed_cut"});
    }
    const ToolRun r = run_injector(args, home());
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_selfcheck_pass(r);
    expect_editor_ready(out, source, base, "quillomark");
    expect_ids_sound(out);
    return out;
  }
};

// A gap holding only a caption (with a style of its own) between two
// clips: the caption is cut with the gap's stretch and shows where the cut
// puts that stretch, its pieces with ids of their own; the review, which
// removes nothing, keeps it whole in pieces that follow each other.
TEST_F(CarriedIds, CaptionOnAGapRidesWithTheGapsKeptStretch) {
  // The gap is frames [100, 200), its caption [125, 175).
  struct Case {
    std::string how;
    Kept kept;
    std::vector<std::string> pieces;
  };
  const Kept across = {{0, 50}, {110, 150}, {160, 250}};
  const std::vector<std::string> across_pieces = {"Gap_02 @65 +25", "Gap_03_1 @90 +15"};
  const std::vector<Case> cases = {
      {"auto_cut", across, across_pieces},
      {"smart_cut", across, across_pieces},
      {"unified", across, across_pieces},
      // The gap's first frames stay, its caption's stretch goes.
      {"auto_cut", {{0, 120}, {180, 300}}, {}},
      // Splits after frames 49, 149 and 249.
      {"review", across, {"Gap_01 @125 +25", "Gap_02 @150 +25"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how + " " + std::to_string(c.kept.size()));
    const fs::path out = cut("caption_gap_25.fcpxml", "Gaps", c.how, c.kept);
    const Timeline after(out);
    EXPECT_EQ(caption_pieces(after), c.pieces);
    for (xmlNode* cap : core::descendants(after.spine, "caption")) {
      EXPECT_EQ(attr(cap, "name"), "over the gap");
      EXPECT_EQ(core::descendants(cap, "text-style-def").size(), 1u);
    }
  }
}

// A caption and a title use the style another caption defines. Each piece
// that refers to a style the cut renamed or removed carries its own copy of
// it, so every reference names a definition inside its own item, with the
// look it had; whether the defining caption keeps a piece or goes.
TEST_F(CarriedIds, BorrowedStylesTravelWithTheItemsThatUseThem) {
  // The owner shows at [25, 75), the title at [150, 190), the borrower at
  // [200, 250).
  const std::vector<Kept> keeps = {{{0, 50}, {100, 300}}, {{100, 250}}};
  for (const Kept& kept : keeps)
    for (const std::string& how : CUTS) {
      SCOPED_TRACE(how + " " + std::to_string(kept.size()));
      const Timeline after(cut("caption_style_refs_25.fcpxml", "Styles", how, kept));
      std::set<std::string> names;
      for (xmlNode* piece : after.clips())
        for (xmlNode* item : core::child_elements(piece)) {
          if (!core::is_element(item, "caption") && !core::is_element(item, "title")) continue;
          names.insert(attr(item, "name"));
          std::map<std::string, xmlNode*> own;
          for (xmlNode* def : core::descendants(item, "text-style-def")) own[attr(def, "id")] = def;
          for (xmlNode* style : children(core::first_child_element(item, "text"), "text-style")) {
            const auto def = own.find(attr(style, "ref"));
            ASSERT_NE(def, own.end()) << attr(item, "name");
            EXPECT_EQ(attr(core::first_child_element(def->second, "text-style"), "fontColor"), "1 1 0 1");
          }
        }
      std::set<std::string> want = {"lower third", "borrower"};
      if (kept.size() == 2 || how == "review") want.insert("owner");
      EXPECT_EQ(names, want);
    }
}

// A clip container's own title and caption (no lane) go into every piece of
// the container: each piece's copies get ids of their own, the first keeps
// the originals.
TEST_F(CarriedIds, AContainersOwnTitlesGetIdsPerPiece) {
  for (const std::string& how : CUTS) {
    SCOPED_TRACE(how);
    const Timeline after(cut("container_own_titles_25.fcpxml", "Wrapped", how, {{0, 50}, {100, 150}, {200, 250}}));
    const std::vector<xmlNode*> pieces = after.clips();
    ASSERT_EQ(pieces.size(), how == "review" ? 4u : 3u);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      std::vector<std::string> ids;
      for (xmlNode* def : core::descendants(pieces[k], "text-style-def")) ids.push_back(attr(def, "id"));
      ASSERT_EQ(ids.size(), 2u);
      if (k == 0) {
        EXPECT_EQ(ids, (std::vector<std::string>{"tsw", "tsc"}));
      }
    }
  }
}

// Ids the cut would make are already the input's: a title's style is named
// like a caption's made id, and the title template's id like the title's.
// The made ids take a further suffix; the rest stays as it is.
TEST_F(CarriedIds, MadeIdsStepAroundIdsTheInputHolds) {
  struct Case {
    std::string how;
    std::vector<std::string> defs;  // in document order
  };
  const std::vector<Case> cases = {
      {"auto_cut", {"ts1_ov0_0_1", "ts1_ov0_0_c02_1_1"}},
      {"smart_cut", {"ts1_ov0_0_1", "ts1_ov0_0_c02_1_1"}},
      {"unified", {"ts1_ov0_0_1", "ts1_ov0_0_c02_1_1"}},
      // The title keeps its own id: the review renames nothing it carries
      // whole.
      {"review", {"ts1_ov0_0_1", "ts1_ov0_0", "ts1_ov0_1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const Timeline after(cut("taken_style_ids_25.fcpxml", "Taken", c.how, {{0, 50}, {100, 300}}));
    std::vector<std::string> defs;
    for (xmlNode* def : core::descendants(after.spine, "text-style-def")) defs.push_back(attr(def, "id"));
    EXPECT_EQ(defs, c.defs);
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
