// The work state cards as the view tree shows them: element order, texts,
// spacings, which buttons are there and what they send; the duration and
// error texts; the support request's debounce on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/numbers.hpp"
#include "panel_fixture.hpp"

namespace quillomark::extension_tests {
namespace {

using namespace platform;
using extension::cleanedErrorMessage;
using extension::shortDurationText;

// Adds two helpers for reading the card's stack.
struct CardsTest : PanelFixture {
  // The card's stack and, per arranged view, its class or text and the
  // spacing after it ("-" for none).
  StackView& cardStack() {
    // The card is the first subview of cardContainer and is expected to be a stack view.
    auto* stack = dynamic_cast<StackView*>(vc->outlet("cardContainer")->subviews().at(0).get());
    EXPECT_NE(stack, nullptr);
    return *stack;
  }
  // One string per arranged view: its displayed text, or its class name when it shows none, then "
  // -> action" for a control with an action, then " | " and the custom spacing after it. An
  // example is "m | 14".
  std::vector<std::string> layout() {
    std::vector<std::string> out;
    StackView& stack = cardStack();
    for (View* v : stack.arrangedSubviews()) {
      std::string what = v->displayedText().empty() ? v->className() : v->displayedText();
      if (auto* c = dynamic_cast<Control*>(v); c && !c->action().name.empty()) what += " -> " + c->action().name;
      auto after = stack.customSpacingAfter(*v);
      out.push_back(what + " | " + (after ? geometryNumber(*after) : "-"));
    }
    return out;
  }
};

TEST_F(CardsTest, AnalyzingCardShowsPhasePercentMessageBarAndCancel) {
  // Only the phase suffix is in the table, so every other key shows bare and the expected layouts
  // name the keys directly.
  t.bundle = Bundle(Strings({{"ext.analyzing.phaseSuffix", "%@ 진행 중"}}), {});
  load();
  struct Case {
    double progress;
    double bar;  // what the bar shows: the fraction held within 0...1
    std::vector<std::string> layout;
  };
  // The zero hint appears only when the percentage rounds to 0%. With it, the bar's spacing drops
  // from 18 to 10, compare with done.
  const std::vector<std::string> started = {
      "NSView | 18", "음성 인식 진행 중 | 4", "0% | 10", "m | 14", "NSProgressIndicator | 10",
      "ext.analyzing.zeroHint | 18", "ext.analyzing.button.cancel -> cancelClicked: | -"};
  const std::vector<std::string> done = {
      "NSView | 18", "음성 인식 진행 중 | 4", "100% | 10", "m | 14", "NSProgressIndicator | 18",
      "ext.analyzing.button.cancel -> cancelClicked: | -"};
  // 0.004 shows 0% with the hint, 0.01 shows 1% without it, and 0.4 shows 40%. Values above 1,
  // including 1e308, show 100% with the bar full. -5 and NaN show 0% with the hint and an empty
  // bar.
  const Case cases[] = {
      {0.004, 0.004, started},
      {0.01, 0.01,
       {"NSView | 18", "음성 인식 진행 중 | 4", "1% | 10", "m | 14", "NSProgressIndicator | 18",
        "ext.analyzing.button.cancel -> cancelClicked: | -"}},
      {0.4, 0.4,
       {"NSView | 18", "음성 인식 진행 중 | 4", "40% | 10", "m | 14", "NSProgressIndicator | 18",
        "ext.analyzing.button.cancel -> cancelClicked: | -"}},
      // A helper's slip shows the nearest end, never "inf%" or "-500%".
      {1.5, 1, done},
      {500, 1, done},
      {1e308, 1, done},
      {-5, 0, started},
      {std::numeric_limits<double>::quiet_NaN(), 0, started},
  };
  for (const auto& c : cases) {
    if (std::isnan(c.progress)) {  // no document can carry it; a state can
      Hook::show(*vc,
                 extension::ExtensionUIState(extension::ExtensionUIState::Analyzing{"음성 인식", c.progress, "m"}));
    } else {
      // The progress is written as a JSON number inside an otherwise fixed analyzing document.
      publish(R"({"kind": "analyzing", "phase": "음성 인식", "progress": )" + core::format_float(c.progress) +
              R"(, "message": "m", "forceIdle": false, "canReReview": false})");
    }
    EXPECT_EQ(layout(), c.layout) << c.progress;
    auto bars = vc->outlet("cardContainer")->descendantsOfType<ProgressIndicator>();
    // Two indicators are expected: the large animating spinner first, then the bar whose value is
    // checked.
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0]->style, ProgressIndicatorStyle::spinning);
    EXPECT_TRUE(bars[0]->isAnimating());
    EXPECT_EQ(bars[0]->controlSize, ControlSize::large);
    EXPECT_EQ(bars[1]->doubleValue, c.bar) << c.progress;
    EXPECT_EQ(bars[1]->maxValue, 1);
  }
  // The bar is exactly 670 x 6; the percentage in the accent colour.
  auto* bar = vc->outlet("cardContainer")->descendantsOfType<ProgressIndicator>()[1];
  // Exactly two constraints: the width one at 670 and the other at 6.
  EXPECT_EQ(bar->constraints().size(), 2u);
  for (const auto& c : bar->constraints())
    EXPECT_EQ(c->constant, c->firstAttribute == LayoutAttribute::width ? 670 : 6);
  // The loop ended on the NaN case, so the percentage label currently reads "0%".
  auto* percent = dynamic_cast<TextField*>(vc->outlet("cardContainer")->findByText("0%"));
  ASSERT_NE(percent, nullptr);
  EXPECT_EQ(percent->font, Font::monospacedSystem(13, FontWeight::medium));
  EXPECT_EQ(percent->textColor, Color::systemOrange());
}

