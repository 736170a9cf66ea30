// inject_into_tree: the fixed order of its steps and lines, the input
// rules, the hosts it writes into, and the in-process form the timeline
// injector calls.
#include "subtitle_injector/driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "boundary_rules/boundary_rules.hpp"
#include "core/json.hpp"
#include "subtitle_injector/motion_template.hpp"
#include "subtitle_injector/spine_cleanup.hpp"
#include "tool_test_support.hpp"

namespace quillomark::subtitle_injector {
namespace {

using core::Json;
using tooltest::CapturedState;
namespace fs = std::filesystem;

struct Doc {
  core::XmlDocPtr doc;
  xmlNode* root;
  explicit Doc(const std::string& fixture_name)
      : doc(core::parse_xml_file(testkit::fixture("subtitle_injector_tool/" + fixture_name))),
        root(core::root_element(doc.get())) {}
};

std::vector<std::string> tagged(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

const Json& events_doc() {
  static const Json j = core::read_json_file(testkit::fixture("subtitle_injector_tool/events.json"));
  return j;
}

// A project that already carries an earlier run's subtitle: its style and
// effect are taken before it is removed, and the lines come in step order.
TEST(InjectIntoTree, StepsRunInOrderWithTheirLines) {
  tooltest::HomeWithoutTemplate home;
  CapturedState cap;
  Doc d("multi_clip_25.fcpxml");
  const long long n = inject_into_tree(cap.st, d.root, SubtitleInput::document(events_doc()));
  EXPECT_EQ(n, 8);
  const std::vector<std::string> expected_start{
      "[lane] 자막 lane=2 (connected 최고 lane=1)",
      "[INFO] 상속 effect 재사용 (NFC match): id=r4, name=[len=11]",
      "[INFO] sequence frame duration: 1/25s (25.000 fps)",
      // The earlier run's subtitle gives the look, named and placed.
      "[INFO] 스타일을 가져온 타이틀: '자막1', 타임라인 1.000s~3.000s",
      "[INFO] 원본 text-style 상속: 적용=['alignment', 'bold', 'font', 'fontColor', 'fontSize', 'strokeColor', "
      "'strokeWidth']",
      "[INFO] 원본 title-param 상속: 1개 (['Position'])",
      "[INFO] 기존 자막 1개 제거",
      "[INFO]   그중 1개는 이 도구의 자막이 아닌 타이틀 (원본에는 남아 있음)",
      "[INFO]     제거한 타이틀: 자막1 (1.000s~3.000s)",
      "[INFO] 입력 형식: events, 항목 수: 10",
  };
  const auto lines = cap.lines();
  ASSERT_GE(lines.size(), expected_start.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected_start.size()), expected_start);
  EXPECT_EQ(lines.back(), "[INFO] 자막 title 주입 완료: 총 8개 (asset-clip 자식, lane=2)");
  EXPECT_EQ(cap.st.SUBTITLE_LANE, "2");
  // Every title carries the inherited look and references the reused effect.
  const auto titles = tooltest::lane_titles(d.root, "2");
  ASSERT_EQ(titles.size(), 8u);
  for (const auto& tv : titles) {
    EXPECT_EQ(core::get_attr(tv.title, "ref"), "r4");
    EXPECT_EQ(core::child_elements(tv.title, "param").size(), 1u);
    xmlNode* ts = core::first_descendant(core::first_child_element(tv.title, "text-style-def"), "text-style");
    EXPECT_EQ(core::get_attr(ts, "font"), "Noto Sans KR");
  }
  EXPECT_TRUE(tooltest::lane_titles(d.root, "1").empty());
}

TEST(InjectIntoTree, InputRules) {
  tooltest::HomeWithoutTemplate home;
  const Json events = core::parse_json(R"([{"start": 1.0, "end": 2.0, "lines": ["이벤트"]}])");
  const Json segments_doc = core::parse_json(R"({"segments": [{"start": 1.0, "end": 2.0, "text": "세그먼트"}]})");
  const Json null_doc;

  {  // neither given: the lane is set and printed, then the failure; the tree keeps its old subtitle
    CapturedState cap;
    Doc d("multi_clip_25.fcpxml");
    try {
      inject_into_tree(cap.st, d.root, SubtitleInput{});
      ADD_FAILURE() << "no failure";
    } catch (const InjectorFailure& e) {
      EXPECT_STREQ(e.what(), "events 또는 transcript_data 중 하나는 필수");
    }
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"[lane] 자막 lane=2 (connected 최고 lane=1)"});
    EXPECT_EQ(cap.st.SUBTITLE_LANE, "2");
    EXPECT_EQ(tooltest::lane_titles(d.root, "1").size(), 1u);
  }
  {  // a null document is an absent one
    CapturedState cap;
    Doc d("multi_clip_25.fcpxml");
    EXPECT_EQ(failure_kind([&] { inject_into_tree(cap.st, d.root, SubtitleInput::document(null_doc)); }), InjectorFailure::Kind::value_error);
  }
  {  // a document that is not an object is refused before any step
    CapturedState cap;
    Doc d("multi_clip_25.fcpxml");
    const Json list = core::parse_json("[1, 2]");
    EXPECT_EQ(failure_kind([&] { inject_into_tree(cap.st, d.root, SubtitleInput::document(list)); }), InjectorFailure::Kind::type_error);
    EXPECT_TRUE(cap.lines().empty());
  }
  {  // events win over a document given as well
    CapturedState cap;
    Doc d("multi_clip_25.fcpxml");
    SubtitleInput in = SubtitleInput::dicts(events);
    in.transcript_data = &segments_doc;
    EXPECT_EQ(inject_into_tree(cap.st, d.root, in), 1);
    EXPECT_EQ(core::element_text(core::first_descendant(tooltest::lane_titles(d.root, "2")[0].title, "text-style")),
              "이벤트");
    EXPECT_EQ(tagged(cap.lines(), "[INFO] 입력"), std::vector<std::string>{"[INFO] 입력: event dict 1개"});
  }
  {  // an empty event list writes nothing but still clears the earlier subtitles
    CapturedState cap;
    Doc d("multi_clip_25.fcpxml");
    EXPECT_EQ(inject_into_tree(cap.st, d.root, SubtitleInput::records({})), 0);
    EXPECT_TRUE(tooltest::lane_titles(d.root, "1").empty());
    EXPECT_EQ(cap.lines().back(), "[INFO] 자막 title 주입 완료: 총 0개 (asset-clip 자식, lane=2)");
    EXPECT_EQ(tagged(cap.lines(), "[INFO] 기존 자막"), std::vector<std::string>{"[INFO] 기존 자막 1개 제거"});
  }
}

