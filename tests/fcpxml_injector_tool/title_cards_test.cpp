// A title card over its own sound: the editor's usual opening, a title over
// black with the music starting under it, and a chapter card on a gap that
// carries a voice-over. The sound hangs on the card's gap, yet the title
// is the user's card, not a subtitle: no mode lengthens it, a subtitle run
// never removes it, and a cut cuts it with its gap, so it never shows over
// the talk that followed a removed stretch. Subtitles an earlier run put
// over the voice-over are still the run's own, replaced by the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the suites of the injector's program are compiled together.
namespace title_cards {
namespace {

using testkit::ToolTest;

// opening_card_25.fcpxml, at 25 fps: a gap over [0, 75) holding the card
// "Opening" over all of it and the music on lane -1 from its first frame
// to 250; "talk" over [75, 275); a gap over [275, 350) holding the card
// "Part two" over [275, 300) and a voice-over on lane -1 over all of it;
// "talk 2" over [350, 500).
const char* const FIXTURE = "opening_card_25.fcpxml";
const std::map<std::string, FrameSpan> CARDS = {{"Opening", {0, 75}}, {"Part two", {275, 300}}};
const FrameSpan VOICE_OVER = {275, 350};
constexpr long long STORYLINE = 500;

// The transcript: two lines over "talk", one over the voice-over after the
// card, one over "talk 2".
const std::vector<Sentence> LINES = {{sec(100), sec(160), "첫 자막"},
                                     {sec(180), sec(260), "둘째 자막"},
                                     {sec(305), sec(345), "목소리 자막"},
                                     {sec(380), sec(470), "셋째 자막"}};

long long kept_of(const FrameSpan& span, const FrameSpans& kept) {
  long long n = 0;
  for (const auto& [s, e] : kept) n += std::max(0LL, std::min(span.end, e) - std::max(span.start, s));
  return n;
}

// Where the first kept frame of `span` lands when `kept` is laid end to end.
long long first_kept(const FrameSpan& span, const FrameSpans& kept) {
  long long at = 0;
  for (const auto& [s, e] : kept) {
    const long long a = std::max(span.start, s);
    if (a < std::min(span.end, e)) return at + a - s;
    at += e - s;
  }
  ADD_FAILURE() << "nothing kept of [" << span.start << ", " << span.end << ")";
  return -1;
}

class TitleCards : public ToolTest {
 protected:
  ToolRun run(const std::vector<std::string>& args) const { return run_injector(args, home()); }
};

// Every mode, tiling on and off: each card stays once, on its gap, from
// where the cut puts its first kept frame, as long as the cut keeps of it
// (all of it where nothing of it is removed); the subtitle runs add their
// subtitles beside the cards, each line once.
TEST_F(TitleCards, NeverLengthenedNeverRemovedAndCutWithTheirGaps) {
  const fs::path source = fx(FIXTURE);
  install_title_template(home());
  const fs::path transcript = file("transcript.json");
  write_transcript(transcript, LINES);
  const fs::path chapters = file("chapters.json");
  testkit::write_text(chapters, "{\"chapters\": [{\"start_sec\": " + std::to_string(sec(20)) +
                                    ", \"title\": \"하나\"}, {\"start_sec\": " + std::to_string(sec(290)) +
                                    ", \"title\": \"둘\"}]}");
  struct Cut {
    const char* name;
    FrameSpans kept;
  };
  // 30 frames of talk go, the cards stay whole; the cut keeps the last
  // second of "Opening"; it removes the first 1.4 s of "Opening"; it
  // removes stretches inside both cards.
  const Cut talk{"talk", {{0, 150}, {180, 500}}};
  const Cut last_second{"last second", {{50, 150}, {180, 500}}};
  const Cut head{"head", {{35, 150}, {180, 500}}};
  const Cut inside{"inside", {{0, 20}, {40, 150}, {180, 285}, {295, 500}}};
  const FrameSpans everything = {{0, STORYLINE}};
  std::map<std::string, std::pair<fs::path, fs::path>> analyses;  // cut -> {silence, smart}
  for (const Cut* c : {&talk, &last_second, &head, &inside}) {
    fs::create_directories(scratch() / c->name);
    analyses[c->name] = write_kept_analyses(scratch() / c->name, c->kept);
  }
  const std::vector<std::string> subtitles = {"--subtitles-json", transcript.string()};

  struct Case {
    std::string how;
    std::vector<std::string> args;  // after the source and output
    FrameSpans kept;                // where the source lands: end to end
    std::string suffix;             // the project's suffix word
    bool subtitled = false;
  };
  const std::string talk_silence = analyses["talk"].first.string();
  std::vector<Case> cases = {
      {"marker_only", {"--mode", "marker_only", "--analysis-json", talk_silence}, everything, "review"},
      {"chapter_only", {"--mode", "chapter_only", "--chapters", chapters.string()}, everything, "chapters"},
      {"subtitle", {"--mode", "subtitle", "--subtitles-json", transcript.string()}, everything, "subtitles", true},
      {"unified subtitles",
       {"--mode", "unified", "--inject-subtitles", "--subtitles-json", transcript.string()},
       everything,
       "quillomark",
       true},
      {"review", {"--mode", "confirmed_cut"}, everything, "quillomark"},
      {"smart_cut last second",
       {"--mode", "smart_cut", "--analysis-json", analyses["last second"].second.string()},
       last_second.kept,
       "quillomark"},
      {"unified cut head",
       {"--mode", "unified", "--apply-silence-cut", "--analysis-json", analyses["head"].second.string()},
       head.kept,
       "quillomark"},
      {"unified cut inside with subtitles",
       {"--mode", "unified", "--apply-silence-cut", "--inject-subtitles", "--analysis-json",
        analyses["inside"].second.string(), "--subtitles-json", transcript.string()},
       inside.kept,
       "quillomark",
       true},
  };
  for (const Cut* c : {&talk, &last_second, &head, &inside})
    cases.push_back({std::string("auto_cut ") + c->name,
                     {"--analysis-json", analyses[c->name].first.string()},
                     c->kept,
                     "quillomark"});

  for (const bool tiling : {true, false}) {
    for (const Case& c : cases) {
      const std::string name = c.how + (tiling ? "" : " untiled");
      SCOPED_TRACE(name);
      fs::path input = source;
      if (c.how == "review") {
        // Every proposal ticked: nothing is removed.
        const fs::path marked = file("review/" + name + ".fcpxml");
        const ToolRun m = run({"--source-xml", source.string(), "--output-xml", marked.string(), "--mode",
                               "marker_only", "--analysis-json", talk_silence});
        ASSERT_EQ(m.result.exit_code, 0) << m.result.err;
        input = tick_storyline_markers(marked, file("review/" + name + " ticked.fcpxml"));
      }
      const fs::path out = file("out/" + name + ".fcpxml");
      std::vector<std::string> args = {"--source-xml", input.string(), "--output-xml", out.string()};
      args.insert(args.end(), c.args.begin(), c.args.end());
      if (!tiling) args.push_back("--no-subtitle-tiling");
      const ToolRun r = run(args);
      ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
      expect_selfcheck_pass(r);
      expect_editor_ready(out, source, "Opening", c.suffix);

      const Timeline after(out);
      EXPECT_EQ(after.frames(t(core::get_attr(after.clips().back(), "offset")) - after.tc_start +
                             t(core::get_attr(after.clips().back(), "duration"))),
                kept_of({0, STORYLINE}, c.kept))
          << "the storyline is the kept ranges end to end";
      std::map<std::string, std::pair<long long, long long>> cards;  // name -> (first frame, frames)
      std::vector<std::string> lines;
      for (const Timeline::Title& title : after.titles()) {
        if (CARDS.count(title.name)) {
          EXPECT_TRUE(core::is_element(title.host, "gap")) << title.name;
          EXPECT_FALSE(cards.count(title.name)) << title.name << " twice";
          cards[title.name] = {after.frames(title.start), after.frames(title.duration)};
        } else {
          lines.push_back(title.text);
        }
      }
      std::map<std::string, std::pair<long long, long long>> want;
      for (const auto& [card, span] : CARDS) want[card] = {first_kept(span, c.kept), kept_of(span, c.kept)};
      EXPECT_EQ(cards, want);
      std::vector<std::string> want_lines;
      if (c.subtitled)
        for (const Sentence& s : LINES) want_lines.push_back(s.text);
      EXPECT_EQ(lines, want_lines) << "only the subtitles beside the cards, each once";
    }
  }
}

// A second subtitle run over its own output, by the injector's subtitle
// mode and through a unified cut: the subtitles over the voice-over are
// the run's own and are replaced, none doubled; the cards stay.
TEST_F(TitleCards, ASecondSubtitleRunReplacesTheSubtitlesOverTheVoiceOver) {
  install_title_template(home());
  const fs::path transcript = file("transcript.json");
  write_transcript(transcript, LINES);
  using Shown = std::tuple<std::string, std::string, Rational, Rational>;  // name, text, start, duration
  auto shown = [](const fs::path& file) {
    std::vector<Shown> out;
    for (const Timeline::Title& title : Timeline(file).titles())
      out.emplace_back(title.name, title.text, title.start, title.duration);
    return out;
  };
  const std::vector<std::vector<std::string>> modes = {
      {"--mode", "subtitle"},
      {"--mode", "unified", "--inject-subtitles"},
  };
  for (const std::vector<std::string>& mode : modes) {
    SCOPED_TRACE(mode.back());
    fs::path input = fx(FIXTURE);
    std::vector<std::vector<Shown>> runs;
    for (int i = 0; i < 2; ++i) {
      const fs::path out = file("runs/" + mode.back() + std::to_string(i) + ".fcpxml");
      std::vector<std::string> args = {"--source-xml", input.string(),     "--output-xml",
                                       out.string(),   "--subtitles-json", transcript.string()};
      args.insert(args.end(), mode.begin(), mode.end());
      const ToolRun r = run(args);
      ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
      EXPECT_EQ(r.has_line("[INFO] 기존 자막 4개 제거"), i == 1) << r.result.err;
      runs.push_back(shown(out));
      input = out;
    }
    EXPECT_EQ(runs[1], runs[0]);
    const Timeline second(input);
    long long over_voice = 0;
    for (const Timeline::Title& title : second.titles())
      if (title.text == "목소리 자막") {
        EXPECT_TRUE(core::is_element(title.host, "gap"));
        EXPECT_EQ(second.frames(title.start), 305);
        ++over_voice;
      }
    EXPECT_EQ(over_voice, 1);
    EXPECT_EQ(runs[1].size(), LINES.size() + CARDS.size());
  }
}

}  // namespace
}  // namespace title_cards
}  // namespace quillomark::fcpxml_injector::tooltest
