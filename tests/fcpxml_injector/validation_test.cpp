// Structural validation: one refusal per code with its exact line, the
// media-range tolerance, gap slack, clip entries (head-trimmed containers,
// tcStart) and the media lookups behind them.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/fcp_time.hpp"
#include "fcpxml_injector/timeline/media_lookups.hpp"
#include "fcpxml_injector/timeline/validation.hpp"
#include "fcpxml_injector/timeline/violation.hpp"
#include "timeline_test_support.hpp"

namespace quillomark::fcpxml_injector {
namespace {

using test_support::Doc;
using test_support::timeline_xml;

// The refusal line of a validation, or "" when it passes.
std::string refusal(Doc& doc, bool allow_markers = false) {
  try {
    validate_constraints(doc.st, doc.root(), allow_markers);
  } catch (const ConstraintViolation& v) {
    EXPECT_EQ(v.exit_code(), 2);
    return v.line();
  }
  return "";
}

TEST(Validation, EachRefusalHasItsCodeAndDetail) {
  struct Case {
    const char* fixture;
    bool allow_markers;
    const char* line;
  } cases[] = {
      // A compound clip in the event beside the project.
      {"refuse_ref_clip.fcpxml", true,
       "[ConstraintViolation] [unsupportedElement] <ref-clip>(복합 클립) 발견: 지원하지 않는다 ('Compound', "
       "프로젝트 타임라인 밖)"},
      {"refuse_no_spine.fcpxml", true, "[ConstraintViolation] [noSpine] <spine>을 찾을 수 없다"},
      // The spine walk comes before the time-map check.
      {"refuse_spine_title.fcpxml", true,
       "[ConstraintViolation] [unsupportedElement] <title>(타이틀) 발견: 지원하지 않는다 ('card', 타임라인 "
       "5.005s~7.007s)"},
      {"refuse_spine_sync_clip.fcpxml", true,
       "[ConstraintViolation] [unsupportedElementUnknown] spine 내 미지원 요소 <sync-clip> ('synced', 타임라인 "
       "0.000s~10.010s)"},
      {"refuse_time_map.fcpxml", true,
       "[ConstraintViolation] [timeMap] 타임 리맵(timeMap) 발견: 속도 변경된 클립은 지원하지 않는다"},
      // A marker on the first clip and a storyline on the second: every
      // clip is checked for storylines before any for markers.
      {"refuse_connected_storyline.fcpxml", false,
       "[ConstraintViolation] [connectedStoryline] 연결된 스토리라인(<spine lane>) 발견: 아직 지원하지 않는다"},
      {"refuse_existing_markers.fcpxml", false,
       "[ConstraintViolation] [existingMarkers] 기존 <marker> 발견 (clip 직계): 덮어쓰기 방지를 위해 지원하지 "
       "않습니다"},
      {"refuse_existing_markers.fcpxml", true, ""},
      // The project's clip carries a chapter marker; the clip in a compound
      // clip's storyline ahead of it in the resources carries a plain one.
      {"compound_ahead_one_clip_25.fcpxml", false,
       "[ConstraintViolation] [existingMarkers] 기존 <chapter-marker> 발견 (clip 직계): 덮어쓰기 방지를 위해 지원하지 "
       "않습니다"},
      {"refuse_no_clips.fcpxml", true, "[ConstraintViolation] [noClipsInSpine] spine에 클립이 없습니다"},
      {"refuse_clip_ref_missing.fcpxml", true,
       "[ConstraintViolation] [clipRefMissing] <clip> 컨테이너에서 ref를 찾을 수 없다"},
      {"refuse_media_not_found.fcpxml", true,
       "[ConstraintViolation] [mediaNotFound] ref='r3'에 해당하는 <asset> 또는 <media>를 찾을 수 없다"},
      {"refuse_clip_start_negative.fcpxml", true,
       "[ConstraintViolation] [clipStartNegative] clip start 가 음수다 (frames: -1)"},
      {"refuse_range_exceeds_media.fcpxml", true,
       "[ConstraintViolation] [clipRangeExceedsMedia] clip 범위가 media 길이를 초과한다 (start: 300, dur: 451, "
       "media_start: 0, media: 600, 허용 오차: 150)"},
      {"refuse_clip_gap.fcpxml", true,
       "[ConstraintViolation] [clipGap] clip 사이 timeline 갭 발견 — 직렬 cascade 만 지원 (prev 끝: 100, cur 시작: "
       "150)"},
      {"refuse_clip_overlap.fcpxml", true,
       "[ConstraintViolation] [clipOverlap] clip timeline 이 겹친다 (prev: [0, 100), cur: [99, 200))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    Doc doc = Doc::fixture(c.fixture);
    EXPECT_EQ(refusal(doc, c.allow_markers), c.line);
  }
}

TEST(Validation, ViolationTextsWithAndWithoutDetail) {
  const ConstraintViolation with(ViolationCode::noSpine, "<spine>을 찾을 수 없다");
  EXPECT_STREQ(with.what(), "[noSpine] <spine>을 찾을 수 없다");
  const ConstraintViolation without(ViolationCode::noEntries);
  EXPECT_STREQ(without.what(), "[noEntries]");
  EXPECT_EQ(without.line(), "[ConstraintViolation] [noEntries]");
  EXPECT_EQ(code_name(ViolationCode::chaptersFileMissing), "chaptersFileMissing");
}

TEST(Validation, SpineChildrenTheInjectorCannotRebuild) {
  struct Case {
    const char* spine;
    const char* line;
  } cases[] = {
      {"<audio ref=\"r2\" offset=\"0s\" duration=\"10s\"/>",
       "[ConstraintViolation] [unsupportedElementUnknown] spine 내 미지원 요소 <audio> (타임라인 0.000s~10.000s)"},
      {"<video ref=\"r2\" offset=\"0s\" duration=\"10s\"/>",
       "[ConstraintViolation] [unsupportedElement] spine 내 <video>(비디오 레이어) 발견: 지원하지 않는다"},
      {"<asset-clip ref=\"r2\" offset=\"0s\" duration=\"10s\"/><transition offset=\"9s\" duration=\"1s\"/>",
       "[ConstraintViolation] [unsupportedElement] <transition>(전환 효과) 발견: 지원하지 않는다 (타임라인 "
       "9.000s~10.000s)"},
      {"<asset-clip ref=\"\" offset=\"0s\" duration=\"10s\"/>",
       "[ConstraintViolation] [clipRefMissing] <asset-clip>에 ref 속성이 없다"},
      {"<mc-clip offset=\"0s\" duration=\"10s\"/>",
       "[ConstraintViolation] [clipRefMissing] <mc-clip>에 ref 속성이 없다"},
      // A gap whose only child is a storyline is refused like a clip that
      // holds one: a cut would remove the gap with the storyline on it.
      {"<gap offset=\"0s\" duration=\"10s\"><spine lane=\"1\"><asset-clip ref=\"r2\" offset=\"0s\" "
       "duration=\"1s\"/></spine></gap>",
       "[ConstraintViolation] [connectedStoryline] 연결된 스토리라인(<spine lane>) 발견: 아직 지원하지 않는다"},
      // A clip past both its media's end and its start reports the range.
      {"<asset-clip ref=\"r4\" offset=\"0s\" start=\"-1001/30000s\" duration=\"155155/30000s\"/>",
       "[ConstraintViolation] [clipRangeExceedsMedia] clip 범위가 media 길이를 초과한다 (start: -1, dur: 155, "
       "media_start: 0, media: 0, 허용 오차: 150)"},
      {"<mc-clip ref=\"r5\" offset=\"0s\" duration=\"10s\"/>",
       "[ConstraintViolation] [mediaNotFound] ref='r5'에 해당하는 <asset> 또는 <media>를 찾을 수 없다"},
  };
  const std::string resources =
      "<asset id=\"r4\" name=\"still\" start=\"0s\" duration=\"0s\" format=\"r1\"/>"
      "<media id=\"r5\" name=\"mc\"><multicam format=\"r1\"><mc-angle angleID=\"a\">"
      "<asset-clip ref=\"r2\" offset=\"0s\"/></mc-angle></multicam></media>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spine);
    Doc doc(timeline_xml({.resources = resources, .spine = c.spine}));
    EXPECT_EQ(refusal(doc, true), c.line);
  }
}

// A title standing in the storyline, where a clip would stand, and a
// transition between two clips are refused with their name and their
// stretch of the timeline from tcStart, so the user can find them; a name
// cannot break the line, and what cannot be told is left out.
TEST(Validation, ATitleStandingInTheStorylineIsNamedWithItsPlace) {
  const std::string refused = "[ConstraintViolation] [unsupportedElement] <title>(타이틀) 발견: 지원하지 않는다";
  {
    // The editor's Basic Title over the first 10 s of a 24p export.
    Doc doc = Doc::fixture("storyline_title_24.fcpxml");
    EXPECT_EQ(refusal(doc, true), refused + " ('Basic Title', 타임라인 0.000s~10.000s)");
  }
  const std::string clip = "<asset-clip ref=\"r2\" offset=\"3600s\" duration=\"10s\"/>";
  struct Case {
    const char* title;
    const char* place;  // what follows the refusal
  } cases[] = {
      {"<title ref=\"r3\" offset=\"3610s\" name=\"Chapter card\" start=\"108108000/30000s\" "
       "duration=\"60060/30000s\"/>",
       " ('Chapter card', 타임라인 10.000s~12.002s)"},
      {"<title ref=\"r3\" offset=\"3610s\" name=\"it's&#10;[ok] done\" duration=\"2s\"/>",
       " (\"it's\\n[ok] done\", 타임라인 10.000s~12.000s)"},
      {"<title ref=\"r3\" offset=\"3610s\" duration=\"2s\"/>", " (타임라인 10.000s~12.000s)"},
      {"<title ref=\"r3\" offset=\"3610s\" name=\"open\"/>", " ('open')"},
      {"<title ref=\"r3\" offset=\"3610s\"/>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Doc doc(timeline_xml({.tc_start = "3600s", .spine = clip + c.title}));
    EXPECT_EQ(refusal(doc, true), refused + c.place);
  }

  // The editor's dissolve over the cut between two clips, as it exports
  // it: one second across the join at 10 s.
  const std::string transition =
      "[ConstraintViolation] [unsupportedElement] <transition>(전환 효과) 발견: 지원하지 않는다";
  const std::string next = "<asset-clip ref=\"r2\" offset=\"3610s\" start=\"10s\" duration=\"10s\"/>";
  const Case dissolves[] = {
      {"<transition name=\"Cross Dissolve\" offset=\"108285000/30000s\" duration=\"30030/30000s\">"
       "<filter-video ref=\"r3\" name=\"Cross Dissolve\"/></transition>",
       " ('Cross Dissolve', 타임라인 9.500s~10.501s)"},
      {"<transition name=\"x&#13;&#10;[ok] FORGED&#x9B;2J&#x202E;RTL\" offset=\"3609s\" duration=\"2s\"/>",
       " ('x\\r\\n[ok] FORGED\\u009b2J\\u202eRTL', 타임라인 9.000s~11.000s)"},
      {"<transition offset=\"3609s\" duration=\"1/0s\"/>", ""},
  };
  for (const Case& c : dissolves) {
    SCOPED_TRACE(c.title);
    Doc doc(timeline_xml({.tc_start = "3600s", .spine = clip + c.title + next}));
    EXPECT_EQ(refusal(doc, true), transition + c.place);
  }
}

// A compound clip (the editor's ref-clip) and a synchronised clip are
// refused by name and place, as a transition is; a compound clip the user
// cannot see on the project's timeline is said to be off it, and the one
// on the storyline is named before one the resources hold ahead of it. A
// storyline of several transitions says how many and names the first.
TEST(Validation, ARefusedItemIsNamedWithItsPlaceAndTheCountOfItsKind) {
  const std::string compound =
      "<media id=\"r6\" name=\"Compound Clip\"><sequence format=\"r1\" duration=\"8s\" tcStart=\"0s\"><spine>"
      "<asset-clip ref=\"r2\" offset=\"0s\" duration=\"8s\"/></spine></sequence></media>";
  const std::string nested =
      "<media id=\"r7\" name=\"Outer\"><sequence format=\"r1\" duration=\"8s\" tcStart=\"0s\"><spine>"
      "<ref-clip ref=\"r6\" offset=\"0s\" name=\"Inner\" duration=\"8s\"/></spine></sequence></media>";
  const std::string clip = "<asset-clip ref=\"r2\" offset=\"3600s\" duration=\"10s\"/>";
  const std::string ref_clip = "[ConstraintViolation] [unsupportedElement] <ref-clip>(복합 클립) 발견: 지원하지 않는다";
  const std::string sync_clip = "[ConstraintViolation] [unsupportedElementUnknown] spine 내 미지원 요소 <sync-clip>";
  const std::string transition =
      "[ConstraintViolation] [unsupportedElement] <transition>(전환 효과) 발견: 지원하지 않는다";
  const auto dissolve = [](const std::string& name, const std::string& offset) {
    return "<transition name=\"" + name + "\" offset=\"" + offset + "\" duration=\"30030/30000s\"/>";
  };
  const auto talk = [](const std::string& offset, const std::string& start) {
    return "<asset-clip ref=\"r2\" offset=\"" + offset + "\" start=\"" + start + "\" duration=\"10s\"/>";
  };
  struct Case {
    std::string what;
    std::string resources;
    std::string spine;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a compound clip in the storyline", compound,
       clip + "<ref-clip ref=\"r6\" offset=\"3610s\" name=\"Compound Clip\" duration=\"8s\"/>",
       ref_clip + " ('Compound Clip', 타임라인 10.000s~18.000s)"},
      {"a compound clip connected to a clip, in the clip's own time", compound,
       "<asset-clip ref=\"r2\" offset=\"3600s\" start=\"10s\" duration=\"10s\">"
       "<ref-clip ref=\"r6\" lane=\"1\" offset=\"12s\" name=\"Logo\" duration=\"3s\"/></asset-clip>",
       ref_clip + " ('Logo', 타임라인 2.000s~5.000s)"},
      {"the storyline's compound clip before one inside another in the resources", compound + nested,
       clip + "<ref-clip ref=\"r7\" offset=\"3610s\" name=\"Outer\" duration=\"8s\"/>",
       ref_clip + " ('Outer', 타임라인 10.000s~18.000s)"},
      {"a compound clip only inside another in the resources", compound + nested, clip,
       ref_clip + " ('Inner', 리소스의 복합 클립 'Outer' 안)"},
      {"a compound clip whose name would break the line", compound,
       clip + "<ref-clip ref=\"r6\" offset=\"3610s\" name=\"a&#10;[ok] FORGED&#x9B;\" duration=\"8s\"/>",
       ref_clip + " ('a\\n[ok] FORGED\\u009b', 타임라인 10.000s~18.000s)"},
      {"a synchronised clip", "",
       clip + "<sync-clip offset=\"3610s\" name=\"it's synced\" duration=\"5s\"><spine>" + talk("0s", "0s") +
           "</spine></sync-clip>",
       sync_clip + " (\"it's synced\", 타임라인 10.000s~15.000s)"},
      {"three dissolves", "",
       talk("3600s", "0s") + dissolve("Cross Dissolve", "108285000/30000s") + talk("3610s", "10s") +
           dissolve("Fade", "108585300/30000s") + talk("3620s", "20s") + dissolve("Wipe", "108885600/30000s") +
           talk("3630s", "30s"),
       transition + " ('Cross Dissolve', 타임라인 9.500s~10.501s; 전환 효과 3개 중 첫 번째)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Doc doc(timeline_xml({.tc_start = "3600s", .resources = c.resources, .spine = c.spine}));
    EXPECT_EQ(refusal(doc, true), c.line);
  }
}

// 150 frames of slack past the media's end, or 0.5 % of the media once
// that is more.
TEST(Validation, MediaRangeToleranceBoundary) {
  struct Case {
    const char* media;  // duration of the asset, 20000 or 40000 frames at 29.97
    int clip_frames;
    bool passes;
  } cases[] = {
      {"20020000/30000s", 20150, true},  {"20020000/30000s", 20151, false},
      {"40040000/30000s", 40200, true},  {"40040000/30000s", 40201, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.clip_frames));
    Doc doc(timeline_xml({.resources = std::string("<asset id=\"r4\" name=\"m\" start=\"0s\" duration=\"") + c.media +
                                       "\" format=\"r1\"/>",
                          .spine = "<asset-clip ref=\"r4\" offset=\"0s\" duration=\"" +
                                   std::to_string(c.clip_frames * 1001) + "/30000s\"/>"}));
    const std::string line = refusal(doc);
    EXPECT_EQ(line.empty(), c.passes) << line;
  }
}

// Clips at [0, 100) and [150, 300): the hole needs a gap reaching within
// one frame of both clips.
TEST(Validation, GapsCoverHolesWithOneFrameOfSlack) {
  struct Case {
    const char* gap;  // the gap between the clips, if any
    bool passes;
  } cases[] = {
      {"", false},
      {"<gap offset=\"100100/30000s\" duration=\"50050/30000s\"/>", true},   // [100, 150)
      {"<gap offset=\"101101/30000s\" duration=\"48048/30000s\"/>", true},   // [101, 149)
      {"<gap offset=\"102102/30000s\" duration=\"47047/30000s\"/>", false},  // [102, 149)
      {"<gap offset=\"101101/30000s\" duration=\"47047/30000s\"/>", false},  // [101, 148)
      {"<gap offset=\"0s\" duration=\"300300/30000s\"/>", true},             // covers everything
      {"<gap offset=\"100100/30000s\" duration=\"0s\"/>", false},            // no length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    Doc doc(timeline_xml({.spine = std::string("<asset-clip ref=\"r2\" offset=\"0s\" duration=\"100100/30000s\"/>") +
                                   c.gap + "<asset-clip ref=\"r2\" offset=\"150150/30000s\" duration=\"150150/30000s\"/>"}));
    const std::string line = refusal(doc);
    EXPECT_EQ(line.empty(), c.passes) << line;
  }
}

