// Markers on storyline items whose own start lies between the sequence's
// frames, as the editor writes them at 29.97p: a gap and a clip at the
// media's hour (3600 s), a multicam clip at 3610 s, a compound clip at
// 3600 s, 25p b-roll at 20 s. Every mode that writes markers (the review's
// two halves, the chapters, the cuts that carry markers and the review's
// deletions rerouted into a cut) puts each marker on a sequence frame, the
// frame it names, on the item that shows that frame.
#include <gtest/gtest.h>

#include <map>

#include "core/json.hpp"

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the suites are compiled together.
namespace markers_on_frames {
namespace {

using testkit::ToolTest;

const std::string FIXTURE = "markers_between_frames_2997.fcpxml";

// The storyline: the opening card's gap [0, 90), talk [90, 390), the
// multicam clip [390, 690), the compound clip [690, 990), b-roll
// [990, 1290), in frames of 1001/30000 s.
const Rational FRAME(1001, 30000);

// A third of a frame past frame `f`, in seconds: the injector has to
// round back to it.
double at(long long f) { return ((Rational(f) + Rational(1, 3)) * FRAME).to_double(); }

// The spoken ranges, in frames, and their texts: each item gets a marker
// of each kind, and two ranges run on from one item onto the next.
struct Spoken {
  long long start, end;
  std::string text;
};
const std::vector<Spoken> SPOKEN = {
    {10, 60, "하나"}, {100, 380, "둘"}, {400, 700, "셋"}, {720, 1000, "넷"}, {1010, 1250, "다섯"}};
// The silence after each, one decimal, as the cut markers say it.
const std::vector<std::string> SILENCE_AFTER = {"1.3", "0.7", "0.7", "0.3", "1.3"};

// The chapters, at the frame each names: the programme's first frame on
// the card's gap, then one on each clip, the last on the storyline's last
// frame.
const std::vector<std::pair<long long, std::string>> CHAPTERS = {
    {0, "처음"}, {95, "말"}, {500, "멀티"}, {800, "복합"}, {1289, "끝"}};

// Where frame `f` of the source lands once the spoken ranges are kept,
// laid end to end from 0.
long long landing(long long f) {
  long long laid = 0;
  for (const Spoken& s : SPOKEN) {
    if (f >= s.start && f < s.end) return laid + (f - s.start);
    laid += s.end - s.start;
  }
  ADD_FAILURE() << "frame " << f << " is not kept";
  return -1;
}

// The editor's own markers on each item, written as the editor writes
// them: the item's start plus whole frames. (value, chapter marker, frame
// on the source timeline, start in the item's own time)
struct EditorMarker {
  std::string value;
  bool chapter;
  long long frame;
  std::string start;
};
const std::vector<EditorMarker> EDITOR_MARKERS = {
    {"gap mark", true, 30, "108030030/30000s"},    {"talk mark", true, 200, "108110110/30000s"},
    {"talk tick", false, 250, "108160160/30000s"}, {"mc mark", true, 500, "108410110/30000s"},
    {"hour mark", true, 800, "108110110/30000s"},  {"broll mark", true, 1100, "710110/30000s"}};

std::string marker_xml(const EditorMarker& m) {
  if (m.chapter)
    return "<chapter-marker start=\"" + m.start + "\" duration=\"1001/30000s\" value=\"" + m.value +
           "\" posterOffset=\"0s\"/>";
  return "<marker start=\"" + m.start + "\" duration=\"1001/30000s\" value=\"" + m.value + "\" completed=\"1\"/>";
}

// Every marker and chapter marker right on the storyline's items, by its
// value: the sequence frame it stands on, from tcStart. Each must stand on
// whole frames, inside the item that holds it.
std::multimap<std::string, long long> placed_markers(const Timeline& tl) {
  std::multimap<std::string, long long> out;
  for (xmlNode* item : tl.clips()) {
    const Rational origin = t(core::get_attr(item, "offset")) - tl.tc_start - t(core::get_attr(item, "start"));
    const long long first = tl.frames(t(core::get_attr(item, "offset")) - tl.tc_start);
    const long long end = first + tl.frames(t(core::get_attr(item, "duration")));
    for (xmlNode* m : core::child_elements(item)) {
      if (!core::is_element(m, "marker") && !core::is_element(m, "chapter-marker")) continue;
      const std::string value = attr(m, "value");
      const Rational exact = origin + t(core::get_attr(m, "start"));
      EXPECT_TRUE((exact / tl.frame).is_integer()) << value << " at " << exact << " s, off the frames";
      const long long frame = tl.frames(exact);
      EXPECT_TRUE(frame >= first && frame < end) << value << " at frame " << frame << " outside its item";
      out.emplace(value, frame);
    }
  }
  return out;
}

class MarkersOnFrames : public ToolTest {
 protected:
  // The fixture with the editor's markers on every item.
  fs::path marked() const {
    const fs::path path = file("marked.fcpxml");
    if (fs::exists(path)) return path;
    std::vector<std::pair<std::string, std::string>> edits;
    const std::pair<const char*, const char*> closings[] = {
        {"</gap>", "gap"}, {"</asset-clip>", "talk"}, {"</mc-clip>", "mc"}, {"</clip>", "hour"}};
    for (const auto& [closing, item] : closings) {
      std::string markers;
      for (const EditorMarker& m : EDITOR_MARKERS)
        if (m.value.rfind(item, 0) == 0) markers += marker_xml(m);
      edits.emplace_back(closing, markers + closing);
    }
    edits.emplace_back(R"(name="broll" start="20s" duration="300300/30000s" format="r2" tcFormat="NDF"/>)",
                       R"(name="broll" start="20s" duration="300300/30000s" format="r2" tcFormat="NDF">)" +
                           marker_xml(EDITOR_MARKERS.back()) + "</asset-clip>");
    testkit::write_text(path, replaced(testkit::read_text(fx(FIXTURE)), edits));
    EXPECT_EQ(testkit::fcpxml_dtd_errors(path, "1.11"), "");
    return path;
  }

