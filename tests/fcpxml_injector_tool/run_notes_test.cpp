// The run notes on its titles what its clamp must know (a title card, a
// title's end past the storyline), under attribute names of its own. An
// input that already carries those names, on titles, clips or gaps, must
// neither steer the run nor see them written back: its output is the
// output of the same input without them, whatever the mode, and carries
// none.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the suites of the injector's program are compiled together.
namespace run_notes {
namespace {

using testkit::ToolTest;

const std::string CARD_NOTE = "quillomark-title-card";
const std::string END_NOTE = "quillomark-end-past-storyline";

// A frame of title_cards_2997.fcpxml in seconds, a third of a frame late.
double ntsc_sec(long long frame) { return (static_cast<double>(frame) + 1.0 / 3.0) * 1001.0 / 30000.0; }

// The written timeline's text with its project's name, which carries the
// time of the run, left out.
std::string without_project_name(const fs::path& written) {
  return std::regex_replace(testkit::read_text(written), std::regex("<project name=\"[^\"]*\""), "<project");
}

// The attribute names beginning "quillomark-" anywhere in the timeline.
std::vector<std::string> run_names_in(const fs::path& written) {
  const Timeline tl(written);
  std::vector<std::string> found;
  std::vector<xmlNode*> elements = core::descendants(tl.root);
  elements.push_back(tl.root);
  for (const xmlNode* n : elements)
    for (const std::string& name : core::attr_names(n))
      if (name.rfind("quillomark-", 0) == 0) found.push_back(std::string(core::node_name(n)) + " " + name);
  return found;
}

class RunNotes : public ToolTest {};

// title_cards_2997.fcpxml: the cards "Opening" and "Chapter two" on gaps,
// "talk" with the title "line" and the music bed "bed", "talk 2" with an
// end title past the storyline. Given the run's notes: an end an hour in
// on a card (which made every cut keeping the last frame last an hour), a
// card's note on a clip's title (which stopped its tiling), both on a gap,
// a clip and a connected clip (which every piece kept and wrote), and an
// end that is no time (which ended the run as an unexpected failure).
TEST_F(RunNotes, AnInputsCopiesOfTheRunsNotesChangeNothingAndAreNotWritten) {
  const fs::path source = fx("title_cards_2997.fcpxml");
  // Cuts into both cards, keeping the storyline's last frame.
  std::vector<SpanOf<double>> seconds;
  for (const auto& [s, e] : FrameSpans{{10, 80}, {85, 400}, {420, 690}}) seconds.push_back({ntsc_sec(s), ntsc_sec(e)});
  const fs::path keeps_the_end = write_kept_analysis(file("keeps.json"), "silence", seconds);
  const fs::path smart = write_kept_analysis(file("smart.json"), "smart_cut", seconds);
  const fs::path chapters = file("chapters.json");
  testkit::write_text(chapters,
                      "{\"chapters\": [{\"start_sec\": " + std::to_string(ntsc_sec(400)) + ", \"title\": \"둘\"}]}");
  const fs::path transcript = file("transcript.json");
  write_transcript(transcript,
                   {{ntsc_sec(100), ntsc_sec(160), "첫 자막"}, {ntsc_sec(470), ntsc_sec(560), "둘째 자막"}});
  install_title_template(home());

  // The review's input: every proposal of a marker-only run ticked.
  const fs::path marked = file("review/marked.fcpxml");
  const ToolRun m = run_injector({"--source-xml", source.string(), "--output-xml", marked.string(), "--mode",
                                  "marker_only", "--analysis-json", keeps_the_end.string()},
                                 home());
  ASSERT_EQ(m.result.exit_code, 0) << m.result.err;
  const fs::path ticked = tick_storyline_markers(marked, file("review/ticked.fcpxml"));

  struct Mode {
    std::string name;
    std::string suffix_word;
    fs::path input;
    std::vector<std::string> args;  // after the source and the output
  };
  const std::vector<Mode> modes = {
      {"marker_only", "review", source, {"--mode", "marker_only", "--analysis-json", keeps_the_end.string()}},
      {"chapter_only", "chapters", source, {"--mode", "chapter_only", "--chapters", chapters.string()}},
      {"subtitle", "subtitles", source, {"--mode", "subtitle", "--subtitles-json", transcript.string()}},
      {"auto_cut keeping the end", "quillomark", source, {"--analysis-json", keeps_the_end.string()}},
      {"unified with subtitles",
       "quillomark",
       source,
       {"--mode", "unified", "--apply-silence-cut", "--analysis-json", smart.string(), "--inject-subtitles",
        "--subtitles-json", transcript.string()}},
      {"review", "quillomark", ticked, {"--mode", "confirmed_cut"}},
  };
  using Edits = std::vector<std::pair<std::string, std::string>>;
  const std::string both = " " + CARD_NOTE + "=\"1\" " + END_NOTE + "=\"3600s\"";
  const std::vector<std::pair<std::string, Edits>> notes = {
      {"notes the run acts on",
       {{"name=\"Chapter two\"", "name=\"Chapter two\" " + END_NOTE + "=\"3600s\""},
        {"name=\"line\"", "name=\"line\" " + CARD_NOTE + "=\"1\""},
        {"<gap name=\"Gap\"", "<gap name=\"Gap\"" + both},
        {"name=\"talk\" start=\"0s\"", "name=\"talk\" start=\"0s\"" + both},
        {"name=\"bed\"", "name=\"bed\"" + both}}},
      {"an end that is no time", {{"name=\"Opening\"", "name=\"Opening\" " + END_NOTE + "=\"soon\""}}},
  };
  fs::create_directories(file("in"));
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    const auto run_on = [&](const fs::path& input, const std::string& label) {
      const fs::path out = file("out/" + mode.name + " " + label + ".fcpxml");
      std::vector<std::string> args = {"--source-xml", input.string(), "--output-xml", out.string()};
      args.insert(args.end(), mode.args.begin(), mode.args.end());
      const ToolRun r = run_injector(args, home());
      EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
      if (r.result.exit_code == 0) expect_editor_ready(out, source, "Cards", mode.suffix_word);
      return out;
    };
    const fs::path plain = run_on(mode.input, "plain");
    ASSERT_TRUE(fs::exists(plain));
    for (const auto& [what, edits] : notes) {
      SCOPED_TRACE(what);
      const fs::path noted = file("in/" + mode.name + " " + what + ".fcpxml");
      testkit::write_text(noted, replaced(testkit::read_text(mode.input), edits));
      const fs::path out = run_on(noted, what);
      if (!fs::exists(out)) continue;
      EXPECT_EQ(run_names_in(out), std::vector<std::string>{});
      EXPECT_EQ(without_project_name(out), without_project_name(plain));
    }
  }
}

}  // namespace
}  // namespace run_notes
}  // namespace quillomark::fcpxml_injector::tooltest
