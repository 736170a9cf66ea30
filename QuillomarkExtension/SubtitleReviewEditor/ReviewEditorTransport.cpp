// Playback and the transport: the preview player_'s set-up, the row
// selection the commands end with, play and pause, the J/K/L shuttle,
// keyboard seeks that add up while they are in flight, merges and ranged
// deletes, jumps to rows, the playhead tick that keeps the display, the
// overlay and the selection in step, the follow rule, and the transport
// bar's buttons and slider.
#include <algorithm>
#include <cmath>
#include <set>

#include "SubtitleReviewEditor/PreviewComposition.hpp"
#include "SubtitleReviewEditor/ReviewTime.hpp"
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "platform/format.hpp"

namespace quillomark::extension {

using namespace platform;
using Editor = SubtitleReviewEditorView;

namespace {

// The periodic time observer's interval.
constexpr double PLAYHEAD_TICK_SECONDS = 0.1;
// A seek into a gap selects the next subtitle only when it starts later
// than this after the target.
constexpr double SEEK_NEXT_ROW_MARGIN = 0.05;
// Previous subtitle: one that started this long before the playhead (a
// press just after a start goes to the subtitle before it).
constexpr double PREVIOUS_SUBTITLE_MARGIN = 0.2;
constexpr double NEXT_SUBTITLE_MARGIN = 0.05;
// The slider is left where the user put it for this long.
constexpr double SLIDER_HOLD_SECONDS = 0.3;
// Rows per page are counted with this height; without a scroll view this
// much table is taken as visible.
constexpr double PAGE_ROW_HEIGHT = 44;
constexpr double PAGE_DEFAULT_VISIBLE_HEIGHT = 400;

// The first row with start <= t < end.
std::optional<std::int64_t> transportRowAt(const std::vector<SubtitleReviewModel::Row>& rows, double t) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].start <= t && t < rows[i].end) return static_cast<std::int64_t>(i);
  return std::nullopt;
}

// What the overlay shows for the row under the playhead: its text with one
// blank on each side, or nothing in a gap.
std::string transportOverlayText(const std::vector<SubtitleReviewModel::Row>& rows, std::optional<std::int64_t> row) {
  return row ? " " + rows[static_cast<std::size_t>(*row)].text + " " : std::string();
}

}  // namespace

// ---- Set-up ----

void Editor::setUpPlayer() {
  MediaPlayerFactory* players = services.platform.mediaPlayers;
  auto item = players ? choosePreviewItem(*model_, services.platform.mediaProbe) : std::nullopt;
  if (!item) {
    showNoMediaNotice();
    return;
  }
  loadingSpinner->startAnimation();
  item->audioTimePitchAlgorithm = "timeDomain";
  player_ = players->makePlayer(*item);
  playerLayer = std::make_shared<PlayerLayer>();
  playerLayer->player = player_;
  playerLayer->resizeAspect = true;
  playerLayer->frame = playerContainer->bounds();

  auto weak = weakSelf();
  MainQueue* queue = &services.platform.mainQueue;
  // The length may arrive on any queue; the editor takes it on the main one.
  player_->loadItemDuration([weak, queue](double seconds) {
    queue->async([weak, seconds] {
      if (auto self = weak.lock()) self->previewDurationDidLoad(seconds);
    });
  });
  timeObserver = player_->addPeriodicTimeObserver(PLAYHEAD_TICK_SECONDS, [weak](double seconds) {
    if (auto self = weak.lock()) self->playheadTick(seconds);
  });
}

// ---- Selection and scrolling ----

void Editor::selectRow(std::int64_t row) {
  if (!isRow(row)) return;
  highlightedRow = row;
  followSuspended = false;
  followPill->hidden = true;
  programmaticScroll = true;
  tableView_->selectRowIndexes({row}, false);
  tableView_->scrollRowToVisible(row);
  programmaticScroll = false;
}

void Editor::centerRow(std::int64_t row) {
  ClipView* clip = tableView_->enclosingClipView();
  ScrollView* scroll = tableView_->enclosingScrollView();
  if (!clip || !scroll) return;
  const double clipHeight = clip->frame.size.height;
  const double y = std::max(0.0, std::min(tableView_->frame.size.height - clipHeight,
                                          tableView_->rectOfRow(row).midY() - clipHeight / 2));
  programmaticScroll = true;
  clip->scrollToPoint(Point{0, y});
  scroll->reflectScrolledClipView(*clip);
  programmaticScroll = false;
}

// ---- Transport icons ----

void Editor::updatePlayButtonIcon(bool playing) {
  if (auto image = services.platform.symbols.image(playing ? "pause.fill" : "play.fill", 15, FontWeight::semibold)) {
    playButton->image = image;
    playButton->imagePosition = ImagePosition::imageOnly;
    playButton->contentTintColor = Color::named(SystemColor::white);
    playButton->title = "";
  } else {
    playButton->image.reset();
    playButton->title = playing ? "II" : ">";
  }
}

