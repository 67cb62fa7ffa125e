// Flight slots and plan records: the library free list, the leg chain, the consistency check of
// a record, and the manager's lock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flightplan/fp.h"
#include "fp_test_env.h"
#include "runtime/port/scheduler.h"

namespace {

using fp::FlightSlot;
using fp::PlanRecord;

class FpSlotTest : public fptest::DriveTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DriveTest::SetUp());
    startPlans(1);
  }
};

// A slot of its own around a record, for the consistency check.
struct CheckSlot {
  FlightSlot slot;
  PlanRecord rec;
  CheckSlot() {
    fp::FpRecordInitNew(&rec);
    slot.rec = &rec;
    slot.index = fp::FP_SCR;
  }
  uint8_t check() { return fp::FpExpandFlight(&slot, 1, 1); }
  // origin -> legs... -> destination, each a waypoint with the given kind.
  void chain(std::vector<uint8_t> legs) {
    rec.leg[fp::UI_ORIGIN].setKind(fp::UL_ORGIN);
    rec.leg[fp::UI_DEST].setKind(fp::UL_DEST);
    uint8_t at = fp::UI_ORIGIN;
    for (uint8_t n : legs) {
      rec.leg[n].setKind(fp::UL_WPT);
      rec.next[n] = rec.next[at];
      rec.prev[n] = at;
      rec.prev[rec.next[at]] = n;
      rec.next[at] = n;
      at = n;
    }
  }
};

// ---------------------------------------------------------------- library free list

TEST_F(FpSlotTest, LibraryAllocatesFromTheTopOfTheStackUntilFull) {
  // After start-up on an empty drive every plan is free, pushed 0 .. 49.
  EXPECT_EQ(fp::FpLibFreeCount(), 50);
  const fp::FlightId first = fp::FpLibAlloc();
  EXPECT_EQ(first, fp::FP_LIB_FIRST + 49);
  const PlanRecord& r = fp::FpLibrary().plan[49];
  EXPECT_EQ(r.originKind(), fp::UL_EMPTY);
  EXPECT_EQ(r.next[fp::UI_ORIGIN], fp::UI_DEST);
  EXPECT_EQ(r.prev[fp::UI_DEST], fp::UI_ORIGIN);
  EXPECT_EQ(r.next[7], fp::kNoLeg);
  EXPECT_EQ(r.comment()[0], 0);

  // A fresh plan expands to origin -> destination with all 150 free legs.
  FlightSlot* s = fp::GetFlight(first);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->freeCount, fp::kFreeLegs);
  EXPECT_EQ(s->nav().length(), 0);
  fp::ReleaseFlight(s);

  for (int i = 1; i < 50; ++i) EXPECT_NE(fp::FpLibAlloc(), fp::FP_NONE);
  EXPECT_EQ(fp::FpLibFreeCount(), 0);
  EXPECT_EQ(fp::FpLibAlloc(), fp::FP_NONE);
  EXPECT_EQ(fp::FpLibFreeCount(), 0);

  // Deleting plan n and allocating again gives n back.
  fp::FpLibDelete(fp::FP_LIB_FIRST + 17);
  EXPECT_EQ(fp::FpLibAlloc(), fp::FP_LIB_FIRST + 17);
  EXPECT_EQ(fp::FpLockDepth(), 0);
}

TEST_F(FpSlotTest, AFreePlanIsNeverHandedOutTwice) {
  // Deleting twice, or deleting a plan that was never allocated, must not push it again.
  const fp::FlightId a = fp::FpLibAlloc();
  fp::FpLibDelete(a);
  fp::FpLibDelete(a);
  fp::FpLibDelete(fp::FP_LIB_FIRST + 3);  // free from the start
  EXPECT_EQ(fp::FpLibFreeCount(), 50);
  std::vector<bool> seen(50, false);
  for (int i = 0; i < 50; ++i) {
    const fp::FlightId id = fp::FpLibAlloc();
    ASSERT_TRUE(fp::FpIsLibId(id));
    EXPECT_FALSE(seen[id - fp::FP_LIB_FIRST]) << "plan " << int(id) << " handed out twice";
    seen[id - fp::FP_LIB_FIRST] = true;
  }
  EXPECT_EQ(fp::FpLibAlloc(), fp::FP_NONE);
  // Ids outside the library are ignored.
  fp::FpLibDelete(fp::FP_ACT);
  fp::FpLibDelete(54);
  EXPECT_EQ(fp::FpLibFreeCount(), 0);
}