// What the timeline injector calls: its own event records, its own
// settings (a name format it set) and the template cache it keeps.
struct SplitterLikeEvent {
  double start, end;
  std::vector<std::string> lines;
};

TEST(InjectIntoTree, TimelineInjectorFormUsesRecordsAndTheNameFormat) {
  tooltest::HomeWithoutTemplate home;
  CapturedState cap;
  InjectionSettings settings;
  settings.log = cap.st.log;
  set_subtitle_name_format(settings, "Sub {n}");
  set_subtitle_name_format(settings, "no number");  // ignored: no "{n}"
  TemplateCache templates;
  Doc d("multi_clip_25.fcpxml");
  const std::vector<SplitterLikeEvent> events{{1.0, 3.0, {"가", "나"}}, {12.5, 14.0, {"다"}}};
  EXPECT_EQ(inject_into_tree(d.root, events, settings, templates), 2);
  std::vector<std::string> names;
  for (const auto& tv : tooltest::lane_titles(d.root, "2")) names.push_back(*core::get_attr(tv.title, "name"));
  EXPECT_EQ(names, (std::vector<std::string>{"Sub 1", "Sub 2"}));
  EXPECT_EQ(tagged(cap.lines(), "[INFO] 입력"), std::vector<std::string>{"[INFO] 입력: SubtitleEvent 객체 2개"});
}

