#include "runtime/watchdog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/g2_timer.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/signal_ids.h"
#include "runtime/task_table.h"

namespace rt {
namespace {

class TaskWd : public ::testing::Test {
 protected:
  void SetUp() override {
    osReset();
    diagnosticsReset();
    TaskWdReset();
    TaskWdInit();
  }
  void TearDown() override {
    TaskWdReset();
    osReset();
  }
};

TEST_F(TaskWd, TableOfFortyAndNumbersOutsideItAreIgnored) {
  EXPECT_STREQ(osSemName(0), "WdCreate");
  for (uint32_t i = 1; i <= kTaskWatchdogs; ++i) ASSERT_EQ(TaskWdCreate("W", 100, 200), i);
  EXPECT_EQ(TaskWdCreate("late", 100, 200), 0u);
  EXPECT_STREQ(lastTraceText(), "No more task watchdogs available!");
  EXPECT_EQ(TaskWdCount(), kTaskWatchdogs);
  for (uint32_t n : {0u, 41u, 0xFFFFFFFFu}) {
    EXPECT_EQ(TaskWdKick(n), 0u);
    EXPECT_EQ(TaskWdSuspend(n), 0u);
    EXPECT_EQ(TaskWdSet(n, 1, 1), 0u);
    EXPECT_EQ(TaskWdGet(n), nullptr);
  }
}

TEST_F(TaskWd, GraceIsTimeoutBeyondPeriod) {
  const uint32_t x = TaskWdCreate("X", 4000, 3000);
  const uint32_t ui = TaskWdCreate("UI Main", 4000, 5000);
  EXPECT_EQ(TaskWdGet(x)->grace, 0);
  EXPECT_EQ(TaskWdGet(ui)->grace, 1000);
  EXPECT_EQ(TaskWdGet(ui)->counter, 4000);
  EXPECT_EQ(TaskWdGet(ui)->suspended, 0u);
  EXPECT_EQ(TaskWdSet(ui, 500, 300), ui);
  EXPECT_EQ(TaskWdGet(ui)->grace, 0);
  EXPECT_EQ(TaskWdGet(ui)->counter, 500);
}

// Period 30, timeout 50: zero after three ticks of 10, expired on the fourth, reported once when
// the grace of 20 has run down, and only once.
TEST_F(TaskWd, ExpiryThenReportAfterGrace) {
  const uint32_t w = TaskWdCreate("W", 30, 50);
  struct Step {
    uint16_t counter;
    uint16_t grace;
    int traces;
    int reports;
  };
  const Step steps[] = {{20, 20, 0, 0}, {10, 20, 0, 0}, {0, 20, 0, 0},     {kWatchdogExpired, 20, 1, 0},
                        {kWatchdogExpired, 10, 1, 0}, {kWatchdogExpired, 0, 1, 1}, {kWatchdogExpired, 0, 1, 1}};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    TaskWdTick(10);
    EXPECT_EQ(TaskWdGet(w)->counter, steps[i].counter) << "tick " << i + 1;
    EXPECT_EQ(TaskWdGet(w)->graceCounter, steps[i].grace) << "tick " << i + 1;
    EXPECT_EQ(dbgTraceCount(), steps[i].traces) << "tick " << i + 1;
    EXPECT_EQ(errReportCount(), steps[i].reports) << "tick " << i + 1;
  }
  EXPECT_STREQ(lastTraceText(), "'W' Timer Expired");
  EXPECT_NE(std::string(lastErrReportText()).find("'W Watchdog Expired'"), std::string::npos);

