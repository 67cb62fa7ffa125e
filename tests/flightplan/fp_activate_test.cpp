// Activation, execution and sequencing of the Active plan: executing the Modified plan, emptying
// the Active plan around an off-plan direct-to, activating a leg, the Remote or a library plan,
// restarting, reversing the Modified plan, the navigation executive's sequencing (through and out
// of a hold, past the end, back without an active leg), parallel track around edits, and the
// baro-correction prompt on the virtual clock.
#include <algorithm>
#include <functional>

#include "fp_ops_fixture.h"

namespace fptest {
namespace {

using fp::kNoLeg;
using fp::UI_DIRECT;
using fp::UI_HOLD;

class FpActivateTest : public FpOpsTest {
 protected:
  const PlanRecord& rec() { return *act->rec; }
  // The navigation executive's copy of the Active list.
  std::unique_ptr<NavPlan> takeCopy() {
    auto c = std::make_unique<NavPlan>();
    fp::FpGetActNav(c.get());
    return c;
  }
  static bool hasHold(const std::vector<std::string>& l) {
    return std::any_of(l.begin(), l.end(), [](const std::string& s) { return s.rfind("HM ", 0) == 0; });
  }
  void altitudeSource(uint32_t state) {
    db::putU32(alt + 38, state);
    rt::UpdateCommonData(rt::CD_ALTITUDE);
  }
};

TEST_F(FpActivateTest, ExecutingTheModifiedPlanReplacesTheActiveOne) {
  standardPlan();
  ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
  ASSERT_TRUE(fp::FpActToMod());
  EXPECT_EQ(legs(mod), legs());
  const uint8_t n = fp::InsertWaypoint(fp::FP_MOD, kloLeg, zue);
  ASSERT_NE(n, kNoLeg);
  signals();
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF KLO", "TF HOC", "TF LSGG"}));

  fp::FpExecMod();
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF KLO", "TF ZUE", "TF HOC", "TF LSGG"}));
  EXPECT_EQ(rec().leg[n].kind(), fp::UL_WPT);
  EXPECT_EQ(rec().activeLeg(), kloLeg);
  EXPECT_EQ(activeNavLeg(), "TF KLO");
  EXPECT_EQ(mod->rec->originKind(), fp::UL_EMPTY);
  EXPECT_EQ(mod->rec->leg[fp::UI_DEST].kind(), fp::UL_EMPTY);
  EXPECT_FALSE(fp::FpModPending());
  const auto sig = signals();
  EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), V{0});
  EXPECT_EQ(sig.at(rt::PLS_PLAN_CHANGED), V{1});
  EXPECT_EQ(sig.size(), 2u);
}

TEST_F(FpActivateTest, ClearingTheActivePlanKeepsOnlyAnOffPlanDirectToAndItsHold) {
  standardPlan();
  struct Case {
    const char* what;
    bool offPlan;
  };
  for (const Case& c : {Case{"off-plan direct-to", true}, Case{"in-plan direct-to", false}}) {
    SCOPED_TRACE(c.what);
    plan(lszh, {klo, hoc}, lsgg);
    ASSERT_EQ(fp::FpDirectToWpt(c.offPlan ? zue : klo), UI_DIRECT);
    ASSERT_EQ(fp::FpHoldAtLeg(UI_DIRECT, 0, 90, 4.0f, 1, 0, revision()), UI_DIRECT);
    signals();
    fp::FpClearAct();
    EXPECT_EQ(rec().originKind(), fp::UL_EMPTY);
    EXPECT_EQ(rec().next[fp::UI_ORIGIN], fp::UI_DEST);
    EXPECT_EQ(rec().leg[kloLeg].kind(), fp::UL_EMPTY);
    EXPECT_EQ(act->freeCount, fp::kFreeLegs);
    if (c.offPlan) {
      EXPECT_EQ(rec().activeLeg(), UI_DIRECT);
      EXPECT_EQ(rec().leg[UI_DIRECT].kind(), fp::UL_DIRCT);
      EXPECT_EQ(rec().next[UI_DIRECT], kNoLeg);
      // The hold still hangs on the direct-to leg and is flown after it.
      EXPECT_EQ(rec().leg[UI_HOLD].kind(), fp::UL_HOLD);
      EXPECT_EQ(rec().prev[UI_HOLD], UI_DIRECT);
      EXPECT_EQ(legs(), (std::vector<std::string>{"IF \xFF", "DF ZUE", "HM ZUE"}));
      EXPECT_EQ(activeNavLeg(), "DF ZUE");
    } else {
      EXPECT_EQ(rec().activeLeg(), kNoLeg);
      EXPECT_EQ(rec().directInPlan(), 0u);
      EXPECT_EQ(rec().leg[UI_DIRECT].kind(), fp::UL_EMPTY);
      EXPECT_EQ(rec().leg[UI_HOLD].kind(), fp::UL_EMPTY);
      EXPECT_EQ(act->nav().length(), 0);
    }
    const auto sig = signals();
    EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), V{0});
    EXPECT_EQ(sig.at(rt::PLS_PLAN_CHANGED), V{1});
  }
}

