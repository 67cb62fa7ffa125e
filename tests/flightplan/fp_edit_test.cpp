// Plan editing over the sample database: origin, destination, divert, waypoints, procedures and
// airways taken from the scratch plan, deletion with its spans and cursor, and the refusals that
// must leave a plan exactly as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "flightplan/airway_check.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "fp_test_env.h"
#include "runtime/process_ids.h"

namespace {

using fp::FlightSlot;
using fp::kNoLeg;
using fp::PlanRecord;
using Chain = std::vector<std::string>;

// Everything a refusal must leave alone.
struct PlanState {
  std::vector<uint8_t> rec;
  std::vector<uint8_t> freeList;
  std::vector<uint32_t> changed;
  uint32_t holdChanged;
  std::vector<uint8_t> nav;

  explicit PlanState(FlightSlot* s)
      : rec(reinterpret_cast<const uint8_t*>(s->rec), reinterpret_cast<const uint8_t*>(s->rec) + sizeof(PlanRecord)),
        freeList(s->freeList, s->freeList + s->freeCount),
        changed(fp::FpModChanged, fp::FpModChanged + fp::kUiLegs),
        holdChanged(fp::FpModHoldChanged) {
    const fp::NavPlan& p = s->nav();
    nav.assign(p.head, p.head + fp::kNavHeadBytes);
    for (int i = 0; i < p.length(); ++i) nav.insert(nav.end(), p.leg[i].b, p.leg[i].b + fp::kNavLegBytes);
  }
  bool operator==(const PlanState&) const = default;
};

class FpEditTest : public fptest::SamplePlanTest, protected fptest::Fixes {
 protected:
  void SetUp() override {
    SamplePlanTest::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) lookUpFixes();
  }

  static db::WptRec vor(const char* ident) { return wpt(ident, db::WPT_VOR); }

  // A plan origin -> waypoints -> destination made with the editing operations.
  void makePlan(fp::FlightId id, const db::WptRec& org, const std::vector<db::WptRec>& wpts, const db::WptRec& dest) {
    ASSERT_EQ(fp::SetOrigin(id, org), 0);
    ASSERT_EQ(fp::SetDestination(id, dest), 1);
    uint8_t at = fp::UI_ORIGIN;
    for (const auto& w : wpts) {
      at = fp::InsertWaypoint(id, at, w);
      ASSERT_LT(at, fp::kUiLegs);
    }
  }

  // The UI leg at walk position i.
  static uint8_t legAt(FlightSlot* s, int i) {
    uint8_t n = fp::UI_ORIGIN;
    for (int k = 0; k < i && n < fp::kUiLegs; ++k) n = fp::FpWalkNext(s->rec, n);
    return n;
  }

  // The record's links and the free list agree: one walk from the origin to the destination,
  // each header's sub-chain owned by it and bounded by its first and last leg, and every free leg
  // 7 .. 156 either in the chain or on the free list exactly once.
  static void expectConsistent(FlightSlot* s) {
    const PlanRecord* r = s->rec;
    std::set<int> seen;
    int inChain = 0;
    uint8_t n = fp::UI_ORIGIN, last = fp::UI_ORIGIN;
    for (int steps = 0; n < fp::kUiLegs && steps < 400; ++steps) {
      ASSERT_TRUE(seen.insert(n).second) << "UI leg " << int(n) << " walked twice";
      if (n >= fp::kFirstFreeLeg) ++inChain;
      ASSERT_NE(r->leg[n].kind(), fp::UL_EMPTY) << "empty UI leg " << int(n) << " in the chain";
      if (fp::FpHeaderClass(r->leg[n].kind())) {
        const uint8_t f = r->leg[n].first(), l = r->leg[n].last();
        ASSERT_LT(f, fp::kUiLegs);
        EXPECT_EQ(r->prev[f], kNoLeg);
        EXPECT_EQ(r->next[l], kNoLeg);
        for (uint8_t m = f; m < fp::kUiLegs; m = r->next[m]) EXPECT_EQ(r->owner[m], n) << "leg " << int(m);
      } else if (r->owner[n] == kNoLeg && n != fp::UI_ORIGIN) {
        EXPECT_EQ(r->next[r->prev[n]], n) << "leg " << int(n);
      }
      last = n;
      n = fp::FpWalkNext(r, n);
    }
    EXPECT_EQ(last, fp::UI_DEST);
    std::set<int> free;
    for (int i = 0; i < s->freeCount; ++i) {
      const uint8_t f = s->freeList[i];
      EXPECT_TRUE(free.insert(f).second) << "leg " << int(f) << " free twice";
      EXPECT_FALSE(seen.count(f)) << "leg " << int(f) << " free and in the chain";
      EXPECT_EQ(r->leg[f].kind(), fp::UL_EMPTY);
      EXPECT_EQ(r->next[f], kNoLeg);
      EXPECT_EQ(r->prev[f], kNoLeg);
    }
    EXPECT_EQ(inChain + s->freeCount, fp::kFreeLegs);
  }

  // Loads the stretch of airway `name` from `entry` to `exit` into the scratch plan.
  void scratchAirway(const char* name, const char* entry, const char* exit, uint16_t exitType = db::WPT_VOR) {
    const db::DbKey a = vor(entry).key, b = wpt(exit, exitType).key;
    const db::DbKey awy = fp::AirwayFind(name, a, b);
    ASSERT_NE(awy, 0u);
    ASSERT_EQ(fp::AirwayLoadScratch(awy, a, b), 1);
  }

  // Inserts alternating waypoints after the destination's predecessor until `free` legs remain.
  void fillTo(fp::FlightId id, FlightSlot* s, int free) {
    int i = 0;
    while (s->freeCount > free) {
      const uint8_t n = fp::InsertWaypoint(id, s->rec->prev[fp::UI_DEST], (i++ & 1) ? hoc : klo);
      ASSERT_LT(n, fp::kUiLegs);
    }
  }

};