TEST_F(CardsTest, AnalysisResultCardSummarisesAndOffersTheTwoApplications) {
  // Only the count formats and the smart-cut kind name are in the table; every other text stays a
  // key.
  t.bundle = Bundle(Strings({{"ext.summary.value.segmentsCount", "%d개"}, {"ext.summary.value.cutCount", "%d곳"},
                             {"ext.analysisKind.smartCut", "스마트 컷"}}),
                    {});
  load();
  publish(stateJson("analysisComplete", 1,
                    R"("analysisKind": "smart", "segmentCount": 42, "cutCount": 17, "totalDurationText": "12:30")"));
  EXPECT_EQ(layout(),
            (std::vector<std::string>{
                "NSView | 14", "ext.analysisComplete.headline | 10", "NSView | 18",
                "ext.analysisComplete.button.applyDirect.title\next.analysisComplete.button.applyDirect.subtitle -> "
                "applyAutoCutClicked: | 8",
                "ext.analysisComplete.button.review.title\next.analysisComplete.button.review.subtitle -> "
                "applyForReviewClicked: | 16",
                "ext.analysisComplete.button.restart -> restartClicked: | -"}));
  std::vector<std::string> summary;
  // The third arranged view is the summary box; its texts alternate label and value.
  auto* box = cardStack().arrangedSubviews()[2];
  for (View* v : box->findAll([](const View& v) { return !v.displayedText().empty(); }))
    summary.push_back(v->displayedText());
  EXPECT_EQ(summary, (std::vector<std::string>{"ext.summary.label.kind", "스마트 컷", "ext.summary.label.segments",
                                               "42개", "ext.summary.label.expectedCuts", "17곳",
                                               "ext.summary.label.duration", "12:30"}));
  auto& direct = dynamic_cast<Button&>(control("applyAutoCutClicked:"));
  // The direct application is the primary, orange button, and its subtitle run is white at 0.75
  // alpha.
  EXPECT_EQ(direct.layer.backgroundColor, Color::systemOrange()) << "primary";
  EXPECT_EQ(direct.attributedTitle.runs.at(1).color, Color::white(1, 0.75));
  auto& review = dynamic_cast<Button&>(control("applyForReviewClicked:"));
  EXPECT_EQ(review.layer.backgroundColor, Color::white(0.25));
  EXPECT_EQ(review.attributedTitle.runs.at(0).font, Font::system(14, FontWeight::semibold));

  // Missing values: "?" for the duration and the key of the unknown kind.
  publish(stateJson("analysisComplete", 1));
  EXPECT_TRUE(cardShows("?"));
  EXPECT_TRUE(cardShows("ext.analysisKind.none"));
  EXPECT_TRUE(cardShows("0개"));
}

