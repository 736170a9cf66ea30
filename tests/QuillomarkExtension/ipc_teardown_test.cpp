// Destroying the messaging object while the helper's notifications are
// being delivered on other threads: no callback may reach a destroyed
// manager. Run in every build, and in a ThreadSanitizer build of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "panel/ExtensionIPCManager.hpp"
#include "platform/socket_notification_center.hpp"
#include "platform/test_platform.hpp"
#include "settings/Env.hpp"
#include "testkit.hpp"

namespace quillomark::extension {
namespace {

const std::string TEARDOWN_STATE_UPDATE = "com.orvelle.Quillomark.stateUpdate";
const std::string TEARDOWN_HELPER_TO_EXT = "com.orvelle.Quillomark.helperToExt";
const char* STATE = R"({"kind": "analyzing", "phase": "p", "progress": 0.5, "message": "m",
                        "forceIdle": false, "canReReview": false})";

TEST(IpcTeardown, DestroyedWhileCallbacksRunOnOtherThreads) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    platform::TestPlatform t;
    t.store.openSuite(Env::appGroupID)->setString("shared_extension_state_json", STATE);
    auto ipc = ExtensionIPCManager::create(t.platform());
    std::vector<std::thread> senders;
    for (int s = 0; s < 3; ++s)
      senders.emplace_back([&, s] {
        for (int i = 0; i < 300; ++i) t.notifications.deliver(s == 0 ? TEARDOWN_HELPER_TO_EXT : TEARDOWN_STATE_UPDATE);
      });
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
    std::weak_ptr<ExtensionIPCManager> weak = ipc;
    ipc.reset();  // the senders keep delivering, maybe mid-callback right now
    for (auto& th : senders) th.join();
    // Blocks queued by callbacks that began before the end still hold it.
    t.queue.runPending();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(t.notifications.observerCount(TEARDOWN_STATE_UPDATE), 0u);
    t.notifications.deliver(TEARDOWN_STATE_UPDATE);
    EXPECT_EQ(t.queue.pendingBlocks(), 0u) << "a callback reached the manager after it was gone";
  }
}

// The same over real sockets: the center's own thread delivers while the
// manager goes.
TEST(IpcTeardown, DestroyedWhileTheSocketCenterDelivers) {
  testkit::SocketTempDir tmp;
  platform::TestPlatform t;
  platform::SocketNotificationCenter center(tmp.path() / "notify");
  platform::SocketNotificationCenter poster(tmp.path() / "notify");
  platform::Platform real{t.store, center, t.queue, t.log, t.alerts, t.workspace, t.bundle, t.screen, t.symbols, t.application, t.savePanels};
  t.store.openSuite(Env::appGroupID)->setString("shared_extension_state_json", STATE);
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    while (!stop) poster.postNotification(TEARDOWN_STATE_UPDATE);
  });
  for (int round = 0; round < 100; ++round) {
    auto ipc = ExtensionIPCManager::create(real);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ipc.reset();
    t.queue.runPending();
  }
  stop = true;
  sender.join();
  t.queue.runPending();
  EXPECT_EQ(t.log.printedCount("[Extension] 상태 로드 실패"), 0u);
}

}  // namespace
}  // namespace quillomark::extension
