// The sound of a cut. Clips whose sound runs before their picture (a J
// cut), after it (an L cut) or stops inside it, and fades in their
// adjust-volume, on an asset-clip, a multicam clip, a clip container and a
// clip connected to the multicam, through the automatic cuts, the unified
// run and the review's confirmed cut; and one storyline whose media runs at
// another rate, where the clip-start grid moves the pieces' starts. Each
// piece's sound is read where it plays, in exact fractions, and carried
// back to the source timeline through the kept ranges: no second of a
// clip's sound may play twice or fall outside the clip's sound, together
// they must be the kept part of it, and only the pieces at its edges may
// fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the carried-item suites are compiled together.
namespace split_edits {
namespace {

using testkit::ToolTest;

// What one element of the source plays once cut, read on the source
// timeline.
struct Heard {
  std::vector<TimeSpan> sound;      // its pieces' sound, joined where they follow each other
  std::vector<Rational> fade_ins;   // where the pieces that fade in begin their sound
  std::vector<Rational> fade_outs;  // where the pieces that fade out end theirs
  int picture_only = 0;             // pieces set to play no sound

  bool operator==(const Heard&) const = default;
};
void PrintTo(const Heard& h, std::ostream* os) {
  *os << "sound";
  for (const TimeSpan& s : h.sound) *os << " [" << s.start << ", " << s.end << ")";
  *os << "; fade in at";
  for (const Rational& r : h.fade_ins) *os << " " << r;
  *os << "; fade out at";
  for (const Rational& r : h.fade_outs) *os << " " << r;
  *os << "; picture only " << h.picture_only;
}

// The same in sequence frames of the source, for the tables.
struct HeardFrames {
  FrameSpans sound;
  std::vector<long long> fade_ins;
  std::vector<long long> fade_outs;
  int picture_only = 0;
};

struct Fixture {
  const char* file;
  const char* project;
  std::vector<std::string> elements;  // names of the items that carry sound
  FrameSpans kept;                    // what the cuts keep
  std::map<std::string, HeardFrames> after_cut;
};

const std::vector<Fixture> FIXTURES = {
    // talk A (asset-clip, [0, 100)): an L cut, its sound on to 125, fades
    // and a keyframe. talk B (multicam, [100, 250)): a J cut from 75.
    // broll E (an asset-clip on talk B, [125, 200)): an L cut to 225.
    // wrapped C (clip container, [250, 375)): sound only over [275, 350).
    // cutaway D (asset-clip, [375, 475)): sound only over [400, 450).
    {"split_edits_25.fcpxml",
     "Interview",
     {"talk A", "talk B", "broll E", "wrapped C", "cutaway D"},
     {{0, 40}, {60, 110}, {130, 180}, {195, 290}, {320, 385}, {410, 440}, {460, 475}},
     {
         // The tail goes with the piece that ends the picture, under talk B.
         {"talk A", {{{0, 40}, {60, 125}}, {0}, {125}}},
         // The lead goes with the piece that starts the picture.
         {"talk B", {{{75, 110}, {130, 180}, {195, 250}}, {75}, {250}}},
         // Its first frame was cut: no fade in; its tail stays with the
         // last piece.
         {"broll E", {{{130, 180}, {195, 225}}, {}, {225}}},
         {"wrapped C", {{{275, 290}, {320, 350}}, {275}, {350}}},
         // Two pieces lie outside its sound and say so; the edges of its
         // sound were cut, and its fades with them.
         {"cutaway D", {{{410, 440}}, {}, {}, 2}},
     }},
    // 60 fps media in 24p with the rate conform off: the second piece
    // starts a frame late, the third a frame early. The sound starts half
    // a second into the picture and runs half a second past it.
    {"split_edits_60_in_24.fcpxml",
     "Rates",
     {"talk"},
     {{0, 101}, {131, 250}, {277, 480}},
     {{"talk", {{{12, 101}, {131, 250}, {277, 492}}, {12}, {492}}}}},
};

Heard in_seconds(const HeardFrames& f, const Rational& frame) {
  Heard h;
  for (const auto& [s, e] : f.sound) h.sound.push_back({Rational(s) * frame, Rational(e) * frame});
  for (long long p : f.fade_ins) h.fade_ins.push_back(Rational(p) * frame);
  for (long long p : f.fade_outs) h.fade_outs.push_back(Rational(p) * frame);
  h.picture_only = f.picture_only;
  return h;
}

// One piece (or, in the source, one element) and what it plays.
struct PieceSound {
  std::string element;
  TimeSpan picture;               // where its picture plays
  std::optional<TimeSpan> sound;  // none: it plays its picture alone
  bool written = false;           // it has audioStart or audioDuration
  bool fade_in = false;
  bool fade_out = false;
  std::string volume_rest;  // its adjust-volume's level and keyframes
};

std::string volume_rest(const xmlNode* item) {
  std::string out;
  for (xmlNode* volume : children(item, "adjust-volume")) {
    out += "amount=" + attr(volume, "amount");
    for (xmlNode* k : core::descendants(volume, "keyframe")) out += " " + attr(k, "time") + ":" + attr(k, "value");
  }
  return out;
}

bool fades(const xmlNode* item, const char* tag) {
  for (xmlNode* volume : children(item, "adjust-volume"))
    if (!core::descendants(volume, tag).empty()) return true;
  return false;
}

// The element a piece was cut from: its name, or its name and a suffix.
std::optional<std::string> element_of(const std::string& name, const std::vector<std::string>& elements) {
  for (const std::string& e : elements)
    if (name == e || name.rfind(e + "_", 0) == 0) return e;
  return std::nullopt;
}

// Every storyline clip and every item connected to one, where its picture
// and its sound play. An item's own time `start` (0 without one, as in a
// clip container piece) shows at its first frame.
std::vector<PieceSound> pieces(const Timeline& tl, const std::vector<std::string>& elements) {
  std::vector<PieceSound> out;
  const auto add = [&](const xmlNode* item, const Rational& at) {
    const auto element = element_of(attr(item, "name"), elements);
    if (!element) return;
    const Rational own = t(core::get_attr(item, "start"));
    const Rational length = t(core::get_attr(item, "duration"));
    PieceSound p{*element, {at, at + length}};
    p.written = core::get_attr(item, "audioStart") || core::get_attr(item, "audioDuration");
    if (attr(item, "srcEnable") != "video") {
      const Rational from = core::get_attr(item, "audioStart") ? t(core::get_attr(item, "audioStart")) : own;
      const Rational len = core::get_attr(item, "audioDuration") ? t(core::get_attr(item, "audioDuration")) : length;
      p.sound = TimeSpan{at + (from - own), at + (from - own) + len};
    }
    p.fade_in = fades(item, "fadeIn");
    p.fade_out = fades(item, "fadeOut");
    p.volume_rest = volume_rest(item);
    out.push_back(std::move(p));
  };
  for (xmlNode* clip : tl.clips()) {
    const Rational at = t(core::get_attr(clip, "offset")) - tl.tc_start;
    add(clip, at);
    const Rational origin = at - t(core::get_attr(clip, "start"));
    for (xmlNode* item : core::child_elements(clip))
      if (core::get_attr(item, "lane")) add(item, origin + t(core::get_attr(item, "offset")));
  }
  return out;
}

// Where the first frame of a piece at `at` on the cut timeline was on the
// source timeline: the kept ranges lie end to end.
Rational source_time(const Rational& at, const FrameSpans& kept, const Rational& frame) {
  Rational laid;
  for (const auto& [s, e] : kept) {
    const Rational length = Rational(e - s) * frame;
    if (at < laid + length) return Rational(s) * frame + (at - laid);
    laid += length;
  }
  ADD_FAILURE() << "no kept range holds " << at;
  return at;
}

// What each element plays, on the source timeline; every piece moved back
// by as much as its picture moved.
std::map<std::string, Heard> heard(const Timeline& tl, const std::vector<std::string>& elements,
                                   const std::optional<FrameSpans>& kept) {
  std::map<std::string, std::vector<TimeSpan>> sounds;
  std::map<std::string, Heard> out;
  for (PieceSound& p : pieces(tl, elements)) {
    SCOPED_TRACE(p.element);
    Heard& h = out[p.element];
    if (p.written) {
      EXPECT_TRUE(p.sound && !(*p.sound == p.picture)) << "sound that follows its picture needs no attribute";
    }
    if (!p.sound) {
      ++h.picture_only;
      EXPECT_FALSE(p.fade_in || p.fade_out);
      continue;
    }
    const Rational back = kept ? source_time(p.picture.start, *kept, tl.frame) - p.picture.start : Rational();
    const TimeSpan sound{p.sound->start + back, p.sound->end + back};
    sounds[p.element].push_back(sound);
    if (p.fade_in) h.fade_ins.push_back(sound.start);
    if (p.fade_out) h.fade_outs.push_back(sound.end);
  }
  for (auto& [element, list] : sounds) {
    SCOPED_TRACE(element);
    out[element].sound = joined_spans(std::move(list), "sound played twice");
  }
  for (auto& [element, h] : out) {
    std::sort(h.fade_ins.begin(), h.fade_ins.end());
    std::sort(h.fade_outs.begin(), h.fade_outs.end());
  }
  return out;
}

// Each piece keeps its element's level and keyframes.
void expect_volume_kept(const Timeline& before, const Timeline& after, const std::vector<std::string>& elements) {
  std::map<std::string, std::string> original;
  for (const PieceSound& p : pieces(before, elements)) original[p.element] = p.volume_rest;
  for (const PieceSound& p : pieces(after, elements)) EXPECT_EQ(p.volume_rest, original[p.element]) << p.element;
}

class SplitEdits : public ToolTest {
 protected:
  ToolRun run(const std::vector<std::string>& args) const { return run_injector(args, home()); }

