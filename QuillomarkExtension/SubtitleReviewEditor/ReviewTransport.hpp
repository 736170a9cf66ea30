#pragma once
// The preview and the transport: the player over the review's media (or a
// one-line notice when nothing can be previewed), the subtitle under the
// playhead over the picture, play and pause, the J/K/L shuttle, keyboard
// seeks that add up while they are in flight, jumps to rows with their
// seek, the playhead tick that keeps display, overlay and selection in
// step, the transport bar (buttons, time, speed, slider, mute) and the
// preview's height.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "SubtitleReviewEditor/SubtitleReviewModel.hpp"
#include "platform/click_gesture.hpp"
#include "platform/controls.hpp"
#include "platform/layout_pass.hpp"
#include "platform/main_queue.hpp"
#include "platform/media_player.hpp"
#include "platform/published.hpp"

namespace quillomark::extension {

class SubtitleReviewEditorView;

// The preview heights the size button cycles through, as fractions of the
// editor's height.
inline constexpr double PREVIEW_RATIOS[] = {0.40, 0.55, 0.70};

// The first row with start <= t < end.
std::optional<std::int64_t> transportRowAt(const std::vector<SubtitleReviewModel::Row>& rows, double t);

class ReviewTransport {
 public:
  explicit ReviewTransport(SubtitleReviewEditorView& editor) : editor_(editor) {}
  ~ReviewTransport();

  // Building: the preview area and the bar, the stored preview size, the
  // preview's height constraint, then the player (or the notice).
  void buildPreviewArea();
  void buildTransportBar();
  void loadPlayerRatio();
  platform::ConstraintRef makePlayerHeightConstraint();
  void setUpPlayer();
  // The views the editor lays out.
  const std::shared_ptr<platform::GestureView>& previewView() const { return playerContainer; }
  const std::shared_ptr<platform::TextField>& overlay() const { return overlayLabel; }
  const std::shared_ptr<platform::ProgressIndicator>& spinner() const { return loadingSpinner; }
  const std::shared_ptr<platform::View>& bar() const { return transportBar; }
  // Keeps the video layer sized to the preview.
  void layoutVideo();

  const std::shared_ptr<platform::MediaPlayer>& player() const { return player_; }
  double currentTime() const { return player_ ? player_->currentTime() : 0; }
  bool isPlaying() const { return player_ && player_->rate() != 0; }
  void pause();
  // An exact seek, when there is a player, to `seconds` (0 when negative).
  void seekExactly(double seconds) const;

  void togglePlayback();
  void shuttleReverse();
  void shuttleStop();
  void shuttleForward();
  void seekBy(double seconds);
  void jumpToEdge(bool first);
  void jumpToOutlier(bool forward);
  void pageMove(std::int64_t pages);
  void jumpToPreviousSubtitle();
  void jumpToNextSubtitle();
  void syncPlayhead(double seconds);
  void playheadTick(double seconds);
  void refreshOverlay();
  void previewClicked();
  void sliderMoved();
  void toggleMute();
  void cyclePreview();

 private:
  friend struct ReviewEditorTestAccess;
  void showNoMediaNotice();
  void previewDurationDidLoad(double seconds);
  void keySeekDidFinish();
  void updatePlayButtonIcon(bool playing);
  void updateMuteButtonIcon();

  SubtitleReviewEditorView& editor_;
  std::shared_ptr<platform::MediaPlayer> player_;
  std::shared_ptr<platform::PlayerLayer> playerLayer;
  const std::shared_ptr<platform::GestureView> playerContainer = std::make_shared<platform::GestureView>();
  const std::shared_ptr<platform::TextField> overlayLabel = platform::TextField::wrappingLabel("");
  const std::shared_ptr<platform::ProgressIndicator> loadingSpinner = std::make_shared<platform::ProgressIndicator>();
  platform::Cancellable timeObserver;
  double duration = 0;
  platform::Date lastSliderDragAt = platform::Date::distantPast();
  bool mediaReady = false;
  float forwardShuttle = 1.0f;
  const std::shared_ptr<platform::View> transportBar = std::make_shared<platform::View>();
  const std::shared_ptr<platform::Button> playButton = std::make_shared<platform::Button>();
  const std::shared_ptr<platform::TextField> timeLabel = platform::TextField::label("00:00.0 / 00:00.0");
  const std::shared_ptr<platform::TextField> rateLabel = platform::TextField::label("1×");
  const std::shared_ptr<platform::Slider> slider = std::make_shared<platform::Slider>();
  const std::shared_ptr<platform::Button> muteButton = std::make_shared<platform::Button>();
  double playerRatio = 0.4;
  platform::ConstraintRef playerHeightC;
  std::optional<double> keySeekTarget;
  std::int64_t pendingKeySeeks = 0;
};

}  // namespace quillomark::extension