TEST_F(FpActivateTest, ActivatingALegChecksTypeAndRevision) {
  standardPlan();
  const uint8_t rev = revision();
  struct Case {
    uint8_t n;
    uint8_t revision;
    const char* why;
  };
  for (const Case& c : {Case{kloLeg, static_cast<uint8_t>(rev + 1), "old revision"},
                        Case{fp::UI_ORIGIN, rev, "an IF leg"}, Case{100, rev, "a UI leg not in the plan"},
                        Case{200, rev, "UI leg out of range"}, Case{kNoLeg, rev, "no leg"}}) {
    EXPECT_EQ(fp::FpActivateLeg(c.n, 0, c.revision), -1) << c.why;
    EXPECT_EQ(fp::FpActivateLeg(c.n, 1, c.revision), -1) << c.why;
    EXPECT_EQ(rec().activeLeg(), kNoLeg) << c.why;
    EXPECT_TRUE(signals().empty()) << c.why;
  }

  ASSERT_TRUE(fp::FpActToMod());
  EXPECT_EQ(fp::FpActivateLeg(hocLeg, 0, rev), hocLeg);
  EXPECT_EQ(activeNavLeg(), "TF HOC");
  EXPECT_EQ(mod->rec->activeLeg(), hocLeg);
  auto sig = signals();
  EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), V{1});
  EXPECT_EQ(sig.at(rt::PLS_PLAN_CHANGED), V{60});

  // Flying a direct-to with a hold on it: both end, the Active plan flies the chosen leg; the
  // Modified plan does not follow to a leg changed in it.
  ASSERT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
  ASSERT_EQ(fp::FpHoldAtLeg(UI_DIRECT, 0, 90, 4.0f, 1, 0, revision()), UI_DIRECT);
  fp::FpModChanged[kloLeg] = 1;
  EXPECT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
  EXPECT_EQ(rec().activeLeg(), kloLeg);
  EXPECT_EQ(rec().leg[UI_HOLD].kind(), fp::UL_EMPTY);
  EXPECT_EQ(activeNavLeg(), "TF KLO");
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF KLO", "TF HOC", "TF LSGG"}));
  EXPECT_EQ(mod->rec->activeLeg(), kNoLeg);
}

TEST_F(FpActivateTest, SequencingFollowsThePlanToItsEnd) {
  standardPlan();
  ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
  ASSERT_TRUE(fp::FpActToMod());
  signals();
  auto copy = takeCopy();

  // A copy whose active leg lies before the list's start is refused and changes nothing.
  auto bad = std::make_unique<NavPlan>(*copy);
  bad->setActiveLeg(-7);
  EXPECT_EQ(fp::FpSeqNext(bad.get()), 0u);
  EXPECT_EQ(rec().activeLeg(), kloLeg);

  EXPECT_EQ(fp::FpSeqNext(copy.get()), 1u);
  EXPECT_EQ(rec().activeLeg(), hocLeg);
  EXPECT_EQ(copy->activeLeg(), 2);
  EXPECT_EQ(activeNavLeg(), "TF HOC");
  EXPECT_EQ(mod->rec->activeLeg(), hocLeg);
  EXPECT_EQ(signals().at(rt::PLS_PLAN_CHANGED), V{1});

  EXPECT_EQ(fp::FpSeqNext(copy.get()), 1u);
  EXPECT_EQ(rec().activeLeg(), fp::UI_DEST);
  // Past the last leg: nothing active any more.
  EXPECT_EQ(fp::FpSeqNext(copy.get()), 1u);
  EXPECT_EQ(copy->activeLeg(), -1);
  EXPECT_EQ(act->nav().activeLeg(), -1);
  EXPECT_EQ(rec().activeLeg(), kNoLeg);

  // A copy from before a rebuild is stale.
  ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
  auto old = takeCopy();
  fp::FpRebuild(act);
  signals();
  EXPECT_EQ(fp::FpSeqNext(old.get()), 0u);
  EXPECT_EQ(fp::FpSeqPrev(old.get()), 0u);
  EXPECT_EQ(rec().activeLeg(), kloLeg);
  EXPECT_TRUE(signals().empty());

  // Back one leg and forward again.
  auto now = takeCopy();
  ASSERT_EQ(fp::FpSeqNext(now.get()), 1u);
  ASSERT_EQ(rec().activeLeg(), hocLeg);
  EXPECT_EQ(fp::FpSeqPrev(now.get()), 1u);
  EXPECT_EQ(rec().activeLeg(), kloLeg);
  EXPECT_EQ(activeNavLeg(), "TF KLO");
}

