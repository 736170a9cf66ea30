#pragma once
// The panel: the view controller the editor's extension host creates. It
// sizes the panel and remembers the size the user gives it, builds the
// frame (header, card container, bottom strip), turns every work state the
// helper publishes into a card state and shows its card, protects a launch
// it has just made against stale idle states, tells the drop bar whether
// the helper is busy, holds the launcher's working copy of the settings and
// runs the settings backup and restore behind the header's two buttons.
//
// It owns the panel's parts, each with its state behind its own methods:
// the frame and header (PanelFrame), the launcher's settings
// (LauncherChoices), the card on screen (ShownCard), the chapter section's
// progress (ChapterProgress) and the drop bar (DropIntakeBar). The public
// methods are what the host, the helper's states and the controls reach:
// the actions keep their selector names. The card builders live in the
// units named after each part.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChapterSection.hpp"
#include "DropIntakeBar.hpp"
#include "ExtensionIPCManager.hpp"
#include "ExtensionUIState.hpp"
#include "ExtensionViewState.hpp"
#include "LauncherChoices.hpp"
#include "PanelFrame.hpp"
#include "WorkStateCards.hpp"
#include "platform/alerts.hpp"
#include "platform/controls.hpp"
#include "platform/extension_host_info.hpp"
#include "platform/layout_constraint.hpp"
#include "platform/platform.hpp"
#include "platform/published.hpp"
#include "platform/stack_view.hpp"
#include "platform/view_controller.hpp"
#include "platform/window.hpp"
#include "settings/SharedSettings.hpp"

namespace quillomark::extension {

class SubtitleReviewEditorView;
// The test kit's window on the parts' private state.
struct PanelTestHook;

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

  // The editor's kit host object, when the host gives one.
  void setHostObject(platform::ProExtensionHost host) { hostObject_ = std::move(host); }
  // "<host name> <host version>", empty without a host object.
  std::string hostInfoString() const;

  // Window size.
  void hostWindowDidResize();
  void followHostWindowSize();
  void repostFirstRunResize();

  // The published state -> the card on screen.
  void applySharedState(const ExtensionViewState& published);
  const ExtensionUIState& uiState() const { return cards_.state(); }
  void render();
  void refreshIdleCard();
  void rebuildIdleCard();
  void helperLaunchStateChanged(platform::WorkspaceEvent event, const platform::RunningApplication& app);
  bool isHelperRunning() const;
  void showHelperNotRunningAlert();

  // Header buttons and what they confirm.
  void idleBackupClicked(platform::View& sender);
  void idleRestoreClicked(platform::View& sender);
  void confirmSettingsBackup();
  void confirmSettingsRestore();
  void performSettingsBackup();
  void performSettingsRestore();

  // Direct and legacy actions, and the failure card's support request.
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
  void supportClicked(platform::View& sender);

  // The launcher's actions.
  void idleTaskButtonClicked(platform::View& sender);
  void idleLaunchClicked(platform::View& sender);
  void idlePreviewClicked(platform::View& sender);
  void chapterFlowClicked(platform::View& sender);
  void subtitleFlowClicked(platform::View& sender);
  void idleAnalyzeOnlyClicked(platform::View& sender);
  void idleAnalyzeAndApplyClicked(platform::View& sender);

  // The launcher's settings controls.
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

  // The chapter section's actions.
  void generateChaptersClicked(platform::View& sender);
  void applyChaptersClicked(platform::View& sender);
  void applySplitChaptersClicked(platform::View& sender);

  // The subtitle review hand-off: the editor while it covers the panel (a
  // subtitle review card), the minimal card's two actions, and what the
  // editor is given for its Apply, its Cancel and its window's resizes
  // (the handlers hold the controller weakly).
  std::shared_ptr<platform::View> reviewEditor() const { return reviewEditorView_; }
  void subtitleReviewConfirmClicked(platform::View& sender);
  void subtitleReviewCancelClicked(platform::View& sender);
  std::function<void()> reviewEditorApplyHandler();
  std::function<void()> reviewEditorCancelHandler();
  std::function<void(platform::Window&)> reviewEditorResizeHandler();
  // Makes the editor's table the first responder and selects the first
  // row when nothing is selected.
  static void focusReviewEditor(SubtitleReviewEditorView& editor);
  // Grows the panel's window to the default size (never shrinks it),
  // keeping its top edge.
  void growWindowForReviewEditor();

 protected:
  explicit QuillomarkExtensionViewController(const platform::Platform& platform);

 private:
  friend struct PanelTestHook;

  // The frame.
  void buildPanelFrame();
  void buildHeader(platform::View& rootContainer);
  std::shared_ptr<platform::Button> makeHeaderButton(const std::string& title, const std::string& symbolName,
                                                     const std::string& actionName, ActionMethod action);
  void layoutCardContainer(platform::View& rootContainer);
  void layoutDebugBar(platform::View& rootContainer);
  // First run: asks the helper to give the panel's window `size`.
  void requestFirstRunSize(platform::Size size);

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

