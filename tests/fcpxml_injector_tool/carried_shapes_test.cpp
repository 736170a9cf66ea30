// The shapes a cut once dropped or multiplied without a word, through every
// cut and the review: captions and titles without a lane on a clip and on
// a gap, what a connected clip holds (a synchronised clip on a clip with
// its own media, a caption and a title with a marker; a clip on a
// container with a title and a caption), the editor's markers on a
// compound clip, and a hole in the storyline covered by two empty gaps
// side by side. Each carried thing plays exactly over the stretches the cut
// keeps of it, inside the piece that carries it, never twice; a storyline
// or an audition inside a connected item is refused in every mode that
// reads the storyline, before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the suites of carried items are compiled together.
namespace carried_shapes {
namespace {

using testkit::ToolTest;

// A clip "talk" over [0, 100), empty gaps over [100, 130) and [130, 150), a
// gap holding a caption and a title without a lane over [150, 200), and a
// clip container "wrapped" over [200, 350) whose own time starts at 50.
const char* const FIXTURE = "carried_shapes_25.fcpxml";

// What the automatic cuts are asked to keep: each carried thing loses a
// stretch or lies across a kept range's edge, and one range runs on from
// the clip over the empty gaps.
const FrameSpans ASKED = {{0, 30}, {45, 120}, {155, 260}, {300, 350}};
// What they keep of the storyline: nothing of the empty gaps.
const FrameSpans KEPT = {{0, 30}, {45, 100}, {155, 260}, {300, 350}};
// The review removes only the empty gaps: what follows them plays 50
// frames earlier.
const FrameSpans REVIEWED = {{0, 100}, {150, 350}};

long long total(const FrameSpans& kept) {
  long long n = 0;
  for (const auto& [s, e] : kept) n += e - s;
  return n;
}

using MarkerFrames = std::map<std::string, std::vector<long long>>;  // by value

// Where things play, in timeline frames from tcStart.
struct Carried {
  FrameSpansByName laneless;  // captions and titles without a lane on the storyline's clips and gaps
  FrameSpansByName held;      // what the connected clips hold, where it plays
  MarkerFrames markers;       // the markers inside what they hold
};

Carried carried(const Timeline& tl) {
  Carried out;
  for (xmlNode* clip : tl.clips()) {
    const Rational clip_at = t(core::get_attr(clip, "offset")) - tl.tc_start;
    const Rational clip_end = clip_at + t(core::get_attr(clip, "duration"));
    // A point of the clip's own time on the timeline (a container piece's
    // included: it keeps the container's own time).
    const Rational origin = clip_at - t(core::get_attr(clip, "start"));
    const bool container = core::is_element(clip, "clip");
    for (xmlNode* child : core::child_elements(clip)) {
      const std::string_view tag = core::node_name(child);
      const bool lane = core::get_attr(child, "lane").has_value();
      SCOPED_TRACE(attr(child, "name"));
      const Rational at = origin + t(core::get_attr(child, "offset"));
      const Rational end = at + t(core::get_attr(child, "duration"));
      if (!lane && !container && (tag == "caption" || tag == "title")) {
        EXPECT_GE(at, clip_at) << "starts before its host";
        EXPECT_LE(end, clip_end) << "ends after its host";
        out.laneless[attr(child, "name")].push_back({tl.frames(at), tl.frames(end)});
        continue;
      }
      if (!lane || (tag != "sync-clip" && tag != "clip")) continue;
      // A point of the connected clip's own time on the timeline.
      const Rational item_origin = at - t(core::get_attr(child, "start"));
      for (xmlNode* held : core::child_elements(child)) {
        if (!core::get_attr(held, "duration")) continue;
        SCOPED_TRACE(attr(held, "name"));
        const Rational held_at = item_origin + t(core::get_attr(held, "offset"));
        const Rational held_end = held_at + t(core::get_attr(held, "duration"));
        EXPECT_GE(held_at, at) << "starts before the piece that holds it";
        EXPECT_LE(held_end, end) << "ends after the piece that holds it";
        EXPECT_GE(held_at, Rational()) << "before the timeline's start";
        out.held[attr(held, "name")].push_back({tl.frames(held_at), tl.frames(held_end)});
        for (xmlNode* marker : children(held, "marker")) {
          const Rational mk = held_at + t(core::get_attr(marker, "start")) - t(core::get_attr(held, "start"));
          EXPECT_GE(mk, held_at);
          EXPECT_LT(mk, held_end);
          out.markers[attr(marker, "value")].push_back(tl.frames(mk));
        }
      }
    }
  }
  return out;
}

// Where a frame of the source lands: on its picture when it is kept, on
// the first kept frame after it when it is not.
long long landing(long long frame, const FrameSpans& kept) {
  long long laid = 0;
  for (const auto& [ks, ke] : kept) {
    if (frame < ke) return laid + std::max(frame, ks) - ks;
    laid += ke - ks;
  }
  return laid - 1;
}

MarkerFrames markers_through(const MarkerFrames& markers, const FrameSpans& kept) {
  MarkerFrames out;
  for (const auto& [value, frames] : markers)
    for (const long long f : frames) out[value].push_back(landing(f, kept));
  return out;
}

class CarriedShapes : public ToolTest {
 protected:
  ToolRun run(const std::vector<std::string>& args) const { return run_injector(args, home()); }

