#pragma once
// Timers ordered by due time (ties in scheduling order), shared by the real
// event loop and the manual queue. Not thread-safe: its owner locks.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/main_queue.hpp"

namespace quillomark::platform {

class TimerHeap {
 public:
  struct Entry {
    double due;
    unsigned long long seq;
    std::shared_ptr<Timer> timer;
    std::shared_ptr<std::function<void()>> block;
  };

  std::shared_ptr<Timer> add(double now, double interval, bool repeats, std::function<void()> block);
  // The earliest valid timer's due time (invalid ones are dropped).
  std::optional<double> nextDue();
  // Takes the earliest timer due at or before `now`; a repeating one is
  // scheduled again one interval after its due time.
  std::optional<Entry> popDue(double now);
  // Timers still scheduled and not invalidated.
  std::size_t validCount() const;

 private:
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    }
  };
  void push(Entry e);
  void pop();
  std::vector<Entry> heap_;  // a binary heap, earliest on top
  unsigned long long seq_ = 0;
};

}  // namespace quillomark::platform
