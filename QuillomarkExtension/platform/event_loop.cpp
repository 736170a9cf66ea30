/*
 * Runs queued blocks and timers on one thread, woken through a condition variable whenever async,
 * scheduleTimer or stop changes the state guarded by mutex_. runOne takes one piece of work under
 * the lock, queued blocks before due timers, and runs it outside the lock, so a block may queue
 * more work or re-enter runUntil. run and runUntil loop over runOne, and an exception from a block
 * or timer goes to fail while the loop goes on. Timers use the steady clock; now() uses the wall
 * clock counted from the 2001 reference date.
 */
#include "platform/event_loop.hpp"

#include <chrono>
#include <cstdio>

#include "core/log.hpp"

namespace quillomark::platform {

namespace {
// Seconds between the Unix epoch and the platform's reference date (2001).
constexpr double REFERENCE_DATE_UNIX = 978307200.0;
}  // namespace

EventLoop::EventLoop(std::function<void(const std::string&)> onFailure)
    : main_thread_(std::this_thread::get_id()), on_failure_(std::move(onFailure)) {}

void EventLoop::fail(const std::string& what) const {
  try {
    if (on_failure_) return on_failure_(what);
    core::write_line(stderr, "[event loop] uncaught: ", what);
  } catch (...) {
    // The report itself failed (no memory left, say): the loop goes on all the same.
  }
}

double EventLoop::monotonic() const {
  using namespace std::chrono;
  // Steady-clock seconds from an arbitrary epoch, used only to compare with timer due times and
  // deadlines, never as a date.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void EventLoop::async(std::function<void()> block) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.push_back(std::move(block));
  }
  wake_.notify_one();
}

std::shared_ptr<Timer> EventLoop::scheduleTimer(double interval, bool repeats, std::function<void()> block) {
  std::shared_ptr<Timer> t;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    t = timers_.add(monotonic(), interval, repeats, std::move(block));
  }
  wake_.notify_one();
  return t;
}

Date EventLoop::now() const {
  using namespace std::chrono;
  const double unix = duration<double>(system_clock::now().time_since_epoch()).count();
  // Example: a wall clock of 978307260 Unix seconds gives a Date of 60.
  return Date{unix - REFERENCE_DATE_UNIX};
}

bool EventLoop::isMainThread() const { return std::this_thread::get_id() == main_thread_; }

bool EventLoop::runOne(double deadline) {
  std::function<void()> block;
  std::shared_ptr<std::function<void()>> timer_block;
  std::shared_ptr<Timer> timer;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // Checked on every pass, so stop() also ends a wait: notify_all wakes it and this returns
      // false.
      if (stop_) return false;
      // Queued blocks go first, so a steady stream of async blocks delays due timers.
      if (!blocks_.empty()) {
        block = std::move(blocks_.front());
        blocks_.pop_front();
        break;
      }
      const double t = monotonic();
      if (auto e = timers_.popDue(t)) {
        timer = e->timer;
        timer_block = e->block;
        break;
      }
      // Reached only when nothing is due, so work that is ready still runs at or past the
      // deadline.
      if (t >= deadline) return false;
      double until = deadline;
      if (auto due = timers_.nextDue(); due && *due < until) until = *due;
      // Sleeps until the deadline or the next timer, whichever is sooner; a notify or a spurious
      // wake just loops and checks again.
      wake_.wait_for(lock, std::chrono::duration<double>(until - t));
    }
  }
  try {
    if (block) block();
    else if (timer->isValid()) {
      if (!timer->repeats()) timer->invalidate();
      (*timer_block)();
    }
  } catch (const std::exception& e) {
    fail(e.what());
  } catch (...) {
    fail("an exception of unknown type");
  }
  return true;
}

void EventLoop::run() {
  // The thread that calls run becomes the main thread, replacing the constructing one.
  main_thread_ = std::this_thread::get_id();
  while (!stopped()) runOne(monotonic() + 3600);
}

bool EventLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
  const double deadline = monotonic() + timeoutSeconds;
  // Checked before any work, so a condition that already holds returns without running anything.
  if (done()) return true;
  while (!stopped() && monotonic() < deadline) {
    if (runOne(deadline) && done()) return true;
  }
  return done();
}

void EventLoop::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

bool EventLoop::stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

}  // namespace quillomark::platform