TEST_F(FpActivateTest, SteppingBackWithoutAnActiveLegChangesNothing) {
  standardPlan();
  ASSERT_TRUE(fp::FpActToMod());
  struct Case {
    const char* what;
    bool flewToTheEnd;  // sequenced past the last leg (else no leg was ever active)
    int16_t copyLeg;    // the copy's ActiveLeg handed back
  };
  for (const Case& c : {Case{"no leg ever active", false, -1}, Case{"no leg ever active, copy on a leg", false, 2},
                        Case{"past the end", true, -1}, Case{"past the end, copy still on a leg", true, 2},
                        Case{"past the end, copy on the first leg", true, 0}}) {
    SCOPED_TRACE(c.what);
    plan(lszh, {klo, hoc}, lsgg);
    if (c.flewToTheEnd) {
      ASSERT_EQ(fp::FpActivateLeg(hocLeg, 0, revision()), hocLeg);
      auto run = takeCopy();
      while (run->activeLeg() >= 0) ASSERT_EQ(fp::FpSeqNext(run.get()), 1u);
    }
    ASSERT_EQ(rec().activeLeg(), kNoLeg);
    auto copy = takeCopy();
    copy->setActiveLeg(c.copyLeg);
    signals();
    const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(act->rec),
                                      reinterpret_cast<const uint8_t*>(act->rec) + sizeof(PlanRecord));
    const std::vector<std::string> list = legs();
    const int16_t listActive = act->nav().activeLeg();

    EXPECT_EQ(fp::FpSeqPrev(copy.get()), 0u);
    EXPECT_EQ(copy->activeLeg(), c.copyLeg);
    EXPECT_EQ(act->nav().activeLeg(), listActive);
    EXPECT_EQ(legs(), list);
    EXPECT_EQ(std::memcmp(before.data(), act->rec, sizeof(PlanRecord)), 0);
    EXPECT_EQ(mod->rec->activeLeg(), kNoLeg);
    EXPECT_TRUE(signals().empty());
  }
}

TEST_F(FpActivateTest, SequencingOutOfAHoldFreesItInBothPlans) {
  standardPlan();
  ASSERT_TRUE(fp::FpActToMod());
  ASSERT_EQ(fp::FpHoldAtLeg(kloLeg, 0, 90, 4.0f, 1, 0, revision()), UI_DIRECT);
  ASSERT_EQ(mod->rec->leg[UI_HOLD].kind(), fp::UL_HOLD);
  ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF KLO", "HM KLO", "TF HOC", "TF LSGG"}));
  auto copy = takeCopy();
  signals();

  // Into the hold.
  EXPECT_EQ(fp::FpSeqNext(copy.get()), 1u);
  EXPECT_EQ(rec().activeLeg(), UI_HOLD);
  EXPECT_EQ(activeNavLeg(), "HM KLO");
  EXPECT_EQ(signals().count(rt::NAVEXE_SIG_FP_CHANGED), 0u);

  // Out of it: the hold is gone in both plans and the plan goes on after the hold's leg.
  EXPECT_EQ(fp::FpSeqNext(copy.get()), 1u);
  EXPECT_EQ(rec().leg[UI_HOLD].kind(), fp::UL_EMPTY);
  EXPECT_EQ(mod->rec->leg[UI_HOLD].kind(), fp::UL_EMPTY);
  EXPECT_EQ(rec().activeLeg(), hocLeg);
  EXPECT_FALSE(hasHold(legs()));
  EXPECT_FALSE(hasHold(legs(mod)));
  EXPECT_EQ(activeNavLeg(), "TF HOC");
  EXPECT_EQ(mod->rec->activeLeg(), hocLeg);
  const auto sig = signals();
  EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), V{0});
  EXPECT_EQ(sig.at(rt::PLS_PLAN_CHANGED), V{1});
}