TEST_F(CardsTest, ApplyingCardHeadlineFollowsTheKindAndHasNoButtons) {
  load();
  // Each apply kind has its own headline, and a document without applyKind falls back to the
  // autoCut headline.
  const std::pair<std::string, std::string> cases[] = {
      {R"("applyKind": "autoCut")", "ext.applying.autoCut"},     {R"("applyKind": "review")", "ext.applying.review"},
      {R"("applyKind": "confirmed")", "ext.applying.confirmed"}, {R"("applyKind": "chapters")", "ext.applying.chapters"},
      {R"("applyKind": "split")", "ext.applying.split"},         {R"("applyKind": "subtitles")", "ext.applying.subtitles"},
      {"", "ext.applying.autoCut"}};
  for (const auto& [extra, headline] : cases) {
    publish(stateJson("applying", 0.5, extra));
    EXPECT_EQ(layout(), (std::vector<std::string>{"NSView | 18", headline + " | 4", "m | 14", "NSProgressIndicator | -"}))
        << extra;
    // No buttons at all, so the work cannot be cancelled or restarted from this card.
    EXPECT_TRUE(vc->outlet("cardContainer")->descendantsOfType<Button>().empty());
  }
  // Its bar, too, stays within its ends.
  for (const auto& [published, shown] : {std::pair{0.5, 0.5}, {500.0, 1.0}, {1e308, 1.0}, {-5.0, 0.0}}) {
    publish(stateJson("applying", published));
    auto bars = vc->outlet("cardContainer")->descendantsOfType<ProgressIndicator>();
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[1]->doubleValue, shown) << published;
  }
}

TEST_F(CardsTest, AppliedCardVariants) {
  // The split message takes two positional arguments; the duration text nests a
  // minutes-and-seconds format.
  t.bundle = Bundle(Strings({{"ext.applied.message.splitFolder", "%1$@ / 폴더 %2$@"},
                             {"ext.applied.duration", "작업 시간 %@"},
                             {"duration.short.minSec", "%1$d분 %2$d초"}}),
                    {});
  load();
  struct Case {
    std::string extra;
    bool canReReview;
    std::vector<std::string> layout;
  };
  // An empty projectName adds nothing to the message, while the split kind puts the project after
  // the folder text. The autoCut case appends "\n\nproject: 강의" and turns 75.4 s into "1분 15초".
  // Only canReReview adds the re-review button, and only chapters adds the split button.
  const Case cases[] = {
      {R"("applyKind": "subtitles", "projectName": "")", false,
       {"NSView | 14", "ext.applied.headline.subtitles | 4", "m | 8",
        "ext.applied.button.restart -> restartClicked: | -"}},
      {R"("applyKind": "split", "projectName": "out")", false,
       {"NSView | 14", "ext.applied.headline.split | 4", "m / 폴더 out | 8",
        "ext.applied.button.restart -> restartClicked: | -"}},
      {R"("applyKind": "autoCut", "projectName": "강의", "workDurationSec": 75.4)", true,
       {"NSView | 14", "ext.applied.headline.default | 4", "m\n\nproject: 강의 | 12", "작업 시간 1분 15초 | 20",
        "자막 다시 검수\n방금 자막을 이어서 수정해 새 프로젝트 생성 -> reReviewClicked: | 8",
        "ext.applied.button.restart -> restartClicked: | -"}},
      {R"("applyKind": "chapters")", false,
       {"NSView | 14", "ext.applied.headline.default | 4", "m | 8",
        "ext.applied.button.splitChapters.title\next.applied.button.splitChapters.subtitle -> "
        "applySplitChaptersClicked: | 8",
        "ext.applied.button.restart -> restartClicked: | -"}},
  };
  for (const auto& c : cases) {
    // canReReview is appended only to the cases that expect it, so the others test its absence.
    publish(stateJson("applied", 1, c.extra + (c.canReReview ? R"(, "canReReview": true)" : "")));
    EXPECT_EQ(layout(), c.layout) << c.extra;
    EXPECT_EQ(Hook::cards(*vc).appliedCanReReview(), c.canReReview);
  }
  // The re-review button sends its request; the applied card stays.
  publish(stateJson("applied", 1, R"("canReReview": true)"));
  control("reReviewClicked:").performClick();
  EXPECT_EQ(takePosted(), std::vector<std::string>{"subtitleReviewReopen"});
  // The restart button is orange here, as it is in the re-review layout.
  EXPECT_EQ(dynamic_cast<Button&>(control("restartClicked:")).layer.backgroundColor, Color::systemOrange());
}

