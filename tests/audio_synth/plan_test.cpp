/*
 * Tests for parse_fcpxml, which turns an FCPXML document into a TimelineAudioPlan (clips plus a
 * total length) or throws a ComplexTimelineError whose message names one reason. Every case builds
 * its document with kit::timeline from the shared RESOURCES assets and a spine fragment, with
 * optional sequence attributes. The tests pin several things: the exact refusal messages, inputs
 * that must still parse, and the split-edit fallback with and without the dialogue filter. They
 * also check that malformed XML or times throw other exception types, the clip order and lengths
 * of a fixture, and how detail::src_path_from_url turns media URLs into paths.
 */
#include "audio_synth/audio_plan.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/time_refusal.hpp"
#include "core/xml.hpp"
#include "testkit.hpp"
#include "timeline_kit.hpp"

namespace quillomark::audio_synth {
namespace {

using core::Rational;

// Assets every refusal case may use: r2 audible, r3 silent with a media
// start of 10 s, r4 audible with a media start of one hour, r5 without a
// source.
const std::string RESOURCES = R"(    <asset id="r2" name="talk" start="0s" hasAudio="1" src="file:///media/talk.wav"/>
    <asset id="r3" name="silent" start="10s" hasVideo="1" src="file:///media/silent.mov"/>
    <asset id="r4" name="late" start="3600s" hasAudio="1" src="file:///media/late.wav"/>
    <asset id="r5" name="nowhere" start="0s" hasAudio="1"/>
)";

// Reduces a parse to one comparable string: the refusal message if a ComplexTimelineError is
// thrown, otherwise a fixed marker. Any other exception type is not caught, so it fails the
// calling test rather than passing as a refusal.
std::string reason(const std::string& document) {
  try {
    // Only whether this throws matters; the plan returned on success is discarded.
    parse_fcpxml(document);
  } catch (const ComplexTimelineError& e) {
    // The message is compared byte for byte with the table below, Korean text and the ↔ separator
    // included, so any change to the parser's wording breaks these rows.
    return e.what();
  }
  // SplitEditsTakeTheFallback compares against this same marker string, so the two must stay
  // identical.
  return "(no refusal)";
}

// Each row pairs one document with the single message expected. Several rows hold more than one
// unsupported construct (mc-clip with timeMap, a clip wrapper inside a connected storyline, a
// split edit next to an overlap). Those rows fix which check runs first, so reordering the
// parser's checks changes their results.
TEST(AudioPlan, EveryRefusalWithItsExactReason) {
  // The what field is streamed into the failure message, so a failing row names itself rather than
  // only showing the two strings.
  struct Case {
    const char* what;
    std::string document;
    std::string reason;
  };
  // A valid audible clip covering 0 to 5 s on r2. Rows append their offending element after it, so
  // the refusal comes from that element and not from an empty or silent timeline.
  const std::string talk = R"(<asset-clip ref="r2" name="talk" offset="0s" duration="5s"/>)";
  // A compound clip's own storyline in the resources, ahead of the project,
  // with clips and an adjustment of its own that the project's lacks.
  const std::string compound = R"(    <asset id="r6" name="score" start="0s" duration="600s" hasAudio="1">
      <media-rep kind="original-media" src="file:///media/score.wav"/>
    </asset>
    <media id="r7" name="Compound Clip">
      <sequence format="r1" duration="30s" tcStart="0s">
        <spine>
          <asset-clip ref="r6" name="inner" offset="0s" duration="30s"><adjust-volume amount="-6dB"/></asset-clip>
        </spine>
      </sequence>
    </media>
)";
  // This clip uses r6 but carries the name "talk". The overlap row expects "talk ↔ more", which
  // shows the message uses the clip's name attribute, not the asset's. It covers 0 to 2 s, so
  // "more" at 1 s overlaps it by 1 s.
  const std::string score = R"(<asset-clip ref="r6" name="talk" offset="0s" duration="2s"/>)";
  // One case a row, as the table reads.
  // clang-format off
  const Case cases[] = {
      {"no sequence",
       "<fcpxml version=\"1.11\"><resources/><library><event><project name=\"p\"/></event></library></fcpxml>",
       "sequence 부재"},
      {"timecode of one hour", kit::timeline(RESOURCES, talk, R"(tcStart="108000/30s")"),
       "비영점 시퀀스 타임코드: FCP export 필요"},
      {"no spine", "<fcpxml><library><event><project><sequence tcStart=\"0s\"/></project></event></library></fcpxml>",
       "spine 부재"},
      {"mc-clip and timeMap: mc-clip is named",
       kit::timeline(RESOURCES + "    <media id=\"m1\"><multicam/></media>\n",
                     R"(<asset-clip ref="r2" name="x" offset="0s" duration="5s"><timeMap/></asset-clip>
<mc-clip ref="m1" offset="5s" duration="1s"/>)"),
       "미지원 요소: <mc-clip>"},
      {"sync-clip in the resources",
       kit::timeline(RESOURCES + "    <media id=\"m2\"><sequence><spine><sync-clip/></spine></sequence></media>\n", talk),
       "미지원 요소: <sync-clip>"},
      {"ref-clip", kit::timeline(RESOURCES, talk + "<ref-clip ref=\"m3\" offset=\"5s\" duration=\"1s\"/>"),
       "미지원 요소: <ref-clip>"},
      {"timeMap", kit::timeline(RESOURCES, R"(<asset-clip ref="r2" offset="0s" duration="5s"><timeMap/></asset-clip>)"),
       "미지원 요소: <timeMap>"},
      {"clip inside a connected storyline, before the storyline itself",
       kit::timeline(RESOURCES, R"(<asset-clip ref="r2" offset="0s" duration="5s">
  <spine lane="1" offset="1s"><clip name="wrapped" offset="0s" duration="1s"/></spine></asset-clip>)"),
       "clip 래퍼 오디오: FCP export 필요"},
      {"disabled gap", kit::timeline(RESOURCES, talk + R"(<gap offset="5s" duration="1s" enabled="0"/>)"),
       "비활성 클립: FCP export 필요"},
      {"audio filter in a transition",
       kit::timeline(RESOURCES, talk + R"(<transition offset="4s" duration="1s"><filter-audio ref="x"/></transition>)"),
       "오디오 조정 <filter-audio>: FCP export 필요"},
      {"volume adjustment",
       kit::timeline(RESOURCES, R"(<asset-clip ref="r2" offset="0s" duration="5s"><adjust-volume amount="-6dB"/></asset-clip>)"),
       "오디오 조정 <adjust-volume>: FCP export 필요"},
      {"audio directly in the spine",
       kit::timeline(RESOURCES, R"(<audio ref="r2" name="a" offset="0s" duration="5s"/>)"),
       "스파인 미지원 자식: <audio>"},
      {"title directly in the spine", kit::timeline(RESOURCES, talk + R"(<title ref="t" offset="5s" duration="1s"/>)"),
       "스파인 미지원 자식: <title>"},
      {"connected storyline",
       kit::timeline(RESOURCES, R"(<asset-clip ref="r2" offset="0s" duration="5s"><spine lane="-1" offset="1s"/></asset-clip>)"),
       "연결 스토리라인(<spine lane>) 미지원"},
      {"only silent clips, gaps and video",
       kit::timeline(RESOURCES, R"(<gap offset="0s" duration="1s"/><asset-clip ref="r3" offset="1s" start="10s" duration="2s"/>
<video ref="r3" offset="3s" duration="1s"/>)"),
       "오디오 합성 대상 클립 0개"},
      {"spine clip one frame into the previous one",
       kit::timeline(RESOURCES, R"(<asset-clip ref="r2" name="first" offset="0s" duration="2002/30000s"/>
<asset-clip ref="r2" name="second" offset="1001/30000s" duration="1s"/>)"),
       "스파인 클립 겹침: first ↔ second"},
      {"active conform-rate on a silent clip",
       kit::timeline(RESOURCES, talk + R"(<asset-clip ref="r3" name="slow" offset="5s" start="10s" duration="1s"><conform-rate srcFrameRate="25"/></asset-clip>)"),
       "conform 활성 클립: slow"},
      {"active conform-rate on connected audio, unnamed",
       kit::timeline(RESOURCES, R"(<asset-clip ref="r2" offset="0s" duration="5s"><audio ref="r2" lane="-1" offset="0s" duration="1s"><conform-rate scaleEnabled="1"/></audio></asset-clip>)"),
       "conform 활성 클립: ?"},
      {"unknown ref", kit::timeline(RESOURCES, R"(<asset-clip ref="r9" offset="0s" duration="5s"/>)"),
       "자산 경로 미해결: ref=r9"},
      {"asset without a source", kit::timeline(RESOURCES, R"(<asset-clip ref="r5" offset="0s" duration="5s"/>)"),
       "자산 경로 미해결: ref=r5"},
      {"audible media starting at one hour", kit::timeline(RESOURCES, R"(<asset-clip ref="r4" offset="0s" start="3600s" duration="5s"/>)"),
       "비영점 미디어 타임코드: FCP export 필요"},
      {"zero duration", kit::timeline(RESOURCES, R"(<asset-clip ref="r2" name="zero" offset="0s" duration="0s"/>)"),
       "duration 0/음수: zero"},
      {"behind a compound clip: the project's clips",
       kit::timeline(compound, score + R"(<asset-clip ref="r6" name="more" offset="1s" duration="2s"/>)"),
       "스파인 클립 겹침: talk ↔ more"},
      {"behind a compound clip: the project's timecode", kit::timeline(compound, score, R"(tcStart="3600s")"),
       "비영점 시퀀스 타임코드: FCP export 필요"},
      {"behind a compound clip: the project's empty storyline", kit::timeline(compound, ""),
       "오디오 합성 대상 클립 0개"},
      {"the compound clip placed on the project's storyline",
       kit::timeline(compound, score + R"(<ref-clip ref="r7" name="Compound Clip" offset="2s" duration="30s"/>)"),
       "미지원 요소: <ref-clip>"},
      {"negative connected duration",
       kit::timeline(RESOURCES, R"(<gap offset="0s" duration="5s"><audio ref="r2" lane="-1" name="neg" offset="1s" duration="-1s"/></gap>)"),
       "duration 0/음수: neg"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(reason(c.document), c.reason) << c.what;
}

// Inputs close to a refusal that must still parse: an empty or missing tcStart, and conform-rate
// with scaling off. Also silent media with a nonzero start (only audible media is checked), a
// transition without an audio filter, and connected audio on a positive lane.
TEST(AudioPlan, WhatPassesTheGuards) {
  struct Case {
    const char* what;
    std::string spine;
    // The default is a zero timecode start. Rows that give only two fields use it, while the first
    // two rows override it with an empty value or with no attributes at all.
    std::string sequence_attrs = R"(tcStart="0s")";
  };
  const Case cases[] = {
      {"empty timecode start", R"(<asset-clip ref="r2" offset="0s" duration="1s"/>)", R"(tcStart="")"},
      {"no timecode start", R"(<asset-clip ref="r2" offset="0s" duration="1s"/>)", ""},
      {"conform-rate with scaling off",
       R"(<asset-clip ref="r2" offset="0s" duration="1s"><conform-rate scaleEnabled="0"/></asset-clip>)"},
      {"silent media starting at ten seconds",
       R"(<asset-clip ref="r2" offset="0s" duration="1s"/><asset-clip ref="r3" offset="1s" start="10s" duration="1s"/>)"},
      {"a plain transition", R"(<asset-clip ref="r2" offset="0s" duration="1s"/><transition offset="0.5s" duration="1s"/>
<asset-clip ref="r2" offset="1s" duration="1s"/>)"},
      {"connected audio on a lane", R"(<gap offset="0s" duration="2s"><audio ref="r2" lane="1" offset="0s" duration="1s"/></gap>)"},
  };
  for (const Case& c : cases) {
    // The third argument of kit::timeline becomes the sequence element's attributes.
    EXPECT_NO_THROW(parse_fcpxml(kit::timeline(RESOURCES, c.spine, c.sequence_attrs))) << c.what;
  }
}

// A split edit plays a clip's audio before or after its picture, which the
// mix does not: the fallback, unless the audio range is the picture's, the
// clip is silent, or the dialogue filter leaves it out of the mix. Any other
// refusal of the timeline keeps its own reason.
TEST(AudioPlan, SplitEditsTakeTheFallback) {
  // This one message is expected for every split edit that is heard in the mix.
  const std::string split = "분할 편집 audioStart/audioDuration: FCP export 필요";
  struct Case {
    const char* what;
    std::string spine;
    // Passed as parse_fcpxml's second argument. With true, the rows show a music clip's split edit
    // raising nothing, while the same clip in the whole mix is refused.
    bool dialogue_only;
    std::string reason;
  };
  // clang-format off
  const Case cases[] = {
      {"L cut: the first clip's audio runs 1 s under the second's picture",
       R"(<asset-clip ref="r2" name="a" offset="0s" start="0s" duration="2s" audioDuration="3s"/>
<asset-clip ref="r2" name="b" offset="2s" start="10s" duration="2s" audioStart="11s" audioDuration="1s"/>)",
       false, split},
      {"J cut: the second clip's audio starts 1 s under the first's picture",
       R"(<asset-clip ref="r2" name="a" offset="0s" start="0s" duration="2s" audioDuration="1s"/>
<asset-clip ref="r2" name="b" offset="2s" start="10s" duration="2s" audioStart="9s" audioDuration="3s"/>)",
       false, split},
      {"J cut on connected audio",
       R"(<gap offset="0s" duration="4s"><asset-clip ref="r2" name="c" lane="-1" offset="1s" start="5s" duration="2s" audioStart="4s" audioDuration="3s"/></gap>)",
       false, split},
      {"only audioDuration, under a dialogue-only mix",
       R"(<asset-clip ref="r2" name="a" offset="0s" duration="2s" audioDuration="5/2s"/>)", true, split},
      {"audio range written out but equal to the picture's",
       R"(<asset-clip ref="r2" name="a" offset="0s" start="1s" duration="2s" audioStart="1s" audioDuration="2/1s"/>)",
       false, "(no refusal)"},
      {"a silent clip's split edit is not heard",
       R"(<asset-clip ref="r2" name="a" offset="0s" duration="2s"/>
<asset-clip ref="r3" name="v" offset="2s" start="10s" duration="2s" audioStart="9s" audioDuration="3s"/>)",
       false, "(no refusal)"},
      {"a music clip's L cut under a dialogue-only mix",
       R"(<asset-clip ref="r2" name="a" offset="0s" duration="2s"/>
<asset-clip ref="r2" name="m" offset="2s" duration="2s" audioDuration="3s" audioRole="music"/>)",
       true, "(no refusal)"},
      {"the same music clip in the whole mix",
       R"(<asset-clip ref="r2" name="a" offset="0s" duration="2s"/>
<asset-clip ref="r2" name="m" offset="2s" duration="2s" audioDuration="3s" audioRole="music"/>)",
       false, split},
      {"a later clip of zero length keeps its reason",
       R"(<asset-clip ref="r2" name="a" offset="0s" duration="2s" audioDuration="3s"/>
<asset-clip ref="r2" name="zero" offset="2s" duration="0s"/>)",
       false, "duration 0/음수: zero"},
      {"overlapping clips keep their reason",
       R"(<asset-clip ref="r2" name="a" offset="0s" duration="2s" audioDuration="3s"/>
<asset-clip ref="r2" name="b" offset="1s" duration="2s"/>)",
       false, "스파인 클립 겹침: a ↔ b"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // This starts from the same marker as reason() and is reset for each case; reason() cannot be
    // reused because it takes no dialogue_only flag.
    std::string got = "(no refusal)";
    try {
      // Example from the L-cut row: clip a's picture spans 0 to 2 s, but audioDuration="3s" runs
      // its sound to 3 s, 1 s under b's picture. In the "written out" row, "2/1s" equals the 2 s
      // duration as a rational, so the audio range matches the picture and nothing is refused.
      parse_fcpxml(kit::timeline(RESOURCES, c.spine), c.dialogue_only);
    } catch (const ComplexTimelineError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.reason) << c.what;
  }
}