void Editor::updateMuteButtonIcon() {
  const bool muted = player_ && player_->isMuted();
  if (auto image = services.platform.symbols.image(muted ? "speaker.slash.fill" : "speaker.wave.2.fill", 13,
                                                   FontWeight::medium)) {
    muteButton->image = image;
    muteButton->imagePosition = ImagePosition::imageOnly;
    muteButton->contentTintColor = muted ? Color::tertiaryLabelColor() : Color::named(SystemColor::white);
    muteButton->title = "";
  } else {
    muteButton->image.reset();
    muteButton->title = muted ? "무음" : "소리";
  }
}

// ---- Play, pause and the shuttle ----

void Editor::togglePlayback() {
  if (!player_) {
    beep();
    return;
  }
  // Space resumes at the last forward shuttle speed until K resets it.
  if (player_->rate() != 0) player_->pause();
  else player_->setRate(forwardShuttle);
}

void Editor::togglePlayClicked() { togglePlayback(); }

void Editor::shuttleReverse() {
  if (!player_ || !player_->hasCurrentItem() || !player_->canPlayReverse()) {
    beep();
    return;
  }
  const float current = player_->rate();
  float next = -1;
  if (current < 0 && current > -4) next = current * 2;  // -1 -> -2 -> -4, then back to -1
  if (std::fabs(next) > 1 && !player_->canPlayFastReverse()) next = -1;
  player_->setRate(next);
}

void Editor::shuttleStop() {
  if (player_) player_->pause();
  forwardShuttle = 1.0f;
  syncPlayhead(player_ ? player_->currentTime() : 0);
}

void Editor::shuttleForward() {
  if (!player_ || !player_->hasCurrentItem()) {
    beep();
    return;
  }
  const float current = player_->rate();
  float next = 1;
  if (current > 0 && current < 4) {
    const float candidate = current * 2;
    if (candidate <= 2 || player_->canPlayFastForward()) next = candidate;
  }
  forwardShuttle = next;
  player_->setRate(next);
}

// ---- Keyboard seeks ----

void Editor::seekBy(double seconds) {
  if (!player_) return;
  // Presses in quick succession add up from the last requested target,
  // not from a playhead that has not caught up yet.
  const double base = keySeekTarget ? *keySeekTarget : player_->currentTime();
  double target = base + seconds;
  if (!(target >= 0)) target = 0;
  if (auto length = player_->itemDuration(); length && std::isfinite(*length) && *length < target) target = *length;
  keySeekTarget = target;
  ++pendingKeySeeks;
  MainQueue* queue = &services.platform.mainQueue;
  player_->seekExact(target, [weak = weakSelf(), queue](bool) {
    queue->async([weak] {
      if (auto self = weak.lock()) self->keySeekDidFinish();
    });
  });

  const auto& rows = model_->rows();
  std::optional<std::int64_t> row = transportRowAt(rows, target);
  if (!row)
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].start > target + SEEK_NEXT_ROW_MARGIN) {
        row = static_cast<std::int64_t>(i);
        break;
      }
  if (row) selectRow(*row);
}

void Editor::keySeekDidFinish() {
  --pendingKeySeeks;
  if (pendingKeySeeks <= 0) {
    pendingKeySeeks = 0;
    keySeekTarget.reset();
  }
}

// ---- Merges and ranged deletes ----

// ---- Jumps ----

void Editor::jumpToEdge(bool first) {
  const auto& rows = model_->rows();
  if (rows.empty()) return;
  const std::int64_t row = first ? 0 : static_cast<std::int64_t>(rows.size()) - 1;
  selectRow(row);
  keySeekTarget.reset();
  seekPlayerExactly(rows[static_cast<std::size_t>(row)].start);
}

void Editor::jumpToOutlier(bool forward) {
  std::vector<std::int64_t> outliers;
  for (std::size_t i = 0; i < model_->rows().size(); ++i)
    if (model_->outlierKind(static_cast<std::int64_t>(i)) != OutlierKind::none)
      outliers.push_back(static_cast<std::int64_t>(i));
  if (outliers.empty()) {
    beep();
    return;
  }
  const std::int64_t reference = tableView_->selectedRow();
  std::int64_t target;
  if (forward) {
    auto it = std::upper_bound(outliers.begin(), outliers.end(), reference);
    target = it != outliers.end() ? *it : outliers.front();
  } else {
    auto it = std::lower_bound(outliers.begin(), outliers.end(), reference);
    target = it != outliers.begin() ? *std::prev(it) : outliers.back();
  }
  selectRow(target);
  centerRow(target);
  keySeekTarget.reset();
  seekPlayerExactly(model_->rows()[static_cast<std::size_t>(target)].start);
}

