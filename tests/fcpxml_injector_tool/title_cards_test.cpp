// A title card: the editor's usual opening, a title over black or with the
// music starting under it, a chapter card over its music bed or over a
// sound effect, a card on a gap that carries a voice-over. Neither the
// sound on its gap nor its start makes the title a subtitle: the editor
// starts its own titles where the subtitle runs start theirs (3603.6 s at
// 23.976 and 29.97). No mode lengthens a card, a subtitle run never removes
// one, and a cut cuts it with its gap, so it never shows over the talk that
// followed a removed stretch. Where someone speaks under a card, the
// subtitles over it stand on a lane above it and both keep their lengths.
// The subtitles are known by the role the runs give them: a later run
// replaces them, none doubled, also after a cut trimmed one and when they
// took the look of the user's own title. A title the runs did not write,
// the user's lower third, keeps its length too.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/numbers.hpp"
#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the suites of the injector's program are compiled together.
namespace title_cards {
namespace {

using testkit::ToolTest;

struct Spoken {
  FrameSpan at;
  std::string text;
};

// A timeline with title cards, and what the tests do to it. Every stretch
// is in sequence frames from the timeline's start.
struct CardTimeline {
  std::string file;     // in tests/fixtures/fcpxml_injector
  std::string project;  // the project's name
  Rational frame;       // the sequence's frame, in seconds
  std::map<std::string, FrameSpan> cards;
  long long storyline = 0;
  // The texts of the user's own titles on the clips, which the subtitle
  // runs take out with the subtitles.
  std::vector<std::string> own_titles;
  // Those titles by name, where each shows in the source: every mode that
  // writes no subtitles keeps each as long, where the cut puts it.
  std::map<std::string, FrameSpan> own_spans = {};
  // Speech over the clips and over a voice-over on a gap; on card_kinds also
  // under the card over a voice-over: from the clip before it on under it,
  // under it alone, and after it on its gap. In order of their start.
  std::vector<Spoken> lines;
  // The card with speech under it; none: no line is under a card. Without
  // it the timeline's subtitles are where the speech puts them and as long
  // as the speech, the lengths the card must leave them.
  std::string speech_card = {};
  // Kept frames: "talk" keeps every card whole; "tail" keeps only the last
  // second of the first card; "head" cuts into the head of every card it
  // names; "inside" removes stretches inside every card.
  std::map<std::string, FrameSpans> cuts;
  // For the second run: a cut that trims the head of the subtitle over the
  // voice-over and no card, and where the second run speaks over the
  // voice-over (on its gap before and after that cut).
  FrameSpans trims_voice;
  FrameSpan second_voice;