  fs::path analysis(const std::string& type) const {
    std::vector<Range> ranges;
    for (std::size_t i = 0; i < SPOKEN.size(); ++i)
      ranges.push_back({at(SPOKEN[i].start), at(SPOKEN[i].end), SPOKEN[i].text, static_cast<long long>(i)});
    const fs::path path = file(type + ".json");
    write_analysis(path, type, ranges);
    return path;
  }
};

TEST_F(MarkersOnFrames, EveryModeWritesEachMarkerOnTheFrameItNames) {
  const fs::path source = fx(FIXTURE);
  const Timeline before(source);
  ASSERT_EQ(testkit::fcpxml_dtd_errors(source, before.version()), "");
  for (xmlNode* item : before.clips())
    ASSERT_FALSE((t(core::get_attr(item, "start")) / before.frame).is_integer())
        << attr(item, "name") << ": the case needs a start between frames";
  install_title_template(home());

  // The review's first half over the fixture, as the confirmed cut reads it.
  const fs::path proposed = file("proposed.fcpxml");
  const ToolRun proposing =
      run_injector({"--source-xml", source.string(), "--output-xml", proposed.string(), "--mode", "marker_only",
                    "--subtitles", "--analysis-json", analysis("transcript").string()});
  ASSERT_EQ(proposing.result.exit_code, 0) << proposing.result.err;
  const fs::path ticked = file("ticked.fcpxml");
  tick_every_marker(proposed, ticked);

  const fs::path chapters = file("chapters.json");
  core::Json listed = core::Json::array();
  for (const auto& [frame, title] : CHAPTERS)
    listed.push_back({{"start_sec", frame == 0 ? 0.0 : at(frame)}, {"title", title}});
  core::write_json_file(chapters, {{"chapters", listed}});

  // The review's deletions: everything but the spoken ranges, and two
  // markers of the review.
  core::Json segments = core::Json::array(), removed = core::Json::array();
  double from = 0.0;
  for (const Spoken& s : SPOKEN) {
    segments.push_back({{"start", at(s.start)}, {"end", at(s.end)}, {"text", s.text}});
    removed.push_back({from, at(s.start)});
    from = at(s.end);
  }
  removed.push_back({from, 60.0});
  const core::Json user_markers = {{{"t", at(300)}, {"label", "검토 하나"}}, {{"t", at(1200)}, {"label", "검토 둘"}}};
  const fs::path reviewed = file("reviewed.json");
  core::write_json_file(reviewed,
                        {{"segments", segments}, {"removed_ranges", removed}, {"user_markers", user_markers}});

  // What each mode must place, by value: the frame on the output.
  using Expected = std::multimap<std::string, long long>;
  const auto proposals = [](const std::string& prefix, bool subtitles, bool cuts, const auto& where) {
    Expected out;
    for (std::size_t i = 0; i < SPOKEN.size(); ++i) {
      if (subtitles) out.emplace(SPOKEN[i].text, where(SPOKEN[i].start));
      if (cuts) out.emplace(prefix + " " + SILENCE_AFTER[i] + "s", where(SPOKEN[i].end - 1));
    }
    return out;
  };
  const auto in_place = [](long long f) { return f; };
  const auto editors = [](bool ticks) {
    Expected out;
    for (const EditorMarker& m : EDITOR_MARKERS)
      if (m.chapter || ticks) out.emplace(m.value, landing(m.frame));
    return out;
  };
  const auto merged = [](Expected a, const Expected& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  Expected chapter_marks;
  for (const auto& [frame, title] : CHAPTERS) chapter_marks.emplace(title, frame);
  const auto editors_in_place = [] {
    Expected out;
    for (const EditorMarker& m : EDITOR_MARKERS)
      if (m.chapter) out.emplace(m.value, m.frame);
    return out;
  };

  const struct Case {
    std::string name;
    fs::path source;
    std::vector<std::string> args;
    std::string suffix_word;
    Expected expected;
  } cases[] = {
      {"marker_only transcript",
       source,
       {"--mode", "marker_only", "--subtitles", "--analysis-json", analysis("transcript").string()},
       "review",
       proposals("필러", true, true, in_place)},
      {"marker_only silence",
       source,
       {"--mode", "marker_only", "--analysis-json", analysis("silence").string()},
       "review",
       proposals("묵음", false, true, in_place)},
      {"chapter_only", source, {"--mode", "chapter_only", "--chapters", chapters.string()}, "chapters", chapter_marks},
      // The editor's markers make way for the chapters.
      {"chapter_only over markers",
       marked(),
       {"--mode", "chapter_only", "--chapters", chapters.string()},
       "chapters",
       chapter_marks},
      {"confirmed_cut after the review",
       ticked,
       {"--mode", "confirmed_cut"},
       "quillomark",
       proposals("필러", true, false, in_place)},
      {"confirmed_cut of the editor's tick", marked(), {"--mode", "confirmed_cut"}, "quillomark", editors_in_place()},
      {"auto_cut",
       marked(),
       {"--mode", "auto_cut", "--subtitles", "--analysis-json", analysis("transcript").string()},
       "quillomark",
       merged(proposals("필러", true, true, landing), editors(true))},
      {"smart_cut",
       marked(),
       {"--mode", "smart_cut", "--subtitles", "--analysis-json", analysis("smart_cut").string()},
       "quillomark",
       merged(proposals("묵음", true, true, landing), editors(true))},
      {"unified with cut markers",
       marked(),
       {"--mode", "unified", "--apply-silence-cut", "--add-cut-markers", "--analysis-json",
        analysis("silence").string()},
       "quillomark",
       merged(proposals("묵음", false, true, landing), editors(true))},
      {"review deletions rerouted",
       marked(),
       {"--mode", "subtitle", "--subtitles-json", reviewed.string()},
       "quillomark",
       merged(Expected{{"검토 하나", landing(300)}, {"검토 둘", landing(1200)}}, editors(true))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = file("out/" + std::to_string(&c - cases) + ".fcpxml");
    std::vector<std::string> args = {"--source-xml", c.source.string(), "--output-xml", out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run_injector(args, home());
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_editor_ready(out, source, "Hour marks", c.suffix_word);
    EXPECT_EQ(placed_markers(Timeline(out)), c.expected);
  }
}

}  // namespace
}  // namespace markers_on_frames
}  // namespace quillomark::fcpxml_injector::tooltest