// The timeline injector's entry places from the sequence's tcStart, as the
// command line does, and answers what it refuses with InjectionRefused;
// other failures pass as they are.
TEST(InjectRecordingEvents, PlacedFromTheTimecodeStartRefusalsMappedAtTheBoundary) {
  testkit::TempDir dir;
  tooltest::install_template(dir.path());
  const std::vector<std::string> locations = template_locations(dir.path().string());
  const std::vector<SplitterLikeEvent> events{{1.0, 3.0, {"가"}}, {12.5, 14.0, {"다"}}};
  auto placed = [&](const std::string& fixture_name) {
    CapturedState cap;
    InjectionSettings settings;
    settings.log = cap.st.log;
    settings.template_locations = locations;
    TemplateCache templates;
    Doc d(fixture_name);
    EXPECT_EQ(inject_recording_events(d.root, events, settings, templates), 2);
    std::vector<std::string> got;
    for (const auto& tv : tooltest::lane_titles(d.root, "2"))
      got.push_back(*core::get_attr(tv.title, "offset") + " " + *core::get_attr(tv.title, "duration"));
    return got;
  };
  EXPECT_EQ(placed("multi_clip_25_tc1h.fcpxml"), placed("multi_clip_25.fcpxml"));

  struct Case {
    const char* what;
    std::vector<SplitterLikeEvent> events;
    std::string xml;
    std::string reason;  // the start of what()
  };
  const std::string one_clip = R"(<fcpxml version="1.10"><resources><format id="r1" frameDuration="1/25s"/></resources>
<library><event><project name="p"><sequence format="r1" tcStart="0s"><spine>
<asset-clip name="a" offset="0s" duration="10s" format="r1"/></spine></sequence></project></event></library></fcpxml>)";
  const std::vector<Case> cases = {
      {"all past the end", {{20.0, 21.0, {"x"}}}, one_clip, "자막을 하나도 배치하지 못함 - 모든 자막 시간이"},
      {"no spine", {{1.0, 2.0, {"x"}}}, R"(<fcpxml version="1.10"><library/></fcpxml>)", "spine 못 찾음"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedState cap;
    InjectionSettings settings;
    settings.log = cap.st.log;
    settings.template_locations = locations;
    TemplateCache templates;
    core::XmlDocPtr doc = core::parse_xml_memory(c.xml);
    try {
      inject_recording_events(core::root_element(doc.get()), c.events, settings, templates);
      ADD_FAILURE() << "no failure";
    } catch (const InjectionRefused& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.reason, 0), 0u) << e.what();
    }
  }
  // An empty list places nothing and refuses nothing.
  CapturedState cap;
  InjectionSettings settings;
  settings.log = cap.st.log;
  settings.template_locations = locations;
  TemplateCache templates;
  core::XmlDocPtr doc = core::parse_xml_memory(one_clip);
  EXPECT_EQ(
      inject_recording_events(core::root_element(doc.get()), std::vector<SplitterLikeEvent>{}, settings, templates), 0);
}

