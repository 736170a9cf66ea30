#pragma once
// The panel: the view controller the editor's extension host creates. It
// sizes the panel and remembers the size the user gives it, builds the
// frame (header, card container, bottom strip), turns every work state the
// helper publishes into a card state and shows its card, protects a launch
// it has just made against stale idle states, tells the drop bar whether
// the helper is busy, holds the launcher's working copy of the settings and
// runs the settings backup and restore behind the header's two buttons.
//
// Its methods are spread over the units of the panel: this one (loading,
// window size, published states, card switch, backup and restore),
// PanelFrame, WorkStateCards (card builders and factories), DirectActions,
// LauncherCard, LauncherSettings and ChapterSection.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DropIntakeBar.hpp"
#include "ExtensionIPCManager.hpp"
#include "ExtensionUIState.hpp"
#include "ExtensionViewState.hpp"
#include "settings/SharedSettings.hpp"
#include "platform/alerts.hpp"
#include "platform/controls.hpp"
#include "platform/extension_host_info.hpp"
#include "platform/layout_constraint.hpp"
#include "platform/platform.hpp"
#include "platform/published.hpp"
#include "platform/stack_view.hpp"
#include "platform/view_controller.hpp"
#include "platform/window.hpp"

namespace quillomark::extension {

class SubtitleReviewEditorView;

// 88 % of the main screen's visible frame (1440 x 900 without a screen),
// never below 900 x 700, rounded to whole points. No upper bound.
platform::Size defaultPanelSize(const platform::Screen& screen);
// The content size saved under "ext.window.lastContentSize", when it is at
// least 600 x 400.
std::optional<platform::Size> loadLastContentSize(platform::SharedStore& store);
void saveLastContentSize(platform::SharedStore& store, double width, double height);

// The slider rows of the advanced Smart Cut panel: 1 minimum silence,
// 2 padding, 3 minimum clip.
struct SliderRow {
  double minValue;
  double maxValue;
};
std::optional<SliderRow> sliderRow(std::int64_t row);
// A value typed into a row's field as it is stored: text that is not a
// number keeps `current`; then clamped to the row, snapped to 0.05 and
// rounded to two decimals (halves away from zero).
double sliderFieldValue(const SliderRow& row, std::string_view text, double current);

// The options after the launcher's task changes to `task`.
AnalysisOptions optionsForTask(IdleTask task, AnalysisOptions options);

// "59 sec", "1 min 0 sec", "10 min": a work duration as the applied card
// shows it (texts from the string table).
std::string shortDurationText(double seconds, const platform::Bundle& bundle);
// An error message without the consecutive repeats of its ": " parts.
std::string cleanedErrorMessage(const std::string& message);

class QuillomarkExtensionViewController : public platform::ViewController {
 public:
  using IdleTask = extension::IdleTask;
  using Self = QuillomarkExtensionViewController;
  using ActionMethod = void (Self::*)(platform::View&);

  // Creation: the messaging object comes first (it registers its observers).
  static std::shared_ptr<QuillomarkExtensionViewController> create(const platform::Platform& platform);

  std::string nibName() const override { return "QuillomarkExtensionViewController"; }
  void viewDidLoad() override;
  void viewDidAppear() override;
  void viewDidLayout() override;
  // "view", "headerView", "cardContainer", "debugBar", "restoreButton",
  // "dropBar".
  std::shared_ptr<platform::View> outlet(std::string_view name) const override;

  // Window size.
  void hostWindowDidResize();
  void followHostWindowSize();
  void repostFirstRunResize();

  // The published state -> the card on screen.
  void applySharedState(const ExtensionViewState& published);
  void render();
  void refreshIdleCard();
  void rebuildIdleCard();
  void loadIdleSettings();
  void helperLaunchStateChanged(platform::WorkspaceEvent event, const platform::RunningApplication& app);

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
                                                     const std::string& actionName, ActionMethod action);
  void layoutCardContainer(platform::View& rootContainer);
  void layoutDebugBar(platform::View& rootContainer);

  // Direct and legacy actions.
  void applyAutoCutClicked(platform::View& sender);
  void applyForReviewClicked(platform::View& sender);
  void applyConfirmedClicked(platform::View& sender);
  void reReviewClicked(platform::View& sender);
  void restartClicked(platform::View& sender);
  void cancelClicked(platform::View& sender);
  void transcribeClicked(platform::View& sender);
  void silenceCutClicked(platform::View& sender);
  void sendReplyToHelperClicked(platform::View& sender);
  void callHelper(platform::View& sender);
  void runScript(platform::View& sender);
  void runScript2(platform::View& sender);
  // "<host name> <host version>", empty without a host object.
  std::string hostInfoString() const;

