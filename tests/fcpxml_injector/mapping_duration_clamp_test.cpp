// Subtitle durations bounded by the next title and the end of the picture,
// with tiling (every title reaches its bound) and without (only overruns
// are cut).
#include <gtest/gtest.h>

#include "core/fcp_time.hpp"
#include "fcpxml_injector/mapping/duration_clamp.hpp"
#include "fcpxml_injector/mapping/title_notes.hpp"
#include "fcpxml_injector/timeline/validation.hpp"
#include "mapping_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using test_support::Doc;
using test_support::timeline_xml;

std::string frame_time(long frames) { return frames == 0 ? "0s" : std::to_string(frames * 1001) + "/30000s"; }

std::string clip(long offset, long start, long duration, const std::string& inner) {
  return "<asset-clip ref=\"r2\" offset=\"" + frame_time(offset) + "\" name=\"c\" start=\"" + frame_time(start) + "\" duration=\"" +
         frame_time(duration) + "\" format=\"r1\">" + inner + "</asset-clip>\n";
}

// A gap carrying a connected clip (so media shows over it) and `inner`.
std::string gap(long offset, long start, long duration, const std::string& inner) {
  return "<gap offset=\"" + frame_time(offset) + "\" name=\"Gap\" start=\"" + frame_time(start) + "\" duration=\"" +
         frame_time(duration) + "\"><asset-clip ref=\"r2\" lane=\"1\" offset=\"" + frame_time(start) +
         "\" start=\"0s\" duration=\"" + frame_time(duration) + "\"/>" + inner + "</gap>\n";
}

// A gap holding nothing of its own but `inner`: a title card's.
std::string card_gap(long offset, long duration, const std::string& inner) {
  return "<gap offset=\"" + frame_time(offset) + "\" name=\"Gap\" start=\"3600s\" duration=\"" + frame_time(duration) +
         "\">" + inner + "</gap>\n";
}

// A subtitle of the runs (their role) named by `name`; `lane` empty for none.
std::string title(const std::string& name, const std::string& lane, const std::string& offset,
                  const std::string& duration) {
  return "<title ref=\"r3\"" + (lane.empty() ? std::string() : " lane=\"" + lane + "\"") + " offset=\"" + offset +
         "\" name=\"" + name + "\" duration=\"" + duration + "\" role=\"titles.Quillomark\"/>";
}

// The user's own title (a lower third) as the editor writes it: its
// effect, its start at 29.97, no role of the runs.
std::string own_title(const std::string& name, const std::string& lane, const std::string& offset,
                      const std::string& duration) {
  return "<title ref=\"r3\" lane=\"" + lane + "\" offset=\"" + offset + "\" name=\"" + name +
         "\" start=\"108108000/30000s\" duration=\"" + duration + "\"/>";
}

// The durations of the titles in document order, "name=duration".
std::string durations(const Doc& doc) {
  std::string out;
  for (const xmlNode* n : core::descendants(doc.root(), "title"))
    out += (out.empty() ? "" : " ") + core::get_attr(n, "name").value_or("?") + "=" +
           core::get_attr(n, "duration").value_or("-");
  return out;
}

// A card's title at its gap's start (the editor's whole hour), starting
// where the editor starts a title at 29.97, and `frames` long.
std::string card(const std::string& name, long frames) {
  return "<title ref=\"r3\" lane=\"1\" offset=\"3600s\" name=\"" + name + "\" start=\"108108000/30000s\" duration=\"" +
         frame_time(frames) + "\"/>";
}

// Sound on a card's gap under its first frame, as a music bed or a
// voice-over hangs there.
const std::string MUSIC = "<audio ref=\"r2\" lane=\"-1\" offset=\"3600s\" duration=\"" + frame_time(300) + "\"/>";

struct TiledCase {
  const char* what;
  std::string spine;
  const char* tiled;        // the durations with tiling
  const char* untiled;      // and without
  std::string resources{};  // beside the talk and its title effect
  bool cut = true;          // the run cut the storyline before (the titles it carried are placed)
};

// Each case through a whole run's clamp, with tiling and without.
void expect_clamped(const std::vector<TiledCase>& cases) {
  for (const TiledCase& c : cases) {
    for (const bool tiling : {true, false}) {
      Doc doc(timeline_xml({.resources = c.resources, .spine = c.spine}));
      doc.st.subtitle_tiling = tiling;
      doc.st.storyline_cut = c.cut;
      xmlNode* spine = primary_spine(doc.st);
      detail::note_titles(spine);
      detail::clamp_subtitle_durations(doc.st, spine);
      detail::forget_title_notes(spine);
      EXPECT_EQ(durations(doc), tiling ? c.tiled : c.untiled) << c.what << (tiling ? "" : ", without tiling");
    }
  }
}

