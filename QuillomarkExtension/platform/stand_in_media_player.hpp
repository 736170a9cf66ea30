#pragma once
// A player that plays no picture or sound but keeps time as a real one
// would, on the main queue's clock: the playhead moves by rate x elapsed
// time, stops at either end of the item, seeks land when their completion
// runs on the main queue (a newer seek cancels an older one), the item's
// length comes from the probe (a file) or the plan (a composition), and the
// periodic time observer is a repeating main queue timer. Under the manual
// clock of tests everything moves only when the test advances it.
//
//   TableMediaProbe probe;  probe.set("/a.mov", info);
//   StandInPlayerFactory players{queue, probe};
//   auto player = players.makePlayer(PlayerItem::forFile("/a.mov"));
//   player->setRate(1);  queue.advance(2.0);   // currentTime() == 2
#include <memory>
#include <vector>

#include "platform/main_queue.hpp"
#include "platform/media_player.hpp"
#include "platform/media_probe.hpp"

namespace quillomark::platform {

// What the stand-in's item can do (a real item may refuse fast or
// backward play).
struct StandInCapabilities {
  bool reverse = true;
  bool fastReverse = true;
  bool fastForward = true;
};

class StandInMediaPlayer : public MediaPlayer, public std::enable_shared_from_this<StandInMediaPlayer> {
 public:
  using Capabilities = StandInCapabilities;

  // `length` in seconds (not finite: unknown, and the playhead has no end).
  static std::shared_ptr<StandInMediaPlayer> create(MainQueue& queue, PlayerItem item, double length,
                                                    Capabilities capabilities = {});

  double currentTime() const override;
  float rate() const override;
  void setRate(float rate) override;
  void pause() override { setRate(0); }
  bool isMuted() const override { return muted_; }
  void setMuted(bool muted) override { muted_ = muted; }
  void seekExact(double seconds, std::function<void(bool finished)> completion = {}) override;

  bool hasCurrentItem() const override { return true; }
  std::optional<double> itemDuration() const override;
  bool isReadyToPlay() const override { return ready_; }
  bool canPlayReverse() const override { return capabilities_.reverse; }
  bool canPlayFastReverse() const override { return capabilities_.fastReverse; }
  bool canPlayFastForward() const override { return capabilities_.fastForward; }
  void loadItemDuration(std::function<void(double seconds)> completion) override;
  Cancellable addPeriodicTimeObserver(double interval, std::function<void(double seconds)> block) override;

  const PlayerItem& item() const { return item_; }
  double length() const { return length_; }
  // Every seek asked for, in seconds as rounded to the seek timescale.
  const std::vector<double>& requestedSeeks() const { return requestedSeeks_; }
  std::size_t pendingSeeks() const { return pendingSeeks_; }
  void setCapabilities(Capabilities c) { capabilities_ = c; }

 private:
  StandInMediaPlayer(MainQueue& queue, PlayerItem item, double length, Capabilities capabilities);
  double clamped(double seconds) const;
  // The playhead and the date it was there, taken now.
  void rebase();

  MainQueue& queue_;
  PlayerItem item_;
  double length_;
  Capabilities capabilities_;
  double anchorPosition_ = 0;
  Date anchorDate_;
  float rate_ = 0;
  bool muted_ = false;
  bool ready_ = false;
  bool lengthLoaded_ = false;
  std::uint64_t seekGeneration_ = 0;
  std::size_t pendingSeeks_ = 0;
  std::vector<double> requestedSeeks_;
};

// Makes stand-in players; a file's length is what the probe says of it
// (unknown when it says nothing), a composition's is where its last piece
// ends.
class StandInPlayerFactory : public MediaPlayerFactory {
 public:
  StandInPlayerFactory(MainQueue& queue, MediaProbe& probe) : queue_(queue), probe_(probe) {}
  std::shared_ptr<MediaPlayer> makePlayer(const PlayerItem& item) override;

  // Given to every player made from now on.
  StandInMediaPlayer::Capabilities capabilities;
  // The items asked for, and the last player made (tests look at them).
  std::vector<PlayerItem> items;
  std::weak_ptr<StandInMediaPlayer> lastPlayer;

 private:
  MainQueue& queue_;
  MediaProbe& probe_;
};

}  // namespace quillomark::platform
