// What the user put on a clip, through every cut: an asset clip and a
// multicam clip with a note, metadata, a pan that fades, a corner pin, a
// 360° transform, reorientation, orientation, cinematic and stereo-3D
// adjustments, a tracked shape, keywords, ratings and the editor's
// analysis; and a compound clip showing its own time 10-30 s, with a
// position keyframe at 12 s, a channel trimmed to a range with a mute in
// it, a keyword, a nested compound clip holding an audio (its 167-187 s)
// and an audio connected to it. Every piece keeps what describes its
// clip; a ranged item is on the pieces whose media it covers, cut to
// them; what is timed in the compound clip's own time acts at the same
// moment of its media on every piece, and what it holds plays the media
// it played.
// And a b-roll compound clip connected to a clip, holding a compound clip
// connected in turn, each with keywords, a rating and the editor's
// analysis over stretches of its own time: a cut keeps each on the pieces
// that show it, cut to them, as a storyline clip's.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "tool_test_support.hpp"

namespace quillomark::fcpxml_injector::tooltest {
// Its own names: the carried-item suites are compiled together.
namespace carried_clip_items {
namespace {

using testkit::ToolTest;

// talk [0, 500) shows its own 3600-3620 s, multi [500, 1000) 20-40 s,
// boxed [1000, 1500) 10-30 s; a frame is 1/25 s.
const FrameSpans KEPT = {{0, 100}, {200, 600}, {700, 1080}, {1120, 1300}, {1400, 1500}};
const FrameSpans EVERYTHING = {{0, 1500}};

const std::vector<std::string> CLIPS = {"talk", "multi", "boxed"};

// The source clip a piece was cut from: its name, or its name and a suffix.
std::string clip_of(const xmlNode* piece) {
  const std::string name = attr(piece, "name");
  for (const std::string& c : CLIPS)
    if (name == c || name.rfind(c + "_", 0) == 0) return c;
  return "";
}

// A storyline clip as the timeline shows it: its first frame, its length
// and the own time at its first frame.
struct Shown {
  long long first;
  long long length;
  Rational own_start;
};
Shown shown(const Timeline& tl, const xmlNode* clip) {
  return {tl.frames(t(core::get_attr(clip, "offset")) - tl.tc_start), tl.frames(t(core::get_attr(clip, "duration"))),
          t(core::get_attr(clip, "start"))};
}

// The timeline frame where `own` (a time of the clip's own) shows.
long long frame_of(const Timeline& tl, const Shown& s, const Rational& own) {
  return s.first + tl.frames(own - s.own_start);
}

bool is_ranged(const xmlNode* n) {
  return core::is_element(n, "keyword") || core::is_element(n, "rating") || core::is_element(n, "analysis-marker");
}

// Where the ranged items of every clip show on the timeline, and where its
// channel's range and its mute act (within what the clip plays), and the
// frames where the pan fades, by "<clip> <what>".
FrameSpansByName ranged_spans(const Timeline& tl) {
  FrameSpansByName out;
  for (xmlNode* clip : tl.clips()) {
    const std::string name = clip_of(clip);
    if (name.empty()) continue;
    const Shown s = shown(tl, clip);
    const auto span = [&](const std::string& what, const xmlNode* item, bool within) {
      const Rational from = core::get_attr(item, "start") ? t(core::get_attr(item, "start")) : s.own_start;
      long long first = frame_of(tl, s, from);
      long long end = core::get_attr(item, "duration") ? first + tl.frames(t(core::get_attr(item, "duration")))
                                                       : s.first + s.length;
      if (within) {
        first = std::max(first, s.first);
        end = std::min(end, s.first + s.length);
      }
      if (first < end) out[name + " " + what].push_back({first, end});
    };
    for (xmlNode* c : core::child_elements(clip)) {
      if (is_ranged(c)) span(std::string(core::node_name(c)) + " " + attr(c, "value"), c, false);
      if (core::is_element(c, "audio-channel-source")) {
        span("channel", c, true);
        for (xmlNode* mute : children(c, "mute")) span("mute", mute, true);
      }
    }
    for (xmlNode* pan : children(clip, "adjust-panner")) {
      if (core::first_descendant(pan, "fadeIn")) out[name + " pan fades in"].push_back({s.first, s.first + 1});
      if (core::first_descendant(pan, "fadeOut"))
        out[name + " pan fades out"].push_back({s.first + s.length - 1, s.first + s.length});
    }
  }
  return joined_spans(out);
}

// What a piece keeps whole: its children other than ranged items, markers,
// connected items and the story of a compound clip, each with its
// attributes, the pan's fades left out.
std::string kept_whole(const xmlNode* clip) {
  std::string out;
  for (const xmlNode* c : core::child_elements(clip)) {
    const std::string tag(core::node_name(c));
    if (is_ranged(c) || tag == "marker" || tag == "chapter-marker" || core::get_attr(c, "lane") || tag == "video" ||
        tag == "clip" || tag == "audio")
      continue;
    out += " " + tag;
    for (const std::string& k : core::attr_names(c))
      if (k != "tracking") out += " " + k + "=" + attr(c, k);
    for (const xmlNode* n : core::descendants(c))
      if (!core::is_element(n, "fadeIn") && !core::is_element(n, "fadeOut"))
        out += " <" + std::string(core::node_name(n)) + ">";
    if (tag == "note") out += " " + std::string(reinterpret_cast<const char*>(c->children->content));
  }
  return out;
}

// The frame of the source timeline a frame of the cut one shows.
long long source_frame(long long frame, const FrameSpans& kept) {
  for (const auto& [s, e] : kept) {
    if (frame < e - s) return s + frame;
    frame -= e - s;
  }
  ADD_FAILURE() << "frame past the cut timeline";
  return -1;
}

// The media time an item held in `parent` plays at `at` of the parent's
// own time, when it holds `at`.
std::optional<Rational> held_at(const xmlNode* item, const Rational& at) {
  const Rational offset = t(core::get_attr(item, "offset"));
  if (at < offset || at >= offset + t(core::get_attr(item, "duration"))) return std::nullopt;
  return t(core::get_attr(item, "start")) + (at - offset);
}

const xmlNode* named(const xmlNode* parent, const std::string& tag, const std::string& name) {
  for (const xmlNode* c : children(parent, tag))
    if (attr(c, "name") == name) return c;
  return nullptr;
}

class CarriedClipItems : public ToolTest {
 protected:
  // `how` (one of CUTS) on the fixture `fixture`, whose project is `base`,
  // keeping `kept`; the review proposes those cuts, every proposal ticked,
  // and removes nothing.
  fs::path cut(const std::string& how, const std::string& fixture = "clip_items_25.fcpxml",
               const std::string& base = "Items", const FrameSpans& kept = KEPT) const {
    const fs::path source = fx(fixture);
    const auto [silence, smart] = write_kept_analyses(scratch(), kept);
    fs::path input = source;
    std::vector<std::string> mode;
    if (how == "auto_cut") mode = {"--analysis-json", silence.string()};
    if (how == "smart_cut") mode = {"--mode", "smart_cut", "--analysis-json", smart.string()};
    if (how == "unified") mode = {"--mode", "unified", "--apply-silence-cut", "--analysis-json", smart.string()};
    if (how == "review") {
      const fs::path marked = file("review/marked.fcpxml");
      const ToolRun m = run_injector({"--source-xml", source.string(), "--output-xml", marked.string(), "--mode",
                                      "marker_only", "--analysis-json", silence.string()});
      EXPECT_EQ(m.result.exit_code, 0) << m.result.err;
      input = tick_storyline_markers(marked, file("review/ticked.fcpxml"));
      mode = {"--mode", "confirmed_cut"};
    }
    const fs::path out = file("out/" + how + ".fcpxml");
    std::vector<std::string> args = {"--source-xml", input.string(), "--output-xml", out.string()};
    args.insert(args.end(), mode.begin(), mode.end());
    const ToolRun r = run_injector(args);
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    expect_selfcheck_pass(r);
    expect_editor_ready(out, source, base, "quillomark");
    return out;
  }
};

// Every piece of the asset clip and of the multicam clip keeps its note,
// adjustments, tracked shape and metadata; each keyword, rating and
// analysis, and the compound clip's keyword, channel range and mute, show
// exactly where the cut keeps their media; the pan fades in and out only
// at the clip's edges.
TEST_F(CarriedClipItems, EveryPieceKeepsWhatDescribesItsClip) {
  const Timeline before(fx("clip_items_25.fcpxml"));
  std::map<std::string, std::string> whole;
  for (xmlNode* clip : before.clips()) whole[clip_of(clip)] = kept_whole(clip);
  const FrameSpansByName had = ranged_spans(before);
  ASSERT_EQ(had.size(), 11u);
  for (const std::string& how : CUTS) {
    SCOPED_TRACE(how);
    const Timeline after(cut(how));
    std::set<std::string> pieces_of;
    for (xmlNode* piece : after.clips()) {
      const std::string clip = clip_of(piece);
      ASSERT_FALSE(clip.empty()) << attr(piece, "name");
      pieces_of.insert(clip);
      EXPECT_EQ(kept_whole(piece), whole[clip]) << attr(piece, "name");
      // The transform follows the shape tracked in its own piece.
      for (xmlNode* transform : children(piece, "adjust-transform"))
        if (core::get_attr(transform, "tracking")) {
          const xmlNode* shape =
              core::first_descendant(core::first_child_element(piece, "object-tracker"), "tracking-shape");
          ASSERT_NE(shape, nullptr);
          EXPECT_EQ(attr(shape, "id"), attr(transform, "tracking"));
        }
    }
    EXPECT_EQ(pieces_of.size(), CLIPS.size());
    EXPECT_EQ(ranged_spans(after), spans_through(had, how == "review" ? EVERYTHING : KEPT));
  }
}

// The compound clip's pieces keep its own time: each begins where its
// first frame lay in it, its keyframes, channel range and mute keep their
// times, and its video shows the media of the same moment, so the
// keyframe at 12 s acts at media 12 s (on the first piece of every cut,
// which shows 10-13.2 s). The audio its nested clip holds plays its own
// 167-187 s where it did, every piece of it, and the audio connected to the
// compound clip plays its 200-220 s where it did.
TEST_F(CarriedClipItems, ACompoundClipsTimeActsAtTheSameMomentOfItsMedia) {
  for (const std::string& how : CUTS) {
    SCOPED_TRACE(how);
    const FrameSpans& kept = how == "review" ? EVERYTHING : KEPT;
    const Timeline after(cut(how));
    long long voice = 0, bed = 0, keyframe_shown = 0;
    for (xmlNode* piece : after.clips()) {
      if (clip_of(piece) != "boxed") continue;
      SCOPED_TRACE(attr(piece, "name"));
      const Shown s = shown(after, piece);
      // Its own time where the source's boxed showed the same frame.
      EXPECT_EQ(s.own_start, Rational(10) + Rational(source_frame(s.first, kept) - 1000, 25));
      const Rational own_end = s.own_start + Rational(s.length, 25);
      std::vector<std::string> keyframes;
      for (xmlNode* k : core::descendants(core::first_child_element(piece, "adjust-transform"), "keyframe"))
        keyframes.push_back(attr(k, "time"));
      EXPECT_EQ(keyframes, (std::vector<std::string>{"12s", "25s"}));
      const xmlNode* video = core::first_child_element(piece, "video");
      ASSERT_NE(video, nullptr);
      if (s.own_start <= Rational(12) && Rational(12) < own_end) {
        ++keyframe_shown;
        EXPECT_EQ(held_at(video, Rational(12)), Rational(12));
      }
      const xmlNode* channel = core::first_child_element(piece, "audio-channel-source");
      ASSERT_NE(channel, nullptr);
      EXPECT_EQ(attr(channel, "start") + " " + attr(channel, "duration"), "14s 10s");
      EXPECT_EQ(attr(core::first_child_element(channel, "mute"), "start"), "16s");
      // The nested clip's audio, at the piece's first and last frame.
      const xmlNode* inner = named(piece, "clip", "inner");
      ASSERT_NE(inner, nullptr);
      const xmlNode* audio = named(inner, "audio", "voice");
      ASSERT_NE(audio, nullptr);
      for (const Rational& at : {s.own_start, own_end - Rational(1, 25)}) {
        const auto nested = held_at(inner, at);
        ASSERT_TRUE(nested);
        EXPECT_EQ(held_at(audio, *nested), at + Rational(157));
        EXPECT_EQ(held_at(video, at), at);
      }
      voice += after.frames(t(core::get_attr(audio, "duration")));
      // The connected audio, where it lies on the cut timeline.
      for (xmlNode* b : children(piece, "audio")) {
        if (attr(b, "name") != "bed") continue;
        const long long first = frame_of(after, s, t(core::get_attr(b, "offset")));
        EXPECT_EQ(t(core::get_attr(b, "start")), Rational(200) + Rational(source_frame(first, kept) - 1000, 25));
        bed += after.frames(t(core::get_attr(b, "duration")));
      }
    }
    EXPECT_EQ(keyframe_shown, 1);
    const long long boxed_kept = how == "review" ? 500 : 80 + 180 + 100;
    EXPECT_EQ(voice, boxed_kept);
    EXPECT_EQ(bed, boxed_kept);
  }
}

// connected_compound_items_25.fcpxml: "talk" over [0, 500) shows its own
// 3600-3620 s; "broll", a compound clip on lane 1 of it, over [100, 300)
// shows its own 50-58 s, with keywords over 51-52 s, 56-57 s and the whole
// clip, a rating over 52-55 s and analysis over all of it; "inset", a
// compound clip on lane 1 of "broll", over [175, 275) shows its own 0-4 s,
// with keywords over 0-1 s and 3-4 s. The cut removes [160, 210),
// splitting both; the review splits them there and removes nothing.
const FrameSpans BROLL_KEPT = {{0, 160}, {210, 500}};

// Where each ranged item of the connected compound clips shows on the
// timeline, by "<clip> <tag> <value>". Each is checked to lie within the
// piece that carries it: a piece holds no item, nor part of one, it does
// not show.
FrameSpansByName connected_ranged_spans(const Timeline& tl) {
  FrameSpansByName out;
  // `clip` shows its own time from its start at timeline frame `first`.
  std::function<void(const xmlNode*, long long)> walk = [&](const xmlNode* clip, long long first) {
    const Rational start = t(core::get_attr(clip, "start"));
    const long long end = first + tl.frames(t(core::get_attr(clip, "duration")));
    for (const xmlNode* c : core::child_elements(clip)) {
      if (core::is_element(c, "clip") && core::get_attr(c, "lane"))
        walk(c, first + tl.frames(t(core::get_attr(c, "offset")) - start));
      if (!is_ranged(c) || !core::get_attr(clip, "lane")) continue;
      const long long from =
          core::get_attr(c, "start") ? first + tl.frames(t(core::get_attr(c, "start")) - start) : first;
      const long long to = core::get_attr(c, "duration") ? from + tl.frames(t(core::get_attr(c, "duration"))) : end;
      const std::string name = attr(clip, "name") + " " + std::string(core::node_name(c)) + " " + attr(c, "value");
      EXPECT_GE(from, first) << name << " starts before the piece carrying it";
      EXPECT_LE(to, end) << name << " ends after the piece carrying it";
      out[name].push_back({from, to});
    }
  };
  for (const xmlNode* clip : tl.clips()) walk(clip, tl.frames(t(core::get_attr(clip, "offset")) - tl.tc_start));
  return joined_spans(out);
}

// Every cut keeps each keyword, rating and analysis of the connected
// compound clips where it keeps their media, once, on the piece that shows
// it and cut to it: the keyword over 51-52 s on the first piece of "broll"
// only, the one over 56-57 s on the second only, the rating's two ends on
// one piece each, "inset"'s early keyword (over removed media) on none.
TEST_F(CarriedClipItems, AConnectedCompoundClipsItemsAreOnThePiecesShowingThem) {
  const FrameSpansByName had = connected_ranged_spans(Timeline(fx("connected_compound_items_25.fcpxml")));
  ASSERT_EQ(had.size(), 7u);
  for (const std::string& how : CUTS) {
    SCOPED_TRACE(how);
    const FrameSpans& kept = how == "review" ? FrameSpans{{0, 500}} : BROLL_KEPT;
    const Timeline after(cut(how, "connected_compound_items_25.fcpxml", "Broll", BROLL_KEPT));
    long long brolls = 0;
    for (const xmlNode* piece : after.clips()) brolls += static_cast<long long>(children(piece, "clip").size());
    // Split in two, by the review's too, which removes nothing.
    EXPECT_EQ(brolls, 2);
    EXPECT_EQ(connected_ranged_spans(after), spans_through(had, kept));
  }
}

}  // namespace
}  // namespace carried_clip_items
}  // namespace quillomark::fcpxml_injector::tooltest
