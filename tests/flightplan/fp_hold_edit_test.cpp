// The pilot's hold at a fix of the Active plan and the pilot's other requests in any order:
// activating the hold's row, and a waypoint put in before the held fix through the Modified plan
// and executed, with the active leg before the held fix, on the leg to it or in the hold, the
// hold at a middle fix or at the last one, with or without a Direct-To to the held fix.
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

class FpHoldEditTest : public FpOpsTest {
 protected:
  enum Where { kMiddle, kLast };
  enum Active { kBefore, kAt, kHolding };
  static constexpr const char* kWhereName[] = {"hold at a middle fix", "hold at the last fix"};
  static constexpr const char* kActiveName[] = {"flying to the fix before", "flying to the held fix",
                                                "holding"};

  const PlanRecord& rec() { return *act->rec; }

  // LSZH KLO HOC LSGG with the pilot's hold at HOC (middle) or LSGG (last), the leg before the
  // held fix's leg or the held fix's leg active, or the aircraft in the hold; with `direct` a
  // Direct-To to the held fix (while holding: made from the hold) is flown.
  struct Setup {
    uint8_t held = kNoLeg, before = kNoLeg;
    std::string fix;
  };
  Setup holdPlan(Where where, Active active, bool direct) {
    Setup s;
    standardPlan();
    s.held = where == kMiddle ? hocLeg : fp::UI_DEST;
    s.before = where == kMiddle ? kloLeg : hocLeg;
    s.fix = where == kMiddle ? "HOC" : "LSGG";
    EXPECT_EQ(fp::FpActivateLeg(active == kBefore ? s.before : s.held, 0, revision()),
              active == kBefore ? s.before : s.held);
    EXPECT_EQ(fp::FpHoldAtLeg(s.held, 0, 90, 4.0f, 1, 0, revision()), UI_DIRECT);
    if (active == kHolding) sequenceUntil([&] { return rec().activeLeg() == UI_HOLD; });
    if (direct) {
      EXPECT_EQ(fp::FpDirectToLeg(s.held, 0, revision()), UI_DIRECT);
    }
    signals();
    return s;
  }
  // Sequences the Active list as the navigation executive does until `done` holds.
  template <class F>
  void sequenceUntil(F done) {
    for (int i = 0; i < 8 && !done(); ++i) {
      auto copy = std::make_unique<NavPlan>();
      fp::FpGetActNav(copy.get());
      ASSERT_EQ(fp::FpSeqNext(copy.get()), 1u);
    }
    ASSERT_TRUE(done()) << testing::PrintToString(legs());
  }
  // The index of the first nav leg of the Active list that is `leg` (-1 none).
  int indexOf(const std::string& leg) {
    const std::vector<std::string> l = legs();
    const auto it = std::find(l.begin(), l.end(), leg);
    return it == l.end() ? -1 : static_cast<int>(it - l.begin());
  }
  // The pilot's hold hangs on `held` and is the nav leg right after the leg to its fix.
  void expectHoldAfter(uint8_t held, const std::string& fix, const std::string& legToFix) {
    EXPECT_EQ(rec().leg[UI_HOLD].kind(), fp::UL_HOLD);
    EXPECT_EQ(rec().prev[UI_HOLD], held);
    const std::vector<std::string> l = legs();
    const int h = indexOf("HM " + fix);
    ASSERT_GT(h, 0) << testing::PrintToString(l);
    EXPECT_EQ(l[h - 1], legToFix) << testing::PrintToString(l);
    EXPECT_EQ(std::count(l.begin(), l.end(), "HM " + fix), 1) << testing::PrintToString(l);
  }
};

// FlyLeg on the row of the pilot's hold flies the leg to the held fix and holds there after it,
// wherever the aircraft is and whether a Direct-To is flown (which ends: the held fix's leg is
// the active one); the hold stays.
TEST_F(FpHoldEditTest, ActivatingTheHoldsRowFliesTheLegToTheHeldFixAndThenHolds) {
  for (const Where where : {kMiddle, kLast})
    for (const Active active : {kBefore, kAt, kHolding})
      for (const bool direct : {false, true}) {
        SCOPED_TRACE(testing::Message() << kWhereName[where] << ", " << kActiveName[active]
                                        << (direct ? ", Direct-To the held fix" : ""));
        const Setup s = holdPlan(where, active, direct);
        ASSERT_EQ(rec().leg[UI_HOLD].kind(), fp::UL_HOLD);
        EXPECT_EQ(fp::FpActivateLeg(UI_HOLD, 0, revision()), s.held);
        EXPECT_EQ(rec().activeLeg(), s.held);
        EXPECT_EQ(activeNavLeg(), "TF " + s.fix) << testing::PrintToString(legs());
        expectHoldAfter(s.held, s.fix, "TF " + s.fix);
        const auto sig = signals();
        EXPECT_EQ(sig.count(rt::NAVEXE_SIG_FP_CHANGED) ? sig.at(rt::NAVEXE_SIG_FP_CHANGED) : V{}, V{1});
        // The leg flown, the hold is the active leg.
        ASSERT_NO_FATAL_FAILURE(sequenceUntil([&] { return rec().activeLeg() == UI_HOLD; }));
        EXPECT_EQ(activeNavLeg(), "HM " + s.fix);
      }
}

