// Activation, execution and sequencing of the Active plan: executing the Modified plan, emptying
// the Active plan around an off-plan direct-to, activating a leg or a library plan, the navigation
// executive's sequencing (through and out of a hold, past the end), parallel track, and the
// baro-correction prompt on the virtual clock.
#include <algorithm>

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
  EXPECT_EQ(sig.at(fp::kFpSigNavChanged), V{0});
  EXPECT_EQ(sig.at(fp::kFpSigPlanChanged), V{1});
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
    ASSERT_EQ(fp::FpHoldAtLeg(UI_DIRECT, 0, revision(), 90, 4.0f, 1, 0), UI_DIRECT);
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
    EXPECT_EQ(sig.at(fp::kFpSigNavChanged), V{0});
    EXPECT_EQ(sig.at(fp::kFpSigPlanChanged), V{1});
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
  EXPECT_EQ(sig.at(fp::kFpSigNavChanged), V{1});
  EXPECT_EQ(sig.at(fp::kFpSigPlanChanged), V{60});

  // Flying a direct-to with a hold on it: both end, the Active plan flies the chosen leg; the
  // Modified plan does not follow to a leg changed in it.
  ASSERT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
  ASSERT_EQ(fp::FpHoldAtLeg(UI_DIRECT, 0, revision(), 90, 4.0f, 1, 0), UI_DIRECT);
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
  EXPECT_EQ(signals().at(fp::kFpSigPlanChanged), V{1});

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

TEST_F(FpActivateTest, SequencingOutOfAHoldFreesItInBothPlans) {
  standardPlan();
  ASSERT_TRUE(fp::FpActToMod());
  ASSERT_EQ(fp::FpHoldAtLeg(kloLeg, 0, revision(), 90, 4.0f, 1, 0), UI_DIRECT);
  ASSERT_EQ(mod->rec->leg[UI_HOLD].kind(), fp::UL_HOLD);
  ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF KLO", "HM KLO", "TF HOC", "TF LSGG"}));
  auto copy = takeCopy();
  signals();

  // Into the hold.
  EXPECT_EQ(fp::FpSeqNext(copy.get()), 1u);
  EXPECT_EQ(rec().activeLeg(), UI_HOLD);
  EXPECT_EQ(activeNavLeg(), "HM KLO");
  EXPECT_EQ(signals().count(fp::kFpSigNavChanged), 0u);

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
  EXPECT_EQ(sig.at(fp::kFpSigNavChanged), V{0});
  EXPECT_EQ(sig.at(fp::kFpSigPlanChanged), V{1});
}

TEST_F(FpActivateTest, ParallelTrackNeedsAQualifyingLegAndEndsOnADirectTo) {
  standardPlan();
  // No active leg: refused, and the pages are told it is off.
  EXPECT_EQ(fp::FpPtkOn(2), 0u);
  EXPECT_EQ(fp::FpPtkIsOn(), 0);
  auto sig = signals();
  EXPECT_EQ(sig.at(fp::kFpSigPtkPage), V{0});
  EXPECT_EQ(sig.at(fp::kFpSigPtkCdi), V{0});
  EXPECT_EQ(sig.count(fp::kFpSigNavChanged), 0u);

  ASSERT_EQ(fp::FpActivateLeg(hocLeg, 0, revision()), hocLeg);
  const int plainLength = act->nav().length();
  signals();
  EXPECT_EQ(fp::FpPtkOn(2), 1u);
  EXPECT_EQ(fp::FpPtkIsOn(), 2);
  EXPECT_EQ(act->nav().length(), plainLength + 1);
  EXPECT_NE(act->nav().parallelEnd(), 0);
  EXPECT_EQ(fp::FpPlainBuf(act).plan.length(), plainLength);
  sig = signals();
  EXPECT_EQ(sig.at(fp::kFpSigNavChanged), V{0});
  EXPECT_EQ(sig.at(fp::kFpSigPtkPage), V{1});
  EXPECT_EQ(sig.at(fp::kFpSigPtkCdi), V{1});

  // The same offset again: nothing to do, nothing sent.
  EXPECT_EQ(fp::FpPtkOn(2), 1u);
  EXPECT_TRUE(signals().empty());

  // A direct-to ends it first.
  ASSERT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
  EXPECT_EQ(fp::FpPtkIsOn(), 0);
  EXPECT_EQ(act->nav().parallelEnd(), 0);
  sig = signals();
  EXPECT_EQ(sig.at(fp::kFpSigPtkPage), V{0});
  EXPECT_EQ(sig.at(fp::kFpSigPtkCdi), V{0});
  EXPECT_EQ(activeNavLeg(), "DF ZUE");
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
  EXPECT_EQ(sig.at(fp::kFpSigNavChanged), V{0});
  EXPECT_EQ(sig.at(fp::kFpSigPlanChanged), V{1});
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
    EXPECT_EQ(sig.count(fp::kFpSigMsgPost) ? sig.at(fp::kFpSigMsgPost) : V{}, c.prompts ? (V{56, 56}) : V{})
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
  EXPECT_EQ(signals().at(fp::kFpSigMsgPost), V{56});

  // The approach's legs are checked as well, whatever leg is active.
  approachPlan(klo, 0, fp::NL_HA);
  act->nav().setActiveLeg(-1);
  fp::FpBaroCheckAppr();
  EXPECT_EQ(signals().at(fp::kFpSigMsgPost), V{56});
  fp::FpBaroAck();
  fp::FpBaroCheckAppr();
  EXPECT_TRUE(signals().empty());
}

}  // namespace
}  // namespace fptest
