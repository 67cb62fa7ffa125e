// The map lock: a picture's set-up and drawing stay together while its task gives the processor
// up, and a second drawer waits on the scheduler.
#include "map/map_lock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map/map_projection.h"
#include "runtime/port/scheduler.h"

namespace {

class MapLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map::MapLockReset();
    map::MapViewReset();
  }
  void TearDown() override {
    sched.shutdown();
    rt::setSched(nullptr);
    map::MapLockReset();
  }
  rt::Scheduler sched{rt::ClockMode::Virtual};
};

// A picture centred at latitude `lat` that gives the processor up (a message to the airspace task
// in the real drawing) between its set-up and the end of its drawing.
void picture(rt::Scheduler& s, std::vector<std::string>& log, const std::string& name, int32_t latMs, bool locked) {
  if (locked) map::MapLock();
  map::MapSetViewport(110, 141, 127, 220, 196);
  map::MapSetScaleMs(latMs, 50.0, 0.0f);
  map::MapSetCenterMs(latMs, 0);
  log.push_back(name + " set up");
  s.sleepFor(100);
  const bool same = map::MapViewState().centreLat * 3600000.0 == latMs;
  log.push_back(name + (same ? " drew its own view" : " drew another's view"));
  if (locked) map::MapUnlock();
}

TEST_F(MapLockTest, ASecondPictureWaitsUntilTheFirstIsDrawn) {
  rt::setSched(&sched);
  std::vector<std::string> log;
  for (bool locked : {false, true}) {
    log.clear();
    const int a = sched.createTask("pageA", 150, [&, locked] { picture(sched, log, "A", 47 * 3600000, locked); });
    const int b = sched.createTask("pageB", 100, [&, locked] {
      sched.sleepFor(50);
      picture(sched, log, "B", 10 * 3600000, locked);
    });
    sched.runExclusive([&] {
      sched.resume(a);
      sched.resume(b);
    });
    sched.advance(1000);
    if (!locked) {
      // Without the lock B's set-up lands in the middle of A's picture.
      EXPECT_EQ(log, (std::vector<std::string>{"A set up", "B set up", "A drew another's view", "B drew its own view"}));
    } else {
      EXPECT_EQ(log, (std::vector<std::string>{"A set up", "A drew its own view", "B set up", "B drew its own view"}));
    }
  }
  EXPECT_FALSE(map::MapLockHeld());
}

TEST_F(MapLockTest, TheLockIsReentrantAndACallerOutsideTheTasksCannotWaitForIt) {
  rt::setSched(&sched);
  // Outside any task the lock is taken and given like a counter.
  EXPECT_TRUE(map::MapLock());
  EXPECT_TRUE(map::MapLock());
  EXPECT_TRUE(map::MapLockHeld());
  EXPECT_TRUE(map::MapUnlock());
  EXPECT_TRUE(map::MapUnlock());
  EXPECT_FALSE(map::MapUnlock());  // not held

  // While a task holds it across a sleep, an outside caller is refused instead of blocking.
  bool released = false;
  const int t = sched.createTask("page", 150, [&] {
    map::MapLockGuard guard;
    EXPECT_TRUE(guard.held());
    {
      map::MapLockGuard inner;  // a drawing routine inside the picture
      EXPECT_TRUE(inner.held());
    }
    sched.sleepFor(100);
    released = true;
  });
  sched.runExclusive([&] { sched.resume(t); });
  sched.advance(50);
  sched.runExclusive([&] {
    EXPECT_FALSE(map::MapLock());
    EXPECT_FALSE(map::MapUnlock());
  });
  sched.advance(100);
  EXPECT_TRUE(released);
  sched.runExclusive([&] {
    EXPECT_TRUE(map::MapLock());
    EXPECT_TRUE(map::MapUnlock());
  });
}

}  // namespace
