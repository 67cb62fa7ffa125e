/*
 * Checks how osTaskCreate ties a task to the table row of its name, and when that row's thread
 * then runs. The scheduler keeps virtual time, so nothing waits for a real clock: a test creates
 * tasks under runExclusive, resumes them where needed, and calls advance to let them run. The task
 * bodies leave their findings in static variables for the test thread to check.
 */
#include "runtime/task_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/os.h"
#include "runtime/port/scheduler.h"

namespace {

// What the counting task body saw; cleared before each test.
int runs = 0;
rt::TaskControlBlock* seenRef = nullptr;
char seenName[9];
void countingEntry() {
  ++runs;
  // Asked from inside the body because the answer depends on the calling thread; the test thread
  // itself gets null.
  seenRef = rt::currentTaskId();
  std::memset(seenName, 0, sizeof seenName);
  rt::taskName(seenRef, seenName);
}

class TaskTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runs = 0;
    seenRef = nullptr;
    std::memset(seenName, 0, sizeof seenName);
    rt::osReset();
    rt::taskTableReset();
    rt::setSched(&sched);
  }
  void TearDown() override {
    // Shutdown comes first, while the global scheduler and the tables that tasks use are still in
    // place.
    sched.shutdown();
    rt::setSched(nullptr);
    rt::taskTableReset();
    rt::osReset();
  }
  // Gives null for an unknown name, and callers use the result unchecked, so pass only names the
  // table has.
  rt::TaskTableRow* row(const char* name) {
    for (auto& r : rt::TaskTable())
      if (std::strcmp(r.name, name) == 0) return &r;
    return nullptr;
  }
  rt::Scheduler sched{rt::ClockMode::Virtual};
};

TEST_F(TaskTableTest, ANameWithoutARowGetsNoThread) {
  runs = 0;
  sched.runExclusive([] { EXPECT_EQ(rt::osTaskCreate("GPS_RX", countingEntry, 101, 20), 0); });
  sched.advance(1000);
  EXPECT_EQ(runs, 0);
}

TEST_F(TaskTableTest, ASecondTaskOfTheSameNameDoesNotReplaceTheFirst) {
  sched.runExclusive([] {
    rt::osTaskCreate("xpdr", countingEntry, 21, 150);  // the process
    rt::osTaskCreate("xpdr", countingEntry, 107, 20);  // its serial receive task
  });
  EXPECT_EQ(row("xpdr")->taskRef, rt::osTaskControlBlock(21));
  sched.runExclusive([&] { sched.resume(row("xpdr")->schedTask); });
  sched.advance(10);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seenRef, rt::osTaskControlBlock(21)) << "the process's own task finds its row";
  EXPECT_STREQ(seenName, "xpdr");
}

TEST_F(TaskTableTest, DeferredRowsResumeInTableOrderAHundredMillisecondsApart) {
  // Static because the task bodies are lambdas without captures; cleared because it outlives a
  // single run of the test.
  static std::vector<std::pair<std::string, uint64_t>> started;
  started.clear();
  sched.runExclusive([] {
    // Created in the reverse of table order, so the order of creation cannot explain the result.
    rt::osTaskCreate("msg", [] { started.push_back({"msg", rt::sched()->nowMs()}); }, 29, 150);
    rt::osTaskCreate("startu", [] { started.push_back({"startu", rt::sched()->nowMs()}); }, 11, 150);
  });
  sched.resume(sched.createTask("resumer", 6, [] { rt::taskResumeDeferred(); }));
  sched.advance(5000);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].first, "startu");  // row 6
  EXPECT_EQ(started[1].first, "msg");     // row 24
  // Row 24 is 18 rows after row 6, and 18 steps of 100 ms make 1800, so the rows between them take
  // their time slot too.
  EXPECT_EQ(started[1].second - started[0].second, 1800u);
}

TEST_F(TaskTableTest, PeriodicRowsRunTheirBodyOnTheirPeriod) {
  static std::vector<uint64_t> at;
  at.clear();
  rt::taskBodies().timerBody = [] { at.push_back(rt::sched()->nowMs()); };
  // The entry is null because this row runs the body set in taskBodies.
  sched.runExclusive([] { rt::osTaskCreate("Timer", nullptr, 103, 1); });
  sched.advance(350);
  // The first run comes after one whole period, and 350 ms ends before the fourth.
  EXPECT_EQ(at, (std::vector<uint64_t>{100, 200, 300}));
  EXPECT_EQ(rt::currentTaskId(), nullptr) << "the test thread is no task";
}

}  // namespace
