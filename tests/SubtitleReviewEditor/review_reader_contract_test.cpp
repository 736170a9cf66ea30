// What the injector reads of the saved review document: the removed ranges
// and user markers (fail-open reading of both lists) and the reviewed
// segments of a presplit document (text trimmed, end after start). The
// reader here follows those documented rules, so a document the model saves
// gives the injector exactly the edits the user made.
#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "SubtitleReviewEditor/ReviewText.hpp"
#include "core/text.hpp"
#include "review_test_support.hpp"

namespace quillomark::review_tests {
namespace {

struct Extras {
  std::vector<std::pair<double, double>> removed;
  std::vector<std::pair<double, std::string>> markers;
};

struct Event {
  double start, end;
  std::string text;
  bool operator==(const Event&) const = default;
};

std::optional<double> readNumber(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    try {
      std::size_t used = 0;
      const double d = std::stod(v.get<std::string>(), &used);
      if (used == v.get<std::string>().size()) return d;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

bool isEmptyish(const Json& v) {
  return v.is_null() || (v.is_boolean() && !v.get<bool>()) || (v.is_number() && v.get<double>() == 0) ||
         (v.is_string() && v.get<std::string>().empty()) || (v.is_array() && v.empty());
}

Extras readExtras(const Json& root) {
  Extras out;
  if (root.contains("removed_ranges") && !isEmptyish(root["removed_ranges"]))
    for (const auto& entry : root["removed_ranges"]) {
      if (!entry.is_array() || entry.size() < 2) continue;
      const auto s = readNumber(entry[0]), e = readNumber(entry[1]);
      if (s && e && *e > *s) out.removed.emplace_back(*s, *e);
    }
  if (root.contains("user_markers") && !isEmptyish(root["user_markers"]))
    for (const auto& entry : root["user_markers"]) {
      if (!entry.is_object() || !entry.contains("t")) continue;
      const auto t = readNumber(entry["t"]);
      if (!t) continue;
      std::string label;
      if (entry.contains("label") && !isEmptyish(entry["label"]))
        label = entry["label"].is_string() ? entry["label"].get<std::string>() : entry["label"].dump();
      label = core::strip(label);
      out.markers.emplace_back(*t, label.empty() ? "Marker" : label);
    }
  return out;
}

std::vector<Event> readPresplitEvents(const Json& root) {
  std::vector<Event> out;
  for (const auto& seg : root.value("segments", Json::array())) {
    const std::string text = core::strip(seg.contains("text") ? seg["text"].get<std::string>() : "");
    if (text.empty()) continue;
    const auto s = seg.contains("start") ? readNumber(seg["start"]) : std::optional<double>(0.0);
    const auto e = seg.contains("end") ? readNumber(seg["end"]) : std::optional<double>(0.0);
    if (!s || !e || *e <= *s) continue;
    out.push_back({*s, *e, text});
  }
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
  const Extras extras = readExtras(saved);
  EXPECT_EQ(extras.removed, (std::vector<std::pair<double, double>>{{6, 8}, {8.25, 9.5}}));
  ASSERT_EQ(extras.markers.size(), 3u);
  EXPECT_EQ(extras.markers[0], (std::pair<double, std::string>{13, "도입"}));
  EXPECT_EQ(extras.markers[1], (std::pair<double, std::string>{20, "질문"}));
  EXPECT_EQ(extras.markers[2].first, 0.0) << "the restart marker stands at its row's start";
  EXPECT_EQ(saved["user_markers"][2].at("kind"), "repeatedSpeech");

  // The reviewed subtitles, one event per row, times and texts as reviewed.
  const std::vector<Event> events = readPresplitEvents(saved);
  EXPECT_EQ(events, (std::vector<Event>{{0, 1.4, "오늘 강의는,"},
                                        {1.4, 6, "오늘 강의는 여기서 시작합니다 첫 번째 주제는"},
                                        {10, 12, "데이터 구조입니다"},
                                        {12, 14, "다음으로 넘어가죠"}}));
  // Cutting the removed ranges out of the timeline leaves every kept
  // subtitle whole.
  for (const auto& e : events)
    for (const auto& [s, end] : extras.removed) EXPECT_FALSE(s < e.end && end > e.start) << e.text;
}

}  // namespace
}  // namespace quillomark::review_tests
