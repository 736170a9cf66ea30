#pragma once
// The panel: the view controller the editor's extension host creates. It
// sizes the panel, builds the frame (header, card container, bottom strip),
// follows the work state the helper publishes, and runs the settings backup
// and restore behind the header's two buttons.
//
// The card for a work state is a plain summary of the published state
// (its kind, phase, percentage, message and error detail).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ExtensionIPCManager.hpp"
#include "ExtensionViewState.hpp"
#include "SharedSettings.hpp"
#include "platform/controls.hpp"
#include "platform/platform.hpp"
#include "platform/published.hpp"
#include "platform/stack_view.hpp"
#include "platform/view_controller.hpp"

namespace quillomark::extension {

// 88 % of the main screen's visible frame (1440 x 900 without a screen),
// never below 900 x 700, rounded to whole points.
platform::Size defaultPanelSize(const platform::Screen& screen);

class QuillomarkExtensionViewController : public platform::ViewController {
 public:
  using IdleTask = extension::IdleTask;

  // Creation: the messaging object comes first (it registers its observers).
  static std::shared_ptr<QuillomarkExtensionViewController> create(const platform::Platform& platform);

  std::string nibName() const override { return "QuillomarkExtensionViewController"; }
  void viewDidLoad() override;
  // "view", "headerView", "cardContainer", "debugBar", "restoreButton".
  std::shared_ptr<platform::View> outlet(std::string_view name) const override;

  // The published state -> the card on screen.
  void applySharedState(const ExtensionViewState& state);
  void render();
  void refreshIdleCard();
  void rebuildIdleCard();
  void loadIdleSettings();

  // Header buttons and what they confirm.
  void idleBackupClicked(platform::View& sender);
  void idleRestoreClicked(platform::View& sender);
  void confirmSettingsBackup();
  void confirmSettingsRestore();
  void performSettingsBackup();
  void performSettingsRestore();

  // The frame.
  void buildPanelFrame();
  void buildHeader(platform::View& rootContainer);
  std::shared_ptr<platform::Button> makeHeaderButton(const std::string& title, const std::string& symbolName,
                                                     const std::string& actionName,
                                                     void (QuillomarkExtensionViewController::*action)(platform::View&));
  void layoutCardContainer(platform::View& rootContainer);
  void layoutDebugBar(platform::View& rootContainer);

  // Stored properties.
  const platform::Platform platform;
  const std::shared_ptr<ExtensionIPCManager> ipc;
  std::vector<platform::Cancellable> cancellables;
  std::optional<ExtensionViewState> shownState;  // the published state the card shows
  IdleTask idleTask = IdleTask::silenceSubtitle;
  AnalysisOptions idleAnalysisOptions = AnalysisOptions::defaultSet();
  std::string idlePresetSelection = "standard";
  double idleMinSilence = 0.3;
  double idlePadding = 0.1;
  double idleMinClip = 0.3;
  std::string idleSubtitlePreset = "lecture";
  const std::shared_ptr<platform::View> cardContainer = std::make_shared<platform::View>();
  const std::shared_ptr<platform::View> headerView = std::make_shared<platform::View>();
  std::weak_ptr<platform::Button> restoreButton;
  const std::shared_ptr<platform::View> debugBar = std::make_shared<platform::View>();

  // The panel palette.
  const platform::Color bgColor = platform::Color::white(0.11);
  const platform::Color cardBgColor = platform::Color::white(0.12);
  const platform::Color textColor = platform::Color::white(0.95);
  const platform::Color subTextColor = platform::Color::white(0.6);
  const platform::Color accentColor = platform::Color::systemOrange();
  const platform::Color taskBlue = platform::Color::rgb(52 / 255.0, 120 / 255.0, 246 / 255.0);
  const platform::Color taskOffBg = platform::Color::white(0.165);
  const platform::Color launchCrimson = platform::Color::rgb(192 / 255.0, 57 / 255.0, 43 / 255.0);
  const double cardMaxWidth = 720;
  const double leftColWidth = 270;
  const double rightColWidth = 376;

 protected:
  explicit QuillomarkExtensionViewController(const platform::Platform& platform);

 private:
  void buildStateSummaryCard(const ExtensionViewState& state);
  bool showsIdle() const;
};

}  // namespace quillomark::extension