// ---------------------------------------------------------------- origin and destination
TEST_F(FpEditTest, OriginAndDestinationOfANewPlanJoinWithoutAGap) {
  EXPECT_EQ(fp::SetOrigin(fp::FP_MOD, lszh), 0);
  EXPECT_EQ(fp::SetDestination(fp::FP_MOD, lsgg), 1);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "dest LSGG"}));
  EXPECT_EQ(legs(mod), (Chain{"IF LSZH", "TF LSGG"}));
  EXPECT_EQ(fp::FpModChanged[fp::UI_ORIGIN], 1u);
  EXPECT_EQ(fp::FpModChanged[fp::UI_DEST], 1u);
  expectConsistent(mod);

  // The same fix again changes nothing at all.
  const PlanState before(mod);
  EXPECT_EQ(fp::SetOrigin(fp::FP_MOD, lszh), 0);
  EXPECT_EQ(fp::SetDestination(fp::FP_MOD, lsgg), 1);
  EXPECT_TRUE(PlanState(mod) == before);
}

TEST_F(FpEditTest, ANewEndInAPlanWithWaypointsIsSeparatedByADiscontinuity) {
  makePlan(fp::FP_MOD, lszh, {klo, hoc}, lsgg);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "wpt KLO", "wpt HOC", "dest LSGG"}));

  EXPECT_EQ(fp::SetOrigin(fp::FP_MOD, lszb), 0);
  EXPECT_EQ(fp::SetDestination(fp::FP_MOD, lszh), 1);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZB", "disco", "wpt KLO", "wpt HOC", "disco", "dest LSZH"}));
  EXPECT_EQ(legs(mod), (Chain{"IF LSZB", "dsc ", "IF KLO", "TF HOC", "dsc ", "IF LSZH"}));
  expectConsistent(mod);
}

TEST_F(FpEditTest, AnOriginWithADepartureTakesTheDepartureAway) {
  makePlan(fp::FP_MOD, lszh, {hoc}, lsgg);
  scratchProc(fp::UL_DPART, {{fp::NL_CA, nullptr, fp::PH_DP}, {fp::NL_TF, "KLO", fp::PH_DP}});
  ASSERT_LT(fp::InsertDeparture(fp::FP_MOD), fp::kUiLegs);
  const int freeBefore = mod->freeCount;
  EXPECT_EQ(fp::SetOrigin(fp::FP_MOD, lszb), 0);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZB", "disco", "wpt HOC", "dest LSGG"}));
  EXPECT_EQ(mod->rec->leg[fp::UI_DEPART].kind(), fp::UL_EMPTY);
  // Its two legs are freed; the gap put after the new origin merges with the one already there.
  EXPECT_EQ(mod->freeCount, freeBefore + 2);
  expectConsistent(mod);
}

TEST_F(FpEditTest, DivertDropsTheLegsAfterTheActiveOneAndSetsTheNewDestination) {
  makePlan(fp::FP_MOD, lszh, {klo, hoc, zue}, lsgg);
  const uint8_t kloLeg = legAt(mod, 1);
  mod->rec->setActiveLeg(kloLeg);
  EXPECT_EQ(fp::LoadAlternate(fp::FP_MOD, lszb), 1);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "wpt KLO", "disco", "dest LSZB"}));
  expectConsistent(mod);

  // Diverting to the destination already set still drops the legs, from the flown list too.
  ASSERT_LT(fp::InsertWaypoint(fp::FP_MOD, kloLeg, hoc), fp::kUiLegs);
  ASSERT_LT(fp::InsertWaypoint(fp::FP_MOD, legAt(mod, 2), zue), fp::kUiLegs);
  ASSERT_EQ(legs(mod), (Chain{"IF LSZH", "TF KLO", "TF HOC", "TF ZUE", "dsc ", "IF LSZB"}));
  mod->rec->setActiveLeg(kloLeg);
  EXPECT_EQ(fp::LoadAlternate(fp::FP_MOD, lszb), 1);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "wpt KLO", "dest LSZB"}));
  EXPECT_EQ(legs(mod), (Chain{"IF LSZH", "TF KLO", "TF LSZB"}));
  expectConsistent(mod);

  // Without an active leg everything after the origin goes; a library plan has no tail.
  mod->rec->setActiveLeg(kNoLeg);
  EXPECT_EQ(fp::LoadAlternate(fp::FP_MOD, lsgg), 1);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "dest LSGG"}));
  const fp::FlightId lib = fp::FpLibAlloc();
  ASSERT_NE(lib, fp::FP_NONE);
  EXPECT_EQ(fp::LoadAlternate(lib, lsgg), kNoLeg);
}

TEST_F(FpEditTest, AlternateAndProcedureNoteAreWrittenAndCleared) {
  fp::FpSetAlternate(fp::FP_MOD, &zue);
  const uint8_t* a = mod->rec->alternate;
  EXPECT_EQ(a[0], fp::UL_ALT);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a + 1), 3), "ZUE");
  EXPECT_EQ(a[7], static_cast<uint8_t>(zue.type));
  EXPECT_EQ(static_cast<db::Semicircles>(db::getU32(a + 8)), zue.lat);
  EXPECT_EQ(static_cast<db::Semicircles>(db::getU32(a + 12)), zue.lon);
  fp::FpSetAlternate(fp::FP_MOD, nullptr);
  EXPECT_EQ(mod->rec->altKind(), 0);

  uint8_t proc[fp::kProcDataBytes] = {};
  std::memcpy(proc + fp::kProcDataNameAt, "\x41R14 ", 6);
  std::memcpy(proc + fp::kProcDataTransAt, "KLO  ", 5);
  fp::FpSetApprNote(fp::FP_MOD, proc);
  const uint8_t* note = mod->rec->procNote();
  EXPECT_EQ(note[0], 8);
  EXPECT_EQ(std::memcmp(note + 1, "\x41R14 ", 6), 0);
  EXPECT_EQ(std::memcmp(note + 7, "KLO  ", 5), 0);
  EXPECT_EQ(note[12], 0x41);
  // A new origin clears the note.
  EXPECT_EQ(fp::SetOrigin(fp::FP_MOD, lszh), 0);
  EXPECT_EQ(note[0], 0);
}