  // A frame's time in seconds, a third of a frame late, so the run has to
  // round back to the frame.
  double seconds(long long f) const { return ((Rational(f) + Rational(1, 3)) * frame).to_double(); }
};

// opening_card_25.fcpxml, at 25 fps: a gap over [0, 75) holding the card
// "Opening" over all of it and the music on lane -1 from its first frame
// to 250; "talk" over [75, 275); a gap over [275, 350) holding the card
// "Part two" over [275, 300) and a voice-over on lane -1 over all of it;
// "talk 2" over [350, 500).
CardTimeline opening_card_25() {
  return {.file = "opening_card_25.fcpxml",
          .project = "Opening",
          .frame = Rational(1, 25),
          .cards = {{"Opening", {0, 75}}, {"Part two", {275, 300}}},
          .storyline = 500,
          .lines = {{{100, 160}, "첫 자막"},
                    {{180, 260}, "둘째 자막"},
                    {{305, 345}, "목소리 자막"},
                    {{380, 470}, "셋째 자막"}},
          .cuts = {{"talk", {{0, 150}, {180, 500}}},
                   {"tail", {{50, 150}, {180, 500}}},
                   {"head", {{35, 150}, {180, 500}}},
                   {"inside", {{0, 20}, {40, 150}, {180, 285}, {295, 500}}}},
          .trims_voice = {{0, 300}, {315, 500}},
          .second_voice = {310, 330}};
}

// card_kinds_<rate>.fcpxml, the same frames at each rate, every title at
// the editor's own title start: a gap over [0, 72) holding only the card
// "Over black"; "talk" over [72, 312), with the user's lower third "Name"
// over [96, 144); a gap over [312, 384) holding the card "Over music" and
// the music from its first frame to 480; "talk 2" over [384, 624); a gap
// over [624, 696) holding the card "Over effect" over [624, 672) and a
// sound effect over [624, 648); "talk 3" over [696, 936); a gap over
// [936, 1056) holding a voice-over; "talk 4" over [1056, 1296); "talk 5"
// over [1296, 1536); a gap over [1536, 1656) holding the card "Over voice"
// over [1536, 1584) and a voice-over over all of it; "talk 6" over
// [1656, 1896). Someone speaks from "talk 5" on under "Over voice", under
// it alone and after it on its gap.
CardTimeline card_kinds(const std::string& rate, const Rational& frame) {
  return {.file = "card_kinds_" + rate + ".fcpxml",
          .project = "Cards",
          .frame = frame,
          .cards = {{"Over black", {0, 72}},
                    {"Over music", {312, 384}},
                    {"Over effect", {624, 672}},
                    {"Over voice", {1536, 1584}}},
          .storyline = 1896,
          .own_titles = {"이름"},
          .own_spans = {{"Name", {96, 144}}},
          .lines = {{{100, 200}, "첫 자막"},
                    {{400, 560}, "둘째 자막"},
                    {{720, 900}, "셋째 자막"},
                    {{960, 1040}, "목소리 자막"},
                    {{1100, 1200}, "넷째 자막"},
                    {{1296, 1400}, "다섯째 자막"},
                    {{1500, 1560}, "카드 앞 자막"},
                    {{1566, 1580}, "카드 아래"},
                    {{1590, 1640}, "카드 뒤 목소리"},
                    {{1700, 1800}, "여섯째 자막"}},
          .speech_card = "Over voice",
          .cuts = {{"talk", {{0, 150}, {180, 1896}}},
                   {"tail", {{48, 150}, {180, 1896}}},
                   {"head", {{20, 312}, {332, 624}, {644, 1536}, {1556, 1896}}},
                   {"inside", {{0, 30}, {40, 340}, {350, 650}, {660, 1550}, {1560, 1896}}}},
          .trims_voice = {{0, 950}, {980, 1896}},
          .second_voice = {990, 1020}};
}

void PrintTo(const CardTimeline& tl, std::ostream* os) { *os << tl.file; }

const std::vector<CardTimeline>& timelines() {
  static const std::vector<CardTimeline> all = {opening_card_25(), card_kinds("2398", Rational(1001, 24000)),
                                                card_kinds("2997", Rational(1001, 30000)),
                                                card_kinds("25", Rational(1, 25))};
  return all;
}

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

void write_lines(const fs::path& path, const CardTimeline& tl, const std::vector<Spoken>& lines) {
  std::vector<Sentence> sentences;
  for (const Spoken& s : lines) sentences.push_back({tl.seconds(s.at.start), tl.seconds(s.at.end), s.text});
  write_transcript(path, sentences);
}

fs::path write_kept(const fs::path& path, const CardTimeline& tl, const FrameSpans& kept, const std::string& type) {
  std::vector<SpanOf<double>> seconds;
  for (const auto& [s, e] : kept) seconds.push_back({tl.seconds(s), tl.seconds(e)});
  return write_kept_analysis(path, type, seconds);
}

// The cards of a written timeline, each where it shows and how long, in
// frames; and the texts of every other title, in timeline order. A card
// found twice, or off its gap, fails the test. The stand-alone injector
// cuts a line at each clip it crosses: pieces of one text that follow each
// other are one line.
struct Shown {
  std::map<std::string, std::pair<long long, long long>> cards;
  std::vector<std::string> others;
};
Shown shown(const fs::path& file, const CardTimeline& tl) {
  const Timeline after(file);
  Shown out;
  Rational last_end;
  for (const Timeline::Title& title : after.titles()) {
    if (tl.cards.count(title.name)) {
      EXPECT_TRUE(core::is_element(title.host, "gap")) << title.name;
      EXPECT_FALSE(out.cards.count(title.name)) << title.name << " twice";
      out.cards[title.name] = {after.frames(title.start), after.frames(title.duration)};
      continue;
    }
    if (out.others.empty() || out.others.back() != title.text || title.start < last_end)
      out.others.push_back(title.text);
    last_end = title.start + title.duration;
  }
  return out;
}

// A title where it shows, in frames.
struct Placed {
  long long start;
  long long frames;
  long long lane;
  long long end() const { return start + frames; }
};

// The user's title `name`, over `span` in the source: once, on `lane`,
// from where `kept` puts its first frame, exactly as long as it was.
void expect_own_title(const Timeline& after, const std::string& name, const FrameSpan& span, const FrameSpans& kept,
                      const std::string& lane) {
  int found = 0;
  for (const Timeline::Title& t : after.titles()) {
    if (t.name != name) continue;
    ++found;
    EXPECT_EQ(after.frames(t.start), first_kept(span, kept)) << name;
    EXPECT_EQ(t.duration, Rational(span.end - span.start) * after.frame) << name << " keeps its length";
    EXPECT_EQ(t.lane, lane) << name;
  }
  EXPECT_EQ(found, 1) << name;
}

// No two titles overlap on one lane, and a subtitle shown over a card
// stands on a lane above every card it meets, the others on the run's
// lane (1). A cut keeps the lanes of the subtitles an earlier run wrote
// (`earlier_lanes`): one the run put above a card may, once the cut took
// the moments it showed over the card, show beside no card there.
void expect_one_title_per_lane(const Timeline& after, const CardTimeline& tl, bool earlier_lanes = false) {
  std::vector<std::pair<Timeline::Title, Placed>> titles;
  for (const Timeline::Title& t : after.titles())
    titles.push_back({t, {after.frames(t.start), after.frames(t.duration), std::stoll(t.lane)}});
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const auto& [a, at] = titles[i];
    for (std::size_t j = i + 1; j < titles.size(); ++j) {
      const auto& [b, bt] = titles[j];
      if (at.lane == bt.lane) {
        EXPECT_LE(at.end(), bt.start) << a.name << " (" << a.text << ") and " << b.name << " (" << b.text
                                      << ") overlap on lane " << at.lane;
      }
    }
    if (tl.cards.count(a.name)) continue;
    long long above = 0;
    for (const auto& [card, ct] : titles)
      if (tl.cards.count(card.name) && ct.start < at.end() && at.start < ct.end()) above = std::max(above, ct.lane);
    if (above > 0) {
      EXPECT_GT(at.lane, above) << a.text << " over a card";
    } else if (!earlier_lanes) {
      EXPECT_EQ(at.lane, 1) << a.text;
    }
  }
}

// Every title of a written timeline that is no card, in order of its start.
std::vector<Placed> subtitles_placed(const fs::path& file, const CardTimeline& tl) {
  const Timeline after(file);
  std::vector<Placed> out;
  for (const Timeline::Title& t : after.titles())
    if (!tl.cards.count(t.name)) out.push_back({after.frames(t.start), after.frames(t.duration), std::stoll(t.lane)});
  return out;
}

// The subtitles of `written` against those of the same run, untiled, on the
// timeline without the card over speech (`plain`): each where the speech
// puts it; untiled, as long as in `plain`; tiled, as long where its speech
// ends under a card (the tiling carries it no further), else at least as
// long and never onto a card that begins at or after that end.
void expect_speech_lengths(const fs::path& written, const fs::path& plain, const CardTimeline& tl, bool tiling) {
  const std::vector<Placed> got = subtitles_placed(written, tl);
  const std::vector<Placed> speech = subtitles_placed(plain, tl);
  ASSERT_EQ(got.size(), speech.size());
  std::vector<Placed> cards;
  const Timeline after(written);
  for (const Timeline::Title& t : after.titles())
    if (tl.cards.count(t.name)) cards.push_back({after.frames(t.start), after.frames(t.duration), 0});
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("subtitle " + std::to_string(i + 1) + " at frame " + std::to_string(speech[i].start));
    EXPECT_EQ(got[i].start, speech[i].start);
    if (!tiling) {
      EXPECT_EQ(got[i].frames, speech[i].frames) << "as long as its speech";
      continue;
    }
    const long long end = speech[i].end();
    std::optional<long long> next_card;
    bool ends_under_card = false;
    for (const Placed& c : cards) {
      ends_under_card = ends_under_card || (c.start < end && end < c.end());
      if (c.start >= end && (!next_card || c.start < *next_card)) next_card = c.start;
    }
    if (ends_under_card) {
      EXPECT_EQ(got[i].frames, speech[i].frames) << "ends with its speech under a card";
    } else {
      EXPECT_GE(got[i].frames, speech[i].frames) << "never shorter than its speech";
      if (next_card) {
        EXPECT_LE(got[i].end(), *next_card) << "carried onto a card";
      }
    }
  }
}