// Nothing of one injection reaches the next: two injections in one process,
// with different name formats and one template cache, give what two
// processes give.
TEST(InjectIntoTree, InjectionsInOneProcessAreIndependent) {
  tooltest::HomeWithoutTemplate home;
  const std::vector<SplitterLikeEvent> events{{1.0, 3.0, {"가", "나"}}, {12.5, 14.0, {"다"}}};
  auto inject = [&](const std::string& format, TemplateCache& templates) {
    CapturedState cap;
    InjectionSettings settings;
    settings.log = cap.st.log;
    set_subtitle_name_format(settings, format);
    Doc d("multi_clip_25.fcpxml");
    inject_into_tree(d.root, events, settings, templates);
    return core::serialize_fcpxml(d.doc.get());
  };
  TemplateCache shared;
  const std::string first = inject("A{n}", shared);
  const std::string second = inject("B{n}", shared);
  const std::string plain = inject("", shared);  // the default format, not the last one set
  TemplateCache fresh_a, fresh_b, fresh_plain;
  EXPECT_EQ(first, inject("A{n}", fresh_a));
  EXPECT_EQ(second, inject("B{n}", fresh_b));
  EXPECT_EQ(plain, inject("", fresh_plain));
  EXPECT_NE(first, second);
  EXPECT_NE(plain.find("name=\"자막1\""), std::string::npos);
}

TEST(InjectIntoTree, FrameDurationIsReportedReduced) {
  tooltest::HomeWithoutTemplate home;
  CapturedState cap;
  core::XmlDocPtr doc = tooltest::parse(R"(<fcpxml version="1.10"><resources><format id="r1" frameDuration="100/3000s"/>
    <effect id="r2" name="Quillomark_white" uid="~/Titles.localized/Quillomark/Quillomark_white/Quillomark_white.moti"/></resources>
    <library><event><project name="p"><sequence format="r1"><spine><asset-clip offset="0s" duration="10s" format="r1"/></spine></sequence></project></event></library></fcpxml>)");
  EXPECT_EQ(inject_into_tree(cap.st, core::root_element(doc.get()), SubtitleInput::records({{0.5, 2.0, {"a"}}})), 1);
  EXPECT_EQ(tagged(cap.lines(), "[INFO] sequence"),
            std::vector<std::string>{"[INFO] sequence frame duration: 1/30s (30.000 fps)"});
  EXPECT_EQ(cap.st.SEQ_RAW_TIMESCALE, 3000);
}