TEST(ShortDurationText, SecondsMinutesAndSecondsOrWholeMinutes) {
  const Bundle bundle(Strings({{"duration.short.seconds", "%d sec"},
                               {"duration.short.minSec", "%1$d min %2$d sec"},
                               {"duration.short.minutes", "%d min"}}),
                      {});
  // Values under 59.5 s round to whole seconds: 59.4 -> 59. Rounding 59.5 gives 60, shown as "1
  // min 0 sec", and 599.4 gives 9 min 59 sec. From 600 s only whole minutes are shown, truncated:
  // 3599 -> 59. Negatives round away from zero (-0.5 -> -1). Even 1e300 gives a plain minute
  // count.
  const std::pair<double, std::string> cases[] = {
      {0, "0 sec"},        {59.4, "59 sec"},         {59.5, "1 min 0 sec"}, {599.4, "9 min 59 sec"},
      {600, "10 min"},     {3599, "59 min"},         {7200, "120 min"},     {-59.4, "-59 sec"},
      {-0.5, "-1 sec"},    {1e300, "150000000000000 min"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(shortDurationText(seconds, bundle), text) << seconds;
}

TEST(CleanedErrorMessage, DropsOnlyConsecutiveRepeats) {
  // Parts are separated by ": ", and a part equal to the one just before it is dropped. "x: y: x"
  // keeps its non-adjacent repeat, "a: a: a" becomes "a", and "a:a" has no separator. ": " is two
  // empty parts, which collapse to one empty part, so it gives "". The repeated empty parts in "a:
  // : : b" collapse the same way.
  const std::pair<std::string, std::string> cases[] = {
      {"x: x: y", "x: y"},  {"x: y: x", "x: y: x"}, {"a: a: a", "a"},    {"a:a", "a:a"},
      {"", ""},             {": ", ""},             {"a: : : b", "a: : b"}, {"실패: 실패: ffmpeg", "실패: ffmpeg"}};
  for (const auto& [message, cleaned] : cases) EXPECT_EQ(cleanedErrorMessage(message), cleaned) << message;
}

TEST_F(CardsTest, ReviewStageCardsFormatTheProjectText) {
  t.bundle = Bundle(Strings({{"ext.reviewStage1.message.projectPrefix", "[%@] "},
                             {"ext.reviewStage1.message.body", "%1$@%2$d markers"},
                             {"ext.reviewStage2.message.projectSuffix", " in %@"},
                             {"ext.reviewStage2.message.body", "%1$d cuts%2$@"}}),
                    {});
  load();
  // An empty projectName still gets the prefix, "[] "; only a missing projectName leaves the
  // prefix out.
  const std::pair<std::string, std::string> stage1[] = {
      {R"("markerCount": 7, "projectName": "p")", "[p] 7 markers"},
      {R"("markerCount": 7, "projectName": "")", "[] 7 markers"},
      {R"("markerCount": 7)", "7 markers"}};
  for (const auto& [extra, body] : stage1) {
    publish(stateJson("reviewStage1", 1, extra));
    EXPECT_EQ(layout(), (std::vector<std::string>{
                            "NSView | 14", "ext.reviewStage1.headline | 4", body + " | 20",
                            "ext.reviewStage1.button.confirm.title\next.reviewStage1.button.confirm.subtitle -> "
                            "applyConfirmedClicked: | 12",
                            "ext.reviewStage1.button.cancel -> restartClicked: | -"}))
        << extra;
  }
  // The review badge is blue at 0.18 alpha and shows "!".
  auto* badge = cardStack().arrangedSubviews()[0];
  EXPECT_EQ(badge->layer.backgroundColor, Color::systemBlue().withAlpha(0.18));
  EXPECT_NE(badge->findByText("!"), nullptr);
  control("applyConfirmedClicked:").performClick();
  EXPECT_EQ(takePosted(), std::vector<std::string>{"applyConfirmed"});

  publish(stateJson("reviewStage2", 1, R"("cutCount": 4, "projectName": "p")"));
  EXPECT_EQ(layout(), (std::vector<std::string>{"NSView | 14", "ext.reviewStage2.headline | 4", "4 cuts in p | 20",
                                                "ext.applied.button.restart -> restartClicked: | -"}));
  // A missing cutCount is shown as 0.
  publish(stateJson("reviewStage2", 1));
  EXPECT_TRUE(cardShows("0 cuts"));
}

TEST_F(CardsTest, ErrorCardWithItsIconOrTheFallbackBadge) {
  load();
  publish(R"({"kind": "error", "phase": "", "progress": 0, "message": "실패: 실패: ffmpeg", "errorDetail": "exit 1",
              "forceIdle": false, "canReReview": false})");
  // The repeated "실패: " is dropped from the message, and errorDetail follows after a blank line.
  EXPECT_EQ(layout(), (std::vector<std::string>{
                          "NSImageView | 14", "ext.error.headline | 6", "실패: ffmpeg\n\nexit 1 | 20",
                          "ext.error.button.retry -> restartClicked: | 10",
                          "ext.error.button.support\next.error.button.support.subtitle -> supportClicked: | -"}));
  auto icons = vc->outlet("cardContainer")->descendantsOfType<ImageView>();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0]->image, (SymbolImage{"exclamationmark.triangle.fill", 36, FontWeight::semibold,
                                          Color::systemOrange()}));
  EXPECT_EQ(icons[0]->huggingVertical, 1000);
  auto* text = dynamic_cast<TextField*>(vc->outlet("cardContainer")->findByText("실패: ffmpeg\n\nexit 1"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->textColor, Color::white(0.75));

  // With the symbol table set this way, no image view is made and a round badge with "!" stands in
  // for the icon.
  t.symbols = Symbols({"exclamationmark.triangle.fill"});
  publish(stateJson("error", 0));
  EXPECT_TRUE(vc->outlet("cardContainer")->descendantsOfType<ImageView>().empty());
  auto* badge = cardStack().arrangedSubviews()[0];
  EXPECT_EQ(badge->layer.cornerRadius, 22);
  EXPECT_NE(badge->findByText("!"), nullptr);
}