TEST_F(FpActivateTest, ParallelTrackNeedsAQualifyingLegAndEndsOnADirectTo) {
  standardPlan();
  // No active leg: refused, and the pages are told it is off.
  EXPECT_EQ(fp::FpPtkOn(2), 0u);
  EXPECT_EQ(fp::FpPtkIsOn(), 0);
  auto sig = signals();
  EXPECT_EQ(sig.at(rt::PT_STATE), V{0});
  EXPECT_EQ(sig.at(rt::CDI_SIG_PTK), V{0});
  EXPECT_EQ(sig.count(rt::NAVEXE_SIG_FP_CHANGED), 0u);

  ASSERT_EQ(fp::FpActivateLeg(hocLeg, 0, revision()), hocLeg);
  const int plainLength = act->nav().length();
  signals();
  EXPECT_EQ(fp::FpPtkOn(2), 1u);
  EXPECT_EQ(fp::FpPtkIsOn(), 2);
  EXPECT_EQ(act->nav().length(), plainLength + 1);
  EXPECT_NE(act->nav().parallelEnd(), 0);
  EXPECT_EQ(fp::FpPlainBuf(act).plan.length(), plainLength);
  sig = signals();
  EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), V{0});
  EXPECT_EQ(sig.at(rt::PT_STATE), V{1});
  EXPECT_EQ(sig.at(rt::CDI_SIG_PTK), V{1});

  // The same offset again: nothing to do, nothing sent.
  EXPECT_EQ(fp::FpPtkOn(2), 1u);
  EXPECT_TRUE(signals().empty());

  // A direct-to ends it first.
  ASSERT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
  EXPECT_EQ(fp::FpPtkIsOn(), 0);
  EXPECT_EQ(act->nav().parallelEnd(), 0);
  sig = signals();
  EXPECT_EQ(sig.at(rt::PT_STATE), V{0});
  EXPECT_EQ(sig.at(rt::CDI_SIG_PTK), V{0});
  EXPECT_EQ(activeNavLeg(), "DF ZUE");
}

TEST_F(FpActivateTest, EditsDuringParallelTrackLeaveTheEditedListBehindIt) {
  // Each edit of the Active plan while parallel track is flown: the offset list is laid out
  // again on the edited plan, and ending parallel track brings back the edited plain list.
  standardPlan();
  struct Case {
    const char* what;
    std::function<void()> setup;  // before parallel track goes on
    std::function<void()> edit;
    std::vector<std::string> plain;  // the list after parallel track ends
    std::string flown;               // its active leg
    bool ptkKept;                    // the offset list still flown after the edit
  };
  const Case cases[] = {
      {"a waypoint inserted", [] {}, [&] { ASSERT_NE(fp::InsertWaypoint(fp::FP_ACT, hocLeg, zue), kNoLeg); },
       {"IF LSZH", "TF KLO", "TF HOC", "TF ZUE", "TF LSGG"}, "TF HOC", true},
      {"a waypoint deleted", [] {}, [&] { fp::DeleteFromFp(fp::FP_ACT, kloLeg); },
       {"IF LSZH", "TF HOC", "TF LSGG"}, "TF HOC", true},
      {"a course set through the direct-to fix", [&] { ASSERT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT); },
       [] { fp::FpSetCourseTo(900, 0.0f); },
       {"IF LSZH", "TF KLO", "TF HOC", "IF \xFF", "CF ZUE", "bk HOC", "TF LSGG"}, "CF ZUE", false},
      {"the plans restarted", [] {}, [] { fp::FpRestartPlans(); }, {"IF LSZH", "TF KLO", "TF HOC", "TF LSGG"},
       "IF LSZH", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fp::FpPtkOff();
    plan(lszh, {klo, hoc}, lsgg);
    kloLeg = ui("KLO");
    hocLeg = ui("HOC");
    ASSERT_EQ(fp::FpActivateLeg(hocLeg, 0, revision()), hocLeg);
    c.setup();
    ASSERT_EQ(fp::FpPtkOn(2), 1u);
    const std::vector<std::string> offsetBefore = legs();
    signals();
    c.edit();
    const auto sig = signals();
    if (c.ptkKept) {
      EXPECT_EQ(fp::FpPtkIsOn(), 2);
      EXPECT_NE(act->nav().parallelEnd(), 0);
      EXPECT_EQ(act->nav().length(), c.plain.size() + 1);
      EXPECT_NE(legs(), offsetBefore);
      EXPECT_EQ(sig.count(rt::PT_STATE), 0u);
    } else {
      EXPECT_EQ(fp::FpPtkIsOn(), 0);
      EXPECT_EQ(sig.at(rt::PT_STATE), V{0});
      EXPECT_EQ(sig.at(rt::CDI_SIG_PTK), V{0});
    }
    fp::FpPtkOff();
    EXPECT_EQ(act->nav().parallelEnd(), 0);
    EXPECT_EQ(legs(), c.plain);
    EXPECT_EQ(activeNavLeg(), c.flown);
    // The list flown now is the one a new copy is checked against.
    auto copy = takeCopy();
    EXPECT_EQ(fp::FpSeqNext(copy.get()), 1u);
  }
}

