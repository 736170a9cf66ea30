#pragma once
// The main queue: blocks and timers that run one after another on the main
// thread. Blocks may be submitted from any thread; timers are scheduled and
// invalidated on the main thread. The queue also tells the time: `now()` is
// the date that launch protections and debounces compare against, on the
// same clock as the timers, so a test that advances the manual clock moves
// both together.
#include <atomic>
#include <compare>
#include <functional>
#include <memory>

namespace quillomark::platform {

// A point in time, in seconds since the platform's reference date.
struct Date {
  double secondsSinceReference = 0;

  static Date distantPast() { return Date{-63114076800.0}; }
  Date addingTimeInterval(double seconds) const { return Date{secondsSinceReference + seconds}; }
  double timeIntervalSince(Date other) const { return secondsSinceReference - other.secondsSinceReference; }
  auto operator<=>(const Date&) const = default;
};

// A scheduled block; invalidate() stops it before it (next) fires.
class Timer {
 public:
  Timer(double interval, bool repeats) : interval_(interval), repeats_(repeats) {}
  void invalidate() { valid_ = false; }
  bool isValid() const { return valid_; }
  double interval() const { return interval_; }
  bool repeats() const { return repeats_; }

 private:
  std::atomic<bool> valid_{true};
  double interval_;
  bool repeats_;
};

class MainQueue {
 public:
  virtual ~MainQueue() = default;
  // Runs `block` later on the main thread; callable from any thread.
  virtual void async(std::function<void()> block) = 0;
  // Runs `block` on the main thread after `interval` seconds (and every
  // `interval` seconds after that when it repeats) until invalidated.
  virtual std::shared_ptr<Timer> scheduleTimer(double interval, bool repeats, std::function<void()> block) = 0;
  virtual Date now() const = 0;
  virtual bool isMainThread() const = 0;

  // A delayed block that cannot be cancelled (dispatch after).
  void asyncAfter(double delay, std::function<void()> block) { scheduleTimer(delay, false, std::move(block)); }
};

}  // namespace quillomark::platform
