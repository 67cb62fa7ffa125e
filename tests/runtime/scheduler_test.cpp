#include "runtime/port/scheduler.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <thread>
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

// A device's reader runs the interrupts it posts itself while the processor is idle, and goes on
// with those posted meanwhile. A function given to runExclusive() meanwhile still runs on its
// caller's thread, after the reader's interrupt: it may stop the reader and wait for it.
TEST(Scheduler, AnExclusiveFunctionRunsOnItsCallersThreadWhileAReaderDispatches) {
  Scheduler s(ClockMode::Virtual);
  std::atomic<bool> underWay{false};
  std::atomic<bool> calling{false};
  std::vector<std::string> order;
  std::thread reader([&] {
    s.interrupt([&] {
      underWay = true;
      while (!calling) std::this_thread::yield();
      // Time for the caller to get in line behind this interrupt.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      order.push_back("interrupt");
    });
  });
  while (!underWay) std::this_thread::yield();
  std::thread::id ranOn;
  calling = true;
  s.runExclusive([&] {
    ranOn = std::this_thread::get_id();
    order.push_back("exclusive");
  });
  reader.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(order, (std::vector<std::string>{"interrupt", "exclusive"}));
}

// An interrupt runs wherever the baton is handed on, on a task's stack included; it is no task
// there and must not block (a sleep would return at once and a wait loop would spin).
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
  EXPECT_EQ(taskThread, 0) << "the interrupt ran on the task's stack";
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

// Every task runs on the one processor thread (a switch is a change of stacks there, not a
// hand-over between host threads), never on the driver's thread, and each task keeps the stack
// room a host thread has.
TEST(Scheduler, TasksShareOneHostThreadAndHaveRoomyStacks) {
  Scheduler s(ClockMode::Virtual);
  std::vector<std::thread::id> seen;
  std::vector<int> sums;
  const char* names[] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) {
    s.resume(s.createTask(names[i], 10, [&, i] {
      for (int round = 0; round < 2; ++round) {
        seen.push_back(std::this_thread::get_id());
        s.sleepFor(10);
      }
      // Two megabytes of locals, as a task with big buffers would have.
      volatile char big[2 << 20];
      std::memset(const_cast<char*>(big), i + 1, sizeof big);
      int sum = 0;
      for (std::size_t k = 0; k < sizeof big; k += 4096) sum += big[k];
      sums.push_back(sum);
    }));
  }
  s.advance(100);
  ASSERT_EQ(seen.size(), 6u);
  for (const auto& id : seen) EXPECT_EQ(id, seen.front());
  EXPECT_NE(seen.front(), std::this_thread::get_id());
  EXPECT_EQ(sums, (std::vector<int>{512, 1024, 1536}));  // 512 pages of 1, 2 and 3
  EXPECT_GE(s.switches(), 9u);
}

// Tasks that block inside their exception handlers each keep their own exception: a rethrow
// after the switch rethrows the task's own, and the count of exceptions in flight is per task.
TEST(Scheduler, EachTaskKeepsItsOwnExceptionAcrossSwitches) {
  Scheduler s(ClockMode::Virtual);
  std::vector<std::string> trace;
  auto body = [&](std::string what, uint64_t first, uint64_t second) {
    return [&, what, first, second] {
      try {
        throw std::runtime_error(what);
      } catch (const std::exception&) {
        s.sleepFor(first);  // the other task throws and catches meanwhile
        try {
          throw;
        } catch (const std::exception& again) {
          s.sleepFor(second);
          trace.push_back(what + ":" + again.what() + ":" + std::to_string(std::uncaught_exceptions()));
        }
      }
    };
  };
  // a: catches, sleeps to 10; b catches at 0 and sleeps to 20; a rethrows at 10 and sleeps to 30;
  // b rethrows at 20 and sleeps to 25: the handlers overlap in time.
  s.resume(s.createTask("a", 10, body("a", 10, 20)));
  s.resume(s.createTask("b", 10, body("b", 20, 5)));
  s.advance(100);
  EXPECT_EQ(trace, (std::vector<std::string>{"b:b:0", "a:a:0"}));
}

