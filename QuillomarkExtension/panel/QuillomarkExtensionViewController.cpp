#include "QuillomarkExtensionViewController.hpp"

#include <cmath>

#include "settings/Env.hpp"
#include "PanelWidgets.hpp"
#include "core/numbers.hpp"
#include "platform/format.hpp"
#include "platform/window.hpp"

namespace quillomark::extension {

using namespace platform;
using VC = QuillomarkExtensionViewController;
using UI = ExtensionUIState;

namespace {

constexpr std::string_view LAST_CONTENT_SIZE = "ext.window.lastContentSize";
const std::string FIRST_RUN_RESIZE = ExtensionIPCManager::notificationName("extWindowFirstRunResize");

}  // namespace

Size defaultPanelSize(const Screen& screen) {
  const Size visible = screen.mainVisibleFrame ? screen.mainVisibleFrame->size : Size{1440, 900};
  // Halves away from zero, as the platform rounds to whole points here.
  return Size{std::round(std::max(0.88 * visible.width, 900.0)), std::round(std::max(0.88 * visible.height, 700.0))};
}

std::optional<Size> loadLastContentSize(SharedStore& store) {
  auto d = store.openSuite(Env::appGroupID);
  if (!d) return std::nullopt;
  auto text = d->stringForKey(LAST_CONTENT_SIZE);
  if (!text) return std::nullopt;
  auto size = sizeFromString(*text);
  if (!size || !(size->width >= 600) || !(size->height >= 400)) return std::nullopt;
  return size;
}

void saveLastContentSize(SharedStore& store, double width, double height) {
  if (auto d = store.openSuite(Env::appGroupID)) d->setString(LAST_CONTENT_SIZE, stringFromSize(Size{width, height}));
}

VC::QuillomarkExtensionViewController(const Platform& p) : platform(p), ipc(ExtensionIPCManager::create(p)) {}

std::shared_ptr<VC> VC::create(const Platform& platform) { return std::shared_ptr<VC>(new VC(platform)); }

std::shared_ptr<View> VC::outlet(std::string_view name) const {
  if (name == "headerView") return headerView;
  if (name == "cardContainer") return cardContainer;
  if (name == "debugBar") return debugBar;
  if (name == "restoreButton") return restoreButton.lock();
  if (name == "dropBar") return dropBar;
  return ViewController::outlet(name);
}

std::function<void(View&)> VC::action(ActionMethod method) { return targetAction(*this, method); }

void VC::viewDidLoad() {
  ViewController::viewDidLoad();
  const Size size = defaultPanelSize(platform.screen);
  const auto& root = view();
  root->frame = Rect{{0, 0}, size};
  preferredContentSize = size;
  root->autoresizesWidth = true;
  root->autoresizesHeight = true;
  root->needsLayout = true;
  // Whatever the interface file holds stays out of sight.
  for (const auto& sub : root->subviews()) sub->hidden = true;

  // Two empty guides make the panel ask its window for at least the saved
  // (or default) content size; they follow the window from then on.
  const std::optional<Size> saved = loadLastContentSize(platform.store);
  const Size wanted = saved.value_or(size);
  heightGuide_ = std::make_shared<View>();
  heightGuide_->translatesAutoresizingMaskIntoConstraints = false;
  root->addSubview(heightGuide_);
  heightGuideConstraint =
      withPriority(heightGuide_->heightAnchor().greaterThanOrEqualToConstant(wanted.height), LayoutPriority::defaultHigh);
  LayoutConstraint::activate({
      heightGuide_->topAnchor().equalTo(root->topAnchor()),
      heightGuide_->bottomAnchor().equalTo(root->bottomAnchor()),
      heightGuide_->leadingAnchor().equalTo(root->leadingAnchor()),
      heightGuide_->widthAnchor().equalToConstant(0),
      heightGuideConstraint,
  });
  widthGuide_ = std::make_shared<View>();
  widthGuide_->translatesAutoresizingMaskIntoConstraints = false;
  root->addSubview(widthGuide_);
  widthGuideConstraint =
      withPriority(widthGuide_->widthAnchor().greaterThanOrEqualToConstant(wanted.width), LayoutPriority::defaultHigh);
  LayoutConstraint::activate({
      widthGuide_->leadingAnchor().equalTo(root->leadingAnchor()),
      widthGuide_->trailingAnchor().equalTo(root->trailingAnchor()),
      widthGuide_->topAnchor().equalTo(root->topAnchor()),
      widthGuide_->heightAnchor().equalToConstant(0),
      widthGuideConstraint,
  });

  std::weak_ptr<VC> weak = std::static_pointer_cast<VC>(shared_from_this());
  if (!saved) {
    // First run: the helper resizes the panel's window to the target.
    if (auto d = platform.store.openSuite(Env::appGroupID)) {
      d->setDouble("ext.window.firstRunTarget.w", size.width);
      d->setDouble("ext.window.firstRunTarget.h", size.height);
    }
    platform.notifications.postNotification(FIRST_RUN_RESIZE);
    platform.mainQueue.asyncAfter(2.0, [weak] {
      if (auto self = weak.lock()) self->repostFirstRunResize();
    });
  }

  buildPanelFrame();
  loadIdleSettings();

  cancellables.push_back(ipc->currentState().sink(platform.mainQueue, [weak](const ExtensionViewState& s) {
    if (auto self = weak.lock()) self->applySharedState(s);
  }));
  cancellables.push_back(
      platform.workspace.observeApplications([weak](WorkspaceEvent e, const RunningApplication& app) {
        if (auto self = weak.lock()) self->helperLaunchStateChanged(e, app);
      }));

  render();
  dropBar = installDropIntakeBar(*root, platform);
  if (isBetaBuild(platform.bundle)) installBetaWatermark(*root);

  platform.mainQueue.asyncAfter(0.5, [weak] {
    auto self = weak.lock();
    if (!self) return;
    Window* window = self->view()->window();
    self->platform.log.systemLog("[SIZE-PROBE] requested 720x520 / actual view=" +
                                 stringFromRect(self->view()->frame) +
                                 " window=" + (window ? stringFromRect(window->frame()) : std::string("nil")));
  });
}

void VC::repostFirstRunResize() {
  if (!loadLastContentSize(platform.store)) platform.notifications.postNotification(FIRST_RUN_RESIZE);
}

void VC::viewDidAppear() {
  ViewController::viewDidAppear();
  Window* window = view()->window();
  if (resizeFollowInstalled || !window) return;
  resizeFollowInstalled = true;
  std::weak_ptr<VC> weak = std::static_pointer_cast<VC>(shared_from_this());
  cancellables.push_back(window->observeResize([weak] {
    if (auto self = weak.lock()) self->hostWindowDidResize();
  }));
  followHostWindowSize();
}

void VC::viewDidLayout() {
  ViewController::viewDidLayout();
  followHostWindowSize();
}

void VC::hostWindowDidResize() { followHostWindowSize(); }

void VC::followHostWindowSize() {
  Window* window = view()->window();
  if (!window) return;
  const Size content = window->contentLayoutRect().size;
  const double w = content.width;
  const double h = content.height;
  if (!(w > 200 && h > 200)) return;
  const auto& root = view();
  if (View* parent = root->superview(); parent && root->frame.size != parent->bounds().size)
    root->frame = parent->bounds();
  bool changed = false;
  if (heightGuideConstraint && std::fabs(heightGuideConstraint->constant - h) >= 1) {
    heightGuideConstraint->constant = h;
    changed = true;
  }
  if (widthGuideConstraint && std::fabs(widthGuideConstraint->constant - w) >= 1) {
    widthGuideConstraint->constant = w;
    changed = true;
  }
  if (changed) saveLastContentSize(platform.store, w, h);
}

void VC::applySharedState(const ExtensionViewState& published) {
  platform.log.systemLog("[Extension VC] applySharedState kind=" + std::string(rawValue(published.kind)) +
                         " progress=" + core::format_float(published.progress) +
                         " chapterGen=" + (published.isGeneratingChapters.value_or(false) ? "true" : "false") +
                         " chapterCount=" + std::to_string(published.chapterCount.value_or(0)));
  using Kind = ExtensionViewState::Kind;
  const bool busy = published.kind == Kind::analyzing || published.kind == Kind::applying;
  if (dropBar) dropBar->setHelperBusy(busy);

  switch (published.kind) {
    case Kind::idle:
      if (!published.forceIdle && platform.mainQueue.now() < optimisticUntil) {
        platform.log.systemLog("[Extension VC] 낙관적 보호 중 — idle broadcast 무시 (스피너 유지)");
        return;
      }
      optimisticUntil = Date::distantPast();
      break;
    case Kind::analyzing:
    case Kind::applying: optimisticUntil = Date::distantPast(); break;
    case Kind::applied: appliedCanReReview = published.canReReview; break;
    default: break;
  }
  state = uiStateForPublishedState(published, platform.bundle);
  render();

  // The launcher's chapter section reads these; a changed value in an idle
  // state needs the launcher built once more with it.
  const bool newFlag = published.isGeneratingChapters.value_or(lastIsGeneratingChapters);
  const std::int64_t newCount = published.chapterCount.value_or(lastChapterCount);
  const bool changed = newFlag != lastIsGeneratingChapters || newCount != lastChapterCount;
  platform.log.systemLog(formatString("[Extension VC] chapter state: prev(gen=%d count=%d) new(gen=%d count=%d) changed=%d",
                                      {lastIsGeneratingChapters ? 1 : 0, lastChapterCount, newFlag ? 1 : 0, newCount,
                                       changed ? 1 : 0}));
  lastIsGeneratingChapters = newFlag;
  lastChapterCount = newCount;
  if (changed && state.isIdle()) render();
}

void VC::render() {
  cardContainer->removeAllSubviews();
  cardContainer->wantsLayer = true;
  cardContainer->layer.backgroundColor = cardBgColor;
  if (reviewEditorView) {
    // The editor and its undo history end here; its saved edits stay on disk.
    reviewEditorView->removeFromSuperview();
    reviewEditorView.reset();
  }
  struct Build {
    VC& vc;
    void operator()(const UI::Analyzing& s) { vc.buildAnalyzingCard(s.phase, s.progress, s.message); }
    void operator()(const UI::AnalysisComplete& s) { vc.buildAnalysisCompleteCard(s.summary); }
    void operator()(const UI::ApplyingToFCP& s) { vc.buildApplyingCard(s.progress, s.kind, s.message); }
    void operator()(const UI::Applied& s) { vc.buildAppliedCard(s.kind, s.message, s.projectName, s.duration); }
    void operator()(const UI::ReviewStage1Complete& s) { vc.buildReviewStage1Card(s.markerCount, s.projectName); }
    void operator()(const UI::ReviewStage2Complete& s) { vc.buildReviewStage2Card(s.cutCount, s.projectName); }
    void operator()(const UI::SubtitleReview& s) { vc.buildSubtitleReviewCard(s.segmentCount); }
    void operator()(const UI::Error& s) { vc.buildErrorCard(s.message); }
    void operator()(const UI::Idle&) { vc.buildIdleCard(); }
  };
  const UI shown = state;  // a builder never changes the state, but keep the payload stable
  std::visit(Build{*this}, shown.value);
}

void VC::refreshIdleCard() {
  std::weak_ptr<VC> weak = std::static_pointer_cast<VC>(shared_from_this());
  platform.mainQueue.async([weak] {
    if (auto self = weak.lock()) self->rebuildIdleCard();
  });
}

void VC::rebuildIdleCard() {
  platform.log.systemLog("[Extension VC] rebuildIdleCard 호출. state=" + state.description());
  if (!state.isIdle()) {
    platform.log.systemLog("[Extension VC] rebuildIdleCard 중단: state가 idle이 아님");
    return;
  }
  platform.log.systemLog("[Extension VC] cardContainer subviews 제거 (이전 " +
                         std::to_string(cardContainer->subviews().size()) + "개)");
  cardContainer->removeAllSubviews();
  buildIdleCard();
  platform.log.systemLog("[Extension VC] buildIdleCard 완료. analysisOptions=" +
                         analysisOptionsLabel(idleAnalysisOptions));
}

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
  idleTask = idleTaskFromRawValue(loadIdleTask(platform.store)).value_or(IdleTask::silenceSubtitle);
}