TEST_F(FpActivateTest, ActivatingTheRemotePlanReplacesTheActiveOneAndEndsParallelTrack) {
  standardPlan();
  FlightSlot* rem = &fp::FpSlot(fp::FP_REM);
  ASSERT_EQ(fp::FpActivateLeg(hocLeg, 0, revision()), hocLeg);
  ASSERT_TRUE(fp::FpActToMod());
  ASSERT_EQ(fp::FpPtkOn(2), 1u);
  auto old = takeCopy();
  plan(wpt("LSZB", db::WPT_AIRPORT), {wpt("TRA", db::WPT_VOR), wpt("WIL", db::WPT_VOR)}, lsgg, rem);
  // A leg ending at an altitude among the first ones: the baro prompt comes with the new plan.
  rem->nav().leg[3].setType(fp::NL_CA);
  const std::vector<uint8_t> remote(reinterpret_cast<const uint8_t*>(rem->rec),
                                    reinterpret_cast<const uint8_t*>(rem->rec) + sizeof(PlanRecord));
  altitudeSource(4);
  signals();

  fp::FpActivateRem();
  EXPECT_EQ(std::memcmp(act->rec, remote.data(), sizeof(PlanRecord)), 0);
  EXPECT_EQ(std::memcmp(rem->rec, remote.data(), sizeof(PlanRecord)), 0);
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZB", "TF TRA", "TF WIL", "CA LSGG"}));
  EXPECT_EQ(legs(rem), legs());
  EXPECT_EQ(act->freeCount, rem->freeCount);
  EXPECT_EQ(std::memcmp(act->freeList, rem->freeList, act->freeCount), 0);
  EXPECT_EQ(rec().activeLeg(), kNoLeg);
  EXPECT_EQ(fp::FpPtkIsOn(), 0);
  EXPECT_EQ(act->nav().parallelEnd(), 0);
  EXPECT_EQ(mod->rec->originKind(), fp::UL_EMPTY);
  EXPECT_EQ(mod->rec->leg[fp::UI_DEST].kind(), fp::UL_EMPTY);
  EXPECT_FALSE(fp::FpModPending());
  const auto sig = signals();
  EXPECT_EQ(sig.at(rt::PT_STATE), V{0});
  EXPECT_EQ(sig.at(rt::CDI_SIG_PTK), V{0});
  EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), (V{0, fp::NAV_NEW_ROUTE}));  // parallel track ended, then the new route
  EXPECT_EQ(sig.at(rt::PLS_PLAN_CHANGED), V{1});
  EXPECT_EQ(sig.at(rt::MSG_SIG_POST), V{56});
  // The navigation executive's copy of the old plan no longer sequences anything.
  EXPECT_EQ(fp::FpSeqNext(old.get()), 0u);
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZB", "TF TRA", "TF WIL", "CA LSGG"}));
}

