// Playback and the transport: the preview player's set-up, play and
// pause, the J/K/L shuttle, keyboard seeks that add up while they are in
// flight, jumps to rows, the playhead tick that keeps the display, the
// overlay and the selection in step, the transport bar's buttons and
// slider, and the preview's size.
#include "SubtitleReviewEditor/ReviewTransport.hpp"

#include <algorithm>
#include <cmath>

#include "Env.hpp"
#include "SubtitleReviewEditor/PreviewComposition.hpp"
#include "SubtitleReviewEditor/ReviewEditorKeys.hpp"
#include "SubtitleReviewEditor/ReviewEditorWidgets.hpp"
#include "SubtitleReviewEditor/ReviewTime.hpp"
#include "SubtitleReviewEditor/SubtitleReviewEditorView.hpp"
#include "platform/format.hpp"
#include "platform/layout_engine.hpp"
#include "platform/stack_view.hpp"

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
// A subtitle that starts right at the playhead, within this margin, is not taken as the next one.
constexpr double NEXT_SUBTITLE_MARGIN = 0.05;
// The slider is left where the user put it for this long.
constexpr double SLIDER_HOLD_SECONDS = 0.3;
// Rows per page are counted with this height; without a scroll view this
// much table is taken as visible.
constexpr double PAGE_ROW_HEIGHT = 44;
// With this default, 400 / 44 gives 9 rows per page.
constexpr double PAGE_DEFAULT_VISIBLE_HEIGHT = 400;

// The tolerance lets stored doubles match 0.40, 0.55 and 0.70 despite rounding.
bool nearRatio(double a, double b) { return std::fabs(a - b) <= 0.01; }

// What the overlay shows for the row under the playhead: its text with one
// blank on each side, or nothing in a gap.
std::string transportOverlayText(const std::vector<SubtitleReviewModel::Row>& rows, std::optional<std::int64_t> row) {
  // `row` is an index that transportRowAt produced for this same vector.
  return row ? " " + rows[static_cast<std::size_t>(*row)].text + " " : std::string();
}

}  // namespace

// Scans rows in order for the first half-open [start, end) that holds t, so where rows overlap the
// earlier one wins; a gap or an empty list gives nullopt.
std::optional<std::int64_t> transportRowAt(const std::vector<SubtitleReviewModel::Row>& rows, double t) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].start <= t && t < rows[i].end) return static_cast<std::int64_t>(i);
  return std::nullopt;
}

// The time observer is cancelled first so it starts no more ticks; without media player_ is null
// and there is nothing to stop.
ReviewTransport::~ReviewTransport() {
  if (player_) timeObserver_.cancel();
  if (player_) player_->pause();
}

void ReviewTransport::pause() {
  if (player_) player_->pause();
}

void ReviewTransport::layoutVideo() {
  if (playerLayer_) playerLayer_->frame = playerContainer_->bounds();
}

ConstraintRef ReviewTransport::makePlayerHeightConstraint() {
  // The height is the editor's height times the ratio (0.55 × 800 gives 440). Priority 750 lets
  // required constraints win. The constraint is kept so cyclePreview can replace it.
  playerHeightC_ = withPriority(playerContainer_->heightAnchor().equalTo(editor_.heightAnchor(), playerRatio_, 0), 750);
  return playerHeightC_;
}

void ReviewTransport::setUpPlayer() {
  MediaPlayerFactory* players = editor_.services_.platform.mediaPlayers;
  // Without a player factory or a usable item only the notice is shown, and player_ stays null;
  // every other method checks for that.
  auto item = players ? choosePreviewItem(*editor_.model_, editor_.services_.platform.mediaProbe) : std::nullopt;
  if (!item) {
    showNoMediaNotice();
    return;
  }
  loadingSpinner_->startAnimation();
  item->audioTimePitchAlgorithm = "timeDomain";
  player_ = players->makePlayer(*item);
  playerLayer_ = std::make_shared<PlayerLayer>();
  playerLayer_->player = player_;
  playerLayer_->resizeAspect = true;
  playerLayer_->frame = playerContainer_->bounds();

  // The callbacks hold the editor weakly, so they do not keep it alive and do nothing once it is
  // gone.
  auto weak = editor_.weakSelf();
  MainQueue* queue = &editor_.services_.platform.mainQueue;
  // The length may arrive on any queue; the editor takes it on the main one.
  player_->loadItemDuration([weak, queue](double seconds) {
    queue->async([weak, seconds] {
      if (auto self = weak.lock()) self->transport_.previewDurationDidLoad(seconds);
    });
  });
  // Each tick, every 0.1 s of playback, feeds playheadTick with the player's time.
  timeObserver_ = player_->addPeriodicTimeObserver(PLAYHEAD_TICK_SECONDS, [weak](double seconds) {
    if (auto self = weak.lock()) self->transport_.playheadTick(seconds);
  });
}

