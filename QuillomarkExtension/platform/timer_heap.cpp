/*
 * Keeps scheduled timers in a binary heap. Each entry holds a due time, a sequence number, the
 * timer and a shared block. nextDue gives the front entry's time. Callers call popDue again and
 * again with the current time to collect each entry that has come due. Invalidated timers stay in
 * the heap until they reach the front, where they are dropped.
 */
#include "platform/timer_heap.hpp"

#include <algorithm>

namespace quillomark::platform {

std::shared_ptr<Timer> TimerHeap::add(double now, double interval, bool repeats, std::function<void()> block) {
  // A repeating timer of no length would fire forever at one instant.
  if (repeats && !(interval > 0)) interval = 0.001;
  // The negated tests also catch NaN: a repeating timer gets 0.001 and a one-shot timer gets 0.
  if (!(interval >= 0)) interval = 0;
  auto timer = std::make_shared<Timer>(interval, repeats);
  push(Entry{now + interval, seq_++, timer, std::make_shared<std::function<void()>>(std::move(block))});
  return timer;
}

void TimerHeap::push(Entry e) {
  heap_.push_back(std::move(e));
  std::push_heap(heap_.begin(), heap_.end(), Later{});
}

void TimerHeap::pop() {
  std::pop_heap(heap_.begin(), heap_.end(), Later{});
  heap_.pop_back();
}

std::size_t TimerHeap::validCount() const {
  return static_cast<std::size_t>(
      std::count_if(heap_.begin(), heap_.end(), [](const Entry& e) { return e.timer->isValid(); }));
}

std::optional<double> TimerHeap::nextDue() {
  while (!heap_.empty() && !heap_.front().timer->isValid()) pop();
  if (heap_.empty()) return std::nullopt;
  return heap_.front().due;
}

std::optional<TimerHeap::Entry> TimerHeap::popDue(double now) {
  auto due = nextDue();
  if (!due || *due > now) return std::nullopt;
  Entry e = heap_.front();
  pop();
  // The next due time counts from the old due time, not from now. A late caller collects each
  // missed firing in turn: due 1.0 with interval 0.5, polled at 2.2, fires at 1.0, 1.5 and 2.0.
  if (e.timer->repeats()) push(Entry{e.due + e.timer->interval(), seq_++, e.timer, e.block});
  return e;
}

}  // namespace quillomark::platform
