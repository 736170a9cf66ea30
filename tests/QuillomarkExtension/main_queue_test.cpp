// The main queue (manual and real), timers and observable values.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop.hpp"
#include "platform/manual_main_queue.hpp"
#include "platform/published.hpp"

namespace quillomark::platform {
namespace {

// Blocks queued from inside a running block join the same pass. runPending counts every block it
// ran, here 3. "c" runs after "b" because it is queued behind the blocks already waiting.
TEST(ManualQueue, NothingRunsUntilTheTestSays) {
  ManualMainQueue q;
  std::vector<std::string> ran;
  q.async([&] {
    ran.push_back("a");
    q.async([&] { ran.push_back("c"); });  // queued while running: same pass
  });
  q.async([&] { ran.push_back("b"); });
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(q.runPending(), 3u);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ManualQueue, TimersFireInTimeOrderAtTheirOwnTime) {
  // The queue's clock starts at Date{100} and moves only on advance. Each callback records the
  // time it ran at, so the test checks both the order and the instants.
  ManualMainQueue q(Date{100});
  std::vector<std::pair<std::string, double>> fired;
  // The inner lambda must capture name by value, because the call to at returns before the
  // callback runs; fired and q are captured by reference.
  auto at = [&](const char* name) { return [&, name] { fired.emplace_back(name, q.now().secondsSinceReference); }; };
  q.asyncAfter(4.0, at("message reset"));
  auto protection = q.scheduleTimer(8.0, false, at("protection"));
  q.asyncAfter(0.5, at("probe"));
  auto tick = q.scheduleTimer(0.1, true, at("tick"));
  // Advancing 0.35 seconds reaches only the repeating tick, at 0.1, 0.2 and 0.3; the one-shot
  // blocks at 0.5, 4 and 8 are still ahead.
  q.advance(0.35);
  EXPECT_EQ(fired.size(), 3u);  // ticks at 0.1, 0.2, 0.3
  // With both timers invalidated, the next 10 seconds fire only the two asyncAfter blocks, in time
  // order: probe at 100.5, then message reset at 104, for 5 in all.
  tick->invalidate();
  protection->invalidate();
  q.advance(10);
  ASSERT_EQ(fired.size(), 5u);
  EXPECT_EQ(fired[3], (std::pair<std::string, double>{"probe", 100.5}));
  EXPECT_EQ(fired[4], (std::pair<std::string, double>{"message reset", 104.0}));
  // The clock ends at 100 + 0.35 + 10; EXPECT_NEAR absorbs the floating-point error of summing
  // 0.35.
  EXPECT_NEAR(q.now().secondsSinceReference, 110.35, 1e-9);
  EXPECT_FALSE(protection->isValid());
  EXPECT_EQ(q.activeTimers(), 0u);
}

TEST(ManualQueue, TimerScheduledByATimerRunsWithinTheSameAdvance) {
  ManualMainQueue q(Date{0});
  double when = -1;
  // The inner block is scheduled at time 1 for 2 seconds later, so it is due at 3. That equals the
  // end of advance(3), so it runs in the same call with the clock reading exactly 3.
  q.asyncAfter(1, [&] { q.asyncAfter(2, [&] { when = q.now().secondsSinceReference; }); });
  q.advance(3);
  EXPECT_EQ(when, 3.0);
}

TEST(ManualQueue, RunUntilWaitsForBlocksFromOtherThreads) {
  ManualMainQueue q;
  bool done = false;
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    q.async([&] { done = q.isMainThread(); });
  });
  // The block posted from the other thread after 30 ms runs on the thread calling runUntil, and
  // isMainThread reports true there.
  EXPECT_TRUE(q.runUntil([&] { return done; }, 5));
  other.join();
  // With a predicate that never holds, runUntil gives up after 0.05 seconds and returns false.
  EXPECT_FALSE(q.runUntil([] { return false; }, 0.05)) << "times out";
}