// When the symbol image is unavailable, a plain text title stands in for it.
void ReviewTransport::updatePlayButtonIcon(bool playing) {
  if (auto image =
          editor_.services_.platform.symbols.image(playing ? "pause.fill" : "play.fill", 15, FontWeight::semibold)) {
    playButton_->image = image;
    playButton_->imagePosition = ImagePosition::imageOnly;
    playButton_->contentTintColor = Color::named(SystemColor::white);
    playButton_->title = "";
  } else {
    playButton_->image.reset();
    playButton_->title = playing ? "II" : ">";
  }
}

void ReviewTransport::updateMuteButtonIcon() {
  // With no player the button shows the unmuted state.
  const bool muted = player_ && player_->isMuted();
  if (auto image = editor_.services_.platform.symbols.image(muted ? "speaker.slash.fill" : "speaker.wave.2.fill", 13,
                                                            FontWeight::medium)) {
    muteButton_->image = image;
    muteButton_->imagePosition = ImagePosition::imageOnly;
    muteButton_->contentTintColor = muted ? Color::tertiaryLabelColor() : Color::named(SystemColor::white);
    muteButton_->title = "";
  } else {
    muteButton_->image.reset();
    muteButton_->title = muted ? "무음" : "소리";
  }
}

void ReviewTransport::togglePlayback() {
  if (!player_) {
    editor_.beep();
    return;
  }
  // Space resumes at the last forward shuttle speed until K resets it.
  if (player_->rate() != 0) player_->pause();
  else player_->setRate(forwardShuttle_);
}

void ReviewTransport::shuttleReverse() {
  if (!player_ || !player_->hasCurrentItem() || !player_->canPlayReverse()) {
    editor_.beep();
    return;
  }
  // Doubling only applies while already going backwards. Example: -1 gives -2 and -2 gives -4; at
  // -4 the test fails and the rate goes back to -1, as it does from pause or forward play.
  const float current = player_->rate();
  float next = -1;
  if (current < 0 && current > -4) next = current * 2;  // -1 -> -2 -> -4, then back to -1
  // Without fast reverse the rate stays at -1. forwardShuttle_ is left alone, so Space afterwards
  // resumes forward at the last forward speed.
  if (std::fabs(next) > 1 && !player_->canPlayFastReverse()) next = -1;
  player_->setRate(next);
}

void ReviewTransport::shuttleStop() {
  if (player_) player_->pause();
  forwardShuttle_ = 1.0f;
  // The display is refreshed at once instead of waiting for the next tick.
  syncPlayhead(player_ ? player_->currentTime() : 0);
}

void ReviewTransport::shuttleForward() {
  if (!player_ || !player_->hasCurrentItem()) {
    editor_.beep();
    return;
  }
  const float current = player_->rate();
  float next = 1;
  // 1 gives 2, and 2 gives 4 only when fast forward is possible; otherwise, and from 4, the rate
  // resets to 1. From pause or reverse play it starts at 1.
  if (current > 0 && current < 4) {
    const float candidate = current * 2;
    if (candidate <= 2 || player_->canPlayFastForward()) next = candidate;
  }
  // Remembered so that Space resumes at this speed.
  forwardShuttle_ = next;
  player_->setRate(next);
}

