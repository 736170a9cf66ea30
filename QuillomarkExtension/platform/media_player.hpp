#pragma once
// The preview player as the review editor drives it: time, rate, mute and
// exact seeks whose completion arrives later on the main queue. The
// editor holds an optional player; a media stand-in implements it.
#include <functional>

#include "platform/geometry.hpp"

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
  // main queue with whether the seek finished.
  virtual void seekExact(double seconds, std::function<void(bool finished)> completion = {}) = 0;
};

// The layer that shows the player's video inside its host view.
struct PlayerLayer {
  Rect frame;
};

}  // namespace quillomark::platform
