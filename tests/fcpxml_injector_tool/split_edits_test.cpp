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
// fade. On mixed-rate media the pieces are also read in the clip's own
// time: pieces that meet must tile its media, picture and sound, and no
// piece may play sound the clip did not.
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
    // Two kept ranges meet at a frame the clip-start grid does not hold:
    // the split moves a frame and the two pieces still meet.
    {"split_edits_60_in_24.fcpxml",
     "Rates",
     {"talk"},
     {{0, 101}, {101, 250}, {277, 480}},
     {{"talk", {{{12, 250}, {277, 492}}, {12}, {492}}}}},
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

// One storyline piece of an element read in the element's own time.
struct MediaPiece {
  TimeSpan placed;                // where it plays on the timeline, from tcStart
  TimeSpan picture;               // the media its picture shows
  std::optional<TimeSpan> sound;  // the media its sound plays; none: picture only
  xmlNode* elem = nullptr;
};

// The storyline pieces of `element` (the element itself in its source), in
// placement order.
std::vector<MediaPiece> media_pieces(const Timeline& tl, const std::string& element) {
  std::vector<MediaPiece> out;
  for (xmlNode* clip : tl.clips()) {
    if (!element_of(attr(clip, "name"), {element})) continue;
    const Rational at = t(core::get_attr(clip, "offset")) - tl.tc_start;
    const Rational own = t(core::get_attr(clip, "start"));
    const Rational length = t(core::get_attr(clip, "duration"));
    MediaPiece p{{at, at + length}, {own, own + length}, std::nullopt, clip};
    if (attr(clip, "srcEnable") != "video") {
      const Rational from = core::get_attr(clip, "audioStart") ? t(core::get_attr(clip, "audioStart")) : own;
      const Rational len = core::get_attr(clip, "audioDuration") ? t(core::get_attr(clip, "audioDuration")) : length;
      p.sound = TimeSpan{from, from + len};
    }
    out.push_back(p);
  }
  return out;
}

// Where the review asked each split of `element`: right after each ticked
// marker's frame, in the clip's own time, counted as its clip entry counts
// frames (from its start rounded to a frame); splits at or past the clip's
// edges split nothing.
std::vector<Rational> asked_splits(const Timeline& ticked, const std::string& element) {
  const MediaPiece clip = media_pieces(ticked, element).at(0);
  const Rational first = core::round_half_even(clip.picture.start / ticked.frame);
  std::vector<Rational> splits;
  for (const xmlNode* m : children(clip.elem, "marker")) {
    if (attr(m, "completed") != "1") continue;
    const Rational frame = core::round_half_even(t(core::get_attr(m, "start")) / ticked.frame);
    const Rational split = clip.picture.start + (frame + Rational(1) - first) * ticked.frame;
    if (clip.picture.start < split && split < clip.picture.end) splits.push_back(split);
  }
  std::sort(splits.begin(), splits.end());
  return splits;
}

bool on_grid(const Rational& time, const Rational& grid) { return (time / grid).is_integer(); }

struct MixedRate {
  const char* file;
  std::vector<std::string> elements;
  FrameSpans kept;  // the review's proposals, every one ticked
  // The clip-start grid where it shares no time with the sequence's
  // frames near the splits: the splits stay right after their markers,
  // and only the sound meets exactly.
  std::optional<Rational> splits_stay;
};

// A confirmed cut removes nothing: on mixed-rate media each clip's pieces
// still play its media once, picture and sound, from its first frame to
// its last. A split moves by at most two frames from right after its
// marker, onto a time both grids hold.
TEST_F(SplitEdits, AConfirmedCutOfMixedRateMediaTilesEachClipsMedia) {
  const std::vector<MixedRate> cases = {
      // 60p in 24p (a split edit with fades): the grids meet every 1/12 s.
      {"split_edits_60_in_24.fcpxml", {"talk"}, {{0, 33}, {40, 101}, {131, 250}, {277, 400}, {410, 480}}},
      // 100p in 30p with the conform off, overlays, captions and a title:
      // the grids meet every 1/10 s.
      {"rates_100_in_30.fcpxml", {"talk"}, {{0, 61}, {70, 131}, {140, 200}, {230, 362}, {400, 480}}},
      // 25p in 29.97p, a plain clip and one with a lead: the 1/25 s grid
      // meets the frames only every 40.04 s.
      {"rates_25_in_2997.fcpxml", {"plain", "lead"}, {{0, 101}, {110, 250}, {277, 480}, {500, 600}}, Rational(1, 25)},
  };
  for (const MixedRate& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path source = fx(c.file);
    const Timeline before(source);
    const fs::path review = file(std::string("mixed/review/") + c.file);
    const ToolRun marked = run({"--source-xml", source.string(), "--output-xml", review.string(), "--mode",
                                "marker_only", "--analysis-json", analysis(before, c.kept, "silence").string()});
    ASSERT_EQ(marked.result.exit_code, 0) << marked.result.err;
    const fs::path ticked = file(std::string("mixed/ticked/") + c.file);
    tick_every_marker(review, ticked);
    const fs::path out = file(std::string("mixed/confirmed/") + c.file);
    const ToolRun r = run({"--source-xml", ticked.string(), "--output-xml", out.string(), "--mode", "confirmed_cut"});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_editor_ready(out, source, "Rates", "quillomark");

    const Timeline after(out);
    bool moved = false;
    for (const std::string& element : c.elements) {
      SCOPED_TRACE(element);
      const std::vector<MediaPiece> whole = media_pieces(before, element);
      ASSERT_EQ(whole.size(), 1u);
      const std::vector<Rational> asked = asked_splits(Timeline(ticked), element);
      const std::vector<MediaPiece> got = media_pieces(after, element);
      ASSERT_FALSE(asked.empty());
      ASSERT_EQ(got.size(), asked.size() + 1);
      // Picture and sound begin where the clip's do.
      EXPECT_EQ(got.front().picture.start, whole[0].picture.start);
      ASSERT_TRUE(whole[0].sound && got.front().sound && got.back().sound);
      EXPECT_EQ(got.front().sound->start, whole[0].sound->start);
      EXPECT_EQ(got.back().sound->end, whole[0].sound->end);
      for (std::size_t k = 1; k < got.size(); ++k) {
        SCOPED_TRACE("split " + std::to_string(k));
        EXPECT_EQ(got[k].placed.start, got[k - 1].placed.end);
        ASSERT_TRUE(got[k].sound);
        // No stretch of sound heard twice, none skipped.
        EXPECT_EQ(got[k].sound->start, got[k - 1].sound->end);
        const Rational split = got[k].sound->start;
        if (c.splits_stay) {
          EXPECT_EQ(split, asked[k - 1]);
          // The picture starts on the grid, as near the split as it holds.
          EXPECT_TRUE(on_grid(got[k].picture.start, *c.splits_stay)) << got[k].picture.start;
          EXPECT_LE(core::abs(got[k].picture.start - split), *c.splits_stay / Rational(2));
        } else {
          // No frame shown twice, none skipped.
          EXPECT_EQ(got[k].picture.start, got[k - 1].picture.end);
          EXPECT_EQ(got[k].picture.start, split);
          EXPECT_LE(core::abs(split - asked[k - 1]), Rational(2) * before.frame);
          moved = moved || split != asked[k - 1];
        }
      }
      if (!c.splits_stay) {
        EXPECT_EQ(got.back().picture.end, whole[0].picture.end);
      }
    }
    if (!c.splits_stay) {
      EXPECT_TRUE(moved) << "no split needed moving: the case does not reach the grid";
    }
  }
}