void VC::helperLaunchStateChanged(WorkspaceEvent, const RunningApplication& app) {
  if (app.bundleIdentifier != Env::helperBundleIdentifier()) return;
  platform.log.systemLog("[Extension VC] Helper 상태 변화 감지 → idle 갱신");
  refreshIdleCard();
}

void VC::idleBackupClicked(View&) { confirmSettingsBackup(); }

void VC::idleRestoreClicked(View&) { confirmSettingsRestore(); }

void VC::runAlert(const Alert& alert, std::function<void(VC&)> onFirst) {
  std::weak_ptr<VC> weak = std::static_pointer_cast<VC>(shared_from_this());
  if (Window* window = view()->window()) {
    platform.alerts.beginSheet(alert, *window, [weak, onFirst](int answer) {
      if (answer != 0 || !onFirst) return;
      if (auto self = weak.lock()) onFirst(*self);
    });
  } else if (platform.alerts.runModal(alert) == 0 && onFirst) {
    onFirst(*this);
  }
}

void VC::confirmSettingsBackup() {
  auto d = platform.store.openSuite(Env::appGroupID);
  const bool exists = d && d->boolForKey(SettingsKey::snapshotExists);
  Alert alert;
  alert.style = AlertStyle::warning;
  alert.messageText = text("ext.idle.backup.title", "설정 백업", "Backup title");
  alert.informativeText =
      exists ? text("ext.idle.backup.confirm.overwrite",
                    "이미 저장된 백업이 있습니다. 현재 설정으로 덮어쓸까요? 기존 백업은 사라집니다.",
                    "Backup overwrite confirm")
             : text("ext.idle.backup.confirm.new", "현재 설정을 백업할까요?", "Backup confirm");
  alert.buttons = {text("ext.idle.backup", "백업", "Backup"), text("ext.common.cancel", "취소", "Cancel")};
  runAlert(alert, [](VC& vc) { vc.performSettingsBackup(); });
}