  // Work state cards and their factories.
  void buildAnalyzingCard(const std::string& phase, double progress, const std::string& message);
  void buildAnalysisCompleteCard(const LocalAnalysisSummary& summary);
  void buildApplyingCard(double progress, ExtensionUIState::ApplyKind kind, const std::string& message);
  void buildAppliedCard(ExtensionUIState::ApplyKind kind, const std::string& message,
                        const std::optional<std::string>& projectName, std::optional<double> duration);
  void buildReviewStage1Card(std::int64_t markerCount, const std::optional<std::string>& projectName);
  void buildReviewStage2Card(std::int64_t cutCount, const std::optional<std::string>& projectName);
  void buildErrorCard(const std::string& message);
  void embedCardStack(const std::shared_ptr<platform::StackView>& stack);
  std::shared_ptr<platform::TextField> makeHeadlineLabel(const std::string& text);
  std::shared_ptr<platform::TextField> makeBodyLabel(const std::string& text);
  std::shared_ptr<platform::Button> makeCardButton(const std::string& title, const std::optional<std::string>& subtitle,
                                                   bool primary, const std::string& actionName, ActionMethod action);
  std::shared_ptr<platform::Button> makeTextButton(const std::string& title, const std::string& actionName,
                                                   ActionMethod action);
  std::shared_ptr<platform::View> makeSpinner();
  std::shared_ptr<platform::ProgressIndicator> makeProgressBar(double fraction);
  std::shared_ptr<platform::View> makeGlyphBadge(const platform::Color& color, const std::string& glyph);
  std::shared_ptr<platform::View> makeSymbolIcon(const std::string& symbolName, const platform::Color& color,
                                                 const std::string& fallbackGlyph);
  std::shared_ptr<platform::View> makeSummaryBox(const LocalAnalysisSummary& summary);
  std::shared_ptr<platform::View> makeSummaryRow(const std::string& label, const std::string& value);
  std::shared_ptr<platform::View> makeHelperNotRunningBanner(double width);
  void supportClicked(platform::View& sender);

  // The launcher card.
  void buildIdleCard();
  std::shared_ptr<platform::TextField> makeSectionLabel(const std::string& text);
  std::shared_ptr<platform::Button> makeTaskTile(IdleTask task, const std::string& title,
                                                 const std::optional<std::string>& description);
  std::shared_ptr<platform::Button> makeLaunchButton(const std::string& title, const std::optional<std::string>& subtitle,
                                                     const std::string& actionName, ActionMethod action);
  std::string launchButtonSubtitle() const;
  void addLaunchButton(platform::StackView& stack);
  void buildChapterHint(platform::StackView& stack);
  bool isHelperRunning() const;
  void showHelperNotRunningAlert();
  void launchUnifiedAnalysis();
  void idleTaskButtonClicked(platform::View& sender);
  void idleLaunchClicked(platform::View& sender);
  void idlePreviewClicked(platform::View& sender);
  void chapterFlowClicked(platform::View& sender);
  void subtitleFlowClicked(platform::View& sender);
  void idleAnalyzeOnlyClicked(platform::View& sender);
  void idleAnalyzeAndApplyClicked(platform::View& sender);

  // The launcher's settings sections.
  void buildSensitivityAndModeSections(platform::StackView& column, double width);
  void buildSubtitleStyleSection(platform::StackView& column, double width);
  std::shared_ptr<platform::View> buildAdvancedPanel();
  std::shared_ptr<platform::Button> makeChoiceChip(const std::string& title, std::int64_t tag, bool selected,
                                                   const std::string& actionName, ActionMethod action);
  std::shared_ptr<platform::PopUpButton> makeSubtitlePresetPopup();
  std::shared_ptr<platform::StackView> makeCustomCharsRow();
  std::shared_ptr<platform::StackView> makeSubtitleLinesRow();
  void idleSensitivityClicked(platform::View& sender);
  void idleSliderChanged(platform::View& sender);
  void idleSliderFieldChanged(platform::View& sender);
  void idleResetSlidersClicked(platform::View& sender);
  void idleSubtitleModeClicked(platform::View& sender);
  void subtitlePresetChanged(platform::View& sender);
  void subtitleCustomCharsFieldChanged(platform::View& sender);
  void subtitleCustomCharsStepperChanged(platform::View& sender);
  void subtitleLinesChanged(platform::View& sender);
  void subtitleTilingChanged(platform::View& sender);
  void idleCutModeClicked(platform::View& sender);
  void idleOptionToggled(platform::View& sender);
  void idlePresetButtonClicked(platform::View& sender);
  void idleModeChanged(platform::View& sender);
  void idlePresetChanged(platform::View& sender);