// The time a task held the processor, counted while its accounting is on, against the monotonic
// clock read by the task itself around its work.
TEST(Scheduler, TaskProcessorTimeIsCountedPerTask) {
  Scheduler s(ClockMode::Virtual);
  auto threadCpu = [] {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  };
  double spun = 0;
  auto spin = [&](double seconds) {
    const double start = threadCpu();
    while (threadCpu() - start < seconds) {
    }
    spun += threadCpu() - start;
  };
  const int busy = s.createTask("busy", 10, [&] {
    spin(0.02);  // before accounting is on: not counted
    s.sleepFor(10);
    for (int i = 0; i < 3; ++i) {
      spin(0.01);
      s.sleepFor(10);
    }
  });
  const int idle = s.createTask("idle", 10, [&] {
    for (;;) s.sleepFor(5);
  });
  s.resume(busy);
  s.resume(idle);
  s.runUntilIdle();
  EXPECT_EQ(s.taskCpuSeconds(busy), 0.0);
  spun = 0;
  s.setTaskCpuAccounting(busy, true);
  s.advance(100);
  EXPECT_GE(s.taskCpuSeconds(busy), spun);
  EXPECT_LT(s.taskCpuSeconds(busy), spun + 0.02);
  EXPECT_EQ(s.taskCpuSeconds(idle), 0.0);  // not counted: its accounting stays off
  EXPECT_EQ(s.taskCpuSeconds(99), 0.0);
}

// A device's reader is a host thread of its own: what it hands over as interrupts reaches a task
// in order while the driver moves the virtual clock, whichever of the two gets the baton first.
TEST(Scheduler, InterruptsFromAReaderThreadWakeATaskWhileTheDriverAdvances) {
  Scheduler s(ClockMode::Virtual);
  rt::WaitList arrived;
  std::deque<int> inbox;  // under the baton
  std::vector<int> consumed;
  std::thread::id consumerThread;
  s.resume(s.createTask("receiver", 20, [&] {
    consumerThread = std::this_thread::get_id();
    for (;;) {
      while (inbox.empty()) s.wait(arrived);
      consumed.push_back(inbox.front());
      inbox.pop_front();
    }
  }));
  constexpr int kBytes = 300;
  std::thread reader([&] {
    for (int i = 0; i < kBytes; ++i) {
      s.interrupt([&, i] {
        inbox.push_back(i);
        s.wakeOne(arrived);
      });
      if (i % 7 == 0) std::this_thread::yield();
    }
  });
  std::size_t done = 0;
  for (int step = 0; step < 100000 && done < kBytes; ++step) {
    s.advance(10);
    s.runExclusive([&] { done = consumed.size(); });
  }
  reader.join();
  s.runUntilIdle();
  ASSERT_EQ(consumed.size(), static_cast<std::size_t>(kBytes));
  for (int i = 0; i < kBytes; ++i) ASSERT_EQ(consumed[i], i);
  EXPECT_NE(consumerThread, std::this_thread::get_id());
  s.shutdown();  // the receiver waits on `arrived`, which goes before the scheduler
}

TEST(Scheduler, WallClockWakesSleepers) {
  Scheduler s(ClockMode::Wall);
  std::atomic<bool> done{false};
  s.resume(s.createTask("t", 10, [&] {
    s.sleepFor(20);
    done = true;
  }));
  // The sleeper is woken by the processor thread; how late a loaded machine lets that thread run
  // is no verdict: the test gives up only after two minutes, on a processor that never wakes it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!done && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(done) << "not woken in two minutes: a hang, not a slow machine";
  EXPECT_GE(s.nowMs(), 20u);
}

}  // namespace
