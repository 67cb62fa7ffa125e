/*
 * Exercises signal-driven processes and their timers on a virtual clock. A signal sent to a
 * process id lands in that type's queue, the process's task takes it and calls the scripted
 * transition, and the returned outcome decides whether it is consumed, saved or discarded. Tests
 * send signals and start timers inside runExclusive, then let the tasks work with runUntilIdle or
 * advance before looking at the Recorder. The Timers fixture adds the timer service, whose
 * expiries reach the process as ordinary signals.
 */
#include "runtime/sdl.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/g2_timer.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/task_table.h"

namespace {

// A process of type 5 whose transitions a test scripts: state 1 takes signal 1 and moves to 2;
// in state 2 signals listed in `saves` are saved, 99 moves to state 3 (where saved ones are
// taken), anything else is recorded and consumed.
struct Recorder {
  rt::SdlProcess p;
  std::vector<uint32_t> handled;
  std::vector<uint32_t> saves;
  // Virtual milliseconds, one entry for each entry of `handled`.
  std::vector<uint64_t> times;
};
// The transition receives just the process and the signal, so it finds its script here; SetUp sets
// this before the task starts.
Recorder* rec = nullptr;

rt::Outcome transition(rt::SdlProcess& p, uint8_t* s) {
  const uint32_t n = rt::sigNumber(s);
  if (p.state == 1) {
    if (n != 1) return rt::Outcome::Discarded;
    p.state = 2;
    return rt::Outcome::Consumed;
  }
  if (p.state == 2) {
    // Saves are checked first: a 99 listed there would be saved and the state would stay 2.
    for (uint32_t x : rec->saves)
      if (x == n) return rt::Outcome::Saved;
    if (n == 99) {
      p.state = 3;
      return rt::Outcome::Consumed;
    }
  }
  if (n == 66) return rt::Outcome::Discarded;
  rec->handled.push_back(n);
  rec->times.push_back(rt::sched()->nowMs());
  return rt::Outcome::Consumed;
}

class Sdl : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::taskTableReset();
    rt::setSched(&sched);
    r.p.name = "rec";
    r.p.type = 5;
    r.p.transition = transition;
    rec = &r;
    sched.runExclusive([&] {
      // Queue 15 serves type 5 (type + 10). Its depth of 200 is what the full-queue test counts
      // against.
      rt::osQueueCreate("rec", 15, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      static const uint32_t timers[] = {300, 301, 0};
      rt::sdlProcessCreate(r.p, timers);
    });
    sched.resume(sched.createTask("rec", 150, [] { rt::sdlProcessMain(rec->p); }));
    // When this returns the process has taken its start signal and is in state 2, where the tests
    // begin.
    sched.runUntilIdle();
  }
  // The tasks end first, so nothing receives while the queues are drained. Each waiting message
  // holds a signal's pointer in its first word; those signals must be freed here or the live count
  // at the end would not be zero.
  void TearDown() override {
    sched.shutdown();
    rt::osQueueDrain(15, [](const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); });
    rt::osQueueDrain(rt::kTimerQueueId, [](const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); });
    rt::sdlReset();
    rt::g2t_service_reset();
    rt::setSched(nullptr);
    rt::osReset();
    EXPECT_EQ(rt::g2s_live(), 0);
  }
  void send(uint32_t n, uint16_t instance = 0) {
    // The type goes in the upper 16 bits and the instance in the lower: instance 7 gives 0x50007.
    sched.runExclusive([&] { rt::g2s_create_output(n, 0, (5u << 16) | instance); });
  }
  rt::Scheduler sched{rt::ClockMode::Virtual};
  Recorder r;
};

TEST_F(Sdl, StartSignalThenHandlersInArrivalOrder) {
  EXPECT_EQ(r.p.state, 2);
  EXPECT_EQ(r.p.self, 0x50001u);
  send(10);
  send(11);
  sched.runUntilIdle();
  EXPECT_EQ(r.handled, (std::vector<uint32_t>{10, 11}));
}

