#pragma once
// The panel on the deterministic platform: load it, publish work states as
// the helper does, and read the card on screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/Env.hpp"
#include "panel/QuillomarkExtensionViewController.hpp"
#include "extension_test_support.hpp"
#include "platform/test_platform.hpp"

namespace quillomark::extension_tests {

using extension::QuillomarkExtensionViewController;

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