// A broken file must not be reported as needing an editor export. Unclosed XML throws
// core::XmlParseError, and a time with a zero denominator ("1/0s") or without a number ("one s")
// throws core::UnreadableTime; neither is a ComplexTimelineError.
TEST(AudioPlan, MalformedInputIsNoRefusal) {
  EXPECT_THROW(parse_fcpxml("<fcpxml><sequence"), core::XmlParseError);
  EXPECT_THROW(parse_fcpxml(kit::timeline(RESOURCES, R"(<asset-clip ref="r2" offset="1/0s" duration="1s"/>)")),
               core::UnreadableTime);
  EXPECT_THROW(parse_fcpxml(kit::timeline(RESOURCES, R"(<asset-clip ref="r2" offset="0s" duration="one s"/>)")),
               core::UnreadableTime);
}

TEST(AudioPlan, ClipsInTimelineOrderWithTheWholeLength) {
  // The fixture's clips are the source of the expected rows below: names, decoded paths (with a
  // non-ASCII folder and a space), timeline offsets, media starts, durations and roles.
  const std::string xml = testkit::read_text(testkit::fixture("audio_synth/mixed_timeline.fcpxml"));
  struct Want {
    const char* name;
    const char* src_path;
    // Plain integers convert to Rational, so 1 stands for 1 s and 0 for a zero media start.
    Rational tl_offset, src_start, duration;
    const char* role;
  };
  const Want all[] = {
      {"M", "/media/score.wav", Rational(1, 2), Rational(0), 2, "music"},
      // A connected clip comes before its parent at the same time.
      {"B", "/media/score.wav", 1, 0, 1, "music"},
      {"A", "/media/한/interview take.mov", 1, 10, 3, "dialogue"},
      {"D", "/media/한/interview take.mov", 6, 0, 1, "dialogue"},
      {"E", "/media/한/interview take.mov", 7, 20, 1, "dialogue"},
  };
  // The same fixture is parsed twice. With the filter, the expected list is the full list minus
  // non-dialogue rows in the same order, so the filter may drop clips but must never reorder them.
  for (const bool dialogue_only : {false, true}) {
    const TimelineAudioPlan plan = parse_fcpxml(xml, dialogue_only);
    std::vector<const Want*> want;
    for (const Want& w : all)
      if (!dialogue_only || std::string(w.role) == "dialogue") want.push_back(&w);
    // ASSERT rather than EXPECT, because the loop below indexes both vectors by position and a
    // size mismatch would read past the end.
    ASSERT_EQ(plan.clips.size(), want.size()) << "dialogue_only " << dialogue_only;
    for (std::size_t i = 0; i < want.size(); ++i) {
      const TimelineClip& c = plan.clips[i];
      EXPECT_EQ(c.name, want[i]->name);
      EXPECT_EQ(c.src_path, want[i]->src_path) << c.name;
      EXPECT_EQ(c.tl_offset, want[i]->tl_offset) << c.name;
      EXPECT_EQ(c.src_start, want[i]->src_start) << c.name;
      EXPECT_EQ(c.duration, want[i]->duration) << c.name;
      EXPECT_EQ(c.role, want[i]->role) << c.name;
    }
    // The trailing gap counts; the dialogue filter keeps the whole length.
    EXPECT_EQ(plan.total_duration, 10) << "dialogue_only " << dialogue_only;
  }
}

