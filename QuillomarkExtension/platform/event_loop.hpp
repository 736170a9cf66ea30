#pragma once
// The real main queue: an event loop on the thread that runs it, with
// monotonic timers and the wall clock as its date.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/main_queue.hpp"
#include "platform/timer_heap.hpp"

namespace quillomark::platform {

class EventLoop : public MainQueue {
 public:
  // The constructing thread is the main thread.
  EventLoop();

  void async(std::function<void()> block) override;
  std::shared_ptr<Timer> scheduleTimer(double interval, bool repeats, std::function<void()> block) override;
  Date now() const override;
  bool isMainThread() const override;

  // Runs blocks and timers until stop(); on the main thread.
  void run();
  // Runs them until `done` holds (checked after each block or timer), the
  // timeout passes or stop() is called; true when `done` held. May be
  // called from inside a block, like a modal loop.
  bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
  // Ends run() (callable from any thread).
  void stop();
  bool stopped() const;

 private:
  double monotonic() const;
  // Runs one block or due timer, waiting at most until `deadline`; false
  // when nothing ran.
  bool runOne(double deadline);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> blocks_;
  TimerHeap timers_;
  bool stop_ = false;
  std::thread::id main_thread_;
};

}  // namespace quillomark::platform