TEST_F(FpEditTest, OnlyTheModifiedPlanRecordsChangedLegsAndItsHold) {
  makePlan(fp::FP_MOD, lszh, {klo}, lsgg);
  makePlan(fp::FP_ACT, lszh, {klo}, lsgg);
  for (FlightSlot* s : {act, mod}) {
    s->rec->leg[fp::UI_HOLD].setKind(fp::UL_HOLD);
    s->rec->prev[fp::UI_HOLD] = legAt(s, 1);
  }
  std::memset(fp::FpModChanged, 0, sizeof fp::FpModChanged);
  fp::FpModHoldChanged = 0;
  struct Case {
    FlightSlot* slot;
    uint8_t n;
    int holdCheck;
    uint32_t changed, hold;
  };
  const Case cases[] = {
      {act, legAt(act, 1), 1, 0, 0},  // the Active plan: nothing
      {mod, fp::UI_DEST, 1, 1, 0},    // the hold is elsewhere
      {mod, legAt(mod, 1), 0, 1, 0},  // no hold check
      {mod, legAt(mod, 1), 1, 1, 1},
      {mod, 200, 1, 0, 0},            // past the UI legs: nothing, nowhere
  };
  for (const Case& c : cases) {
    fp::FpMarkModLeg(c.slot, c.n, c.holdCheck);
    EXPECT_EQ(c.n < fp::kUiLegs ? fp::FpModChanged[c.n] : 0u, c.changed) << int(c.n);
    EXPECT_EQ(fp::FpModHoldChanged, c.hold) << int(c.n);
    std::memset(fp::FpModChanged, 0, sizeof fp::FpModChanged);
    fp::FpModHoldChanged = 0;
  }
  // Changing the leg the hold hangs on takes the hold of the Modified plan away.
  EXPECT_EQ(fp::ModifyWaypoint(fp::FP_MOD, legAt(mod, 1), zue), legAt(mod, 1));
  EXPECT_EQ(mod->rec->leg[fp::UI_HOLD].kind(), fp::UL_EMPTY);
}

// ---------------------------------------------------------------- waypoints
TEST_F(FpEditTest, AWaypointNeedsTwoFreeLegsAndIsNotInsertedTwice) {
  makePlan(fp::FP_MOD, lszh, {klo}, lsgg);
  const uint8_t kloLeg = legAt(mod, 1);
  // Already the fix at the insertion point: that point, no change.
  const PlanState same(mod);
  EXPECT_EQ(fp::InsertWaypoint(fp::FP_MOD, kloLeg, klo), kloLeg);
  EXPECT_TRUE(PlanState(mod) == same);

  fillTo(fp::FP_MOD, mod, 2);
  const uint8_t n = fp::InsertWaypoint(fp::FP_MOD, mod->rec->prev[fp::UI_DEST], zue);
  ASSERT_LT(n, fp::kUiLegs);
  EXPECT_EQ(mod->freeCount, 1);
  expectConsistent(mod);
  const PlanState full(mod);
  EXPECT_EQ(fp::InsertWaypoint(fp::FP_MOD, n, tra), kNoLeg);
  EXPECT_TRUE(PlanState(mod) == full);
}

TEST_F(FpEditTest, AWaypointGoesAfterItsInsertionPoint) {
  makePlan(fp::FP_MOD, lszh, {klo}, lsgg);
  scratchProc(fp::UL_DPART, {{fp::NL_CA, nullptr, fp::PH_DP}, {fp::NL_TF, "ZUE", fp::PH_DP}});
  ASSERT_LT(fp::InsertDeparture(fp::FP_MOD), fp::kUiLegs);
  ASSERT_EQ(chain(mod), (Chain{"orgin LSZH", "dpart", "dpart/CA", "dpart/TF ZUE", "disco", "wpt KLO", "dest LSGG"}));

  // After a header: after its last leg, outside the procedure.
  std::memset(fp::FpModChanged, 0, sizeof fp::FpModChanged);
  const uint8_t t = fp::InsertWaypoint(fp::FP_MOD, fp::UI_DEPART, tra);
  ASSERT_LT(t, fp::kUiLegs);
  EXPECT_EQ(mod->rec->prev[t], fp::UI_DEPART);
  EXPECT_EQ(mod->rec->owner[t], kNoLeg);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "dpart", "dpart/CA", "dpart/TF ZUE", "wpt TRA", "disco", "wpt KLO",
                               "dest LSGG"}));
  EXPECT_EQ(fp::FpModChanged[t], 1u);
  EXPECT_EQ(fp::FpModChanged[mod->rec->next[t]], 1u);  // the leg after it

  // After the hold: after the leg the hold hangs on.
  PlanRecord* r = mod->rec;
  const uint8_t kloLeg = legAt(mod, 6);
  r->leg[fp::UI_HOLD].setKind(fp::UL_HOLD);
  r->prev[fp::UI_HOLD] = kloLeg;
  const uint8_t w = fp::InsertWaypoint(fp::FP_MOD, fp::UI_HOLD, wil);
  ASSERT_LT(w, fp::kUiLegs);
  EXPECT_EQ(r->prev[w], kloLeg);

  // Legs that are not in the plan, and numbers past the UI legs, take nothing.
  const PlanState before(mod);
  for (uint8_t n : {uint8_t{fp::UI_DIRECT}, uint8_t{150}, uint8_t{157}, uint8_t{200}, uint8_t{254}, kNoLeg})
    EXPECT_EQ(fp::InsertWaypoint(fp::FP_MOD, n, hoc), kNoLeg) << int(n);
  EXPECT_EQ(fp::InsertWaypoint(60, fp::UI_ORIGIN, hoc), kNoLeg);
  EXPECT_TRUE(PlanState(mod) == before);
}

