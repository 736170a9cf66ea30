// The edges of a storyline the cuts once lost without a word: a title card
// over black (a title on a lane of a gap: an opening, a chapter card),
// which every cut removed with its gap, and a music bed that runs on past
// the storyline's last frame, which every cut stopped at the last piece,
// its fade-out gone and the sequence shorter than the source even where
// nothing was removed. Through the automatic cuts, the unified run and the
// review's confirmed cut: each title card stays where the cut puts its
// first kept frame, lasting what the cut keeps of it, and the bed plays
// once over what the cut keeps of it,
// to its own end and with its fade-out when the cut keeps the storyline's
// last frame, cut there as before when it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the suites of the injector's program are compiled together.
namespace storyline_edges {
namespace {

using testkit::ToolTest;

// A gap holding the title card "Opening" over [0, 50); "talk" over
// [50, 250), a music bed "bed" on lane -1 connected at its first frame and
// running to 505 (fading in over 1 s and out over 2 s); a gap holding the
// card "Chapter two" over [250, 300); "talk 2" over [300, 450). The
// sequence lasts until the bed ends: 505 frames, 55 past the storyline.
const char* const FIXTURE = "storyline_edges_25.fcpxml";
constexpr long long SEQUENCE = 505;
const FrameSpan BED = {50, 505};
const std::vector<std::pair<std::string, FrameSpan>> CARDS = {{"Opening", {0, 50}}, {"Chapter two", {250, 300}}};

// Kept ranges that cut into both cards and keep the storyline's last
// frame, and the same without the last ten frames.
const FrameSpans KEEPS_THE_END = {{10, 40}, {45, 200}, {260, 290}, {320, 450}};
const FrameSpans CUTS_THE_END = {{10, 40}, {45, 200}, {260, 290}, {320, 440}};
// The review removes nothing.
const FrameSpans EVERYTHING = {{0, 450}};

long long laid(const FrameSpans& kept) {
  long long n = 0;
  for (const auto& [s, e] : kept) n += e - s;
  return n;
}

// How much of `span` the cut keeps: a title card lasts that long.
long long kept_of(const FrameSpan& span, const FrameSpans& kept) {
  long long n = 0;
  for (const auto& [s, e] : kept) n += std::max(0LL, std::min(span.end, e) - std::max(span.start, s));
  return n;
}

// Where the first kept frame of `span` lands on the cut timeline; none when
// the cut keeps nothing of it.
std::optional<long long> first_kept(const FrameSpan& span, const FrameSpans& kept) {
  long long at = 0;
  for (const auto& [s, e] : kept) {
    const long long a = std::max(span.start, s);
    if (a < std::min(span.end, e)) return at + a - s;
    at += e - s;
  }
  return std::nullopt;
}

// A frame of the cut timeline back on the source timeline: the kept ranges
// lie end to end from 0.
long long source_frame(long long at, const FrameSpans& kept) {
  long long laid_before = 0;
  for (const auto& [s, e] : kept) {
    if (at < laid_before + e - s) return s + at - laid_before;
    laid_before += e - s;
  }
  ADD_FAILURE() << "no kept range holds " << at;
  return at;
}

bool fades(const xmlNode* item, const char* tag) {
  for (xmlNode* volume : children(item, "adjust-volume"))
    if (!core::descendants(volume, tag).empty()) return true;
  return false;
}

// What the bed plays, back on the source timeline: its pieces joined where
// they follow each other (one overlapping another fails the test), and
// where the pieces that fade begin or end.
struct Bed {
  FrameSpans sound;
  std::vector<long long> fade_ins;
  std::vector<long long> fade_outs;
};

Bed bed(const Timeline& tl, const FrameSpans& kept) {
  Bed out;
  for (xmlNode* clip : tl.clips()) {
    const Rational origin = t(core::get_attr(clip, "offset")) - tl.tc_start - t(core::get_attr(clip, "start"));
    for (xmlNode* item : core::child_elements(clip)) {
      if (attr(item, "name") != "bed") continue;
      const long long at = tl.frames(origin + t(core::get_attr(item, "offset")));
      const long long from = source_frame(at, kept);
      const FrameSpan sound{from, from + tl.frames(t(core::get_attr(item, "duration")))};
      out.sound.push_back(sound);
      if (fades(item, "fadeIn")) out.fade_ins.push_back(sound.start);
      if (fades(item, "fadeOut")) out.fade_outs.push_back(sound.end);
    }
  }
  out.sound = joined_spans(std::move(out.sound), "the bed played twice");
  return out;
}

class StorylineEdges : public ToolTest {
 protected:
  ToolRun run(std::vector<std::string> args) const {
    // Without tiling every title keeps its length, so what is read is where
    // the cut put it (a card is never lengthened with tiling either: the
    // cards of the 29.97 fps timeline below are run both ways).
    args.push_back("--no-subtitle-tiling");
    return run_injector(args, home());
  }
};

TEST_F(StorylineEdges, TitleCardsStayAndABedPastTheEndKeepsItsEnd) {
  const fs::path source = fx(FIXTURE);
  for (const char* folder : {"keeps", "cuts"}) fs::create_directories(scratch() / folder);
  const auto [keeps_silence, keeps_smart] = write_kept_analyses(scratch() / "keeps", KEEPS_THE_END);
  const auto [cuts_silence, cuts_smart] = write_kept_analyses(scratch() / "cuts", CUTS_THE_END);
  const Bed keeps_bed{{{50, 200}, {260, 290}, {320, 505}}, {50}, {505}};
  struct Case {
    std::string how;
    std::vector<std::string> args;  // after the source and output
    const FrameSpans& kept;
    long long sequence;  // frames
    Bed bed;
  };
  const std::vector<Case> cases = {
      // The last piece keeps the storyline's last frame: the bed runs on
      // past it to its end, fading out, and the sequence as far.
      {"auto_cut keeping the end", {"--analysis-json", keeps_silence.string()}, KEEPS_THE_END, 345 + 55, keeps_bed},
      {"smart_cut keeping the end",
       {"--mode", "smart_cut", "--analysis-json", keeps_smart.string()},
       KEEPS_THE_END,
       345 + 55,
       keeps_bed},
      {"unified keeping the end",
       {"--mode", "unified", "--apply-silence-cut", "--analysis-json", keeps_smart.string()},
       KEEPS_THE_END,
       345 + 55,
       keeps_bed},
      // The last ten frames go: the bed stops with the last piece, without
      // its end and so without its fade-out, and so does the sequence.
      {"auto_cut cutting the end",
       {"--analysis-json", cuts_silence.string()},
       CUTS_THE_END,
       335,
       {{{50, 200}, {260, 290}, {320, 440}}, {50}, {}}},
      // Every proposal ticked: nothing is removed, the sequence keeps its
      // length and the bed plays as it did.
      {"review", {"--mode", "confirmed_cut"}, EVERYTHING, SEQUENCE, {{BED}, {50}, {505}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    fs::path input = source;
    if (c.how == "review") {
      const fs::path marked = file("review/marked.fcpxml");
      const ToolRun m = run({"--source-xml", source.string(), "--output-xml", marked.string(), "--mode", "marker_only",
                             "--analysis-json", keeps_silence.string()});
      ASSERT_EQ(m.result.exit_code, 0) << m.result.err;
      expect_editor_ready(marked, source, "Edges", "review");
      input = tick_storyline_markers(marked, file("review/ticked.fcpxml"));
    }
    const fs::path out = file("out/" + c.how + ".fcpxml");
    std::vector<std::string> args = {"--source-xml", input.string(), "--output-xml", out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_selfcheck_pass(r);
    expect_editor_ready(out, source, "Edges", "quillomark");

    const Timeline after(out);
    EXPECT_EQ(t(core::get_attr(after.sequence, "duration")), Rational(c.sequence) * after.frame);
    if (c.how == "review") {
      EXPECT_GT(after.clips().size(), Timeline(source).clips().size()) << "the review split nothing";
    }
    // Each card once, on a piece of its gap, from where its first kept frame
    // landed, as long as the cut kept of it.
    const std::vector<Timeline::Title> titles = after.titles();
    ASSERT_EQ(titles.size(), CARDS.size());
    for (std::size_t i = 0; i < CARDS.size(); ++i) {
      const auto& [name, span] = CARDS[i];
      SCOPED_TRACE(name);
      EXPECT_EQ(titles[i].name, name);
      EXPECT_TRUE(core::is_element(titles[i].host, "gap")) << core::node_name(titles[i].host);
      const std::optional<long long> at = first_kept(span, c.kept);
      ASSERT_TRUE(at);
      EXPECT_EQ(titles[i].start, Rational(*at) * after.frame);
      EXPECT_EQ(titles[i].duration, Rational(kept_of(span, c.kept)) * after.frame);
    }
    const Bed got = bed(after, c.kept);
    EXPECT_EQ(got.sound, c.bed.sound);
    EXPECT_EQ(got.fade_ins, c.bed.fade_ins);
    EXPECT_EQ(got.fade_outs, c.bed.fade_outs);
    EXPECT_EQ(laid(c.kept), after.frames(t(core::get_attr(after.clips().back(), "offset")) - after.tc_start +
                                         t(core::get_attr(after.clips().back(), "duration"))))
        << "the storyline is the kept ranges end to end";
  }
}

// title_cards_2997.fcpxml, at 29.97 fps with its gaps starting at the
// editor's whole hour (off the frame grid): the card "Opening" on a gap
// over [0, 90); "talk" over [90, 390), with the subtitle "line" over
// [200, 230) and a music bed from its first frame to 810; the card "Chapter
// two" on a gap over [390, 450); "talk 2" over [450, 690), with the end
// title "The end" over [630, 780), 90 frames past the storyline. The
// sequence lasts until the bed ends: 810 frames.
const char* const CARDS_FIXTURE = "title_cards_2997.fcpxml";

// A frame of that timeline in seconds, a third of a frame late.
double ntsc_sec(long long frame) { return (static_cast<double>(frame) + 1.0 / 3.0) * 1001.0 / 30000.0; }

fs::path write_ntsc_kept(const fs::path& path, const FrameSpans& kept, const std::string& type = "silence") {
  std::vector<SpanOf<double>> seconds;
  for (const auto& [s, e] : kept) seconds.push_back({ntsc_sec(s), ntsc_sec(e)});
  return write_kept_analysis(path, type, seconds);
}

// A title card is never lengthened, tiling or not, in every mode: it
// bounds the titles before it and lasts what the cut keeps of it, cut
// further only where the next title or the end of the picture cuts into
// it, never lengthened over the programme. An end
// title that ran past the storyline keeps its end there wherever the
// storyline's last frame stays, as the bed does; where the cut loses that
// frame it stops with the picture. The user's title on a clip keeps its
// length too, and the runs' subtitles keep their rule (with tiling, each
// reaches the next title). The cards
// sit on the frame grid wherever their gaps start, and the self-check
// says so.
TEST_F(StorylineEdges, TitleCardsAndAnEndTitlePastTheStorylineKeepTheirLength) {
  const fs::path source = fx(CARDS_FIXTURE);
  const fs::path keeps = write_ntsc_kept(file("keeps.json"), {{10, 80}, {85, 400}, {420, 690}});
  const fs::path keeps_smart =
      write_ntsc_kept(file("keeps_smart.json"), {{10, 80}, {85, 400}, {420, 690}}, "smart_cut");
  const fs::path cuts = write_ntsc_kept(file("cuts.json"), {{10, 80}, {85, 400}, {420, 680}});
  const fs::path everything = write_ntsc_kept(file("everything.json"), {{0, 690}});
  const fs::path chapters = file("chapters.json");
  testkit::write_text(chapters, "{\"chapters\": [{\"start_sec\": " + std::to_string(ntsc_sec(20)) +
                                    ", \"title\": \"하나\"}, {\"start_sec\": " + std::to_string(ntsc_sec(400)) +
                                    ", \"title\": \"둘\"}]}");
  // Its subtitles replace the titles on the clips; the cards stay.
  const fs::path transcript = file("transcript.json");
  write_transcript(transcript, {{ntsc_sec(100), ntsc_sec(160), "첫 자막"},
                                {ntsc_sec(300), ntsc_sec(360), "둘째 자막"},
                                {ntsc_sec(470), ntsc_sec(560), "셋째 자막"}});
  install_title_template(home());

  using Lengths = std::map<std::string, long long>;  // title name -> frames
  struct Case {
    std::string how;
    std::vector<std::string> args;  // after the source and output
    long long sequence;             // frames
    Lengths tiled;                  // with tiling
    Lengths untiled;                // without
  };
  const Lengths cards = {{"Opening", 90}, {"Chapter two", 60}};
  auto with = [&](Lengths more) {
    more.insert(cards.begin(), cards.end());
    return more;
  };
  // The cuts below keep 70 + 5 frames of "Opening" and 10 + 30 of "Chapter
  // two".
  auto cut = [&](Lengths more) {
    more.insert({{"Opening", 75}, {"Chapter two", 40}});
    return more;
  };
  // The user's "line" keeps its 30 frames, tiling or not, though "Chapter
  // two" is 190 frames after its start (where the cut puts them).
  const Lengths whole_tiled = with({{"line", 30}, {"The end", 150}});
  const Lengths whole_untiled = with({{"line", 30}, {"The end", 150}});
  const std::vector<Case> cases = {
      {"marker_only", {"--mode", "marker_only", "--analysis-json", keeps.string()}, 810, whole_tiled, whole_untiled},
      {"chapter_only", {"--mode", "chapter_only", "--chapters", chapters.string()}, 810, whole_tiled, whole_untiled},
      {"subtitle", {"--mode", "subtitle", "--subtitles-json", transcript.string()}, 810, cards, cards},
      {"auto_cut keeping everything", {"--analysis-json", everything.string()}, 810, whole_tiled, whole_untiled},
      // The bed and the end title run 120 and 90 frames past the last piece.
      {"auto_cut keeping the end",
       {"--analysis-json", keeps.string()},
       655 + 120,
       cut({{"line", 30}, {"The end", 150}}),
       cut({{"line", 30}, {"The end", 150}})},
      // "The end" starts 50 frames before the new end of the picture.
      {"auto_cut cutting the end",
       {"--analysis-json", cuts.string()},
       645,
       cut({{"line", 30}, {"The end", 50}}),
       cut({{"line", 30}, {"The end", 50}})},
      {"review", {"--mode", "confirmed_cut"}, 810, whole_tiled, whole_untiled},
      // The cut hangs a piece of the bed on the piece of the gap of "Chapter
      // two": a gap holding only sound still holds a card, which the
      // subtitles leave.
      {"unified cutting with subtitles",
       {"--mode", "unified", "--apply-silence-cut", "--inject-subtitles", "--analysis-json", keeps_smart.string(),
        "--subtitles-json", transcript.string()},
       655 + 120,
       cut({}),
       cut({})},
  };
  for (const bool tiling : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.how + (tiling ? ", tiling" : ", no tiling"));
      std::vector<std::string> more = c.args;
      if (!tiling) more.push_back("--no-subtitle-tiling");
      fs::path input = source;
      const std::string name = c.how + (tiling ? "" : " untiled");
      if (c.how == "review") {
        // Every proposal ticked: nothing is removed.
        const fs::path marked = file("review/" + name + ".fcpxml");
        std::vector<std::string> mark = {"--source-xml", source.string(), "--output-xml",    marked.string(),
                                         "--mode",       "marker_only",   "--analysis-json", keeps.string()};
        if (!tiling) mark.push_back("--no-subtitle-tiling");
        const ToolRun m = run_injector(mark, home());
        ASSERT_EQ(m.result.exit_code, 0) << m.result.err;
        input = tick_storyline_markers(marked, file("review/" + name + " ticked.fcpxml"));
      }
      const fs::path out = file("out/" + name + ".fcpxml");
      std::vector<std::string> args = {"--source-xml", input.string(), "--output-xml", out.string()};
      args.insert(args.end(), more.begin(), more.end());
      const ToolRun r = run_injector(args, home());
      ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
      expect_selfcheck_pass(r);
      expect_editor_ready(out, source, "Cards",
                          c.how == "marker_only"    ? "review"
                          : c.how == "chapter_only" ? "chapters"
                          : c.how == "subtitle"     ? "subtitles"
                                                    : "quillomark");

      const Timeline after(out);
      EXPECT_EQ(t(core::get_attr(after.sequence, "duration")), Rational(c.sequence) * after.frame);
      const std::vector<Timeline::Title> titles = after.titles();
      Lengths got;
      for (std::size_t i = 0; i < titles.size(); ++i) {
        if ((tiling ? c.tiled : c.untiled).count(titles[i].name))
          got[titles[i].name] = after.frames(titles[i].duration);
        if (i + 1 == titles.size()) continue;
        const Rational end = titles[i].start + titles[i].duration;
        EXPECT_LE(end, titles[i + 1].start) << titles[i].name << " runs over " << titles[i + 1].name;
        // With tiling the subtitle before a card reaches it.
        if (tiling && cards.count(titles[i + 1].name) && titles[i].name != "line") {
          EXPECT_EQ(end, titles[i + 1].start) << titles[i].name;
        }
      }
      EXPECT_EQ(got, tiling ? c.tiled : c.untiled);
    }
  }
}

// The cards' gaps are storyline items in the modes that cut nothing too: a
// chapter over a card lands on its gap, where before it fell on no clip.
TEST_F(StorylineEdges, ChaptersOverTitleCardsLandOnTheirGaps) {
  const fs::path chapters = file("chapters.json");
  testkit::write_text(chapters, "{\"chapters\": [{\"start_sec\": " + std::to_string(sec(25)) +
                                    ", \"title\": \"하나\"}, {\"start_sec\": " + std::to_string(sec(275)) +
                                    ", \"title\": \"둘\"}, {\"start_sec\": " + std::to_string(sec(120)) +
                                    ", \"title\": \"셋\"}]}");
  const fs::path out = file("chapters.fcpxml");
  const ToolRun r = run({"--source-xml", fx(FIXTURE).string(), "--output-xml", out.string(), "--mode", "chapter_only",
                         "--chapters", chapters.string()});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_TRUE(r.has_line("[chapter_only] kind=mixed, 주입=3, 스킵=0, 기존마커제거=0")) << r.result.err;
  expect_editor_ready(out, fx(FIXTURE), "Edges", "chapters");

  const Timeline after(out);
  std::map<std::string, std::pair<std::string, long long>> got;  // value -> (host tag, timeline frame)
  for (xmlNode* clip : after.clips()) {
    const Rational origin = t(core::get_attr(clip, "offset")) - after.tc_start - t(core::get_attr(clip, "start"));
    for (xmlNode* m : children(clip, "chapter-marker"))
      got[attr(m, "value")] = {std::string(core::node_name(clip)),
                               after.frames(origin + t(core::get_attr(m, "start")))};
  }
  const std::map<std::string, std::pair<std::string, long long>> want = {
      {"하나", {"gap", 25}}, {"둘", {"gap", 275}}, {"셋", {"asset-clip", 120}}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(t(core::get_attr(after.sequence, "duration")), Rational(SEQUENCE) * after.frame);
}

}  // namespace
}  // namespace storyline_edges
}  // namespace quillomark::fcpxml_injector::tooltest
