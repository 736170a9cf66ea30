/*
 * Drives the extension panel's view controller. It sizes the panel from the saved or default
 * content size, asks the helper for a first-run resize, and builds the fixed frame. It then
 * renders one card for the current UI state. Published helper state arrives through the IPC
 * manager's sink on the main queue and passes through the optimistic-protection check before a
 * card is shown. Window resizes are followed through the frame's size guides and persisted. The
 * header's backup and restore buttons run confirmation alerts and then write settings back to the
 * shared app-group store.
 */
#include "QuillomarkExtensionViewController.hpp"

#include <cmath>

#include "PanelWidgets.hpp"
#include "core/numbers.hpp"
#include "platform/format.hpp"
#include "platform/window.hpp"
#include "settings/Env.hpp"

namespace quillomark::extension {

using namespace platform;
using VC = QuillomarkExtensionViewController;
using UI = ExtensionUIState;

namespace {

// The suite key for the last followed content size. The first-run resize notification name is
// built by the IPC manager.
constexpr std::string_view LAST_CONTENT_SIZE = "ext.window.lastContentSize";
const std::string FIRST_RUN_RESIZE = ExtensionIPCManager::notificationName("extWindowFirstRunResize");

}  // namespace

Size defaultPanelSize(const Screen& screen) {
  // Without a main visible frame, 1440×900 is assumed, giving 1267×792. A 1000×700 screen gives
  // 880 and 616, which the floors lift to 900×700.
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
  // Stored sizes under 600×400, or unparsable ones, count as absent. The negated comparisons also
  // reject NaN.
  if (!size || !(size->width >= 600) || !(size->height >= 400)) return std::nullopt;
  return size;
}

void saveLastContentSize(SharedStore& store, double width, double height) {
  if (auto d = store.openSuite(Env::appGroupID)) d->setString(LAST_CONTENT_SIZE, stringFromSize(Size{width, height}));
}

// The IPC manager is created here, so each controller owns its own.
VC::QuillomarkExtensionViewController(const Platform& p) : platform_(p), ipc_(ExtensionIPCManager::create(p)) {}

// Instances must live in a shared_ptr, since many methods call shared_from_this to capture weak
// references.
std::shared_ptr<VC> VC::create(const Platform& platform) { return std::shared_ptr<VC>(new VC(platform)); }

// Maps the named outlets onto the frame's views and the drop bar. Any other name falls through to
// the base class. restoreButton may come back null, because the frame holds it weakly.
std::shared_ptr<View> VC::outlet(std::string_view name) const {
  if (name == "headerView") return frame_.header();
  if (name == "cardContainer") return frame_.cardContainer();
  if (name == "debugBar") return frame_.debugBar();
  if (name == "restoreButton") return frame_.restoreButton();
  if (name == "dropBar") return dropBar_;
  return ViewController::outlet(name);
}

std::function<void(View&)> VC::action(ActionMethod method) { return targetAction(*this, method); }

void VC::viewDidLoad() {
  ViewController::viewDidLoad();
  const Size size = defaultPanelSize(platform_.screen);
  const auto& root = view();
  // The root starts at the default size and resizes with its container in both directions.
  root->frame = Rect{{0, 0}, size};
  preferredContentSize = size;
  root->autoresizesWidth = true;
  root->autoresizesHeight = true;
  root->needsLayout = true;
  // Whatever the interface file holds stays out of sight.
  for (const auto& sub : root->subviews()) sub->hidden = true;

  // Two empty guides make the panel ask its window for at least the saved
  // (or default) content size; they follow the window from then on.
  const std::optional<Size> saved = loadLastContentSize(platform_.store);
  // Guides go in before the frame is built. A first run, with no size saved, also asks the helper
  // to resize the window to the default.
  frame_.installSizeGuides(*root, saved.value_or(size));
  if (!saved) requestFirstRunSize(size);

  buildPanelFrame();
  loadIdleSettings();

  // Each callback captures a weak pointer, so a pending callback after the controller is gone does
  // nothing.
  std::weak_ptr<VC> weak = std::static_pointer_cast<VC>(shared_from_this());
  cancellables_.push_back(ipc_->currentState().sink(platform_.mainQueue, [weak](const ExtensionViewState& s) {
    if (auto self = weak.lock()) self->applySharedState(s);
  }));
  cancellables_.push_back(
      platform_.workspace.observeApplications([weak](WorkspaceEvent e, const RunningApplication& app) {
        if (auto self = weak.lock()) self->helperLaunchStateChanged(e, app);
      }));

  render();
  // The drop bar is installed after the first render. The watermark is installed last so it covers
  // everything, including the drop bar.
  dropBar_ = installDropIntakeBar(*root, platform_);
  if (isBetaBuild(platform_.bundle)) installBetaWatermark(*root);

  // Half a second after loading, logs the view's and window's actual frames for size diagnostics.
  platform_.mainQueue.asyncAfter(0.5, [weak] {
    auto self = weak.lock();
    if (!self) return;
    Window* window = self->view()->window();
    self->platform_.log.systemLog(
        "[SIZE-PROBE] requested 720x520 / actual view=" + stringFromRect(self->view()->frame) +
        " window=" + (window ? stringFromRect(window->frame()) : std::string("nil")));
  });
}

// Writes the target width and height for the helper, then posts the notification. Two seconds
// later it posts again if no content size has been saved by then.
void VC::requestFirstRunSize(Size size) {
  // The helper resizes the panel's window to the target.
  if (auto d = platform_.store.openSuite(Env::appGroupID)) {
    d->setDouble("ext.window.firstRunTarget.w", size.width);
    d->setDouble("ext.window.firstRunTarget.h", size.height);
  }
  platform_.notifications.postNotification(FIRST_RUN_RESIZE);
  std::weak_ptr<VC> weak = std::static_pointer_cast<VC>(shared_from_this());
  platform_.mainQueue.asyncAfter(2.0, [weak] {
    if (auto self = weak.lock()) self->repostFirstRunResize();
  });
}

void VC::repostFirstRunResize() {
  // A saved size means the window has already been followed once, so no repost is needed.
  if (!loadLastContentSize(platform_.store)) platform_.notifications.postNotification(FIRST_RUN_RESIZE);
}

void VC::viewDidAppear() {
  ViewController::viewDidAppear();
  Window* window = view()->window();
  // Without a window, the latch is not taken, so a later appearance can still register the resize
  // observer.
  if (!window || !frame_.beginFollowingWindow()) return;
  std::weak_ptr<VC> weak = std::static_pointer_cast<VC>(shared_from_this());
  cancellables_.push_back(window->observeResize([weak] {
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
  // Content of 200 points or less on either side is ignored and never saved.
  if (!(w > 200 && h > 200)) return;
  const auto& root = view();
  // The root is forced to its parent's bounds whenever the two differ.
  if (View* parent = root->superview(); parent && root->frame.size != parent->bounds().size)
    root->frame = parent->bounds();
  // The size is persisted only when a guide actually moved by at least a point.
  if (frame_.followContentSize(content)) saveLastContentSize(platform_.store, w, h);
}

void VC::applySharedState(const ExtensionViewState& published) {
  platform_.log.systemLog("[Extension VC] applySharedState kind=" + std::string(rawValue(published.kind)) +
                          " progress=" + core::format_float(published.progress) +
                          " chapterGen=" + (published.isGeneratingChapters.value_or(false) ? "true" : "false") +
                          " chapterCount=" + std::to_string(published.chapterCount.value_or(0)));
  using Kind = ExtensionViewState::Kind;
  // The drop bar is told the helper is busy only while analyzing or applying.
  const bool busy = published.kind == Kind::analyzing || published.kind == Kind::applying;
  if (dropBar_) dropBar_->setHelperBusy(busy);

  switch (published.kind) {
    case Kind::idle:
      // While protection is armed and unexpired, a plain idle broadcast is dropped and the
      // starting card stays. forceIdle or an expired window lets it through and disarms.
      if (!published.forceIdle && cards_.protects(platform_.mainQueue.now())) {
        platform_.log.systemLog("[Extension VC] 낙관적 보호 중 — idle broadcast 무시 (스피너 유지)");
        return;
      }
      cards_.disarmProtection();
      break;
    case Kind::analyzing:
    case Kind::applying: cards_.disarmProtection(); break;
    // The re-review flag is recorded before show, so the applied card is built with it.
    case Kind::applied: cards_.setAppliedCanReReview(published.canReReview); break;
    default: break;
  }
  cards_.show(uiStateForPublishedState(published, platform_.bundle));
  render();

  // The launcher's chapter section reads these; a changed value in an idle
  // state needs the launcher built once more with it.
  const ChapterProgress before = chapters_;
  // update reports whether generation or count changed. A change while idle re-renders so the
  // launcher's chapter section picks it up, and another state ignores it.
  const bool changed = chapters_.update(published.isGeneratingChapters, published.chapterCount);
  platform_.log.systemLog(
      formatString("[Extension VC] chapter state: prev(gen=%d count=%d) new(gen=%d count=%d) changed=%d",
                   {before.generating() ? 1 : 0, before.count(), chapters_.generating() ? 1 : 0, chapters_.count(),
                    changed ? 1 : 0}));
  if (changed && cards_.state().isIdle()) render();
}

// Each render clears the card container and discards any review editor, then visits the current
// state's variant and calls the matching builder.
void VC::render() {
  View& cardContainer = *frame_.cardContainer();
  cardContainer.removeAllSubviews();
  cardContainer.wantsLayer = true;
  cardContainer.layer.backgroundColor = cardBgColor_;
  if (reviewEditorView_) {
    // The editor and its undo history end here; its saved edits stay on disk.
    reviewEditorView_->removeFromSuperview();
    reviewEditorView_.reset();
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
  const UI shown = cards_.state();  // a builder never changes the state, but keep the payload stable
  std::visit(Build{*this}, shown.value);
}

// Defers the rebuild to the main queue, so callers such as the workspace observer and restore
// finish first.
void VC::refreshIdleCard() {
  std::weak_ptr<VC> weak = std::static_pointer_cast<VC>(shared_from_this());
  platform_.mainQueue.async([weak] {
    if (auto self = weak.lock()) self->rebuildIdleCard();
  });
}

void VC::rebuildIdleCard() {
  platform_.log.systemLog("[Extension VC] rebuildIdleCard 호출. state=" + cards_.state().description());
  // Only the idle card is rebuilt. In any other state, the card on screen stays.
  if (!cards_.state().isIdle()) {
    platform_.log.systemLog("[Extension VC] rebuildIdleCard 중단: state가 idle이 아님");
    return;
  }
  platform_.log.systemLog("[Extension VC] cardContainer subviews 제거 (이전 " +
                          std::to_string(frame_.cardContainer()->subviews().size()) + "개)");
  frame_.cardContainer()->removeAllSubviews();
  buildIdleCard();
  platform_.log.systemLog("[Extension VC] buildIdleCard 완료. analysisOptions=" +
                          analysisOptionsLabel(launcher_.options()));
}

void VC::loadIdleSettings() { launcher_.load(platform_.store); }

void VC::helperLaunchStateChanged(WorkspaceEvent, const RunningApplication& app) {
  if (app.bundleIdentifier != Env::helperBundleIdentifier()) return;
  platform_.log.systemLog("[Extension VC] Helper 상태 변화 감지 → idle 갱신");
  refreshIdleCard();
}

void VC::idleBackupClicked(View&) { confirmSettingsBackup(); }

void VC::idleRestoreClicked(View&) { confirmSettingsRestore(); }

// Uses a sheet on the window when there is one, and otherwise a modal alert. Only answer 0, the
// first button, runs onFirst; the sheet callback runs it only if the controller still exists.
void VC::runAlert(const Alert& alert, std::function<void(VC&)> onFirst) {
  std::weak_ptr<VC> weak = std::static_pointer_cast<VC>(shared_from_this());
  if (Window* window = view()->window()) {
    platform_.alerts.beginSheet(alert, *window, [weak, onFirst](int answer) {
      if (answer != 0 || !onFirst) return;
      if (auto self = weak.lock()) onFirst(*self);
    });
  } else if (platform_.alerts.runModal(alert) == 0 && onFirst) {
    onFirst(*this);
  }
}

void VC::confirmSettingsBackup() {
  auto d = platform_.store.openSuite(Env::appGroupID);
  // An existing snapshot switches the text to the overwrite warning.
  const bool exists = d && d->boolForKey(SettingsKey::snapshotExists);
  Alert alert;
  alert.style = AlertStyle::warning;
  alert.messageText = text("ext.idle.backup.title", "설정 백업", "Backup title");
  alert.informativeText = exists
                              ? text("ext.idle.backup.confirm.overwrite",
                                     "이미 저장된 백업이 있습니다. 현재 설정으로 덮어쓸까요? 기존 백업은 사라집니다.",
                                     "Backup overwrite confirm")
                              : text("ext.idle.backup.confirm.new", "현재 설정을 백업할까요?", "Backup confirm");
  alert.buttons = {text("ext.idle.backup", "백업", "Backup"), text("ext.common.cancel", "취소", "Cancel")};
  runAlert(alert, [](VC& vc) { vc.performSettingsBackup(); });
}

void VC::confirmSettingsRestore() {
  auto d = platform_.store.openSuite(Env::appGroupID);
  // Without a readable snapshot flag, restore does nothing and shows no alert.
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
  launcher_.backUp(platform_.store);
  // A finished backup means a snapshot exists, so restore becomes available at once.
  if (auto b = frame_.restoreButton()) b->enabled = true;
  platform_.log.systemLog("[Extension VC] 설정 백업 완료");
}

void VC::performSettingsRestore() {
  auto snapshot = loadSettingsSnapshot(platform_.store);
  if (!snapshot) return;
  // The launcher is restored in memory first, then each setting is written back. Smart parameters
  // are saved only for the custom preset.
  launcher_.restore(*snapshot);

  writeOption(SettingsKey::idleTask, static_cast<std::int64_t>(launcher_.task()));
  saveSmartPreset(platform_.store, platform_.log, launcher_.smartPreset());
  if (launcher_.smartPreset() == "custom") saveSmartParams();
  writeOption(SettingsKey::analysisOptions, launcher_.options().rawValue);
  saveSubtitlePreset(platform_.store, launcher_.subtitlePreset());

  // The idle card is rebuilt so it shows the restored settings.
  refreshIdleCard();
  platform_.log.systemLog("[Extension VC] 설정 복원 완료");
}

void VC::saveSmartParams() {
  const SmartParams& p = launcher_.smartParams();
  saveSmartCustomParams(platform_.store, platform_.log, p.minSilence, p.padding, p.minClip);
}

void VC::writeOption(std::string_view key, std::int64_t value) {
  if (auto d = platform_.store.openSuite(Env::appGroupID)) d->setInteger(key, value);
}

bool VC::llmKeyPresent() const {
  auto d = platform_.store.openSuite(Env::appGroupID);
  return d && d->boolForKey(SettingsKey::apiKeyPresent);
}

void VC::showLauncherDisarmed() {
  cards_.disarmProtection();
  cards_.show(UI::Idle{});
  render();
}

void VC::showStartingState(UI starting) {
  // Arms protection from now, so an idle broadcast that is already in flight cannot replace this
  // starting state. applySharedState honours this.
  cards_.armProtection(platform_.mainQueue.now());
  cards_.show(std::move(starting));
  render();
}

}  // namespace quillomark::extension
