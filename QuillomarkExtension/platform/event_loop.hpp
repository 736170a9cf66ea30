#pragma once
// The real main queue: an event loop on the thread that runs it, with
// monotonic timers and the wall clock as its date.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/main_queue.hpp"
#include "platform/timer_heap.hpp"

namespace quillomark::platform {

class EventLoop : public MainQueue {
 public:
  // What a block or a timer throws ends that block only: its text goes to
  // `onFailure` (on the main thread) and the loop goes on, since one failed
  // event must not end the program. Without a handler the text goes to
  // standard error. The constructing thread is the main thread.
  explicit EventLoop(std::function<void(const std::string&)> onFailure = {});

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
  void fail(const std::string& what) const;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> blocks_;
  TimerHeap timers_;
  bool stop_ = false;
  std::thread::id main_thread_;
  std::function<void(const std::string&)> on_failure_;
};

}  // namespace quillomark::platform
