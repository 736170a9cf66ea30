// The three input shapes: which list a document holds, how items become
// lines and times, what is skipped silently and what is counted.
#include "subtitle_injector/adapters.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "tool_test_support.hpp"

namespace quillomark::subtitle_injector {
namespace {

using core::Json;
using tooltest::CapturedState;

// 25 fps: clips [0, 10) and [10, 20), a gap, then [22, 30).
const char* const STORYLINE = R"(<fcpxml version="1.11">
  <resources>
    <format id="r1" frameDuration="1/25s"/>
    <effect id="r9" name="Quillomark_white" uid="~/Titles.localized/Quillomark/Quillomark_white/Quillomark_white.moti"/>
  </resources>
  <library><event><project name="p"><sequence format="r1"><spine>
    <asset-clip name="a" offset="0s" duration="10s" format="r1"/>
    <asset-clip name="b" offset="10s" duration="10s" format="r1"/>
    <gap name="g" offset="20s" duration="2s"/>
    <asset-clip name="c" offset="22s" duration="8s" format="r1"/>
  </spine></sequence></project></event></library>
</fcpxml>)";

// Bundles a home with no template, the captured state and log, and the parsed document, with the
// root and the first spine looked up once for the tests.
struct Injection {
  tooltest::HomeWithoutTemplate home;
  CapturedState cap;
  core::XmlDocPtr doc;
  xmlNode* root;
  xmlNode* spine;
  explicit Injection(const char* xml = STORYLINE) : doc(tooltest::parse(xml)) {
    root = core::root_element(doc.get());
    spine = core::first_descendant(root, "spine");
  }
  // Keeps the [INFO] lines and the "no clip" warning; any other warning is dropped, so tests
  // compare only the placement report.
  std::vector<std::string> info_lines() {
    std::vector<std::string> out;
    for (const auto& l : cap.lines())
      if (l.rfind("[INFO]", 0) == 0 || l.rfind("[WARN] asset", 0) == 0) out.push_back(l);
    return out;
  }
  // Title texts in document order.
  std::vector<std::string> texts() {
    // Empty string where a text has no text-style child, so the vector still has one entry per
    // text.
    std::vector<std::string> out;
    for (xmlNode* ts : core::descendants(root, "text"))
      out.push_back(core::element_text(core::first_child_element(ts, "text-style")).value_or(""));
    return out;
  }
};

// A list under "events" wins over "segments". A null or non-list "events" falls through to
// "segments". A non-list "segments", or neither key, fails with the unknown-format message.
TEST(DetectDictInputFormat, NamesTheListTheDocumentHolds) {
  struct Case {
    const char* doc;
    const char* expected;  // nullptr: the unknown-format failure
  } cases[] = {
      {R"({"events": [], "preset": "lecture"})", "events"},
      {R"({"segments": [{"text": "a"}]})", "segments"},
      {R"({"events": [], "segments": []})", "events"},
      {R"({"events": null, "segments": []})", "segments"},
      {R"({"events": {"a": 1}, "segments": []})", "segments"},
      {R"({"segments": {"a": 1}})", nullptr},
      {R"({"transcription": []})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const Json data = core::parse_json(c.doc);
    if (c.expected) {
      EXPECT_EQ(detail::detect_dict_input_format(data), c.expected);
    } else {
      try {
        detail::detect_dict_input_format(data);
        // Reached only if detection returned instead of throwing.
        ADD_FAILURE() << "no failure";
      } catch (const InjectorFailure& e) {
        EXPECT_STREQ(e.what(), "알 수 없는 입력 형식 - 'events' 또는 'segments' 키 필요");
      }
    }
  }
}

// A spine with only a gap places nothing, returns 0, and logs just the single warning with no
// per-item report.
TEST(InputAdapters, StorylineWithoutClipsWarnsAndPlacesNothing) {
  Injection run(R"(<fcpxml version="1.11"><resources/><library><event><project name="p"><sequence><spine>
      <gap name="g" offset="0s" duration="10s"/></spine></sequence></project></event></library></fcpxml>)");
  const Json segs = core::parse_json(R"([{"start": 0.0, "end": 2.0, "text": "a"}])");
  EXPECT_EQ(detail::inject_from_segments(run.cap.st, run.spine, run.root, "r9", segs), 0);
  EXPECT_EQ(run.cap.lines(), std::vector<std::string>{"[WARN] asset-clip / mc-clip 없음. 자막 주입 안 함"});
}

// Three items whose placements write 1, 0 and 3 titles, plus items that are
// skipped without being counted.
TEST(InputAdapters, SegmentsAreSplitAtEveryCutAndCounted) {
  // Item 1 is trimmed to "하나". Items 2 (zero length), 3 (only spaces, including an ideographic
  // space) and 6 (no times) are dropped without being counted. Item 4 lies on the gap and is
  // reported as #4, its place in the list. Item 5, from 9 to 25, is cut at 10 and 20 and again at
  // the gap into three titles: in a, in b and in c. That makes 1 + 3 = 4.
  Injection run;
  const Json segs = core::parse_json(R"([
    {"start": 1.0, "end": 3.0, "text": "  하나  ", "words": [1, 2]},
    {"start": 4.0, "end": 4.0, "text": "길이 없음"},
    {"start": 5.0, "end": 6.0, "text": " \u3000 "},
    {"start": 20.5, "end": 21.5, "text": "틈 위"},
    {"start": 9.0, "end": 25.0, "text": "셋으로 나뉨"},
    {"text": "시간 없음"}
  ])");
  EXPECT_EQ(detail::inject_from_segments(run.cap.st, run.spine, run.root, "r9", segs), 4);
  EXPECT_EQ(run.texts(), (std::vector<std::string>{"하나", "셋으로 나뉨", "셋으로 나뉨", "셋으로 나뉨"}));
  EXPECT_EQ(
      run.info_lines(),
      (std::vector<std::string>{"[INFO] 매칭 실패한 segment: 1개",
                                "[INFO]   segment #4 (20.500s~21.500s, [len=3]): 빈 갭 위 (갭에는 자막을 붙이지 않음)",
                                "[INFO] 분할 주입된 segment: 1개 (asset-clip 경계 가로지름)"}));
  // Titles are numbered in placement order; skipped items do not move the counter.
  std::vector<std::string> names;
  // Title names in document order; they run 1 to 4 with no holes for the skipped items.
  for (xmlNode* title : core::descendants(run.root, "title")) names.push_back(*core::get_attr(title, "name"));
  EXPECT_EQ(names, (std::vector<std::string>{"자막1", "자막2", "자막3", "자막4"}));
}

TEST(InputAdapters, EventMappingsKeepTheirLinesAndMergeAcrossCuts) {
  // A non-empty lines list is kept untrimmed and wins over text. An empty list falls back to the
  // trimmed text. Null lines with empty text is dropped uncounted. merge_mode false still yields a
  // single title across the 10s cut. Only the event on the gap is reported.
  Injection run;
  const Json events = core::parse_json(R"([
    {"start": 1.0, "end": 3.0, "lines": ["첫 줄 ", " 둘째 줄"], "text": "읽지 않음"},
    {"start": 3.5, "end": 4.0, "lines": [], "text": "  텍스트  "},
    {"start": 4.5, "end": 5.0, "lines": null, "text": ""},
    {"start": 9.0, "end": 12.0, "lines": ["컷 넘김"], "merge_mode": false},
    {"start": 20.2, "end": 21.0, "lines": ["틈"]}
  ])");
  EXPECT_EQ(detail::inject_from_event_dicts(run.cap.st, run.spine, run.root, "r9", events), 3);
  EXPECT_EQ(run.texts(), (std::vector<std::string>{"첫 줄 \n 둘째 줄", "텍스트", "컷 넘김"}));
  EXPECT_EQ(
      run.info_lines(),
      (std::vector<std::string>{"[INFO] 매칭 실패한 event: 1개",
                                "[INFO]   event #5 (20.200s~21.000s, [len=1]): 빈 갭 위 (갭에는 자막을 붙이지 않음)"}));
  // The event across the cut is one title in the first clip, running past its end.
  xmlNode* b = core::child_elements(run.spine)[1];
  EXPECT_TRUE(core::child_elements(b, "title").empty());
}