TEST_F(FpActivateTest, RestartingPutsBothPlansBackOnTheirFirstLeg) {
  standardPlan();
  ASSERT_EQ(fp::FpActivateLeg(hocLeg, 0, revision()), hocLeg);
  ASSERT_TRUE(fp::FpActToMod());
  ASSERT_EQ(mod->rec->activeLeg(), hocLeg);
  signals();
  fp::FpRestartPlans();
  for (FlightSlot* s : {act, mod}) {
    EXPECT_EQ(s->rec->activeLeg(), fp::UI_ORIGIN) << int(s->index);
    EXPECT_EQ(s->nav().activeLeg(), 0) << int(s->index);
  }
  EXPECT_EQ(activeNavLeg(), "IF LSZH");
  auto sig = signals();
  EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), V{0});
  EXPECT_EQ(sig.at(rt::PLS_PLAN_CHANGED), V{60});
  // The navigation executive flies on from there.
  auto copy = takeCopy();
  EXPECT_EQ(fp::FpSeqNext(copy.get()), 1u);
  EXPECT_EQ(rec().activeLeg(), kloLeg);

  // A plan with only an origin and an empty Modified plan are left as they are.
  fp::FpClearAct();
  fp::FpClearMod();
  ASSERT_EQ(fp::SetOrigin(fp::FP_ACT, lszh), fp::UI_ORIGIN);
  ASSERT_EQ(act->nav().length(), 1);
  signals();
  fp::FpRestartPlans();
  EXPECT_EQ(rec().activeLeg(), kNoLeg);
  EXPECT_EQ(act->nav().activeLeg(), -1);
  EXPECT_EQ(mod->rec->activeLeg(), kNoLeg);
  EXPECT_EQ(mod->rec->originKind(), fp::UL_EMPTY);
  EXPECT_EQ(mod->nav().activeLeg(), -1);
  sig = signals();
  EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), V{0});
  EXPECT_EQ(sig.at(rt::PLS_PLAN_CHANGED), V{60});
}

TEST_F(FpActivateTest, ReversingTheModifiedPlanTurnsItsChainAndDropsProceduresAndSpecialLegs) {
  standardPlan();
  // An empty Modified plan stays empty.
  fp::FpReverseMod();
  EXPECT_EQ(mod->rec->originKind(), fp::UL_EMPTY);
  EXPECT_EQ(mod->rec->leg[fp::UI_DEST].kind(), fp::UL_EMPTY);
  EXPECT_FALSE(fp::FpModPending());
  EXPECT_EQ(mod->freeCount, fp::kFreeLegs);

  ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
  ASSERT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
  ASSERT_EQ(fp::FpHoldAtLeg(UI_DIRECT, 0, 90, 4.0f, 1, 0, revision()), UI_DIRECT);
  ASSERT_TRUE(fp::FpActToMod());
  scratchProc(fp::UL_DPART, {{fp::NL_TF, "TRA", fp::PH_DP}, {fp::NL_TF, "WIL", fp::PH_DP}});
  ASSERT_LT(fp::InsertDeparture(fp::FP_MOD), fp::kUiLegs);
  scratchProc(fp::UL_APRCH, {{fp::NL_TF, "GVA", fp::PH_APR}, {fp::NL_CA, nullptr, fp::PH_APR}});
  ASSERT_LT(fp::InsertApproach(fp::FP_MOD), fp::kUiLegs);
  mod->rec->procNote()[0] = 8;
  std::memcpy(mod->rec->procNote() + 1, "ILS14 ", 6);
  ASSERT_EQ(chain(mod), (std::vector<std::string>{"orgin LSZH", "dpart", "dpart/TF TRA", "dpart/TF WIL", "disco",
                                                  "wpt KLO", "wpt HOC", "disco", "aprch", "aprch/TF GVA", "aprch/CA",
                                                  "dest LSGG"}));
  const std::vector<uint8_t> active(reinterpret_cast<const uint8_t*>(act->rec),
                                    reinterpret_cast<const uint8_t*>(act->rec) + sizeof(PlanRecord));
  const fp::UiLeg oldOrigin = mod->rec->leg[fp::UI_ORIGIN], oldDest = mod->rec->leg[fp::UI_DEST];
  signals();

  fp::FpReverseMod();
  const PlanRecord& r = *mod->rec;
  // Each procedure leaves one gap where it was, at the other end now.
  EXPECT_EQ(chain(mod), (std::vector<std::string>{"orgin LSGG", "disco", "wpt HOC", "wpt KLO", "disco", "dest LSZH"}));
  EXPECT_EQ(legs(mod), (std::vector<std::string>{"IF LSGG", "dsc ", "IF HOC", "TF KLO", "dsc ", "IF LSZH"}));
  // The ends trade their whole legs, each keeping its own kind.
  EXPECT_EQ(r.leg[fp::UI_ORIGIN].kind(), fp::UL_ORGIN);
  EXPECT_EQ(r.leg[fp::UI_DEST].kind(), fp::UL_DEST);
  EXPECT_EQ(std::memcmp(r.leg[fp::UI_ORIGIN].b + 1, oldDest.b + 1, sizeof oldDest.b - 1), 0);
  EXPECT_EQ(std::memcmp(r.leg[fp::UI_DEST].b + 1, oldOrigin.b + 1, sizeof oldOrigin.b - 1), 0);
  EXPECT_EQ(mod->nav().origin().lat, lsgg.lat);
  EXPECT_EQ(mod->nav().destination().lat, lszh.lat);
  for (uint8_t n : {fp::UI_DEPART, fp::UI_APPROACH, UI_DIRECT, UI_HOLD}) EXPECT_EQ(r.leg[n].kind(), fp::UL_EMPTY) << int(n);
  EXPECT_EQ(r.activeLeg(), kNoLeg);
  EXPECT_EQ(r.directInPlan(), 0u);
  EXPECT_EQ(mod->nav().activeLeg(), -1);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(r.procNote()[i], 0) << i;
  // Every leg the procedures held is free again: HOC, KLO and the two gaps are left.
  EXPECT_EQ(mod->freeCount, fp::kFreeLegs - 4);
  EXPECT_TRUE(fp::FpModPending());
  // The Active plan flies on untouched, and nothing is sent.
  EXPECT_EQ(std::memcmp(act->rec, active.data(), sizeof(PlanRecord)), 0);
  EXPECT_EQ(activeNavLeg(), "DF ZUE");
  EXPECT_TRUE(signals().empty());

  // Twice is the plan the right way round again (less its procedures).
  fp::FpReverseMod();
  EXPECT_EQ(chain(mod), (std::vector<std::string>{"orgin LSZH", "disco", "wpt KLO", "wpt HOC", "disco", "dest LSGG"}));
  EXPECT_EQ(mod->freeCount, fp::kFreeLegs - 4);
}