// The hold's row is refused as the Direct-To page's "FlyLeg" refuses any leg it cannot fly:
// with an old revision, and when the hold hangs on an off-plan Direct-To's leg.
TEST_F(FpHoldEditTest, TheHoldsRowIsRefusedWithAnOldRevisionOrOnAnOffPlanDirectTo) {
  standardPlan();
  ASSERT_EQ(fp::FpHoldAtLeg(hocLeg, 0, 90, 4.0f, 1, 0, revision()), UI_DIRECT);
  signals();
  EXPECT_EQ(fp::FpActivateLeg(UI_HOLD, 0, static_cast<uint8_t>(revision() + 1)), -1);
  EXPECT_EQ(rec().activeLeg(), kNoLeg);
  ASSERT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
  ASSERT_EQ(fp::FpHoldAtLeg(UI_DIRECT, 0, 90, 4.0f, 1, 0, revision()), UI_DIRECT);
  ASSERT_EQ(rec().prev[UI_HOLD], UI_DIRECT);
  signals();
  EXPECT_EQ(fp::FpActivateLeg(UI_HOLD, 0, revision()), -1);
  EXPECT_EQ(rec().activeLeg(), UI_DIRECT);
  EXPECT_TRUE(signals().empty());
}

// A waypoint put in the Modified plan right before the held fix and executed: the hold stays with
// its fix, and the active leg stays what it was: the leg before, the hold, the Direct-To to the
// held fix; a waypoint put into the leg being flown to the held fix becomes the fix flown to.
TEST_F(FpHoldEditTest, AWaypointPutInBeforeTheHeldFixKeepsTheHoldAndAnActiveLeg) {
  for (const Where where : {kMiddle, kLast})
    for (const Active active : {kBefore, kAt, kHolding})
      for (const bool direct : {false, true}) {
        if (direct && active == kHolding) continue;  // a Direct-To from the hold is the same as at
        SCOPED_TRACE(testing::Message() << kWhereName[where] << ", " << kActiveName[active]
                                        << (direct ? ", Direct-To the held fix" : ""));
        const Setup s = holdPlan(where, active, direct);
        const std::string wasActive = activeNavLeg();
        ASSERT_NE(wasActive, "none");
        ASSERT_TRUE(fp::FpActToMod());
        const uint8_t m = fp::InsertWaypoint(fp::FP_MOD, s.before, zue);
        ASSERT_LT(m, fp::kUiLegs);
        EXPECT_TRUE(fp::FpModRebuild()) << "the Modified plan keeps an active leg";
        fp::FpExecMod();
        EXPECT_EQ(rec().next[s.before], m);
        EXPECT_EQ(rec().next[m], s.held);
        const std::string legToFix = direct ? "DF " + s.fix : "TF " + s.fix;
        expectHoldAfter(s.held, s.fix, legToFix);
        if (active == kAt && !direct) {
          EXPECT_EQ(rec().activeLeg(), m);
          EXPECT_EQ(activeNavLeg(), "TF ZUE") << testing::PrintToString(legs());
        } else {
          EXPECT_EQ(activeNavLeg(), wasActive) << testing::PrintToString(legs());
        }
        if (direct) {
          EXPECT_EQ(rec().activeLeg(), UI_DIRECT);
          EXPECT_EQ(rec().next[UI_DIRECT], s.held);
          EXPECT_EQ(rec().directInPlan(), 1u);
        }
      }
}

// The other order: ZUE put in before HOC in the Modified plan first, then, on the Active plan,
// a hold laid at HOC, a Direct-To to HOC with a hold there, or the hold's row activated; then the
// edit executed. What was asked of the Active plan meanwhile is flown: the hold at HOC, the
// Direct-To to it in the plan.
TEST_F(FpHoldEditTest, AnEditBeforeTheHoldKeepsWhatIsAskedMeanwhile) {
  enum Ask { kHold, kDirectThenHold, kHoldThenDirect, kFlyHoldRow };
  static const char* const askName[] = {"hold", "Direct-To then hold", "hold then Direct-To",
                                        "hold, then its row activated"};
  for (const Ask ask : {kHold, kDirectThenHold, kHoldThenDirect, kFlyHoldRow}) {
    SCOPED_TRACE(askName[ask]);
    standardPlan();
    ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
    ASSERT_TRUE(fp::FpActToMod());
    const uint8_t m = fp::InsertWaypoint(fp::FP_MOD, kloLeg, zue);
    ASSERT_LT(m, fp::kUiLegs);
    const auto hold = [&] { ASSERT_EQ(fp::FpHoldAtLeg(hocLeg, 0, 90, 4.0f, 1, 0, revision()), UI_DIRECT); };
    const auto directTo = [&] { ASSERT_EQ(fp::FpDirectToLeg(hocLeg, 0, revision()), UI_DIRECT); };
    if (ask == kDirectThenHold) {
      ASSERT_NO_FATAL_FAILURE(directTo());
    }
    ASSERT_NO_FATAL_FAILURE(hold());
    if (ask == kHoldThenDirect) {
      ASSERT_NO_FATAL_FAILURE(directTo());
    }
    if (ask == kFlyHoldRow) {
      ASSERT_EQ(fp::FpActivateLeg(UI_HOLD, 0, revision()), hocLeg);
    }
    fp::FpExecMod();
    EXPECT_EQ(rec().next[kloLeg], m);
    const bool direct = ask == kDirectThenHold || ask == kHoldThenDirect;
    expectHoldAfter(hocLeg, "HOC", direct ? "DF HOC" : "TF HOC");
    if (direct) {
      EXPECT_EQ(activeNavLeg(), "DF HOC");
      EXPECT_EQ(rec().next[UI_DIRECT], hocLeg);
      EXPECT_EQ(rec().directInPlan(), 1u);
    } else if (ask == kHold) {
      EXPECT_EQ(activeNavLeg(), "TF KLO");
    }
    // (A leg activated in the Active plan that the edit changed is no active leg of the Modified
    // plan: the editor asks before it executes a plan with none.)
  }
}

}  // namespace
}  // namespace fptest
