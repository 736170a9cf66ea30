// Speech under title cards: narration over the opening, a voice-over under
// a chapter card. The subtitles over a card stand on a lane above it, so
// the card keeps its length (only a cut of its gap shortens it) and so do
// they; the subtitle just before a card runs on under it as long as its
// speech. In every mode that writes subtitles, tiling on and off, and
// through a later cut.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the suites of the injector's program are compiled together.
namespace card_speech {
namespace {

using testkit::ToolTest;

// opening_card_25.fcpxml, at 25 fps: the card "Opening" over [0, 75) on a
// gap with its music, "talk" over [75, 275), the card "Part two" over
// [275, 300) on a gap with a voice-over over [275, 350), "talk 2" over
// [350, 500). Both cards on lane 1; the subtitles' lane is 1.
const char* const FIXTURE = "opening_card_25.fcpxml";
const std::map<std::string, FrameSpan> CARDS = {{"Opening", {0, 75}}, {"Part two", {275, 300}}};

// Speech under "Opening", over "talk", running on under "Part two", under
// "Part two" (its start lowered to the 0.2 s step, frame 285), over the
// voice-over after the card, over "talk 2".
const std::vector<Sentence> SPEECH = {{sec(10), sec(60), "여는 말"},   {sec(100), sec(160), "첫 자막"},
                                      {sec(240), sec(285), "카드 앞"}, {sec(287), sec(299), "카드 아래"},
                                      {sec(305), sec(345), "목소리"},  {sec(380), sec(470), "셋째"}};

// Each title by its name (cards) or text (subtitles).
std::map<std::string, Shown> shown(const Timeline& tl) {
  std::map<std::string, Shown> out;
  for (const Timeline::Title& title : tl.titles()) {
    const std::string key = CARDS.count(title.name) ? title.name : title.text;
    EXPECT_FALSE(out.count(key)) << key << " twice";
    out[key] = tl.shown(title);
  }
  return out;
}

// No two titles overlap on one lane, and every subtitle that shows over a
// card stands above it (the others on the run's lane).
void expect_one_title_per_lane(const Timeline& tl) {
  const std::vector<Timeline::Title> titles = tl.titles();
  std::vector<std::pair<Rational, Rational>> cards;
  for (const Timeline::Title& t : titles)
    if (CARDS.count(t.name)) cards.emplace_back(t.start, t.start + t.duration);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const Timeline::Title& a = titles[i];
    for (std::size_t j = i + 1; j < titles.size(); ++j) {
      const Timeline::Title& b = titles[j];
      if (a.lane == b.lane) {
        EXPECT_LE(a.start + a.duration, b.start) << a.name << " and " << b.name << " overlap on lane " << a.lane;
      }
    }
    if (CARDS.count(a.name)) continue;
    bool over_card = false;
    for (const auto& [s, e] : cards) over_card = over_card || (s < a.start + a.duration && a.start < e);
    EXPECT_EQ(a.lane, over_card ? "2" : "1") << a.text;
  }
}

class CardSpeech : public ToolTest {
 protected:
  ToolRun run(const std::vector<std::string>& args) const { return run_injector(args, home()); }
  // Runs the injector on `input` with `args` and checks what every result
  // must be; the project's name only with a `suffix` (a second run's name
  // is not this suite's subject).
  fs::path written(const fs::path& input, const std::string& name, std::vector<std::string> args, bool tiling,
                   const std::optional<std::string>& suffix) {
    const fs::path out = file("out/" + name + (tiling ? "" : " untiled") + ".fcpxml");
    args.insert(args.begin(), {"--source-xml", input.string(), "--output-xml", out.string()});
    if (!tiling) args.push_back("--no-subtitle-tiling");
    const ToolRun r = run(args);
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_selfcheck_pass(r);
    if (suffix) {
      expect_editor_ready(out, fx(FIXTURE), "Opening", *suffix);
    } else {
      EXPECT_EQ(testkit::fcpxml_dtd_errors(out, Timeline(input).version()), "");
    }
    return out;
  }
};

TEST_F(CardSpeech, CardsAndTheSubtitlesOverThemKeepTheirLengths) {
  install_title_template(home());
  const fs::path transcript = file("speech.json");
  write_transcript(transcript, SPEECH);
  const std::vector<std::string> subtitles = {"--subtitles-json", transcript.string()};
  // The cut removes the first 1.4 s of "Opening" and 30 frames of "talk".
  const FrameSpans kept = {{35, 150}, {180, 500}};
  const auto [silence, smart] = write_kept_analyses(scratch(), kept);

  for (const bool tiling : {true, false}) {
    SCOPED_TRACE(tiling ? "tiling" : "untiled");
    // Where the speech is on the source timeline: the subtitles over a
    // card on lane 2, each as long as its speech; the tiling lengthens the
    // others up to the next subtitle, or the end of the picture.
    const std::map<std::string, Shown> want = {
        {"Opening", {0, 75, "1"}},
        {"Part two", {275, 25, "1"}},
        {"여는 말", {10, 50, "2"}},
        {"첫 자막", {100, tiling ? 140 : 60, "1"}},
        {"카드 앞", {240, 45, "2"}},
        {"카드 아래", {285, 12, "2"}},
        {"목소리", {305, tiling ? 75 : 40, "1"}},
        {"셋째", {380, tiling ? 120 : 90, "1"}},
    };
    const std::vector<std::tuple<std::string, std::vector<std::string>, std::string>> uncut = {
        {"subtitle", {"--mode", "subtitle"}, "subtitles"},
        {"unified", {"--mode", "unified", "--inject-subtitles"}, "quillomark"},
    };
    for (const auto& [name, mode, suffix] : uncut) {
      SCOPED_TRACE(name);
      std::vector<std::string> args = mode;
      args.insert(args.end(), subtitles.begin(), subtitles.end());
      const fs::path out = written(fx(FIXTURE), name, args, tiling, suffix);
      const Timeline tl(out);
      EXPECT_EQ(shown(tl), want);
      expect_one_title_per_lane(tl);

      // A later cut into "Opening" shortens it with its gap alone.
      const fs::path cut =
          written(out, name + " then cut", {"--analysis-json", silence.string()}, tiling, std::nullopt);
      const Timeline after(cut);
      const std::map<std::string, Shown> cards_after = {{"Opening", {0, 40, "1"}}, {"Part two", {210, 25, "1"}}};
      for (const auto& [card, shown_as] : cards_after) EXPECT_EQ(shown(after)[card], shown_as) << card;
      expect_one_title_per_lane(after);
    }
    // The cut and the subtitles in one run: the cards as the cut keeps them.
    SCOPED_TRACE("unified cut");
    const fs::path out = written(fx(FIXTURE), "unified cut",
                                 {"--mode", "unified", "--apply-silence-cut", "--inject-subtitles", "--analysis-json",
                                  smart.string(), "--subtitles-json", transcript.string()},
                                 tiling, "quillomark");
    const Timeline tl(out);
    const std::map<std::string, Shown> got = shown(tl);
    EXPECT_EQ(got.at("Opening"), (Shown{0, 40, "1"}));
    EXPECT_EQ(got.at("Part two"), (Shown{210, 25, "1"}));
    for (const char* over_card : {"여는 말", "카드 앞", "카드 아래"})
      EXPECT_EQ(got.at(over_card).lane, "2") << over_card;
    EXPECT_EQ(got.at("카드 앞").frames, 45) << "the speech before the card runs on under it";
    expect_one_title_per_lane(tl);
  }
}

}  // namespace
}  // namespace card_speech
}  // namespace quillomark::fcpxml_injector::tooltest
