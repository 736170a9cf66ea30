#pragma once
// The deterministic main queue for tests: nothing runs until the test says
// so. runPending() runs the queued blocks; advance() moves the manual clock,
// firing each due timer at its own time in order and running the blocks
// queued in between. Blocks submitted from other threads wait in the queue
// (runUntil waits for them in real time, with a timeout).
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/main_queue.hpp"
#include "platform/timer_heap.hpp"

namespace quillomark::platform {

class ManualMainQueue : public MainQueue {
 public:
  // The constructing thread is the main thread.
  explicit ManualMainQueue(Date start = Date{700000000.0});

  void async(std::function<void()> block) override;
  std::shared_ptr<Timer> scheduleTimer(double interval, bool repeats, std::function<void()> block) override;
  Date now() const override;
  bool isMainThread() const override;

  // Runs queued blocks (also those they queue) until none is left; returns
  // how many ran.
  std::size_t runPending();
  // Moves the clock forward, firing due timers in time order.
  void advance(double seconds);
  // Waits (real time) for blocks from other threads and runs them until
  // `done` holds; false on timeout.
  bool runUntil(const std::function<bool()>& done, double timeoutSeconds = 10);

  std::size_t pendingBlocks() const;
  std::size_t activeTimers() const;

 private:
  std::function<void()> take();

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> blocks_;
  TimerHeap timers_;
  double clock_;
  std::thread::id main_thread_;
};

}  // namespace quillomark::platform