void ReviewTransport::seekBy(double seconds) {
  if (!player_) return;
  // Presses in quick succession add up from the last requested target,
  // not from a playhead that has not caught up yet.
  const double base = keySeekTarget_ ? *keySeekTarget_ : player_->currentTime();
  double target = base + seconds;
  // The negated test also turns NaN into 0.
  if (!(target >= 0)) target = 0;
  // The length caps the target only when it is known and finite.
  if (auto length = player_->itemDuration(); length && std::isfinite(*length) && *length < target) target = *length;
  keySeekTarget_ = target;
  // Each seek raises the count and keySeekDidFinish lowers it; while it is above zero the target
  // keeps adding up and playheadTick leaves the selection alone.
  ++pendingKeySeeks_;
  MainQueue* queue = &editor_.services_.platform.mainQueue;
  // The completion can arrive on any queue, so the count is lowered on the main queue.
  player_->seekExact(target, [weak = editor_.weakSelf(), queue](bool) {
    queue->async([weak] {
      if (auto self = weak.lock()) self->transport_.keySeekDidFinish();
    });
  });

  const auto& rows = editor_.model_->rows();
  std::optional<std::int64_t> row = transportRowAt(rows, target);
  // In a gap the selection goes to the first row, in row order, that starts more than 0.05 s after
  // the target. Example: target 10.0 skips a row at 10.03 and picks one at 12. If no row
  // qualifies, the selection stays.
  if (!row)
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].start > target + SEEK_NEXT_ROW_MARGIN) {
        row = static_cast<std::int64_t>(i);
        break;
      }
  if (row) editor_.selectRow(*row);
}

void ReviewTransport::keySeekDidFinish() {
  --pendingKeySeeks_;
  // Once the last seek lands, the target is dropped so the next press starts from the real
  // playhead; the reset to 0 keeps the count from going negative.
  if (pendingKeySeeks_ <= 0) {
    pendingKeySeeks_ = 0;
    keySeekTarget_.reset();
  }
}

void ReviewTransport::jumpToEdge(bool first) {
  const auto& rows = editor_.model_->rows();
  if (rows.empty()) return;
  const std::int64_t row = first ? 0 : static_cast<std::int64_t>(rows.size()) - 1;
  editor_.selectRow(row);
  // Dropping the target makes a later arrow press count from the new position.
  keySeekTarget_.reset();
  seekExactly(rows[static_cast<std::size_t>(row)].start);
}

void ReviewTransport::jumpToOutlier(bool forward) {
  std::vector<std::int64_t> outliers;
  // Collected in row order, so the list is sorted for the binary searches below.
  for (std::size_t i = 0; i < editor_.model_->rows().size(); ++i)
    if (editor_.model_->outlierKind(static_cast<std::int64_t>(i)) != OutlierKind::none)
      outliers.push_back(static_cast<std::int64_t>(i));
  if (outliers.empty()) {
    editor_.beep();
    return;
  }
  // With nothing selected this is -1, so forward finds the first outlier and backward wraps round
  // to the last.
  const std::int64_t reference = editor_.tableView()->selectedRow();
  std::int64_t target;
  if (forward) {
    // upper_bound passes over the selected row even when it is an outlier itself; past the last
    // one, the search wraps to the first.
    auto it = std::upper_bound(outliers.begin(), outliers.end(), reference);
    target = it != outliers.end() ? *it : outliers.front();
  } else {
    auto it = std::lower_bound(outliers.begin(), outliers.end(), reference);
    target = it != outliers.begin() ? *std::prev(it) : outliers.back();
  }
  editor_.selectRow(target);
  editor_.centerRow(target);
  keySeekTarget_.reset();
  seekExactly(editor_.model_->rows()[static_cast<std::size_t>(target)].start);
}

void ReviewTransport::pageMove(std::int64_t pages) {
  const auto& rows = editor_.model_->rows();
  if (rows.empty()) return;
  double visible = PAGE_DEFAULT_VISIBLE_HEIGHT;
  if (ScrollView* scroll = editor_.tableView()->enclosingScrollView())
    visible = scroll->contentView()->bounds().size.height;
  const auto perPage = static_cast<std::int64_t>(visible / PAGE_ROW_HEIGHT);
  // One row less than a page keeps a row of context. Example: 400 high gives 9 per page and a step
  // of 8.
  const std::int64_t step = std::max<std::int64_t>(1, perPage - 1);
  // No selection (-1) counts as row 0.
  const std::int64_t selected = std::max<std::int64_t>(0, editor_.tableView()->selectedRow());
  const std::int64_t last = static_cast<std::int64_t>(rows.size()) - 1;
  const std::int64_t target = std::clamp<std::int64_t>(selected + pages * step, 0, last);
  // A move clamped back to the same row neither selects nor seeks.
  if (target == selected) return;
  editor_.selectRow(target);
  keySeekTarget_.reset();
  seekExactly(rows[static_cast<std::size_t>(target)].start);
}

