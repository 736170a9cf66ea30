/*
 * A main queue the test drives by hand. Async blocks wait in a mutex-guarded deque and timers wait
 * in a heap tied to the manual clock. Nothing runs until runPending, advance or runUntil is
 * called. Each of those runs blocks and timer actions outside the lock, so a block may queue more
 * blocks or schedule timers.
 */
#include "platform/manual_main_queue.hpp"

#include <chrono>

namespace quillomark::platform {

ManualMainQueue::ManualMainQueue(Date start)
    : clock_(start.secondsSinceReference), main_thread_(std::this_thread::get_id()) {}

void ManualMainQueue::async(std::function<void()> block) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.push_back(std::move(block));
  }
  arrived_.notify_all();
}

std::shared_ptr<Timer> ManualMainQueue::scheduleTimer(double interval, bool repeats, std::function<void()> block) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The current manual clock is handed to the heap as the timer's starting point.
  return timers_.add(clock_, interval, repeats, std::move(block));
}

Date ManualMainQueue::now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Date{clock_};
}

bool ManualMainQueue::isMainThread() const { return std::this_thread::get_id() == main_thread_; }

std::function<void()> ManualMainQueue::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (blocks_.empty()) return nullptr;
  auto b = std::move(blocks_.front());
  blocks_.pop_front();
  return b;
}

std::size_t ManualMainQueue::runPending() {
  std::size_t n = 0;
  while (auto b = take()) {
    b();
    ++n;
  }
  return n;
}

void ManualMainQueue::advance(double seconds) {
  runPending();
  double end;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    end = clock_ + seconds;
  }
  // Example: with the clock at 100, advance(5) and timers due at 102 and 104, the clock jumps to
  // 102, that timer fires and queued blocks run, then the same at 104, and the clock finally
  // settles at 105.
  for (;;) {
    std::optional<TimerHeap::Entry> e;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto due = timers_.nextDue();
      if (!due || *due > end) break;
      // An overdue timer fires without moving the clock backwards.
      if (*due > clock_) clock_ = *due;
      e = timers_.popDue(clock_);
    }
    if (e && e->timer->isValid()) {
      // A one-shot timer is invalidated before its block runs, so the block already sees it as
      // invalid.
      if (!e->timer->repeats()) e->timer->invalidate();
      (*e->block)();
    }
    runPending();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  clock_ = end;
}

bool ManualMainQueue::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  for (;;) {
    runPending();
    if (done()) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits in real time for another thread's async to queue a block. Returns false when the
    // deadline passes with the queue still empty.
    if (!arrived_.wait_until(lock, deadline, [&] { return !blocks_.empty(); })) return false;
  }
}

std::size_t ManualMainQueue::pendingBlocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_.size();
}

std::size_t ManualMainQueue::activeTimers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timers_.validCount();
}

}  // namespace quillomark::platform