void Editor::pageMove(std::int64_t pages) {
  const auto& rows = model_->rows();
  if (rows.empty()) return;
  double visible = PAGE_DEFAULT_VISIBLE_HEIGHT;
  if (ScrollView* scroll = tableView_->enclosingScrollView()) visible = scroll->contentView()->bounds().size.height;
  const auto perPage = static_cast<std::int64_t>(visible / PAGE_ROW_HEIGHT);
  const std::int64_t step = std::max<std::int64_t>(1, perPage - 1);
  const std::int64_t selected = std::max<std::int64_t>(0, tableView_->selectedRow());
  const std::int64_t last = static_cast<std::int64_t>(rows.size()) - 1;
  const std::int64_t target = std::clamp<std::int64_t>(selected + pages * step, 0, last);
  if (target == selected) return;
  selectRow(target);
  keySeekTarget.reset();
  seekPlayerExactly(rows[static_cast<std::size_t>(target)].start);
}

// ---- The playhead ----

void Editor::syncPlayhead(double seconds) {
  const bool playing = player_ && player_->rate() != 0;
  updatePlayButtonIcon(playing);
  timeLabel->stringValue = clockText(seconds) + " / " + clockText(std::isfinite(duration) ? duration : 0);
  // Paused, the speed shown is the one play will resume with.
  const double speed = playing ? std::fabs(static_cast<double>(player_->rate())) : static_cast<double>(forwardShuttle);
  rateLabel->stringValue = formatString("%g×", {speed});
  if (services.platform.mainQueue.now().timeIntervalSince(lastSliderDragAt) > SLIDER_HOLD_SECONDS)
    slider->setDoubleValue(seconds);
}

void Editor::playheadTick(double seconds) {
  if (!mediaReady && player_ && player_->isReadyToPlay()) {
    mediaReady = true;
    loadingSpinner->stopAnimation();
  }
  syncPlayhead(seconds);
  // One pass over the rows serves the overlay and the follow rule.
  const auto& rows = model_->rows();
  const auto row = transportRowAt(rows, seconds);
  overlayLabel->stringValue = transportOverlayText(rows, row);
  overlayLabel->hidden = overlayLabel->stringValue.empty();

  // Follow: the row under the playhead becomes the selection, unless the
  // user is editing, has scrolled away, or keyboard seeks are in flight.
  if (!row || *row == highlightedRow || editingRow_ >= 0 || followSuspended || pendingKeySeeks != 0) return;
  // Named first, so the selection handler takes the change as the editor's
  // own and does not seek.
  highlightedRow = *row;
  programmaticScroll = true;
  tableView_->selectRowIndexes({*row}, false);
  tableView_->scrollRowToVisible(*row);
  programmaticScroll = false;
}

void Editor::refreshOverlay() {
  if (!player_) return;
  const auto& rows = model_->rows();
  overlayLabel->stringValue = transportOverlayText(rows, transportRowAt(rows, player_->currentTime()));
  overlayLabel->hidden = overlayLabel->stringValue.empty();
}

void Editor::jumpToPreviousSubtitle() {
  if (!player_) return;
  const double t = player_->currentTime();
  const auto& rows = model_->rows();
  std::optional<std::int64_t> target;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].start < t - PREVIOUS_SUBTITLE_MARGIN) target = static_cast<std::int64_t>(i);
  if (!target) return;
  selectRow(*target);
  seekPlayerExactly(rows[static_cast<std::size_t>(*target)].start);
}

void Editor::jumpToNextSubtitle() {
  if (!player_) return;
  const double t = player_->currentTime();
  const auto& rows = model_->rows();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].start > t + NEXT_SUBTITLE_MARGIN) {
      selectRow(static_cast<std::int64_t>(i));
      seekPlayerExactly(rows[i].start);
      return;
    }
}

// ---- Transport bar, preview click, follow ----

void Editor::previewClicked() {
  focus(tableView_.get());
  if (!model_->rows().empty() && tableView_->numberOfSelectedRows() == 0) selectRow(0);
}

void Editor::sliderMoved() {
  lastSliderDragAt = services.platform.mainQueue.now();
  seekPlayerExactly(slider->doubleValue());
  services.platform.mainQueue.async([weak = weakSelf()] {
    auto self = weak.lock();
    if (!self) return;
    self->focus(self->tableView_.get());
    if (!self->model_->rows().empty() && self->tableView_->numberOfSelectedRows() == 0) self->selectRow(0);
  });
}

void Editor::toggleMute() {
  if (player_) player_->setMuted(!player_->isMuted());
  updateMuteButtonIcon();
}

void Editor::scrollChanged() {
  // Only the user's scroll during playback takes the table away from the
  // playhead; scrolling while paused never does.
  if (programmaticScroll || !player_ || player_->rate() == 0 || followSuspended) return;
  followSuspended = true;
  followPill->hidden = false;
}

void Editor::resumeFollow() {
  followSuspended = false;
  followPill->hidden = true;
  const double t = player_ ? player_->currentTime() : 0;
  if (auto row = transportRowAt(model_->rows(), t)) {
    programmaticScroll = true;
    tableView_->scrollRowToVisible(*row);
    programmaticScroll = false;
  }
}

}  // namespace quillomark::extension