  // The chapter section and its actions.
  void buildChapterSection(platform::StackView& stack);
  void generateChaptersClicked(platform::View& sender);
  void applyChaptersClicked(platform::View& sender);
  void applySplitChaptersClicked(platform::View& sender);

  // The subtitle review hand-off. buildSubtitleReviewCard asks
  // embedSubtitleReviewEditor to put the review editor over the panel and
  // falls back to the minimal card when it cannot.
  void buildSubtitleReviewCard(std::int64_t segmentCount);
  bool embedSubtitleReviewEditor();
  void buildMinimalReviewCard(std::int64_t segmentCount);
  void subtitleReviewConfirmClicked(platform::View& sender);
  void subtitleReviewCancelClicked(platform::View& sender);
  // The editor's Apply and Cancel, and its window's resizes; the handlers
  // are what the editor is given (they hold the controller weakly).
  void reviewEditorDidApply();
  void reviewEditorDidCancel();
  void reviewEditorWindowDidResize();
  std::function<void()> reviewEditorApplyHandler();
  std::function<void()> reviewEditorCancelHandler();
  std::function<void(platform::Window&)> reviewEditorResizeHandler();
  // Makes the editor's table the first responder and selects the first
  // row when nothing is selected.
  static void focusReviewEditor(SubtitleReviewEditorView& editor);
  // Grows the panel's window to the default size (never shrinks it),
  // keeping its top edge.
  void growWindowForReviewEditor();

  // Stored properties.
  const platform::Platform platform;
  const std::shared_ptr<ExtensionIPCManager> ipc;
  std::vector<platform::Cancellable> cancellables;
  std::shared_ptr<DropIntakeBar> dropBar;
  std::weak_ptr<platform::TextField> counterLabel;  // the interface file's outlet; nothing reads it
  ExtensionUIState state;
  IdleTask idleTask = IdleTask::silenceSubtitle;
  AnalysisOptions idleAnalysisOptions = AnalysisOptions::defaultSet();
  std::string idlePresetSelection = "standard";
  double idleMinSilence = 0.3;
  double idlePadding = 0.1;
  double idleMinClip = 0.3;
  std::string idleSubtitlePreset = "lecture";
  std::weak_ptr<platform::TextField> subtitleCustomCharsField;
  std::weak_ptr<platform::Stepper> subtitleCustomCharsStepper;
  bool lastIsGeneratingChapters = false;
  std::int64_t lastChapterCount = 0;
  platform::Date optimisticUntil = platform::Date::distantPast();
  const double optimisticProtectSec = 8.0;
  bool resizeFollowInstalled = false;
  platform::ConstraintRef heightGuideConstraint;
  platform::ConstraintRef widthGuideConstraint;
  const std::shared_ptr<platform::View> cardContainer = std::make_shared<platform::View>();
  // The review editor while it covers the panel (a subtitle review card).
  std::shared_ptr<platform::View> reviewEditorView;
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
  bool appliedCanReReview = false;
  const double leftColWidth = 270;
  const double rightColWidth = 376;
  const bool taskButtonCentered = true;
  std::optional<platform::Date> lastSupportRequestAt;

  // The editor's kit host object, when the host gives one.
  std::optional<platform::ProExtensionHost> hostObject;

 protected:
  explicit QuillomarkExtensionViewController(const platform::Platform& platform);

 private:
  // Shows an alert as a sheet on the panel's window, or application-modal
  // without one; `onFirst` runs for the first button while the controller
  // lives.
  void runAlert(const platform::Alert& alert, std::function<void(Self&)> onFirst);
  // The texts of the panel.
  std::string text(std::string_view key, std::string_view defaultText = "", std::string_view comment = "") const {
    return platform.localized(key, defaultText, comment);
  }
  std::function<void(platform::View&)> action(ActionMethod method);
  // Arms the launch protection and shows `starting` at once.
  void showStartingState(ExtensionUIState starting);
  // The launcher at once, with the protection disarmed so the helper's
  // next idle state is shown too (a cancel).
  void showLauncherDisarmed();
  bool llmKeyPresent() const;
  void writeOption(std::string_view key, std::int64_t value);
  void chooseSensitivity(const std::string& name);

  std::shared_ptr<platform::View> heightGuide_;
  std::shared_ptr<platform::View> widthGuide_;
};

}  // namespace quillomark::extension