TEST_F(FpActivateTest, ReversingFliesEachAirwayBackwardsOrLeavesAGapForIt) {
  standardPlan();
  const db::WptRec lszb = wpt("LSZB", db::WPT_AIRPORT), spr = wpt("SPR", db::WPT_VOR), fri = wpt("FRI", db::WPT_VOR),
                   wil = wpt("WIL", db::WPT_VOR), gva = wpt("GVA", db::WPT_VOR);
  struct Case {
    const char* what;
    const char* name;  // the airway header's name after loading
    std::vector<std::string> reversed;
    int freeCount;
  };
  const Case cases[] = {
      {"G5 from FRI back to GVA", "G5",
       {"orgin LSZB", "wpt WIL", "airwy", "airwy/wpt FRI", "airwy/wpt REVLI", "airwy/wpt SPR12", "airwy/wpt SPR06",
        "airwy/wpt SPR", "airwy/wpt PETAL", "airwy/wpt GVA", "dest LSGG"},
       fp::kFreeLegs - 9},
      {"no airway of that name", "Q999", {"orgin LSZB", "wpt WIL", "disco", "dest LSGG"}, fp::kFreeLegs - 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plan(lsgg, {spr, fri, wil}, lszb, mod);
    const db::DbKey awy = fp::AirwayFind("G5", gva.key, fri.key);
    ASSERT_NE(awy, 0u);
    ASSERT_EQ(fp::AirwayLoadScratch(awy, gva.key, fri.key), 1);
    const uint8_t h = fp::InsertAirway(fp::FP_MOD, fp::UI_ORIGIN);
    ASSERT_LT(h, fp::kUiLegs);
    ASSERT_EQ(chain(mod), (std::vector<std::string>{"orgin LSGG", "airwy", "airwy/wpt GVA", "airwy/wpt PETAL",
                                                    "airwy/wpt SPR", "airwy/wpt SPR06", "airwy/wpt SPR12",
                                                    "airwy/wpt REVLI", "airwy/wpt FRI", "wpt WIL", "dest LSZB"}));
    mod->rec->leg[h].setIdent(c.name);

    fp::FpReverseMod();
    EXPECT_EQ(chain(mod), c.reversed);
    EXPECT_EQ(mod->freeCount, c.freeCount);
    if (mod->rec->leg[h].kind() == fp::UL_AIRWY) {
      // The header names the new entry and exit.
      const fp::UiLeg& hd = mod->rec->leg[h];
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(hd.b + 7), 3), "FRI");
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(hd.b + 12), 3), "GVA");
      EXPECT_EQ(legs(mod).back(), "TF LSGG");
      EXPECT_EQ(legs(mod)[2], "TF FRI");
    }
  }
}