TEST_F(FpEditTest, ModifyingAWaypointReplacesItsFixAndMarksItAndTheNextLeg) {
  makePlan(fp::FP_MOD, lszh, {klo, hoc}, lsgg);
  const uint8_t kloLeg = legAt(mod, 1), hocLeg = legAt(mod, 2);
  std::memset(fp::FpModChanged, 0, sizeof fp::FpModChanged);
  EXPECT_EQ(fp::ModifyWaypoint(fp::FP_MOD, kloLeg, zue), kloLeg);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "wpt ZUE", "wpt HOC", "dest LSGG"}));
  EXPECT_EQ(legs(mod)[1], "TF ZUE");
  EXPECT_EQ(mod->rec->leg[kloLeg].kind(), fp::UL_WPT);
  EXPECT_EQ(fp::FpModChanged[kloLeg], 1u);
  EXPECT_EQ(fp::FpModChanged[hocLeg], 1u);
  EXPECT_EQ(fp::FpModChanged[fp::UI_DEST], 0u);

  // Out of range or not a waypoint: refused, nothing written.
  const PlanState before(mod);
  for (uint8_t n : {uint8_t{fp::UI_HOLD}, uint8_t{157}, uint8_t{254}})
    EXPECT_EQ(fp::ModifyWaypoint(fp::FP_MOD, n, tra), kNoLeg) << int(n);
  EXPECT_TRUE(PlanState(mod) == before);
}

TEST_F(FpEditTest, TheRebuildDropsRepeatedFixesAndNeedlessGaps) {
  makePlan(fp::FP_MOD, lszh, {klo, hoc}, lsgg);
  const uint8_t kloLeg = legAt(mod, 1), hocLeg = legAt(mod, 2);
  // The destination repeated before itself: the repeat goes, not the destination.
  fp::InsertWaypoint(fp::FP_MOD, hocLeg, lsgg);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "wpt KLO", "wpt HOC", "dest LSGG"}));
  // A gap between two legs at the same fix goes, and then the repeat.
  ASSERT_EQ(fp::SetOrigin(fp::FP_MOD, lszb), 0);
  ASSERT_EQ(chain(mod), (Chain{"orgin LSZB", "disco", "wpt KLO", "wpt HOC", "dest LSGG"}));
  EXPECT_EQ(fp::ModifyWaypoint(fp::FP_MOD, kloLeg, lszb), kloLeg);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZB", "wpt HOC", "dest LSGG"}));
  expectConsistent(mod);

  // A gap before a procedure that starts with a course to a fix goes; before one that starts
  // with a track it stays.
  scratchProc(fp::UL_ARIVL, {{fp::NL_CF, "WIL", fp::PH_ARV}, {fp::NL_TF, "FRI", fp::PH_ARV}});
  ASSERT_LT(fp::InsertArrival(fp::FP_MOD), fp::kUiLegs);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZB", "wpt HOC", "arivl", "arivl/CF WIL", "arivl/TF FRI", "disco",
                               "dest LSGG"}));
  scratchProc(fp::UL_ARIVL, {{fp::NL_TF, "WIL", fp::PH_ARV}, {fp::NL_TF, "FRI", fp::PH_ARV}});
  ASSERT_LT(fp::InsertArrival(fp::FP_MOD), fp::kUiLegs);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZB", "wpt HOC", "disco", "arivl", "arivl/TF WIL", "arivl/TF FRI", "disco",
                               "dest LSGG"}));
  expectConsistent(mod);
}

TEST_F(FpEditTest, ALegsFixIsItsToFixOrUnlessStrictTheFromFixOfAManualLeg) {
  makePlan(fp::FP_MOD, lszh, {hoc}, lsgg);
  scratchProc(fp::UL_DPART, {{fp::NL_FM, "KLO", fp::PH_DP}});
  ASSERT_LT(fp::InsertDeparture(fp::FP_MOD), fp::kUiLegs);
  ASSERT_EQ(chain(mod), (Chain{"orgin LSZH", "dpart", "dpart/FM", "disco", "wpt HOC", "dest LSGG"}));
  const uint8_t fm = legAt(mod, 2), disco = legAt(mod, 3), hocLeg = legAt(mod, 4);
  struct Case {
    uint8_t n;
    db::WptRec w;
    int strict;
    uint32_t same;
  };
  const Case cases[] = {
      {fm, klo, 0, 1},     {fm, klo, 1, 0},           {hocLeg, hoc, 1, 1},     {hocLeg, klo, 0, 0},
      {disco, hoc, 0, 0},  {fp::UI_DEPART, klo, 0, 0}, {fp::UI_DEST, lsgg, 1, 1}, {200, hoc, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(fp::FpSameFix(mod, c.n, c.w, c.strict), c.same) << "UI leg " << int(c.n);
  // Only the fix counts: the same identifier elsewhere is another fix.
  db::WptRec moved = hoc;
  moved.lat += 1000;
  EXPECT_EQ(fp::FpSameFix(mod, hocLeg, moved, 1), 0u);
}

// ---------------------------------------------------------------- procedures
TEST_F(FpEditTest, ADepartureStopsAtThePlansFirstEnRouteWaypoint) {
  makePlan(fp::FP_MOD, lszh, {zue, hoc}, lsgg);
  scratchProc(fp::UL_DPART, {{fp::NL_CA, nullptr, fp::PH_DP},
                             {fp::NL_TF, "KLO", fp::PH_DP},
                             {fp::NL_TF, "ZUE", fp::PH_DP},
                             {fp::NL_TF, "TRA", fp::PH_DP}});
  const uint8_t last = fp::InsertDeparture(fp::FP_MOD);
  ASSERT_LT(last, fp::kUiLegs);
  EXPECT_EQ(last, mod->rec->leg[fp::UI_DEPART].last());
  EXPECT_EQ(mod->rec->owner[last], fp::UI_DEPART);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "dpart", "dpart/CA", "dpart/TF KLO", "dpart/TF ZUE", "wpt HOC",
                               "dest LSGG"}));
  EXPECT_EQ(legs(mod), (Chain{"IF LSZH", "CA ", "TF KLO", "TF ZUE", "TF HOC", "TF LSGG"}));
  EXPECT_EQ(mod->nav().leg[1].basePhase(), fp::PH_DP);
  EXPECT_EQ(mod->nav().leg[4].basePhase(), fp::PH_ENR);
  expectConsistent(mod);

  // A second departure replaces the first.
  scratchProc(fp::UL_DPART, {{fp::NL_VA, nullptr, fp::PH_DP}, {fp::NL_TF, "WIL", fp::PH_DP}});
  ASSERT_LT(fp::InsertDeparture(fp::FP_MOD), fp::kUiLegs);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "dpart", "dpart/VA", "dpart/TF WIL", "disco", "wpt HOC", "dest LSGG"}));
  expectConsistent(mod);
}