TEST(DurationClamp, TilingAndOverruns) {
  struct Case {
    const char* what;
    bool tiling;
    std::string spine;
    int want_count;
    const char* want;
  };
  // One clip of 300 frames (10.01 s) from 0; a frame is 1001/30000 s.
  auto one_clip = [](const std::string& titles) { return clip(0, 0, 300, titles); };
  const std::string one_then_three = one_clip(title("a", "1", "0s", "1s") + title("b", "1", "3s", "1s"));
  const Case cases[] = {
      {"tiling lengthens to the whole frames before the next title and the picture's end", true, one_then_three, 2,
       "a=89089/30000s b=7007/1000s"},
      {"without tiling a short title stays", false, one_then_three, 0, "a=1s b=1s"},
      {"without tiling an overrun is cut", false, one_clip(title("a", "1", "0s", "4s") + title("b", "1", "3s", "1s")),
       1, "a=89089/30000s b=1s"},
      {"without tiling a title ending on its bound stays", false,
       one_clip(title("a", "1", "0s", "3s") + title("b", "1", "3s", "1s")), 0, "a=3s b=1s"},
      {"a title already on its bound is not counted", true,
       one_clip(title("a", "1", "0s", "89089/30000s") + title("b", "1", "3s", "7007/1000s")), 0,
       "a=89089/30000s b=7007/1000s"},
      {"equal starts: the first has no room", true,
       one_clip(title("a", "1", "3s", "1s") + title("b", "1", "3s", "2s") + title("c", "1", "5s", "1s")), 2,
       "a=1s b=59059/30000s c=1001/200s"},
      {"less than a frame of room leaves a title as it is", false,
       one_clip(title("a", "1", "0s", "1s") + title("b", "1", "1/60s", "1s")), 0, "a=1s b=1s"},
      {"a lane 2 title bounds the subtitle before it; titles without a lane are not counted", true,
       one_clip(title("a", "1", "0s", "1s") + title("x", "", "1s", "1s") + own_title("b", "2", "2s", "1s") +
                title("c", "-1", "8s", "1s")),
       2, "a=59059/30000s x=1s b=1s c=1001/500s"},
      {"the last title ends with the latest clip, not the last in the document", true,
       clip(300, 0, 300, title("a", "1", "1s", "1s")) + clip(0, 0, 300, ""), 1, "a=9009/1000s"},
      // A title inside a connected clip counts in that clip's own time
      // (here 900 frames before its host's): it is the connected clip's,
      // cut with its pieces, and left alone.
      {"a clip's start and offset place its titles; a title inside a connected clip is not among them", true,
       clip(0, 0, 300, title("a", "1", "0s", "1s")) +
           clip(300, 900, 300,
                "<asset-clip ref=\"r2\" lane=\"1\" offset=\"" + frame_time(900) + "\" start=\"0s\" duration=\"" +
                    frame_time(60) + "\">" + title("n", "1", frame_time(30), "1s") + "</asset-clip>" +
                    title("b", "1", frame_time(960), "1s")),
       2, "a=3003/250s n=1s b=1001/125s"},
      // A gap carrying b-roll hosts a subtitle (placed by the gap's own
      // offset and start): the title before it must not run over it.
      {"a gap's titles bound the title before them and are bounded in turn", true,
       clip(0, 0, 300, title("a", "1", "0s", "1s")) + gap(300, 900, 150, title("g", "1", frame_time(930), "1s")) +
           clip(450, 0, 150, title("b", "1", "0s", "1s")),
       3, "a=11011/1000s g=1001/250s b=1001/200s"},
      {"a gap ends no picture: the last title on a gap past the last clip keeps its duration", true,
       clip(0, 0, 300, title("a", "1", "0s", "1s")) + gap(300, 900, 150, title("g", "1", frame_time(930), "1s")), 1,
       "a=11011/1000s g=1s"},
  };
  for (const Case& c : cases) {
    Doc doc(timeline_xml({.spine = c.spine}));
    doc.st.subtitle_tiling = c.tiling;
    EXPECT_EQ(detail::clamp_subtitle_durations(doc.st, primary_spine(doc.st)), c.want_count) << c.what;
    EXPECT_EQ(durations(doc), c.want) << c.what;
  }
}