TEST_F(CardsTest, SupportRequestsAreDebouncedForSixSeconds) {
  load();
  publish(stateJson("error", 0));
  auto& support = dynamic_cast<Button&>(control("supportClicked:"));
  const AttributedString title = support.attributedTitle;

  // A click posts at once, then disables the button and shows the dimmed preparing title.
  support.performClick();
  EXPECT_EQ(takePosted(), std::vector<std::string>{"supportRequest"});
  EXPECT_FALSE(support.enabled);
  EXPECT_EQ(support.displayedText(), "ext.error.button.support.preparing");
  EXPECT_EQ(support.attributedTitle.runs.at(0).color, Color::white(0.6));

  t.queue.advance(3);
  // Three seconds in, a direct call is refused with one debounce log line instead of a second
  // request.
  vc->supportClicked(support);  // the user cannot click a disabled button; the action still guards
  EXPECT_TRUE(takePosted().empty());
  EXPECT_EQ(t.log.systemCount("[Extension] 진단 요청 디바운스 — 무시"), 1u);
  // The button is still disabled at 5.999 s; at exactly 6 s it is enabled again with its original
  // title.
  t.queue.advance(2.999);
  EXPECT_FALSE(support.enabled);
  t.queue.advance(0.001);
  EXPECT_TRUE(support.enabled);
  EXPECT_EQ(support.attributedTitle, title) << "restored after 6 s";
  t.queue.advance(1);  // 7 s after the first
  support.performClick();
  EXPECT_EQ(takePosted(), std::vector<std::string>{"supportRequest"});

  // A button gone before its 6 s are over is left alone.
  t.queue.advance(7);
  // A click on the new error card, then the card is replaced by an analyzing card before the 6 s
  // run out. Waiting the full 6 s must not disturb anything, and exactly the three accepted clicks
  // have logged the request line.
  control("supportClicked:").performClick();
  publish(stateJson("analyzing", 0.5));
  t.queue.advance(6);
  EXPECT_EQ(t.log.systemCount("[Extension] 문제 신고 — 진단 번들 요청"), 3u);
}

TEST_F(CardsTest, BannerWhileTheHelperIsNotRunning) {
  load();
  // Loaded without a running helper, so the first arranged view is the orange banner, with 14
  // points of spacing after it.
  auto* first = cardStack().arrangedSubviews()[0];
  EXPECT_EQ(first->layer.backgroundColor, Color::systemOrange().withAlpha(0.15));
  EXPECT_EQ(first->layer.borderColor, Color::systemOrange().withAlpha(0.5));
  EXPECT_EQ(cardStack().customSpacingAfter(*first), 14);
  auto* label = dynamic_cast<TextField*>(first->subviews().at(0).get());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->preferredMaxLayoutWidth, 646);
  EXPECT_EQ(label->font, Font::system(12, FontWeight::medium));
}

}  // namespace
}  // namespace quillomark::extension_tests