void VC::confirmSettingsRestore() {
  auto d = platform.store.openSuite(Env::appGroupID);
  if (!d || !d->boolForKey(SettingsKey::snapshotExists)) return;
  Alert alert;
  alert.style = AlertStyle::warning;
  alert.messageText = text("ext.idle.restore.title", "설정 복원", "Restore title");
  alert.informativeText =
      text("ext.idle.restore.confirm", "백업한 설정으로 되돌릴까요? 지금 설정은 사라집니다.", "Restore confirm");
  alert.buttons = {text("ext.idle.restore", "복원", "Restore"), text("ext.common.cancel", "취소", "Cancel")};
  runAlert(alert, [](VC& vc) { vc.performSettingsRestore(); });
}

void VC::performSettingsBackup() {
  saveSettingsSnapshot(platform.store, static_cast<std::int64_t>(idleTask), idlePresetSelection,
                       idleAnalysisOptions.rawValue, idleSubtitlePreset, idleMinSilence, idlePadding, idleMinClip);
  if (auto b = restoreButton.lock()) b->enabled = true;
  platform.log.systemLog("[Extension VC] 설정 백업 완료");
}

void VC::performSettingsRestore() {
  auto snapshot = loadSettingsSnapshot(platform.store);
  if (!snapshot) return;
  idleTask = idleTaskFromRawValue(snapshot->task).value_or(IdleTask::silenceSubtitle);
  idlePresetSelection = snapshot->preset;
  idleMinSilence = snapshot->minSilence;
  idlePadding = snapshot->padding;
  idleMinClip = snapshot->minClip;
  idleAnalysisOptions = AnalysisOptions{snapshot->analysisOptions};
  idleSubtitlePreset = snapshot->subtitlePreset;

  writeOption(SettingsKey::idleTask, static_cast<std::int64_t>(idleTask));
  saveSmartPreset(platform.store, platform.log, idlePresetSelection);
  if (idlePresetSelection == "custom")
    saveSmartCustomParams(platform.store, platform.log, idleMinSilence, idlePadding, idleMinClip);
  writeOption(SettingsKey::analysisOptions, idleAnalysisOptions.rawValue);
  saveSubtitlePreset(platform.store, idleSubtitlePreset);

  refreshIdleCard();
  platform.log.systemLog("[Extension VC] 설정 복원 완료");
}

void VC::writeOption(std::string_view key, std::int64_t value) {
  if (auto d = platform.store.openSuite(Env::appGroupID)) d->setInteger(key, value);
}

bool VC::llmKeyPresent() const {
  auto d = platform.store.openSuite(Env::appGroupID);
  return d && d->boolForKey(SettingsKey::apiKeyPresent);
}

void VC::showLauncherDisarmed() {
  optimisticUntil = Date::distantPast();
  state = UI::Idle{};
  render();
}

void VC::showStartingState(UI starting) {
  optimisticUntil = platform.mainQueue.now().addingTimeInterval(optimisticProtectSec);
  state = std::move(starting);
  render();
}

}  // namespace quillomark::extension
