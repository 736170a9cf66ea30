// What the injector reads of the saved review document, read by the
// injector's own readers: the removed ranges and user markers, and the
// reviewed segments of a presplit document. A document the model saves must
// give the injector exactly the edits the user made.
#include <cstdint>
#include <tuple>

#include <gtest/gtest.h>

#include "SubtitleReviewEditor/ReviewText.hpp"
#include "core/text.hpp"
#include "fcpxml_injector/modes/subtitle_events.hpp"
#include "fcpxml_injector/timeline/analysis_loading.hpp"
#include "review_test_support.hpp"

namespace quillomark::review_tests {
namespace {

namespace fi = fcpxml_injector;

struct Event {
  double start, end;
  std::string text;
  bool operator==(const Event&) const = default;
};

// The reviewed subtitles as the injector turns them into events.
std::vector<Event> injectorEvents(const Json& saved) {
  fi::InjectorArgs args;
  args.subtitle_preset = saved.value("preset", std::string("lecture"));
  std::vector<Event> out;
  for (const auto& e : fi::detail::events_from_presplit(saved, fi::subtitle_policy(args)))
    out.push_back({e.start, e.end, e.plain_text()});
  return out;
}

TEST(ReviewReaderContractTest, SavedEditsReachTheInjectorAsTheUserMadeThem) {
  Json doc = reviewOf({
      segment(0, 4, "오늘 강의는, 오늘 강의는 여기서 시작합니다",
              Json::array({word("오늘", 0, 0.5), word(" 강의는,", 0.5, 1.4), word(" 오늘", 1.6, 2.0),
                           word(" 강의는", 2.0, 2.5), word(" 여기서", 2.5, 3.2), word(" 시작합니다", 3.2, 4)})),
      segment(4.5, 6, "첫 번째 주제는"),
      segment(6, 8, "음 그러니까"),
      segment(8.25, 9.5, "어"),
      segment(10, 12, "데이터 구조입니다."),
      segment(12, 14, "  다음으로 넘어가죠\t"),
  });
  doc["presplit"] = true;
  doc["preset"] = "lecture";
  doc["user_markers"] = Json::parse(R"([{"t": 13, "label": "  도입  "}])");
  LoadedReview r(doc);
  ASSERT_TRUE(r.model);

  ASSERT_TRUE(r->deleteRowsWithMedia({2, 3}));  // "음 그러니까", "어" with their media
  ASSERT_TRUE(r->splitRow(0, 7));               // after "오늘 강의는,"
  ASSERT_TRUE(r->mergeWithNext(1));             // "...시작합니다" + "첫 번째 주제는"
  ASSERT_EQ(r->stripTrailingPeriods(), 1);
  ASSERT_TRUE(r->toggleMarker("질문", 20.0));  // past the last row
  ASSERT_EQ(r->addRepeatedSpeechMarkers(), 1);
  ASSERT_TRUE(r->saveReview(r.edited()));
  const Json saved = r.savedEdited();

  // The keys the readers take, with their types and units.
  EXPECT_EQ(saved.at("presplit"), true);
  EXPECT_EQ(saved.at("preset"), "lecture");
  for (const auto& range : saved.at("removed_ranges")) {
    ASSERT_TRUE(range.is_array() && range.size() == 2u) << range;
    EXPECT_TRUE(range[0].is_number() && range[1].is_number()) << range;
  }
  for (const auto& m : saved.at("user_markers")) {
    EXPECT_TRUE(m.at("t").is_number()) << m;
    EXPECT_TRUE(m.at("label").is_string()) << m;
    EXPECT_LE(extension::characterCount(m.at("label").get<std::string>()), 40u) << m;
  }
  const Json& segs = saved.at("segments");
  for (std::size_t i = 0; i < segs.size(); ++i) EXPECT_EQ(segs[i].at("id"), i);

  // Removed ranges and markers as the injector loads them: seconds of the
  // source timeline, in the order the user made them.
  const fi::ReviewExtras extras = fi::load_review_extras(r.edited());
  ASSERT_EQ(extras.removed.size(), 2u);
  EXPECT_EQ(extras.removed[0].start, 6);
  EXPECT_EQ(extras.removed[0].end, 8);
  EXPECT_EQ(extras.removed[1].start, 8.25);
  EXPECT_EQ(extras.removed[1].end, 9.5);
  ASSERT_EQ(extras.markers.size(), 3u);
  EXPECT_EQ(extras.markers[0].t, 13);
  EXPECT_EQ(extras.markers[0].label, "도입");
  EXPECT_EQ(extras.markers[1].t, 20);
  EXPECT_EQ(extras.markers[1].label, "질문");
  EXPECT_EQ(extras.markers[2].t, 0.0) << "the restart marker stands at its row's start";
  EXPECT_EQ(saved["user_markers"][2].at("kind"), "repeatedSpeech");

  // The reviewed subtitles, one event per row, times and texts as reviewed.
  const std::vector<Event> events = injectorEvents(saved);
  EXPECT_EQ(events, (std::vector<Event>{{0, 1.4, "오늘 강의는,"},
                                        {1.4, 6, "오늘 강의는 여기서 시작합니다 첫 번째 주제는"},
                                        {10, 12, "데이터 구조입니다"},
                                        {12, 14, "다음으로 넘어가죠"}}));
  // Cutting the removed ranges out of the timeline leaves every kept
  // subtitle whole.
  for (const auto& e : events)
    for (const fi::RemovedRange& removed : extras.removed)
      EXPECT_FALSE(removed.start < e.end && removed.end > e.start) << e.text;

  // An analysis of the original rows loses exactly the deleted rows' ranges.
  fi::Analysis analysis{"smart_cut", {}};
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(doc["segments"].size()); ++i) {
    const Json& row = doc["segments"][static_cast<std::size_t>(i)];
    analysis.segments.push_back(
        {row.at("start").get<double>(), row.at("end").get<double>(), row.at("text").get<std::string>(), i});
  }
  const fi::Subtraction cut = fi::subtract_removed_ranges(analysis, extras.removed);
  EXPECT_EQ(cut.dropped, 2);
  std::vector<std::tuple<double, double, std::int64_t>> kept;
  for (const fi::Segment& seg : cut.analysis.segments) kept.emplace_back(seg.start, seg.end, *seg.whisper_segment_idx);
  EXPECT_EQ(kept, (std::vector<std::tuple<double, double, std::int64_t>>{
                      {0, 4, 0}, {4.5, 6, 1}, {10, 12, 4}, {12, 14, 5}}));
}

}  // namespace
}  // namespace quillomark::review_tests
