// References that the runs could leave naming nothing, end to end: a style
// on the cut storyline that another project or a compound clip's media
// uses, a shape tracked on a clip the cut splits, a style of a title the
// subtitle step replaces. Every written timeline holds each id once,
// resolves every reference, and every styled text looks as it did.
#include <gtest/gtest.h>

#include <set>

#include "../subtitle_injector_tool/reference_checks.hpp"
#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
namespace {

using testkit::ToolTest;
using Kept = std::vector<std::pair<long long, long long>>;  // sequence frames at 25 fps

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

class RefsThroughRuns : public ToolTest {
 protected:
  // Runs `how` on `source` (cuts keep `kept`; the review marks the same
  // ranges, ticks every proposal and confirms; "subtitle" and
  // "unified+subtitles" write `sentences`). The run succeeds, its timeline
  // is ready for the editor and its references are sound; it is returned.
  fs::path run_on(const fs::path& source, const std::string& base, const std::string& how, const Kept& kept,
                  const std::vector<Sentence>& sentences = {}) const {
    std::vector<Range> ranges;
    for (std::size_t i = 0; i < kept.size(); ++i)
      ranges.push_back({sec(kept[i].first), sec(kept[i].second), "말", static_cast<long long>(i)});
    const fs::path silence = file("silence.json"), smart = file("smart.json"), subtitles = file("subtitles.json");
    write_analysis(silence, "silence", ranges);
    write_analysis(smart, "smart_cut", ranges);
    write_transcript(subtitles, sentences);
    install_title_template(home());
    const fs::path out = file("out/" + how + ".fcpxml");
    std::vector<std::string> args = {"--output-xml", out.string(), "--source-xml"};
    std::string suffix = "quillomark";
    if (how == "review") {
      const fs::path marked = file("review/marked.fcpxml");
      const ToolRun m = run_injector({"--source-xml", source.string(), "--output-xml", marked.string(), "--mode",
                                      "marker_only", "--analysis-json", silence.string()},
                                     home());
      EXPECT_EQ(m.result.exit_code, 0) << m.result.err;
      const fs::path ticked = file("review/ticked.fcpxml");
      tick_every_marker(marked, ticked);
      args.insert(args.end(), {ticked.string(), "--mode", "confirmed_cut"});
    } else {
      args.push_back(source.string());
    }
    if (how == "auto_cut") args.insert(args.end(), {"--analysis-json", silence.string()});
    if (how == "smart_cut") args.insert(args.end(), {"--mode", "smart_cut", "--analysis-json", smart.string()});
    if (how == "unified")
      args.insert(args.end(), {"--mode", "unified", "--apply-silence-cut", "--analysis-json", smart.string()});
    if (how == "unified+subtitles")
      args.insert(args.end(), {"--mode", "unified", "--apply-silence-cut", "--inject-subtitles", "--analysis-json",
                               smart.string(), "--subtitles-json", subtitles.string()});
    if (how == "subtitle") {
      args.insert(args.end(), {"--mode", "subtitle", "--subtitles-json", subtitles.string()});
      suffix = "subtitles";
    }
    const ToolRun r = run_injector(args, home());
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_selfcheck_pass(r);
    expect_editor_ready(out, source, base, suffix);
    EXPECT_EQ(joined(reftest::reference_faults(out)), "");
    return out;
  }
};

// The item of that name in the written timeline outside the cut project.
xmlNode* outside_item(const Timeline& tl, const std::string& name) {
  for (xmlNode* n : core::descendants(tl.root))
    if ((core::is_element(n, "title") || core::is_element(n, "caption")) && attr(n, "name") == name) {
      bool in_project = false;
      for (xmlNode* a = n->parent; a && a->type == XML_ELEMENT_NODE; a = a->parent) in_project |= a == tl.project;
      if (!in_project) return n;
    }
  return nullptr;
}

// A caption's and a title's styles on the cut storyline are used by a title
// of a compound clip's media, and by a title and a caption of another
// project. Whether the cut renames the two definitions (their items keep a
// piece) or drops them (their stretch goes), the items elsewhere read their
// styles as before, under the same ids; the pieces' items own their copies.
TEST_F(RefsThroughRuns, StylesOnTheCutStorylineStayWithTheLibrary) {
  // The caption shows at [25, 75), the title at [38, 100).
  const std::vector<Kept> keeps = {{{0, 50}, {100, 300}}, {{100, 250}}};
  const std::set<std::string> outside = {"in the compound", "borrows a caption style", "borrows a title style"};
  for (const Kept& kept : keeps)
    for (const std::string& how : CUTS) {
      SCOPED_TRACE(how + " " + std::to_string(kept.size()));
      const fs::path source = fx("library_style_refs_25.fcpxml");
      const fs::path out = run_on(source, "Library", how, kept);
      const reftest::StyleComparison styles = reftest::compare_styles(source, out);
      EXPECT_EQ(joined(styles.changed), "");
      std::set<std::string> want = outside;
      if (kept.size() == 2 || how == "review") want.insert({"owner", "lower third"});
      EXPECT_EQ(styles.compared, want);
      const Timeline before(source), after(out);
      for (const std::string& name : outside) {
        xmlNode* item = outside_item(after, name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(attr(core::first_descendant(item, "text-style"), "ref"),
                  attr(core::first_descendant(outside_item(before, name), "text-style"), "ref"));
      }
    }
}

// A clip's tracked face is followed by its own transform and by a title on
// it; a connected B-roll clip that several pieces show tracks a ball, and a
// compound clip cut in two tracks a box. Every piece that follows a shape
// holds its own copy, in the object tracker of the piece cut from the clip
// that had it, and every shape keeps its name.
TEST_F(RefsThroughRuns, TrackedShapesStayWithThePiecesThatFollowThem) {
  const Kept kept = {{0, 50}, {100, 200}, {250, 350}, {400, 550}};
  for (const std::string& how : CUTS) {
    SCOPED_TRACE(how);
    const fs::path out = run_on(fx("tracked_shapes_25.fcpxml"), "Tracked", how, kept);
    const Timeline after(out);
    std::map<std::string, xmlNode*> shapes;
    for (xmlNode* shape : core::descendants(after.root, "tracking-shape")) shapes[attr(shape, "id")] = shape;
    std::map<std::string, int> followed;  // shape name -> transforms following it
    for (xmlNode* piece : after.clips())
      for (xmlNode* transform : core::descendants(piece, "adjust-transform")) {
        xmlNode* shape = shapes.at(attr(transform, "tracking"));
        ++followed[attr(shape, "name")];
        // The tracker of the element whose transform it is, or of the
        // piece a title on it stands on.
        xmlNode* owner = core::parent_element(transform);
        if (core::is_element(owner, "title")) owner = piece;
        EXPECT_EQ(shape->parent->parent, owner) << attr(shape, "name") << " in " << attr(piece, "name");
      }
    EXPECT_EQ(followed.size(), 3u);
    EXPECT_GE(followed["face"], 3);
    EXPECT_GE(followed["ball"], 2);
    EXPECT_EQ(followed["box"], how == "review" ? 3 : 2);
  }
}

// A caption uses the style of an earlier run's subtitle, and the clip's
// transform follows a shape tracked in a lane title; a title under the clip
// and a title of another project use a lane title's style, which the
// subtitle's style names too. The subtitle step replaces the lane titles:
// the definitions they held come back once, under their ids, where they are
// used, and no new subtitle takes one of those ids.
TEST_F(RefsThroughRuns, TheSubtitleStepLeavesNoReferenceBehind) {
  const std::vector<Sentence> sentences = {{1.0, 3.0, "첫 문장"}, {5.0, 7.0, "두 번째 문장"}, {9.0, 11.0, "세 번째"}};
  const std::vector<std::string> hows = {"subtitle", "unified+subtitles"};
  const fs::path source = testkit::fixture("subtitle_injector_tool/lane_title_styles_25.fcpxml");
  for (const std::string& how : hows) {
    SCOPED_TRACE(how);
    const fs::path out = run_on(source, "Lanes", how, {{0, 100}, {112, 225}, {250, 400}}, sentences);
    const reftest::StyleComparison styles = reftest::compare_styles(source, out);
    EXPECT_EQ(joined(styles.changed), "");
    EXPECT_EQ(styles.compared,
              (std::set<std::string>{"uses the subtitle style", "under the clip", "in another project"}));
    const Timeline after(out);
    EXPECT_EQ(after.titles().size(), 3u + 1u);  // the subtitles and the title under the clip
    for (xmlNode* transform : core::descendants(after.spine, "adjust-transform"))
      for (xmlNode* shape : core::descendants(after.root, "tracking-shape"))
        if (attr(shape, "id") == attr(transform, "tracking")) {
          EXPECT_EQ(attr(shape, "name"), "face");
        }
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector::tooltest
