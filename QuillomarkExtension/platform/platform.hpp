#pragma once
// Everything the extension takes from its platform, passed explicitly: the
// host program builds one from the real facilities of this machine, a test
// from the deterministic ones (TestPlatform). The referenced objects outlive
// every object that keeps a Platform.
#include <string>
#include <string_view>

#include "platform/alerts.hpp"
#include "platform/application.hpp"
#include "platform/bundle.hpp"
#include "platform/log.hpp"
#include "platform/main_queue.hpp"
#include "platform/notification_center.hpp"
#include "platform/save_panel.hpp"
#include "platform/shared_store.hpp"
#include "platform/system_info.hpp"
#include "platform/workspace.hpp"

namespace quillomark::platform {

class MediaProbe;
class MediaPlayerFactory;
class TextMeasurer;

struct Platform {
  SharedStore& store;                  // shared defaults and the App Group container
  NotificationCenter& notifications;   // the machine-wide named notifications
  MainQueue& mainQueue;
  Log& log;
  AlertPresenter& alerts;
  Workspace& workspace;
  const Bundle& bundle;                // Info.json and the string table
  const Screen& screen;
  const Symbols& symbols;
  Application& application;           // the beep, key delivery and key monitors
  SavePanelPresenter& savePanels;      // where the user saves an exported file
  // What media files hold and the players of the preview; without them
  // the review editor has no preview (the host gives ffprobe and the
  // stand-in player, tests a table and the stand-in).
  MediaProbe* mediaProbe = nullptr;
  MediaPlayerFactory* mediaPlayers = nullptr;
  // How texts are set (the fonts the pictures are drawn with): what a view
  // asks of the layout on its own, such as its fitting size, needs it.
  // Without it such sizes are unknown.
  const TextMeasurer* textMeasurer = nullptr;

  // The bundle's text for `key`: its table entry, else the default, else the key.
  std::string localized(std::string_view key, std::string_view defaultText = "",
                        std::string_view comment = "") const {
    return bundle.localizedString(key, defaultText, comment);
  }
};

}  // namespace quillomark::platform