  // A kick reloads it; running down again is reported again.
  EXPECT_EQ(TaskWdKick(w), w);
  EXPECT_EQ(TaskWdGet(w)->counter, 30);
  for (int i = 0; i < 6; ++i) TaskWdTick(10);
  EXPECT_EQ(errReportCount(), 2);
}

TEST_F(TaskWd, ElapsedBeyondTheCounterStopsAtZeroAndGraceZeroReportsAtOnce) {
  const uint32_t w = TaskWdCreate("Z", 25, 10);
  TaskWdTick(40);
  EXPECT_EQ(TaskWdGet(w)->counter, 0);
  TaskWdTick(40);
  EXPECT_EQ(TaskWdGet(w)->counter, kWatchdogExpired);
  EXPECT_EQ(errReportCount(), 0);
  TaskWdTick(40);
  EXPECT_EQ(errReportCount(), 1);
}

TEST_F(TaskWd, SuspendedKeepsItsCounterUntilKicked) {
  const uint32_t w = TaskWdCreate("S", 100, 100);
  TaskWdTick(30);
  EXPECT_EQ(TaskWdSuspend(w), w);
  for (int i = 0; i < 50; ++i) TaskWdTick(10);
  EXPECT_EQ(TaskWdGet(w)->counter, 70);
  EXPECT_EQ(TaskWdKick(w), w);
  EXPECT_EQ(TaskWdGet(w)->counter, 100);
  EXPECT_EQ(TaskWdGet(w)->suspended, 0u);
  TaskWdTick(10);
  EXPECT_EQ(TaskWdGet(w)->counter, 90);
}

TEST_F(TaskWd, LastCreatedIsTickedFirst) {
  TaskWdCreate("first", 10, 10);
  TaskWdCreate("second", 10, 10);
  TaskWdTick(10);
  TaskWdTick(10);
  EXPECT_EQ(dbgTraceCount(), 2);
  EXPECT_STREQ(lastTraceText(), "'first' Timer Expired");
}

// ---------------------------------------------------------------- the two processes

void dropSignal(const QWord* m, uint32_t) { g2s_free(reinterpret_cast<uint8_t*>(*m)); }

struct Recorded {
  std::vector<std::pair<uint64_t, uint8_t>> kicks;  // (time, kick byte)
  std::vector<uint64_t> steps;                      // times of CRC steps
  bool failed = false;
};
Recorded recorded;

class WatchdogProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    osReset();
    taskTableReset();
    diagnosticsReset();
    TaskWdReset();
    WatchdogProcessesReset();
    recorded = Recorded{};
    setSched(&sched);
    setWatchdogPortHook([](uint8_t v) { recorded.kicks.push_back({rt::sched()->nowMs(), v}); });
    DbCrcHooks hooks;
    hooks.ready = [] { return true; };
    hooks.step = [] {
      recorded.steps.push_back(rt::sched()->nowMs());
      return 0u;
    };
    hooks.failed = [] { return recorded.failed; };
    setDbCrcHooks(hooks);
    sched.runExclusive([] {
      TaskWdInit();
      osQueueCreate("watchd", processQueue(kWatchdProcess), 200, OS_FIXED_SIZE, 1, OS_PRIORITY);
      osQueueCreate("crc", processQueue(kCrcProcess), 200, OS_FIXED_SIZE, 1, OS_PRIORITY);
      WatchdCreate();
      CrcCreate();
    });
  }
  void TearDown() override {
    sched.shutdown();
    for (uint32_t q : {35u, 36u, kTimerQueueId}) osQueueDrain(q, dropSignal);
    sdlReset();
    g2t_service_reset();
    setWatchdogPortHook(nullptr);
    setDbCrcHooks({});
    WatchdogProcessesReset();
    TaskWdReset();
    setSched(nullptr);
    osReset();
    EXPECT_EQ(g2s_live(), 0);
  }
  // The process table gives neither process a task; a test that wants them to run makes them.
  void runBoth() {
    sched.runExclusive([] { g2t_service_start(); });
    sched.resume(sched.createTask("watchd", 1, [] { WatchdMain(); }));
    sched.resume(sched.createTask("crc", 254, [] { CrcMain(); }));
  }
  Scheduler sched{ClockMode::Virtual};
};