TEST_F(FpSlotTest, ACorruptLibraryPlanIsEmptiedWithoutTouchingTheFreeList) {
  // In use and corrupt: emptied in place, still allocated.
  const fp::FlightId used = fp::FpLibAlloc();
  PlanRecord& u = fp::FpLibrary().plan[used - fp::FP_LIB_FIRST];
  u.leg[fp::UI_ORIGIN].setKind(fp::UL_ORGIN);
  u.next[fp::UI_ORIGIN] = 9;  // a chain that never reaches the destination
  // Free and corrupt: emptied, still free exactly once.
  PlanRecord& f = fp::FpLibrary().plan[5];
  std::memset(f.next, 0, sizeof f.next);
  const uint8_t freeBefore = fp::FpLibFreeCount();

  FlightSlot* s = fp::GetFlight(used);
  EXPECT_EQ(s->rec, &u);
  EXPECT_EQ(u.originKind(), fp::UL_EMPTY);
  EXPECT_EQ(u.next[fp::UI_ORIGIN], fp::UI_DEST);
  fp::ReleaseFlight(s);
  s = fp::GetFlight(fp::FP_LIB_FIRST + 5);
  fp::ReleaseFlight(s);
  EXPECT_EQ(f.next[fp::UI_ORIGIN], fp::UI_DEST);
  EXPECT_EQ(fp::FpLibFreeCount(), freeBefore);
  EXPECT_FALSE(fp::FpLibIsFree(used - fp::FP_LIB_FIRST));
  EXPECT_TRUE(fp::FpLibIsFree(5));
}

TEST_F(FpSlotTest, SlotFourIsExpandedOnlyWhenAnotherPlanIsAsked) {
  const fp::FlightId a = fp::FpLibAlloc(), b = fp::FpLibAlloc();
  FlightSlot* s = fp::GetFlight(a);
  const uint8_t cur = s->cur;
  fp::ReleaseFlight(s);
  s = fp::GetFlight(a);  // the same plan: no new expansion, the buffers stay
  EXPECT_EQ(s->cur, cur);
  EXPECT_EQ(fp::FpSlotFlightId(s), a);
  fp::ReleaseFlight(s);
  s = fp::GetFlight(b);
  EXPECT_EQ(fp::FpSlotFlightId(s), b);
  EXPECT_EQ(s->rec, &fp::FpLibrary().plan[b - fp::FP_LIB_FIRST]);
  EXPECT_EQ(s->tail, nullptr);
  fp::ReleaseFlight(s);
  EXPECT_EQ(fp::GetFlight(54), nullptr);
  EXPECT_EQ(fp::GetFlight(fp::FP_NONE), nullptr);
  EXPECT_EQ(fp::FpLockDepth(), 0);
}

// ---------------------------------------------------------------- the record check

TEST(FpSlotCheck, AWellFormedChainIsConsistent) {
  CheckSlot c;
  EXPECT_EQ(c.check(), fp::FP_EXPAND_OK);  // new plan
  c.chain({7, 30, 156});
  EXPECT_EQ(c.check(), fp::FP_EXPAND_OK);
  EXPECT_EQ(c.slot.freeCount, fp::kFreeLegs - 3);
  // Each kind the direct-to leg may hold, with a hold on it, is consistent too.
  for (uint8_t k : {fp::UL_DIRCT, fp::UL_CRSTO, fp::UL_CRSFR, fp::UL_OBS, fp::UL_VTF}) {
    c.rec.leg[fp::UI_DIRECT].setKind(k);
    c.rec.leg[fp::UI_HOLD].setKind(fp::UL_HOLD);
    c.rec.prev[fp::UI_HOLD] = fp::UI_DIRECT;
    EXPECT_EQ(c.check(), fp::FP_EXPAND_OK) << int(k);
  }
  // The free list is rebuilt in ascending order (popped from the top: 155 first).
  EXPECT_EQ(fp::FpPopFreeLeg(&c.slot), 155);

  // A departure split in two by a deletion: its second part is headed by a copy of the header
  // in a free leg.
  CheckSlot d;
  d.chain({30});
  PlanRecord& r = d.rec;
  auto head = [&](uint8_t h, uint8_t after, uint8_t leg) {
    r.leg[h].setKind(fp::UL_DPART);
    r.leg[h].setFirst(leg);
    r.leg[h].setLast(leg);
    r.leg[leg].setKind(fp::UL_PRLEG);
    r.owner[leg] = h;
    fptest::linkAfter(r, after, h);
  };
  head(fp::UI_DEPART, fp::UI_ORIGIN, 8);
  head(9, fp::UI_DEPART, 10);
  EXPECT_EQ(d.check(), fp::FP_EXPAND_OK);
}

