// The sound of a cut. Clips whose sound runs before their picture (a J
// cut), after it (an L cut) or stops inside it, and fades wherever the
// editor keeps them (in the clip's own audio adjustments, in its audio
// components: an asset clip's channels, a multicam's audio angle, a
// synchronised clip's source, trimmed to a range of their own or not, and
// in the audio a compound clip holds), on an asset-clip, a multicam clip,
// compound clips (one holding its audio directly, one with its audio
// connected to its video) and clips, compound and synchronised, connected
// to a clip, through the automatic cuts, the unified run and the review's
// confirmed cut; and one storyline whose media runs at another rate,
// where the clip-start grid moves the pieces' starts. Each piece's sound
// is read where it plays, in exact fractions, and carried back to the
// source timeline through the kept ranges: no second of a clip's sound
// may play twice or fall outside the clip's sound, together they must be
// the kept part of it, what a compound or synchronised clip holds must
// play its media there as in the source, and only the pieces at the edges
// of each sound may fade it.
// On mixed-rate media the pieces are also read in the clip's own time:
// pieces that meet must tile its media, picture and sound, where the two
// grids share a time near the split; everywhere each piece's sound must
// stay with its picture, and a split edit's must stay inside the clip's.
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
  std::vector<TimeSpan> sound;     // its pieces' sound, joined where they follow each other
  std::vector<std::string> fades;  // "<sound> in|out <frame>", sorted: where each fade is heard
  // For an element that plays what it holds: the held media's time less
  // the source timeline's, for each stretch it plays (sorted, distinct).
  std::vector<Rational> lags;
  int picture_only = 0;  // pieces set to play no sound

  bool operator==(const Heard&) const = default;
};
void PrintTo(const Heard& h, std::ostream* os) {
  *os << "sound";
  for (const TimeSpan& s : h.sound) *os << " [" << s.start << ", " << s.end << ")";
  *os << "; fades";
  for (const std::string& f : h.fades) *os << " {" << f << "}";
  *os << "; lags";
  for (const Rational& r : h.lags) *os << " " << r;
  *os << "; picture only " << h.picture_only;
}

// The same in sequence frames of the source, for the tables. A fade's
// sound is "" for the element's own adjustments, "ch <srcCh>" or
// "role <role>" for an audio component, "audio <name>" for audio it holds.
struct HeardFrames {
  FrameSpans sound;
  std::vector<std::string> fades;
  int picture_only = 0;
};

// A cut that removes silences: what it is given before the analysis, and
// the analysis's type.
struct SilenceCut {
  const char* name;
  std::vector<std::string> args;
  const char* type;
};

// The three, the Smart Cut placing its subtitle markers.
const std::vector<SilenceCut> SILENCE_CUTS = {
    {"auto_cut", {}, "silence"},
    {"smart_cut", {"--mode", "smart_cut", "--subtitles"}, "smart_cut"},
    {"unified", {"--mode", "unified", "--apply-silence-cut"}, "silence"},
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
         {"talk A", {{{0, 40}, {60, 125}}, {"in 0", "out 125"}}},
         // The lead goes with the piece that starts the picture.
         {"talk B", {{{75, 110}, {130, 180}, {195, 250}}, {"in 75", "out 250"}}},
         // Its first frame was cut: no fade in; its tail stays with the
         // last piece.
         {"broll E", {{{130, 180}, {195, 225}}, {"out 225"}}},
         {"wrapped C", {{{275, 290}, {320, 350}}, {"in 275", "out 350"}}},
         // Two pieces lie outside its sound and say so; the edges of its
         // sound were cut, and its fades with them.
         {"cutaway D", {{{410, 440}}, {}, 2}},
     }},
    // 60 fps media in 24p with the rate conform off: the second piece
    // starts a frame late, the third a frame early. The sound starts half
    // a second into the picture and runs half a second past it.
    {"split_edits_60_in_24.fcpxml",
     "Rates",
     {"talk"},
     {{0, 101}, {131, 250}, {277, 480}},
     {{"talk", {{{12, 101}, {131, 250}, {277, 492}}, {"in 12", "out 492"}}}}},
    // Two kept ranges meet at a frame the clip-start grid does not hold:
    // the split moves a frame and the two pieces still meet.
    {"split_edits_60_in_24.fcpxml",
     "Rates",
     {"talk"},
     {{0, 101}, {101, 250}, {277, 480}},
     {{"talk", {{{12, 250}, {277, 492}}, {"in 12", "out 492"}}}}},
    // chan A (asset-clip, [0, 500)): fades on its channels, a level of its
    // own; music F on it, [50, 450), fades on its channels. multi B
    // (multicam, [500, 1000)): fades on its audio angle's role, in its
    // level and in an effect's parameter that keeps its value. ranged C
    // (asset-clip, [1000, 1500)): channel 1 trimmed to [1050, 1350), with
    // fades and a mute; channel 2 whole, its pan fading. box D (compound
    // clip, [1500, 2000)): its sound, audio it holds itself with fades of
    // its own, from 1475 to 2025. box E (compound clip, [2000, 2250)): its
    // sound, audio connected to its video, from 1975. host G (asset-clip,
    // [2250, 2750)) holds conn H (compound clip, [2300, 2550), sound
    // [2275, 2575)) and sync I (synchronised clip, [2500, 2650), sound
    // [2475, 2675), fades on its source's role).
    {"component_fades_25.fcpxml",
     "Fades",
     {"chan A", "music F", "multi B", "ranged C", "box D", "box E", "host G", "conn H", "sync I"},
     {{0, 150},
      {180, 340},
      {370, 650},
      {700, 1120},
      {1150, 1400},
      {1420, 1560},
      {1590, 1900},
      {1930, 2100},
      {2130, 2330},
      {2360, 2520},
      {2540, 2750}},
     {
         {"chan A", {{{0, 150}, {180, 340}, {370, 500}}, {"ch 1, 2 in 0", "ch 1, 2 out 500"}}},
         {"music F", {{{50, 150}, {180, 340}, {370, 450}}, {"ch 1, 2 in 50", "ch 1, 2 out 450"}}},
         {"multi B",
          {{{500, 650}, {700, 1000}},
           {"role dialogue.dialogue-1 in 500", "role dialogue.dialogue-1 in 500", "role dialogue.dialogue-1 out 1000",
            "role dialogue.dialogue-1 out 1000"}}},
         // Channel 1 fades where its own range begins and ends.
         {"ranged C",
          {{{1000, 1120}, {1150, 1400}, {1420, 1500}},
           {"ch 1 in 1050", "ch 1 out 1350", "ch 2 in 1000", "ch 2 out 1500"}}},
         // The lead and the tail play what the clip holds.
         {"box D",
          {{{1475, 1560}, {1590, 1900}, {1930, 2025}},
           {"audio box D sound in 1475", "audio box D sound out 2025", "in 1475", "out 2025"}}},
         {"box E", {{{1975, 2100}, {2130, 2250}}, {}}},
         {"host G", {{{2250, 2330}, {2360, 2520}, {2540, 2750}}, {}}},
         {"conn H", {{{2275, 2330}, {2360, 2520}, {2540, 2575}}, {}}},
         {"sync I",
          {{{2475, 2520}, {2540, 2675}}, {"role dialogue.dialogue-1 in 2475", "role dialogue.dialogue-1 out 2675"}}},
     }},
};

