#pragma once
// The preview player as the review editor drives it: time, rate, mute and
// exact seeks whose completion arrives later on the main queue, what its
// current item can do, the item's length loaded in the background, and a
// periodic time observer. The editor holds an optional player, made by a
// MediaPlayerFactory from a PlayerItem (a file or a composition).
//
//   auto player = factory.makePlayer(PlayerItem::forFile("/a.mov"), queue);
//   player->loadItemDuration([](double seconds) { ... });   // later, on the main queue
//   Cancellable c = player->addPeriodicTimeObserver(0.1, [](double t) { ... });
//   player->setRate(2);                                      // play at 2x
//   player->seekExact(12.5, [](bool finished) { ... });
//
// The capability queries have answers of their own by default, so a test
// double needs only the first group.
#include <functional>
#include <memory>
#include <optional>

#include "platform/composition_plan.hpp"
#include "platform/geometry.hpp"
#include "platform/main_queue.hpp"
#include "platform/published.hpp"

namespace quillomark::platform {

class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;

  // The playhead, in seconds.
  virtual double currentTime() const = 0;
  // 0 while paused; negative while playing backwards.
  virtual float rate() const = 0;
  virtual void setRate(float rate) = 0;
  virtual void pause() = 0;
  virtual bool isMuted() const = 0;
  virtual void setMuted(bool muted) = 0;
  // A seek to `seconds` as a media time of timescale 600 with zero
  // tolerance before and after; `completion` (when given) runs later on the
  // main queue with whether the seek finished (false: a later seek took
  // its place).
  virtual void seekExact(double seconds, std::function<void(bool finished)> completion = {}) = 0;

  // ---- The current item ----
  virtual bool hasCurrentItem() const { return true; }
  // The item's length once known and a number; nothing before or else.
  virtual std::optional<double> itemDuration() const { return std::nullopt; }
  // The item's status has become ready to play.
  virtual bool isReadyToPlay() const { return true; }
  virtual bool canPlayReverse() const { return true; }
  virtual bool canPlayFastReverse() const { return true; }
  virtual bool canPlayFastForward() const { return true; }
  // Loads the item's length ("duration") in the background; `completion`
  // receives it in seconds (not finite when unknown), on any queue.
  virtual void loadItemDuration(std::function<void(double seconds)> completion) { (void)completion; }
  // Calls `block` with the current time every `interval` seconds on the
  // main queue for as long as the returned token lives.
  virtual Cancellable addPeriodicTimeObserver(double interval, std::function<void(double seconds)> block) {
    (void)interval;
    (void)block;
    return {};
  }
};

// Makes the players: the host's and the tests' are the stand-in
// (StandInPlayerFactory).
class MediaPlayerFactory {
 public:
  virtual ~MediaPlayerFactory() = default;
  // A paused player at 0 on `item`, whose action at the item's end is to
  // pause.
  virtual std::shared_ptr<MediaPlayer> makePlayer(const PlayerItem& item) = 0;
};

// The layer that shows the player's video inside its host view.
struct PlayerLayer {
  Rect frame;
  std::weak_ptr<MediaPlayer> player;
  // The picture keeps its aspect ratio inside the frame.
  bool resizeAspect = true;
};

}  // namespace quillomark::platform