TEST_F(Sdl, AnotherInstanceIsDroppedAndInstanceZeroReachesAny) {
  send(10, 7);
  send(11, 0);
  send(12, 1);
  sched.runUntilIdle();
  EXPECT_EQ(r.handled, (std::vector<uint32_t>{11, 12}));
}

TEST_F(Sdl, SavedSignalsAreOfferedAgainInArrivalOrderAfterATransition) {
  r.saves = {20, 21};
  send(20);
  send(30);  // consumed: the saved 20 is offered again and saved again
  send(21);
  send(99);  // state 3: both saved signals are taken, oldest first
  send(40);
  sched.runUntilIdle();
  EXPECT_EQ(r.handled, (std::vector<uint32_t>{30, 20, 21, 40}));
  EXPECT_EQ(r.p.saveList, nullptr);
}

TEST_F(Sdl, SendToAQueueThatDoesNotExistFailsAndFreesTheSignal) {
  const long before = rt::g2s_live();
  rt::Status st = rt::OS_SUCCESS;
  // Type 0x27 is 39, which maps to queue 49, and the fixture creates no such queue.
  sched.runExclusive([&] { st = rt::g2s_create_output(5, 0, 0x270001); });
  EXPECT_NE(st, rt::OS_SUCCESS);
  EXPECT_EQ(rt::g2s_live(), before);
}

TEST_F(Sdl, AFullQueueTracesFromThe181stAndLosesThe201st) {
  // Stop the receiver from draining: fill the queue while it cannot run.
  sched.runExclusive([&] {
    for (int i = 0; i < 180; ++i) rt::g2s_create_output(10, 0, 0x50000);
    // Counted after 180 signals, so that a rise can come only from the 181st.
    const int traces = rt::dbgTraceCount();
    uint8_t* s = rt::g2s_alloc(10);
    rt::g2s_output(10, 0, 0x50000, s);  // 181st waiting
    EXPECT_GT(rt::dbgTraceCount(), traces);
    EXPECT_NE(std::string(rt::lastTraceText()).find("QFull: RxQue: rec"), std::string::npos);
    // 180 + 1 + 19 = 200 fills the queue, so the next send must be refused.
    for (int i = 0; i < 19; ++i) rt::g2s_create_output(10, 0, 0x50000);
    EXPECT_NE(rt::g2s_create_output(10, 0, 0x50000), rt::OS_SUCCESS);  // 201st
  });
  sched.runUntilIdle();
  EXPECT_EQ(r.handled.size(), 200u);
}

TEST_F(Sdl, StartRequestForAnInstanceInUseReturnsZero) {
  // Starts nonzero so that the 0 expected below must come from the call.
  rt::ProcessId pid = 1;
  sched.runExclusive([&] { pid = rt::sdlProcessStart(r.p); });
  EXPECT_EQ(pid, 0u);
}

class Timers : public Sdl {
 protected:
  void SetUp() override {
    Sdl::SetUp();
    sched.runExclusive([] { rt::g2t_service_start(); });
    sched.runUntilIdle();
  }
  void start(uint32_t signal, uint32_t ms) {
    sched.runExclusive([&] { rt::sdlTimerStart(r.p, signal, ms); });
  }
};

TEST_F(Timers, ExpiriesArriveAsSignalsInStartOrder) {
  // Both are due at 200; the higher signal number is started first to show that start order, not
  // number, breaks the tie.
  start(301, 200);
  start(300, 200);
  sched.advance(199);
  EXPECT_TRUE(r.handled.empty());
  sched.advance(10);
  EXPECT_EQ(r.handled, (std::vector<uint32_t>{301, 300}));
  EXPECT_EQ(r.times, (std::vector<uint64_t>{200, 200}));
  EXPECT_EQ(rt::g2t_pending(), 0);
}

