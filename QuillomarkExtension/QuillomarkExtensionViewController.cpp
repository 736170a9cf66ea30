/*
 * Implements the panel controller. viewDidLoad sizes the root view from the screen, hides what the
 * interface file loaded, builds the frame, loads the idle settings from the shared store and
 * subscribes to the state the messaging object publishes, delivered on the main queue. Each
 * published state is kept in shownState, and render rebuilds the card container from it, using the
 * bundle's default idle state until one arrives. The backup and restore buttons go through a
 * confirmation alert; only its first button saves the snapshot or restores it, and a restore
 * writes the values back to the shared store and queues an idle-card rebuild.
 */
#include "QuillomarkExtensionViewController.hpp"

#include <cmath>

#include "Env.hpp"
#include "PanelWidgets.hpp"
#include "core/numbers.hpp"
#include "platform/format.hpp"
#include "platform/window.hpp"

namespace quillomark::extension {

using namespace platform;
using VC = QuillomarkExtensionViewController;

Size defaultPanelSize(const Screen& screen) {
  // Without a visible frame the fallback gives 0.88 × 1440 = 1267.2, rounded to 1267, and 0.88 ×
  // 900 = 792. A 1000 x 700 frame gives 880 and 616, both below the floors, so the panel is 900 x
  // 700.
  const Size visible = screen.mainVisibleFrame ? screen.mainVisibleFrame->size : Size{1440, 900};
  // Halves away from zero, as the platform rounds to whole points here.
  return Size{std::round(std::max(0.88 * visible.width, 900.0)), std::round(std::max(0.88 * visible.height, 700.0))};
}

// The messaging object is made in the initializer, so it already exists when viewDidLoad
// subscribes to its state.
VC::QuillomarkExtensionViewController(const Platform& p) : platform(p), ipc(ExtensionIPCManager::create(p)) {}

// The constructor is protected, so make_shared cannot reach it and new is used inside the class.
// The controller must be owned by a shared_ptr, because shared_from_this is called in viewDidLoad
// and in the alert and queue callbacks.
std::shared_ptr<VC> VC::create(const Platform& platform) {
  return std::shared_ptr<VC>(new VC(platform));
}

// The restore button is held weakly, so this gives null once the button is gone. Other names,
// "view" among them, go to the base class.
std::shared_ptr<View> VC::outlet(std::string_view name) const {
  if (name == "headerView") return headerView;
  if (name == "cardContainer") return cardContainer;
  if (name == "debugBar") return debugBar;
  if (name == "restoreButton") return restoreButton.lock();
  return ViewController::outlet(name);
}

void VC::viewDidLoad() {
  ViewController::viewDidLoad();
  const Size size = defaultPanelSize(platform.screen);
  const auto& root = view();
  root->frame = Rect{{0, 0}, size};
  // The preferred content size matches the root frame, so the host is asked for the same size the
  // view was given.
  preferredContentSize = size;
  root->autoresizesWidth = true;
  root->autoresizesHeight = true;
  root->needsLayout = true;
  // Whatever the interface file holds stays out of sight.
  for (const auto& sub : root->subviews()) sub->hidden = true;

  buildPanelFrame();
  loadIdleSettings();

  // The sink captures only a weak reference, so the subscription kept in cancellables does not
  // keep the controller alive. A state that arrives after the controller is released is dropped.
  std::weak_ptr<VC> weak = std::static_pointer_cast<VC>(shared_from_this());
  cancellables.push_back(ipc->currentState().sink(platform.mainQueue, [weak](const ExtensionViewState& s) {
    if (auto self = weak.lock()) self->applySharedState(s);
  }));

  // This first render runs before any state is published, so it shows the default idle state.
  render();
  if (isBetaBuild(platform.bundle)) installBetaWatermark(*root);
}

// Logs the state, with an absent chapter flag shown as false and an absent count as 0. It then
// replaces the shown state and rebuilds the whole card.
void VC::applySharedState(const ExtensionViewState& state) {
  platform.log.systemLog("[Extension VC] applySharedState kind=" + std::string(rawValue(state.kind)) +
                         " progress=" + core::format_float(state.progress) +
                         " chapterGen=" + (state.isGeneratingChapters.value_or(false) ? "true" : "false") +
                         " chapterCount=" + std::to_string(state.chapterCount.value_or(0)));
  shownState = state;
  render();
}

// True while no state has arrived yet, or when the last state's kind is idle.
bool VC::showsIdle() const { return !shownState || shownState->kind == ExtensionViewState::Kind::idle; }

void VC::render() {
  // Each render clears the container first, so the new card replaces the old one instead of
  // stacking under it.
  cardContainer->removeAllSubviews();
  cardContainer->wantsLayer = true;
  cardContainer->layer.backgroundColor = cardBgColor;
  buildStateSummaryCard(shownState.value_or(defaultIdleState(platform.bundle)));
}

// Stacks the state's lines with 4 points of spacing. The headline is the kind's raw value. Below
// it come the phase, the percentage, the message and the error detail; only the percentage is
// always present, the other lines are skipped when empty.
void VC::buildStateSummaryCard(const ExtensionViewState& state) {
  auto stack = StackView::vertical(4);
  stack->translatesAutoresizingMaskIntoConstraints = false;

  auto headline = TextField::wrappingLabel(std::string(rawValue(state.kind)));
  headline->font = Font::system(16, FontWeight::semibold);
  headline->textColor = textColor;
  headline->alignment = TextAlignment::center;
  stack->addArrangedSubview(headline);

  auto body = [&](const std::string& text) {
    auto l = TextField::wrappingLabel(text);
    l->font = Font::system(11);
    l->textColor = subTextColor;
    l->alignment = TextAlignment::center;
    stack->addArrangedSubview(l);
  };
  if (!state.phase.empty()) body(state.phase);
  // The progress is a fraction: 0.37 gives "37%" and 1 gives "100%".
  body(formatString("%.0f%%", {state.progress * 100}));
  if (!state.message.empty()) body(state.message);
  if (state.errorDetail && !state.errorDetail->empty()) body(*state.errorDetail);

  cardContainer->addSubview(stack);
  // The bottom edge is only bounded, so a short stack sits at the top with space left below it, 22
  // points from the top and 24 from each side.
  LayoutConstraint::activate({
      stack->topAnchor().equalTo(cardContainer->topAnchor(), 22),
      stack->bottomAnchor().lessThanOrEqualTo(cardContainer->bottomAnchor(), -22),
      stack->leadingAnchor().equalTo(cardContainer->leadingAnchor(), 24),
      stack->trailingAnchor().equalTo(cardContainer->trailingAnchor(), -24),
  });
}

void VC::refreshIdleCard() {
  std::weak_ptr<VC> weak = std::static_pointer_cast<VC>(shared_from_this());
  // The rebuild is queued on the main queue. If the controller is released first, the weak
  // reference makes it do nothing.
  platform.mainQueue.async([weak] {
    if (auto self = weak.lock()) self->rebuildIdleCard();
  });
}

void VC::rebuildIdleCard() {
  const std::string described = showsIdle() ? "idle" : std::string(rawValue(shownState->kind));
  platform.log.systemLog("[Extension VC] rebuildIdleCard 호출. state=" + described);
  // A rebuild is refused while a work state is shown, so a restore during work does not replace
  // that card.
  if (!showsIdle()) {
    platform.log.systemLog("[Extension VC] rebuildIdleCard 중단: state가 idle이 아님");
    return;
  }
  platform.log.systemLog("[Extension VC] cardContainer subviews 제거 (이전 " +
                         std::to_string(cardContainer->subviews().size()) + "개)");
  cardContainer->removeAllSubviews();
  buildStateSummaryCard(shownState.value_or(defaultIdleState(platform.bundle)));
  platform.log.systemLog("[Extension VC] buildIdleCard 완료. analysisOptions=" +
                         analysisOptionsLabel(idleAnalysisOptions));
}

// Replaces the member defaults with what the shared store holds.
void VC::loadIdleSettings() {
  idlePresetSelection = loadSmartPreset(platform.store);
  const SmartParams p = loadSmartParams(platform.store);
  idleMinSilence = p.minSilence;
  idlePadding = p.padding;
  idleMinClip = p.minClip;
  idleSubtitlePreset = loadSubtitlePreset(platform.store);
  // The panel never opens in marker mode.
  idleAnalysisOptions = AnalysisOptions{loadAnalysisOptions(platform.store)};
  idleAnalysisOptions.remove(AnalysisOptions::markers);
  // A stored task raw value that maps to no task falls back to silenceSubtitle.
  idleTask = idleTaskFromRawValue(loadIdleTask(platform.store)).value_or(IdleTask::silenceSubtitle);
}

void VC::idleBackupClicked(View&) { confirmSettingsBackup(); }

void VC::idleRestoreClicked(View&) { confirmSettingsRestore(); }

namespace {

// A sheet on the panel's window when it has one, else application-modal;
// `onFirst` runs only for the first button, with the controller alive.
void _confirm(VC& vc, const Alert& alert, void (VC::*onFirst)()) {
  std::weak_ptr<VC> weak = std::static_pointer_cast<VC>(vc.shared_from_this());
  if (Window* window = vc.view()->window()) {
    // Answer 0 is the first button, here backup or restore. The callback holds only a weak
    // reference, so a controller released while the sheet is open runs nothing.
    vc.platform.alerts.beginSheet(alert, *window, [weak, onFirst](int answer) {
      if (answer != 0) return;
      if (auto self = weak.lock()) ((*self).*onFirst)();
    });
  } else if (vc.platform.alerts.runModal(alert) == 0) {
    (vc.*onFirst)();
  }
}

}  // namespace

void VC::confirmSettingsBackup() {
  auto d = platform.store.openSuite(Env::appGroupID);
  // If the suite cannot be opened, no earlier backup is assumed and the new-backup text is shown.
  const bool exists = d && d->boolForKey(SettingsKey::snapshotExists);
  Alert alert;
  alert.style = AlertStyle::warning;
  alert.messageText = platform.localized("ext.idle.backup.title", "설정 백업", "Backup title");
  alert.informativeText =
      exists ? platform.localized("ext.idle.backup.confirm.overwrite",
                                  "이미 저장된 백업이 있습니다. 현재 설정으로 덮어쓸까요? 기존 백업은 사라집니다.",
                                  "Backup overwrite confirm")
             : platform.localized("ext.idle.backup.confirm.new", "현재 설정을 백업할까요?", "Backup confirm");
  alert.buttons = {platform.localized("ext.idle.backup", "백업", "Backup"),
                   platform.localized("ext.common.cancel", "취소", "Cancel")};
  _confirm(*this, alert, &VC::performSettingsBackup);
}

void VC::confirmSettingsRestore() {
  auto d = platform.store.openSuite(Env::appGroupID);
  // With no suite or no snapshot flag there is nothing to restore, and no alert is shown.
  if (!d || !d->boolForKey(SettingsKey::snapshotExists)) return;
  Alert alert;
  alert.style = AlertStyle::warning;
  alert.messageText = platform.localized("ext.idle.restore.title", "설정 복원", "Restore title");
  alert.informativeText = platform.localized(
      "ext.idle.restore.confirm", "백업한 설정으로 되돌릴까요? 지금 설정은 사라집니다.", "Restore confirm");
  alert.buttons = {platform.localized("ext.idle.restore", "복원", "Restore"),
                   platform.localized("ext.common.cancel", "취소", "Cancel")};
  _confirm(*this, alert, &VC::performSettingsRestore);
}

void VC::performSettingsBackup() {
  // The task is stored as its integer value, and the analysis options as their raw bits.
  saveSettingsSnapshot(platform.store, static_cast<std::int64_t>(idleTask), idlePresetSelection,
                       idleAnalysisOptions.rawValue, idleSubtitlePreset, idleMinSilence, idlePadding, idleMinClip);
  // A snapshot now exists, so the restore button is enabled.
  if (auto b = restoreButton.lock()) b->enabled = true;
  platform.log.systemLog("[Extension VC] 설정 백업 완료");
}

void VC::performSettingsRestore() {
  auto snapshot = loadSettingsSnapshot(platform.store);
  if (!snapshot) return;
  // An unknown stored task falls back to silenceSubtitle, the same default loadIdleSettings uses.
  idleTask = idleTaskFromRawValue(snapshot->task).value_or(IdleTask::silenceSubtitle);
  idlePresetSelection = snapshot->preset;
  idleMinSilence = snapshot->minSilence;
  idlePadding = snapshot->padding;
  idleMinClip = snapshot->minClip;
  idleAnalysisOptions = AnalysisOptions{snapshot->analysisOptions};
  idleSubtitlePreset = snapshot->subtitlePreset;

  if (auto d = platform.store.openSuite(Env::appGroupID)) d->setInteger(SettingsKey::idleTask, static_cast<std::int64_t>(idleTask));
  saveSmartPreset(platform.store, platform.log, idlePresetSelection);
  // The three custom timings are written only for the "custom" preset.
  if (idlePresetSelection == "custom")
    saveSmartCustomParams(platform.store, platform.log, idleMinSilence, idlePadding, idleMinClip);
  if (auto d = platform.store.openSuite(Env::appGroupID))
    d->setInteger(SettingsKey::analysisOptions, idleAnalysisOptions.rawValue);
  saveSubtitlePreset(platform.store, idleSubtitlePreset);

  // The card is rebuilt only if the shown state is still idle when the queued call runs.
  refreshIdleCard();
  platform.log.systemLog("[Extension VC] 설정 복원 완료");
}

}  // namespace quillomark::extension