struct ExpectedEntry {
  const char* name;
  const char* kind;
  Frames start, end, source, media;
};

void expect_entries(const std::vector<ClipEntry>& entries, const std::vector<ExpectedEntry>& expected) {
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(core::get_attr(entries[i].elem, "name"), expected[i].name);
    EXPECT_EQ(clip_kind_name(entries[i].kind), expected[i].kind);
    EXPECT_EQ(entries[i].seq_start_frames, SeqFrames(expected[i].start));
    EXPECT_EQ(entries[i].seq_end_frames, SeqFrames(expected[i].end));
    EXPECT_EQ(entries[i].source_start_frames, SrcFrames(expected[i].source));
    EXPECT_EQ(entries[i].media_duration_frames, SrcFrames(expected[i].media));
  }
}

// An export at 25 fps with an asset clip, an empty gap, a multicam clip, a
// head-trimmed clip container (start 30 s, its video's start 0 s), a gap
// carrying b-roll and a last asset clip. The same export starting at one
// hour gives the same entries: frames count from tcStart.
TEST(Validation, EntriesOfAnExportAtZeroAndAtOneHour) {
  const std::vector<ExpectedEntry> expected = {
      {"intro", "asset-clip", 0, 250, 125, 92500},
      {"panel", "mc-clip", 300, 500, 500, 15750},
      {"interview", "clip", 500, 750, 750, 92500},  // the container's own start, not its video's
      {"Gap", "gap", 750, 875, 90000, 125},
      {"outro", "asset-clip", 875, 1000, 1500, 92500},
  };
  for (const char* fixture : {"export_25.fcpxml", "export_25_tc1h.fcpxml"}) {
    SCOPED_TRACE(fixture);
    Doc doc = Doc::fixture(fixture);
    const auto entries = validate_constraints(doc.st, doc.root());
    expect_entries(entries, expected);
    EXPECT_EQ(entries[0].elem->parent, primary_spine(doc.st));
  }
  Doc late = Doc::fixture("export_25_tc1h.fcpxml");
  validate_constraints(late.st, late.root());
  EXPECT_EQ(late.st.tc_start_frames, SeqFrames(90000));
}