TEST_F(Timers, RestartReplacesThePendingTimer) {
  start(300, 100);
  sched.advance(50);
  // The first start was due at 100; this one moves it to 50 + 100 = 150. The long advance
  // afterwards would also reveal a second expiry.
  start(300, 100);
  sched.advance(500);
  EXPECT_EQ(r.handled, (std::vector<uint32_t>{300}));
  EXPECT_EQ(r.times, (std::vector<uint64_t>{150}));
}

TEST_F(Timers, AnExpiryAlreadyQueuedIsDroppedAfterACancelOrRestart) {
  start(300, 1000);
  start(301, 1000);
  sched.advance(1);
  sched.runExclusive([&] {
    // Both expiries are already on their way to the owner when it cancels one timer and
    // restarts the other.
    for (uint32_t sig : {300u, 301u}) {
      uint8_t* expiry = rt::g2s_alloc(rt::kTimerRecordSize);
      // The record carries the timer's present sequence, as a real expiry would, so it is the
      // cancel or restart below that makes it stale and not a wrong number.
      rt::wrU32(expiry, 10, rt::sdlTimerHandle(r.p, sig)->sequence);
      rt::g2s_output(sig, r.p.self, r.p.self, expiry);
    }
    rt::sdlTimerCancel(r.p, 300);
    rt::sdlTimerStart(r.p, 301, 1000);
  });
  // The clock goes to 501, enough for the queued expiries to be looked at and dropped. The
  // restarted timer is due at 1 + 1000 = 1001, inside the next advance.
  sched.advance(500);
  EXPECT_TRUE(r.handled.empty());
  sched.advance(1000);
  EXPECT_EQ(r.handled, (std::vector<uint32_t>{301}));
  EXPECT_EQ(r.times, (std::vector<uint64_t>{1001}));
}

TEST_F(Timers, CancelAllRemovesOnlyTheOwnersTimers) {
  start(300, 100);
  start(301, 100);
  sched.runExclusive([&] {
    rt::TimerHandle other;
    rt::g2t_create_setdate(300, rt::osTicks() + 100, 0x60001, &other);  // another owner
    // Signal 0 here covers every timer of the owner: both of this process's go and the one for
    // 0x60001 stays, leaving one pending.
    rt::g2t_reset(0, r.p.self);
  });
  sched.advance(10);
  EXPECT_EQ(rt::g2t_pending(), 1);
  sched.advance(200);  // the other owner's expiry goes to a queue that does not exist
  EXPECT_TRUE(r.handled.empty());
}

TEST_F(Timers, SequenceSkipsZeroWhenItWraps) {
  rt::TimerHandle h;
  // The next number after this would be 0, which is passed over, so the handle gets 1.
  h.sequence = 0xFFFFFFFF;
  sched.runExclusive([&] { rt::g2t_create_setdate(300, rt::osTicks() + 100, 0x70001, &h); });
  EXPECT_EQ(h.sequence, 1u);
  EXPECT_EQ(h.active, 1u);
}

TEST(Ticks, ComparisonsSurviveTheWrap) {
  EXPECT_TRUE(rt::tickBefore(10, 20));
  EXPECT_FALSE(rt::tickBefore(20, 10));
  // Modulo 2^32 the second value is 21 ticks ahead of the first, although it is the smaller
  // number.
  EXPECT_TRUE(rt::tickBefore(0xFFFFFFF0u, 5));  // 5 comes after the wrap
  EXPECT_FALSE(rt::tickBefore(5, 0xFFFFFFF0u));
  EXPECT_FALSE(rt::tickBefore(7, 7));
}

// The type in the upper half plus 10 gives the queue: 3 gives 13 and 0x28, which is 40, gives 50.
// An id with type 0 does not follow that sum and gives 90.
TEST(SdlAddressing, QueueOfAProcessId) {
  EXPECT_EQ(rt::processQueue(0x30000), 13u);
  EXPECT_EQ(rt::processQueue(0x280005), 50u);
  EXPECT_EQ(rt::processQueue(0x1234), 90u);
}

}  // namespace