std::string frame_text(const Rational& at, const Rational& frame) {
  const Rational frames = at / frame;
  return frames.is_integer() ? frames.to_string() : "(" + at.to_string() + "s)";
}

Heard in_seconds(const HeardFrames& f, const Rational& frame) {
  Heard h;
  for (const auto& [s, e] : f.sound) h.sound.push_back({Rational(s) * frame, Rational(e) * frame});
  h.fades = f.fades;
  std::sort(h.fades.begin(), h.fades.end());
  h.picture_only = f.picture_only;
  return h;
}

// The adjustments that shape a sound, as the editor writes them.
bool is_audio_adjustment(const xmlNode* n) {
  static const std::vector<std::string> TAGS = {"adjust-volume",         "adjust-panner",         "adjust-loudness",
                                                "adjust-noiseReduction", "adjust-humReduction",   "adjust-EQ",
                                                "adjust-matchEQ",        "adjust-voiceIsolation", "filter-audio"};
  return std::find(TAGS.begin(), TAGS.end(), std::string(core::node_name(n))) != TAGS.end();
}

// How many fades of `tag` the audio adjustments of `holder` carry.
int fades(const xmlNode* holder, const char* tag) {
  int n = 0;
  for (const xmlNode* a : core::child_elements(holder))
    if (is_audio_adjustment(a)) n += static_cast<int>(core::descendants(a, tag).size());
  return n;
}

// An item's audio components, each with the name its fades are listed
// under.
std::vector<std::pair<std::string, const xmlNode*>> components(const xmlNode* item) {
  std::vector<std::pair<std::string, const xmlNode*>> out;
  for (const xmlNode* c : core::child_elements(item)) {
    if (core::is_element(c, "audio-channel-source")) out.emplace_back("ch " + attr(c, "srcCh"), c);
    if (core::is_element(c, "audio-role-source")) out.emplace_back("role " + attr(c, "role"), c);
    if (core::is_element(c, "mc-source") || core::is_element(c, "sync-source"))
      for (const xmlNode* r : children(c, "audio-role-source")) out.emplace_back("role " + attr(r, "role"), r);
  }
  return out;
}

// What an item's level, pan, effects and mutes say, its own and its
// components', fades left out: every piece keeps it. An adjustment that
// says nothing but its defaults (no attribute, value or keyframe) is left
// out too: its absence says the same.
std::string levels(const xmlNode* item) {
  std::string out;
  const auto say = [&](const std::string& name, const xmlNode* holder) {
    for (const xmlNode* a : core::child_elements(holder)) {
      if (core::is_element(a, "mute")) {
        out += name + " mute " + attr(a, "start") + "+" + attr(a, "duration") + " " +
               std::to_string(children(a, "fadeIn").size()) + std::to_string(children(a, "fadeOut").size()) + ";";
        continue;
      }
      if (!is_audio_adjustment(a)) continue;
      std::string said;
      for (const std::string& k : core::attr_names(a)) said += " " + k + "=" + attr(a, k);
      for (const xmlNode* p : core::descendants(a, "param"))
        if (core::get_attr(p, "value")) said += " " + attr(p, "name") + "=" + attr(p, "value");
      for (const xmlNode* k : core::descendants(a, "keyframe")) said += " " + attr(k, "time") + ":" + attr(k, "value");
      if (!said.empty()) out += name + " " + std::string(core::node_name(a)) + said + ";";
    }
  };
  say("", item);
  for (const auto& [name, c] : components(item)) say(name, c);
  return out;
}

// The element a piece was cut from: its name, or its name and a suffix.
std::optional<std::string> element_of(const std::string& name, const std::vector<std::string>& elements) {
  for (const std::string& e : elements)
    if (name == e || name.rfind(e + "_", 0) == 0) return e;
  return std::nullopt;
}

// A stretch of the timeline where some sound plays; `lag` is the media
// time less the timeline's there, for media an item holds.
struct Played {
  TimeSpan span;
  std::optional<Rational> lag;
};

std::optional<TimeSpan> overlap(const TimeSpan& a, const TimeSpan& b) {
  const TimeSpan s{std::max(a.start, b.start), std::min(a.end, b.end)};
  if (s.end <= s.start) return std::nullopt;
  return s;
}

// A fade heard at a place on the timeline.
struct FadeAt {
  std::string sound;
  bool in;
  Rational at;
};

// One piece (or, in the source, one element) and what it plays.
struct PieceSound {
  std::string element;
  TimeSpan picture;               // where its picture plays
  std::optional<TimeSpan> sound;  // its own sound: none when it plays its picture alone
  bool written = false;           // it has audioStart or audioDuration
  std::vector<Played> played;     // where it is heard
  std::vector<FadeAt> fades;
  std::string levels;
};

// Where the audio an item holds plays (the item's own time 0 plays at
// `origin`), and the fades of each: its audio, audio connected to its
// video or gaps, the clips of its story, one level of nesting deep.
void held_audio(const xmlNode* item, const Rational& origin, std::vector<Played>& out, std::vector<FadeAt>& fades_out,
                const std::optional<TimeSpan>& within) {
  const auto add = [&](const xmlNode* a, const Rational& at, const std::string& label) {
    const TimeSpan span{at, at + t(core::get_attr(a, "duration"))};
    const auto heard = within ? overlap(span, *within) : std::optional<TimeSpan>(span);
    if (!heard) return;
    out.push_back({*heard, t(core::get_attr(a, "start")) - at});
    for (int i = 0; i < fades(a, "fadeIn"); ++i) fades_out.push_back({label, true, heard->start});
    for (int i = 0; i < fades(a, "fadeOut"); ++i) fades_out.push_back({label, false, heard->end});
  };
  for (const xmlNode* c : core::child_elements(item)) {
    const Rational at = origin + t(core::get_attr(c, "offset"));
    if (core::is_element(c, "audio")) add(c, at, "audio " + attr(c, "name"));
    else if (core::is_element(c, "asset-clip") && !core::get_attr(c, "lane")) add(c, at, "clip " + attr(c, "name"));
    else if (core::is_element(c, "video") || core::is_element(c, "gap"))
      for (const xmlNode* a : children(c, "audio"))
        add(a, at - t(core::get_attr(c, "start")) + t(core::get_attr(a, "offset")), "audio " + attr(a, "name"));
  }
}