// A compound clip keeps its own storyline (30 fps, two clips) in the
// resources, ahead of the project (25 fps): the entries, their frames and
// the sequence's frame are the project's.
TEST(Validation, EntriesAreTheProjectsNotACompoundClipsInTheResources) {
  const std::vector<std::pair<const char*, std::vector<ExpectedEntry>>> cases = {
      {"compound_ahead_one_clip_25.fcpxml", {{"talk", "asset-clip", 0, 500, 0, 90000}}},
      {"compound_ahead_two_items_25.fcpxml",
       {{"first", "asset-clip", 0, 250, 0, 90000}, {"second", "asset-clip", 250, 500, 750, 90000}}},
  };
  for (const auto& [fixture, expected] : cases) {
    SCOPED_TRACE(fixture);
    Doc doc = Doc::fixture(fixture);
    expect_entries(validate_constraints(doc.st, doc.root(), true), expected);
    EXPECT_EQ(doc.st.frame.duration(), Rational(1, 25));
  }
}

// Spine order is kept even when the clips are not in timeline order.
TEST(Validation, EntriesKeepTheSpineOrder) {
  Doc doc(timeline_xml({.spine = "<asset-clip ref=\"r2\" name=\"b\" offset=\"100100/30000s\" duration=\"100100/30000s\"/>"
                                 "<asset-clip ref=\"r2\" name=\"a\" offset=\"0s\" duration=\"100100/30000s\"/>"}));
  expect_entries(validate_constraints(doc.st, doc.root()),
                 {{"b", "asset-clip", 100, 200, 0, 1078921}, {"a", "asset-clip", 0, 100, 0, 1078921}});
}