TEST(EventLoop, RunsBlocksAndTimersOnItsThreadUntilStopped) {
  EventLoop loop;
  std::atomic<int> onMain{0};
  std::vector<int> order;
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) loop.async([&, i] {
      if (loop.isMainThread()) ++onMain;
      order.push_back(i);
    });
  });
  // Joining the producer before run puts all 100 blocks in the queue first, so order checks that
  // they run first in, first out. Only the loop's thread touches order.
  producer.join();
  auto start = std::chrono::steady_clock::now();
  // This timer bounds run; the elapsed check shows run did not return before it was due.
  loop.asyncAfter(0.05, [&] { loop.stop(); });
  auto never = loop.scheduleTimer(0.01, false, [&] { order.push_back(-1); });
  // Invalidated before run, so -1 never appears and order holds exactly 0 to 99.
  never->invalidate();
  loop.run();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
  EXPECT_EQ(onMain, 100);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

// One failed event ends that event only: what it threw is reported and the
// blocks and timers after it still run (the host's loop must not die of
// one bad document).
TEST(EventLoop, AFailedBlockOrTimerIsReportedAndTheLoopGoesOn) {
  std::vector<std::string> failures;
  // The callback receives one text per event that threw.
  EventLoop loop([&](const std::string& what) { failures.push_back(what); });
  std::vector<std::string> ran;
  loop.async([] { throw std::runtime_error("a block failed"); });
  loop.async([&] { ran.push_back("block"); });
  loop.asyncAfter(0.01, [] { throw std::bad_alloc(); });
  loop.asyncAfter(0.02, [] { throw 42; });
  loop.asyncAfter(0.03, [&] {
    ran.push_back("timer");
    loop.stop();
  });
  loop.run();
  EXPECT_EQ(ran, (std::vector<std::string>{"block", "timer"}));
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0], "a block failed");
  // The text of bad_alloc is implementation-defined, so it is compared with a fresh instance's
  // what().
  EXPECT_EQ(failures[1], std::bad_alloc().what());
  // A thrown value that is not a std::exception, such as the int 42, is reported with this fixed
  // text.
  EXPECT_EQ(failures[2], "an exception of unknown type");
}

TEST(EventLoop, RunUntilReturnsOnConditionOrTimeout) {
  EventLoop loop;
  int ticks = 0;
  auto t = loop.scheduleTimer(0.005, true, [&] { ++ticks; });
  // A 5 ms repeating timer needs three ticks, about 15 ms, well inside the 5-second limit.
  EXPECT_TRUE(loop.runUntil([&] { return ticks >= 3; }, 5));
  t->invalidate();
  EXPECT_FALSE(loop.runUntil([] { return false; }, 0.02));
  const Date before = loop.now();
  EXPECT_GT(before, Date{600000000}) << "the wall clock since 2001";
}

TEST(Published, NewSubscriberGetsTheCurrentValueThenEveryAssignment) {
  Published<int> p(1);
  std::vector<int> seen;
  // sink calls the callback at once with the current value 1, then once per set, with no
  // comparison to the old value.
  Cancellable c = p.sink([&](const int& v) { seen.push_back(v); });
  p.set(2);
  p.set(2);  // equal values are announced too
  c.cancel();
  p.set(3);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 2}));
}

TEST(Published, ReceivingOnTheMainQueueIsAsynchronousAndStopsWhenCancelled) {
  ManualMainQueue q;
  Published<std::string> p("idle");
  std::vector<std::string> seen;
  // Values sent to q, the initial "idle" included, arrive only when runPending runs the queue. The
  // unique_ptr lets reset destroy the Cancellable partway through the test.
  auto c = std::make_unique<Cancellable>(p.sink(q, [&](const std::string& v) { seen.push_back(v); }));
  p.set("analyzing");
  EXPECT_TRUE(seen.empty()) << "never synchronously";
  q.runPending();
  EXPECT_EQ(seen, (std::vector<std::string>{"idle", "analyzing"}));
  p.set("applied");
  // "applied" was queued before the cancel, yet the next runPending delivers nothing: cancelling
  // also drops values already waiting on the queue.
  c.reset();  // cancelled with a value still queued
  q.runPending();
  EXPECT_EQ(seen.size(), 2u);
}

TEST(Published, SubscriptionMayOutliveThePublisher) {
  Cancellable c;
  {
    Published<int> p(0);
    c = p.sink([](const int&) {});
  }
  // Cancelling after the publisher is gone is expected to do nothing.
  c.cancel();
  Signal s;
  int n = 0;
  // Signal carries no value. The callback runs once per send until it is cancelled, so n counts
  // only the first send.
  Cancellable sc = s.connect([&] { ++n; });
  s.send();
  sc.cancel();
  s.send();
  EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace quillomark::platform