  // The fixture with `edit` applied to its storyline, saved and checked
  // against the DTD: a timeline the editor could export.
  fs::path edited(const std::string& name, const std::function<void(xmlDoc*, xmlNode* spine)>& edit) const {
    core::XmlDocPtr doc = core::parse_xml_file(fx(FIXTURE));
    edit(doc.get(), core::first_descendant(core::root_element(doc.get()), "spine"));
    const fs::path out = file("in/" + name + ".fcpxml");
    fs::create_directories(out.parent_path());
    core::save_fcpxml(doc.get(), out);
    EXPECT_EQ(testkit::fcpxml_dtd_errors(out, "1.10"), "");
    return out;
  }
};

// The first element below `under` named `name`.
xmlNode* named(xmlNode* under, const std::string& name) {
  for (xmlNode* n : core::descendants(under))
    if (attr(n, "name") == name) return n;
  ADD_FAILURE() << "no " << name;
  return nullptr;
}

void append(xmlDoc* doc, xmlNode* parent, const std::string& markup) {
  const core::XmlDocPtr part = core::parse_xml_memory(markup);
  core::append_child(parent, core::deep_copy(core::root_element(part.get()), doc));
}

// Every cut and the review: the captions and titles without a lane, and
// what the connected clips hold, play over exactly what the cut keeps of
// them, inside the pieces that carry them; the marker inside the held
// title stays on its picture. The two empty gaps side by side are no hole:
// the storyline is accepted everywhere, the cuts keep nothing of them and
// the review leaves everything after them that much earlier.
TEST_F(CarriedShapes, EveryCutCarriesThemExactly) {
  const fs::path source = fx(FIXTURE);
  const Carried had = carried(Timeline(source));
  ASSERT_EQ(had.laneless.size(), 4u);
  ASSERT_EQ(had.held.size(), 5u);
  ASSERT_EQ(had.markers.size(), 1u);

  const ToolRun validated =
      run({"--source-xml", source.string(), "--output-xml", file("v.fcpxml").string(), "--validate-only"});
  EXPECT_EQ(validated.result.exit_code, 0) << validated.result.err;
  EXPECT_TRUE(validated.has_line("[validate] OK"));

  const auto [silence, smart] = write_kept_analyses(scratch(), ASKED);
  struct Case {
    std::string how;
    std::vector<std::string> args;  // after the source and output
  };
  const std::vector<Case> cases = {
      {"auto_cut", {"--analysis-json", silence.string()}},
      {"smart_cut", {"--mode", "smart_cut", "--analysis-json", smart.string()}},
      {"unified", {"--mode", "unified", "--apply-silence-cut", "--analysis-json", smart.string()}},
      {"review", {"--mode", "confirmed_cut"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const bool review = c.how == "review";
    fs::path input = source;
    if (review) {
      const fs::path marked = file("review/marked.fcpxml");
      const ToolRun m = run({"--source-xml", source.string(), "--output-xml", marked.string(), "--mode", "marker_only",
                             "--analysis-json", silence.string()});
      ASSERT_EQ(m.result.exit_code, 0) << m.result.err;
      expect_editor_ready(marked, source, "Shapes", "review");
      // Proposing cuts moves nothing.
      const Carried proposed = carried(Timeline(marked));
      EXPECT_EQ(proposed.laneless, had.laneless);
      EXPECT_EQ(proposed.held, had.held);
      EXPECT_EQ(proposed.markers, had.markers);
      input = tick_storyline_markers(marked, file("review/ticked.fcpxml"));
    }
    const fs::path out = file("out/" + c.how + ".fcpxml");
    std::vector<std::string> args = {"--source-xml", input.string(), "--output-xml", out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_selfcheck_pass(r);
    expect_editor_ready(out, source, "Shapes", "quillomark");

    const FrameSpans& kept = review ? REVIEWED : KEPT;
    const Timeline after(out);
    EXPECT_EQ(t(core::get_attr(after.sequence, "duration")), Rational(total(kept)) * after.frame);
    const Carried got = carried(after);
    EXPECT_EQ(joined_spans(got.laneless), spans_through(had.laneless, kept));
    EXPECT_EQ(joined_spans(got.held), spans_through(had.held, kept));
    EXPECT_EQ(got.markers, markers_through(had.markers, kept));
  }
}

// The editor's markers on the compound clip, as on the clip and on the gap
// beside it: on their picture when it is kept, on the next kept frame when
// it was cut, on a piece of their own clip, with everything but their
// place as it was.
TEST_F(CarriedShapes, MarkersOnACompoundClipStayOnTheirPicture) {
  struct Placed {
    std::string value;
    std::string host;  // the clip it was placed on in the source
    long long at;      // in that clip's own time, frames
    std::string more;  // further attributes
  };
  const std::vector<Placed> placed = {
      {"kept on the compound", "wrapped", 60, ""},                    // timeline 210
      {"cut on the compound", "wrapped", 120, ""},                    // 270, cut: to 300
      {"to-do on the compound", "wrapped", 145, " completed=\"0\""},  // 295, cut: to 300
      {"late on the compound", "wrapped", 170, ""},                   // 320
      {"kept on the clip", "talk", 90000 + 20, ""},                   // 20
      {"cut on the clip", "talk", 90000 + 35, ""},                    // 35, cut: to 45
      {"cut on the gap", "Gap", 90000 + 2, ""},                       // 152, cut: to 155
  };
  const fs::path input = edited("markers", [&](xmlDoc* doc, xmlNode* spine) {
    for (const Placed& p : placed) {
      xmlNode* host = nullptr;
      for (xmlNode* clip : core::child_elements(spine))
        if (attr(clip, "name") == p.host && (p.host != "Gap" || core::first_child_element(clip))) host = clip;
      ASSERT_NE(host, nullptr) << p.host;
      append(doc, host,
             "<marker start=\"" + std::to_string(p.at * 100) + "/2500s\" duration=\"100/2500s\" value=\"" + p.value +
                 "\"" + p.more + "/>");
    }
    append(doc, named(spine, "wrapped"),
           "<chapter-marker start=\"11000/2500s\" duration=\"100/2500s\" value=\"chapter on the compound\" "
           "posterOffset=\"0s\"/>");  // timeline 260, cut: to 300
  });
  const std::map<std::string, long long> want = {
      {"kept on the compound", landing(210, KEPT)},  {"cut on the compound", landing(300, KEPT)},
      {"to-do on the compound", landing(300, KEPT)}, {"late on the compound", landing(320, KEPT)},
      {"kept on the clip", landing(20, KEPT)},       {"cut on the clip", landing(45, KEPT)},
      {"cut on the gap", landing(155, KEPT)},        {"chapter on the compound", landing(300, KEPT)},
  };
  const auto [silence, smart] = write_kept_analyses(scratch(), ASKED);
  const std::vector<std::vector<std::string>> modes = {
      {"--analysis-json", silence.string()},
      {"--mode", "smart_cut", "--analysis-json", smart.string()},
      {"--mode", "unified", "--apply-silence-cut", "--analysis-json", smart.string()},
  };
  for (const std::vector<std::string>& mode : modes) {
    SCOPED_TRACE(mode.front() + " " + mode.back());
    const fs::path out = file("out/markers.fcpxml");
    std::vector<std::string> args = {"--source-xml", input.string(), "--output-xml", out.string()};
    args.insert(args.end(), mode.begin(), mode.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_editor_ready(out, input, "Shapes", "quillomark");

    const Timeline after(out);
    std::map<std::string, long long> got;
    for (xmlNode* clip : after.clips()) {
      const Rational clip_at = t(core::get_attr(clip, "offset")) - after.tc_start;
      const Rational origin = clip_at - t(core::get_attr(clip, "start"));
      for (xmlNode* m : core::child_elements(clip)) {
        if (!core::is_element(m, "marker") && !core::is_element(m, "chapter-marker")) continue;
        const std::string value = attr(m, "value");
        if (!want.count(value)) continue;
        SCOPED_TRACE(value);
        const Rational at = origin + t(core::get_attr(m, "start"));
        EXPECT_GE(at, clip_at);
        EXPECT_LT(at, clip_at + t(core::get_attr(clip, "duration")));
        EXPECT_FALSE(got.count(value)) << "carried twice";
        got[value] = after.frames(at);
        const std::string host = value == "cut on the gap"                     ? "Gap"
                                 : value.find("compound") != std::string::npos ? "wrapped"
                                                                               : "talk";
        EXPECT_EQ(attr(clip, "name").rfind(host + "_", 0), 0u) << attr(clip, "name");
        if (value == "to-do on the compound") {
          EXPECT_EQ(attr(m, "completed"), "0");
        }
        if (value == "chapter on the compound") {
          EXPECT_EQ(attr(m, "posterOffset"), "0s");
          EXPECT_EQ(attr(m, "duration"), "100/2500s");
        }
      }
    }
    EXPECT_EQ(got, want);
  }
}

// A storyline or an audition inside an item the cut carries off the
// storyline (a connected clip on a clip or a container, a synchronised
// clip's own storyline, a title without a lane on a gap): every mode that
// reads the storyline refuses the timeline with its code, before it
// writes anything.
TEST_F(CarriedShapes, StorylinesAndAuditionsInsideCarriedItemsAreRefused) {
  const std::string audition =
      "<audition lane=\"3\" offset=\"2000/2500s\"><asset-clip ref=\"r2\" offset=\"2000/2500s\" name=\"take 1\" "
      "start=\"3630s\" duration=\"1000/2500s\" format=\"r1\" tcFormat=\"NDF\"/><asset-clip ref=\"r2\" "
      "offset=\"2000/2500s\" name=\"take 2\" start=\"3640s\" duration=\"1000/2500s\" format=\"r1\" "
      "tcFormat=\"NDF\"/></audition>";
  const std::string storyline_line =
      "[ConstraintViolation] [connectedStoryline] 연결된 스토리라인(<spine lane>) 발견: 아직 지원하지 않는다";
  const std::string audition_line =
      "[ConstraintViolation] [unsupportedElement] 연결된 <audition>(오디션) 발견: 지원하지 않는다";
  struct Case {
    std::string what;
    std::function<void(xmlDoc*, xmlNode*)> edit;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"audition in a synchronised clip on a clip",
       [&](xmlDoc* doc, xmlNode* spine) { append(doc, named(spine, "sync"), audition); }, audition_line},
      {"storyline in a connected clip on a container",
       [&](xmlDoc* doc, xmlNode* spine) {
         append(doc, named(spine, "card"),
                "<spine lane=\"1\" offset=\"1000/2500s\"><asset-clip ref=\"r2\" offset=\"1000/2500s\" name=\"b-roll\" "
                "start=\"3650s\" duration=\"2000/2500s\" format=\"r1\" tcFormat=\"NDF\"/></spine>");
       },
       storyline_line},
      {"a synchronised clip's own storyline",
       [&](xmlDoc* doc, xmlNode* spine) {
         core::remove_node(named(spine, "synced talk"));
         append(doc, named(spine, "sync"),
                "<spine><asset-clip ref=\"r2\" offset=\"0s\" name=\"synced talk\" start=\"3620s\" "
                "duration=\"9000/2500s\" format=\"r1\" tcFormat=\"NDF\"/></spine>");
       },
       storyline_line},
      {"audition in a title without a lane on a gap",
       [&](xmlDoc* doc, xmlNode* spine) { append(doc, named(spine, "gap title"), audition); }, audition_line},
  };
  const auto [silence, smart] = write_kept_analyses(scratch(), ASKED);
  const fs::path chapters = file("chapters.json");
  testkit::write_text(chapters, R"({"chapters": [{"start_sec": 1, "title": "하나"}]})");
  const std::vector<std::vector<std::string>> modes = {
      {"--analysis-json", silence.string()},
      {"--mode", "smart_cut", "--analysis-json", smart.string()},
      {"--mode", "unified", "--apply-silence-cut", "--analysis-json", smart.string()},
      {"--mode", "marker_only", "--analysis-json", silence.string()},
      {"--mode", "confirmed_cut"},
      {"--mode", "chapter_only", "--chapters", chapters.string()},
      {"--validate-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refused_by_every_mode(edited(c.what, c.edit), file("refused.fcpxml"), modes, c.line, home());
  }
}

}  // namespace
}  // namespace carried_shapes
}  // namespace quillomark::fcpxml_injector::tooltest