// Every title on a lane of the storyline: name, text, start and length.
std::vector<std::tuple<std::string, std::string, Rational, Rational>> titles_of(const fs::path& file) {
  std::vector<std::tuple<std::string, std::string, Rational, Rational>> out;
  for (const Timeline::Title& title : Timeline(file).titles())
    out.emplace_back(title.name, title.text, title.start, title.duration);
  return out;
}

// The `start` attribute of the title showing `text` on the storyline.
std::string start_of(const fs::path& file, const std::string& text) {
  const Timeline tl(file);
  for (const xmlNode* title : core::descendants(tl.spine, "title"))
    for (const xmlNode* style : core::descendants(title, "text-style"))
      if (core::get_attr(style, "ref") && core::element_text(style) == text) return attr(title, "start");
  ADD_FAILURE() << "no title " << text;
  return "";
}

class TitleCards : public ToolTest, public ::testing::WithParamInterface<CardTimeline> {
 protected:
  ToolRun inject(const std::vector<std::string>& args) const { return run_injector(args, home()); }
  // The stand-alone title injector over `source`.
  core::ProcessResult inject_alone(const fs::path& source, const fs::path& transcript, const fs::path& out) const {
    return run("subtitle_injector", {"--source-xml", source.string(), "--transcript", transcript.string(),
                                     "--clip-name", "any", "--output", out.string()});
  }
};