// Every storyline clip and every item connected to one, where its picture
// and its sound play. An item's own time `start` (0 without one) shows at
// its first frame. A compound or
// synchronised clip plays what it holds, within its own sound.
std::vector<PieceSound> pieces(const Timeline& tl, const std::vector<std::string>& elements) {
  std::vector<PieceSound> out;
  const auto add = [&](const xmlNode* item, const Rational& at) {
    const auto element = element_of(attr(item, "name"), elements);
    if (!element) return;
    const Rational own = t(core::get_attr(item, "start"));
    const Rational length = t(core::get_attr(item, "duration"));
    PieceSound p{*element, {at, at + length}};
    p.written = core::get_attr(item, "audioStart") || core::get_attr(item, "audioDuration");
    p.levels = levels(item);
    if (attr(item, "srcEnable") == "video") {
      out.push_back(std::move(p));
      return;
    }
    const Rational from = core::get_attr(item, "audioStart") ? t(core::get_attr(item, "audioStart")) : own;
    const Rational len = core::get_attr(item, "audioDuration") ? t(core::get_attr(item, "audioDuration")) : length;
    const TimeSpan sound{at + (from - own), at + (from - own) + len};
    p.sound = sound;
    const bool holds = core::is_element(item, "clip") || core::is_element(item, "sync-clip");
    if (holds) held_audio(item, at - own, p.played, p.fades, sound);
    else p.played.push_back({sound, std::nullopt});
    const auto fade = [&](const std::string& label, const xmlNode* holder, const TimeSpan& span) {
      for (int i = 0; i < fades(holder, "fadeIn"); ++i) p.fades.push_back({label, true, span.start});
      for (int i = 0; i < fades(holder, "fadeOut"); ++i) p.fades.push_back({label, false, span.end});
    };
    fade("", item, sound);
    for (const auto& [label, c] : components(item)) {
      // A component trimmed to a range of the item's own time sounds
      // there only.
      TimeSpan range = sound;
      if (core::get_attr(c, "start")) range.start = at + (t(core::get_attr(c, "start")) - own);
      if (core::get_attr(c, "duration")) range.end = range.start + t(core::get_attr(c, "duration"));
      fade(label, c, overlap(sound, range).value_or(sound));
    }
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
      EXPECT_TRUE(p.fades.empty());
      continue;
    }
    const Rational back = kept ? source_time(p.picture.start, *kept, tl.frame) - p.picture.start : Rational();
    for (const Played& s : p.played) {
      sounds[p.element].push_back({s.span.start + back, s.span.end + back});
      if (s.lag) h.lags.push_back(*s.lag - back);
    }
    for (const FadeAt& f : p.fades)
      h.fades.push_back((f.sound.empty() ? "" : f.sound + " ") + (f.in ? "in " : "out ") +
                        frame_text(f.at + back, tl.frame));
  }
  for (auto& [element, list] : sounds) {
    SCOPED_TRACE(element);
    out[element].sound = joined_spans(std::move(list), "sound played twice");
  }
  for (auto& [element, h] : out) {
    std::sort(h.fades.begin(), h.fades.end());
    std::sort(h.lags.begin(), h.lags.end());
    h.lags.erase(std::unique(h.lags.begin(), h.lags.end()), h.lags.end());
  }
  return out;
}

// Each piece keeps its element's levels, pans, effects' values, keyframes
// and mutes.
void expect_levels_kept(const Timeline& before, const Timeline& after, const std::vector<std::string>& elements) {
  std::map<std::string, std::string> original;
  for (const PieceSound& p : pieces(before, elements)) original[p.element] = p.levels;
  for (const PieceSound& p : pieces(after, elements)) EXPECT_EQ(p.levels, original[p.element]) << p.element;
}

// What no export has: a time below zero anywhere in the storyline, a
// parameter that says nothing (no value, keyframe, fade or parameter), or
// an audio adjustment with neither an attribute nor a parameter.
void expect_export_shapes(const Timeline& tl) {
  for (const xmlNode* n : core::descendants(tl.spine)) {
    for (const char* name : {"offset", "start", "duration", "audioStart", "audioDuration", "time"})
      if (const auto text = core::get_attr(n, name)) {
        EXPECT_GE(t(text), Rational()) << core::node_name(n) << " " << attr(n, "name") << " " << name << "=" << *text;
      }
    if (is_audio_adjustment(n)) {
      EXPECT_FALSE(core::attr_names(n).empty() && core::child_elements(n).empty())
          << "an empty " << core::node_name(n) << " in " << core::node_name(n->parent) << " "
          << attr(n->parent, "name");
    }
    if (!core::is_element(n, "param") || !core::child_elements(n).empty()) continue;
    bool says = false;
    for (const std::string& k : core::attr_names(n)) says = says || (k != "name" && k != "key");
    EXPECT_TRUE(says) << "an empty parameter " << attr(n, "name") << " in " << core::node_name(n->parent);
  }
}

class SplitEdits : public ToolTest {
 protected:
  ToolRun run(const std::vector<std::string>& args) const { return run_injector(args, home()); }

  // `source` cut to `kept` by an automatic cut (`args`, then the analysis
  // of `type`) into `out`.
  // The cut of `source` to `kept` into `out`; its run in `ran` when asked.
  void cut(const fs::path& source, const Timeline& before, const FrameSpans& kept, const std::vector<std::string>& args,
           const std::string& type, const fs::path& out, const char* project, ToolRun* ran = nullptr) const {
    std::vector<std::string> all = {"--source-xml", source.string(), "--output-xml", out.string()};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--analysis-json", analysis(before, kept, type).string()});
    const ToolRun r = run(all);
    if (ran) *ran = r;
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_editor_ready(out, source, project, "quillomark");
  }

