// The subtitle_injector program over title cards: a subtitle shown over a
// card stands on a lane above it, the card as the user made it; and the
// notes the timeline injector keeps on titles while it works, found in a
// hand-made input, are neither obeyed nor written back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "tool_test_support.hpp"

namespace quillomark::subtitle_injector {
// Its own names: the suites of the program are compiled together.
namespace cards {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

const std::string TOOL = "subtitle_injector";

struct Workspace {
  TempDir dir;
  fs::path home = dir / "home";
  Workspace() { tooltest::install_template(home); }
  core::ProcessResult inject(const fs::path& source, const fs::path& transcript, const fs::path& output) {
    core::ProcessOptions opts;
    opts.env.push_back({"HOME", home.string()});
    return testkit::run_tool(TOOL,
                             {"--source-xml", source.string(), "--transcript", transcript.string(), "--clip-name",
                              "any", "--output", output.string()},
                             opts);
  }
};

// opening_card_25.fcpxml, at 25 fps: the card "Opening" over [0, 75) on a
// gap with its music, "talk" over [75, 275), the card "Part two" over
// [275, 300) on a gap with a voice-over, "talk 2" over [350, 500). A third
// of a frame late, as a recogniser's times are.
const fs::path OPENING = testkit::fixture("fcpxml_injector/opening_card_25.fcpxml");
double sec(long long frame) { return static_cast<double>(frame) * 0.04 + 0.012; }
// Speech under "Opening", over "talk", running on under "Part two", under
// "Part two", over the voice-over after it, over "talk 2".
const std::vector<std::tuple<std::string, long long, long long>> SPEECH = {
    {"여는 말", 10, 60},     {"첫 자막", 100, 160}, {"카드 앞", 240, 285},
    {"카드 아래", 287, 299}, {"목소리", 305, 345},  {"셋째", 380, 470}};

// Each title on a lane as (text or card name, first frame, frames, lane),
// in document order.
using Shown = std::tuple<std::string, long long, long long, std::string>;
bool by_start(const Shown& a, const Shown& b) {
  return std::tie(std::get<1>(a), std::get<3>(a), std::get<0>(a)) <
         std::tie(std::get<1>(b), std::get<3>(b), std::get<0>(b));
}
std::vector<Shown> shown(const fs::path& file) {
  core::XmlDocPtr doc = core::parse_xml_file(file);
  xmlNode* root = core::root_element(doc.get());
  const Rational frame = tooltest::sequence_frame(root);
  std::vector<Shown> out;
  for (const std::string lane : {"1", "2"})
    for (const tooltest::TitleView& v : tooltest::lane_titles(root, lane)) {
      std::string label = core::get_attr(v.title, "name").value_or("");
      if (const xmlNode* style = core::first_descendant(core::first_child_element(v.title, "text"), "text-style")) {
        xmlChar* text = xmlNodeGetContent(style);
        if (label.rfind("자막", 0) == 0) label = reinterpret_cast<const char*>(text);
        xmlFree(text);
      }
      const Rational start = v.host_offset + v.offset - v.host_start;
      out.emplace_back(label, (start / frame).to_double(), (v.duration / frame).to_double(), lane);
    }
  std::sort(out.begin(), out.end(), by_start);
  return out;
}

TEST(SubtitleInjectorCards, ASubtitleOverACardStandsOnALaneAboveIt) {
  Workspace ws;
  core::Json segments = core::Json::array();
  core::Json events = core::Json::array();
  for (const auto& [text, from, to] : SPEECH) {
    segments.push_back({{"start", sec(from)}, {"end", sec(to)}, {"text", text}});
    events.push_back({{"start", sec(from)}, {"end", sec(to)}, {"lines", {text}}});
  }
  const fs::path as_segments = ws.dir / "segments.json";
  const fs::path as_events = ws.dir / "events.json";
  testkit::write_text(as_segments, core::dump_json(core::Json{{"segments", segments}}));
  testkit::write_text(as_events, core::dump_json(core::Json{{"events", events}}));
  // A segment is cut at every clip it crosses: each piece over a card goes
  // above it, the piece before it stays; an event is one title over both.
  const std::vector<Shown> cards = {{"Opening", 0, 75, "1"}, {"Part two", 275, 25, "1"}};
  const std::vector<std::pair<fs::path, std::vector<Shown>>> cases = {
      {as_segments,
       {{"여는 말", 10, 50, "2"},
        {"첫 자막", 100, 60, "1"},
        {"카드 앞", 240, 34, "1"},
        {"카드 앞", 275, 10, "2"},
        {"카드 아래", 285, 12, "2"},
        {"목소리", 305, 40, "1"},
        {"셋째", 380, 90, "1"}}},
      {as_events,
       {{"여는 말", 10, 50, "2"},
        {"첫 자막", 100, 60, "1"},
        {"카드 앞", 240, 45, "2"},
        {"카드 아래", 285, 12, "2"},
        {"목소리", 305, 40, "1"},
        {"셋째", 380, 90, "1"}}},
  };
  for (const auto& [transcript, subtitles] : cases) {
    SCOPED_TRACE(transcript.filename().string());
    const fs::path out = ws.dir / ("out-" + transcript.stem().string() + ".fcpxml");
    const auto r = ws.inject(OPENING, transcript, out);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The lane the run announces is its own; only what shows over a card goes above it.
    EXPECT_NE(r.err.find("[lane] 자막 lane=1 (connected 최고 lane=0)"), std::string::npos) << r.err;
    EXPECT_EQ(testkit::fcpxml_dtd_errors(out, "1.10"), "");
    std::vector<Shown> want = subtitles;
    want.insert(want.end(), cards.begin(), cards.end());
    std::sort(want.begin(), want.end(), by_start);
    EXPECT_EQ(shown(out), want);
  }
}

// The notes on a title, a gap and a clip of a hand-made input: the output
// is the one of the same input without them, and valid.
TEST(SubtitleInjectorCards, AnInputsCopiesOfTheTimelineInjectorsNotesAreDropped) {
  Workspace ws;
  const fs::path transcript = ws.dir / "segments.json";
  testkit::write_text(transcript, R"({"segments": [{"start": 4.0, "end": 6.4, "text": "첫 자막"},)"
                                  R"( {"start": 12.2, "end": 13.8, "text": "목소리 자막"}]})");
  const std::string source = testkit::read_text(OPENING);
  const std::vector<std::pair<std::string, std::string>> edits = {
      {"name=\"Opening\"", "name=\"Opening\" quillomark-title-card=\"1\" quillomark-end-past-storyline=\"3700s\""},
      {"<gap name=\"Gap\" offset=\"27500/2500s\"",
       "<gap name=\"Gap\" quillomark-title-card=\"1\" offset=\"27500/2500s\""},
      {"name=\"talk 2\"", "name=\"talk 2\" quillomark-end-past-storyline=\"soon\""},
  };
  std::string noted = source;
  for (const auto& [from, to] : edits) {
    const std::size_t at = noted.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    noted.replace(at, from.size(), to);
  }
  const fs::path noted_in = ws.dir / "noted.fcpxml";
  testkit::write_text(noted_in, noted);
  ASSERT_NE(testkit::fcpxml_dtd_errors(noted_in, "1.10"), "") << "the notes are no part of the format";

  const fs::path plain_out = ws.dir / "plain-out.fcpxml";
  const fs::path noted_out = ws.dir / "noted-out.fcpxml";
  const auto plain = ws.inject(OPENING, transcript, plain_out);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const auto r = ws.inject(noted_in, transcript, noted_out);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(testkit::fcpxml_dtd_errors(noted_out, "1.10"), "");
  const std::string written = testkit::read_text(noted_out);
  // The notes' names, not "quillomark-": the title template's src names the
  // run's scratch folder, which may be quillomark-test.… below TMPDIR.
  for (const char* note : {"quillomark-title-card", "quillomark-end-past-storyline"})
    EXPECT_EQ(written.find(note), std::string::npos) << note;
  EXPECT_EQ(written, testkit::read_text(plain_out));
}

}  // namespace
}  // namespace cards
}  // namespace quillomark::subtitle_injector
