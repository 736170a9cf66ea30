// The messaging object: construction from what the helper already wrote,
// the 19 posters with their writes and log lines, the channel test, and the
// receiving side that reads on the delivering thread and assigns on the
// main queue.
#include <gtest/gtest.h>

#include <thread>

#include "extension_test_support.hpp"
#include "panel/ExtensionIPCManager.hpp"
#include "platform/test_platform.hpp"
#include "settings/Env.hpp"

namespace quillomark::extension {
namespace {

using extension_tests::stateJson;
using platform::DefaultsValue;
using State = ExtensionViewState;

// Full names of the two notifications the manager observes.
const std::string STATE_UPDATE = "com.orvelle.Quillomark.stateUpdate";
const std::string HELPER_TO_EXT = "com.orvelle.Quillomark.helperToExt";

// Each test gets a fresh TestPlatform; d is the app-group suite that the manager also opens, so
// what the test writes there the manager reads.
struct IpcTest : ::testing::Test {
  platform::TestPlatform t;
  std::shared_ptr<platform::UserDefaults> d = t.store.openSuite(Env::appGroupID);

  // Only writes the key; the manager hears nothing until deliverFromHelper is called.
  void publish(const std::string& json) { d->setString("shared_extension_state_json", json); }
  // A post of the helper, delivered on a thread of its own as the platform does.
  void deliverFromHelper(const std::string& name) {
    // The join makes the callback's read finish before the test continues; any assignment it
    // queued still waits on t.queue until runPending.
    std::thread([&] { t.notifications.deliver(name); }).join();
  }
};

// create reads the stored counter and state at once, registers one observer per name and prints
// exactly one line.
TEST_F(IpcTest, StartsFromTheCounterAndTheStateAlreadyPublished) {
  d->setInteger("shared_counter", 5);
  publish(stateJson("applied", 1, "\"applyKind\": \"subtitles\""));
  auto ipc = ExtensionIPCManager::create(t.platform());
  EXPECT_EQ(ipc->counterFromHelper().value(), 5);
  EXPECT_EQ(ipc->replyCount().value(), 0);
  EXPECT_EQ(ipc->currentState().value().kind, State::Kind::applied);
  EXPECT_EQ(t.notifications.observerCount(STATE_UPDATE), 1u);
  EXPECT_EQ(t.notifications.observerCount(HELPER_TO_EXT), 1u);
  EXPECT_EQ(t.log.printed(), (std::vector<std::string>{"[Extension] Darwin observers 등록 (helperToExt + stateUpdate)"}));

  // A subscriber on the main queue first receives that state.
  std::vector<State::Kind> seen;
  // A sink on t.queue delivers even the current value through the queue, so nothing is seen before
  // runPending.
  auto c = ipc->currentState().sink(t.queue, [&](const State& s) { seen.push_back(s.kind); });
  t.queue.runPending();
  EXPECT_EQ(seen, (std::vector<State::Kind>{State::Kind::applied}));
}

TEST_F(IpcTest, WithoutAValidStateItStartsIdle) {
  // This document is not accepted and the counter "x" is a string, so the state falls back to the
  // bundle's default idle state and the counter to 0.
  publish("{\"kind\": \"idle\"}");
  t.store.openSuite(Env::appGroupID)->setString("shared_counter", "x");
  auto ipc = ExtensionIPCManager::create(t.platform());
  EXPECT_EQ(ipc->currentState().value(), defaultIdleState(t.bundle));
  EXPECT_EQ(ipc->counterFromHelper().value(), 0);

  // With suites unavailable the manager is still built and starts idle.
  t.store.setSuitesAvailable(false);
  auto offline = ExtensionIPCManager::create(t.platform());
  EXPECT_EQ(offline->currentState().value(), defaultIdleState(t.bundle));
}

// Each of the 19 posters must post exactly one notification and print exactly one line; clearing
// before each call keeps the vectors to that poster alone.
TEST_F(IpcTest, EachPosterPostsItsNotificationAndPrintsItsLine) {
  auto ipc = ExtensionIPCManager::create(t.platform());
  t.log.clear();
  struct Case {
    void (ExtensionIPCManager::*poster)();
    const char* request;
    const char* line;
  };
  const Case cases[] = {
      {&ExtensionIPCManager::sendTranscribeRequest, "transcribeRequest", "[Extension] 음성인식 요청 전송"},
      {&ExtensionIPCManager::sendSilenceCutRequest, "silenceCutRequest", "[Extension] 묵음 감지 요청 전송"},
      {&ExtensionIPCManager::sendApplyAutoCut, "applyAutoCut", "[Extension] 자동 컷 요청 전송"},
      {&ExtensionIPCManager::sendApplyForReview, "applyForReview", "[Extension] 검토용 적용 요청 전송"},
      {&ExtensionIPCManager::sendApplyConfirmed, "applyConfirmed", "[Extension] 확정 컷 요청 전송"},
      {&ExtensionIPCManager::sendCancelRequest, "cancelRequest", "[Extension] 취소 요청 전송"},
      {&ExtensionIPCManager::sendRestartRequest, "restartRequest", "[Extension] 재시작 요청 전송"},
      {&ExtensionIPCManager::sendSubtitleReviewConfirm, "subtitleReviewConfirm",
       "[Extension] 자막 검수 확정 요청 전송"},
      {&ExtensionIPCManager::sendSubtitleReviewCancel, "subtitleReviewCancel", "[Extension] 자막 검수 취소 요청 전송"},
      {&ExtensionIPCManager::sendSubtitleReviewReopen, "subtitleReviewReopen", "[Extension] 자막 재검수 요청 전송"},
      {&ExtensionIPCManager::sendSupportRequest, "supportRequest", "[Extension] 진단 번들 요청 전송"},
      {&ExtensionIPCManager::sendGenerateChaptersRequest, "generateChaptersRequest",
       "[Extension] AI 챕터 생성 요청 전송"},
      {&ExtensionIPCManager::sendApplyChaptersRequest, "applyChaptersRequest", "[Extension] 챕터 FCP 적용 요청 전송"},
      {&ExtensionIPCManager::sendChapterFlowRequest, "chapterFlowRequest",
       "[Extension] 챕터 flow 요청 전송 (일괄: export → Whisper → API → inject)"},
      {&ExtensionIPCManager::sendChapterFlowPreviewRequest, "chapterFlowRequest",
       "[Extension] 챕터 flow 미리보기 요청 (생성까지만)"},
      {&ExtensionIPCManager::sendSplitChaptersRequest, "splitChaptersRequest",
       "[Extension] 챕터별 영상 분할 요청 전송"},
      {&ExtensionIPCManager::sendSubtitleFlowRequest, "subtitleFlowRequest",
       "[Extension] 자막 flow 요청 전송 (export → Whisper word_timestamps → inject)"},
      {&ExtensionIPCManager::sendUnifiedAnalysisRequest, "unifiedAnalysisRequest",
       "[Extension] 통합 분석 요청 전송 (분석만)"},
      {&ExtensionIPCManager::sendUnifiedAnalysisAndApply, "unifiedAnalysisAndApply",
       "[Extension] 통합 분석 + 자동 적용 요청 전송"},
  };
  for (const auto& c : cases) {
    t.notifications.clearPosted();
    t.log.clear();
    ((*ipc).*c.poster)();
    EXPECT_EQ(t.notifications.posted(), (std::vector<std::string>{"com.orvelle.Quillomark." + std::string(c.request)}));
    EXPECT_EQ(t.log.printed(), (std::vector<std::string>{c.line}));
  }
  // No block was queued, so posting never touches the manager's published values.
  EXPECT_EQ(t.queue.pendingBlocks(), 0u) << "posting changes nothing of the panel";
}

TEST_F(IpcTest, ChapterFlowPostersWriteThePreviewFlagFirst) {
  auto ipc = ExtensionIPCManager::create(t.platform());
  // The flag is in the store when the helper hears the request.
  std::optional<DefaultsValue> atPost;
  // The fake center calls observers during the post, so atPost captures the flag as it stood when
  // the notification went out.
  auto o = t.notifications.addObserver("com.orvelle.Quillomark.chapterFlowRequest",
                                       [&](const std::string&) { atPost = d->objectForKey("chapter.previewOnly"); });
  ipc->sendChapterFlowPreviewRequest();
  EXPECT_EQ(atPost, DefaultsValue(true));
  ipc->sendChapterFlowRequest();
  EXPECT_EQ(atPost, DefaultsValue(false));

  // With suites unavailable the flag write is skipped but the notification still goes out; the
  // store keeps false from the earlier full-flow request.
  t.store.setSuitesAvailable(false);
  t.notifications.clearPosted();
  ipc->sendChapterFlowPreviewRequest();
  EXPECT_EQ(t.notifications.posted().size(), 1u) << "posted even without a suite";
  t.store.setSuitesAvailable(true);
  EXPECT_EQ(d->objectForKey("chapter.previewOnly"), DefaultsValue(false));
}

TEST_F(IpcTest, ReplyCountsWritesAndPosts) {
  auto ipc = ExtensionIPCManager::create(t.platform());
  std::vector<std::int64_t> counts;
  // A sink without a queue delivers at once, so counts begins with the starting 0, then 1 and 2;
  // each reply's message carries its new count.
  auto c = ipc->replyCount().sink([&](const std::int64_t& n) { counts.push_back(n); });
  ipc->sendReply();
  EXPECT_EQ(d->stringForKey("shared_reply_message"), "Ext→Helper 답장 #1");
  ipc->sendReply();
  EXPECT_EQ(d->stringForKey("shared_reply_message"), "Ext→Helper 답장 #2");
  EXPECT_EQ(counts, (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(t.notifications.posted(), (std::vector<std::string>{"com.orvelle.Quillomark.extToHelper",
                                                                "com.orvelle.Quillomark.extToHelper"}));
  EXPECT_EQ(t.log.printedCount("[Extension] Sent reply: Ext→Helper 답장 #2"), 1u);
}

TEST_F(IpcTest, PublishedStateIsAnnouncedOnceOnTheMainQueueWithItsLine) {
  auto ipc = ExtensionIPCManager::create(t.platform());
  std::vector<State> seen;
  std::vector<bool> onMain;
  auto c = ipc->currentState().sink(t.queue, [&](const State& s) {
    seen.push_back(s);
    onMain.push_back(t.queue.isMainThread());
  });
  // objectWillChange fires once per assignment of the state.
  int willChange = 0;
  auto w = ipc->objectWillChange().connect([&] { ++willChange; });
  // Delivers the initial idle state; the vectors are then cleared so that they hold only what
  // follows the publish.
  t.queue.runPending();
  seen.clear();
  onMain.clear();

  publish(stateJson("analyzing", 0.35));
  deliverFromHelper(STATE_UPDATE);
  // The callback only reads the document; the assignment is queued, so the value is still idle
  // until the queue runs.
  EXPECT_EQ(ipc->currentState().value().kind, State::Kind::idle) << "nothing changes off the main queue";
  t.queue.runPending();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, State::Kind::analyzing);
  EXPECT_EQ(seen[0].progress, 0.35);
  EXPECT_EQ(onMain, (std::vector<bool>{true}));
  EXPECT_EQ(willChange, 1);
  EXPECT_EQ(t.log.printedCount("[Extension] 상태 수신: kind=analyzing progress=0.35"), 1u);

  // The same document again is announced again.
  deliverFromHelper(STATE_UPDATE);
  t.queue.runPending();
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], seen[0]);
}

// When the document cannot be decoded, no block is queued and the state stays idle; the only
// announcement is the initial one, and one failure line is printed.
TEST_F(IpcTest, UndecodableStateKeepsTheCurrentOneAndSaysSo) {
  auto ipc = ExtensionIPCManager::create(t.platform());
  int announced = 0;
  auto c = ipc->currentState().sink(t.queue, [&](const State&) { ++announced; });
  t.queue.runPending();
  publish(R"({"kind": "error", "phase": "", "progress": 0, "message": "x", "forceIdle": false})");
  deliverFromHelper(STATE_UPDATE);
  EXPECT_EQ(t.queue.pendingBlocks(), 0u);
  t.queue.runPending();
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(ipc->currentState().value().kind, State::Kind::idle);
  EXPECT_EQ(t.log.printedCount("[Extension] 상태 로드 실패"), 1u);
}

TEST_F(IpcTest, HelperCounterIsReadWhenAnnounced) {
  auto ipc = ExtensionIPCManager::create(t.platform());
  deliverFromHelper(HELPER_TO_EXT);
  t.queue.runPending();
  // An absent counter reads as 0, and the notification is still handled.
  EXPECT_EQ(ipc->counterFromHelper().value(), 0) << "absent counter";
  d->setInteger("shared_counter", 12);
  deliverFromHelper(HELPER_TO_EXT);
  t.queue.runPending();
  EXPECT_EQ(ipc->counterFromHelper().value(), 12);
  EXPECT_EQ(t.log.printedCount("[Extension] Received counter: 12"), 1u);
  // Other names, and an empty one, do nothing.
  deliverFromHelper("com.orvelle.Quillomark.somethingElse");
  EXPECT_EQ(t.queue.pendingBlocks(), 0u);
}

// Destroying the manager removes its observers, so a later delivery queues nothing and prints
// nothing.
TEST_F(IpcTest, AfterDestructionNoNotificationReachesTheManager) {
  publish(stateJson());
  auto ipc = ExtensionIPCManager::create(t.platform());
  std::weak_ptr<ExtensionIPCManager> weak = ipc;
  ipc.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(t.notifications.observerCount(STATE_UPDATE), 0u);
  t.log.clear();
  deliverFromHelper(STATE_UPDATE);
  EXPECT_EQ(t.queue.pendingBlocks(), 0u);
  EXPECT_TRUE(t.log.printed().empty());
}

// A block queued before reset keeps the manager alive: it expires only after runPending has run
// the block, which still prints its receipt line.
TEST_F(IpcTest, QueuedBlocksKeepTheManagerUntilTheyHaveRun) {
  publish(stateJson("applying", 0.5));
  auto ipc = ExtensionIPCManager::create(t.platform());
  std::weak_ptr<ExtensionIPCManager> weak = ipc;
  deliverFromHelper(STATE_UPDATE);
  ipc.reset();
  EXPECT_FALSE(weak.expired());
  t.queue.runPending();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(t.log.printedCount("[Extension] 상태 수신: kind=applying progress=0.5"), 1u);
}

}  // namespace
}  // namespace quillomark::extension