TEST_F(FpEditTest, ArrivalAndApproachGoBeforeTheDestination) {
  makePlan(fp::FP_MOD, lszh, {hoc}, lsgg);
  scratchProc(fp::UL_ARIVL, {{fp::NL_TF, "WIL", fp::PH_ARV}, {fp::NL_TF, "FRI", fp::PH_ARV}});
  const uint8_t afterArrival = fp::InsertArrival(fp::FP_MOD);
  EXPECT_EQ(afterArrival, mod->rec->next[fp::UI_ARRIVE]);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "wpt HOC", "disco", "arivl", "arivl/TF WIL", "arivl/TF FRI", "disco",
                               "dest LSGG"}));
  expectConsistent(mod);

  scratchProc(fp::UL_APRCH, {{fp::NL_IF, "GVA", fp::PH_APR}, {fp::NL_TF, "PAS", fp::PH_FNL}});
  EXPECT_EQ(fp::InsertApproach(fp::FP_MOD), fp::UI_APPROACH);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "wpt HOC", "disco", "arivl", "arivl/TF WIL", "arivl/TF FRI", "disco",
                               "aprch", "aprch/IF GVA", "aprch/TF PAS", "dest LSGG"}));
  expectConsistent(mod);

  // Another approach replaces it, right where it was; a new destination drops both procedures.
  scratchProc(fp::UL_APRCH, {{fp::NL_IF, "SPR", fp::PH_APR}, {fp::NL_TF, "GVA", fp::PH_FNL}});
  EXPECT_EQ(fp::InsertApproach(fp::FP_MOD), fp::UI_APPROACH);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "wpt HOC", "disco", "arivl", "arivl/TF WIL", "arivl/TF FRI", "disco",
                               "aprch", "aprch/IF SPR", "aprch/TF GVA", "dest LSGG"}));
  expectConsistent(mod);
  EXPECT_EQ(fp::SetDestination(fp::FP_MOD, lszb), 1);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "wpt HOC", "disco", "dest LSZB"}));
  expectConsistent(mod);
}

TEST_F(FpEditTest, AProcedureThatDoesNotFitLeavesThePlanAsItWas) {
  makePlan(fp::FP_MOD, lszh, {}, lsgg);
  scratchProc(fp::UL_DPART, {{fp::NL_TF, "KLO", fp::PH_DP}, {fp::NL_TF, "ZUE", fp::PH_DP}});
  ASSERT_LT(fp::InsertDeparture(fp::FP_MOD), fp::kUiLegs);
  fillTo(fp::FP_MOD, mod, 1);
  // Flying the departure's first leg: replacing the departure would move the active leg.
  mod->rec->setActiveLeg(mod->rec->leg[fp::UI_DEPART].first());
  std::memset(fp::FpModChanged, 0, sizeof fp::FpModChanged);
  const PlanState before(mod);

  // The old departure's two legs and the one free leg cannot take three legs and a gap.
  scratchProc(fp::UL_DPART, {{fp::NL_CA, nullptr, fp::PH_DP}, {fp::NL_TF, "TRA", fp::PH_DP},
                             {fp::NL_TF, "WIL", fp::PH_DP}});
  EXPECT_EQ(fp::InsertDeparture(fp::FP_MOD), kNoLeg);
  EXPECT_TRUE(PlanState(mod) == before);
  expectConsistent(mod);

  // The same for an approach and an arrival, and for a scratch plan holding another kind.
  scratchProc(fp::UL_APRCH, {{fp::NL_IF, "GVA", fp::PH_APR}, {fp::NL_TF, "PAS", fp::PH_APR}});
  EXPECT_EQ(fp::InsertApproach(fp::FP_MOD), kNoLeg);
  EXPECT_EQ(fp::InsertArrival(fp::FP_MOD), kNoLeg);
  EXPECT_EQ(fp::InsertDeparture(fp::FP_MOD), kNoLeg);
  EXPECT_TRUE(PlanState(mod) == before);
}

// ---------------------------------------------------------------- airways
TEST_F(FpEditTest, AnAirwayReplacesThePlanLegsUpToItsExitFix) {
  const db::WptRec spr = vor("SPR"), fri = vor("FRI");
  makePlan(fp::FP_MOD, lsgg, {spr, fri, wil}, lszb);
  scratchAirway("G5", "GVA", "FRI");
  const uint8_t h = fp::InsertAirway(fp::FP_MOD, fp::UI_ORIGIN);
  ASSERT_LT(h, fp::kUiLegs);
  EXPECT_EQ(mod->rec->leg[h].kind(), fp::UL_AIRWY);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSGG", "airwy", "airwy/wpt GVA", "airwy/wpt PETAL", "airwy/wpt SPR",
                               "airwy/wpt SPR06", "airwy/wpt SPR12", "airwy/wpt REVLI", "airwy/wpt FRI", "wpt WIL",
                               "dest LSZB"}));
  expectConsistent(mod);

  // An airway whose exit is not in the plan goes in with a gap after it.
  scratchAirway("G5", "FRI", "WIL");
  const uint8_t h2 = fp::InsertAirway(fp::FP_MOD, legAt(mod, 9));
  ASSERT_LT(h2, fp::kUiLegs);
  EXPECT_EQ(chain(mod)[10], "airwy");
  EXPECT_EQ(mod->rec->next[mod->rec->next[h2]], fp::UI_DEST);
  expectConsistent(mod);
}

