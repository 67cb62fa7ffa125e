#include "runtime/port/scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rt::ClockMode;
using rt::Scheduler;

TEST(Scheduler, VirtualSleepsWakeInDeadlineOrderAndTimeJumps) {
  Scheduler s(ClockMode::Virtual);
  std::vector<std::string> trace;
  auto sleeper = [&](std::string name, uint64_t ms) {
    return [&, name, ms] {
      s.sleepFor(ms);
      trace.push_back(name + "@" + std::to_string(s.nowMs()));
    };
  };
  s.resume(s.createTask("a", 10, sleeper("a", 300)));
  s.resume(s.createTask("b", 10, sleeper("b", 100)));
  s.resume(s.createTask("c", 10, sleeper("c", 200)));
  s.advance(250);
  EXPECT_EQ(trace, (std::vector<std::string>{"b@100", "c@200"}));
  EXPECT_EQ(s.nowMs(), 250u);
  s.advance(1000);
  EXPECT_EQ(trace.back(), "a@300");
  EXPECT_EQ(s.nowMs(), 1250u);
}

TEST(Scheduler, OneTaskRunsAtATimeAndBetterPriorityGoesFirst) {
  Scheduler s(ClockMode::Virtual);
  std::vector<int> order;
  int inside = 0;
  int maxInside = 0;
  auto body = [&](int id) {
    return [&, id] {
      for (int i = 0; i < 3; ++i) {
        ++inside;
        maxInside = std::max(maxInside, inside);
        order.push_back(id);
        --inside;
        s.yield();
      }
    };
  };
  // Created while no task runs: all become ready, then priority decides.
  int low = s.createTask("low", 150, body(2));
  int high = s.createTask("high", 5, body(1));
  s.runExclusive([&] {
    s.resume(low);
    s.resume(high);
  });
  s.runUntilIdle();
  EXPECT_EQ(maxInside, 1);
  // The better-priority task keeps the processor across its yields.
  EXPECT_EQ(order, (std::vector<int>{1, 1, 1, 2, 2, 2}));
}

TEST(Scheduler, EqualPrioritiesTakeTurnsOnYield) {
  Scheduler s(ClockMode::Virtual);
  std::vector<int> order;
  auto body = [&](int id) {
    return [&, id] {
      for (int i = 0; i < 2; ++i) {
        order.push_back(id);
        s.yield();
      }
    };
  };
  int a = s.createTask("a", 50, body(1));
  int b = s.createTask("b", 50, body(2));
  s.runExclusive([&] {
    s.resume(a);
    s.resume(b);
  });
  s.runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));
}

TEST(Scheduler, WaitListWakesAndTimesOut) {
  Scheduler s(ClockMode::Virtual);
  rt::WaitList list;
  std::vector<std::string> trace;
  s.resume(s.createTask("waiter", 10, [&] {
    bool woken = s.wait(list, s.nowMs() + 500);
    trace.push_back(std::string(woken ? "woken@" : "timeout@") + std::to_string(s.nowMs()));
    woken = s.wait(list, s.nowMs() + 500);
    trace.push_back(std::string(woken ? "woken@" : "timeout@") + std::to_string(s.nowMs()));
  }));
  s.advance(200);
  s.runExclusive([&] { EXPECT_TRUE(s.wakeOne(list)); });
  s.advance(1000);
  EXPECT_EQ(trace, (std::vector<std::string>{"woken@200", "timeout@700"}));
}

TEST(Scheduler, InterruptsRunUnderTheBaton) {
  Scheduler s(ClockMode::Virtual);
  int hits = 0;
  s.interrupt([&] { ++hits; });
  s.runUntilIdle();
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(s.currentTask(), -1);
}

// An interrupt runs on whichever thread hands the baton on, a task's thread included; it is no
// task there and must not block (a sleep would return at once and a wait loop would spin).
TEST(Scheduler, AnInterruptOnATaskThreadIsNoTask) {
  Scheduler s(ClockMode::Virtual);
  int taskThread = -2;
  bool interruptInTask = true;
  bool taskInTask = false;
  s.resume(s.createTask("t", 10, [&] {
    taskInTask = s.inTask();
    s.interrupt([&] {
      taskThread = s.currentTask();
      interruptInTask = s.inTask();
    });
    s.yield();  // the interrupt runs here, on this thread
  }));
  s.runUntilIdle();
  EXPECT_TRUE(taskInTask);
  EXPECT_EQ(taskThread, 0) << "the interrupt ran on the task's thread";
  EXPECT_FALSE(interruptInTask);
  bool outside = true;
  s.runExclusive([&] { outside = s.inTask(); });
  EXPECT_FALSE(outside);
}

TEST(Scheduler, ShutdownStopsBlockedSuspendedAndSleepingTasks) {
  Scheduler s(ClockMode::Virtual);
  rt::WaitList list;
  bool unwound = false;
  struct Guard {
    bool* flag;
    ~Guard() { *flag = true; }
  };
  s.resume(s.createTask("blocked", 10, [&] {
    Guard g{&unwound};
    s.wait(list);
  }));
  s.createTask("never resumed", 10, [] { FAIL() << "a suspended task must not run at shutdown"; });
  s.resume(s.createTask("sleeper", 10, [&] {
    for (;;) s.sleepFor(100);
  }));
  s.advance(1000);
  s.shutdown();
  EXPECT_TRUE(unwound);
  for (int t = 0; t < 3; ++t) EXPECT_TRUE(s.taskFinished(t));
}

TEST(Scheduler, WallClockWakesSleepers) {
  Scheduler s(ClockMode::Wall);
  std::atomic<bool> done{false};
  s.resume(s.createTask("t", 10, [&] {
    s.sleepFor(20);
    done = true;
  }));
  for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(done);
  EXPECT_GE(s.nowMs(), 20u);
}

}  // namespace