// What the run notes at its start: a title card keeps its length and is
// only cut by the end of the picture, and the last
// title, when it ran past the storyline's end, keeps that end, tiling or
// not. The titles on clips keep the subtitles' rule.
TEST(DurationClamp, TitleCardsAndTitlesPastTheStoryline) {
  // A title carrying the role the subtitle injection gives every subtitle.
  const std::string EARLIER_SUBTITLE =
      "<title ref=\"r3\" lane=\"1\" offset=\"3600s\" name=\"s\" "
      "start=\"108108000/30000s\" duration=\"" +
      frame_time(30) + "\" role=\"titles.Quillomark\"/>";
  expect_clamped({
      {"a card bounds the title before it and is not lengthened to the next",
       clip(0, 0, 90, title("a", "1", "0s", frame_time(30))) + card_gap(90, 60, card("o", 60)) +
           clip(150, 0, 300, title("b", "1", frame_time(100), frame_time(30))),
       "a=3003/1000s o=60060/30000s b=1001/150s", "a=30030/30000s o=60060/30000s b=30030/30000s"},
      {"a title over a card, on a lane above it, leaves it whole",
       card_gap(0, 90, card("o", 120)) + clip(90, 0, 300, title("b", "2", frame_time(10), frame_time(30))),
       "o=120120/30000s b=29029/3000s", "o=120120/30000s b=30030/30000s"},
      {"a card is cut where the picture ends",
       card_gap(0, 90, card("o", 200)) + clip(90, 0, 60, "") + card_gap(150, 100, ""), "o=1001/200s", "o=1001/200s"},
      {"a card over its music is a card: sound shows no picture",
       card_gap(0, 90, MUSIC + card("o", 60)) + clip(90, 0, 300, title("b", "1", frame_time(100), frame_time(30))),
       "o=60060/30000s b=1001/150s", "o=60060/30000s b=30030/30000s"},
      {"a subtitle an earlier run put over a voice-over is no card",
       card_gap(0, 90, MUSIC + EARLIER_SUBTITLE) + clip(90, 0, 300, title("b", "1", frame_time(100), frame_time(30))),
       "s=19019/3000s b=1001/150s", "s=30030/30000s b=30030/30000s"},
      {"a gap holding media holds subtitles, not cards",
       gap(0, 0, 90, title("g", "1", "0s", frame_time(30))) + clip(90, 0, 300, title("b", "1", "0s", frame_time(30))),
       "g=3003/1000s b=1001/100s", "g=30030/30000s b=30030/30000s"},
      {"an end title past the storyline keeps its end past the picture",
       clip(0, 0, 300,
            title("a", "1", frame_time(100), frame_time(30)) + title("z", "1", frame_time(250), frame_time(150))),
       "a=1001/200s z=150150/30000s", "a=30030/30000s z=150150/30000s"},
      {"one that ends before the storyline does stops with the picture",
       clip(0, 0, 300, title("z", "1", frame_time(250), frame_time(100))) + "<gap offset=\"" + frame_time(300) +
           "\" duration=\"" + frame_time(90) + "\"/>\n",
       "z=1001/600s", "z=1001/600s"},
  });
}

// Speech under a card: the subtitle over it stands on a lane above it, and
// neither cuts the other; the card still bounds a title on its own lane,
// and the tiling carries no title onto a card where nobody speaks.
TEST(DurationClamp, CardsAndTheSubtitlesOverThemKeepTheirLengths) {
  // `frames` into a card's gap, in the gap's own time (from 3600 s).
  auto into_card = [](long frames) { return std::to_string(108000000 + frames * 1001) + "/30000s"; };
  expect_clamped({
      // Before, the subtitle's start cut the card to 10 frames.
      {"a subtitle over a card keeps its speech and the card its length",
       card_gap(0, 90, MUSIC + card("o", 90) + title("s", "2", into_card(10), frame_time(40))) +
           clip(90, 0, 300, title("b", "1", frame_time(100), frame_time(30))),
       "o=90090/30000s s=40040/30000s b=1001/150s", "o=90090/30000s s=40040/30000s b=30030/30000s"},
      // Before, the card cut it to 30 frames at its first frame.
      {"the subtitle before a card runs on under it as long as its speech",
       clip(0, 0, 90, title("s", "2", frame_time(60), frame_time(60))) + card_gap(90, 90, card("o", 90)) +
           clip(180, 0, 300, title("b", "1", frame_time(100), frame_time(30))),
       "s=60060/30000s o=90090/30000s b=1001/150s", "s=60060/30000s o=90090/30000s b=30030/30000s"},
      {"past a card's end the tiling carries a subtitle on up to the next card, not onto it",
       clip(0, 0, 90, title("s", "2", frame_time(80), frame_time(80))) + card_gap(90, 60, card("o", 60)) +
           clip(150, 0, 100, "") + card_gap(250, 30, card("p", 30)) +
           clip(280, 0, 300, title("b", "1", frame_time(20), frame_time(30))),
       "s=17017/3000s o=60060/30000s p=30030/30000s b=7007/750s",
       "s=80080/30000s o=60060/30000s p=30030/30000s b=30030/30000s"},
      {"a title on a card's own lane still ends where the card begins",
       clip(0, 0, 90, title("a", "1", "0s", frame_time(120))) + card_gap(90, 60, card("o", 60)) + clip(150, 0, 300, ""),
       "a=3003/1000s o=60060/30000s", "a=3003/1000s o=60060/30000s"},
  });
}

