// Every action of the panel that talks to the helper: the one request it
// posts (or none) and exactly the shared keys it writes before posting.
// The strings table: no text of the panel shows a bare key.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "panel_fixture.hpp"
#include "testkit.hpp"

namespace quillomark::extension_tests {
namespace {

using namespace platform;
using VC = QuillomarkExtensionViewController;

// Adds nothing to PanelFixture; the tests use its helpers directly.
struct ActionsTest : PanelFixture {};

TEST_F(ActionsTest, EachActionPostsItsRequestAfterItsWritesAndLogsItsLines) {
  // One row per action. task is the idle.task value stored before loading; posted lists the
  // requests in order; written holds each app-group key the action adds or changes, with its
  // value.
  struct Case {
    const char* name;
    VC::ActionMethod action;
    std::int64_t task;
    std::vector<std::string> posted;
    std::map<std::string, DefaultsValue> written;
    // The action's own system log lines, first of all it logs there (a
    // card it shows may log more after them); and every line the
    // messaging object prints for its request.
    std::vector<std::string> logged;
    // Compared whole: every line printed for the request, in order.
    std::vector<std::string> printed;
  };
  // idleLaunchClicked: and idlePreviewClicked: appear twice because the stored task chooses their
  // request. Task 3 sends chapterFlowRequest with chapter.previewOnly written false for launch and
  // true for preview, while other tasks send the unified analysis requests. runScript: and
  // runScript2: expect no request, write, log line or printed line at all.
  const Case cases[] = {
      {"applyAutoCutClicked:", &VC::applyAutoCutClicked, 0, {"applyAutoCut"}, {},
       {"[Extension] 자동 컷 적용"}, {"[Extension] 자동 컷 요청 전송"}},
      {"applyForReviewClicked:", &VC::applyForReviewClicked, 0, {"applyForReview"}, {},
       {"[Extension] 검토용 적용"}, {"[Extension] 검토용 적용 요청 전송"}},
      {"applyConfirmedClicked:", &VC::applyConfirmedClicked, 0, {"applyConfirmed"}, {},
       {"[Extension] 확정 컷 적용"}, {"[Extension] 확정 컷 요청 전송"}},
      {"reReviewClicked:", &VC::reReviewClicked, 0, {"subtitleReviewReopen"}, {},
       {"[Extension] 자막 다시 검수 요청"}, {"[Extension] 자막 재검수 요청 전송"}},
      {"restartClicked:", &VC::restartClicked, 0, {"restartRequest"}, {},
       {"[Extension] 재시작"}, {"[Extension] 재시작 요청 전송"}},
      {"cancelClicked:", &VC::cancelClicked, 0, {"cancelRequest"}, {},
       {"[Extension] 취소"}, {"[Extension] 취소 요청 전송"}},
      {"transcribeClicked:", &VC::transcribeClicked, 0, {"transcribeRequest"}, {},
       {"[Extension] 음성인식 클릭 (레거시 진입점)"}, {"[Extension] 음성인식 요청 전송"}},
      {"silenceCutClicked:", &VC::silenceCutClicked, 0, {"silenceCutRequest"}, {},
       {"[Extension] 묵음 감지 클릭 (레거시 진입점)"}, {"[Extension] 묵음 감지 요청 전송"}},
      {"sendReplyToHelperClicked:", &VC::sendReplyToHelperClicked, 0, {"extToHelper"},
       {{"shared_reply_message", DefaultsValue("Ext→Helper 답장 #1")}},
       {}, {"[Extension] Sent reply: Ext→Helper 답장 #1"}},
      {"callHelper:", &VC::callHelper, 0, {}, {}, {"[Extension] callHelper 레거시"}, {}},
      {"runScript:", &VC::runScript, 0, {}, {}, {}, {}},
      {"runScript2:", &VC::runScript2, 0, {}, {}, {}, {}},
      {"supportClicked:", &VC::supportClicked, 0, {"supportRequest"}, {},
       {"[Extension] 문제 신고 — 진단 번들 요청"}, {"[Extension] 진단 번들 요청 전송"}},
      {"generateChaptersClicked:", &VC::generateChaptersClicked, 3, {"generateChaptersRequest"}, {},
       {"[Extension VC] AI 챕터 생성 버튼 클릭"}, {"[Extension] AI 챕터 생성 요청 전송"}},
      {"applyChaptersClicked:", &VC::applyChaptersClicked, 3, {"applyChaptersRequest"}, {},
       {"[Extension VC] FCP에 챕터 적용 버튼 클릭"}, {"[Extension] 챕터 FCP 적용 요청 전송"}},
      {"applySplitChaptersClicked:", &VC::applySplitChaptersClicked, 3, {"splitChaptersRequest"}, {},
       {"[Extension VC] 챕터별 영상 분할 버튼 클릭"}, {"[Extension] 챕터별 영상 분할 요청 전송"}},
      {"idleLaunchClicked: (subtitles)", &VC::idleLaunchClicked, 0, {"unifiedAnalysisAndApply"}, {},
       {"[Extension VC] 발사: task=0 options=무음 컷 + 자막"}, {"[Extension] 통합 분석 + 자동 적용 요청 전송"}},
      {"idleLaunchClicked: (chapters)", &VC::idleLaunchClicked, 3, {"chapterFlowRequest"},
       {{"chapter.previewOnly", DefaultsValue(false)}},
       {"[Extension VC] 발사: task=3 options=무음 컷 + 자막"},
       {"[Extension] 챕터 flow 요청 전송 (일괄: export → Whisper → API → inject)"}},
      {"idlePreviewClicked: (subtitles)", &VC::idlePreviewClicked, 1, {"unifiedAnalysisRequest"}, {},
       {"[Extension VC] 미리보기: task=1"}, {"[Extension] 통합 분석 요청 전송 (분석만)"}},
      {"idlePreviewClicked: (chapters)", &VC::idlePreviewClicked, 3, {"chapterFlowRequest"},
       {{"chapter.previewOnly", DefaultsValue(true)}},
       {"[Extension VC] 미리보기: task=3"}, {"[Extension] 챕터 flow 미리보기 요청 (생성까지만)"}},
      {"chapterFlowClicked:", &VC::chapterFlowClicked, 0, {"chapterFlowRequest"},
       {{"chapter.previewOnly", DefaultsValue(false)}},
       {"[Extension VC] 챕터 flow 시작 버튼 클릭"},
       {"[Extension] 챕터 flow 요청 전송 (일괄: export → Whisper → API → inject)"}},
      {"subtitleFlowClicked:", &VC::subtitleFlowClicked, 2, {"subtitleFlowRequest"},
       {{"subtitle.preset", DefaultsValue("movie")}},
       {"[Extension VC] 자막 flow 시작 버튼 클릭, preset=movie"},
       {"[Extension] 자막 flow 요청 전송 (export → Whisper word_timestamps → inject)"}},
      {"idleAnalyzeOnlyClicked:", &VC::idleAnalyzeOnlyClicked, 0, {"unifiedAnalysisRequest"}, {},
       {"[Extension VC] idleAnalyzeOnlyClicked: options=무음 컷 + 자막"}, {"[Extension] 통합 분석 요청 전송 (분석만)"}},
      {"idleAnalyzeAndApplyClicked:", &VC::idleAnalyzeAndApplyClicked, 0, {"unifiedAnalysisAndApply"}, {},
       {"[Extension VC] idleAnalyzeAndApplyClicked: options=무음 컷 + 자막"},
       {"[Extension] 통합 분석 + 자동 적용 요청 전송"}},
      {"subtitleReviewConfirmClicked:", &VC::subtitleReviewConfirmClicked, 0, {"subtitleReviewConfirm"}, {},
       {"[Extension] 자막 검수 확정 (1차: 무수정 통과)"}, {"[Extension] 자막 검수 확정 요청 전송"}},
      {"subtitleReviewCancelClicked:", &VC::subtitleReviewCancelClicked, 0, {"subtitleReviewCancel"}, {},
       {"[Extension] 자막 검수 취소"}, {"[Extension] 자막 검수 취소 요청 전송"}},
      {"idleModeChanged:", &VC::idleModeChanged, 0, {}, {},
       {"[Extension VC] [deprecated] idleModeChanged 호출됨 — Step 9 이후 사용되지 않음"}, {}},
  };
  // Set once before the loop, so launch actions go on to post instead of stopping at the helper
  // and key alerts that the string-table test reaches.
  d->setBool("llm.api_key_present", true);
  helperRunning(true);
  for (const auto& c : cases) {
    // Stored before load() so the freshly loaded panel starts on that task.
    d->setInteger("idle.task", c.task);
    load();
    // The preset lives only in the session. subtitleFlowClicked: expects subtitle.preset = "movie"
    // among its writes, which proves the action itself persists the choice just before posting.
    Hook::launcherToChange(*vc).setSubtitlePreset("movie");  // as a choice of this session, not yet written
    // Taken after load() and the preset choice, so the difference below holds only what the action
    // wrote.
    const auto before = t.store.snapshot(extension::Env::appGroupID);
    // Cleared so the lines checked below come only from this action.
    t.log.clear();
    View sender;
    (vc.get()->*c.action)(sender);
    // Runs pending queued work first, so a post the action defers still shows up in takePosted().
    t.queue.runPending();
    EXPECT_EQ(takePosted(), c.posted) << c.name;
    std::map<std::string, DefaultsValue> written;
    for (const auto& [key, value] : t.store.snapshot(extension::Env::appGroupID)) {
      auto old = before.find(key);
      // A key counts as written when it is new or its value differs. Only keys present afterwards
      // are walked, so a removed key never appears here.
      if (old == before.end() || !(old->second == value)) written.emplace(key, value);
    }
    EXPECT_EQ(written, c.written) << c.name;
    const auto system = t.log.systemLines();
    // Only the first logged.size() system lines are compared, because a card the action shows may
    // log more after them; a case expecting 2 lines ignores a third.
    const std::vector<std::string> first(system.begin(), system.begin() + std::min(system.size(), c.logged.size()));
    EXPECT_EQ(first, c.logged) << c.name << "\n" << testing::PrintToString(system);
    // An empty prefix matches anything, so an action expected to log nothing must leave the system
    // log entirely empty.
    if (c.logged.empty()) {
      EXPECT_TRUE(system.empty()) << c.name << "\n" << testing::PrintToString(system);
    }
    EXPECT_EQ(t.log.printed(), c.printed) << c.name;
  }
}

// Options start at 3 in each case. idleOptionToggled: maps tag 0 to value 1, tag 1 to 2 and tag 2
// to 4: switching tag 0 off gives 2, tag 2 on gives 7, and tag 1 off gives 1. An unknown tag
// leaves 3. idleCutModeClicked: with tag 1 turns 3 into 6 (clears 1, sets 4); tag 0 keeps 3.
TEST_F(ActionsTest, LegacyOptionActionsRewriteTheirBits) {
  struct Case {
    const char* name;
    VC::ActionMethod action;
    std::int64_t tag;
    bool on;
    std::int64_t options;  // from 3
  };
  const Case cases[] = {
      {"idleCutModeClicked: markers", &VC::idleCutModeClicked, 1, false, 6},
      {"idleCutModeClicked: cut", &VC::idleCutModeClicked, 0, false, 3},
      {"idleOptionToggled: cut off", &VC::idleOptionToggled, 0, false, 2},
      {"idleOptionToggled: markers on", &VC::idleOptionToggled, 2, true, 7},
      {"idleOptionToggled: subtitles off", &VC::idleOptionToggled, 1, false, 1},
      {"idleOptionToggled: unknown", &VC::idleOptionToggled, 7, true, 3},
  };
  for (const auto& c : cases) {
    // Reset and reloaded for every case so the bits never accumulate across cases.
    d->setInteger("QuillomarkAnalysisOptions", 3);
    load();
    Button sender;
    sender.tag = c.tag;
    sender.state = c.on ? ControlState::on : ControlState::off;
    (vc.get()->*c.action)(sender);
    // Both the launcher's in-memory options and the stored value must show the new bits.
    EXPECT_EQ(Hook::launcher(*vc).options().rawValue, c.options) << c.name;
    EXPECT_EQ(d->objectForKey("QuillomarkAnalysisOptions"), DefaultsValue(c.options)) << c.name;
    // None of the legacy option actions posts a request.
    EXPECT_TRUE(takePosted().empty());
  }
  // Only the markers-on case logs this line. The unknown tag logs its own line instead of changing
  // anything.
  EXPECT_EQ(t.log.systemCount("[Extension VC] idleOptionToggled: tag=2 state=1"), 1u);
  EXPECT_EQ(t.log.systemCount("[Extension VC] idleOptionToggled: 알 수 없는 tag 7"), 1u);

  // The legacy preset entries choose as the sensitivity chips do.
  load();
  Button preset;
  preset.tag = 2;
  // Tag 2 of the legacy preset buttons stores "tight".
  vc->idlePresetButtonClicked(preset);
  EXPECT_EQ(d->objectForKey("smartcut.preset"), DefaultsValue("tight"));
  SegmentedControl segments;
  segments.selectedSegment = 0;
  vc->idlePresetChanged(segments);
  EXPECT_EQ(d->objectForKey("smartcut.preset"), DefaultsValue("soft"));
  // Segment 3 also leaves "soft" stored. Each idlePresetChanged: call logs the legacy line once,
  // hence the count of 2.
  segments.selectedSegment = 3;
  vc->idlePresetChanged(segments);
  EXPECT_EQ(d->objectForKey("smartcut.preset"), DefaultsValue("soft"));
  EXPECT_EQ(t.log.systemCount("[Extension VC] [legacy] idlePresetChanged (사용되지 않아야 함)"), 2u);
}

TEST_F(ActionsTest, HostInfoNamesTheHostApplication) {
  load();
  // With no host object set, the text is empty rather than a placeholder.
  EXPECT_EQ(vc->hostInfoString(), "");
  vc->setHostObject(ProExtensionHost{"Final Cut Pro", "11.0"});
  EXPECT_EQ(vc->hostInfoString(), "Final Cut Pro 11.0");
}

// Every text the panel shows, on every card and in every alert, comes from
// the bundled table or a default: none is a bare key.
TEST_F(ActionsTest, TheBundledStringTableCoversEveryText) {
  // The real bundled table is loaded, so any key missing from it would show up bare. The temporary
  // container gives the drop bar's files a place to land.
  t.bundle = Bundle::load(QM_EXTENSION_BUNDLE_DIR);
  testkit::TempDir container;
  t.store.setContainer(container.path());
  // A set, so a bare text seen on many screens is reported once.
  std::set<std::string> bare;
  auto collect = [&] {
    // Any displayed text containing one of the key prefixes counts as bare, not only text that
    // starts with one.
    for (View* v : vc->view()->findAll([](const View& v) { return !v.displayedText().empty(); })) {
      const std::string text = v->displayedText();
      for (std::string_view prefix : {"ext.", "duration.", "ipc."})
        if (text.find(prefix) != std::string::npos) bare.insert(text);
    }
    // Pop-up menu item titles are not displayed text, so the card's pop-ups are scanned
    // separately.
    for (auto* popup : vc->outlet("cardContainer")->descendantsOfType<PopUpButton>())
      for (const auto& item : popup->items)
        if (item.title.find("ext.") != std::string::npos) bare.insert(item.title);
  };
  // Every task 0..3, with the helper both stopped and running. The options value 27 and the custom
  // subtitle preset are loaded each time.
  for (std::int64_t task = 0; task < 4; ++task)
    for (bool running : {false, true}) {
      d->setInteger("idle.task", task);
      d->setInteger("QuillomarkAnalysisOptions", 27);
      d->setString("subtitle.preset", "custom");
      load();
      if (running) helperRunning(true);
      collect();
      // Three chapter states, each followed by a rebuild of the idle card and a new scan, so each
      // variant's texts are checked.
      Hook::chapters(*vc).update(std::nullopt, 2);
      vc->rebuildIdleCard();
      collect();
      Hook::chapters(*vc).update(true, std::nullopt);
      vc->rebuildIdleCard();
      collect();
      Hook::chapters(*vc).update(false, 0);
      vc->idleLaunchClicked(*vc->outlet("cardContainer"));  // the alerts: helper, key, chapter key
      // After the launch alerts, the settings-backup confirmation gets its texts shown as well.
      vc->confirmSettingsBackup();
      if (running) helperRunning(false);
    }
  // One state per work kind and per analysis and apply kind, plus a state with no analysis kind.
  // Each is published into one loaded panel in turn.
  const std::string states[] = {
      stateJson("analyzing", 0),
      stateJson("analysisComplete", 1, R"("analysisKind": "transcribe")"),
      stateJson("analysisComplete", 1, R"("analysisKind": "silence")"),
      stateJson("analysisComplete", 1, R"("analysisKind": "smart")"),
      stateJson("analysisComplete", 1, R"("analysisKind": "chapter")"),
      stateJson("analysisComplete", 1, R"("analysisKind": "subtitle")"),
      stateJson("analysisComplete", 1),
      stateJson("applying", 0.5, R"("applyKind": "autoCut")"),
      stateJson("applying", 0.5, R"("applyKind": "review")"),
      stateJson("applying", 0.5, R"("applyKind": "confirmed")"),
      stateJson("applying", 0.5, R"("applyKind": "chapters")"),
      stateJson("applying", 0.5, R"("applyKind": "split")"),
      stateJson("applying", 0.5, R"("applyKind": "subtitles")"),
      stateJson("applied", 1, R"("applyKind": "split", "projectName": "p", "workDurationSec": 5)"),
      stateJson("applied", 1, R"("applyKind": "subtitles", "workDurationSec": 65, "canReReview": true)"),
      stateJson("applied", 1, R"("applyKind": "chapters", "workDurationSec": 700)"),
      stateJson("reviewStage1", 1, R"("projectName": "p", "markerCount": 3)"),
      stateJson("reviewStage2", 1, R"("projectName": "p", "cutCount": 3)"),
      stateJson("subtitleReview", 0, R"("segmentCount": 3)"),
      stateJson("error", 0),
  };
  load();
  for (const auto& s : states) {
    publish(s);
    collect();
  }
  // Clicking every support button puts its preparing title on screen for the next scan.
  for (auto* support : vc->outlet("cardContainer")->findAll([](const View& v) {
         auto* c = dynamic_cast<const Control*>(&v);
         return c && c->action().name == "supportClicked:";
       }))
    static_cast<Control*>(support)->performClick();
  collect();
  // A drop whose only item carries an fcpxml body under the Final Cut Pro XML type.
  DraggingInfo drop;
  drop.pasteboard.items.emplace_back();
  drop.pasteboard.items.back().setData("<fcpxml/>", "com.apple.finalcutpro.xml");
  // The drop bar's texts are collected both while the helper is busy and while it is idle.
  for (bool busy : {true, false}) {
    Hook::dropBar(*vc)->setHelperBusy(busy);
    collect();
  }
  Hook::dropBar(*vc)->performDragOperation(drop);
  collect();
  // A drop with an empty pasteboard.
  Hook::dropBar(*vc)->performDragOperation(DraggingInfo{});
  collect();
  // A result file is written into the container before switching to drag-out mode.
  testkit::write_text(container / "drop_result.fcpxml", "<fcpxml/>");
  Hook::dropBar(*vc)->enterDragOutMode();
  collect();
  // The mouse-down starts a drag session, which is then ended as a copy, and the texts are scanned
  // after each step.
  Hook::dropBar(*vc)->mouseDown(MouseEvent{});
  Hook::dropBar(*vc)->draggingSession()->end(Point{}, DragOperation::copy);
  collect();
  // A directory now stands where drop_source.fcpxml was, so the next drop meets that path as a
  // directory.
  std::filesystem::remove(container / "drop_source.fcpxml");
  std::filesystem::create_directory(container / "drop_source.fcpxml");
  Hook::dropBar(*vc)->performDragOperation(drop);
  collect();
  // On failure, the message lists each bare text, one per line.
  EXPECT_TRUE(bare.empty()) << [&] {
    std::string all;
    for (const auto& b : bare) all += b + "\n";
    return all;
  }();
  // The alerts too.
  for (const auto& shown : t.alerts.shown())
    for (const std::string& text : {shown.alert.messageText, shown.alert.informativeText})
      EXPECT_EQ(text.find("ext."), std::string::npos) << text;
}

}  // namespace
}  // namespace quillomark::extension_tests