// When no clip has a dialogue role, the filter keeps every clip instead of leaving nothing to mix.
TEST(AudioPlan, DialogueFilterWithoutDialogueKeepsEveryClip) {
  const std::string spine = R"(<asset-clip ref="r2" name="m1" offset="0s" duration="1s" audioRole="music"/>
<asset-clip ref="r2" name="e1" offset="1s" duration="1s" audioRole="EFFECTS.x"/>)";
  const TimelineAudioPlan plan = parse_fcpxml(kit::timeline(RESOURCES, spine), true);
  ASSERT_EQ(plan.clips.size(), 2u);
  // The role attribute "EFFECTS.x" comes back as "effects", so the role is lowercased and the part
  // after the dot is dropped.
  EXPECT_EQ(plan.clips[1].role, "effects");
}

// talk spans 0 to 2 s and music spans 1 to 3 s, overlapping by 1 s. The filter would drop music
// and make the overlap disappear, yet the same refusal is expected, so overlap must be checked on
// the full clip list before filtering.
TEST(AudioPlan, OverlapIsCheckedBeforeTheDialogueFilterTakesClipsAway) {
  const std::string spine = R"(<asset-clip ref="r2" name="talk" offset="0s" duration="2s"/>
<asset-clip ref="r2" name="music" offset="1s" duration="2s" audioRole="music"/>)";
  EXPECT_EQ(reason(kit::timeline(RESOURCES, spine)), "스파인 클립 겹침: talk ↔ music");
  try {
    parse_fcpxml(kit::timeline(RESOURCES, spine), true);
    // Reached only if the filtered parse returns normally.
    ADD_FAILURE() << "no refusal";
  } catch (const ComplexTimelineError& e) {
    EXPECT_STREQ(e.what(), "스파인 클립 겹침: talk ↔ music");
  }
}

// Shows the conversion rules. A file URL is percent-decoded, with multi-byte UTF-8 escapes joined
// into characters. An empty or localhost host is dropped, as are a query and a fragment. An escape
// that is cut short or not hexadecimal is kept literally. Strings that are not file URLs come back
// unchanged, even with % or #.
TEST(AudioPlan, MediaUrlsBecomePaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"file:///a/b%20c.wav", "/a/b c.wav"},
      {"file://localhost/a.wav", "/a.wav"},
      {"file:///a.wav?x=1#frag", "/a.wav"},
      {"file:///%ED%95%9C%EA%B5%AD.wav", "/한국.wav"},
      {"file:///a%2", "/a%2"},
      {"file:///a%zz.wav", "/a%zz.wav"},
      {"/plain/path%20x#y.wav", "/plain/path%20x#y.wav"},
      {"relative/x.wav", "relative/x.wav"},
  };
  // The input URL is streamed into each failure so the failing row can be identified.
  for (const auto& [url, path] : cases) EXPECT_EQ(detail::src_path_from_url(url), path) << url;
}

}  // namespace
}  // namespace quillomark::audio_synth