// A title the runs did not write (the user's lower third) keeps its
// length: never lengthened, tiling or not; cut only where it runs onto the
// next title on its own lane, a card there or the picture's end. It still
// bounds the subtitle before it, on whatever lane.
TEST(DurationClamp, TitlesTheRunsDidNotWriteKeepTheirLengths) {
  expect_clamped({
      {"a lower third is lengthened neither to the next title nor to the picture's end",
       clip(0, 0, 300, own_title("n", "1", frame_time(60), frame_time(60))) +
           clip(300, 0, 300, own_title("m", "1", frame_time(30), frame_time(60))),
       "n=60060/30000s m=60060/30000s", "n=60060/30000s m=60060/30000s"},
      // Before, tiling took b's start for its bound: 30 frames.
      {"it bounds the subtitle before it; the subtitle after it on another lane does not cut it",
       clip(0, 0, 300,
            title("a", "2", "0s", frame_time(30)) + own_title("n", "1", frame_time(60), frame_time(60)) +
                title("b", "2", frame_time(90), frame_time(30))),
       "a=1001/500s n=60060/30000s b=7007/1000s", "a=30030/30000s n=60060/30000s b=30030/30000s"},
      // The storyline runs on past the picture in a gap: m ran past no
      // storyline end of its own.
      {"it is cut where it runs onto the next title on its own lane, and at the picture's end",
       clip(0, 0, 100,
            own_title("n", "1", "0s", frame_time(120)) + title("s", "2", frame_time(10), frame_time(10)) +
                own_title("m", "1", frame_time(60), frame_time(60))) +
           "<gap offset=\"" + frame_time(100) + "\" duration=\"" + frame_time(100) + "\"/>\n",
       "n=1001/500s s=1001/600s m=1001/750s", "n=1001/500s s=10010/30000s m=1001/750s"},
      {"on a card's own lane it ends where the card begins",
       clip(0, 0, 90, own_title("n", "1", frame_time(60), frame_time(60))) + card_gap(90, 60, card("o", 60)) +
           clip(150, 0, 300, ""),
       "n=1001/1000s o=60060/30000s", "n=1001/1000s o=60060/30000s"},
      {"a subtitle known by the template's effect is tiled as one with the role",
       clip(0, 0, 300,
            "<title ref=\"r4\" lane=\"1\" offset=\"0s\" name=\"t\" start=\"108108000/30000s\" duration=\"" +
                frame_time(30) + "\"/>"),
       "t=1001/100s", "t=30030/30000s",
       "<effect id=\"r4\" name=\"Quillomark_white\" "
       "uid=\"~/Titles.localized/Quillomark/Quillomark_white/Quillomark_white.moti\"/>\n"},
  });
}

// A compound clip "talk" of 750 frames, "Name" on lane 1 of the video it
// wraps over frames 390-510, and `subtitles` on the clip's own lanes.
std::string compound_with_name(const std::string& subtitles) {
  return "<clip offset=\"0s\" name=\"talk\" duration=\"" + frame_time(750) + "\" format=\"r1\"><video ref=\"r2\" " +
         "offset=\"0s\" start=\"0s\" duration=\"" + frame_time(750) + "\">" +
         own_title("Name", "1", frame_time(390), frame_time(120)) + "</video>" + subtitles + "</clip>\n";
}