  // The launcher card and its settings sections.
  void loadIdleSettings();
  void buildIdleCard();
  // The task tiles, the chapter tile last.
  std::shared_ptr<platform::StackView> buildTaskColumn(bool helperRunning);
  std::shared_ptr<platform::TextField> makeSectionLabel(const std::string& text);
  std::shared_ptr<platform::Button> makeTaskTile(IdleTask task, const std::string& title,
                                                 const std::optional<std::string>& description);
  std::shared_ptr<platform::Button> makeLaunchButton(const std::string& title,
                                                     const std::optional<std::string>& subtitle,
                                                     const std::string& actionName, ActionMethod action);
  std::string launchButtonSubtitle() const;
  void addLaunchButton(platform::StackView& stack);
  void buildChapterHint(platform::StackView& stack);
  void launchUnifiedAnalysis();
  void buildSensitivityAndModeSections(platform::StackView& column, double width);
  void buildSubtitleStyleSection(platform::StackView& column, double width);
  std::shared_ptr<platform::View> buildAdvancedPanel();
  // One slider row of the advanced panel: label, slider, field.
  std::shared_ptr<platform::StackView> makeSliderRow(std::int64_t tag);
  std::shared_ptr<platform::Button> makeChoiceChip(const std::string& title, std::int64_t tag, bool selected,
                                                   const std::string& actionName, ActionMethod action);
  std::shared_ptr<platform::PopUpButton> makeSubtitlePresetPopup();
  std::shared_ptr<platform::StackView> makeCustomCharsRow();
  std::shared_ptr<platform::StackView> makeSubtitleLinesRow();
  void chooseSensitivity(const std::string& name);
  // The Smart Cut values of the launcher, written as the custom ones.
  void saveSmartParams();

  // The chapter section and the subtitle review hand-off.
  // buildSubtitleReviewCard asks embedSubtitleReviewEditor to put the
  // review editor over the panel and falls back to the minimal card when
  // it cannot.
  void buildChapterSection(platform::StackView& stack);
  void buildSubtitleReviewCard(std::int64_t segmentCount);
  bool embedSubtitleReviewEditor();
  void buildMinimalReviewCard(std::int64_t segmentCount);
  void reviewEditorDidApply();
  void reviewEditorDidCancel();
  void reviewEditorWindowDidResize();

  // Shows an alert as a sheet on the panel's window, or application-modal
  // without one; `onFirst` runs for the first button while the controller
  // lives.
  void runAlert(const platform::Alert& alert, std::function<void(Self&)> onFirst);
  // The texts of the panel.
  std::string text(std::string_view key, std::string_view defaultText = "", std::string_view comment = "") const {
    return platform_.localized(key, defaultText, comment);
  }
  std::function<void(platform::View&)> action(ActionMethod method);
  // Arms the launch protection and shows `starting` at once.
  void showStartingState(ExtensionUIState starting);
  // The launcher at once, with the protection disarmed so the helper's
  // next idle state is shown too (a cancel).
  void showLauncherDisarmed();
  bool llmKeyPresent() const;
  void writeOption(std::string_view key, std::int64_t value);

  const platform::Platform platform_;
  const std::shared_ptr<ExtensionIPCManager> ipc_;
  std::vector<platform::Cancellable> cancellables_;
  PanelFrame frame_;
  LauncherChoices launcher_;
  ShownCard cards_;
  ChapterProgress chapters_;
  std::shared_ptr<DropIntakeBar> dropBar_;
  // The launcher's custom line length controls, kept in step.
  std::weak_ptr<platform::TextField> subtitleCustomCharsField_;
  std::weak_ptr<platform::Stepper> subtitleCustomCharsStepper_;
  std::shared_ptr<platform::View> reviewEditorView_;
  std::optional<platform::ProExtensionHost> hostObject_;

  // The panel palette and measures.
  const platform::Color bgColor_ = platform::Color::white(0.11);
  const platform::Color cardBgColor_ = platform::Color::white(0.12);
  const platform::Color textColor_ = platform::Color::white(0.95);
  const platform::Color subTextColor_ = platform::Color::white(0.6);
  const platform::Color accentColor_ = platform::Color::systemOrange();
  const platform::Color taskBlue_ = platform::Color::rgb(52 / 255.0, 120 / 255.0, 246 / 255.0);
  const platform::Color taskOffBg_ = platform::Color::white(0.165);
  const platform::Color launchCrimson_ = platform::Color::rgb(192 / 255.0, 57 / 255.0, 43 / 255.0);
  const double cardMaxWidth_ = 720;
  const double leftColWidth_ = 270;
  const double rightColWidth_ = 376;
  const bool taskButtonCentered_ = true;
};

}  // namespace quillomark::extension
