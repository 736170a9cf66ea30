#pragma once
// The panel on the deterministic platform: load it, publish work states as
// the helper does, and read the card on screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "extension_test_support.hpp"
#include "panel/QuillomarkExtensionViewController.hpp"
#include "platform/test_platform.hpp"
#include "settings/Env.hpp"

namespace quillomark::extension {

// What the tests read of the panel's parts that no view shows at once (the
// launcher's working settings, the launch protection, the size guides),
// and the chapter progress and launcher choices a test sets up directly
// where no user could reach them quickly.
struct PanelTestHook {
  using VC = QuillomarkExtensionViewController;
  static const LauncherChoices& launcher(const VC& vc) { return vc.launcher_; }
  static LauncherChoices& launcherToChange(VC& vc) { return vc.launcher_; }
  static const ShownCard& cards(const VC& vc) { return vc.cards_; }
  static ChapterProgress& chapters(VC& vc) { return vc.chapters_; }
  // Shows a card state no published document can carry.
  static void show(VC& vc, ExtensionUIState state) {
    vc.cards_.show(std::move(state));
    vc.render();
  }
  static const PanelFrame& frame(const VC& vc) { return vc.frame_; }
  // The palette and column widths the cards are drawn with.
  static const platform::Color& taskBlue(const VC& vc) { return vc.taskBlue_; }
  static const platform::Color& taskOffBg(const VC& vc) { return vc.taskOffBg_; }
  static const platform::Color& launchCrimson(const VC& vc) { return vc.launchCrimson_; }
  static double leftColWidth(const VC& vc) { return vc.leftColWidth_; }
  static double rightColWidth(const VC& vc) { return vc.rightColWidth_; }
  static std::shared_ptr<DropIntakeBar> dropBar(const VC& vc) {
    return std::dynamic_pointer_cast<DropIntakeBar>(vc.outlet("dropBar"));
  }
};

}  // namespace quillomark::extension

namespace quillomark::extension_tests {

using Hook = extension::PanelTestHook;

using extension::QuillomarkExtensionViewController;

// Whether a view shows: neither it nor a view holding it is hidden.
bool visible(const platform::View& view);

struct PanelFixture : ::testing::Test {
  platform::TestPlatform t;
  std::shared_ptr<platform::UserDefaults> d = t.store.openSuite(extension::Env::appGroupID);
  std::shared_ptr<QuillomarkExtensionViewController> vc;

  // A window size is remembered, so the first-run request stays out of
  // the way of what a test posts (the first run is tested on its own).
  PanelFixture() { d->setString("ext.window.lastContentSize", "{1267, 792}"); }

  // Creates the panel, loads its view and lets the first state arrive;
  // forgets what it posted on opening unless asked to keep it.
  QuillomarkExtensionViewController& load(bool keepPosted = false);
  // The helper running (as the workspace lists it) or not.
  void helperRunning(bool running);
  // Writes the document and posts stateUpdate as the helper does, then runs
  // the main queue.
  void publish(const std::string& json);
  // The Nth (from 0) control in the card that sends `action`; fails the
  // test when there is none.
  platform::Control& control(const std::string& action, size_t n = 0);
  size_t controlCount(const std::string& action);
  // The texts the card shows, depth first (hidden views left out).
  std::vector<std::string> cardTexts();
  bool cardShows(const std::string& text);
  // The notifications posted since the last call (short names).
  std::vector<std::string> takePosted();
};

}  // namespace quillomark::extension_tests