// What the lines say the run found, took and wrote on. The look is sought
// in a title below an asset clip, then in one standing in a spine: a
// timeline holding titles elsewhere is not said to hold none when the
// clean-up then takes one; each title of the user's that goes is named with
// its place; and the last line names the kinds of clip the subtitles went
// on. On multicam_compound_2398: a multicam clip over [0 s, 10 s) from its
// second 2, a compound clip, then an asset clip over [20 s, 30 s); on
// gap_broll_25 the b-roll's gap takes some of the subtitles.
TEST(InjectIntoTree, TheLinesNameWhatTheRunFoundTookAndWroteOn) {
  tooltest::HomeWithoutTemplate home;
  testkit::TempDir home2;
  tooltest::install_template(home2.path());
  const std::string multicam =
      testkit::read_text(testkit::fixture("subtitle_injector_tool/multicam_compound_2398.fcpxml"));
  const std::string basic_title =
      R"(<effect id="r9" name="Basic Title" uid=".../Titles.localized/Bumper:Opener.localized/Basic Title.localized/Basic Title.moti"/>)";
  // The user's logo on the multicam clip, over 1 s to 3 s of the timeline,
  // in a look of its own; a bidirectional control in its name.
  const std::string logo =
      "<title ref=\"r9\" lane=\"1\" offset=\"3s\" name=\"Logo&#x202E;txt\" start=\"3600s\" "
      "duration=\"2s\"><text><text-style ref=\"ts1\">LOGO</text-style></text>"
      "<text-style-def id=\"ts1\"><text-style font=\"Futura\" fontSize=\"90\"/>"
      "</text-style-def></title>";
  const auto with = [](std::string xml, const std::string& after, const std::string& added) {
    const std::size_t at = xml.find(after);
    if (at == std::string::npos) throw std::runtime_error("no " + after);
    return xml.insert(at + after.size(), added);
  };
  // The multicam's angle clip in the resources, ready to hold a title.
  std::string angle_open = multicam;
  const std::string angle_clip = "name=\"cam\" duration=\"100s\" format=\"r5\"/>";
  angle_open.replace(angle_open.find(angle_clip), angle_clip.size(), "name=\"cam\" duration=\"100s\" format=\"r5\">");
  const std::string no_look = "[INFO] 원본에 기존 자막 없음 — Quillomark_white 선택으로 간주, .moti 스타일 사용";
  const std::string look_not_found =
      "[INFO] 원본 타이틀에서 스타일을 찾지 못함 (asset-clip 아래의 첫 타이틀, 없으면 spine 에 바로 놓인 첫 타이틀만 "
      "봄) — Quillomark_white 선택으로 간주, .moti 스타일 사용";
  struct Case {
    const char* what;
    std::string xml;
    Json segments;
    std::vector<std::string> lines;  // from the style report to the input line
    std::string last;
  };
  const Json over_the_multicam = core::parse_json(R"({"segments": [{"start": 1.0, "end": 4.0, "text": "멀티캠"}]})");
  const Json over_every_clip = core::parse_json(R"({"segments": [
    {"start": 1.0, "end": 4.0, "text": "멀티캠"},
    {"start": 11.0, "end": 13.0, "text": "컴파운드"},
    {"start": 21.0, "end": 24.0, "text": "에셋"}]})");
  const std::vector<Case> cases = {
      {"no title anywhere",
       multicam,
       over_the_multicam,
       {no_look, "[INFO] 입력 형식: segments, 항목 수: 1"},
       "[INFO] 자막 title 주입 완료: 총 1개 (mc-clip 자식, lane=1)"},
      {"the user's title on the multicam clip gives no look and goes",
       with(with(multicam, "<resources>", basic_title), "srcEnable=\"all\"/>", logo),
       over_the_multicam,
       {look_not_found, "[INFO] 기존 자막 1개 제거",
        "[INFO]   그중 1개는 이 도구의 자막이 아닌 타이틀 (원본에는 남아 있음)",
        "[INFO]     제거한 타이틀: Logo\\u202etxt (1.000s~3.000s)", "[INFO] 입력 형식: segments, 항목 수: 1"},
       "[INFO] 자막 title 주입 완료: 총 1개 (mc-clip 자식, lane=1)"},
      // A title on the multicam's angle in the resources is below an asset
      // clip ahead of the project: its look is taken, and the line says
      // where it lies, since the timeline does not show it.
      {"a title on an angle of the multicam in the resources",
       with(with(angle_open, "<resources>", basic_title), "name=\"cam\" duration=\"100s\" format=\"r5\">",
            "<title ref=\"r9\" lane=\"1\" offset=\"0s\" name=\"Angle&#10;title\" duration=\"2s\"><text>"
            "<text-style ref=\"ts2\">A</text-style></text><text-style-def id=\"ts2\"><text-style font=\"Futura\" "
            "fontSize=\"90\"/></text-style-def></title></asset-clip>"),
       over_the_multicam,
       {"[INFO] 스타일을 가져온 타이틀: 'Angle\\ntitle', 리소스의 멀티캠 클립 'Multicam' 안",
        "[INFO] 원본 text-style 상속: 적용=['font', 'fontSize']", "[INFO] 입력 형식: segments, 항목 수: 1"},
       "[INFO] 자막 title 주입 완료: 총 1개 (mc-clip 자식, lane=1)"},
      {"subtitles on every kind of clip",
       multicam,
       over_every_clip,
       {no_look, "[INFO] 입력 형식: segments, 항목 수: 3"},
       "[INFO] 자막 title 주입 완료: 총 3개 (asset-clip / mc-clip / clip 자식, lane=1)"},
      {"on an asset clip and a gap with b-roll",
       testkit::read_text(testkit::fixture("subtitle_injector_tool/gap_broll_25.fcpxml")),
       events_doc(),
       {no_look, "[INFO] 입력 형식: events, 항목 수: 10"},
       "[INFO] 자막 title 주입 완료: 총 8개 (asset-clip / gap 자식, lane=2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::XmlDocPtr doc = core::parse_xml_memory(c.xml);
    CapturedState cap;
    cap.st.template_locations = template_locations(home2.path().string());
    inject_into_tree(cap.st, core::root_element(doc.get()), SubtitleInput::document(c.segments));
    std::vector<std::string> lines = cap.lines();
    // From the style report (after the frame duration's line) to the input's.
    const auto from = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.starts_with("[INFO] sequence frame"); });
    const auto to = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.starts_with("[INFO] 입력 형식"); });
    ASSERT_TRUE(from != lines.end() && to != lines.end()) << cap.text();
    EXPECT_EQ(std::vector<std::string>(from + 1, to + 1), c.lines);
    EXPECT_EQ(lines.back(), c.last);
  }
}