TEST_F(FpEditTest, DeletingInsideAnAirwaySplitsItAndASingleFixPartBecomesAWaypoint) {
  makePlan(fp::FP_MOD, lsgg, {}, lszb);
  scratchAirway("G5", "GVA", "FRI");
  const uint8_t h = fp::InsertAirway(fp::FP_MOD, fp::UI_ORIGIN);
  ASSERT_LT(h, fp::kUiLegs);
  ASSERT_EQ(chain(mod), (Chain{"orgin LSGG", "airwy", "airwy/wpt GVA", "airwy/wpt PETAL", "airwy/wpt SPR",
                               "airwy/wpt SPR06", "airwy/wpt SPR12", "airwy/wpt REVLI", "airwy/wpt FRI", "disco",
                               "dest LSZB"}));
  const uint8_t spr06 = legAt(mod, 5), spr12 = legAt(mod, 6);
  EXPECT_EQ(fp::DeleteFromFp(fp::FP_MOD, spr06), spr12);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSGG", "airwy", "airwy/wpt GVA", "airwy/wpt PETAL", "airwy/wpt SPR", "airwy",
                               "airwy/wpt SPR12", "airwy/wpt REVLI", "airwy/wpt FRI", "disco", "dest LSZB"}));
  const uint8_t h2 = mod->rec->next[h];
  EXPECT_EQ(std::memcmp(mod->rec->leg[h2].b + 1, mod->rec->leg[h].b + 1, 6), 0);  // named as the original
  EXPECT_EQ(mod->rec->leg[h2].first(), spr12);
  EXPECT_EQ(fp::FpModChanged[h2], 1u);
  expectConsistent(mod);

  // Both parts of the first airway are single fixes now: they become waypoints.
  const uint8_t gva = legAt(mod, 2), spr = legAt(mod, 4);
  EXPECT_EQ(fp::DeleteFromFp(fp::FP_MOD, legAt(mod, 3)), spr);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSGG", "wpt GVA", "wpt SPR", "airwy", "airwy/wpt SPR12", "airwy/wpt REVLI",
                               "airwy/wpt FRI", "disco", "dest LSZB"}));
  EXPECT_EQ(mod->rec->owner[gva], kNoLeg);
  EXPECT_EQ(mod->rec->leg[h].kind(), fp::UL_EMPTY);
  EXPECT_EQ(legs(mod), (Chain{"IF LSGG", "TF GVA", "TF SPR", "TF SPR12", "TF REVLI", "TF FRI", "dsc ", "IF LSZB"}));
  expectConsistent(mod);
}

TEST_F(FpEditTest, AnAirwayThatDoesNotFitIsRefusedAndAModifiedOneRestored) {
  makePlan(fp::FP_MOD, lsgg, {}, lszb);
  scratchAirway("G5", "GVA", "SPR");
  const uint8_t h = fp::InsertAirway(fp::FP_MOD, fp::UI_ORIGIN);
  ASSERT_LT(h, fp::kUiLegs);
  fillTo(fp::FP_MOD, mod, 1);
  mod->rec->setActiveLeg(mod->rec->leg[h].first());
  std::memset(fp::FpModChanged, 0, sizeof fp::FpModChanged);
  const PlanState before(mod);

  // Seven fixes: neither after the destination's predecessor nor in place of the three-fix one.
  scratchAirway("G5", "GVA", "FRI");
  EXPECT_EQ(fp::InsertAirway(fp::FP_MOD, mod->rec->prev[fp::UI_DEST]), kNoLeg);
  EXPECT_TRUE(PlanState(mod) == before);
  EXPECT_EQ(fp::ModifyAirway(fp::FP_MOD, h), kNoLeg);
  EXPECT_TRUE(PlanState(mod) == before);
  expectConsistent(mod);
  for (uint8_t n : {uint8_t{fp::UI_ORIGIN}, uint8_t{157}, uint8_t{254}}) EXPECT_EQ(fp::ModifyAirway(fp::FP_MOD, n), kNoLeg);
  for (uint8_t n : {uint8_t{157}, uint8_t{254}}) EXPECT_EQ(fp::InsertAirway(fp::FP_MOD, n), kNoLeg);
  EXPECT_TRUE(PlanState(mod) == before);

  // A shorter stretch fits in place of the old one.
  scratchAirway("G5", "GVA", "PETAL", db::WPT_INTERSECTION);
  const uint8_t m = fp::ModifyAirway(fp::FP_MOD, h);
  ASSERT_LT(m, fp::kUiLegs);
  EXPECT_EQ(chain(mod)[1], "airwy");
  EXPECT_EQ(chain(mod)[3], "airwy/wpt PETAL");
  expectConsistent(mod);
}

