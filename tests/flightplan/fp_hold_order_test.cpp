// The pilot's hold and the pilot's other requests in more orders: deletions around the held fix,
// the hold's own row, a second hold, a Direct-To elsewhere, the plan reversed or replaced, a
// restart, with the Modified plan open or executed.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fp_ops_fixture.h"

namespace fptest {
namespace {

using fp::kNoLeg;
using fp::UI_DIRECT;
using fp::UI_HOLD;

class FpHoldOrderTest : public FpOpsTest {
 protected:
  const PlanRecord& rec(FlightSlot* s = nullptr) { return *(s ? s : act)->rec; }
  std::string dump(FlightSlot* s = nullptr) {
    return testing::PrintToString(legs(s)) + " chain " + testing::PrintToString(chain(s ? s : act)) +
           " active " + std::to_string(rec(s).activeLeg());
  }
  int count(const std::string& leg, FlightSlot* s = nullptr) {
    const auto l = legs(s);
    return static_cast<int>(std::count(l.begin(), l.end(), leg));
  }
  void hold(uint8_t n) { ASSERT_EQ(fp::FpHoldAtLeg(n, 0, 90, 4.0f, 1, 0, revision()), UI_DIRECT); }
  // The standard plan with a hold at HOC, the aircraft flying to KLO (0), to HOC (1) or holding (2).
  void holdAtHoc(int active) {
    standardPlan();
    const uint8_t leg = active == 0 ? kloLeg : hocLeg;
    ASSERT_EQ(fp::FpActivateLeg(leg, 0, revision()), leg);
    hold(hocLeg);
    if (active == 2) sequenceUntil([&] { return rec().activeLeg() == UI_HOLD; });
  }
  // A hold laid is in the list once, right after a leg to its own fix.
  void expectHoldWithFix(FlightSlot* s = nullptr) {
    const PlanRecord& r = rec(s);
    if (r.leg[UI_HOLD].kind() != fp::UL_HOLD) return;
    const auto l = legs(s);
    int holds = 0;
    for (std::size_t i = 0; i < l.size(); ++i)
      if (l[i].rfind("HM ", 0) == 0) {
        ++holds;
        ASSERT_GT(i, 0u) << dump(s);
        EXPECT_EQ(l[i - 1].substr(3), l[i].substr(3)) << dump(s);
      }
    EXPECT_EQ(holds, 1) << dump(s);
  }
  template <class F>
  void sequenceUntil(F done) {
    for (int i = 0; i < 8 && !done(); ++i) {
      auto copy = std::make_unique<NavPlan>();
      fp::FpGetActNav(copy.get());
      ASSERT_EQ(fp::FpSeqNext(copy.get()), 1u);
    }
    ASSERT_TRUE(done()) << dump();
  }
};

// The fix before the held fix deleted in the Modified plan and executed: the held fix's leg now
// starts elsewhere but still ends at its fix, so the hold stays with it, and the aircraft flies
// on what it flew: the held fix's leg, the hold, or (the deleted fix's leg being flown) the leg
// to the held fix.
TEST_F(FpHoldOrderTest, DeletingTheFixBeforeTheHeldFixKeepsTheHoldAndTheActiveLeg) {
  for (const bool last : {false, true})
    for (const int active : {0, 1, 2}) {  // flying to the fix before, to the held fix, holding
      SCOPED_TRACE(testing::Message() << (last ? "hold at LSGG" : "hold at HOC") << ", active " << active);
      standardPlan();
      const uint8_t held = last ? fp::UI_DEST : hocLeg, before = last ? hocLeg : kloLeg;
      const std::string fix = last ? "LSGG" : "HOC", gone = last ? "HOC" : "KLO";
      const uint8_t first = active == 0 ? before : held;
      ASSERT_EQ(fp::FpActivateLeg(first, 0, revision()), first);
      hold(held);
      if (active == 2) sequenceUntil([&] { return rec().activeLeg() == UI_HOLD; });
      ASSERT_TRUE(fp::FpActToMod());
      fp::DeleteFromFp(fp::FP_MOD, before);
      EXPECT_TRUE(fp::FpModRebuild()) << "the Modified plan keeps an active leg: " << dump(mod);
      expectHoldWithFix(mod);
      fp::FpExecMod();
      EXPECT_EQ(count("TF " + gone), 0) << dump();
      EXPECT_EQ(count("HM " + fix), 1) << dump();
      EXPECT_EQ(rec().prev[UI_HOLD], held) << dump();
      expectHoldWithFix();
      EXPECT_EQ(activeNavLeg(), (active == 2 ? "HM " : "TF ") + fix) << dump();
      if (active == 2 && !last) {  // out of the hold, on along the plan, the hold gone
        ASSERT_NO_FATAL_FAILURE(sequenceUntil([&] { return rec().activeLeg() != UI_HOLD; }));
        EXPECT_EQ(rec().leg[UI_HOLD].kind(), fp::UL_EMPTY) << dump();
      }
    }
}

// Hold at HOC; HOC deleted in the Modified plan: the hold goes with it.
TEST_F(FpHoldOrderTest, HoldThenDeleteHeldFix) {
  for (int active : {0, 1, 2}) {
    SCOPED_TRACE(active);
    ASSERT_NO_FATAL_FAILURE(holdAtHoc(active));
    ASSERT_TRUE(fp::FpActToMod());
    fp::DeleteFromFp(fp::FP_MOD, hocLeg);
    fp::FpModRebuild();
    fp::FpExecMod();
    EXPECT_EQ(count("TF HOC"), 0) << dump();
    EXPECT_EQ(count("HM HOC"), 0) << dump();
    EXPECT_NE(rec().leg[UI_HOLD].kind(), fp::UL_HOLD) << dump();
    expectHoldWithFix();
    if (active == 0) {
      EXPECT_EQ(activeNavLeg(), "TF KLO") << dump();
    }
  }
}

// The hold's row deleted in the Modified plan and executed.
TEST_F(FpHoldOrderTest, HoldRowDeleted) {
  for (int active : {0, 1, 2}) {
    SCOPED_TRACE(active);
    ASSERT_NO_FATAL_FAILURE(holdAtHoc(active));
    ASSERT_TRUE(fp::FpActToMod());
    fp::DeleteFromFp(fp::FP_MOD, UI_HOLD);
    fp::FpModRebuild();
    fp::FpExecMod();
    EXPECT_EQ(count("HM HOC"), 0) << dump();
    EXPECT_NE(rec().leg[UI_HOLD].kind(), fp::UL_HOLD) << dump();
    EXPECT_NE(activeNavLeg(), "none") << dump();
    EXPECT_EQ(count("TF HOC"), 1) << dump();
  }
}

// FlyLeg on the hold's row twice, then sequencing.
TEST_F(FpHoldOrderTest, HoldRowActivatedTwice) {
  standardPlan();
  hold(hocLeg);
  ASSERT_EQ(fp::FpActivateLeg(UI_HOLD, 0, revision()), hocLeg);
  ASSERT_EQ(fp::FpActivateLeg(UI_HOLD, 0, revision()), hocLeg);
  EXPECT_EQ(activeNavLeg(), "TF HOC");
  expectHoldWithFix();
  sequenceUntil([&] { return rec().activeLeg() == UI_HOLD; });
  ASSERT_EQ(fp::FpActivateLeg(UI_HOLD, 0, revision()), hocLeg);
  EXPECT_EQ(activeNavLeg(), "TF HOC") << dump();
  expectHoldWithFix();
}

// Two holds: a second hold moves the first.
TEST_F(FpHoldOrderTest, TwoHolds) {
  standardPlan();
  ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
  hold(hocLeg);
  ASSERT_TRUE(fp::FpActToMod());
  hold(kloLeg);
  EXPECT_EQ(count("HM HOC"), 0) << dump();
  EXPECT_EQ(count("HM KLO"), 1) << dump();
  expectHoldWithFix(mod);
  EXPECT_EQ(count("HM HOC", mod), 0) << dump(mod);
  fp::FpExecMod();
  EXPECT_EQ(count("HM KLO"), 1) << dump();
  EXPECT_EQ(count("HM HOC"), 0) << dump();
}

// Hold at the first fix (the origin): its row is answered as the origin's own row is (an IF leg
// is not one to activate); the leg after deleted, the hold stays.
TEST_F(FpHoldOrderTest, HoldAtTheOrigin) {
  standardPlan();
  ASSERT_EQ(fp::FpHoldAtLeg(fp::UI_ORIGIN, 0, 90, 4.0f, 1, 0, revision()), UI_DIRECT) << dump();
  expectHoldWithFix();
  const int holdRow = fp::FpActivateLeg(UI_HOLD, 0, revision());
  EXPECT_EQ(holdRow, fp::FpActivateLeg(fp::UI_ORIGIN, 0, revision())) << dump();
  ASSERT_TRUE(fp::FpActToMod());
  fp::DeleteFromFp(fp::FP_MOD, kloLeg);
  fp::FpModRebuild();
  fp::FpExecMod();
  expectHoldWithFix();
  EXPECT_EQ(count("HM LSZH"), 1) << dump();
}

// Direct-To HOC, hold at HOC, then KLO deleted (Modified, executed).
TEST_F(FpHoldOrderTest, DirectThenHoldThenDeleteOther) {
  for (bool before : {true, false}) {
    SCOPED_TRACE(before);
    standardPlan();
    ASSERT_EQ(fp::FpDirectToLeg(hocLeg, 0, revision()), UI_DIRECT);
    hold(hocLeg);
    ASSERT_TRUE(fp::FpActToMod());
    if (before) {
      fp::DeleteFromFp(fp::FP_MOD, kloLeg);
    } else {
      ASSERT_LT(fp::InsertWaypoint(fp::FP_MOD, hocLeg, zue), fp::kUiLegs);
    }
    EXPECT_TRUE(fp::FpModRebuild()) << dump(mod);
    fp::FpExecMod();
    EXPECT_EQ(activeNavLeg(), "DF HOC") << dump();
    EXPECT_EQ(count("HM HOC"), 1) << dump();
    expectHoldWithFix();
  }
}

// Direct-To HOC with a hold there; HOC deleted in the Modified plan (the Direct-To's target).
TEST_F(FpHoldOrderTest, DirectHoldThenDeleteTarget) {
  standardPlan();
  ASSERT_EQ(fp::FpDirectToLeg(hocLeg, 0, revision()), UI_DIRECT);
  hold(hocLeg);
  ASSERT_TRUE(fp::FpActToMod());
  fp::DeleteFromFp(fp::FP_MOD, hocLeg);
  fp::FpModRebuild();
  fp::FpExecMod();
  EXPECT_NE(activeNavLeg(), "none") << dump();
  expectHoldWithFix();
}

// Holding at HOC, a Direct-To to a fix off the plan.
TEST_F(FpHoldOrderTest, HoldingThenDirectOffPlan) {
  for (bool modOpen : {false, true}) {
    SCOPED_TRACE(modOpen);
    standardPlan();
    ASSERT_EQ(fp::FpActivateLeg(hocLeg, 0, revision()), hocLeg);
    hold(hocLeg);
    sequenceUntil([&] { return rec().activeLeg() == UI_HOLD; });
    if (modOpen) {
      ASSERT_TRUE(fp::FpActToMod());
    }
    ASSERT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
    EXPECT_EQ(activeNavLeg(), "DF ZUE") << dump();
    expectHoldWithFix();
    if (modOpen) {
      expectHoldWithFix(mod);
      EXPECT_TRUE(fp::FpModRebuild()) << dump(mod);
      fp::FpExecMod();
      EXPECT_EQ(activeNavLeg(), "DF ZUE") << dump();
      expectHoldWithFix();
    }
    // Flying on from the Direct-To: the list goes on.
    sequenceUntil([&] { return rec().activeLeg() != UI_DIRECT; });
    EXPECT_NE(activeNavLeg(), "none") << dump();
    expectHoldWithFix();
  }
}

// Edit open (ZUE before HOC), hold laid at HOC, then the edit cancelled.
TEST_F(FpHoldOrderTest, EditThenHoldThenCancel) {
  standardPlan();
  ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
  ASSERT_TRUE(fp::FpActToMod());
  ASSERT_LT(fp::InsertWaypoint(fp::FP_MOD, hocLeg, zue), fp::kUiLegs);
  hold(hocLeg);
  fp::FpClearMod();
  EXPECT_EQ(count("HM HOC"), 1) << dump();
  EXPECT_EQ(count("TF ZUE"), 0) << dump();
  EXPECT_EQ(activeNavLeg(), "TF KLO") << dump();
  expectHoldWithFix();
}

// Edit open that deletes HOC, then a hold laid at HOC on the Active plan, then executed.
TEST_F(FpHoldOrderTest, EditDeletesFixThenHoldThenExecute) {
  standardPlan();
  ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
  ASSERT_TRUE(fp::FpActToMod());
  fp::DeleteFromFp(fp::FP_MOD, hocLeg);
  hold(hocLeg);
  fp::FpModRebuild();
  fp::FpExecMod();
  EXPECT_EQ(count("TF HOC"), 0) << dump();
  EXPECT_EQ(count("HM HOC"), 0) << dump();
  expectHoldWithFix();
  EXPECT_EQ(activeNavLeg(), "TF KLO") << dump();
}

// Edit open that replaces HOC with TRA (modify), then hold at HOC, executed.
TEST_F(FpHoldOrderTest, EditModifiesFixThenHoldThenExecute) {
  for (bool holdFirst : {false, true}) {
    SCOPED_TRACE(holdFirst);
    standardPlan();
    ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
    if (holdFirst) hold(hocLeg);
    ASSERT_TRUE(fp::FpActToMod());
    fp::ModifyWaypoint(fp::FP_MOD, hocLeg, tra);
    if (!holdFirst) hold(hocLeg);
    fp::FpModRebuild();
    fp::FpExecMod();
    EXPECT_EQ(count("TF HOC"), 0) << dump();
    EXPECT_EQ(count("HM HOC"), 0) << dump();
    expectHoldWithFix();
  }
}

// Hold laid, the Modified plan reversed and executed; or a library plan activated.
TEST_F(FpHoldOrderTest, HoldThenReverse) {
  standardPlan();
  ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
  hold(hocLeg);
  ASSERT_TRUE(fp::FpActToMod());
  fp::FpReverseMod();
  fp::FpExecMod();
  EXPECT_EQ(count("HM HOC"), 0) << dump();
  EXPECT_NE(rec().leg[UI_HOLD].kind(), fp::UL_HOLD) << dump();
}

// A restart with a hold laid and an edit open.
TEST_F(FpHoldOrderTest, RestartWithHoldAndEdit) {
  for (int active : {0, 2}) {
    SCOPED_TRACE(active);
    ASSERT_NO_FATAL_FAILURE(holdAtHoc(active));
    ASSERT_TRUE(fp::FpActToMod());
    ASSERT_LT(fp::InsertWaypoint(fp::FP_MOD, hocLeg, zue), fp::kUiLegs);
    fp::FpRestartPlans();
    EXPECT_NE(activeNavLeg(), "none") << dump();
    expectHoldWithFix();
    expectHoldWithFix(mod);
    fp::FpExecMod();
    EXPECT_NE(activeNavLeg(), "none") << dump();
    expectHoldWithFix();
  }
}

// Waypoint put in after the held fix (moved past); hold stays at HOC.
TEST_F(FpHoldOrderTest, WaypointAfterHeldFix) {
  for (int active : {0, 1, 2}) {
    SCOPED_TRACE(active);
    ASSERT_NO_FATAL_FAILURE(holdAtHoc(active));
    const std::string was = activeNavLeg();
    ASSERT_TRUE(fp::FpActToMod());
    ASSERT_LT(fp::InsertWaypoint(fp::FP_MOD, fp::UI_DEST, zue), fp::kUiLegs);
    EXPECT_TRUE(fp::FpModRebuild()) << dump(mod);
    fp::FpExecMod();
    EXPECT_EQ(count("HM HOC"), 1) << dump();
    expectHoldWithFix();
    EXPECT_EQ(activeNavLeg(), was) << dump();
  }
}

// Insert at the hold's row (insertion point: the held leg) while holding.
TEST_F(FpHoldOrderTest, WaypointAtHoldRow) {
  for (int active : {0, 1, 2}) {
    SCOPED_TRACE(active);
    ASSERT_NO_FATAL_FAILURE(holdAtHoc(active));
    ASSERT_TRUE(fp::FpActToMod());
    ASSERT_LT(fp::InsertWaypoint(fp::FP_MOD, UI_HOLD, zue), fp::kUiLegs);
    EXPECT_TRUE(fp::FpModRebuild()) << dump(mod);
    expectHoldWithFix(mod);
    fp::FpExecMod();
    expectHoldWithFix();
    EXPECT_NE(activeNavLeg(), "none") << dump();
  }
}


// An approach loaded (Modified plan, executed) after a held fix, its first fix the held one.
TEST_F(FpHoldOrderTest, ApproachLoadedOverTheHeldFix) {
  for (int active : {1, 2}) {
    SCOPED_TRACE(active);
    standardPlan();
    ASSERT_EQ(fp::FpActivateLeg(hocLeg, 0, revision()), hocLeg);
    hold(hocLeg);
    if (active == 2) sequenceUntil([&] { return rec().activeLeg() == UI_HOLD; });
    const std::string was = activeNavLeg();
    ASSERT_TRUE(fp::FpActToMod());
    scratchProc(fp::UL_APRCH, {{fp::NL_TF, "HOC", fp::PH_APR}, {fp::NL_TF, "TRA", fp::PH_APR}});
    ASSERT_LT(fp::InsertApproach(fp::FP_MOD), fp::kUiLegs);
    EXPECT_TRUE(fp::FpModRebuild()) << dump(mod);
    fp::FpExecMod();
    EXPECT_EQ(activeNavLeg(), was) << dump();
    EXPECT_EQ(rec().prev[UI_HOLD], hocLeg) << dump();
    expectHoldWithFix();
  }
}

// A hold at a fix of a procedure, its row activated, then a fix before the procedure deleted.
TEST_F(FpHoldOrderTest, HoldAtAProcedureFix) {
  standardPlan();
  ASSERT_TRUE(fp::FpActToMod());
  scratchProc(fp::UL_APRCH, {{fp::NL_TF, "TRA", fp::PH_APR}, {fp::NL_TF, "WIL", fp::PH_APR}});
  ASSERT_LT(fp::InsertApproach(fp::FP_MOD), fp::kUiLegs);
  fp::FpModRebuild();
  fp::FpExecMod();
  int byOwner = 0;
  const uint8_t tra = fp::FpFindWpt(this->tra, &byOwner);
  ASSERT_LT(tra, fp::kUiLegs) << dump();
  ASSERT_EQ(fp::FpHoldAtLeg(tra, byOwner, 90, 4.0f, 1, 0, revision()), UI_DIRECT) << dump();
  expectHoldWithFix();
  ASSERT_EQ(fp::FpActivateLeg(UI_HOLD, 0, revision()), rec().prev[UI_HOLD]) << dump();
  EXPECT_EQ(activeNavLeg(), "TF TRA") << dump();
  ASSERT_TRUE(fp::FpActToMod());
  fp::DeleteFromFp(fp::FP_MOD, hocLeg);
  EXPECT_TRUE(fp::FpModRebuild()) << dump(mod);
  fp::FpExecMod();
  EXPECT_EQ(count("HM TRA"), 1) << dump();
  expectHoldWithFix();
  EXPECT_NE(activeNavLeg(), "none") << dump();
}

// The Active plan stored with a hold and a Direct-To, then activated from the library.
TEST_F(FpHoldOrderTest, StoredWithAHoldAndActivatedFromTheLibrary) {
  standardPlan();
  hold(hocLeg);
  ASSERT_EQ(fp::FpDirectToLeg(hocLeg, 0, revision()), UI_DIRECT);
  const fp::FlightId id = fp::FpStoreAct();
  ASSERT_TRUE(fp::FpIsLibId(id));
  fp::FpActivateLib(id);
  EXPECT_EQ(activeNavLeg(), "none") << dump();
  EXPECT_EQ(count("DF HOC"), 0) << dump();
  expectHoldWithFix();
}

// A hold at HOC, then an off-plan Direct-To (ZUE), then the hold's row activated: the Direct-To
// ends, the leg to HOC is flown and the hold follows it. And a hold at an off-plan fix ends with
// the Direct-To when a plan leg is activated.
TEST_F(FpHoldOrderTest, TheHoldsRowAfterAnOffPlanDirectTo) {
  standardPlan();
  hold(hocLeg);
  ASSERT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
  ASSERT_EQ(activeNavLeg(), "DF ZUE") << dump();
  ASSERT_EQ(fp::FpActivateLeg(UI_HOLD, 0, revision()), hocLeg) << dump();
  EXPECT_EQ(activeNavLeg(), "TF HOC") << dump();
  EXPECT_EQ(count("DF ZUE"), 0) << dump();
  EXPECT_EQ(rec().prev[UI_HOLD], hocLeg);
  expectHoldWithFix();

  standardPlan();
  ASSERT_EQ(fp::FpHoldAtWpt(zue, 90, 4.0f, 1, 0), UI_DIRECT);
  ASSERT_EQ(rec().prev[UI_HOLD], UI_DIRECT) << dump();
  EXPECT_EQ(fp::FpActivateLeg(UI_HOLD, 0, revision()), -1);
  ASSERT_EQ(fp::FpActivateLeg(hocLeg, 0, revision()), hocLeg);
  EXPECT_EQ(activeNavLeg(), "TF HOC") << dump();
  EXPECT_EQ(count("HM ZUE"), 0) << dump();
  EXPECT_EQ(rec().leg[UI_HOLD].kind(), fp::UL_EMPTY) << dump();
}

// An edit open that deletes KLO (the leg flown, or the one before it), then a hold laid at HOC on
// the Active plan, then the edit executed: the hold is flown at HOC after the leg to it.
TEST_F(FpHoldOrderTest, EditDeletesTheFixBeforeThenHoldThenExecute) {
  for (const bool onKlo : {true, false}) {
    SCOPED_TRACE(onKlo ? "flying to KLO" : "flying to HOC");
    standardPlan();
    const uint8_t first = onKlo ? kloLeg : hocLeg;
    ASSERT_EQ(fp::FpActivateLeg(first, 0, revision()), first);
    ASSERT_TRUE(fp::FpActToMod());
    fp::DeleteFromFp(fp::FP_MOD, kloLeg);
    hold(hocLeg);
    EXPECT_TRUE(fp::FpModRebuild()) << dump(mod);
    fp::FpExecMod();
    EXPECT_EQ(count("TF KLO"), 0) << dump();
    EXPECT_EQ(count("HM HOC"), 1) << dump();
    expectHoldWithFix();
    EXPECT_EQ(activeNavLeg(), "TF HOC") << dump();
  }
}

// A waypoint put into a procedure's leg being flown (an edit allowed as for any leg): the new fix
// is flown to next, in the Modified plan and after the edit is executed. A waypoint put in at the
// plan fix before the procedure, whose first leg is flown, goes before the discontinuity there and
// leaves that leg flown.
TEST_F(FpHoldOrderTest, AWaypointPutIntoAProceduresLegBeingFlownBecomesTheActiveLeg) {
  for (const bool first : {false, true}) {
    SCOPED_TRACE(first ? "flying to TRA, inserted at HOC" : "flying to WIL, inserted at TRA");
    standardPlan();
    ASSERT_TRUE(fp::FpActToMod());
    scratchProc(fp::UL_APRCH, {{fp::NL_TF, "TRA", fp::PH_APR}, {fp::NL_TF, "WIL", fp::PH_APR}});
    ASSERT_LT(fp::InsertApproach(fp::FP_MOD), fp::kUiLegs);
    fp::FpModRebuild();
    fp::FpExecMod();
    int byOwner = 0;
    const uint8_t flown = fp::FpFindWpt(first ? tra : wil, &byOwner);
    ASSERT_LT(flown, fp::kUiLegs) << dump();
    ASSERT_LT(rec().owner[flown], fp::kUiLegs) << dump();
    ASSERT_EQ(fp::FpActivateLeg(flown, byOwner, revision()), flown) << dump();
    const std::string was = activeNavLeg();
    ASSERT_EQ(was, first ? "TF TRA" : "TF WIL") << dump();
    ASSERT_TRUE(fp::FpActToMod());
    const uint8_t at = first ? hocLeg : fp::FpFindWpt(tra);
    const uint8_t m = fp::InsertWaypoint(fp::FP_MOD, at, zue);
    ASSERT_LT(m, fp::kUiLegs) << dump(mod);
    EXPECT_EQ(rec(mod).activeLeg(), first ? flown : m) << dump(mod);
    EXPECT_TRUE(fp::FpModRebuild()) << "the Modified plan keeps an active leg: " << dump(mod);
    fp::FpExecMod();
    EXPECT_EQ(count("TF ZUE"), 1) << dump();
    EXPECT_EQ(activeNavLeg(), first ? was : "TF ZUE") << dump();
    if (!first) {
      EXPECT_EQ(rec().next[m], flown) << dump();
    }
  }
}

}  // namespace
}  // namespace fptest
