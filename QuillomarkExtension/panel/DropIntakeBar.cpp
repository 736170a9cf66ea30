/*
 * Lets the panel hand a dragged FCPXML_PASTEBOARD_TYPE item to the helper and take the helper's
 * result back out by dragging. A drop is written atomically to the drop-source file in the shared
 * store, and only then is the drop-flow request posted. When the helper announces a result, the
 * bar reads the result file and switches to a blue drag-out mode. Dragging that result out, once
 * accepted, posts an acceptance notice and deletes the file. Three fields decide the look:
 * helperBusy_, resultData_ and dragOutPending_. A result that arrives while the helper is busy
 * waits until setHelperBusy(false).
 */
#include "DropIntakeBar.hpp"

#include <filesystem>

#include "ExtensionIPCManager.hpp"
#include "core/paths.hpp"
#include "settings/SharedSettings.hpp"

namespace quillomark::extension {

using namespace platform;

namespace {

// DROP_FLOW_REQUEST is posted after a successful drop, DROP_RESULT_READY is observed to enter
// drag-out mode, and DROP_OUT_ACCEPTED is posted once a drag-out is accepted.
const std::string DROP_FLOW_REQUEST = ExtensionIPCManager::notificationName("dropFlowRequest");
const std::string DROP_RESULT_READY = ExtensionIPCManager::notificationName("dropResultReady");
const std::string DROP_OUT_ACCEPTED = ExtensionIPCManager::notificationName("dropOutAccepted");
// How long a flashed message stays before flashDropMessage's timer restores the resting look.
constexpr double MESSAGE_SECONDS = 4.0;

std::string _bytes(std::size_t n) { return std::to_string(n); }

}  // namespace

DropIntakeBar::DropIntakeBar(const Platform& platform, Rect f) : View(f), platform_(platform) {}

std::shared_ptr<DropIntakeBar> DropIntakeBar::create(const Platform& platform, Rect frame) {
  // Bars are built here because the observer, the timer and the drag source all take weak pointers
  // to the bar, which must already be owned by a shared_ptr.
  std::shared_ptr<DropIntakeBar> bar(new DropIntakeBar(platform, frame));
  bar->wantsLayer = true;
  bar->layer.cornerRadius = 9;
  bar->layer.borderWidth = 1.5;
  bar->registerForDraggedTypes({std::string(FCPXML_PASTEBOARD_TYPE)});

  // The callback only schedules the work on the main queue, holding the bar
  // until it has run; a bar that is gone hears nothing.
  std::weak_ptr<DropIntakeBar> weak = bar;
  MainQueue& queue = platform.mainQueue;
  bar->observation_ = platform.notifications.addObserver(DROP_RESULT_READY, [weak, &queue](const std::string&) {
    if (auto self = weak.lock()) queue.async([self] { self->enterDragOutMode(); });
  });

  auto& label = *bar->label_;
  label.font = Font::system(12, FontWeight::medium);
  label.alignment = TextAlignment::center;
  label.translatesAutoresizingMaskIntoConstraints = false;
  bar->addSubview(bar->label_);
  // The label is centred, and its leading edge stays at least 8 points inside the bar so long text
  // does not reach the edge.
  LayoutConstraint::activate({
      label.centerXAnchor().equalTo(bar->centerXAnchor()),
      label.centerYAnchor().equalTo(bar->centerYAnchor()),
      label.leadingAnchor().greaterThanOrEqualTo(bar->leadingAnchor(), 8),
  });
  bar->showRestingAppearance();
  return bar;
}

DropIntakeBar::~DropIntakeBar() {
  // First: no result announcement may reach a bar that is going away.
  observation_.reset();
  // The timer's closure holds the bar weakly anyway; invalidating it also stops it from firing.
  if (resetTimer_) resetTimer_->invalidate();
}

std::string DropIntakeBar::text(std::string_view key, std::string_view comment) const {
  return platform_.localized(key, "", comment);
}

void DropIntakeBar::showLook(const Color& background, const Color& border) {
  layer.backgroundColor = background;
  layer.borderColor = border;
}

void DropIntakeBar::showRestingAppearance() {
  // The grey working look shows only while the helper is busy and no result is held; every other
  // case gets the teal idle prompt.
  if (helperBusy_ && !resultData_) {
    showLook(Color::systemGray().withAlpha(0.08), Color::systemGray().withAlpha(0.35));
    label_->stringValue = text("ext.drop.working", "Drop bar - helper busy");
    label_->textColor = Color::systemGray();
  } else {
    showLook(Color::systemTeal().withAlpha(0.1), Color::systemTeal().withAlpha(0.55));
    label_->stringValue = text("ext.drop.idle", "Drop bar idle prompt");
    label_->textColor = Color::systemTeal();
  }
}

// Changes only the label and the border colour, keeping the current background. Each call cancels
// the previous timer, so a second flash within 4 seconds gets its own full 4 seconds.
void DropIntakeBar::flashDropMessage(const std::string& message, const Color& color) {
  label_->stringValue = message;
  label_->textColor = color;
  layer.borderColor = color.withAlpha(0.7);
  if (resetTimer_) resetTimer_->invalidate();
  std::weak_ptr<DropIntakeBar> weak = std::static_pointer_cast<DropIntakeBar>(shared_from_this());
  resetTimer_ = platform_.mainQueue.scheduleTimer(MESSAGE_SECONDS, false, [weak] {
    if (auto self = weak.lock()) self->showRestingAppearance();
  });
}

// Drags without the FCPXML type get no operation and no highlight.
DragOperation DropIntakeBar::draggingEntered(const DraggingInfo& info) {
  if (!info.pasteboard.availableTypeFromArray({std::string(FCPXML_PASTEBOARD_TYPE)})) return DragOperation::none;
  showLook(Color::systemYellow().withAlpha(0.12), Color::systemYellow());
  return DragOperation::copy;
}

void DropIntakeBar::draggingExited(const DraggingInfo*) { showRestingAppearance(); }

bool DropIntakeBar::performDragOperation(const DraggingInfo& info) {
  // The resting look goes back first, so every outcome below flashes its message over it.
  showRestingAppearance();
  const auto data = info.pasteboard.dataForType(FCPXML_PASTEBOARD_TYPE);
  if (!data) {
    flashDropMessage(text("ext.drop.notProject", "Drop bar - not a FCP project"), Color::systemOrange());
    return false;
  }
  // Each failure from here on flashes the orange handoff message and refuses the drop. The helper
  // is notified only after the whole file is written.
  const auto target = dropSourceURL(platform_.store);
  if (!target) {
    platform_.log.systemLog("[DropIntake] App Group 컨테이너 URL 해석 실패");
    flashDropMessage(text("ext.drop.failed", "Drop bar - handoff failed"), Color::systemOrange());
    return false;
  }
  try {
    core::write_file_atomic(*target, *data);
  } catch (const std::exception& e) {
    platform_.log.systemLog(std::string("[DropIntake] 교환 파일 기록 실패: ") + e.what());
    flashDropMessage(text("ext.drop.failed", "Drop bar - handoff failed"), Color::systemOrange());
    return false;
  }
  platform_.notifications.postNotification(DROP_FLOW_REQUEST);
  platform_.log.systemLog("[DropIntake] FCPXML " + _bytes(data->size()) + " bytes 인계 + 노티 발사");
  flashDropMessage(text("ext.drop.sent", "Drop bar - sent to helper"), Color::systemGreen());
  return true;
}

// A missing container or an unreadable file logs and leaves the bar as it was.
void DropIntakeBar::enterDragOutMode() {
  std::string bytes;
  try {
    const auto file = dropResultURL(platform_.store);
    if (!file) throw std::runtime_error("no App Group container");
    bytes = core::read_file(*file);
  } catch (const std::exception&) {
    platform_.log.systemLog("[DropIntake] 결과 파일 읽기 실패 — 드래그 아웃 모드 진입 취소");
    return;
  }
  // While the helper is busy, the bytes read here are dropped and only the pending flag is kept;
  // setHelperBusy(false) reads the file again.
  if (helperBusy_) {
    dragOutPending_ = true;
    platform_.log.systemLog("[DropIntake] 드래그 아웃 보류 — 작업 진행 중 (" + _bytes(bytes.size()) + " bytes 대기)");
    return;
  }
  dragOutPending_ = false;
  // The size is taken before the move, which empties bytes.
  const std::size_t size = bytes.size();
  resultData_ = std::move(bytes);
  // Without this, a message flashed earlier would restore the resting look over the drag-out look
  // when its timer fires.
  if (resetTimer_) resetTimer_->invalidate();
  showLook(Color::systemBlue().withAlpha(0.15), Color::systemBlue());
  label_->stringValue = text("ext.drop.dragOut", "Drag result into FCP prompt");
  label_->textColor = Color::systemBlue();
  platform_.log.systemLog("[DropIntake] 드래그 아웃 모드: " + _bytes(size) + " bytes");
}

// Repeating the current value does nothing. Going idle with a pending result enters drag-out mode.
// A held result keeps its look; otherwise the resting look returns.
void DropIntakeBar::setHelperBusy(bool busy) {
  if (busy == helperBusy_) return;
  helperBusy_ = busy;
  if (!busy && dragOutPending_) {
    enterDragOutMode();
    return;
  }
  if (resultData_) return;
  if (resetTimer_) resetTimer_->invalidate();
  showRestingAppearance();
}

// One dragging item covers the whole bar and carries the held bytes. The session refers back to
// the bar only weakly.
void DropIntakeBar::mouseDown(const MouseEvent& event) {
  if (!resultData_) return;  // nothing to drag: the plain view ignores presses
  PasteboardItem item;
  item.setData(*resultData_, FCPXML_PASTEBOARD_TYPE);
  std::vector<DraggingItem> items{DraggingItem{item, bounds(), makeDragOutImage()}};
  std::weak_ptr<DropIntakeBar> self = std::static_pointer_cast<DropIntakeBar>(shared_from_this());
  session_ = std::make_shared<DraggingSession>(std::move(items), event, std::weak_ptr<DraggingSource>(self));
  platform_.log.systemLog("[DropIntake] 드래그 아웃 시작: " + _bytes(resultData_->size()) + " bytes");
}

DragOperation DropIntakeBar::sourceOperationMask(DraggingSession&, DraggingContext) { return DragOperation::copy; }

// An unaccepted drag keeps the result so it can be dragged again. An accepted one flashes,
// notifies the helper, forgets the bytes and deletes the file.
void DropIntakeBar::draggingSessionEnded(DraggingSession&, Point, DragOperation operation) {
  if (operation == DragOperation::none) {
    platform_.log.systemLog("[DropIntake] 드래그 미수용 — 모드 유지");
    return;
  }
  flashDropMessage(text("ext.drop.dragOutDone", "Drag out accepted"), Color::systemGreen());
  platform_.notifications.postNotification(DROP_OUT_ACCEPTED);
  resultData_.reset();
  // A failed deletion is left alone: the next result overwrites the file.
  if (auto file = dropResultURL(platform_.store)) {
    std::error_code ec;
    std::filesystem::remove(*file, ec);
  }
}

DragImage DropIntakeBar::makeDragOutImage() const {
  return DragImage{Size{140, 34},  7, Color::systemBlue().withAlpha(0.9), "Quillomark 결과", Font::boldSystem(12),
                   Color::white(1)};
}

// Adds the state flags and the held byte count to the view's description.
void DropIntakeBar::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  if (helperBusy_) out.push_back("helperBusy_");
  if (resultData_) out.push_back("result=" + _bytes(resultData_->size()) + " bytes");
  if (dragOutPending_) out.push_back("dragOutPending_");
}

// Returns null and adds nothing when the drop flow setting is off. Otherwise the bar is 44 points
// high, inset 16 points from each side and 10 points above the bottom.
std::shared_ptr<DropIntakeBar> installDropIntakeBar(View& view, const Platform& platform) {
  if (!loadDropFlowEnabled(platform.store)) return nullptr;
  auto bar = DropIntakeBar::create(platform, Rect{});
  bar->translatesAutoresizingMaskIntoConstraints = false;
  view.addSubview(bar);
  LayoutConstraint::activate({
      bar->leadingAnchor().equalTo(view.leadingAnchor(), 16),
      bar->trailingAnchor().equalTo(view.trailingAnchor(), -16),
      bar->bottomAnchor().equalTo(view.bottomAnchor(), -10),
      bar->heightAnchor().equalToConstant(44),
  });
  return bar;
}

}  // namespace quillomark::extension