void ReviewTransport::syncPlayhead(double seconds) {
  const bool playing = player_ && player_->rate() != 0;
  updatePlayButtonIcon(playing);
  // A length not yet known, or not finite, shows as 0.
  timeLabel_->stringValue = clockText(seconds) + " / " + clockText(std::isfinite(duration_) ? duration_ : 0);
  // Paused, the speed shown is the one play will resume with.
  const double speed = playing ? std::fabs(static_cast<double>(player_->rate())) : static_cast<double>(forwardShuttle_);
  rateLabel_->stringValue = formatString("%g×", {speed});
  // For 0.3 s after a drag the slider stays where the user put it, so ticks from a playhead still
  // seeking do not pull it back.
  if (editor_.services_.platform.mainQueue.now().timeIntervalSince(lastSliderDragAt_) > SLIDER_HOLD_SECONDS)
    slider_->setDoubleValue(seconds);
}

void ReviewTransport::playheadTick(double seconds) {
  // The spinner stops on the first tick after the player is ready, and mediaReady_ makes that
  // happen once.
  if (!mediaReady_ && player_ && player_->isReadyToPlay()) {
    mediaReady_ = true;
    loadingSpinner_->stopAnimation();
  }
  syncPlayhead(seconds);
  // One pass over the rows serves the overlay and the follow rule.
  const auto& rows = editor_.model_->rows();
  const auto row = transportRowAt(rows, seconds);
  overlayLabel_->stringValue = transportOverlayText(rows, row);
  overlayLabel_->hidden = overlayLabel_->stringValue.empty();

  // Keyboard seeks in flight keep the selection they made.
  if (row && pendingKeySeeks_ == 0) editor_.table_.followPlayhead(*row);
}

// Recomputes the overlay from the player's current time without waiting for a tick.
void ReviewTransport::refreshOverlay() {
  if (!player_) return;
  const auto& rows = editor_.model_->rows();
  overlayLabel_->stringValue = transportOverlayText(rows, transportRowAt(rows, player_->currentTime()));
  overlayLabel_->hidden = overlayLabel_->stringValue.empty();
}

void ReviewTransport::jumpToPreviousSubtitle() {
  if (!player_) return;
  const double t = player_->currentTime();
  const auto& rows = editor_.model_->rows();
  std::optional<std::int64_t> target;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].start < t - PREVIOUS_SUBTITLE_MARGIN) target = static_cast<std::int64_t>(i);
  if (!target) return;
  editor_.selectRow(*target);
  seekExactly(rows[static_cast<std::size_t>(*target)].start);
}

void ReviewTransport::jumpToNextSubtitle() {
  if (!player_) return;
  const double t = player_->currentTime();
  const auto& rows = editor_.model_->rows();
  // The first row in index order that starts after the playhead plus the margin; if none does,
  // nothing happens.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].start > t + NEXT_SUBTITLE_MARGIN) {
      editor_.selectRow(static_cast<std::int64_t>(i));
      seekExactly(rows[i].start);
      return;
    }
}

void ReviewTransport::previewClicked() {
  // Focus goes to the table so the editor's keys reach it, and the first row is selected if
  // nothing is.
  editor_.focus(editor_.tableView().get());
  if (!editor_.model_->rows().empty() && editor_.tableView()->numberOfSelectedRows() == 0) editor_.selectRow(0);
}

void ReviewTransport::sliderMoved() {
  lastSliderDragAt_ = editor_.services_.platform.mainQueue.now();
  seekExactly(slider_->doubleValue());
  // The focus and selection change is queued until after the slider's action has run.
  editor_.services_.platform.mainQueue.async([weak = editor_.weakSelf()] {
    auto self = weak.lock();
    if (!self) return;
    self->focus(self->tableView().get());
    if (!self->model_->rows().empty() && self->tableView()->numberOfSelectedRows() == 0) self->selectRow(0);
  });
}

void ReviewTransport::toggleMute() {
  if (player_) player_->setMuted(!player_->isMuted());
  updateMuteButtonIcon();
}

