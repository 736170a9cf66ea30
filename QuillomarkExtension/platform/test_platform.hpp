#pragma once
// The deterministic platform for tests, owning one of each fake:
//
//   TestPlatform t;                       // empty store, no container
//   t.store.setContainer(tempDir);        // files of the App Group
//   auto vc = QuillomarkExtensionViewController::create(t.platform());
//   t.queue.runPending();                 // deliver what was queued
//   t.queue.advance(8.0);                 // timers due within 8 s fire
//   t.alerts.answerNext(0);               // the next alert picks its first button
//   t.savePanels.saveNextAt(path);     // the next save panel ends with OK there
//   t.notifications.deliver("com.orvelle.Quillomark.stateUpdate");
//   t.log.printed(); t.notifications.posted();
//   t.mediaProbe.set("/a.mov", info);     // what the preview finds in a file
#include <memory>

#include "platform/alerts.hpp"
#include "platform/application.hpp"
#include "platform/bundle.hpp"
#include "platform/local_notification_center.hpp"
#include "platform/log.hpp"
#include "platform/manual_main_queue.hpp"
#include "platform/media_probe.hpp"
#include "platform/memory_shared_store.hpp"
#include "platform/platform.hpp"
#include "platform/save_panel.hpp"
#include "platform/stand_in_media_player.hpp"
#include "platform/system_info.hpp"
#include "platform/workspace.hpp"

namespace quillomark::platform {

struct TestPlatform {
  TestPlatform() = default;
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;

  MemorySharedStore store;
  LocalNotificationCenter notifications;
  ManualMainQueue queue;
  RecordingLog log;
  ScriptedAlerts alerts{queue};
  FakeWorkspace workspace{queue};
  Bundle bundle;
  Screen screen{Rect{{0, 0}, {1440, 900}}};
  Symbols symbols;
  Application application;
  ScriptedSavePanels savePanels{queue};
  TableMediaProbe mediaProbe;                          // t.mediaProbe.set(path, info)
  StandInPlayerFactory mediaPlayers{queue, mediaProbe};
  const TextMeasurer* textMeasurer = nullptr;          // t.textMeasurer = &fonts (render::TextSystem)

  Platform platform() {
    return Platform{store,  notifications, queue,   log,         alerts,     workspace,    bundle,
                    screen, symbols,       application, savePanels, &mediaProbe, &mediaPlayers, textMeasurer};
  }
};

}  // namespace quillomark::platform