// A run that cuts nothing (the subtitle mode, a unified run that only
// writes subtitles, the markers) changes no time of a title it did not
// write: the user's titles and the cards only bound its subtitles. And a
// title deeper in a compound clip counts its lane among the lanes of what
// holds it: a subtitle on the storyline's lane 1 never cuts it, in any
// run, while it bounds the subtitle before it.
TEST(DurationClamp, TitlesARunDidNotWriteStayUnlessItCut) {
  expect_clamped({
      {"a lower third that ran onto the next one on its lane and past the picture keeps its length",
       clip(0, 0, 100,
            own_title("n", "1", "0s", frame_time(120)) + title("s", "2", frame_time(10), frame_time(10)) +
                own_title("m", "1", frame_time(60), frame_time(60))) +
           "<gap offset=\"" + frame_time(100) + "\" duration=\"" + frame_time(100) + "\"/>\n",
       "n=120120/30000s s=1001/600s m=60060/30000s", "n=120120/30000s s=10010/30000s m=60060/30000s", "", false},
      {"a card past the picture's end keeps its length",
       card_gap(0, 90, card("o", 200)) + clip(90, 0, 60, "") + card_gap(150, 100, ""), "o=200200/30000s",
       "o=200200/30000s", "", false},
  });
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "after a cut" : "in a run that cuts nothing");
    expect_clamped({
        {"a subtitle on the storyline's lane 1 starting inside a title on the compound clip's lane 1",
         compound_with_name(title("s1", "1", frame_time(300), frame_time(30)) +
                            title("s2", "1", frame_time(420), frame_time(30))),
         "Name=120120/30000s s1=3003/1000s s2=11011/1000s", "Name=120120/30000s s1=30030/30000s s2=30030/30000s", "",
         cut},
    });
  }
}

// The notes last from the start of a run to its finish: a cut that keeps
// the storyline's last frame moves the end noted, one that loses it drops
// the note, and the finish leaves no note in the document.
TEST(DurationClamp, TitleNotesThroughARun) {
  Doc doc(timeline_xml(
      {.spine = card_gap(0, 90, card("o", 60)) + clip(90, 0, 300,
                                                      title("a", "1", frame_time(100), frame_time(30)) +
                                                          title("z", "1", frame_time(250), frame_time(150)))}));
  xmlNode* spine = primary_spine(doc.st);
  auto notes = [&] {
    std::string out;
    for (const xmlNode* n : core::descendants(doc.root(), "title"))
      out += (out.empty() ? "" : " ") + core::get_attr(n, "name").value_or("?") + "=" +
             core::get_attr(n, detail::TITLE_CARD_NOTE).value_or("-") + "," +
             core::get_attr(n, detail::TITLE_END_NOTE).value_or("-");
    return out;
  };
  detail::note_titles(spine);
  // z ends at frame 90 + 250 + 150 = 490, 100 frames past the storyline.
  EXPECT_EQ(notes(), "o=1,- a=-,- z=-,49049/3000s");
  // A cut that removed 50 frames of z's run and kept the last frame: z now
  // runs on 100 frames past a picture that ends 50 frames earlier.
  const Rational frame(1001, 30000);
  EXPECT_EQ(detail::move_title_end_notes(spine, Rational(-50) * frame), Rational(440) * frame);
  detail::clamp_subtitle_durations(doc.st, spine);
  EXPECT_EQ(durations(doc), "o=60060/30000s a=1001/200s z=1001/300s");
  detail::forget_title_end_notes(spine);
  EXPECT_EQ(notes(), "o=1,- a=-,- z=-,-");
  EXPECT_EQ(detail::move_title_end_notes(spine, frame), std::nullopt);
  detail::forget_title_notes(spine);
  EXPECT_EQ(notes(), "o=-,- a=-,- z=-,-");
}

TEST(DurationClamp, NothingToClampAndUnreadableTitles) {
  Doc gaps(timeline_xml({.spine = "<gap offset=\"0s\" duration=\"10s\"/>\n"}));
  EXPECT_EQ(detail::clamp_subtitle_durations(gaps.st, primary_spine(gaps.st)), 0);
  Doc no_titles(timeline_xml({.spine = clip(0, 0, 300, title("x", "", "0s", "1s"))}));
  EXPECT_EQ(detail::clamp_subtitle_durations(no_titles.st, primary_spine(no_titles.st)), 0);
  EXPECT_EQ(durations(no_titles), "x=1s");
  // A laned title without a duration stops the clamp with the time error.
  Doc bad(timeline_xml(
      {.spine =
           clip(0, 0, 300, title("a", "1", "0s", "1s") + "<title ref=\"r3\" lane=\"1\" offset=\"5s\" name=\"b\"/>")}));
  EXPECT_THROW(detail::clamp_subtitle_durations(bad.st, primary_spine(bad.st)), core::TimeTextError);
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