  // The review of `source`: its proposals to keep `kept`, every one ticked
  // (written to `ticked`), then the confirmed cut into `out`.
  void review(const fs::path& source, const Timeline& before, const FrameSpans& kept, const fs::path& ticked,
              const fs::path& out, const char* project) const {
    const fs::path marked = ticked.parent_path() / ("proposed_" + ticked.filename().string());
    const ToolRun m = run({"--source-xml", source.string(), "--output-xml", marked.string(), "--mode", "marker_only",
                           "--analysis-json", analysis(before, kept, "silence").string()});
    ASSERT_EQ(m.result.exit_code, 0) << m.result.err;
    tick_every_marker(marked, ticked);
    const ToolRun r = run({"--source-xml", ticked.string(), "--output-xml", out.string(), "--mode", "confirmed_cut"});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_editor_ready(out, source, project, "quillomark");
  }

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
  const SilenceCut modes[] = {
      {"auto_cut", {}, "silence"},
      {"smart_cut", {"--mode", "smart_cut"}, "smart_cut"},
      {"unified", {"--mode", "unified", "--apply-silence-cut"}, "silence"},
  };
  for (const Fixture& fixture : FIXTURES) {
    const fs::path source = fx(fixture.file);
    const Timeline before(source);
    EXPECT_EQ(testkit::fcpxml_dtd_errors(source, before.version()), "") << fixture.file;
    for (const SilenceCut& mode : modes) {
      SCOPED_TRACE(std::string(fixture.file) + " " + mode.name);
      const fs::path out = file(std::string("cut/") + mode.name + "_" + fixture.file);
      ASSERT_NO_FATAL_FAILURE(cut(source, before, fixture.kept, mode.args, mode.type, out, fixture.project));

      const Timeline after(out);
      const std::map<std::string, Heard> got = heard(after, fixture.elements, fixture.kept);
      const std::map<std::string, Heard> whole = heard(before, fixture.elements, std::nullopt);
      for (const std::string& element : fixture.elements) {
        SCOPED_TRACE(element);
        const auto it = got.find(element);
        ASSERT_NE(it, got.end());
        Heard expected = in_seconds(fixture.after_cut.at(element), before.frame);
        // What it holds plays the media the source played there.
        expected.lags = whole.at(element).lags;
        EXPECT_EQ(it->second, expected);
        // Nothing the element did not play.
        ASSERT_EQ(whole.at(element).sound.size(), 1u);
        const TimeSpan& all = whole.at(element).sound.front();
        for (const TimeSpan& s : it->second.sound) {
          EXPECT_GE(s.start, all.start);
          EXPECT_LE(s.end, all.end);
        }
      }
      expect_levels_kept(before, after, fixture.elements);
      expect_export_shapes(after);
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
    const fs::path ticked = file(std::string("ticked/") + fixture.file);
    const fs::path out = file(std::string("confirmed/") + fixture.file);
    ASSERT_NO_FATAL_FAILURE(review(source, before, fixture.kept, ticked, out, fixture.project));

    const Timeline after(out);
    // The clips really were split.
    EXPECT_GT(after.clips().size(), before.clips().size());
    // A piece split off where the clip played no sound says so; the sound
    // itself is what the source played.
    std::map<std::string, Heard> got = heard(after, fixture.elements, std::nullopt);
    for (auto& [element, h] : got) h.picture_only = 0;
    EXPECT_EQ(got, heard(before, fixture.elements, std::nullopt));
    expect_levels_kept(before, after, fixture.elements);
    expect_export_shapes(after);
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
  // frames near the splits: the splits stay right after their markers, and
  // each piece's picture and sound start together where the grid puts them.
  std::optional<Rational> splits_stay;
};

// A time `at` of the element's own time as its clip entry counts it, in
// whole frames from its start rounded to a frame: where the clip-start
// grid is taken from.
Rational counted_in_frames(const Rational& at, const MediaPiece& whole, const Rational& frame) {
  return at - (whole.picture.start - core::round_half_even(whole.picture.start / frame) * frame);
}

// Whether the element says nothing of its sound: it plays as its picture.
bool plays_its_picture(const MediaPiece& p) {
  return !core::get_attr(p.elem, "audioStart") && !core::get_attr(p.elem, "audioDuration");
}

// A confirmed cut removes nothing: on mixed-rate media each clip's pieces
// still play its media once, picture and sound, from its first frame to
// its last. A split moves by at most two frames from right after its
// marker, onto a time both grids hold. Where the grids share none, the
// split stays and each piece's picture starts on the grid point nearest
// to it, its sound with it: a clip without a split edit says nothing of
// its sound on any piece, and a J cut's lead stays on its first piece.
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
    const fs::path ticked = file(std::string("mixed/ticked/") + c.file);
    const fs::path out = file(std::string("mixed/confirmed/") + c.file);
    ASSERT_NO_FATAL_FAILURE(review(source, before, c.kept, ticked, out, "Rates"));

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
      for (std::size_t k = 1; k < got.size(); ++k) {
        SCOPED_TRACE("split " + std::to_string(k));
        EXPECT_EQ(got[k].placed.start, got[k - 1].placed.end);
        ASSERT_TRUE(got[k].sound);
        if (c.splits_stay) {
          const Rational& grid = *c.splits_stay;
          // The split stays where it was asked on the timeline.
          EXPECT_EQ(got[k].placed.start, whole[0].placed.start + (asked[k - 1] - whole[0].picture.start));
          // The picture starts on the grid, as near the split as it holds
          // (counted as the clip entry counts, from the clip's start rounded
          // to a frame), and the sound with it.
          EXPECT_TRUE(on_grid(got[k].picture.start, grid)) << got[k].picture.start;
          EXPECT_LE(core::abs(got[k].picture.start - counted_in_frames(asked[k - 1], whole[0], before.frame)),
                    grid / Rational(2));
          EXPECT_EQ(got[k].sound->start, got[k].picture.start);
          if (plays_its_picture(whole[0])) {
            EXPECT_TRUE(plays_its_picture(got[k]));
          }
        } else {
          // No frame shown twice, none skipped; no stretch of sound heard
          // twice, none skipped.
          EXPECT_EQ(got[k].sound->start, got[k - 1].sound->end);
          const Rational split = got[k].sound->start;
          EXPECT_EQ(got[k].picture.start, got[k - 1].picture.end);
          EXPECT_EQ(got[k].picture.start, split);
          EXPECT_LE(core::abs(split - asked[k - 1]), Rational(2) * before.frame);
          moved = moved || split != asked[k - 1];
        }
      }
      if (c.splits_stay) {
        EXPECT_TRUE(!plays_its_picture(whole[0]) || plays_its_picture(got.front()));
      } else {
        EXPECT_EQ(got.back().picture.end, whole[0].picture.end);
        EXPECT_EQ(got.back().sound->end, whole[0].sound->end);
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
// frame past the clip's end. A clip without a split edit plays its sound
// with that picture, saying nothing of its sound on any piece; a split
// edit's sound stays inside what the clip played. Each segment's subtitle
// marker stays where its segment begins on the new timeline, on the piece
// that shows that frame.
TEST_F(SplitEdits, MixedRateCutsTileWhereKeptRangesMeetAndKeepSoundWithItsPicture) {
  struct Case {
    const char* file;
    FrameSpans kept;
  } cases[] = {
      {"split_edits_60_in_24.fcpxml", {{0, 101}, {101, 250}, {275, 480}}},
      {"rates_60_in_24.fcpxml", {{0, 101}, {101, 250}, {275, 480}}},
      {"rates_100_in_30.fcpxml", {{0, 101}, {101, 202}, {202, 310}, {350, 480}}},
  };
  for (const Case& c : cases) {
    const fs::path source = fx(c.file);
    const Timeline before(source);
    const MediaPiece whole = media_pieces(before, "talk").at(0);
    ASSERT_TRUE(whole.sound);
    for (const SilenceCut& mode : SILENCE_CUTS) {
      SCOPED_TRACE(std::string(c.file) + " " + mode.name);
      const fs::path out = file(std::string("mixed/cut/") + mode.name + "_" + c.file);
      ASSERT_NO_FATAL_FAILURE(cut(source, before, c.kept, mode.args, mode.type, out, "Rates"));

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
        if (plays_its_picture(whole)) {
          EXPECT_TRUE(plays_its_picture(got[k]));
        } else {
          EXPECT_GE(got[k].sound->start, whole.sound->start) << "sound the clip never played";
          EXPECT_LE(got[k].sound->end, whole.sound->end) << "sound the clip never played";
        }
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
      // The last piece really was moved outward; the sound of a split edit
      // was not.
      EXPECT_GT(got.back().picture.end, whole.picture.end);
      EXPECT_EQ(got.back().sound->end, plays_its_picture(whole) ? got.back().picture.end : whole.sound->end);
      if (std::string(mode.name) == "smart_cut") {
        EXPECT_EQ(subtitle_markers, segment_starts);
      }
    }
  }
}

// Media of the 1001 family in a sequence of the 1000 family, where the
// clip-start grid is coarse (23.976 fps in 25p with the rate conform off:
// 2.002 s; 29.97 fps in 24p: 0.834 s): no split of either cut lies on a
// time both grids hold. Every piece, those of touching kept ranges and of
// a confirmed cut's splits included, starts on the grid point nearest to
// where it was asked and plays its sound with its picture, saying nothing
// of its sound; audio_synth mixes such a result instead of falling back.
TEST_F(SplitEdits, MixedRateCrossingsPlayEachPiecesSoundWithItsPicture) {
  const struct {
    const char* file;
    const char* media_url;
    Rational grid;
  } cases[] = {
      {"rates_2398_in_25.fcpxml", "file:///Volumes/Media/talk2398.mov", Rational(1001, 500)},
      {"rates_2997_in_24.fcpxml", "file:///Volumes/Media/talk2997.mov", Rational(1001, 1200)},
  };
  // Two clips of 10 s each (250 or 240 frames); the review's proposals
  // leave a little between the ranges, the automatic cut's ranges touch
  // (one across the two clips).
  const FrameSpans proposed = {{0, 101}, {110, 180}, {200, 320}, {330, 420}, {440, 470}};
  const FrameSpans touching = {{0, 101}, {101, 180}, {180, 320}, {320, 420}, {440, 470}};
  const fs::path media = file("talk.wav");
  testkit::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=60", media.string()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path source = file(std::string("crossing/") + c.file);
    fs::create_directories(source.parent_path());
    testkit::write_text(source, replaced(testkit::read_text(fx(c.file)), {{c.media_url, testkit::file_uri(media)}}));
    const Timeline before(source);
    EXPECT_EQ(testkit::fcpxml_dtd_errors(source, before.version()), "");
    const fs::path confirmed = file(std::string("crossing/confirmed/") + c.file);
    ASSERT_NO_FATAL_FAILURE(
        review(source, before, proposed, file(std::string("crossing/ticked/") + c.file), confirmed, "Rates"));
    const fs::path cut_out = file(std::string("crossing/auto_cut/") + c.file);
    ASSERT_NO_FATAL_FAILURE(cut(source, before, touching, {}, "silence", cut_out, "Rates"));

    const struct {
      fs::path out;
      std::optional<FrameSpans> kept;  // none: nothing removed
    } results[] = {{confirmed, std::nullopt}, {cut_out, touching}};
    for (const auto& r : results) {
      SCOPED_TRACE(r.out.parent_path().filename().string());
      const Timeline after(r.out);
      std::size_t pieces = 0;
      for (const std::string element : {"first", "second"}) {
        SCOPED_TRACE(element);
        const MediaPiece whole = media_pieces(before, element).at(0);
        for (const MediaPiece& p : media_pieces(after, element)) {
          ++pieces;
          SCOPED_TRACE(p.placed.start.to_string());
          // Where the piece was asked to start in the clip's own time.
          const Rational from = r.kept ? source_time(p.placed.start, *r.kept, after.frame) : p.placed.start;
          const Rational asked = whole.picture.start + (from - whole.placed.start);
          EXPECT_TRUE(on_grid(p.picture.start, c.grid)) << p.picture.start;
          EXPECT_LE(core::abs(p.picture.start - counted_in_frames(asked, whole, before.frame)), c.grid / Rational(2));
          EXPECT_TRUE(plays_its_picture(p));
          ASSERT_TRUE(p.sound);
          EXPECT_EQ(*p.sound, p.picture);
        }
      }
      EXPECT_EQ(pieces, r.kept ? 6u : 7u);
      const core::ProcessResult mix = ToolTest::run("audio_synth", {r.out.string(), file("mix.wav").string()});
      EXPECT_EQ(mix.exit_code, 0) << mix.out << mix.err;
      EXPECT_EQ(mix.out.rfind("{\"fallback\": false, ", 0), 0u) << mix.out;
    }
  }
}

// `source` with a ticked marker (completed="1") at each of `frames` on the
// storyline clip `element`, each frame counted in the clip's own time
// from its start, written to `out`.
void tick_markers_at(const fs::path& source, const std::string& element, const std::vector<long long>& frames,
                     const fs::path& out) {
  core::XmlDocPtr doc = core::parse_xml_file(fs::exists(out) ? out : source);
  const Timeline tl(source);
  xmlNode* clip = nullptr;
  for (xmlNode* c : core::child_elements(core::first_descendant(core::root_element(doc.get()), "spine")))
    if (attr(c, "name") == element) clip = c;
  ASSERT_NE(clip, nullptr) << element;
  const Rational start = t(core::get_attr(clip, "start"));
  for (const long long f : frames) {
    core::XmlNodePtr m = core::new_element(doc.get(), "marker");
    core::set_attr(m.get(), "start", (start + Rational(f) * tl.frame).to_string() + "s");
    core::set_attr(m.get(), "duration", tl.frame.to_string() + "s");
    core::set_attr(m.get(), "value", "cut");
    core::set_attr(m.get(), "completed", "1");
    core::append_child(clip, std::move(m));
  }
  fs::create_directories(out.parent_path());
  core::save_fcpxml(doc.get(), out);
}

// How many pieces the run said it did not make.
std::size_t pieces_said_gone(const ToolRun& r) {
  std::size_t n = 0;
  for (const std::string& line : r.lines) n += line.rfind("[cut][warn] 두 분할이 한 이음점", 0) == 0;
  return n;
}

// Every frame of `whole` once, picture and sound: `got`'s pieces lie end
// to end on the timeline, none without a frame, each beginning in the
// clip's own time, picture and sound, exactly where the one before ends,
// from the clip's first moment to its last; each marker a piece carries
// lies on its own picture.
void expect_played_once(const MediaPiece& whole, const std::vector<MediaPiece>& got) {
  ASSERT_FALSE(got.empty());
  ASSERT_TRUE(whole.sound);
  Rational pictures, sounds;
  for (std::size_t k = 0; k < got.size(); ++k) {
    SCOPED_TRACE("piece " + std::to_string(k + 1) + " " + attr(got[k].elem, "name"));
    EXPECT_GT(got[k].picture.end, got[k].picture.start) << "a piece of no length";
    ASSERT_TRUE(got[k].sound);
    pictures += got[k].picture.end - got[k].picture.start;
    sounds += got[k].sound->end - got[k].sound->start;
    if (k > 0) {
      EXPECT_EQ(got[k].placed.start, got[k - 1].placed.end);
      EXPECT_EQ(got[k].picture.start, got[k - 1].picture.end) << "shown twice or skipped";
      EXPECT_EQ(got[k].sound->start, got[k - 1].sound->end) << "heard twice or skipped";
    }
    for (const xmlNode* m : children(got[k].elem, "chapter-marker")) {
      EXPECT_GE(t(core::get_attr(m, "start")), got[k].picture.start);
      EXPECT_LT(t(core::get_attr(m, "start")), got[k].picture.end);
    }
  }
  EXPECT_EQ(got.front().picture.start, whole.picture.start);
  EXPECT_EQ(got.back().picture.end, whole.picture.end) << "the clip's last frame";
  EXPECT_EQ(got.front().sound->start, whole.sound->start);
  EXPECT_EQ(got.back().sound->end, whole.sound->end);
  EXPECT_EQ(pictures, whole.picture.end - whole.picture.start);
  EXPECT_EQ(sounds, whole.sound->end - whole.sound->start);
}

// 60 fps media in 25p: the clip-start grid meets the frames every fifth
// frame, and two splits closer than that can both land on one such
// time. "talk" (frames [0, 300), its rate conform off) plays its sound
// with its picture; "lead" (frames [300, 500), conform on) is a J cut
// whose sound starts half a second before its picture. Two splits that
// land on one time make one join: the piece between them is not made,
// the run says so, and each clip still plays every frame of its picture
// and every moment of its sound once, in a confirmed cut and in the
// automatic cuts over kept ranges that touch.
TEST_F(SplitEdits, SplitsThatLandOnOneGridPointMakeOneJoin) {
  const fs::path source = fx("rates_60_in_25.fcpxml");
  const Timeline before(source);
  EXPECT_EQ(testkit::fcpxml_dtd_errors(source, before.version()), "");
  const std::vector<std::string> elements = {"talk", "lead"};
  std::map<std::string, MediaPiece> whole;
  for (const std::string& e : elements) whole.emplace(e, media_pieces(before, e).at(0));

  struct Ticked {
    const char* name;
    std::vector<long long> talk, lead;  // ticked frames in each clip's own time; each splits after its frame
    std::size_t gone;                   // pieces two splits leave without a frame
  } ticked[] = {
      // Splits at 8.12 s and 8.24 s: both land on 8.2 s.
      {"three_apart", {202, 205}, {}, 1},
      // Each three frames after the one before: the third lands where the
      // second went.
      {"chain", {100, 103, 106, 109}, {}, 1},
      // Right after the first frame (lands on the clip's start), two
      // frames before the last (lands on its end), and on the J cut with
      // the conform on: 1.92 s and 2.04 s land on 2 s.
      {"edges_and_lead", {0, 297}, {47, 50}, 3},
      // Three frames apart, but the grid takes them to two times (8.04 s
      // to 8 s, 8.16 s to 8.2 s).
      {"apart_on_the_grid", {200, 203}, {}, 0},
  };
  for (const Ticked& c : ticked) {
    SCOPED_TRACE(c.name);
    const fs::path in = file(std::string("one_join/ticked_") + c.name + ".fcpxml");
    ASSERT_NO_FATAL_FAILURE(tick_markers_at(source, "talk", c.talk, in));
    ASSERT_NO_FATAL_FAILURE(tick_markers_at(source, "lead", c.lead, in));
    const fs::path out = file(std::string("one_join/confirmed_") + c.name + ".fcpxml");
    const ToolRun r = run({"--source-xml", in.string(), "--output-xml", out.string(), "--mode", "confirmed_cut"});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_editor_ready(out, source, "Rates", "quillomark");
    const Timeline after(out);
    std::size_t pieces = 0;
    for (const std::string& e : elements) {
      SCOPED_TRACE(e);
      const std::vector<MediaPiece> got = media_pieces(after, e);
      pieces += got.size();
      expect_played_once(whole.at(e), got);
    }
    EXPECT_EQ(pieces + c.gone, c.talk.size() + c.lead.size() + 2);
    EXPECT_EQ(pieces_said_gone(r), c.gone) << r.result.err;
  }

  // Kept ranges that touch, in timeline frames: [203, 206) lies between
  // two splits that land on 8.2 s; [298, 300), talk's part of a range
  // running into lead, on talk's end; [348, 351) between two that land on
  // lead's 2 s.
  const FrameSpans touching = {{0, 203}, {203, 206}, {206, 298}, {298, 348}, {348, 351}, {351, 500}};
  for (const SilenceCut& mode : SILENCE_CUTS) {
    SCOPED_TRACE(mode.name);
    const fs::path out = file(std::string("one_join/") + mode.name + ".fcpxml");
    ToolRun r;
    ASSERT_NO_FATAL_FAILURE(cut(source, before, touching, mode.args, mode.type, out, "Rates", &r));
    const Timeline after(out);
    std::size_t pieces = 0, markers = 0;
    for (const std::string& e : elements) {
      SCOPED_TRACE(e);
      const std::vector<MediaPiece> got = media_pieces(after, e);
      pieces += got.size();
      expect_played_once(whole.at(e), got);
      for (const MediaPiece& p : got) markers += children(p.elem, "chapter-marker").size();
    }
    EXPECT_EQ(pieces + 3, touching.size() + 1);  // [298, 348) makes a piece on each clip
    EXPECT_EQ(pieces_said_gone(r), 3u) << r.result.err;
    // Each range's subtitle marker is on the piece that shows its first
    // frame, none lost with the pieces not made.
    if (std::string(mode.name) == "smart_cut") {
      EXPECT_EQ(markers, touching.size());
    }
  }
}

// Where frame `f` of the source timeline lands once a cut keeps `kept`
// (laid end to end); none when the cut removes it.
std::optional<long long> landing(const FrameSpans& kept, long long f) {
  long long before = 0;
  for (const FrameSpan& k : kept) {
    if (k.start <= f && f < k.end) return before + (f - k.start);
    before += k.end - k.start;
  }
  return std::nullopt;
}

// The pieces of a compound clip "hour" that starts at `own_start`, between
// the sequence's frames, at the start of a timeline cut to `kept`: laid
// end to end, each showing exactly its kept range of the clip's own time
// counted from that start (the first keeping the start as written), so
// pieces whose ranges touch meet exactly; each cutting what the clip holds
// (its video, its audio) at its own first moment and to its length. What
// each carries lands on the sequence's frames and inside the piece: the
// frame of the result it marks or begins at, by its name (a connected
// item) or value (a marker).
std::multimap<std::string, long long> expect_counted_from_own_start(const Timeline& after, const FrameSpans& kept,
                                                                    const Rational& own_start,
                                                                    const std::string& own_start_text) {
  std::multimap<std::string, long long> carried;
  const std::vector<xmlNode*> pieces = after.clips();
  EXPECT_EQ(pieces.size(), kept.size());
  Rational placed;
  for (std::size_t k = 0; k < std::min(pieces.size(), kept.size()); ++k) {
    const xmlNode* piece = pieces[k];
    SCOPED_TRACE(attr(piece, "name"));
    const Rational offset = t(core::get_attr(piece, "offset")) - after.tc_start;
    const Rational start = t(core::get_attr(piece, "start"));
    const Rational duration = t(core::get_attr(piece, "duration"));
    EXPECT_EQ(offset, placed);
    placed += duration;
    if (k == 0) {
      EXPECT_EQ(attr(piece, "start"), own_start_text) << "the first piece keeps the clip's start";
    }
    EXPECT_EQ(start, own_start + Rational(kept[k].start) * after.frame);
    EXPECT_EQ(start + duration, own_start + Rational(kept[k].end) * after.frame);
    if (k > 0 && kept[k].start == kept[k - 1].end) {
      EXPECT_EQ(start, t(core::get_attr(pieces[k - 1], "start")) + t(core::get_attr(pieces[k - 1], "duration")))
          << "played twice where the pieces meet";
    }
    std::size_t media = 0;
    for (const xmlNode* held : core::child_elements(piece)) {
      const bool marker = core::is_element(held, "marker") || core::is_element(held, "chapter-marker");
      if ((core::is_element(held, "video") || core::is_element(held, "audio")) && !core::get_attr(held, "lane")) {
        ++media;
        EXPECT_EQ(t(core::get_attr(held, "offset")), start) << attr(held, "name");
        EXPECT_EQ(t(core::get_attr(held, "duration")), duration) << attr(held, "name");
        EXPECT_EQ(t(core::get_attr(held, "start")), Rational(10) + (start - own_start)) << attr(held, "name");
      } else if (marker || core::get_attr(held, "lane")) {
        const std::string name = attr(held, marker ? "value" : "name");
        const Rational into = t(core::get_attr(held, marker ? "start" : "offset")) - start;
        EXPECT_GE(into, Rational()) << name;
        EXPECT_LT(into, duration) << name;
        carried.emplace(name, after.frames(offset + into));
      }
    }
    EXPECT_GE(media, 1u);
  }
  return carried;
}

// A compound clip whose own start lies between the sequence's frames: 25p
// media's hour, 3600 s, in 29.97p, where the nearest frame is 3599.9964 s,
// before what it holds (its video starts at 3600 s). Its pieces are
// counted from its own start: the first keeps it, so it opens on its
// video and not on 3.6 ms of nothing, and each later one begins a whole
// number of frames past it, so pieces that meet at frame 100 play every
// moment once (counted from the nearest frame instead, the second piece
// would play the last 3.6 ms of the first again). What is placed on the
// pieces (the cuts' markers, the editor's marker and chapter marker, a
// title and an overlay connected to the clip) lands on the sequence's
// frames, where it was. In the automatic cuts over ranges apart and
// touching, and in the confirmed cut.
TEST_F(SplitEdits, ACompoundClipBetweenFramesPlaysEveryMomentOnce) {
  const struct {
    const char* file;
    std::map<std::string, long long> items;  // what the clip carries, at its frame of the source
  } fixtures[] = {
      {"compound_hour_2997.fcpxml", {}},
      {"compound_hour_items_2997.fcpxml",
       {{"hour broll", 30}, {"hour title", 150}, {"hour chapter", 200}, {"hour marker", 250}}},
  };
  const struct {
    const char* name;
    FrameSpans kept;
  } ranges[] = {{"apart", {{0, 100}, {130, 300}}}, {"touching", {{0, 100}, {100, 300}}}};
  const Rational own_start(3600);

  for (const auto& fixture : fixtures) {
    SCOPED_TRACE(fixture.file);
    const fs::path source = fx(fixture.file);
    const Timeline before(source);
    EXPECT_EQ(testkit::fcpxml_dtd_errors(source, before.version()), "");
    ASSERT_FALSE((own_start / before.frame).is_integer()) << "the case needs a start between frames";
    // Each item where the source shows it.
    const std::vector<xmlNode*> source_clips = before.clips();
    ASSERT_EQ(source_clips.size(), 1u);
    for (const auto& [name, frame] : fixture.items) {
      bool found = false;
      for (const xmlNode* item : core::child_elements(source_clips[0])) {
        const bool marker = core::is_element(item, "marker") || core::is_element(item, "chapter-marker");
        if (attr(item, marker ? "value" : "name") != name) continue;
        found = true;
        EXPECT_EQ(before.frames(t(core::get_attr(item, marker ? "start" : "offset")) - own_start), frame) << name;
      }
      EXPECT_TRUE(found) << name;
    }

    for (const auto& range : ranges)
      for (const SilenceCut& mode : SILENCE_CUTS) {
        SCOPED_TRACE(std::string(range.name) + " " + mode.name);
        const fs::path out = file(std::string("hour/") + mode.name + "_" + range.name + "_" + fixture.file);
        ASSERT_NO_FATAL_FAILURE(cut(source, before, range.kept, mode.args, mode.type, out, "Hour"));
        const Timeline after(out);
        const std::multimap<std::string, long long> carried =
            expect_counted_from_own_start(after, range.kept, own_start, "3600s");
        for (const auto& [name, frame] : fixture.items) {
          ASSERT_EQ(carried.count(name), 1u) << name;
          EXPECT_EQ(carried.find(name)->second, landing(range.kept, frame)) << name;
        }
        // The Smart Cut's subtitle markers, where their ranges begin.
        if (std::string(mode.name) == "smart_cut") {
          std::multimap<std::string, long long> subtitles;
          for (const FrameSpan& k : range.kept) subtitles.emplace("말", *landing(range.kept, k.start));
          const auto [from, to] = carried.equal_range("말");
          const std::multimap<std::string, long long> placed(from, to);
          EXPECT_EQ(placed, subtitles);
        }
      }

    // The review ticks frame 99: the confirmed cut splits the clip after
    // it and removes nothing. The editor's chapter marker goes along; its
    // markers are the review's proposals, not carried.
    const fs::path ticked = file(std::string("hour/ticked_") + fixture.file);
    ASSERT_NO_FATAL_FAILURE(tick_markers_at(source, "hour", {99}, ticked));
    const fs::path out = file(std::string("hour/confirmed_") + fixture.file);
    const ToolRun r = run({"--source-xml", ticked.string(), "--output-xml", out.string(), "--mode", "confirmed_cut"});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_editor_ready(out, source, "Hour", "quillomark");
    const std::multimap<std::string, long long> carried =
        expect_counted_from_own_start(Timeline(out), {{0, 100}, {100, 300}}, own_start, "3600s");
    std::multimap<std::string, long long> expected(fixture.items.begin(), fixture.items.end());
    expected.erase("hour marker");
    EXPECT_EQ(carried, expected);
  }
}

// The markers a review or a chapter run places on such a compound clip
// count its time from its own start too: each lands on a sequence frame,
// none before the clip's first moment (the nearest frame, 3599.9964 s,
// lies before it), and the review's ticked proposals split the clip right
// after the frames they mark, its pieces meeting exactly.
TEST_F(SplitEdits, MarkersOnACompoundClipBetweenFramesLandOnFrames) {
  const fs::path source = fx("compound_hour_2997.fcpxml");
  const Timeline before(source);
  const Rational own_start(3600);
  // Where each marker of the clip "hour" lands, with its value, in order.
  using Mark = std::pair<long long, std::string>;
  const auto marks = [&](const Timeline& tl) {
    std::vector<Mark> out;
    const std::vector<xmlNode*> clips = tl.clips();
    EXPECT_EQ(clips.size(), 1u);
    for (const xmlNode* m : core::child_elements(clips.at(0))) {
      if (!core::is_element(m, "marker") && !core::is_element(m, "chapter-marker")) continue;
      const Rational into = t(core::get_attr(m, "start")) - own_start;
      EXPECT_GE(into, Rational()) << attr(m, "value") << " before the clip's first moment";
      out.emplace_back(tl.frames(into), attr(m, "value"));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  // The start of the clip's first marker as written.
  const auto first_start = [](const Timeline& tl) {
    const xmlNode* first = nullptr;
    for (const xmlNode* m : core::child_elements(tl.clips().at(0)))
      if ((core::is_element(m, "marker") || core::is_element(m, "chapter-marker")) &&
          (!first || t(core::get_attr(m, "start")) < t(core::get_attr(first, "start"))))
        first = m;
    return first ? attr(first, "start") : "";
  };

  // Chapters at 0 s, 3 s and 5 s: frames 0, 90 and 150.
  const fs::path chapters = file("hour_marks_chapters.json");
  testkit::write_text(chapters, R"({"chapters": [{"start_sec": 0, "title": "하나"}, {"start_sec": 3.0, "title": "둘"},
    {"start_sec": 5.0, "title": "셋"}]})");
  const fs::path charted = file("hour_marks_chapters.fcpxml");
  const ToolRun c = run({"--source-xml", source.string(), "--output-xml", charted.string(), "--mode", "chapter_only",
                         "--chapters", chapters.string()});
  ASSERT_EQ(c.result.exit_code, 0) << c.result.err;
  expect_editor_ready(charted, source, "Hour", "chapters");
  EXPECT_EQ(marks(Timeline(charted)), (std::vector<Mark>{{0, "하나"}, {90, "둘"}, {150, "셋"}}));
  EXPECT_EQ(first_start(Timeline(charted)), "3600s");

  // The review's proposals over kept ranges [0, 100) and [130, 300): the
  // subtitle markers where the ranges begin, the cut marker on the last
  // frame before the silence.
  const fs::path proposed = file("hour_marks_proposed.fcpxml");
  const ToolRun m =
      run({"--source-xml", source.string(), "--output-xml", proposed.string(), "--mode", "marker_only", "--subtitles",
           "--analysis-json", analysis(before, {{0, 100}, {130, 300}}, "smart_cut").string()});
  ASSERT_EQ(m.result.exit_code, 0) << m.result.err;
  expect_editor_ready(proposed, source, "Hour", "review");
  EXPECT_EQ(marks(Timeline(proposed)), (std::vector<Mark>{{0, "말"}, {99, "묵음 1.0s"}, {130, "말"}}));
  EXPECT_EQ(first_start(Timeline(proposed)), "3600s");

  const fs::path ticked = file("hour_marks_ticked.fcpxml");
  tick_every_marker(proposed, ticked);
  const fs::path out = file("hour_marks_confirmed.fcpxml");
  const ToolRun r = run({"--source-xml", ticked.string(), "--output-xml", out.string(), "--mode", "confirmed_cut"});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  expect_editor_ready(out, source, "Hour", "quillomark");
  EXPECT_EQ(expect_counted_from_own_start(Timeline(out), {{0, 100}, {100, 300}}, own_start, "3600s"),
            (std::multimap<std::string, long long>{{"말", 0}, {"말", 130}}));
}

// What a compound clip piece whose sound leads its picture carries stays
// where it played: the piece begins its own time the lead before its
// first frame (no time in it below zero), and its children, its own
// caption, a title and an overlay connected to it, its chapter marker and
// the editor's marker all move on by as much. In the confirmed cut, which
// removes nothing, each plays exactly where it played; in the automatic
// cut, at the kept frame it lands on.
TEST_F(SplitEdits, WhatACompoundPieceWithALeadCarriesStaysInPlace) {
  const fs::path source = file("lead_carries.fcpxml");
  testkit::write_text(
      source,
      replaced(
          testkit::read_text(fx("component_fades_25.fcpxml")),
          {{R"(<media id="r5")",
            R"(<effect id="r6" name="Basic Title" uid=".../Titles.localized/Basic Title.localized/Basic Title.moti"/>
        <media id="r5")"},
           {R"(</audio>
                        </clip>
                        <clip offset="80s" name="box E")",
            R"(</audio>
<title ref="r6" lane="1" offset="7s" name="box D title" start="0s" duration="2s"/>
<asset-clip ref="r3" lane="2" offset="8s" name="box D overlay" start="50s" duration="3s" format="r1" tcFormat="NDF"/>
<caption offset="6s" name="box D caption" duration="2s" role="iTT?captionFormat=ITT.en"><text placement="bottom"><text-style ref="tsc">말</text-style></text><text-style-def id="tsc"><text-style font="Helvetica" fontSize="13" fontColor="1 1 1 1"/></text-style-def></caption>
<marker start="15s" duration="100/2500s" value="box D split" completed="1"/>
<chapter-marker start="6s" duration="100/2500s" value="box D chapter" posterOffset="0s"/>
</clip>
<clip offset="80s" name="box E")"}}));
  // Where each item first plays, in frames of the timeline.
  const auto places = [](const Timeline& tl) {
    std::map<std::string, long long> out;
    for (xmlNode* clip : tl.clips()) {
      const Rational origin = t(core::get_attr(clip, "offset")) - tl.tc_start - t(core::get_attr(clip, "start"));
      for (xmlNode* item : core::child_elements(clip)) {
        const bool marker = core::is_element(item, "marker") || core::is_element(item, "chapter-marker");
        const std::string name = attr(item, marker ? "value" : "name");
        if (name.rfind("box D ", 0) != 0 || name == "box D sound") continue;
        const long long at = tl.frames(origin + t(core::get_attr(item, marker ? "start" : "offset")));
        if (!out.count(name) || at < out[name]) out[name] = at;
      }
    }
    return out;
  };
  const Timeline before(source);
  EXPECT_EQ(testkit::fcpxml_dtd_errors(source, before.version()), "");
  const std::map<std::string, long long> placed = places(before);
  ASSERT_EQ(placed, (std::map<std::string, long long>{{"box D caption", 1525},
                                                      {"box D chapter", 1525},
                                                      {"box D overlay", 1575},
                                                      {"box D split", 1750},
                                                      {"box D title", 1550}}));
  const std::vector<std::string> elements = {"box D"};

  const fs::path confirmed = file("lead_confirmed.fcpxml");
  const ToolRun r =
      run({"--source-xml", source.string(), "--output-xml", confirmed.string(), "--mode", "confirmed_cut"});
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  expect_editor_ready(confirmed, source, "Fades", "quillomark");
  const Timeline kept_all(confirmed);
  expect_export_shapes(kept_all);
  std::map<std::string, long long> expected = placed;
  expected.erase("box D split");  // a ticked marker is consumed as the split
  EXPECT_EQ(places(kept_all), expected);
  EXPECT_EQ(heard(kept_all, elements, std::nullopt), heard(before, elements, std::nullopt));

  const FrameSpans kept = FIXTURES.back().kept;
  const fs::path cut_out = file("lead_cut.fcpxml");
  ASSERT_NO_FATAL_FAILURE(cut(source, before, kept, {}, "silence", cut_out, "Fades"));
  const Timeline after(cut_out);
  expect_export_shapes(after);
  // The overlay's first frame was cut: it begins on the next kept frame.
  const auto landing = [&](long long frame) {
    long long laid = 0;
    for (const auto& [s, e] : kept) {
      if (frame < e) return laid + std::max(frame, s) - s;
      laid += e - s;
    }
    return laid;
  };
  expected.clear();
  for (const auto& [name, frame] : placed) expected[name] = landing(frame);
  EXPECT_EQ(places(after), expected);
}

}  // namespace
}  // namespace split_edits
}  // namespace quillomark::fcpxml_injector::tooltest