// Multicam, compound and conform-scaled hosts each receive their pieces, on
// their own grid.
TEST(InjectIntoTree, MulticamCompoundAndConformedHosts) {
  tooltest::HomeWithoutTemplate home;
  CapturedState cap;
  Doc d("multicam_compound_2398.fcpxml");
  const Json segs = core::parse_json(R"({"segments": [
    {"start": 1.0, "end": 4.0, "text": "멀티캠"},
    {"start": 9.5, "end": 11.5, "text": "컴파운드로 넘어감"},
    {"start": 21.0, "end": 24.0, "text": "변환된 소스"}]})");
  // The template must exist: the document registers no title effect yet.
  testkit::TempDir home2;
  tooltest::install_template(home2.path());
  cap.st.template_locations = template_locations(home2.path().string());
  const long long n = inject_into_tree(cap.st, d.root, SubtitleInput::document(segs));
  EXPECT_EQ(n, 4);
  const Rational seq_fd = tooltest::sequence_frame(d.root);
  std::vector<std::string> hosts;
  for (const auto& tv : tooltest::lane_titles(d.root, "1")) {
    hosts.push_back(std::string(core::node_name(tv.host)));
    EXPECT_TRUE(core::is_multiple_of(tv.duration, seq_fd));
    if (core::child_elements(tv.host, "conform-rate").empty()) {
      EXPECT_TRUE(core::is_multiple_of(tv.host_offset + tv.offset - tv.host_start, seq_fd));
    } else {
      EXPECT_TRUE(core::is_multiple_of(tv.offset, Rational(1, 25)));  // whole source frames
    }
  }
  EXPECT_EQ(hosts, (std::vector<std::string>{"mc-clip", "mc-clip", "clip", "asset-clip"}));
  // The mc-clip's title precedes its marker; the clips inside the compound clip get none.
  xmlNode* mc = core::first_descendant(d.root, "mc-clip");
  const auto kids = core::child_elements(mc);
  EXPECT_EQ(core::node_name(kids.back()), "marker");
  EXPECT_TRUE(core::child_elements(core::first_child_element(core::first_descendant(d.root, "clip"), "asset-clip"),
                                   "title").empty());
}

// The same timeline at 0 and at one hour gets the same titles: offsets are
// in source time, so only the clips moved.
TEST(InjectSubtitles, TimesCountFromTheSequenceTimecodeStart) {
  testkit::TempDir dir;
  tooltest::install_template(dir.path());
  auto titles_of = [&](const std::string& fixture_name) {
    CapturedState cap;
    cap.st.template_locations = template_locations(dir.path().string());
    const fs::path out = dir / (fixture_name + ".out.fcpxml");
    inject_subtitles(cap.st, testkit::fixture("subtitle_injector_tool/" + fixture_name), out,
                     SubtitleInput::document(events_doc()));
    core::XmlDocPtr doc = core::parse_xml_file(out);
    std::vector<std::string> got;
    for (const auto& tv : tooltest::lane_titles(core::root_element(doc.get()), "2"))
      got.push_back(std::string(*core::get_attr(tv.host, "name")) + " " + *core::get_attr(tv.title, "offset") + " " +
                    *core::get_attr(tv.title, "duration"));
    return got;
  };
  const auto at_zero = titles_of("multi_clip_25.fcpxml");
  EXPECT_EQ(at_zero.size(), 8u);
  EXPECT_EQ(titles_of("multi_clip_25_tc1h.fcpxml"), at_zero);
}