// Every mode of the timeline injector, tiling on and off, and the stand-
// alone title injector: each card stays once, on its gap, from where the
// cut puts its first kept frame, as long as the cut keeps of it (all of it
// where nothing of it is removed); the subtitle runs add their subtitles
// beside the cards, each line once, and take out the user's other titles,
// which the other modes keep as long as they were, on their lanes.
// No two titles overlap on one lane: a subtitle over a card stands above
// it, and the card keeps it no shorter than it is without the card. The
// modes that write no subtitles run again on the subtitle mode's output:
// the cards as before, and where nothing is cut every subtitle as it was.
TEST_P(TitleCards, NeverLengthenedNeverRemovedAndCutWithTheirGaps) {
  const CardTimeline& tl = GetParam();
  const fs::path source = fx(tl.file);
  install_title_template(home());
  const fs::path transcript = file("transcript.json");
  write_lines(transcript, tl, tl.lines);
  std::string chapters_json = "{\"chapters\": [";
  for (const auto& [name, span] : tl.cards)
    chapters_json += std::string(chapters_json.back() == '[' ? "" : ", ") +
                     "{\"start_sec\": " + std::to_string(tl.seconds(span.start + 10)) + ", \"title\": \"장\"}";
  const fs::path chapters = file("chapters.json");
  testkit::write_text(chapters, chapters_json + "]}");
  std::map<std::string, std::pair<fs::path, fs::path>> analyses;  // cut -> {silence, smart}
  for (const auto& [name, kept] : tl.cuts)
    analyses[name] = {write_kept(file(name + " silence.json"), tl, kept, "silence"),
                      write_kept(file(name + " smart.json"), tl, kept, "smart_cut")};
  const FrameSpans everything = {{0, tl.storyline}};

  struct Case {
    std::string how;
    std::vector<std::string> args;  // after the source and output
    FrameSpans kept;                // where the source lands: end to end
    std::string suffix;             // the project's suffix word; none: the stand-alone injector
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
      {"smart_cut tail",
       {"--mode", "smart_cut", "--analysis-json", analyses["tail"].second.string()},
       tl.cuts.at("tail"),
       "quillomark"},
      {"unified cut head",
       {"--mode", "unified", "--apply-silence-cut", "--analysis-json", analyses["head"].second.string()},
       tl.cuts.at("head"),
       "quillomark"},
      {"unified cut inside with subtitles",
       {"--mode", "unified", "--apply-silence-cut", "--inject-subtitles", "--analysis-json",
        analyses["inside"].second.string(), "--subtitles-json", transcript.string()},
       tl.cuts.at("inside"),
       "quillomark",
       true},
      {"subtitle_injector", {}, everything, "", true},
  };
  for (const auto& [name, kept] : tl.cuts)
    cases.push_back({"auto_cut " + name, {"--analysis-json", analyses[name].first.string()}, kept, "quillomark"});

  // The same timeline without the card over speech: where the speech puts
  // the subtitles, and how long it makes them.
  std::optional<fs::path> without_card;
  if (!tl.speech_card.empty()) {
    core::XmlDocPtr doc = core::parse_xml_file(source);
    for (xmlNode* title : core::descendants(core::root_element(doc.get()), "title"))
      if (core::get_attr(title, "name") == tl.speech_card) core::remove_node(title);
    without_card = file("without " + tl.speech_card + ".fcpxml");
    core::save_fcpxml(doc.get(), *without_card);
  }

  // Case `c` run on `from`, written at `out`; false when it failed.
  const auto run_case = [&](const Case& c, const fs::path& from, const fs::path& out, bool tiling) {
    fs::path input = from;
    if (c.how == "review") {
      // Every proposal ticked: nothing is removed.
      const fs::path marked = out.parent_path() / (out.stem().string() + " marked.fcpxml");
      std::vector<std::string> args = {"--source-xml", from.string(), "--output-xml",    marked.string(),
                                       "--mode",       "marker_only", "--analysis-json", talk_silence};
      if (!tiling) args.push_back("--no-subtitle-tiling");
      const ToolRun m = inject(args);
      EXPECT_EQ(m.result.exit_code, 0) << m.result.err;
      if (m.result.exit_code != 0) return false;
      input = tick_storyline_markers(marked, out.parent_path() / (out.stem().string() + " ticked.fcpxml"));
    }
    if (c.suffix.empty()) {
      fs::create_directories(out.parent_path());
      const core::ProcessResult r = inject_alone(input, transcript, out);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      if (r.exit_code != 0) return false;
      EXPECT_EQ(testkit::fcpxml_dtd_errors(out, Timeline(source).version()), "");
      return true;
    }
    std::vector<std::string> args = {"--source-xml", input.string(), "--output-xml", out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (!tiling) args.push_back("--no-subtitle-tiling");
    const ToolRun r = inject(args);
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    if (r.result.exit_code != 0) return false;
    expect_selfcheck_pass(r);
    expect_editor_ready(out, source, tl.project, c.suffix);
    return true;
  };

  for (const bool tiling : {true, false}) {
    // The subtitle mode's output: the timeline every mode that writes no
    // subtitles runs on again, the subtitles over the cards in it.
    std::optional<fs::path> subtitled;
    for (const bool over_subtitles : {false, true}) {
      for (const Case& c : cases) {
        const bool alone = c.suffix.empty();
        if (alone && !tiling) continue;  // the stand-alone injector never tiles
        if (over_subtitles && c.subtitled) continue;
        const std::string name = c.how + (tiling ? "" : " untiled") + (over_subtitles ? " over subtitles" : "");
        SCOPED_TRACE(tl.file + ": " + name);
        const fs::path out = file("out/" + name + ".fcpxml");
        if (over_subtitles && !subtitled) break;
        if (!run_case(c, over_subtitles ? *subtitled : source, out, tiling)) continue;
        if (c.how == "subtitle") subtitled = out;

        const Timeline after(out);
        EXPECT_EQ(after.frames(t(core::get_attr(after.clips().back(), "offset")) - after.tc_start +
                               t(core::get_attr(after.clips().back(), "duration"))),
                  kept_of({0, tl.storyline}, c.kept))
            << "the storyline is the kept ranges end to end";
        std::map<std::string, std::pair<long long, long long>> want;
        for (const auto& [card, span] : tl.cards) want[card] = {first_kept(span, c.kept), kept_of(span, c.kept)};
        const Shown got = shown(out, tl);
        EXPECT_EQ(got.cards, want);
        const bool cut = c.kept != everything;
        expect_one_title_per_lane(after, tl, over_subtitles && cut);
        if (over_subtitles) {
          if (!cut) {
            // Nothing cut: every subtitle stays where it was, as long.
            const std::vector<Placed> before = subtitles_placed(*subtitled, tl);
            const std::vector<Placed> now = subtitles_placed(out, tl);
            ASSERT_EQ(now.size(), before.size());
            for (std::size_t i = 0; i < now.size(); ++i) {
              EXPECT_EQ(std::tie(now[i].start, now[i].frames, now[i].lane),
                        std::tie(before[i].start, before[i].frames, before[i].lane))
                  << "subtitle " << i + 1;
            }
          }
          continue;
        }
        std::vector<std::string> want_others = tl.own_titles;
        if (c.subtitled) {
          want_others.clear();
          for (const Spoken& s : tl.lines) want_others.push_back(s.text);
        }
        EXPECT_EQ(got.others, want_others) << "only the subtitles beside the cards, each once";
        if (!c.subtitled)
          for (const auto& [name, span] : tl.own_spans) expect_own_title(after, name, span, c.kept, "1");
        if (c.subtitled && without_card) {
          const fs::path plain = file("plain/" + name + ".fcpxml");
          if (run_case(c, *without_card, plain, false)) expect_speech_lengths(out, plain, tl, tiling && !alone);
        }
      }
    }
  }
}

// lower_third_2997.fcpxml, at 29.97 fps, as the editor writes it:
// "interview" over [0, 600) with the user's two-second lower third "Name"
// on lane 1 over [150, 210); "interview 2" over [600, 1200); "interview 3"
// over [1200, 1800) with the lower third "Topic" over [1350, 1440).
// Someone speaks before "Name", from under it on, before "Topic", from
// under it on, and at the end.
CardTimeline lower_third_2997() {
  return {.file = "lower_third_2997.fcpxml",
          .project = "Guest",
          .frame = Rational(1001, 30000),
          .storyline = 1800,
          .own_spans = {{"Name", {150, 210}}, {"Topic", {1350, 1440}}},
          .lines = {{{60, 130}, "첫 자막"},
                    {{170, 330}, "둘째 자막"},
                    {{700, 900}, "셋째 자막"},
                    {{1360, 1420}, "넷째 자막"},
                    {{1600, 1700}, "다섯째 자막"}},
          .cuts = {{"around", {{0, 30}, {45, 1500}, {1560, 1800}}}}};
}

class LowerThirds : public ToolTest {};

// A title the runs did not write keeps its length in every mode that writes
// no subtitles, tiling or not: never lengthened to the next title or over
// the programme, moved only where a cut moves it. On a timeline whose
// subtitles a run wrote and where the user then put the lower thirds back
// above them (lane 2), the lower thirds keep their lengths too: the
// subtitle before each still reaches it with tiling, and the subtitle that
// starts under it neither cuts it nor is cut by it.
TEST_F(LowerThirds, KeepTheirLengthsInEveryModeAndBoundTheSubtitlesBeforeThem) {
  const CardTimeline tl = lower_third_2997();
  const fs::path source = fx(tl.file);
  install_title_template(home());
  const fs::path transcript = file("transcript.json");
  write_lines(transcript, tl, tl.lines);
  const FrameSpans& cut = tl.cuts.at("around");
  const fs::path silence = write_kept(file("silence.json"), tl, cut, "silence");
  const fs::path smart = write_kept(file("smart.json"), tl, cut, "smart_cut");
  const fs::path chapters = file("chapters.json");
  testkit::write_text(chapters, "{\"chapters\": [{\"start_sec\": " + std::to_string(tl.seconds(160)) +
                                    ", \"title\": \"손님\"}, {\"start_sec\": " + std::to_string(tl.seconds(1300)) +
                                    ", \"title\": \"녹음실\"}]}");
  const FrameSpans everything = {{0, tl.storyline}};
  struct Case {
    std::string how;
    std::vector<std::string> args;  // after the source and output
    FrameSpans kept;
  };
  const std::vector<Case> cases = {
      {"marker_only", {"--mode", "marker_only", "--analysis-json", silence.string()}, everything},
      {"chapter_only", {"--mode", "chapter_only", "--chapters", chapters.string()}, everything},
      {"review", {"--mode", "confirmed_cut"}, everything},
      {"auto_cut", {"--analysis-json", silence.string()}, cut},
      {"smart_cut", {"--mode", "smart_cut", "--analysis-json", smart.string()}, cut},
      {"unified cut", {"--mode", "unified", "--apply-silence-cut", "--analysis-json", smart.string()}, cut},
  };
  const auto injector = [&](std::vector<std::string> args, bool tiling) {
    if (!tiling) args.push_back("--no-subtitle-tiling");
    const ToolRun r = run_injector(args, home());
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    return r.result.exit_code == 0;
  };

  for (const bool tiling : {true, false}) {
    const std::string untiled = tiling ? "" : " untiled";
    // The subtitle mode's output, and the lower thirds put back on it one
    // lane above the subtitles, each as the source has it.
    const fs::path subtitled = file("subtitled" + untiled + ".fcpxml");
    ASSERT_TRUE(injector({"--source-xml", source.string(), "--output-xml", subtitled.string(), "--mode", "subtitle",
                          "--subtitles-json", transcript.string()},
                         tiling));
    const fs::path with_titles = file("subtitled with lower thirds" + untiled + ".fcpxml");
    {
      core::XmlDocPtr from = core::parse_xml_file(source);
      core::XmlDocPtr doc = core::parse_xml_file(subtitled);
      for (const xmlNode* title : core::descendants(core::root_element(from.get()), "title")) {
        const std::string host = attr(core::parent_element(title), "name");
        for (xmlNode* clip : core::descendants(core::root_element(doc.get()), "asset-clip")) {
          if (attr(clip, "name") != host) continue;
          xmlNode* copy = core::append_child(clip, core::deep_copy(title, doc.get()));
          core::set_attr(copy, "lane", "2");
        }
      }
      core::save_fcpxml(doc.get(), with_titles);
      ASSERT_EQ(testkit::fcpxml_dtd_errors(with_titles, "1.11"), "");
    }
    // Each subtitle where the subtitle run put it, by its text.
    std::map<std::string, FrameSpan> spoken;
    {
      const Timeline before(with_titles);
      for (const Timeline::Title& t : before.titles())
        if (!tl.own_spans.count(t.name)) spoken[t.text] = {before.frames(t.start), before.frames(t.start + t.duration)};
      ASSERT_EQ(spoken.size(), tl.lines.size());
    }

    for (const bool subtitles : {false, true}) {
      for (const Case& c : cases) {
        const std::string name = c.how + untiled + (subtitles ? " over subtitles" : "");
        SCOPED_TRACE(name);
        const fs::path input = subtitles ? with_titles : source;
        fs::path from = input;
        if (c.how == "review") {
          const fs::path marked = file("review/" + name + ".fcpxml");
          if (!injector({"--source-xml", input.string(), "--output-xml", marked.string(), "--mode", "marker_only",
                         "--analysis-json", silence.string()},
                        tiling))
            continue;
          from = tick_storyline_markers(marked, file("review/" + name + " ticked.fcpxml"));
        }
        const fs::path out = file("out/" + name + ".fcpxml");
        std::vector<std::string> args = {"--source-xml", from.string(), "--output-xml", out.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (!injector(args, tiling)) continue;
        EXPECT_EQ(testkit::fcpxml_dtd_errors(out, "1.11"), "");

        const Timeline after(out);
        for (const auto& [title, span] : tl.own_spans)
          expect_own_title(after, title, span, c.kept, subtitles ? "2" : "1");
        if (!subtitles) continue;
        // The subtitles where the cut puts them: with tiling each reaches
        // the next title, a lower third on the lane above included; without
        // it each is as long as the cut keeps of it.
        const std::vector<Timeline::Title> titles = after.titles();
        std::size_t seen = 0;
        for (std::size_t i = 0; i < titles.size(); ++i) {
          const Timeline::Title& sub = titles[i];
          if (tl.own_spans.count(sub.name)) continue;
          ++seen;
          ASSERT_TRUE(spoken.count(sub.text)) << sub.text;
          const FrameSpan& was = spoken.at(sub.text);
          EXPECT_EQ(sub.lane, "1") << sub.text;
          EXPECT_EQ(after.frames(sub.start), first_kept(was, c.kept)) << sub.text;
          if (!tiling) {
            EXPECT_EQ(after.frames(sub.duration), kept_of(was, c.kept)) << sub.text;
          } else if (i + 1 < titles.size()) {
            EXPECT_EQ(sub.start + sub.duration, titles[i + 1].start) << sub.text << " reaches " << titles[i + 1].name;
          }
        }
        EXPECT_EQ(seen, tl.lines.size());
      }
    }
  }
}

// A second subtitle run over the first one's output, directly or after a
// cut that trimmed the head of a subtitle over the voice-over, by the
// injector's subtitle mode, its unified run and the stand-alone injector:
// every subtitle of the first run goes, wherever it lies, and every card
// stays as it was. On card_kinds the subtitles take the look of the user's
// lower third (its effect, not the template's); without it, and on
// opening_card_25, the template's.
TEST_P(TitleCards, ASecondSubtitleRunReplacesTheFirstAndKeepsTheCards) {
  const CardTimeline& tl = GetParam();
  install_title_template(home());
  std::vector<fs::path> sources = {fx(tl.file)};
  if (!tl.own_titles.empty()) {
    // The same timeline without the user's title to take the look from.
    const fs::path plain = file("without own title.fcpxml");
    core::XmlDocPtr doc = core::parse_xml_file(sources[0]);
    for (xmlNode* title : core::descendants(core::root_element(doc.get()), "title"))
      if (core::get_attr(title, "name") == "Name") core::remove_node(title);
    core::save_fcpxml(doc.get(), plain);
    sources.push_back(plain);
  }
  const fs::path first_lines = file("first.json");
  write_lines(first_lines, tl, tl.lines);
  // The second run says other words, over the voice-over where it lies
  // whole on one piece of its gap, cut or not.
  std::vector<Spoken> second;
  std::vector<std::string> second_texts;
  for (const Spoken& s : tl.lines) {
    const bool voice = s.text == "목소리 자막";
    second.push_back({voice ? tl.second_voice : s.at, "다시 " + s.text});
    second_texts.push_back(second.back().text);
  }
  const fs::path second_lines = file("second.json");
  write_lines(second_lines, tl, second);
  const fs::path trim = write_kept(file("trim.json"), tl, tl.trims_voice, "silence");
  // The cards as the source has them, and after the cut, which cuts none.
  std::map<std::string, std::pair<long long, long long>> cards;
  std::map<std::string, std::pair<long long, long long>> cut_cards;
  for (const auto& [card, span] : tl.cards) {
    cards[card] = {span.start, span.end - span.start};
    cut_cards[card] = {first_kept(span, tl.trims_voice), span.end - span.start};
  }

  const std::vector<std::string> tools = {"subtitle", "unified", "subtitle_injector"};
  for (const fs::path& source : sources) {
    for (const std::string& tool : tools) {
      for (const bool cut : {false, true}) {
        const std::string name = source.stem().string() + " " + tool + (cut ? " after a cut" : "");
        SCOPED_TRACE(name);
        // The run's output, and whether it said it took out `removed` titles.
        const auto subtitle_run = [&](const fs::path& input, const fs::path& lines, const std::string& label,
                                      std::size_t removed) {
          const fs::path out = file("runs/" + name + " " + label + ".fcpxml");
          fs::create_directories(out.parent_path());
          core::ProcessResult r;
          if (tool == "subtitle_injector") {
            r = inject_alone(input, lines, out);
          } else {
            std::vector<std::string> args = {"--source-xml",     input.string(), "--output-xml", out.string(),
                                             "--subtitles-json", lines.string(), "--mode",       tool};
            if (tool == "unified") args.push_back("--inject-subtitles");
            r = inject(args).result;
          }
          EXPECT_EQ(r.exit_code, 0) << r.err;
          // Nothing taken out is not said.
          const std::regex said(removed ? "\\[INFO\\] 기존 자막 " + std::to_string(removed) + "개 제거"
                                        : "\\[INFO\\] 기존 자막 [0-9]+개 제거");
          EXPECT_EQ(std::regex_search(r.err, said), removed > 0) << r.err;
          return out;
        };
        const std::size_t own = source == sources.front() ? tl.own_titles.size() : 0;
        fs::path input = subtitle_run(source, first_lines, "first", own);
        const Shown first = shown(input, tl);
        EXPECT_EQ(first.cards, cards);
        ASSERT_EQ(first.others.size(), tl.lines.size()) << "the first run's subtitles";
        if (!cut) {
          // The same words again: the same titles, where the first run put them.
          const fs::path again = subtitle_run(input, first_lines, "again", subtitles_placed(input, tl).size());
          EXPECT_EQ(titles_of(again), titles_of(input));
        }
        if (cut) {
          // Nothing of a card is cut (those after it move up); the subtitle
          // over the voice-over loses its head.
          const fs::path out = file("runs/" + name + " cut.fcpxml");
          const ToolRun r =
              inject({"--source-xml", input.string(), "--output-xml", out.string(), "--analysis-json", trim.string()});
          ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
          EXPECT_EQ(shown(out, tl).cards, cut_cards);
          EXPECT_NE(start_of(out, "목소리 자막"), start_of(input, "목소리 자막")) << "the cut trims its head";
          input = out;
        }
        const fs::path out = subtitle_run(input, second_lines, "second", subtitles_placed(input, tl).size());
        const Shown again = shown(out, tl);
        EXPECT_EQ(again.cards, cut ? cut_cards : cards);
        EXPECT_EQ(again.others, second_texts) << "the second run's subtitles only, each once";
        const Timeline written(out);
        for (const Timeline::Title& title : written.titles())
          if (title.text == "다시 목소리 자막") {
            EXPECT_TRUE(core::is_element(title.host, "gap")) << "over the voice-over";
          }
        EXPECT_EQ(testkit::fcpxml_dtd_errors(out, Timeline(source).version()), "");
      }
    }
  }
}

// The chain a user runs: subtitles, then a silence cut, then subtitles
// again on the cut timeline, by each injector. On card_kinds the first
// run puts a subtitle over the sound effect's gap past the sound; the cut
// removes a stretch there, so the piece of the gap it lands on holds that
// subtitle and nothing else. The next run takes it out with the others:
// no line of the first run stays beside the new ones, and the new
// subtitles stand exactly where the same run puts them on the same cut of
// a timeline that never had subtitles (lanes, times, lengths), none
// overlapping another on its lane. Each run names the cards it kept, and
// says it took out only its own subtitles. The unified run that cuts and
// subtitles in one go does the same over the first run's output, and over
// the cut timeline with a new analysis of it: the piece holding only the
// subtitle it takes out is no reason to keep that stretch, so the new
// timeline is the one it cuts from the never-subtitled cut, item for item
// (no empty gap of black and silence where the old subtitle stood).
class CutLeftSubtitles : public ToolTest {
 protected:
  ToolRun inject(const std::vector<std::string>& args) const { return run_injector(args, home()); }
};

TEST_F(CutLeftSubtitles, ANextRunTakesOutTheSubtitleACutLeftAloneOnAGapPiece) {
  install_title_template(home());
  for (const auto& [rate, frame] : {std::pair<std::string, Rational>{"2398", Rational(1001, 24000)},
                                    {"2997", Rational(1001, 30000)},
                                    {"25", Rational(1, 25)}}) {
    const CardTimeline tl = card_kinds(rate, frame);
    SCOPED_TRACE(tl.file);
    const fs::path source = fx(tl.file);
    const fs::path dir = file(rate);
    fs::create_directories(dir);
    // Past the sound effect on its gap ([624, 648)), over the card's tail.
    std::vector<Spoken> first = tl.lines;
    first.push_back({{656, 690}, "효과음 뒤 자막"});
    std::sort(first.begin(), first.end(), [](const Spoken& a, const Spoken& b) { return a.at.start < b.at.start; });
    // The cut removes [640, 650): the gap's pieces are [624, 640), with the
    // sound, and [650, 696), past it.
    const FrameSpans kept = {{0, 640}, {650, tl.storyline}};
    const auto moved = [](const FrameSpan& f) {
      const auto at = [](long long x) { return x < 640 ? x : x - 10; };
      return FrameSpan{at(f.start), at(f.end)};
    };
    std::vector<Spoken> again;        // on the source timeline
    std::vector<Spoken> again_moved;  // on the cut timeline
    for (const Spoken& s : first) {
      again.push_back({s.at, "다시 " + s.text});
      again_moved.push_back({moved(s.at), "다시 " + s.text});
    }
    const fs::path first_lines = dir / "first.json";
    const fs::path again_lines = dir / "again.json";
    const fs::path again_moved_lines = dir / "again moved.json";
    write_lines(first_lines, tl, first);
    write_lines(again_lines, tl, again);
    write_lines(again_moved_lines, tl, again_moved);
    const fs::path silence = write_kept(dir / "silence.json", tl, kept, "silence");
    const fs::path smart = write_kept(dir / "smart.json", tl, kept, "smart_cut");
    // A new analysis of the cut timeline, which keeps the gap piece past the
    // sound ([640, 686) there) and removes a stretch of "talk 3" after it.
    const fs::path smart_on_cut =
        write_kept(dir / "smart on cut.json", tl, {{0, 800}, {820, tl.storyline - 10}}, "smart_cut");

    const auto run_ok = [&](const std::vector<std::string>& args) {
      const ToolRun r = inject(args);
      EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
      return r;
    };
    const fs::path subtitled = dir / "subtitled.fcpxml";
    run_ok({"--source-xml", source.string(), "--output-xml", subtitled.string(), "--mode", "subtitle",
            "--subtitles-json", first_lines.string()});
    const fs::path cut = dir / "cut.fcpxml";
    const ToolRun cut_run =
        run_ok({"--source-xml", subtitled.string(), "--output-xml", cut.string(), "--analysis-json", silence.string()});
    EXPECT_FALSE(cut_run.find_prefix("[cut.card]")) << "the cut keeps a piece of every card";
    // The situation itself: the first run's line past the sound stands
    // alone on a piece of its gap.
    {
      const Timeline after(cut);
      bool alone = false;
      for (const Timeline::Title& title : after.titles())
        if (title.text == "효과음 뒤 자막")
          alone = core::is_element(title.host, "gap") &&
                  core::child_elements(title.host).size() == core::child_elements(title.host, "title").size() &&
                  core::child_elements(title.host, "title").size() == 1;
      ASSERT_TRUE(alone) << "the cut leaves the line alone on a gap piece";
    }
    // The same cut of the source, which never had subtitles.
    const fs::path clean_cut = dir / "clean cut.fcpxml";
    run_ok({"--source-xml", source.string(), "--output-xml", clean_cut.string(), "--analysis-json", silence.string()});
    const long long first_run_titles = static_cast<long long>(subtitles_placed(cut, tl).size());

    struct Run {
      std::string how;
      fs::path over;        // the chain's input
      fs::path clean_over;  // the same without the first run's subtitles
      std::vector<std::string> args;
      // The first run's subtitles its clean-up takes out: all but those a
      // stretch its cut leaves out took with them.
      long long taken_out;
    };
    const std::vector<Run> runs = {
        {"subtitle_injector", cut, clean_cut, {}, first_run_titles},
        {"subtitle",
         cut,
         clean_cut,
         {"--mode", "subtitle", "--subtitles-json", again_moved_lines.string()},
         first_run_titles},
        {"unified",
         cut,
         clean_cut,
         {"--mode", "unified", "--inject-subtitles", "--subtitles-json", again_moved_lines.string()},
         first_run_titles},
        {"unified cut",
         subtitled,
         source,
         {"--mode", "unified", "--apply-silence-cut", "--inject-subtitles", "--analysis-json", smart.string(),
          "--subtitles-json", again_lines.string()},
         first_run_titles},
        // The line alone on its gap piece goes with the piece.
        {"unified cut over the cut",
         cut,
         clean_cut,
         {"--mode", "unified", "--apply-silence-cut", "--inject-subtitles", "--analysis-json", smart_on_cut.string(),
          "--subtitles-json", again_moved_lines.string()},
         first_run_titles - 1},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(run.how);
      const auto written = [&](const fs::path& input, const std::string& label) {
        const fs::path out = dir / (run.how + " " + label + ".fcpxml");
        std::string err;
        if (run.args.empty()) {
          const core::ProcessResult r = this->run(
              "subtitle_injector", {"--source-xml", input.string(), "--transcript", again_moved_lines.string(),
                                    "--clip-name", "any", "--output", out.string()});
          EXPECT_EQ(r.exit_code, 0) << r.err;
          err = r.err;
        } else {
          std::vector<std::string> args = {"--source-xml", input.string(), "--output-xml", out.string()};
          args.insert(args.end(), run.args.begin(), run.args.end());
          err = run_ok(args).result.err;
        }
        EXPECT_EQ(testkit::fcpxml_dtd_errors(out, Timeline(source).version()), "");
        return std::pair{out, err};
      };
      const auto [out, err] = written(run.over, "chain");
      const auto [clean, clean_err] = written(run.clean_over, "clean");

      // Every title where the clean run puts it: same text, start, length
      // and lane, so nothing of the first run is left.
      const auto placed = [](const fs::path& file) {
        std::vector<std::tuple<std::string, Rational, Rational, std::string>> all;
        for (const Timeline::Title& title : Timeline(file).titles())
          all.emplace_back(title.text, title.start, title.duration, title.lane);
        std::sort(all.begin(), all.end());
        return all;
      };
      EXPECT_EQ(placed(out), placed(clean));
      // And every item of the storyline: the same clips and gaps, as long,
      // where they were, and the sequence as long.
      const auto items = [](const fs::path& file) {
        const Timeline written_items(file);
        std::vector<std::vector<std::string>> all;
        for (const xmlNode* item : written_items.clips())
          all.push_back({std::string(core::node_name(item)), attr(item, "name"), attr(item, "offset"),
                         attr(item, "duration"), attr(item, "start")});
        all.push_back({attr(written_items.sequence, "duration")});
        return all;
      };
      EXPECT_EQ(items(out), items(clean));
      const Shown got = shown(out, tl);
      // The line past the sound now lies on a piece of its gap that holds
      // nothing, which no subtitle goes onto.
      std::vector<std::string> want;
      for (const Spoken& s : again)
        if (s.text != "다시 효과음 뒤 자막") want.push_back(s.text);
      EXPECT_EQ(got.others, want) << "the new lines only, each once";
      expect_one_title_per_lane(Timeline(out), tl);

      // The lines: all that went was the run's own; each card kept, named.
      EXPECT_NE(err.find("[INFO] 기존 자막 " + std::to_string(run.taken_out) + "개 제거\n"), std::string::npos) << err;
      EXPECT_EQ(err.find("그중"), std::string::npos) << err;
      EXPECT_NE(clean_err.find("[INFO]   그중 1개는 이 도구의 자막이 아닌 타이틀 (원본에는 남아 있음)\n"),
                std::string::npos)
          << "the user's lower third";
      const Timeline written_tl(out);
      for (const Timeline::Title& title : written_tl.titles()) {
        if (!tl.cards.count(title.name)) continue;
        const auto secs = [&](const Rational& x) { return core::format_fixed(x.to_double(), 3) + "s"; };
        EXPECT_NE(err.find("[INFO] 타이틀 카드 유지: " + title.name + " (" + secs(title.start) + "~" +
                           secs(title.start + title.duration) + ")\n"),
                  std::string::npos)
            << title.name << "\n"
            << err;
      }
    }

    // A cut that takes a card's whole stretch names it, where it was.
    const fs::path opening_cut = dir / "opening cut.fcpxml";
    const ToolRun gone =
        run_ok({"--source-xml", source.string(), "--output-xml", opening_cut.string(), "--analysis-json",
                write_kept(dir / "past opening.json", tl, {{80, tl.storyline}}, "silence").string()});
    EXPECT_TRUE(
        gone.has_line("[cut.card] 타이틀 카드가 갭과 함께 잘림: Over black (원본 0.000s~" +
                      core::format_fixed((Rational(72) * frame).to_double(), 3) +
                      "s: 분석이 남기지 않은 구간) — 원본 프로젝트에는 그대로 있으니, 남기려면 복사해 새 타임라인 "
                      "0.000s(잘린 자리)에 붙일 것"))
        << gone.result.err;
    EXPECT_EQ(std::count_if(gone.lines.begin(), gone.lines.end(),
                            [](const std::string& l) { return l.rfind("[cut.card]", 0) == 0; }),
              1);
    EXPECT_FALSE(shown(opening_cut, tl).cards.count("Over black"));
  }
}

INSTANTIATE_TEST_SUITE_P(Timelines, TitleCards, ::testing::ValuesIn(timelines()),
                         [](const ::testing::TestParamInfo<CardTimeline>& info) {
                           std::string name = fs::path(info.param.file).stem().string();
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace title_cards
}  // namespace quillomark::fcpxml_injector::tooltest