// ---------------------------------------------------------------- deletion
TEST_F(FpEditTest, DeleteSpansFollowTheProcedureTables) {
  makePlan(fp::FP_MOD, lszh, {}, lsgg);
  scratchProc(fp::UL_APRCH, {{fp::NL_IF, "KLO", fp::PH_APR},   // 0 alone
                             {fp::NL_TF, "ZUE", fp::PH_APR},   // 1 with the CA and VA after it
                             {fp::NL_CA, nullptr, fp::PH_APR},
                             {fp::NL_VA, nullptr, fp::PH_APR},
                             {fp::NL_RF, "TRA", fp::PH_APR},   // 4
                             {fp::NL_IF, "HOC", fp::PH_APR},   // 5 after an RF
                             {fp::NL_TF, "WIL", fp::PH_APR},   // 6 after an IF after an RF
                             {fp::NL_TF, "FRI", fp::PH_APR},   // 7 followed by a leg of a locked phase
                             {fp::NL_CA, nullptr, fp::PH_INA}, // 8 locked phase
                             {fp::NL_TF, "GVA", fp::PH_FNL}}); // 9 locked phase
  ASSERT_EQ(fp::InsertApproach(fp::FP_MOD), fp::UI_APPROACH);
  std::vector<uint8_t> leg;
  for (uint8_t m = mod->rec->leg[fp::UI_APPROACH].first(); m < fp::kUiLegs; m = mod->rec->next[m]) leg.push_back(m);
  ASSERT_EQ(leg.size(), 10u);
  struct Case {
    uint8_t n;
    uint8_t span;
  };
  const Case cases[] = {{leg[0], kNoLeg}, {leg[1], 3}, {leg[4], kNoLeg}, {leg[5], 0}, {leg[6], 0},
                        {leg[7], 0},      {leg[8], 0}, {leg[9], 0},      {fp::UI_ORIGIN, 0}, {fp::UI_DEST, 0},
                        {kNoLeg, 1},      {200, kNoLeg}};
  for (const Case& c : cases) EXPECT_EQ(fp::FpDeleteSpan(fp::FP_MOD, c.n), c.span) << "UI leg " << int(c.n);

  // A plan without a tail counts to the end of the sub-chain.
  scratchProc(fp::UL_APRCH, {{fp::NL_IF, "KLO", fp::PH_APR}, {fp::NL_TF, "ZUE", fp::PH_APR},
                             {fp::NL_TF, "HOC", fp::PH_APR}});
  EXPECT_EQ(fp::FpDeleteSpan(fp::FP_SCR, 8), 2);
  scratchProc(fp::UL_APRCH, {{fp::NL_IF, "KLO", fp::PH_APR}, {fp::NL_TF, "ZUE", fp::PH_APR},
                             {fp::NL_TF, "HOC", fp::PH_FNL}});
  EXPECT_EQ(fp::FpDeleteSpan(fp::FP_SCR, 8), 0);

  // Deleting leg 1 takes the span; a locked leg stays.
  EXPECT_EQ(fp::DeleteFromFp(fp::FP_MOD, leg[9]), leg[9]);
  EXPECT_EQ(mod->rec->owner[leg[9]], fp::UI_APPROACH);
  // From the middle of the approach: it splits where the span was.
  fp::DeleteFromFp(fp::FP_MOD, leg[1]);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "disco", "aprch", "aprch/IF KLO", "aprch", "aprch/RF TRA", "aprch/IF HOC",
                               "aprch/TF WIL", "aprch/TF FRI", "aprch/CA", "aprch/TF GVA", "dest LSGG"}));
  expectConsistent(mod);
}

TEST_F(FpEditTest, AWaypointWithItsHoldSpansTwoRowsAndTheHoldGoesAlone) {
  makePlan(fp::FP_MOD, lszh, {klo, hoc}, lsgg);
  PlanRecord* r = mod->rec;
  const uint8_t kloLeg = legAt(mod, 1), hocLeg = legAt(mod, 2);
  r->leg[fp::UI_HOLD].setKind(fp::UL_HOLD);
  r->prev[fp::UI_HOLD] = kloLeg;
  EXPECT_EQ(fp::FpDeleteSpan(fp::FP_MOD, kloLeg), 2);
  EXPECT_EQ(fp::FpDeleteSpan(fp::FP_MOD, hocLeg), kNoLeg);
  EXPECT_EQ(fp::DeleteFromFp(fp::FP_MOD, fp::UI_HOLD), hocLeg);
  EXPECT_EQ(r->leg[fp::UI_HOLD].kind(), fp::UL_EMPTY);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "wpt KLO", "wpt HOC", "dest LSGG"}));
}

TEST_F(FpEditTest, TheCursorGoesToTheLegThatNowFollows) {
  makePlan(fp::FP_MOD, lszh, {klo, hoc, klo, zue}, lsgg);
  // HOC goes, and the second KLO after it repeats the first: the rebuild drops it too, and the
  // cursor lands on ZUE.
  const uint8_t zueLeg = legAt(mod, 4);
  EXPECT_EQ(fp::DeleteFromFp(fp::FP_MOD, legAt(mod, 2)), zueLeg);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "wpt KLO", "wpt ZUE", "dest LSGG"}));

  // A discontinuity simply goes; origin and destination stay.
  ASSERT_EQ(fp::SetOrigin(fp::FP_MOD, lszb), 0);
  ASSERT_EQ(chain(mod)[1], "disco");
  const uint8_t kloLeg = legAt(mod, 2);
  EXPECT_EQ(fp::DeleteFromFp(fp::FP_MOD, legAt(mod, 1)), kloLeg);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZB", "wpt KLO", "wpt ZUE", "dest LSGG"}));
  const PlanState before(mod);
  for (uint8_t n : {uint8_t{fp::UI_ORIGIN}, uint8_t{fp::UI_DEST}}) EXPECT_EQ(fp::DeleteFromFp(fp::FP_MOD, n), n);
  for (uint8_t n : {uint8_t{157}, uint8_t{200}, kNoLeg}) EXPECT_EQ(fp::DeleteFromFp(fp::FP_MOD, n), kNoLeg);
  EXPECT_TRUE(PlanState(mod) == before);

  // A header goes with all its legs and leaves a gap after the leg before it.
  scratchAirway("G5", "FRI", "WIL");
  const uint8_t h = fp::InsertAirway(fp::FP_MOD, kloLeg);
  ASSERT_LT(h, fp::kUiLegs);
  const uint8_t cursor = fp::DeleteFromFp(fp::FP_MOD, h);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZB", "wpt KLO", "disco", "wpt ZUE", "dest LSGG"}));
  EXPECT_EQ(cursor, legAt(mod, 2));
  expectConsistent(mod);
}

TEST_F(FpEditTest, DeletingTheDirectToTargetMakesItTheActiveLeg) {
  makePlan(fp::FP_ACT, lszh, {klo, hoc}, lsgg);
  PlanRecord* r = act->rec;
  const uint8_t hocLeg = legAt(act, 2);
  r->leg[fp::UI_DIRECT].setKind(fp::UL_DIRCT);
  r->leg[fp::UI_DIRECT].setWpt(hoc);
  r->next[fp::UI_DIRECT] = hocLeg;
  fp::FpBuildNavLeg(act, fp::UI_DIRECT, hoc.key);
  r->setActiveLeg(fp::UI_DIRECT);
  r->setDirectInPlan(1);
  fp::BuildNavFp(act);
  ASSERT_EQ(legs(act), (Chain{"IF LSZH", "TF KLO", "TF HOC", "TF HOC", "DF HOC", "TF LSGG"}));

  EXPECT_EQ(fp::DeleteFromFp(fp::FP_ACT, hocLeg), hocLeg);
  EXPECT_EQ(r->activeLeg(), hocLeg);
  EXPECT_EQ(r->directInPlan(), 0u);
  EXPECT_EQ(r->leg[fp::UI_DIRECT].kind(), fp::UL_EMPTY);
  EXPECT_EQ(chain(act), (Chain{"orgin LSZH", "wpt KLO", "wpt HOC", "dest LSGG"}));
  EXPECT_EQ(legs(act), (Chain{"IF LSZH", "TF KLO", "TF HOC", "TF LSGG"}));
  EXPECT_EQ(act->nav().activeLeg(), 2);
}

