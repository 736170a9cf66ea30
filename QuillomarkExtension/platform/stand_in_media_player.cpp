/*
 * Simulates a player's timeline from an anchor: the playhead stood at anchorPosition_ at
 * anchorDate_ and has moved at rate_ since then, as measured by the main queue's clock. setRate
 * rebases the anchor before changing rate, and a seek moves the anchor when its queued completion
 * runs. Readiness and duration loading also arrive through the queue. The factory works out each
 * item's length and records the items and the last player it made.
 */
#include "platform/stand_in_media_player.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillomark::platform {

namespace {

// Exact seeks are media times of this timescale.
constexpr double SEEK_TIMESCALE = 600;

}  // namespace

std::shared_ptr<StandInMediaPlayer> StandInMediaPlayer::create(MainQueue& queue, PlayerItem item, double length,
                                                               Capabilities capabilities) {
  // The constructor is private, so the player is built with new rather than make_shared. The weak
  // capture lets the player be freed before the queue runs the block.
  std::shared_ptr<StandInMediaPlayer> player(new StandInMediaPlayer(queue, std::move(item), length, capabilities));
  // The item becomes ready to play on the next turn of the main queue.
  queue.async([weak = std::weak_ptr<StandInMediaPlayer>(player)] {
    if (auto self = weak.lock()) self->ready_ = true;
  });
  return player;
}

StandInMediaPlayer::StandInMediaPlayer(MainQueue& queue, PlayerItem item, double length, Capabilities capabilities)
    : queue_(queue), item_(std::move(item)), length_(length), capabilities_(capabilities), anchorDate_(queue.now()) {}

// The result is never below 0, and it is capped at the length only when the length is finite. With
// length 10, -1 gives 0 and 12 gives 10; with a NaN length, 12 stays 12.
double StandInMediaPlayer::clamped(double seconds) const {
  seconds = std::max(0.0, seconds);
  if (std::isfinite(length_)) seconds = std::min(seconds, std::max(0.0, length_));
  return seconds;
}

// For example, an anchor of 3 s at rate 2 with 1.5 s elapsed gives 6 s, which is then clamped.
double StandInMediaPlayer::currentTime() const {
  const double elapsed = queue_.now().timeIntervalSince(anchorDate_);
  return clamped(anchorPosition_ + static_cast<double>(rate_) * elapsed);
}

// rate_ stays set past either end, and only this getter reports 0. With length 10, anchored at 9 s
// at rate 1, after 2 s currentTime() is 10, so rate() returns 0.
float StandInMediaPlayer::rate() const {
  if (rate_ == 0) return 0;
  // Played into either end: the player has paused there.
  const double t = currentTime();
  if (rate_ > 0 && std::isfinite(length_) && t >= length_) return 0;
  if (rate_ < 0 && t <= 0) return 0;
  return rate_;
}

void StandInMediaPlayer::rebase() {
  anchorPosition_ = currentTime();
  anchorDate_ = queue_.now();
}

// Rebasing first keeps the time already played at the old rate. A non-finite rate stops playback.
void StandInMediaPlayer::setRate(float rate) {
  rebase();
  rate_ = std::isfinite(rate) ? rate : 0;
}

void StandInMediaPlayer::seekExact(double seconds, std::function<void(bool)> completion) {
  // The target is rounded to 1/600 s, and a non-finite time seeks to 0. For example, 1.2345 s
  // becomes round(740.7) = 741 units, which is 1.235 s.
  const double target = std::isfinite(seconds) ? std::nearbyint(seconds * SEEK_TIMESCALE) / SEEK_TIMESCALE : 0;
  requestedSeeks_.push_back(target);
  // Each seek takes a new generation. Only the completion whose generation is still the latest
  // moves the playhead and reports true; every older completion reports false and leaves the
  // playhead alone.
  const std::uint64_t generation = ++seekGeneration_;
  ++pendingSeeks_;
  queue_.async([weak = weak_from_this(), generation, target, completion = std::move(completion)] {
    auto self = weak.lock();
    if (!self) return;
    --self->pendingSeeks_;
    const bool finished = generation == self->seekGeneration_;
    if (finished) {
      self->anchorPosition_ = self->clamped(target);
      self->anchorDate_ = self->queue_.now();
    }
    if (completion) completion(finished);
  });
}

// The duration is known only once a loadItemDuration completion has run.
std::optional<double> StandInMediaPlayer::itemDuration() const {
  if (!lengthLoaded_ || !std::isfinite(length_)) return std::nullopt;
  return length_;
}

void StandInMediaPlayer::loadItemDuration(std::function<void(double)> completion) {
  queue_.async([weak = weak_from_this(), completion = std::move(completion)] {
    auto self = weak.lock();
    if (!self) return;
    self->lengthLoaded_ = true;
    if (completion) completion(self->length_);
  });
}

Cancellable StandInMediaPlayer::addPeriodicTimeObserver(double interval, std::function<void(double)> block) {
  // The timer holds the player weakly and calls the block with the current time. Cancelling the
  // returned Cancellable invalidates the timer.
  auto timer = queue_.scheduleTimer(interval, true, [weak = weak_from_this(), block = std::move(block)] {
    if (auto self = weak.lock()) block(self->currentTime());
  });
  return Cancellable([timer] { timer->invalidate(); });
}

std::shared_ptr<MediaPlayer> StandInPlayerFactory::makePlayer(const PlayerItem& item) {
  // NaN stands for an unknown length when neither a composition nor the probe gives one.
  double length = std::numeric_limits<double>::quiet_NaN();
  if (item.composition) {
    length = item.composition->durationSeconds();
  } else if (item.file) {
    if (auto info = probe_.probe(*item.file)) length = info->duration;
  }
  items.push_back(item);
  auto player = StandInMediaPlayer::create(queue_, item, length, capabilities);
  lastPlayer = player;
  return player;
}

}  // namespace quillomark::platform