// Each subtitle no title was placed for is named after the line that
// counts them, by its place in the list and its times (its text only by
// length), with why: a synchronised or compound clip, which take no
// titles (and what to do), an empty gap, no clip at all, or pieces too
// short on the frame grid. Past twenty, the rest are counted.
TEST(InputAdapters, EverySubtitleLeftOutIsNamedWithWhy) {
  // Nothing past the first clip can take a title: a sync-clip whose name holds an apostrophe and a
  // newline, a ref-clip, a gap, and a 2s clip overlapped by a transition.
  Injection run(R"(<fcpxml version="1.11"><resources><format id="r1" frameDuration="1/25s"/></resources>
      <library><event><project name="p"><sequence format="r1"><spine>
      <asset-clip name="a" offset="0s" duration="10s" format="r1"/>
      <sync-clip name="it's&#10;[ok] synced" offset="10s" duration="4s"/>
      <ref-clip name="Compound" ref="r2" offset="14s" duration="4s"/>
      <gap name="g" offset="18s" duration="2s"/>
      <asset-clip name="b" offset="20s" duration="2s" format="r1"/>
      <transition name="Cross Dissolve" offset="21s" duration="1s"/>
      </spine></sequence></project></event></library></fcpxml>)");
  // Besides the first segment, which is placed, #2–#6 each fail for a different reason: sync-clip,
  // ref-clip, gap, 0.03s (shorter than one 1/25 frame) and past the timeline's end.
  Json segments = core::parse_json(R"([
    {"start": 1.0, "end": 3.0, "text": "놓임"},
    {"start": 10.5, "end": 13.0, "text": "동기화 위"},
    {"start": 14.5, "end": 17.0, "text": "복합 위"},
    {"start": 18.2, "end": 19.8, "text": "갭"},
    {"start": 5.0, "end": 5.03, "text": "짧음"},
    {"start": 40.0, "end": 41.0, "text": "밖"}
  ])");
  // Twenty more segments at 50 s and beyond, all outside the clips, push the failure count to 25.
  for (int i = 0; i < 20; ++i) segments.push_back({{"start", 50.0 + i}, {"end", 50.5 + i}, {"text", "더"}});
  EXPECT_EQ(detail::inject_from_segments(run.cap.st, run.spine, run.root, "r9", segments), 1);
  const std::string break_apart =
      " 위 — 편집기에서 그 클립을 골라 클립 ▸ 클립 항목 분리(Break Apart Clip Items)로 풀고 다시 내보낼 것";
  // The sync-clip name contains an apostrophe, so it is double-quoted with its newline shown as
  // \n; "Compound" is single-quoted. The length in brackets is the text's character count.
  std::vector<std::string> want = {
      "[INFO] 매칭 실패한 segment: 25개",
      "[INFO]   segment #2 (10.500s~13.000s, [len=5]): 자막을 받지 않는 동기화 클립(sync-clip) "
      "\"it's\\n[ok] synced\"" +
          break_apart,
      "[INFO]   segment #3 (14.500s~17.000s, [len=4]): 자막을 받지 않는 복합 클립(ref-clip) 'Compound'" + break_apart,
      "[INFO]   segment #4 (18.200s~19.800s, [len=1]): 빈 갭 위 (갭에는 자막을 붙이지 않음)",
      "[INFO]   segment #5 (5.000s~5.030s, [len=2]): 클립 위에서 프레임 격자에 0.1s 이상 남은 조각이 없음",
      "[INFO]   segment #6 (40.000s~41.000s, [len=1]): 타임라인의 클립 범위 밖",
  };
  // Twenty failures are listed in total (five above plus #7–#21); the remaining five appear only
  // in the closing count line.
  for (int i = 0; i < 15; ++i)
    want.push_back("[INFO]   segment #" + std::to_string(7 + i) + " (" + std::to_string(50 + i) + ".000s~" +
                   std::to_string(50 + i) + ".500s, [len=1]): 타임라인의 클립 범위 밖");
  want.push_back("[INFO]   … 외 5개");
  EXPECT_EQ(run.info_lines(), want);
}