void ReviewTransport::cyclePreview() {
  // The sizes cycle 0.40 to 0.55 to 0.70 and back to 0.40; any other value goes to 0.55.
  double next = 0.55;
  if (nearRatio(playerRatio_, 0.40)) next = 0.55;
  else if (nearRatio(playerRatio_, 0.55)) next = 0.70;
  else if (nearRatio(playerRatio_, 0.70)) next = 0.40;
  playerRatio_ = next;
  // Saved in the app group's defaults, where loadPlayerRatio reads it back.
  if (auto defaults = editor_.services_.platform.store.openSuite(Env::appGroupID))
    defaults->setDouble(ReviewEditorKey::playerRatio, playerRatio_);
  // The old constraint is switched off before the new one is added so the two do not compete.
  if (playerHeightC_) playerHeightC_->setActive(false);
  playerHeightC_ = withPriority(playerContainer_->heightAnchor().equalTo(editor_.heightAnchor(), playerRatio_, 0), 750);
  playerHeightC_->setActive(true);
  // Layout runs now so the player layer's frame takes the container's new bounds.
  layoutSubtreeIfNeeded(editor_);
  if (playerLayer_) playerLayer_->frame = playerContainer_->bounds();
  // The cast truncates the ratio to a whole percentage.
  const auto percent = static_cast<int>(playerRatio_ * 100);
  editor_.showNotice(formatString(
      editor_.localized("ext.subtitleReview.previewSize.notice", "프리뷰 %d%%", "preview size notice"), {percent}));
}

void ReviewTransport::loadPlayerRatio() {
  auto defaults = editor_.services_.platform.store.openSuite(Env::appGroupID);
  // A missing suite or key reads as 0, which matches no ratio, so playerRatio_ keeps its initial
  // value.
  const double stored = defaults ? defaults->doubleForKey(ReviewEditorKey::playerRatio) : 0;
  for (double ratio : PREVIEW_RATIOS)
    if (nearRatio(stored, ratio)) playerRatio_ = stored;
}

void ReviewTransport::seekExactly(double seconds) const {
  // Negative times clamp to 0. No completion is passed, so this seek is not counted as a key seek.
  if (player_) player_->seekExact(std::max(0.0, seconds));
}

void ReviewTransport::showNoMediaNotice() {
  auto label = TextField::label(editor_.localized("ext.subtitleReview.noMedia",
                                                  "프리뷰 사용 불가 — 텍스트 검수는 가능합니다", "no media notice"));
  label->font = Font::system(11);
  label->textColor = Color::secondaryLabelColor();
  label->translatesAutoresizingMaskIntoConstraints = false;
  playerContainer_->addSubview(label);
  LayoutConstraint::activate({
      label->centerXAnchor().equalTo(playerContainer_->centerXAnchor()),
      label->centerYAnchor().equalTo(playerContainer_->centerYAnchor()),
  });
  // The preview collapses to the notice's line, the transport goes away.
  // Height constraints with the view as first item, wherever installed (a
  // constant height sits on the view itself).
  const auto heightOf = [](const View& item) {
    std::vector<ConstraintRef> found;
    for (const ConstraintRef& c : item.constraintsAffecting(LayoutAttribute::height))
      if (c->firstItem.lock().get() == &item && c->firstAttribute == LayoutAttribute::height) found.push_back(c);
    return found;
  };
  // Every height constraint of the container, the ratio one included, gives way to a fixed height
  // of 30.
  LayoutConstraint::deactivate(heightOf(*playerContainer_));
  playerContainer_->heightAnchor().equalToConstant(30)->setActive(true);
  transportBar_->hidden = true;
  // The hidden bar's height constants drop to 0 so it takes no space.
  for (const ConstraintRef& c : heightOf(*transportBar_)) c->constant = 0;
  overlayLabel_->hidden = true;
}

void ReviewTransport::previewDurationDidLoad(double seconds) {
  duration_ = seconds;
  // The slider's range changes only for a positive, finite length; syncPlayhead(0) then shows the
  // new total.
  if (std::isfinite(seconds) && seconds > 0) slider_->maxValue = seconds;
  syncPlayhead(0);
}

void ReviewTransport::buildPreviewArea() {
  playerContainer_->wantsLayer = true;
  playerContainer_->layer.backgroundColor = Color::named(SystemColor::black);
  auto click = std::make_shared<ClickGestureRecognizer>();
  // A click on the preview runs previewClicked.
  click->setAction("previewClicked", editor_.action(&Editor::previewClicked));
  playerContainer_->addGestureRecognizer(click);

  overlayLabel_->font = Font::boldSystem(15);
  overlayLabel_->textColor = REVIEW_WHITE;
  overlayLabel_->alignment = TextAlignment::center;
  overlayLabel_->backgroundColor = Color::named(SystemColor::black).withAlpha(0.55);
  overlayLabel_->drawsBackground = true;
  overlayLabel_->bezeled = false;
  overlayLabel_->editable = false;
  overlayLabel_->selectable = false;
  overlayLabel_->maximumNumberOfLines = 2;
  overlayLabel_->translatesAutoresizingMaskIntoConstraints = false;

  loadingSpinner_->style = ProgressIndicatorStyle::spinning;
  loadingSpinner_->controlSize = ControlSize::regular;
  loadingSpinner_->displayedWhenStopped = false;
  loadingSpinner_->translatesAutoresizingMaskIntoConstraints = false;
}

