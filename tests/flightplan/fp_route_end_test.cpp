// What the pilot's late actions make of the Active plan near its end: a parallel track taken off
// on its rejoin leg to the last fix, before and after the guidance has arrived there, and a hold
// set at a fix the route has already passed.
#include <algorithm>
#include <cstring>

#include "fp_ops_fixture.h"

namespace fptest {
namespace {

using fp::kNoLeg;
using fp::NavPlan;
using fp::UI_DIRECT;
using fp::UI_HOLD;

class FpRouteEndTest : public FpOpsTest {
 protected:
  const PlanRecord& rec() { return *act->rec; }
  std::unique_ptr<NavPlan> takeCopy() {
    auto c = std::make_unique<NavPlan>();
    fp::FpGetActNav(c.get());
    return c;
  }
  // The guidance's item as the guidance process publishes it: the list it flies (its revision),
  // whether its active leg is the list's last, and its lateral guidance and roll steering valid.
  void guidanceSays(uint8_t revision, bool lastLeg, bool lateral, bool roll) {
    if (!guidanceShared) {
      rt::ShareCommonData(rt::CD_GUIDANCE, guid, guidStore, sizeof guid, 0);
      guidanceShared = true;
    }
    std::memset(guid, 0, sizeof guid);
    db::putU32(guid + 132, lateral ? 1 : 0);
    db::putU32(guid + 136, roll ? 1 : 0);
    db::putU32(guid + 140, lastLeg ? 1 : 0);
    guid[156] = revision;
    rt::UpdateCommonData(rt::CD_GUIDANCE);
  }
  uint8_t guid[157] = {};
  uint8_t guidStore[157] = {};
  bool guidanceShared = false;
};

// An offset to the end of the plan flown onto its rejoin leg (back to LSGG), then taken off. Still
// on the way to LSGG the aircraft goes on direct to it. Once the guidance has arrived there (its
// lateral guidance and roll steering ended on that last leg) the route is over: the plain list's
// last leg is taken back, and no leg is made to fly back to LSGG. The guidance's word about a list
// it no longer flies (another revision) says nothing.
TEST_F(FpRouteEndTest, AnOffsetTakenOffOnItsRejoinLegFliesBackToTheLastFixOnlyBeforeTheArrival) {
  standardPlan();
  struct Case {
    const char* what;
    bool sameList, lateral, roll;
    bool direct;  // a direct-to LSGG made
  };
  const Case cases[] = {
      {"guiding to LSGG", true, true, true, true},
      {"arrived at LSGG", true, false, false, false},
      {"just sequenced (lateral word held off), roll steering valid", true, false, true, true},
      {"arrived, said of another list", false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fp::FpPtkOff();
    plan(lszh, {klo, hoc}, lsgg);
    ASSERT_EQ(fp::FpActivateLeg(ui("HOC"), 0, revision()), ui("HOC"));
    ASSERT_EQ(fp::FpPtkOn(2), 1u);
    auto copy = takeCopy();
    ASSERT_EQ(fp::FpSeqNext(copy.get()), 1u);
    ASSERT_EQ(fp::FpSeqNext(copy.get()), 1u);  // onto the rejoin leg
    ASSERT_EQ(activeNavLeg(), "TF LSGG");
    ASSERT_EQ(act->nav().parallelEnd(), 4);
    const uint8_t flown = act->nav().revision();
    guidanceSays(c.sameList ? flown : static_cast<uint8_t>(flown + 1), true, c.lateral, c.roll);
    signals();
    fp::FpPtkOff();
    EXPECT_EQ(fp::FpPtkIsOn(), 0);
    EXPECT_EQ(act->nav().parallelEnd(), 0);
    const auto sig = signals();
    if (c.direct) {
      EXPECT_EQ(rec().activeLeg(), UI_DIRECT);
      EXPECT_EQ(rec().next[UI_DIRECT], fp::UI_DEST);
      EXPECT_EQ(activeNavLeg(), "DF LSGG");
      EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED).back(), fp::NAV_NEW_LEG);
    } else {
      EXPECT_EQ(rec().activeLeg(), fp::UI_DEST);
      EXPECT_EQ(activeNavLeg(), "TF LSGG");
      EXPECT_EQ(act->nav().activeLeg(), 3);
      EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), V{fp::NAV_CHANGED});
    }
  }
}

// A hold set from the Direct-To page at a plan fix (its row): at a fix still ahead, or the one the
// active leg goes to, it hangs on that fix's leg and the route flies to it; at a fix the route has
// passed (the origin, the fix the active leg comes from) it would never be flown there, so the
// aircraft is sent direct to the fix (in the plan) and the hold hangs on that direct-to.
TEST_F(FpRouteEndTest, AHoldAtAFixTheRouteHasPassedIsFlownDirectToTheFix) {
  struct Case {
    const char* fix;
    bool passed;
    const char* flown;  // the nav leg flown once the hold is set
  };
  const Case cases[] = {
      {"LSZH", true, "DF LSZH"}, {"KLO", true, "DF KLO"}, {"HOC", false, "TF HOC"}, {"LSGG", false, "TF HOC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fix);
    standardPlan();
    ASSERT_EQ(fp::FpActivateLeg(hocLeg, 0, revision()), hocLeg);
    ASSERT_EQ(activeNavLeg(), "TF HOC");
    const uint8_t t = ui(c.fix);
    ASSERT_NE(t, kNoLeg);
    signals();
    ASSERT_EQ(fp::FpHoldAtLeg(t, 0, 90, 4.0f, 1, 0, revision()), UI_DIRECT);
    const PlanRecord& r = rec();
    EXPECT_EQ(r.leg[UI_HOLD].kind(), fp::UL_HOLD);
    EXPECT_EQ(activeNavLeg(), c.flown);
    const std::vector<std::string> l = legs();
    const auto at = std::find(l.begin(), l.end(), std::string(c.flown));
    ASSERT_NE(at, l.end());
    if (c.passed) {
      EXPECT_EQ(r.activeLeg(), UI_DIRECT);
      EXPECT_EQ(r.directInPlan(), 1u);
      EXPECT_EQ(r.next[UI_DIRECT], t);
      EXPECT_EQ(r.prev[UI_HOLD], UI_DIRECT);
      // The hold follows the direct-to, at its fix.
      ASSERT_NE(at + 1, l.end());
      EXPECT_EQ(*(at + 1), std::string("HM ") + c.fix);
    } else {
      EXPECT_EQ(r.activeLeg(), hocLeg);
      EXPECT_EQ(r.prev[UI_HOLD], t);
    }
    EXPECT_EQ(signals().at(rt::NAVEXE_SIG_FP_CHANGED).back(), fp::NAV_NEW_LEG);
  }
}

}  // namespace
}  // namespace fptest