// Typed records join their lines with a newline. The one with no lines is dropped without any
// report, so the count is 2 and the log is empty.
TEST(InputAdapters, EventRecordsAreReadByTheirFields) {
  Injection run;
  const std::vector<EventRecord> events{{1.0, 3.0, {"a", "b"}}, {9.0, 12.0, {"c"}}, {5.0, 6.0, {}}};
  EXPECT_EQ(detail::inject_from_event_objects(run.cap.st, run.spine, run.root, "r9", events), 2);
  EXPECT_EQ(run.texts(), (std::vector<std::string>{"a\nb", "c"}));
  EXPECT_TRUE(run.info_lines().empty());
}

// A value of the wrong type, whether in a time, the text, an item, an element of lines or lines
// itself, fails as type_error. The title from the valid item before it has already been written
// into the document. A top-level object instead of a list fails the same way.
TEST(InputAdapters, ValuesOfTheWrongKindFailAfterEarlierItemsArePlaced) {
  struct Case {
    const char* items;
    bool segments;
  } cases[] = {
      {R"([{"start": 1.0, "end": 2.0, "text": "ok"}, {"start": "3.0", "end": 4.0, "text": "x"}])", true},
      {R"([{"start": 1.0, "end": 2.0, "text": "ok"}, {"start": 3.0, "end": 4.0, "text": 5}])", true},
      {R"([{"start": 1.0, "end": 2.0, "text": "ok"}, "not a mapping"])", true},
      {R"([{"start": 1.0, "end": 2.0, "lines": ["ok"]}, {"start": 3.0, "end": true, "lines": ["x"]}])", false},
      {R"([{"start": 1.0, "end": 2.0, "lines": ["ok"]}, {"start": 3.0, "end": 4.0, "lines": ["x", 2]}])", false},
      {R"([{"start": 1.0, "end": 2.0, "lines": ["ok"]}, {"start": 3.0, "end": 4.0, "lines": "x"}])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    Injection run;
    const Json items = core::parse_json(c.items);
    if (c.segments)
      EXPECT_EQ(failure_kind([&] { detail::inject_from_segments(run.cap.st, run.spine, run.root, "r9", items); }), InjectorFailure::Kind::type_error);
    else
      EXPECT_EQ(failure_kind([&] { detail::inject_from_event_dicts(run.cap.st, run.spine, run.root, "r9", items); }), InjectorFailure::Kind::type_error);
    EXPECT_EQ(run.texts(), std::vector<std::string>{"ok"});
  }
  Injection run;
  EXPECT_EQ(failure_kind([&] { detail::inject_from_segments(run.cap.st, run.spine, run.root, "r9", core::parse_json("{}")); }), InjectorFailure::Kind::type_error);
}

// Times counted from the recording's start land after the sequence's tcStart.
TEST(InputAdapters, TimeOriginShiftsEverySubtitle) {
  // The sequence starts at tcStart 3600s and the clip sits at offset 3600s.
  Injection run(R"(<fcpxml version="1.11"><resources><format id="r1" frameDuration="1/25s"/></resources>
      <library><event><project name="p"><sequence format="r1" tcStart="3600s"><spine>
      <asset-clip name="a" offset="3600s" duration="10s" start="0s" format="r1"/>
      </spine></sequence></project></event></library></fcpxml>)");
  const Json segs = core::parse_json(R"([{"start": 1.0, "end": 3.0, "text": "a"}])");
  AdapterStats stats;
  // Without an origin, the 1–3 s segment is usable but lies before every clip, so nothing is
  // placed.
  EXPECT_EQ(detail::inject_from_segments(run.cap.st, run.spine, run.root, "r9", segs, {}, &stats), 0);
  EXPECT_EQ(stats.usable, 1);
  EXPECT_EQ(stats.outside_clips, 1);
  AdapterOptions opts;
  opts.time_origin = 3600;
  // With origin 3600, the segment maps to 3601–3603 s, inside the clip. The stats are refilled by
  // this call, so outside_clips drops to 0. The title's offset is 1 s into the clip, written on
  // the 1/25 grid as 25/25s.
  EXPECT_EQ(detail::inject_from_segments(run.cap.st, run.spine, run.root, "r9", segs, opts, &stats), 1);
  EXPECT_EQ(stats.outside_clips, 0);
  EXPECT_EQ(core::get_attr(core::first_descendant(run.root, "title"), "offset"), "25/25s");
}

}  // namespace
}  // namespace quillomark::subtitle_injector