  // An analysis keeping `kept`, each time a third of a frame past its frame.
  fs::path analysis(const Timeline& source, const FrameSpans& kept, const std::string& type) const {
    std::vector<SpanOf<double>> seconds;
    const double frame = source.frame.to_double();
    for (const auto& [s, e] : kept)
      seconds.push_back({(static_cast<double>(s) + 1.0 / 3) * frame, (static_cast<double>(e) + 1.0 / 3) * frame});
    return write_kept_analysis(file(type + ".json"), type, seconds);
  }
};

TEST_F(SplitEdits, EveryCutSharesTheSoundOutOnce) {
  struct Mode {
    const char* name;
    std::vector<std::string> args;  // the analysis comes after
    const char* type;
  } modes[] = {
      {"auto_cut", {}, "silence"},
      {"smart_cut", {"--mode", "smart_cut"}, "smart_cut"},
      {"unified", {"--mode", "unified", "--apply-silence-cut"}, "silence"},
  };
  for (const Fixture& fixture : FIXTURES) {
    const fs::path source = fx(fixture.file);
    const Timeline before(source);
    for (const Mode& mode : modes) {
      SCOPED_TRACE(std::string(fixture.file) + " " + mode.name);
      const fs::path out = file(std::string("cut/") + mode.name + "_" + fixture.file);
      std::vector<std::string> args = {"--source-xml", source.string(), "--output-xml", out.string()};
      args.insert(args.end(), mode.args.begin(), mode.args.end());
      args.insert(args.end(), {"--analysis-json", analysis(before, fixture.kept, mode.type).string()});
      const ToolRun r = run(args);
      ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
      expect_editor_ready(out, source, fixture.project, "quillomark");

      const Timeline after(out);
      const std::map<std::string, Heard> got = heard(after, fixture.elements, fixture.kept);
      const std::map<std::string, Heard> whole = heard(before, fixture.elements, std::nullopt);
      for (const std::string& element : fixture.elements) {
        SCOPED_TRACE(element);
        const auto it = got.find(element);
        ASSERT_NE(it, got.end());
        EXPECT_EQ(it->second, in_seconds(fixture.after_cut.at(element), before.frame));
        // Nothing the element did not play.
        ASSERT_EQ(whole.at(element).sound.size(), 1u);
        const TimeSpan& all = whole.at(element).sound.front();
        for (const TimeSpan& s : it->second.sound) {
          EXPECT_GE(s.start, all.start);
          EXPECT_LE(s.end, all.end);
        }
      }
      expect_volume_kept(before, after, fixture.elements);
    }
  }
}

// The review's proposals, every one ticked: the confirmed cut splits the
// clips and removes nothing, so every element plays its sound exactly as
// before, once, with its fades where they were.
TEST_F(SplitEdits, AConfirmedCutThatRemovesNothingPlaysTheSoundAsBefore) {
  for (const Fixture& fixture : FIXTURES) {
    SCOPED_TRACE(fixture.file);
    const fs::path source = fx(fixture.file);
    const Timeline before(source);
    const fs::path review = file(std::string("review/") + fixture.file);
    const ToolRun marked = run({"--source-xml", source.string(), "--output-xml", review.string(), "--mode",
                                "marker_only", "--analysis-json", analysis(before, fixture.kept, "silence").string()});
    ASSERT_EQ(marked.result.exit_code, 0) << marked.result.err;
    const fs::path ticked = file(std::string("ticked/") + fixture.file);
    tick_every_marker(review, ticked);
    const fs::path out = file(std::string("confirmed/") + fixture.file);
    const ToolRun r = run({"--source-xml", ticked.string(), "--output-xml", out.string(), "--mode", "confirmed_cut"});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_editor_ready(out, source, fixture.project, "quillomark");

    const Timeline after(out);
    // The clips really were split.
    EXPECT_GT(after.clips().size(), before.clips().size());
    // A piece split off where the clip played no sound says so; the sound
    // itself is what the source played.
    std::map<std::string, Heard> got = heard(after, fixture.elements, std::nullopt);
    for (auto& [element, h] : got) h.picture_only = 0;
    EXPECT_EQ(got, heard(before, fixture.elements, std::nullopt));
    expect_volume_kept(before, after, fixture.elements);
  }
}

// A cut that keeps a stretch of the clip container outside its sound: a
// container cannot say that a piece plays no sound, so the cut is refused
// and nothing is written.
TEST_F(SplitEdits, APieceWithoutSoundThatCannotSaySoRefusesTheCut) {
  const Fixture& fixture = FIXTURES.front();
  const fs::path source = fx(fixture.file);
  const Timeline before(source);
  const fs::path out = file("refused.fcpxml");
  const ToolRun r = run({"--source-xml", source.string(), "--output-xml", out.string(), "--analysis-json",
                         analysis(before, {{0, 260}}, "silence").string()});
  EXPECT_EQ(r.result.exit_code, 2) << r.result.err;
  const auto line = r.find_prefix("[ConstraintViolation] [unsupportedElement] <clip> ");
  EXPECT_TRUE(line) << r.result.err;
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace split_edits
}  // namespace quillomark::fcpxml_injector::tooltest