TEST_F(FpActivateTest, ActivatingALibraryPlanStartsItWithNoLegActive) {
  standardPlan();
  ASSERT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
  const fp::FlightId id = fp::FpStoreAct();
  ASSERT_TRUE(fp::FpIsLibId(id));
  fp::FpClearAct();
  signals();
  fp::FpActivateLib(200);  // no library plan: nothing happens
  EXPECT_TRUE(signals().empty());
  EXPECT_EQ(rec().originKind(), fp::UL_EMPTY);

  fp::FpActivateLib(id);
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF KLO", "TF HOC", "TF LSGG"}));
  EXPECT_EQ(rec().activeLeg(), kNoLeg);
  EXPECT_EQ(rec().directInPlan(), 0u);
  EXPECT_EQ(act->nav().activeLeg(), -1);
  const auto sig = signals();
  EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), V{fp::NAV_NEW_ROUTE});  // a new route to the executive
  EXPECT_EQ(sig.at(rt::PLS_PLAN_CHANGED), V{1});
}

// A reversed plan executed is a new route; the Modified plan made again from the Active plan and
// executed is an edit, whether or not a reversal was begun and dropped before.
TEST_F(FpActivateTest, AReversedPlanExecutedIsANewRoute) {
  standardPlan();
  ASSERT_TRUE(fp::FpActToMod());
  fp::FpReverseMod();
  signals();
  fp::FpExecMod();
  ASSERT_EQ(legs().back(), "TF LSZH");
  EXPECT_EQ(signals().at(rt::NAVEXE_SIG_FP_CHANGED), V{fp::NAV_NEW_ROUTE});

  ASSERT_TRUE(fp::FpActToMod());
  fp::FpReverseMod();
  fp::FpClearMod();
  ASSERT_TRUE(fp::FpActToMod());
  signals();
  fp::FpExecMod();
  EXPECT_EQ(legs().back(), "TF LSZH");
  EXPECT_EQ(signals().at(rt::NAVEXE_SIG_FP_CHANGED), V{fp::NAV_CHANGED});
}

TEST_F(FpActivateTest, BaroPromptIsQuietForHalfAnHourAfterAnAcknowledgement) {
  rt::Scheduler& clk = virtualClock();
  standardPlan();
  altitudeSource(4);
  // Any leg ending at an altitude among the next ones prompts, on every check.
  struct Case {
    uint32_t type;
    bool prompts;
  };
  for (const Case& c : {Case{fp::NL_CA, true}, Case{fp::NL_HA, true}, Case{fp::NL_VA, true}, Case{fp::NL_TF, false},
                        Case{fp::NL_VM, false}}) {
    act->nav().leg[2].setType(c.type);
    fp::FpBaroCheckLegs();
    fp::FpBaroCheckLegs();
    const auto sig = signals();
    EXPECT_EQ(sig.count(rt::MSG_SIG_POST) ? sig.at(rt::MSG_SIG_POST) : V{}, c.prompts ? (V{56, 56}) : V{})
        << fp::kNavLegTypeNames[c.type];
  }
  act->nav().leg[2].setType(fp::NL_CA);
  // Another state of the altitude source: no prompt.
  altitudeSource(3);
  fp::FpBaroCheckLegs();
  EXPECT_TRUE(signals().empty());
  altitudeSource(4);

  clk.advance(1000);
  fp::FpBaroAck();
  clk.advance(fp::kBaroQuietMs - 1);
  fp::FpBaroCheckLegs();
  EXPECT_TRUE(signals().empty());
  clk.advance(1);
  fp::FpBaroCheckLegs();
  EXPECT_EQ(signals().at(rt::MSG_SIG_POST), V{56});

  // The approach's legs are checked as well, whatever leg is active.
  approachPlan(klo, 0, fp::NL_HA);
  act->nav().setActiveLeg(-1);
  fp::FpBaroCheckAppr();
  EXPECT_EQ(signals().at(rt::MSG_SIG_POST), V{56});
  fp::FpBaroAck();
  fp::FpBaroCheckAppr();
  EXPECT_TRUE(signals().empty());
}

}  // namespace
}  // namespace fptest