// The cuts that remove silences, on mixed-rate media: two kept ranges that
// meet on one clip make pieces that tile its media there, and the last
// range's start, which the grid moves a frame later, takes its picture a
// frame past the clip's end while its sound stays inside what the clip
// played. Each segment's subtitle marker stays where its segment begins
// on the new timeline, on the piece that shows that frame.
TEST_F(SplitEdits, MixedRateCutsTileWhereKeptRangesMeetAndKeepSoundInsideTheClip) {
  struct Case {
    const char* file;
    FrameSpans kept;
  } cases[] = {
      {"split_edits_60_in_24.fcpxml", {{0, 101}, {101, 250}, {275, 480}}},
      {"rates_60_in_24.fcpxml", {{0, 101}, {101, 250}, {275, 480}}},
      {"rates_100_in_30.fcpxml", {{0, 101}, {101, 202}, {202, 310}, {350, 480}}},
  };
  struct Mode {
    const char* name;
    std::vector<std::string> args;  // the analysis comes after
    const char* type;
  } modes[] = {
      {"auto_cut", {}, "silence"},
      {"smart_cut", {"--mode", "smart_cut", "--subtitles"}, "smart_cut"},
      {"unified", {"--mode", "unified", "--apply-silence-cut"}, "silence"},
  };
  for (const Case& c : cases) {
    const fs::path source = fx(c.file);
    const Timeline before(source);
    const MediaPiece whole = media_pieces(before, "talk").at(0);
    ASSERT_TRUE(whole.sound);
    for (const Mode& mode : modes) {
      SCOPED_TRACE(std::string(c.file) + " " + mode.name);
      const fs::path out = file(std::string("mixed/cut/") + mode.name + "_" + c.file);
      std::vector<std::string> args = {"--source-xml", source.string(), "--output-xml", out.string()};
      args.insert(args.end(), mode.args.begin(), mode.args.end());
      args.insert(args.end(), {"--analysis-json", analysis(before, c.kept, mode.type).string()});
      const ToolRun r = run(args);
      ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
      expect_editor_ready(out, source, "Rates", "quillomark");

      const Timeline after(out);
      const std::vector<MediaPiece> got = media_pieces(after, "talk");
      ASSERT_EQ(got.size(), c.kept.size());
      std::vector<Rational> segment_starts, subtitle_markers;
      Rational laid;
      for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE("piece " + std::to_string(k + 1));
        segment_starts.push_back(laid);
        laid += Rational(c.kept[k].end - c.kept[k].start) * before.frame;
        ASSERT_TRUE(got[k].sound);
        EXPECT_GE(got[k].sound->start, whole.sound->start) << "sound the clip never played";
        EXPECT_LE(got[k].sound->end, whole.sound->end) << "sound the clip never played";
        if (k > 0 && c.kept[k].start == c.kept[k - 1].end) {
          EXPECT_EQ(got[k].picture.start, got[k - 1].picture.end) << "frame shown twice or skipped";
          EXPECT_EQ(got[k].sound->start, got[k - 1].sound->end) << "sound heard twice or skipped";
        }
        for (const xmlNode* m : children(got[k].elem, "chapter-marker")) {
          const Rational at = t(core::get_attr(m, "start"));
          EXPECT_GE(at, got[k].picture.start);
          EXPECT_LT(at, got[k].picture.end);
          subtitle_markers.push_back(got[k].placed.start + (at - got[k].picture.start));
        }
      }
      EXPECT_EQ(got.back().placed.end, laid);
      // The last piece really was moved outward, and its sound was not.
      EXPECT_GT(got.back().picture.end, whole.picture.end);
      EXPECT_EQ(got.back().sound->end, whole.sound->end);
      if (std::string(mode.name) == "smart_cut") {
        EXPECT_EQ(subtitle_markers, segment_starts);
      }
    }
  }
}

}  // namespace
}  // namespace split_edits
}  // namespace quillomark::fcpxml_injector::tooltest