TEST_F(WatchdogProcesses, CreatedWithTheirStartSignalQueued) {
  for (uint32_t q : {35u, 36u}) {
    uint32_t waiting = 0;
    ASSERT_EQ(osQueueInfo(nullptr, q, &waiting), OS_SUCCESS);
    EXPECT_EQ(waiting, 1u) << q;
    QWord word = 0;
    ASSERT_EQ(osQueueReceive(q, 1, &word, OS_NO_SUSPEND), OS_SUCCESS);
    uint8_t* sig = reinterpret_cast<uint8_t*>(word);
    EXPECT_EQ(sigNumber(sig), rt::kStartSignal);
    EXPECT_EQ(sigInstance(sig), 1u);
    g2s_free(sig);
  }
  EXPECT_EQ(WatchdProcess().self, 0x190001u);
  EXPECT_EQ(CrcProcess().self, 0x1A0001u);
  EXPECT_FALSE(CrcLeftQueue());
  EXPECT_EQ(recorded.kicks.size(), 0u);
}

// Once both run: the hardware watchdog is kicked every 200 ms with 0, 1, 0, 1 ...; the CRC work
// runs for one second and pauses for nine; task watchdogs are ticked every 10 ms.
TEST_F(WatchdogProcesses, KicksDutyCycleAndTicks) {
  uint32_t w = 0;
  sched.runExclusive([&] { w = TaskWdCreate("T", 100, 200); });
  runBoth();
  sched.advance(12500);

  EXPECT_TRUE(CrcLeftQueue());
  EXPECT_EQ(WatchdStateNow().crcProcess, 0x1A0001u);
  ASSERT_GE(recorded.kicks.size(), 60u);
  for (std::size_t i = 0; i < recorded.kicks.size(); ++i) {
    EXPECT_EQ(recorded.kicks[i].first, 200 * (i + 1)) << i;
    EXPECT_EQ(recorded.kicks[i].second, i % 2) << i;
  }

  // Running until the idle timer at 1100 ms, paused from then until 10100 ms, running until 11100.
  ASSERT_FALSE(recorded.steps.empty());
  int early = 0, late = 0;
  for (uint64_t t : recorded.steps) {
    const bool inRun = t < 1100 || (t >= 10100 && t < 11100);
    EXPECT_TRUE(inRun) << t;
    (t < 1100 ? early : late)++;
  }
  EXPECT_GT(early, 500);
  EXPECT_GT(late, 500);
  EXPECT_EQ(WatchdStateNow().crcPaused, 1u);

  // Nothing kicked the task watchdog: it expired after 100 ms and was reported after 100 more.
  EXPECT_EQ(TaskWdGet(w)->counter, kWatchdogExpired);
  EXPECT_NE(std::string(lastErrReportText()).find("'T Watchdog Expired'"), std::string::npos);
  EXPECT_EQ(errReportCount(), 1);
}

TEST_F(WatchdogProcesses, CrcLoopCountsTurnsAndTracesFailure) {
  // Not ready: the turn counts but does no work.
  setDbCrcHooks({[] { return false; }, [] { return 0u; }, [] { return true; }});
  EXPECT_FALSE(CrcLoopOnce());
  EXPECT_EQ(CrcLoopCount(), 1u);
  EXPECT_EQ(dbgTraceCount(), 0);
  // No database hooked in at all: the same.
  setDbCrcHooks({});
  EXPECT_FALSE(CrcLoopOnce());
  EXPECT_EQ(CrcLoopCount(), 2u);
  // Ready and failed.
  setDbCrcHooks({[] { return true; }, [] { return 0x1234u; }, [] { return true; }});
  EXPECT_TRUE(CrcLoopOnce());
  EXPECT_EQ(CrcLoopCount(), 3u);
  EXPECT_STREQ(lastTraceText(), "Database CRC Failure");
}

TEST_F(WatchdogProcesses, IdleTimeFromTheLoopCount) {
  runBoth();
  sched.advance(1050);
  // The CRC process has said hello and counted turns; the idle timer has not fired yet.
  EXPECT_EQ(WatchdStateNow().crcProcess, 0x1A0001u);
  sched.advance(100);  // 1150: the idle timer at 1100 measured the turns since the hello
  const uint32_t turns = WatchdStateNow().currentCount;
  EXPECT_GT(turns, 1000u);
  EXPECT_EQ(WatchdStateNow().idleMs, static_cast<int32_t>(turns * 1000 / kCrcLoopsPerIdleSecond));
}

}  // namespace
}  // namespace rt