TEST(FpSlotCheck, BrokenRecordsAreCorrupt) {
  struct Case {
    const char* what;
    void (*spoil)(PlanRecord& r);
  };
  const Case cases[] = {
      {"chain ends before the destination", [](PlanRecord& r) { r.next[30] = fp::kNoLeg; }},
      {"a used leg neither free nor chained", [](PlanRecord& r) { r.leg[40].setKind(fp::UL_WPT); }},
      {"a leg linked but unreachable", [](PlanRecord& r) { r.prev[41] = 7; }},
      // Leg number 157 is one beyond the maps: it must not be followed.
      {"link to leg 157", [](PlanRecord& r) { r.next[30] = 157; }},
      {"link to leg 200", [](PlanRecord& r) { r.next[7] = 200; }},
      {"prev of a hold out of range", [](PlanRecord& r) { r.prev[fp::UI_HOLD] = 157; }},
      {"owner out of range", [](PlanRecord& r) { r.owner[99] = 160; }},
      {"leg kind 17", [](PlanRecord& r) { r.leg[30].setKind(17); }},
      {"leg kind 200 on a free leg", [](PlanRecord& r) { r.leg[90].setKind(200); }},
      // Kinds that are never flown from the chain would leave a zeroed nav leg in the list.
      {"a procedure leg outside a procedure", [](PlanRecord& r) { r.leg[30].setKind(fp::UL_PRLEG); }},
      {"an empty leg inside the plan", [](PlanRecord& r) { r.leg[30].setKind(fp::UL_EMPTY); }},
      {"a hold inside the plan", [](PlanRecord& r) { r.leg[30].setKind(fp::UL_HOLD); }},
      {"alternate of another kind", [](PlanRecord& r) { r.alternate[0] = fp::UL_WPT; }},
      // The legs outside the chain are flown when active: only their own kinds may stand there.
      {"a waypoint in the direct-to leg", [](PlanRecord& r) { r.leg[fp::UI_DIRECT].setKind(fp::UL_WPT); }},
      {"a procedure leg in the direct-to leg", [](PlanRecord& r) { r.leg[fp::UI_DIRECT].setKind(fp::UL_PRLEG); }},
      {"a header in the direct-to leg", [](PlanRecord& r) { r.leg[fp::UI_DIRECT].setKind(fp::UL_AIRWY); }},
      {"a direct-to in the hold leg", [](PlanRecord& r) { r.leg[fp::UI_HOLD].setKind(fp::UL_DIRCT); }},
      {"a discontinuity in the hold leg", [](PlanRecord& r) { r.leg[fp::UI_HOLD].setKind(fp::UL_DISCO); }},
      {"a cycle", [](PlanRecord& r) { r.next[30] = 7; }},
      {"prev does not match the walk", [](PlanRecord& r) { r.prev[30] = fp::UI_ORIGIN; }},
      {"the direct-to leg inside the chain",
       [](PlanRecord& r) {
         r.next[30] = fp::UI_DIRECT;
         r.prev[fp::UI_DIRECT] = 30;
         r.next[fp::UI_DIRECT] = fp::UI_DEST;
       }},
      {"a departure header in the arrival's leg",
       [](PlanRecord& r) {
         r.leg[fp::UI_ARRIVE].setKind(fp::UL_DPART);
         r.leg[fp::UI_ARRIVE].setFirst(31);
         r.leg[fp::UI_ARRIVE].setLast(31);
         r.leg[31].setKind(fp::UL_PRLEG);
         r.owner[31] = fp::UI_ARRIVE;
         fptest::linkAfter(r, 30, fp::UI_ARRIVE);
       }},
      {"a header whose last leg is not the end of its legs",
       [](PlanRecord& r) {
         // 7 becomes an airway header owning 8 .. 9, but names 8 as its last.
         r.leg[7].setKind(fp::UL_AIRWY);
         r.leg[7].setFirst(8);
         r.leg[7].setLast(8);
         r.leg[8].setKind(fp::UL_WPT);
         r.leg[9].setKind(fp::UL_WPT);
         r.owner[8] = r.owner[9] = 7;
         r.next[8] = 9;
         r.prev[9] = 8;
       }},
  };
  for (const Case& k : cases) {
    CheckSlot c;
    c.chain({7, 30});
    k.spoil(c.rec);
    EXPECT_EQ(c.check(), fp::FP_EXPAND_CORRUPT) << k.what;
    EXPECT_EQ(fp::FpExpandFlight(&c.slot, 0, 1), fp::FP_EXPAND_CORRUPT) << k.what;
  }
}