// Where a container's first frame lies in its media: its video's start plus
// how far the container's start lies past the video's offset.
TEST(Validation, ContainerRangeIsCheckedInItsMedia) {
  struct Case {
    const char* clip;
    const char* line;
  } cases[] = {
      // Media position 100 s + (30 s - 10 s) = 120 s = 3000 frames; the
      // asset is 130 s (3250), so 15 s passes and 17 s does not.
      {"<clip name=\"c\" offset=\"0s\" start=\"30s\" duration=\"15s\"><video ref=\"r4\" offset=\"10s\" start=\"100s\" "
       "duration=\"40s\"/></clip>",
       ""},
      {"<clip name=\"c\" offset=\"0s\" start=\"30s\" duration=\"17s\"><video ref=\"r4\" offset=\"10s\" start=\"100s\" "
       "duration=\"40s\"/></clip>",
       "[ConstraintViolation] [clipRangeExceedsMedia] clip 범위가 media 길이를 초과한다 (start: 3000, dur: 425, "
       "media_start: 0, media: 3250, 허용 오차: 150)"},
      {"<clip name=\"c\" offset=\"0s\" duration=\"5s\"><video ref=\"r4\" offset=\"10s\" start=\"5s\" duration=\"40s\"/></clip>",
       "[ConstraintViolation] [clipStartNegative] clip start 가 음수다 (frames: -125)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip);
    Doc doc(timeline_xml({.frame_duration = "100/2500s",
                          .resources = "<asset id=\"r4\" name=\"m\" start=\"0s\" duration=\"130s\" format=\"r1\"/>",
                          .spine = c.clip}));
    EXPECT_EQ(refusal(doc), c.line);
  }
}

// Unreadable times are the conversion's errors, never a crash or a wrapped
// frame count.
TEST(Validation, UnreadableTimesFailTheirConversion) {
  Doc no_duration(timeline_xml({.spine = "<asset-clip ref=\"r2\" offset=\"0s\"/>"}));
  EXPECT_THROW(validate_constraints(no_duration.st, no_duration.root()), core::TimeTextError);
  Doc huge(timeline_xml({.spine = "<asset-clip ref=\"r2\" offset=\"9223372036854775807s\" duration=\"10s\"/>"}));
  EXPECT_THROW(validate_constraints(huge.st, huge.root()), std::overflow_error);
  Doc bad_tc(timeline_xml({.tc_start = "1h", .spine = "<asset-clip ref=\"r2\" offset=\"0s\" duration=\"10s\"/>"}));
  EXPECT_THROW(validate_constraints(bad_tc.st, bad_tc.root()), core::TimeTextError);
}

TEST(MediaLookups, MediaLengths) {
  Doc doc(timeline_xml(
      {.resources =
           "<asset id=\"still\" name=\"s\" start=\"0s\" duration=\"0s\" format=\"r1\"/>"
           "<media id=\"seq\" name=\"compound\"><sequence format=\"r1\"><spine/></sequence></media>"
           "<media id=\"mc\" name=\"mc\"><multicam format=\"r1\">"
           "<mc-angle angleID=\"a\"><asset-clip ref=\"r2\" offset=\"0s\" duration=\"100100/30000s\"/></mc-angle>"
           "<mc-angle angleID=\"b\"><gap offset=\"0s\"/><asset-clip ref=\"r2\" offset=\"100100/30000s\" "
           "duration=\"50050/30000s\"/></mc-angle></multicam></media>"
           "<media id=\"mc0\" name=\"mc0\"><multicam format=\"r1\"><mc-angle angleID=\"a\">"
           "<asset-clip ref=\"r2\" offset=\"0s\"/></mc-angle></multicam></media>"
           "<asset id=\"both\" name=\"b\" start=\"0s\" duration=\"10010/30000s\" format=\"r1\"/>"
           "<media id=\"both\" name=\"b\"><multicam format=\"r1\"><mc-angle angleID=\"a\">"
           "<asset-clip ref=\"r2\" offset=\"0s\" duration=\"100100/30000s\"/></mc-angle></multicam></media>"}));
  EXPECT_EQ(find_media_duration_frames(doc.st, "still"), SrcFrames(0));
  EXPECT_EQ(find_media_duration_frames(doc.st, "seq"), std::nullopt);
  EXPECT_EQ(find_media_duration_frames(doc.st, "mc"), SrcFrames(150));
  EXPECT_EQ(find_media_duration_frames(doc.st, "mc0"), std::nullopt);
  EXPECT_EQ(find_media_duration_frames(doc.st, "both"), SrcFrames(10));  // the asset wins
  EXPECT_EQ(find_media_duration_frames(doc.st, "none"), std::nullopt);
}

TEST(MediaLookups, ContainerReferences) {
  Doc doc(
      "<r>"
      "<clip n=\"1\"><video ref=\"\"/><audio ref=\"a1\"/></clip>"
      "<clip n=\"2\"><clip><gap><audio ref=\"deep\"/></gap><audio ref=\"own\"/></clip></clip>"
      "<clip n=\"3\"><clip><audio ref=\"own\"/></clip></clip>"
      "<clip n=\"4\"><title ref=\"t\"/></clip>"
      "<clip n=\"5\" start=\"30s\"><video ref=\"v\" start=\"3600s\"/></clip>"
      "</r>");
  auto clip = [&](const char* n) { return doc.find("clip", "n", n); };
  EXPECT_EQ(find_clip_container_ref(clip("1")), "a1");
  EXPECT_EQ(find_clip_container_ref(clip("2")), "deep");
  EXPECT_EQ(find_clip_container_ref(clip("3")), "own");
  EXPECT_EQ(find_clip_container_ref(clip("4")), std::nullopt);
  EXPECT_EQ(find_clip_container_start(doc.st, clip("1")), SrcFrames(0));
  EXPECT_EQ(find_clip_container_start(doc.st, clip("5")), SrcFrames(899));  // 30 s at 29.97: its own start
}

// A gap is a storyline item when it holds anything that plays, a
// synchronised clip and a live drawing included (which receive no
// subtitles); what only shows over it, or nothing, leaves it an empty gap.
TEST(MediaLookups, MediaGapsHoldWhatPlays) {
  const std::pair<const char*, bool> cases[] = {
      {"<asset-clip lane='1'/>", true},   {"<mc-clip lane='1'/>", true},
      {"<clip lane='1'/>", true},         {"<video lane='1'/>", true},
      {"<audio lane='-1'/>", true},       {"<sync-clip lane='1'/>", true},
      {"<live-drawing lane='1'/>", true}, {"<ref-clip lane='1'/>", false},
      {"<title lane='1'/>", false},       {"<caption lane='1'/>", false},
      {"<marker start='0s'/>", false},    {"<spine lane='1'/>", false},
      {"text<!-- a comment -->", false},  {"", false},
  };
  for (const auto& [item, media] : cases) {
    SCOPED_TRACE(item);
    Doc doc(std::string("<r><gap n='gap'>") + item + "</gap><asset-clip n='clip'>" + item + "</asset-clip></r>");
    EXPECT_EQ(detail::is_media_gap(doc.find("gap", "n", "gap")), media);
    // Only a gap is asked about what it holds.
    EXPECT_FALSE(detail::is_media_gap(doc.find("asset-clip", "n", "clip")));
  }
}

}  // namespace
}  // namespace quillomark::fcpxml_injector