// Subtitles that all miss the storyline (times before its first clip or
// after its last) fail the run instead of writing a timeline without them.
TEST(InjectSubtitles, SubtitlesThatAllMissTheStorylineFail) {
  tooltest::HomeWithoutTemplate home;
  testkit::TempDir dir;
  const auto timeline = [](const std::string& frame, const std::string& spine) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<fcpxml version="1.10"><resources><format id="r1" frameDuration=")" +
           frame + R"("/>
<effect id="r2" name="Quillomark_white" uid="~/Titles.localized/Quillomark/Quillomark_white/Quillomark_white.moti"/></resources>
<library><event><project name="p"><sequence format="r1" tcStart="0s"><spine>)" +
           spine + "</spine></sequence></project></event></library></fcpxml>";
  };
  const fs::path src = dir / "late.fcpxml";
  testkit::write_text(src, timeline("1/25s", R"(<gap name="g" offset="0s" duration="100s"/>
<asset-clip name="a" offset="100s" duration="10s" format="r1"/>)"));
  // Clips of no length before and after span the subtitles, but hold none.
  const fs::path spanned = dir / "spanned.fcpxml";
  testkit::write_text(spanned, timeline("1/25s", R"(<asset-clip name="z" offset="0s" duration="0s" format="r1"/>
<gap name="g" offset="0s" duration="100s"/>
<asset-clip name="a" offset="100s" duration="10s" format="r1"/>
<asset-clip name="z2" offset="200s" duration="0s" format="r1"/>)"));
  // A frame longer than any title (an hour; one longer than a day is
  // refused as a frame): every title floors to nothing.
  const fs::path huge_frame = dir / "huge_frame.fcpxml";
  testkit::write_text(huge_frame,
                      timeline("3600/1s", R"(<asset-clip name="a" offset="0s" duration="10s" format="r1"/>)"));
  const std::string missed =
      "자막을 하나도 배치하지 못함 - 모든 자막 시간이 타임라인 클립 범위(100.000s ~ 110.000s) 밖 "
      "(sequence tcStart=0s)";
  struct Case {
    fs::path source;
    const char* doc;
    std::string message;
  };
  const std::vector<Case> cases = {
      {src, R"({"segments": [{"start": 1.0, "end": 3.0, "text": "a"}, {"start": 4.0, "end": 5.0, "text": "b"}]})",
       missed},
      {src, R"({"segments": [{"start": 1.0, "end": 3.0, "text": "a"}, {"start": 200.0, "end": 201.0, "text": "b"}]})",
       missed},
      {spanned,
       R"({"segments": [{"start": 1.0, "end": 3.0, "text": "a"}, {"start": 150.0, "end": 160.0, "text": "b"}]})",
       missed},
      {huge_frame,
       R"({"segments": [{"start": 1.0, "end": 3.0, "text": "a"}, {"start": 20.0, "end": 21.0, "text": "b"}]})",
       "자막을 하나도 배치하지 못함 - 클립 위의 자막 1개 중 프레임 격자에서 0.1s 이상 남은 것이 없음 "
       "(sequence frameDuration=3600s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    CapturedState cap;
    try {
      inject_subtitles(cap.st, c.source, dir / "out.fcpxml", SubtitleInput::document(core::parse_json(c.doc)));
      ADD_FAILURE() << "no failure";
    } catch (const InjectorFailure& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_FALSE(fs::exists(dir / "out.fcpxml"));
  }
  // Nothing to place, or something placed, is no such failure.
  CapturedState cap;
  const Json empty = core::parse_json(R"({"events": []})");
  EXPECT_EQ(inject_subtitles(cap.st, src, dir / "out.fcpxml", SubtitleInput::document(empty)), 0);
  EXPECT_TRUE(fs::exists(dir / "out.fcpxml"));
  const Json one_in = core::parse_json(R"({"segments": [{"start": 1.0, "end": 3.0, "text": "a"}, {"start": 101.0, "end": 103.0, "text": "b"}]})");
  EXPECT_EQ(inject_subtitles(cap.st, src, dir / "out.fcpxml", SubtitleInput::document(one_in)), 1);
}

// The last line says how many subtitles went above a card, and on which
// lane, where the user would not look for them; where none did it keeps
// its form. On card_kinds_2997 (as the editor writes it): the card "Over
// effect" on lane 1 over frames [624, 672), a sound effect on its gap; the
// card "Over voice" over [1536, 1584), a voice-over on its gap; "talk" over
// [72, 312).
TEST(InjectIntoTree, TheLastLineSaysHowManySubtitlesStandAboveACardAndWhere) {
  tooltest::HomeWithoutTemplate home;
  const std::string fixture = testkit::read_text(testkit::fixture("fcpxml_injector/card_kinds_2997.fcpxml"));
  // A frame's time, a third of a frame late.
  const auto at = [](long frame) { return ((Rational(frame) + Rational(1, 3)) * Rational(1001, 30000)).to_double(); };
  const EventRecord talk{at(100), at(200), {"말"}};
  struct Case {
    const char* what;
    std::string voice_card_lane;
    std::vector<EventRecord> events;
    std::string line;
    std::map<std::string, std::size_t> on_lane;  // lane -> titles
  };
  const std::vector<Case> cases = {
      {"none over a card", "1", {talk}, "[INFO] 자막 title 주입 완료: 총 1개 (asset-clip 자식, lane=1)", {{"1", 1}}},
      {"one over a card",
       "1",
       {talk, {at(1540), at(1570), {"카드 아래"}}},
       "[INFO] 자막 title 주입 완료: 총 2개 (asset-clip / gap 자식, lane=1; 카드 위 lane=2 1개)",
       {{"1", 1}, {"2", 1}}},
      {"over cards on two lanes",
       "3",
       {talk, {at(630), at(660), {"효과음 아래"}}, {at(1540), at(1560), {"하나"}}, {at(1562), at(1580), {"둘"}}},
       "[INFO] 자막 title 주입 완료: 총 4개 (asset-clip / gap 자식, lane=1; 카드 위 lane=2 1개, lane=4 2개)",
       {{"1", 1}, {"2", 1}, {"4", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string xml = fixture;
    const std::string voice_card = "lane=\"1\" offset=\"3600s\" name=\"Over voice\"";
    ASSERT_NE(xml.find(voice_card), std::string::npos);
    xml.replace(xml.find(voice_card), voice_card.size(),
                "lane=\"" + c.voice_card_lane + "\" offset=\"3600s\" name=\"Over voice\"");
    core::XmlDocPtr doc = core::parse_xml_memory(xml);
    CapturedState cap;
    inject_into_tree(cap.st, core::root_element(doc.get()), SubtitleInput::records(c.events));
    EXPECT_EQ(cap.lines().back(), c.line);
    for (const auto& [lane, n] : c.on_lane) {
      std::size_t subtitles = 0;
      for (const auto& tv : tooltest::lane_titles(core::root_element(doc.get()), lane))
        subtitles += core::get_attr(tv.title, "role") == std::optional<std::string>("titles.Quillomark");
      EXPECT_EQ(subtitles, n) << "on lane " << lane;
    }
  }
}

}  // namespace
}  // namespace quillomark::subtitle_injector