void ReviewTransport::buildTransportBar() {
  transportBar_->wantsLayer = true;
  transportBar_->layer.backgroundColor = Color::white(0.13);
  reviewSeparatorLine(*transportBar_);

  auto previous =
      editor_.makeSymbolButton("backward.end.fill", 14, "|<", "prevSubtitle", &Editor::jumpToPreviousSubtitle);
  playButton_->bezelStyle = BezelStyle::regularSquare;
  playButton_->bordered = false;
  playButton_->setAction("togglePlayClicked", editor_.action(&Editor::togglePlayClicked));
  // The bar starts with the play icon because nothing is playing yet.
  updatePlayButtonIcon(false);
  auto next = editor_.makeSymbolButton("forward.end.fill", 14, ">|", "nextSubtitle", &Editor::jumpToNextSubtitle);

  timeLabel_->font = Font::monospacedDigitSystem(11);
  timeLabel_->textColor = Color::secondaryLabelColor();
  rateLabel_->font = Font::monospacedDigitSystem(11, FontWeight::semibold);
  rateLabel_->textColor = Color::rgb(0.55, 0.62, 1, 1);
  rateLabel_->toolTip = editor_.localized("ext.subtitleReview.rate.tooltip", "L 연타로 배속 (FCP 문법)");

  slider_->minValue = 0;
  slider_->maxValue = 1;
  slider_->setDoubleValue(0);
  slider_->continuous = true;
  slider_->setAction("sliderMoved", editor_.action(&Editor::sliderMoved));

  muteButton_->bezelStyle = BezelStyle::regularSquare;
  muteButton_->bordered = false;
  muteButton_->setAction("toggleMute", editor_.action(&Editor::toggleMute));
  updateMuteButtonIcon();

  auto previewSize = editor_.makeSymbolButton("rectangle.expand.vertical", 13, "◱", "cyclePreviewClicked",
                                              &Editor::cyclePreviewClicked);
  previewSize->toolTip = editor_.localized("ext.subtitleReview.previewSize.tooltip", "프리뷰 크기 (P)");
  auto exportButton =
      editor_.makeSymbolButton("square.and.arrow.down", 13, "SRT", "exportSRTClicked", &Editor::exportSRTClicked);
  exportButton->toolTip = editor_.localized("ext.subtitleReview.srt.tooltip", "SRT 로 내보내기");
  auto search = editor_.makeSymbolButton("magnifyingglass", 13, "🔍", "toggleSearchBar", &Editor::toggleSearchBar);
  search->toolTip = "⌘F";
  // The string table gives these two their texts.
  auto repeat =
      reviewPushButton(editor_.localized("ext.subtitleReview.repeat.button"), ControlSize::regular, std::nullopt);
  repeat->setAction("addRepeatedSpeechMarkersClicked", editor_.action(&Editor::addRepeatedSpeechMarkersClicked));
  repeat->toolTip = editor_.localized("ext.subtitleReview.repeat.help");
  auto footer = reviewPushButton(editor_.localized("ext.subtitleReview.km.footer", "? 단축키"), ControlSize::small, 10);
  footer->setAction("helpClicked", editor_.action(&Editor::helpClicked));
  footer->toolTip = editor_.localized("ext.subtitleReview.km.button.tooltip", "전체 단축키 표 (? 키)");

  // The controls are laid out left to right in the order of this list.
  auto stack = StackView::horizontal(12);
  stack->translatesAutoresizingMaskIntoConstraints = false;
  for (const auto& v :
       std::vector<std::shared_ptr<View>>{previous, playButton_, next, timeLabel_, rateLabel_, slider_, muteButton_,
                                          previewSize, exportButton, search, repeat, footer})
    stack->addArrangedSubview(v);
  transportBar_->addSubview(stack);
}

}  // namespace quillomark::extension
