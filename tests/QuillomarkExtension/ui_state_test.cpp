// Published work state -> the panel's card state: every kind, what a
// missing field becomes, the error text, and the descriptions the log
// lines use.
#include <gtest/gtest.h>

#include "extension_test_support.hpp"
#include "panel/ExtensionUIState.hpp"

namespace quillomark::extension {
namespace {

using extension_tests::stateJson;
using UI = ExtensionUIState;

TEST(UiStateForPublishedState, EveryKindWithAndWithoutItsFields) {
  // The bundle has a single string entry, so every other analysis kind shows its key, such as
  // "ext.analysisKind.none".
  const platform::Bundle bundle(platform::Strings({{"ext.analysisKind.smartCut", "스마트 컷"}}), {});
  struct Case {
    std::string kind;
    std::string extra;
    UI expected;
  };
  // Missing counts become 0 and a missing duration "?". A null segmentCount counts as missing, and
  // a missing applyKind becomes autoCut. An empty projectName stays "", while a missing one is
  // nullopt. reviewStage2 reads cutCount, not markerCount. The error detail is added after a blank
  // line only when it is not empty.
  const Case cases[] = {
      {"idle", "", UI::Idle{}},
      {"analyzing", "", UI::Analyzing{"p", 0.35, "m"}},
      {"analysisComplete",
       R"("analysisKind": "smart", "segmentCount": 12, "cutCount": 5, "totalDurationText": "03:10")",
       UI::AnalysisComplete{{12, "03:10", 5, "스마트 컷"}}},
      {"analysisComplete", "", UI::AnalysisComplete{{0, "?", 0, "ext.analysisKind.none"}}},
      {"analysisComplete", R"("analysisKind": "silence", "segmentCount": null)",
       UI::AnalysisComplete{{0, "?", 0, "ext.analysisKind.silence"}}},
      {"applying", R"("applyKind": "subtitles")", UI::ApplyingToFCP{0.35, UI::ApplyKind::subtitles, "m"}},
      {"applying", "", UI::ApplyingToFCP{0.35, UI::ApplyKind::autoCut, "m"}},
      {"applied", R"("applyKind": "split", "projectName": "강의", "workDurationSec": 61.5)",
       UI::Applied{UI::ApplyKind::split, "m", "강의", 61.5}},
      {"applied", "", UI::Applied{UI::ApplyKind::autoCut, "m", std::nullopt, std::nullopt}},
      {"reviewStage1", R"("markerCount": 7, "projectName": "")", UI::ReviewStage1Complete{7, ""}},
      {"reviewStage1", "", UI::ReviewStage1Complete{0, std::nullopt}},
      {"reviewStage2", R"("cutCount": 4, "projectName": "p1")", UI::ReviewStage2Complete{4, "p1"}},
      {"reviewStage2", R"("markerCount": 3)", UI::ReviewStage2Complete{0, std::nullopt}},
      {"subtitleReview", R"("segmentCount": 120)", UI::SubtitleReview{120}},
      {"subtitleReview", "", UI::SubtitleReview{0}},
      {"error", R"("errorDetail": "ffmpeg exit 1")", UI::Error{"m\n\nffmpeg exit 1"}},
      {"error", R"("errorDetail": "")", UI::Error{"m"}},
      {"error", "", UI::Error{"m"}},
  };
  for (const auto& c : cases) {
    // stateJson is called with progress 0.35; the expected values show phase "p" and message "m"
    // on every row.
    const auto published = decodeExtensionViewState(stateJson(c.kind, 0.35, c.extra));
    // ASSERT stops at the first row that fails to decode, since there would be no state to map.
    ASSERT_TRUE(published) << c.kind << " " << c.extra;
    EXPECT_EQ(uiStateForPublishedState(*published, bundle), c.expected) << c.kind << " " << c.extra;
  }
}

// With an empty bundle each kind maps to "ext.analysisKind." plus its name; smart uses "smartCut",
// and no kind uses "none".
TEST(UiStateForPublishedState, AnalysisKindNamesComeFromTheTableOrShowTheKey) {
  const platform::Bundle empty;
  using A = ExtensionViewState::AnalysisKind;
  const std::pair<std::optional<A>, std::string> cases[] = {
      {A::transcribe, "ext.analysisKind.transcribe"}, {A::silence, "ext.analysisKind.silence"},
      {A::smart, "ext.analysisKind.smartCut"},        {A::chapter, "ext.analysisKind.chapter"},
      {A::subtitle, "ext.analysisKind.subtitle"},     {std::nullopt, "ext.analysisKind.none"}};
  for (const auto& [kind, key] : cases) EXPECT_EQ(analysisKindName(kind, empty), key);
}

// The descriptions are snake_case names, with the phase for analyzing and the apply kind for
// applying given in parentheses.
TEST(ExtensionUIState, DescriptionsForTheLogLines) {
  const std::pair<UI, std::string> cases[] = {
      {UI::Analyzing{"음성 인식", 0.4, "m"}, "analyzing(음성 인식)"},
      {UI::AnalysisComplete{}, "analysis_complete"},
      {UI::ApplyingToFCP{0, UI::ApplyKind::chapters, ""}, "applying(chapters)"},
      {UI::Applied{}, "applied"},
      {UI::ReviewStage1Complete{}, "review_stage1"},
      {UI::ReviewStage2Complete{}, "review_stage2"},
      {UI::SubtitleReview{}, "subtitle_review"},
      {UI::Error{}, "error"},
      {UI::Idle{}, "idle"},
  };
  for (const auto& [state, text] : cases) EXPECT_EQ(state.description(), text);
}

}  // namespace
}  // namespace quillomark::extension
