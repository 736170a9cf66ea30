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
  const std::shared_ptr<platform::GestureView>& previewView() const { return playerContainer_; }
  const std::shared_ptr<platform::TextField>& overlay() const { return overlayLabel_; }
  const std::shared_ptr<platform::ProgressIndicator>& spinner() const { return loadingSpinner_; }
  const std::shared_ptr<platform::View>& bar() const { return transportBar_; }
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
  std::shared_ptr<platform::PlayerLayer> playerLayer_;
  const std::shared_ptr<platform::GestureView> playerContainer_ = std::make_shared<platform::GestureView>();
  const std::shared_ptr<platform::TextField> overlayLabel_ = platform::TextField::wrappingLabel("");
  const std::shared_ptr<platform::ProgressIndicator> loadingSpinner_ = std::make_shared<platform::ProgressIndicator>();
  platform::Cancellable timeObserver_;
  double duration_ = 0;
  platform::Date lastSliderDragAt_ = platform::Date::distantPast();
  bool mediaReady_ = false;
  float forwardShuttle_ = 1.0f;
  const std::shared_ptr<platform::View> transportBar_ = std::make_shared<platform::View>();
  const std::shared_ptr<platform::Button> playButton_ = std::make_shared<platform::Button>();
  const std::shared_ptr<platform::TextField> timeLabel_ = platform::TextField::label("00:00.0 / 00:00.0");
  const std::shared_ptr<platform::TextField> rateLabel_ = platform::TextField::label("1×");
  const std::shared_ptr<platform::Slider> slider_ = std::make_shared<platform::Slider>();
  const std::shared_ptr<platform::Button> muteButton_ = std::make_shared<platform::Button>();
  double playerRatio_ = 0.4;
  platform::ConstraintRef playerHeightC_;
  std::optional<double> keySeekTarget_;
  std::int64_t pendingKeySeeks_ = 0;
};

}  // namespace quillomark::extension
