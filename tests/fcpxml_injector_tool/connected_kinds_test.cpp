// Connected items beyond plain clips and titles, through every cut and the
// review: multicam and synchronised clips connected to a clip, to a clip
// container and to a gap (one gap holds nothing but a synchronised clip), a
// clip container's own captions, live drawings (FCPXML 1.11) on a clip, on a
// container and alone on a gap, and, refused, a storyline on a gap and an
// audition. A carried item plays exactly over the stretches the cut keeps
// of it: every piece inside its host, none twice, the pieces adding up;
// what a synchronised clip holds shows only where it did. A refused run
// says its code and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the suites of carried items are compiled together, and
// each has its own carried items.
namespace connected_kinds {
namespace {

using testkit::ToolTest;

const char* const FIXTURE = "connected_kinds_25.fcpxml";
// The same storyline with live drawings connected instead.
const char* const DRAWING_FIXTURE = "connected_drawing_25.fcpxml";
constexpr long long TIMELINE_FRAMES = 350;

// The automatic cuts keep these frames of either fixture (a clip over
// [0, 100), gaps over [100, 200), a container over [200, 350)): each carried
// item loses a stretch or lies across a kept range's edge, the kept ranges
// cross from the clip onto the gaps and from the gaps onto the container.
const FrameSpans KEPT = {{0, 30}, {45, 120}, {130, 260}, {300, 350}};
// The review removes nothing.
const FrameSpans EVERYTHING = {{0, TIMELINE_FRAMES}};

// What the storyline carries, in timeline frames from tcStart: the
// connected multicam and synchronised clips and live drawings and the
// containers' own captions; the stretch each caption inside one of those
// connected items shows through it; the markers inside them.
struct Carried {
  FrameSpansByName items;
  FrameSpansByName shown_inside;
  std::map<std::string, std::vector<long long>> markers;  // by value
};

Carried carried(const Timeline& tl) {
  Carried out;
  for (xmlNode* clip : tl.clips()) {
    const Rational clip_at = t(core::get_attr(clip, "offset")) - tl.tc_start;
    const Rational clip_end = clip_at + t(core::get_attr(clip, "duration"));
    // A point of the clip's own time on the timeline.
    const Rational origin = clip_at - t(core::get_attr(clip, "start"));
    for (xmlNode* child : core::child_elements(clip)) {
      const std::string_view tag = core::node_name(child);
      const bool lane = core::get_attr(child, "lane").has_value();
      const bool connected = lane && (tag == "mc-clip" || tag == "sync-clip" || tag == "live-drawing");
      const bool own_caption = !lane && tag == "caption" && core::is_element(clip, "clip");
      if (!connected && !own_caption) continue;
      SCOPED_TRACE(attr(child, "name"));
      const Rational at = origin + t(core::get_attr(child, "offset"));
      const Rational end = at + t(core::get_attr(child, "duration"));
      EXPECT_GE(at, clip_at) << "starts before its host";
      EXPECT_LE(end, clip_end) << "ends after its host";
      out.items[attr(child, "name")].push_back({tl.frames(at), tl.frames(end)});
      if (!connected) continue;
      // What the item shows of its own time: from its start, for its length.
      const Rational window = t(core::get_attr(child, "start"));
      const Rational window_end = window + t(core::get_attr(child, "duration"));
      for (xmlNode* caption : children(child, "caption")) {
        const Rational from = std::max(window, t(core::get_attr(caption, "offset")));
        const Rational to =
            std::min(window_end, t(core::get_attr(caption, "offset")) + t(core::get_attr(caption, "duration")));
        if (from < to)
          out.shown_inside[attr(caption, "name")].push_back(
              {tl.frames(at + from - window), tl.frames(at + to - window)});
      }
      for (xmlNode* marker : children(child, "marker")) {
        const Rational mk = at + t(core::get_attr(marker, "start")) - window;
        EXPECT_GE(mk, at);
        EXPECT_LT(mk, end);
        out.markers[attr(marker, "value")].push_back(tl.frames(mk));
      }
    }
  }
  return out;
}

// Where the markers on kept frames land, the kept ranges laid end to end;
// those on frames the cut removed are gone.
std::map<std::string, std::vector<long long>> markers_through(
    const std::map<std::string, std::vector<long long>>& markers, const FrameSpans& kept) {
  std::map<std::string, std::vector<long long>> out;
  for (const auto& [value, frames] : markers)
    for (const long long f : frames) {
      long long laid = 0;
      for (const auto& [ks, ke] : kept) {
        if (f >= ks && f < ke) out[value].push_back(laid + f - ks);
        laid += ke - ks;
      }
    }
  return out;
}

// Every id once, every reference (a live drawing's data locator included)
// naming an element of the document, every text-style reference a style
// definition.
void expect_references_resolve(const fs::path& written) {
  const core::XmlDocPtr doc = core::parse_xml_file(written);
  xmlNode* root = core::root_element(doc.get());
  std::map<std::string, int> ids;
  std::set<std::string> defs;
  for (xmlNode* n : core::descendants(root))
    if (const auto id = core::get_attr(n, "id")) {
      ++ids[*id];
      if (core::is_element(n, "text-style-def")) defs.insert(*id);
    }
  for (const auto& [id, count] : ids) EXPECT_EQ(count, 1) << id;
  for (xmlNode* n : core::descendants(root)) {
    if (const auto locator = core::get_attr(n, "dataLocator")) {
      EXPECT_TRUE(ids.count(*locator)) << *locator;
    }
    const auto ref = core::get_attr(n, "ref");
    if (!ref) continue;
    if (core::is_element(n, "text-style")) EXPECT_TRUE(defs.count(*ref)) << *ref;
    else EXPECT_TRUE(ids.count(*ref)) << core::node_name(n) << " " << *ref;
  }
}

class ConnectedKinds : public ToolTest {
 protected:
  ToolRun run(const std::vector<std::string>& args) const { return run_injector(args, home()); }
};

// Every cut and the review, on each fixture: each carried item over
// exactly what the cut keeps of it, in pieces inside their hosts, the
// markers inside where the cut put their frames; the review that removes
// nothing moves nothing and leaves the timeline its length; with no
// proposal ticked it is refused.
TEST_F(ConnectedKinds, CarriedThroughEveryCutAndTheReview) {
  struct Fixture {
    const char* name;
    const char* project;
    std::size_t items, shown_inside, markers;  // what it carries
  };
  const Fixture fixtures[] = {
      // Two multicam and two synchronised clips on the clip and the
      // container, one of each on a gap, and the container's two own
      // captions.
      {FIXTURE, "Kinds", 8, 1, 2},
      // A live drawing on the clip, alone on a gap and on the container,
      // two of them with a marker.
      {DRAWING_FIXTURE, "Drawing", 3, 0, 2},
  };
  const auto [silence, smart] = write_kept_analyses(scratch(), KEPT);
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    const fs::path source = fx(fixture.name);
    const Timeline before(source);
    const Carried had = carried(before);
    ASSERT_EQ(had.items.size(), fixture.items);
    ASSERT_EQ(had.shown_inside.size(), fixture.shown_inside);
    ASSERT_EQ(had.markers.size(), fixture.markers);
    const std::string folder = source.stem().string() + "/";

    struct Case {
      std::string how;
      std::vector<std::string> args;  // after the source and output
    };
    const std::vector<Case> cases = {
        {"auto_cut", {"--analysis-json", silence.string()}},
        {"smart_cut", {"--mode", "smart_cut", "--analysis-json", smart.string()}},
        {"unified", {"--mode", "unified", "--apply-silence-cut", "--analysis-json", smart.string()}},
        {"review", {}},
        {"review, nothing ticked", {}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.how);
      const bool review = c.how.rfind("review", 0) == 0;
      fs::path input = source;
      if (review) {
        const fs::path marked = file(folder + "review/marked.fcpxml");
        const ToolRun m = run({"--source-xml", source.string(), "--output-xml", marked.string(), "--mode",
                               "marker_only", "--analysis-json", silence.string()});
        ASSERT_EQ(m.result.exit_code, 0) << m.result.err;
        expect_editor_ready(marked, source, fixture.project, "review");
        expect_references_resolve(marked);
        // Proposing cuts changes nothing that is carried.
        const Carried proposed = carried(Timeline(marked));
        EXPECT_EQ(joined_spans(proposed.items), joined_spans(had.items));
        EXPECT_EQ(joined_spans(proposed.shown_inside), joined_spans(had.shown_inside));
        EXPECT_EQ(proposed.markers, had.markers);
        input = c.how == "review" ? tick_storyline_markers(marked, file("review/ticked.fcpxml")) : marked;
      }
      const fs::path out = file(folder + "out/" + c.how + ".fcpxml");
      std::vector<std::string> args = {"--source-xml", input.string(), "--output-xml", out.string()};
      if (review) args.insert(args.end(), {"--mode", "confirmed_cut"});
      args.insert(args.end(), c.args.begin(), c.args.end());
      const ToolRun r = run(args);
      if (c.how == "review, nothing ticked") {
        EXPECT_EQ(r.result.exit_code, 2);
        EXPECT_EQ(
            r.lines.back(),
            "[ConstraintViolation] [noAcceptedCuts] 수락된 컷 마커(completed='1')가 0개. FCP에서 Completed 체크한 후 "
            "다시 export하라.");
        EXPECT_FALSE(fs::exists(out));
        continue;
      }
      ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
      expect_selfcheck_pass(r);
      expect_editor_ready(out, source, fixture.project, "quillomark");
      expect_references_resolve(out);

      const Timeline after(out);
      const FrameSpans& kept = review ? EVERYTHING : KEPT;
      const Carried got = carried(after);
      EXPECT_EQ(joined_spans(got.items), spans_through(had.items, kept));
      EXPECT_EQ(joined_spans(got.shown_inside), spans_through(had.shown_inside, kept));
      EXPECT_EQ(got.markers, markers_through(had.markers, kept));
      // The cut really split what it carries.
      std::size_t pieces = 0;
      for (const auto& [name, spans] : got.items) pieces += spans.size();
      EXPECT_GT(pieces, had.items.size());
      if (review) {
        EXPECT_EQ(t(core::get_attr(after.sequence, "duration")), Rational(TIMELINE_FRAMES) * after.frame);
      }
    }
  }
}

// A storyline on a gap that carries nothing else, and an audition on the
// clip, on the container, on that gap or on a gap that carries media: every
// mode that reads the storyline refuses the timeline with its code before
// it writes anything, the review's first step included.
TEST_F(ConnectedKinds, StorylinesOnGapsAndAuditionsAreRefused) {
  const std::string storyline =
      "<spine lane=\"1\" offset=\"9000500/2500s\"><asset-clip ref=\"r2\" offset=\"9000500/2500s\" name=\"b-roll\" "
      "start=\"3640s\" duration=\"4000/2500s\" format=\"r1\" tcFormat=\"NDF\"/></spine>";
  const auto audition = [](const std::string& offset) {
    return "<audition lane=\"3\" offset=\"" + offset + "\"><asset-clip ref=\"r2\" offset=\"" + offset +
           "\" name=\"take 1\" start=\"3600s\" duration=\"1000/2500s\" format=\"r1\" tcFormat=\"NDF\"/><asset-clip "
           "ref=\"r2\" offset=\"" +
           offset +
           "\" name=\"take 2\" start=\"3610s\" duration=\"1000/2500s\" format=\"r1\" tcFormat=\"NDF\"/></audition>";
  };
  const std::string storyline_line =
      "[ConstraintViolation] [connectedStoryline] 연결된 스토리라인(<spine lane>) 발견: 아직 지원하지 않는다";
  const std::string audition_line =
      "[ConstraintViolation] [unsupportedElement] 연결된 <audition>(오디션) 발견: 지원하지 않는다";
  struct Case {
    std::string what;
    std::string host;  // the spine child's name, and which of that name
    std::size_t nth;
    bool replace;  // the host's connected items make way
    std::string item;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"storyline on a gap", "Gap", 0, true, storyline, storyline_line},
      {"audition on the clip", "talk", 0, false, audition("9000500/2500s"), audition_line},
      {"audition on the container", "wrapped", 0, false, audition("6000/2500s"), audition_line},
      {"audition on an empty gap", "Gap", 0, true, audition("9000500/2500s"), audition_line},
      {"audition on a media gap", "Gap", 1, false, audition("9000500/2500s"), audition_line},
  };
  const auto [silence, smart] = write_kept_analyses(scratch(), KEPT);
  const std::vector<std::vector<std::string>> modes = {
      {"--analysis-json", silence.string()},
      {"--mode", "smart_cut", "--analysis-json", smart.string()},
      {"--mode", "unified", "--apply-silence-cut", "--analysis-json", smart.string()},
      {"--mode", "marker_only", "--analysis-json", silence.string()},
      {"--mode", "confirmed_cut"},
      {"--validate-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::XmlDocPtr doc = core::parse_xml_file(fx(FIXTURE));
    std::vector<xmlNode*> hosts;
    xmlNode* spine = core::first_descendant(core::root_element(doc.get()), "spine");
    for (xmlNode* clip : core::child_elements(spine))
      if (attr(clip, "name") == c.host) hosts.push_back(clip);
    ASSERT_GT(hosts.size(), c.nth);
    xmlNode* host = hosts[c.nth];
    if (c.replace)
      for (xmlNode* child : core::child_elements(host)) core::remove_node(child);
    const core::XmlDocPtr part = core::parse_xml_memory(c.item);
    core::append_child(host, core::deep_copy(core::root_element(part.get()), doc.get()));
    const fs::path input = file("in/" + c.what + ".fcpxml");
    fs::create_directories(input.parent_path());
    core::save_fcpxml(doc.get(), input);
    ASSERT_EQ(testkit::fcpxml_dtd_errors(input, "1.10"), "");  // a timeline the editor could export
    expect_refused_by_every_mode(input, file("refused.fcpxml"), modes, c.line, home());
  }
}

}  // namespace
}  // namespace connected_kinds
}  // namespace quillomark::fcpxml_injector::tooltest
