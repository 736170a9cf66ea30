// The principal view controller: launch protection on the manual clock,
// chapter tracking with its second render, the remembered window size and
// the first-run request, the helper's launches, restart and cancel, and the
// subtitle review card's fallback and window growth.
#include <gtest/gtest.h>

#include "panel_fixture.hpp"
#include "platform/window.hpp"
#include "testkit.hpp"

namespace quillomark::extension_tests {
namespace {

using namespace platform;
using extension::ExtensionUIState;
using UI = ExtensionUIState;

// The request the panel posts to the helper on a first opening, as the first-run test shows.
const std::string FIRST_RUN = "extWindowFirstRunResize";

struct ViewControllerTest : PanelFixture {
  // From the launcher: the launch shows the starting card and arms the
  // protection.
  void launch() {
    // Clicking the launcher's start button must switch at once to the analyzing card.
    control("idleLaunchClicked:").performClick();
    ASSERT_TRUE(vc->uiState().as<UI::Analyzing>());
  }
  // An idle broadcast whose forceIdle flag decides whether launch protection may hold it back.
  std::string idleJson(bool forceIdle) {
    return std::string(R"({"kind": "idle", "phase": "", "progress": 0, "message": "", "forceIdle": )") +
           (forceIdle ? "true" : "false") + R"(, "canReReview": false})";
  }
};

// After a launch, plain idle broadcasts are ignored for 8 s. At 7.999 s the idle state is still
// held back, and at exactly 8.0 s it is shown. forceIdle is shown even at 0 s.
TEST_F(ViewControllerTest, ProtectionHoldsIdleStatesBackForEightSecondsAfterALaunch) {
  struct Case {
    double after;  // seconds after the launch
    bool forceIdle;
    bool shown;
  };
  const Case cases[] = {{0, false, false}, {7.999, false, false}, {8.0, false, true}, {30, false, true},
                        {0, true, true},   {7.999, true, true}};
  for (const auto& c : cases) {
    // Each row reloads the panel so protection starts unarmed, and marks the helper running so the
    // launch button is enabled.
    load();
    helperRunning(true);
    vc->rebuildIdleCard();
    launch();
    // The queue's manual clock is moved forward; no real time passes.
    t.queue.advance(c.after);
    publish(idleJson(c.forceIdle));
    EXPECT_EQ(vc->uiState().isIdle(), c.shown) << c.after << " s, forceIdle " << c.forceIdle;
    // Each ignored broadcast logs one line, and a shown one logs none.
    EXPECT_EQ(t.log.systemCount("[Extension VC] 낙관적 보호 중 — idle broadcast 무시 (스피너 유지)"), c.shown ? 0u : 1u);
    // The log is cleared so each row counts only its own lines.
    t.log.clear();
  }
}

TEST_F(ViewControllerTest, AnyAnalyzingOrApplyingStateAndACancelDisarmTheProtection) {
  // The empty entry stands for pressing cancel instead of publishing a state.
  const std::string disarming[] = {stateJson("analyzing", 0.1), stateJson("applying", 0.1), ""};
  for (const auto& json : disarming) {
    load();
    helperRunning(true);
    vc->rebuildIdleCard();
    launch();
    if (json.empty()) control("cancelClicked:").performClick();  // the starting card's cancel
    else publish(json);
    // After 1 s protection would still be armed, so an idle state that is shown proves it was
    // disarmed.
    t.queue.advance(1);
    publish(idleJson(false));
    EXPECT_TRUE(vc->uiState().isIdle()) << (json.empty() ? "cancel" : json);
  }
  // A review stage does not disarm: the idle state stays held back.
  load();
  helperRunning(true);
  vc->rebuildIdleCard();
  launch();
  // A review stage replaces the analyzing card but leaves protection armed.
  publish(stateJson("reviewStage1", 1, R"("markerCount": 2)"));
  publish(idleJson(false));
  // The idle broadcast is ignored, so the review card stays.
  EXPECT_TRUE(vc->uiState().as<UI::ReviewStage1Complete>());
}

TEST_F(ViewControllerTest, AHeldBackIdleStateStillTellsTheDropBarTheHelperIsIdle) {
  testkit::TempDir container;
  // A container folder is set before loading; the drop bar is then expected to exist.
  t.store.setContainer(container.path());
  load();
  helperRunning(true);
  ASSERT_TRUE(Hook::dropBar(*vc));
  publish(stateJson("analyzing", 0.2));
  EXPECT_TRUE(Hook::dropBar(*vc)->helperBusy());
  // Cancel returns to the launcher so that launch can be clicked again.
  control("cancelClicked:").performClick();
  launch();
  publish(idleJson(false));
  EXPECT_TRUE(vc->uiState().as<UI::Analyzing>()) << "held back";
  // The card keeps its spinner, yet the drop bar still learns that the helper is no longer busy.
  EXPECT_FALSE(Hook::dropBar(*vc)->helperBusy());
}

TEST_F(ViewControllerTest, ChapterStateIsTrackedAndAnIdleLauncherIsBuiltAgainWithIt) {
  // The badge format gets the chapter count through %d.
  t.bundle = Bundle(Strings({{"ext.chapter.generated.badge", "%d chapters"}}), {});
  d->setInteger("idle.task", 3);
  load();
  helperRunning(true);
  vc->rebuildIdleCard();
  // Before any chapter state arrives, the launcher has no chapter section.
  EXPECT_FALSE(cardShows("ext.chapter.section.title"));

  publish(stateJson("idle", 0, R"("isGeneratingChapters": true)"));
  // The log gives the previous and new generating flag and count, with changed=1 because the flag
  // went from 0 to 1.
  EXPECT_EQ(t.log.systemCount("[Extension VC] chapter state: prev(gen=0 count=0) new(gen=1 count=0) changed=1"), 1u);
  EXPECT_TRUE(cardShows("ext.chapter.generating.label")) << "the launcher was built again with the new flag";

  publish(stateJson("idle", 0, R"("isGeneratingChapters": false, "chapterCount": 3)"));
  // A count of 3 goes through the badge format to "3 chapters", and one apply-chapters button
  // appears.
  EXPECT_TRUE(cardShows("3 chapters"));
  EXPECT_EQ(controlCount("applyChaptersClicked:"), 1u);

  // A state that says nothing of chapters keeps them.
  publish(stateJson("idle"));
  // An idle state with no chapter fields keeps the previous count and flag, so changed=0.
  EXPECT_EQ(t.log.systemCount("[Extension VC] chapter state: prev(gen=0 count=3) new(gen=0 count=3) changed=0"), 1u);
  EXPECT_TRUE(cardShows("3 chapters"));

  // Taken over from a work state too; restart forgets them.
  publish(stateJson("applied", 1, R"("applyKind": "chapters", "chapterCount": 5)"));
  // The chapter count is also taken from a work state, here 5 from an applied state.
  EXPECT_EQ(Hook::chapters(*vc).count(), 5);
  EXPECT_TRUE(vc->uiState().as<UI::Applied>());
  // Restart clears both count and flag, removes the chapter section and posts restartRequest.
  control("restartClicked:").performClick();
  EXPECT_EQ(Hook::chapters(*vc).count(), 0);
  EXPECT_FALSE(Hook::chapters(*vc).generating());
  EXPECT_FALSE(cardShows("ext.chapter.section.title"));
  EXPECT_EQ(takePosted().back(), "restartRequest");
}

TEST_F(ViewControllerTest, FirstOpeningAsksTheHelperForItsSizeUntilOneIsSaved) {
  d->removeObjectForKey("ext.window.lastContentSize");
  load(true);
  // With no saved size, the panel stores the default 1267 x 792 as the first-run target and posts
  // the request at once.
  EXPECT_EQ(d->objectForKey("ext.window.firstRunTarget.w"), DefaultsValue(1267.0));
  EXPECT_EQ(d->objectForKey("ext.window.firstRunTarget.h"), DefaultsValue(792.0));
  EXPECT_EQ(takePosted(), std::vector<std::string>{FIRST_RUN});
  // Nothing at 1.999 s; at exactly 2 s the request is posted again.
  t.queue.advance(1.999);
  EXPECT_TRUE(takePosted().empty());
  t.queue.advance(0.001);
  EXPECT_EQ(takePosted(), std::vector<std::string>{FIRST_RUN}) << "asked again after 2 s";

  // Saved in between: not asked again.
  d->removeObjectForKey("ext.window.lastContentSize");
  load();
  // A size saved during the wait stops the repeat at the 2 s mark.
  d->setString("ext.window.lastContentSize", "{1000, 650}");
  t.queue.advance(2);
  EXPECT_TRUE(takePosted().empty());
  load(true);
  EXPECT_TRUE(takePosted().empty()) << "a saved size is no first run";
  // The saved size sets the guides. The height guide is greater-or-equal at priority 750, so it
  // gives way to stronger constraints.
  EXPECT_EQ(Hook::frame(*vc).heightGuide()->constant, 650);
  EXPECT_EQ(Hook::frame(*vc).widthGuide()->constant, 1000);
  EXPECT_EQ(Hook::frame(*vc).heightGuide()->priority, 750);
  EXPECT_EQ(Hook::frame(*vc).heightGuide()->relation, LayoutRelation::greaterThanOrEqual);
}

TEST_F(ViewControllerTest, SavedContentSizeCountsFromSixHundredByFourHundred) {
  d->removeObjectForKey("ext.window.lastContentSize");
  struct Case {
    std::optional<DefaultsValue> stored;
    std::optional<Size> size;
  };
  // A stored size is a "{w, h}" string with w at least 600 and h at least 400; 599.5 or 399 is
  // refused, and so are text that is not a size, a number or no value.
  const Case cases[] = {{DefaultsValue("{1000, 650}"), Size{1000, 650}},
                        {DefaultsValue("{600, 400}"), Size{600, 400}},
                        {DefaultsValue("{599.5, 650}"), std::nullopt},
                        {DefaultsValue("{1000, 399}"), std::nullopt},
                        {DefaultsValue("wide"), std::nullopt},
                        {DefaultsValue(1000), std::nullopt},
                        {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    if (c.stored) d->setObject("ext.window.lastContentSize", *c.stored);
    else d->removeObjectForKey("ext.window.lastContentSize");
    EXPECT_EQ(extension::loadLastContentSize(t.store), c.size) << (c.stored ? c.stored->toJson() : "absent");
  }
  // With suites unavailable, saving does nothing and loading gives nullopt.
  t.store.setSuitesAvailable(false);
  extension::saveLastContentSize(t.store, 800, 600);
  EXPECT_EQ(extension::loadLastContentSize(t.store), std::nullopt);
}

TEST_F(ViewControllerTest, TheGuidesFollowTheWindowAndItsSizeIsRemembered) {
  d->removeObjectForKey("ext.window.lastContentSize");
  load();
  t.queue.advance(0.5);
  // 0.5 s after loading, the size probe logs the view at the default size with no window yet.
  EXPECT_EQ(t.log.systemCount("[SIZE-PROBE] requested 720x520 / actual view={{0, 0}, {1267, 792}} window=nil"), 1u);

  Window window(Rect{{100, 100}, {1267, 792}});
  window.setContentView(vc->view());
  vc->viewDidAppear();
  // The second call must not add a second resize observer.
  vc->viewDidAppear();  // installs its observer once
  // The window is already at the default size, so nothing is saved.
  EXPECT_FALSE(d->objectForKey("ext.window.lastContentSize")) << "the default size needs no saving";

  struct Step {
    Size window;
    std::optional<std::string> saved;
  };
  // Changes of less than a point are ignored, as is a size of 200 points or less in one dimension;
  // the saved value then stays as it was.
  const Step steps[] = {{{1000, 650}, "{1000, 650}"},
                        {{1000.5, 650.5}, "{1000, 650}"},  // less than a point: nothing
                        {{150, 650}, "{1000, 650}"},       // 200 points or less: left alone
                        {{1100, 700}, "{1100, 700}"}};
  for (const auto& s : steps) {
    window.setFrame(Rect{{100, 100}, s.window});
    // Each setFrame goes through the resize observer, which saves the size as "{w, h}" right away.
    EXPECT_EQ(d->stringForKey("ext.window.lastContentSize"), s.saved) << stringFromSize(s.window);
  }
  // The guides follow the last accepted size, 1100 x 700.
  EXPECT_EQ(Hook::frame(*vc).widthGuide()->constant, 1100);
  EXPECT_EQ(Hook::frame(*vc).heightGuide()->constant, 700);
}

TEST_F(ViewControllerTest, HelperLaunchesAndQuitsRebuildTheLauncherOnly) {
  load();
  // Without the helper the launcher shows its not-running notice, and the launch button is
  // disabled.
  EXPECT_TRUE(cardShows("Quillomark 앱이 실행 중이 아닙니다. 분석을 시작하려면 먼저 앱을 실행하세요."));
  EXPECT_FALSE(control("idleLaunchClicked:").enabled);
  // The helper starting causes exactly one launcher rebuild.
  helperRunning(true);
  EXPECT_EQ(t.log.systemCount("[Extension VC] Helper 상태 변화 감지 → idle 갱신"), 1u);
  EXPECT_FALSE(cardShows("Quillomark 앱이 실행 중이 아닙니다. 분석을 시작하려면 먼저 앱을 실행하세요."));
  EXPECT_TRUE(control("idleLaunchClicked:").enabled);

  // Another application's launch does not count: once pending work runs, the rebuild count is
  // still 1.
  t.workspace.launch("com.example.Other");
  t.queue.runPending();
  EXPECT_EQ(t.log.systemCount("[Extension VC] Helper 상태 변화 감지 → idle 갱신"), 1u);

  // While a work card is shown the rebuild changes nothing.
  publish(stateJson("analyzing", 0.3));
  // The current card is kept so the test can show that it is not replaced.
  View* card = vc->outlet("cardContainer")->subviews().at(0).get();
  helperRunning(false);
  // The helper quitting triggers a rebuild, which stops because a work card is shown.
  EXPECT_EQ(t.log.systemCount("[Extension VC] rebuildIdleCard 중단: state가 idle이 아님"), 1u);
  EXPECT_EQ(vc->outlet("cardContainer")->subviews().at(0).get(), card);
}

TEST_F(ViewControllerTest, CancelAndRestartGoBackToTheLauncherAtOnce) {
  load();
  helperRunning(true);
  publish(stateJson("analyzing", 0.3));
  control("cancelClicked:").performClick();
  EXPECT_TRUE(vc->uiState().isIdle());
  // Cancel sets protection to the distant past, so the next idle state is shown at once.
  EXPECT_EQ(Hook::cards(*vc).protectedUntil(), Date::distantPast());
  EXPECT_EQ(takePosted(), std::vector<std::string>{"cancelRequest"});

  // The apply actions leave the card to the helper's next state.
  publish(stateJson("analysisComplete", 1));
  // Apply-for-review only posts its request; the card stays until the helper sends a new state.
  control("applyForReviewClicked:").performClick();
  EXPECT_TRUE(vc->uiState().as<UI::AnalysisComplete>());
  EXPECT_EQ(takePosted(), std::vector<std::string>{"applyForReview"});
  control("restartClicked:").performClick();
  EXPECT_TRUE(vc->uiState().isIdle());
  EXPECT_TRUE(cardShows("ext.idle.section.task"));
  EXPECT_EQ(takePosted(), std::vector<std::string>{"restartRequest"});
}

TEST_F(ViewControllerTest, ReviewStateWithoutALoadableDocumentShowsTheMinimalCard) {
  testkit::TempDir container;
  t.store.setContainer(container.path());
  load();
  // The container has no review document, so loading fails and the minimal card is shown instead.
  publish(stateJson("subtitleReview", 0, R"("segmentCount": 12)"));
  EXPECT_EQ(t.log.systemCount("[Extension] 자막 검수 데이터 로드 실패 — 최소 카드 폴백"), 1u);
  EXPECT_EQ(cardTexts(), (std::vector<std::string>{"자막 검수", "12개 자막이 인식되었습니다. 검토 후 적용하세요.",
                                                   "적용\n이 자막으로 계속 진행합니다", "취소"}));

  // Confirm hands the recognised document on as the reviewed one.
  testkit::write_text(container / "subtitle_review.json", R"({"segments": []})");
  testkit::write_text(container / "subtitle_review_edited.json", "old");
  // Confirm copies subtitle_review.json over subtitle_review_edited.json, replacing its old
  // content.
  control("subtitleReviewConfirmClicked:").performClick();
  EXPECT_EQ(testkit::read_text(container / "subtitle_review_edited.json"), R"({"segments": []})");
  EXPECT_EQ(takePosted(), std::vector<std::string>{"subtitleReviewConfirm"});
  EXPECT_TRUE(vc->uiState().as<UI::SubtitleReview>()) << "the card stays until the helper's next state";

  // Nothing to copy: confirmed all the same, the old document untouched.
  std::filesystem::remove(container / "subtitle_review.json");
  // With no source document, confirm still posts, and the edited file keeps its content.
  control("subtitleReviewConfirmClicked:").performClick();
  EXPECT_EQ(testkit::read_text(container / "subtitle_review_edited.json"), R"({"segments": []})");
  EXPECT_EQ(takePosted(), std::vector<std::string>{"subtitleReviewConfirm"});

  // Cancel goes to the launcher at once and accepts the next idle state.
  control("subtitleReviewCancelClicked:").performClick();
  EXPECT_TRUE(vc->uiState().isIdle());
  EXPECT_EQ(Hook::cards(*vc).protectedUntil(), Date::distantPast());
  EXPECT_EQ(takePosted(), std::vector<std::string>{"subtitleReviewCancel"});
}

TEST_F(ViewControllerTest, EditorHandlersActWhileThePanelLivesAndOnlyLogAfter) {
  load();
  // The handlers are taken while the panel exists, so they can be called after it is gone.
  auto apply = vc->reviewEditorApplyHandler();
  auto cancel = vc->reviewEditorCancelHandler();
  publish(stateJson("subtitleReview", 0, R"("segmentCount": 3)"));
  apply();
  EXPECT_TRUE(vc->uiState().as<UI::SubtitleReview>());
  EXPECT_EQ(takePosted(), std::vector<std::string>{"subtitleReviewConfirm"});
  cancel();
  EXPECT_TRUE(vc->uiState().isIdle());
  EXPECT_EQ(takePosted(), std::vector<std::string>{"subtitleReviewCancel"});

  // After the panel is destroyed, the handlers post nothing and only log one line each.
  vc.reset();
  t.log.clear();
  apply();
  cancel();
  EXPECT_TRUE(takePosted().empty());
  EXPECT_EQ(t.log.systemLines(),
            (std::vector<std::string>{"[Extension] 자막 검수 확정 (편집기)", "[Extension] 자막 검수 취소 (편집기)"}));
}

TEST_F(ViewControllerTest, TheWindowGrowsForTheEditorKeepingItsTopEdge) {
  struct Case {
    Size window;
    Rect after;
  };
  // The default size is 1267 x 792; y is the bottom edge.
  const Case cases[] = {{{1257, 742}, Rect{{50, 50}, {1267, 792}}},
                        {{1300, 800}, Rect{{50, 100}, {1300, 800}}},
                        {{1266.5, 791.5}, Rect{{50, 100}, {1266.5, 791.5}}},
                        {{1000, 900}, Rect{{50, 100}, {1267, 900}}}};
  for (const auto& c : cases) {
    load();
    Window window(Rect{{50, 100}, c.window});
    window.setContentView(vc->view());
    vc->growWindowForReviewEditor();
    EXPECT_EQ(window.frame(), c.after) << stringFromSize(c.window);
  }
  // The exact direct-resize line, from the first row, appears once in the log.
  EXPECT_EQ(t.log.systemCount("[SIZE-DIRECT] setFrame → {1267, 792} (now {1267, 792})"), 1u);
}

}  // namespace
}  // namespace quillomark::extension_tests