TEST_F(FpEditTest, AFixedProcedureHeaderKeepsItsSplitOffPart) {
  makePlan(fp::FP_MOD, lszh, {hoc}, lsgg);
  scratchProc(fp::UL_DPART, {{fp::NL_TF, "KLO", fp::PH_DP},
                             {fp::NL_TF, "ZUE", fp::PH_DP},
                             {fp::NL_TF, "TRA", fp::PH_DP},
                             {fp::NL_CA, nullptr, fp::PH_DP},
                             {fp::NL_TF, "WIL", fp::PH_DP}});
  ASSERT_LT(fp::InsertDeparture(fp::FP_MOD), fp::kUiLegs);
  // ZUE goes: KLO alone is left in the departure's leg and becomes a waypoint; the part after
  // the gap takes the departure's fixed leg.
  fp::DeleteFromFp(fp::FP_MOD, legAt(mod, 3));
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "wpt KLO", "dpart", "dpart/TF TRA", "dpart/CA", "dpart/TF WIL", "disco",
                               "wpt HOC", "dest LSGG"}));
  EXPECT_EQ(mod->rec->leg[fp::UI_DEPART].kind(), fp::UL_DPART);
  EXPECT_EQ(legAt(mod, 2), fp::UI_DEPART);
  expectConsistent(mod);

  // The departure then splits again at the CA; deleting the fixed header moves the second part
  // into it.
  fp::DeleteFromFp(fp::FP_MOD, legAt(mod, 4));
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "wpt KLO", "wpt TRA", "wpt WIL", "disco", "wpt HOC", "dest LSGG"}));
  expectConsistent(mod);

  scratchProc(fp::UL_DPART, {{fp::NL_TF, "ZUE", fp::PH_DP}, {fp::NL_TF, "GVA", fp::PH_DP},
                             {fp::NL_VA, nullptr, fp::PH_DP}, {fp::NL_TF, "PAS", fp::PH_DP},
                             {fp::NL_TF, "SPR", fp::PH_DP}});
  ASSERT_LT(fp::InsertDeparture(fp::FP_MOD), fp::kUiLegs);
  const uint8_t va = mod->rec->next[mod->rec->next[mod->rec->leg[fp::UI_DEPART].first()]];
  fp::DeleteFromFp(fp::FP_MOD, va);
  ASSERT_EQ(chain(mod)[1], "dpart");
  ASSERT_EQ(chain(mod)[4], "dpart");
  fp::DeleteFromFp(fp::FP_MOD, fp::UI_DEPART);
  EXPECT_EQ(chain(mod), (Chain{"orgin LSZH", "disco", "dpart", "dpart/TF PAS", "dpart/TF SPR", "disco", "wpt KLO",
                               "wpt TRA", "wpt WIL", "disco", "wpt HOC", "dest LSGG"}));
  EXPECT_EQ(legAt(mod, 2), fp::UI_DEPART);
  expectConsistent(mod);
  // Being in its fixed leg, a new origin finds it and takes it away.
  EXPECT_EQ(fp::SetOrigin(fp::FP_MOD, lszb), 0);
  EXPECT_EQ(mod->rec->leg[fp::UI_DEPART].kind(), fp::UL_EMPTY);
  expectConsistent(mod);
}

// ---------------------------------------------------------------- parallel track
TEST_F(FpEditTest, EditsOfTheActivePlanInParallelTrackAreTraced) {
  makePlan(fp::FP_ACT, lszh, {klo, hoc}, lsgg);
  // Parallel track ends after each edit here (no active leg): the page and the CDI are told.
  openQueue(rt::kPartrkProcess);
  openQueue(rt::kCdiProcess);
  struct Case {
    const char* text;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"SetOrigin() called for active in PTK mode.", [&] { fp::SetOrigin(fp::FP_ACT, lszh); }},
      {"SetDestination() called for active in PTK mode.", [&] { fp::SetDestination(fp::FP_ACT, lsgg); }},
      {"InsertWaypoint called for active in PTK mode.", [&] { fp::InsertWaypoint(fp::FP_ACT, 157, klo); }},
      {"ModifyWaypoint() called for active in PTK mode.", [&] { fp::ModifyWaypoint(fp::FP_ACT, 157, klo); }},
      {"InsertDeparture() called for active in PTK mode", [&] { fp::InsertDeparture(fp::FP_ACT); }},
      {"InsertArrival() called for active in PTK mode.", [&] { fp::InsertArrival(fp::FP_ACT); }},
      {"InsertApproach() called for active in PTK mode.", [&] { fp::InsertApproach(fp::FP_ACT); }},
      {"InsertAirway() called for active in PTK mode.", [&] { fp::InsertAirway(fp::FP_ACT, 157); }},
      {"ModifyAirway() called for active in PTK mode.", [&] { fp::ModifyAirway(fp::FP_ACT, 157); }},
      {"DeleteFromFp() called for active in PTK mode.", [&] { fp::DeleteFromFp(fp::FP_ACT, 157); }},
  };
  for (const Case& c : cases) {
    fp::FpPtkOffset = 2;
    const int traces = rt::dbgTraceCount();
    c.call();
    EXPECT_GT(rt::dbgTraceCount(), traces) << c.text;
    EXPECT_STREQ(rt::lastTraceText(), c.text);
    fp::FpPtkOffset = 0;
  }
  // The Modified plan is never traced.
  fp::FpPtkOffset = 2;
  const int traces = rt::dbgTraceCount();
  fp::DeleteFromFp(fp::FP_MOD, 157);
  EXPECT_EQ(rt::dbgTraceCount(), traces);
  fp::FpPtkOffset = 0;
}

}  // namespace