TEST(FpSlotCheck, TheWalkEntersHeadersAndResumesAfterThem) {
  CheckSlot c;
  c.chain({7, 30});
  // An airway header 8 after leg 7, owning 9 -> 10.
  fp::FpRebuildFreeList(&c.slot);
  PlanRecord& r = c.rec;
  r.leg[8].setKind(fp::UL_AIRWY);
  fp::FpLinkAfter(&c.slot, 7, 8);
  r.leg[9].setKind(fp::UL_WPT);
  r.leg[10].setKind(fp::UL_WPT);
  r.owner[9] = r.owner[10] = 8;
  r.next[9] = 10;
  r.prev[10] = 9;
  r.leg[8].setFirst(9);
  r.leg[8].setLast(9);
  // Linking after the last owned leg moves the header's last leg.
  r.next[9] = r.next[10] = r.prev[10] = r.owner[10] = fp::kNoLeg;
  fp::FpLinkAfter(&c.slot, 9, 10);
  EXPECT_EQ(r.leg[8].last(), 10);
  EXPECT_EQ(r.owner[10], 8);
  EXPECT_EQ(c.check(), fp::FP_EXPAND_OK);

  std::vector<int> walk;
  for (uint8_t n = fp::UI_ORIGIN; n != fp::kNoLeg && walk.size() < 20; n = fp::FpWalkNext(&r, n)) walk.push_back(n);
  EXPECT_EQ(walk, (std::vector<int>{0, 7, 8, 9, 10, 30, 1}));
  EXPECT_EQ(fp::FpWalkNext(&r, 157), fp::kNoLeg);
}

TEST(FpSlotCheck, BackupAndRestorePutThePlanBack) {
  CheckSlot c;
  c.chain({7});
  ASSERT_EQ(c.check(), fp::FP_EXPAND_OK);
  fp::FpBackup(&c.slot);
  const uint8_t n = fp::FpPopFreeLeg(&c.slot);
  c.rec.leg[n].setKind(fp::UL_DISCO);
  fp::FpLinkAfter(&c.slot, 7, n);
  fp::FpRestore(&c.slot);
  EXPECT_EQ(c.rec.next[7], fp::UI_DEST);
  EXPECT_EQ(c.rec.leg[n].kind(), fp::UL_EMPTY);
  EXPECT_EQ(c.slot.freeCount, fp::kFreeLegs - 1);
}

// ---------------------------------------------------------------- the lock

TEST_F(FpSlotTest, TheLockIsReentrantAndOnlyItsHolderReleasesIt) {
  FlightSlot* a = fp::GetFlight(fp::FP_ACT);
  FlightSlot* m = fp::GetFlight(fp::FP_MOD);
  fp::FpLibLock();
  EXPECT_EQ(fp::FpLockDepth(), 3);
  fp::FpLibUnlock();
  fp::ReleaseFlight(m);
  fp::ReleaseFlight(a);
  EXPECT_EQ(fp::FpLockDepth(), 0);
  // A release without a hold is traced and changes nothing.
  fp::ReleaseFlight(a);
  EXPECT_EQ(fp::FpLockDepth(), 0);
  EXPECT_STREQ(rt::lastTraceText(), "Failed to release semaphore\r\n");
}

TEST_F(FpSlotTest, ATaskWaitsWhileAnotherHoldsTheLockAcrossASwitch) {
  rt::Scheduler sched(rt::ClockMode::Virtual);
  rt::setSched(&sched);
  std::vector<std::string> log;
  // A holds the Active plan while it gives the processor up; B, of better priority, asks for
  // the Modified plan meanwhile and must wait for A.
  const int a = sched.createTask("A", 20, [&] {
    FlightSlot* s = fp::GetFlight(fp::FP_ACT);
    log.push_back("A has it");
    sched.sleepFor(100);
    log.push_back("A releases");
    fp::ReleaseFlight(s);
  });
  const int b = sched.createTask("B", 10, [&] {
    sched.sleepFor(10);
    FlightSlot* s = fp::GetFlight(fp::FP_MOD);
    log.push_back("B has it");
    fp::ReleaseFlight(s);
  });
  sched.resume(a);
  sched.resume(b);
  sched.advance(50);
  // A caller that is not a task cannot wait: it is refused and the holder keeps the lock.
  sched.runExclusive([&] {
    FlightSlot* s = fp::GetFlight(fp::FP_REM);
    fp::ReleaseFlight(s);
  });
  EXPECT_EQ(fp::FpLockDepth(), 1);
  sched.advance(200);
  EXPECT_EQ(log, (std::vector<std::string>{"A has it", "A releases", "B has it"}));
  EXPECT_EQ(fp::FpLockDepth(), 0);
  sched.shutdown();
  rt::setSched(nullptr);
}

TEST_F(FpSlotTest, ModifiedIsPendingOnlyAfterStartUpWithAPlan) {
  EXPECT_FALSE(fp::FpModPending());
  fp::FpModRecord().leg[fp::UI_ORIGIN].setKind(fp::UL_ORGIN);
  EXPECT_TRUE(fp::FpModPending());
  fp::FpReset();
  fp::FpModRecord().leg[fp::UI_ORIGIN].setKind(fp::UL_ORGIN);
  EXPECT_FALSE(fp::FpModPending());  // before FpInit
}

}  // namespace
