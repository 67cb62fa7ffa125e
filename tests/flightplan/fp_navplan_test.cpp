// The navigation leg list built from plans over the sample database: one nav leg per UI leg, the
// flat list with its merges, discontinuities and direct-to legs, the double buffer, the revision
// stamp and the copies to and from the navigation executive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/geodesy.h"
#include "fp_test_env.h"

namespace {

using fp::FlightSlot;
using fp::NavPlan;
using fp::PlanRecord;

class FpNavTest : public fptest::SamplePlanTest {
 protected:
  static std::string ident(const fp::NavLeg& l) { return std::string(l.to().ident, 0, 5); }
};

TEST_F(FpNavTest, EmptyAndTwoLegPlans) {
  EXPECT_EQ(act->nav().length(), 0);
  EXPECT_EQ(act->nav().activeLeg(), -1);
  EXPECT_EQ(act->nav().revision(), 1);

  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  ASSERT_EQ(plan(lszh, {}, &lsgg), fp::FP_EXPAND_OK);
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF LSGG"}));
  const NavPlan& p = act->nav();
  EXPECT_EQ(p.origin().key, lszh.key);
  EXPECT_EQ(p.destination().key, lsgg.key);
  EXPECT_EQ(p.destination().lat, lsgg.lat);
  EXPECT_EQ(act->map()[fp::UI_ORIGIN], 0);
  EXPECT_EQ(act->map()[fp::UI_DEST], 1);
  // Legs not flown get private slots from 159 down, in UI leg order.
  EXPECT_EQ(act->map()[fp::UI_DEPART], 159);
  EXPECT_EQ(act->map()[7], 154);
  EXPECT_EQ(p.leg[1].basePhase(), fp::PH_ENR);
  EXPECT_EQ(p.leg[1].pathStale(), 1u);
  EXPECT_EQ(p.activeLeg(), -1);
}

TEST_F(FpNavTest, RepeatedFixesMergeAndUnknownFixesBreakThePlan) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  const db::WptRec klo = wpt("KLO", db::WPT_VOR), hoc = wpt("HOC", db::WPT_VOR);
  ASSERT_EQ(plan(lszh, {klo, klo, hoc}, &lsgg), fp::FP_EXPAND_OK);
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF KLO", "TF HOC", "TF LSGG"}));
  EXPECT_TRUE(drain().empty());

  // A fix the database does not have: a discontinuity; the next fix starts again with IF, and the
  // plan is reported changed (message slot 55).
  db::WptRec gone = hoc;
  std::memcpy(gone.ident, "QQQ  ", 5);
  gone.lat += 1000000;
  ASSERT_EQ(plan(lszh, {klo, gone, hoc}, &lsgg), fp::FP_EXPAND_CHANGED);
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF KLO", "dsc QQQ", "IF HOC", "TF LSGG"}));
  EXPECT_EQ(drain(), std::vector<int>{55});
}

TEST_F(FpNavTest, OffPlanDirectToStartsWithAnUnnamedFix) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  const db::WptRec zue = wpt("ZUE", db::WPT_VOR);
  ASSERT_EQ(plan(lszh, {}, &lsgg), fp::FP_EXPAND_OK);
  PlanRecord& r = *act->rec;
  r.leg[fp::UI_DIRECT].setKind(fp::UL_DIRCT);
  r.leg[fp::UI_DIRECT].setWpt(zue);
  r.next[fp::UI_DIRECT] = fp::UI_ORIGIN;  // resume at the origin
  r.setActiveLeg(fp::UI_DIRECT);
  r.setDirectInPlan(0);
  ASSERT_EQ(fp::FpBuildNavLeg(act, fp::UI_DIRECT, zue.key), 1u);
  fp::BuildNavFp(act);
  const NavPlan& p = act->nav();
  ASSERT_EQ(p.length(), 5);
  EXPECT_EQ(p.leg[1].type(), fp::NL_IF);
  EXPECT_EQ(p.leg[1].b[fp::NavLeg::kToFix + 2], 0xFF);
  EXPECT_EQ(p.leg[2].type(), fp::NL_DF);
  EXPECT_EQ(ident(p.leg[2]), "ZUE  ");
  EXPECT_NE(p.leg[2].legFlags() & fp::NLF_FROM_PREV, 0u);
  EXPECT_EQ(p.leg[3].type(), fp::NL_BK);  // back to where it left the plan
  EXPECT_EQ(ident(p.leg[3]), "LSZH ");
  EXPECT_EQ(p.activeLeg(), 2);
  EXPECT_EQ(act->map()[fp::UI_DIRECT], 2);

  // On an empty plan the direct-to is all there is.
  ASSERT_EQ(plan(lszh, {}, &lsgg), fp::FP_EXPAND_OK);
  fp::FpRecordInitNew(&r);
  r.leg[fp::UI_DIRECT].setKind(fp::UL_DIRCT);
  r.leg[fp::UI_DIRECT].setWpt(zue);
  r.setActiveLeg(fp::UI_DIRECT);
  fp::FpBuildNavLeg(act, fp::UI_DIRECT, zue.key);
  fp::BuildNavFp(act);
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF \xFF", "DF ZUE"}));
  EXPECT_EQ(act->nav().activeLeg(), 1);
}

TEST_F(FpNavTest, AHoldFollowsItsLegAndTakesTheBackLegsPlaceAfterADirectTo) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  const db::WptRec klo = wpt("KLO", db::WPT_VOR), zue = wpt("ZUE", db::WPT_VOR);
  ASSERT_EQ(plan(lszh, {klo}, &lsgg), fp::FP_EXPAND_OK);
  PlanRecord& r = *act->rec;
  const uint8_t kloLeg = r.next[fp::UI_ORIGIN];
  fp::UiLeg& h = r.leg[fp::UI_HOLD];
  h.setKind(fp::UL_HOLD);
  std::memset(h.b + 1, 0, 31);
  db::putU16(h.b + 9, 90);
  h.b[11] = 40;

  // On a plan leg: right after it, at its fix.
  r.prev[fp::UI_HOLD] = kloLeg;
  ASSERT_EQ(fp::FpBuildNavLeg(act, fp::UI_HOLD, 0), 1u);
  fp::BuildNavFp(act);
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF KLO", "HM KLO", "TF LSGG"}));
  EXPECT_EQ(act->map()[fp::UI_HOLD], 2);
  EXPECT_EQ(act->nav().leg[2].to().key, klo.key);

  // On an off-plan direct-to being flown: the hold comes after the direct leg instead of the
  // leg back to the plan, and it is the active leg.
  r.leg[fp::UI_DIRECT].setKind(fp::UL_DIRCT);
  r.leg[fp::UI_DIRECT].setWpt(zue);
  r.next[fp::UI_DIRECT] = fp::UI_ORIGIN;
  r.setDirectInPlan(0);
  r.prev[fp::UI_HOLD] = fp::UI_DIRECT;
  r.setActiveLeg(fp::UI_HOLD);
  ASSERT_EQ(fp::FpBuildNavLeg(act, fp::UI_DIRECT, zue.key), 1u);
  fp::BuildNavFp(act);
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "IF \xFF", "DF ZUE", "HM ZUE", "TF KLO", "TF LSGG"}));
  EXPECT_EQ(act->map()[fp::UI_HOLD], 3);
  EXPECT_EQ(act->nav().activeLeg(), 3);
  EXPECT_EQ(act->nav().leg[3].to().key, zue.key);
}

TEST_F(FpNavTest, AnApproachReplacesTheDestinationAndMarksItsFixes) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  const db::WptRec klo = wpt("KLO", db::WPT_VOR), hoc = wpt("HOC", db::WPT_VOR), zue = wpt("ZUE", db::WPT_VOR);
  ASSERT_EQ(plan(lszh, {klo}, &lsgg), fp::FP_EXPAND_OK);
  PlanRecord& r = *act->rec;
  const uint8_t kloLeg = r.next[fp::UI_ORIGIN];
  // The approach header before the destination, owning three legs as the procedure loader
  // leaves them: their nav legs are written by the loader, not built from the UI legs.
  fp::UiLeg& h = r.leg[fp::UI_APPROACH];
  h.setKind(fp::UL_APRCH);
  h.b[fp::kHdrName] = 0x09;  // type code ILS: ApprType 2
  const uint8_t a = fp::FpPopFreeLeg(act), b = fp::FpPopFreeLeg(act), c = fp::FpPopFreeLeg(act);
  r.next[kloLeg] = fp::UI_APPROACH;
  r.prev[fp::UI_APPROACH] = kloLeg;
  r.next[fp::UI_APPROACH] = fp::UI_DEST;
  r.prev[fp::UI_DEST] = fp::UI_APPROACH;
  h.setFirst(a);
  h.setLast(c);
  const uint8_t owned[3] = {a, b, c};
  struct Leg {
    uint32_t type;
    db::WptRec fix;
    uint32_t flags, phase;
  };
  const Leg navs[3] = {{fp::NL_IF, klo, fp::NLF_INHERIT, fp::PH_APR},
                       {fp::NL_TF, hoc, fp::NLF_FAF, fp::PH_APR},
                       {fp::NL_TF, zue, fp::NLF_MAP, fp::PH_FNL}};
  for (int i = 0; i < 3; ++i) {
    const uint8_t n = owned[i];
    r.leg[n].setKind(fp::UL_PRLEG);
    r.owner[n] = fp::UI_APPROACH;
    r.prev[n] = i ? owned[i - 1] : fp::kNoLeg;
    r.next[n] = i < 2 ? owned[i + 1] : fp::kNoLeg;
    fp::NavLeg& l = act->navLeg(n);
    std::memset(l.b, 0, sizeof l.b);
    l.setType(navs[i].type);
    l.setTo(navs[i].fix);
    l.setSrcFlags(navs[i].flags);
    l.setBasePhase(navs[i].phase);
  }
  // A consistent plan (checked on a copy: a check resets the slot's map).
  auto check = std::make_unique<FlightSlot>();
  PlanRecord copy = r;
  check->rec = &copy;
  ASSERT_EQ(fp::FpExpandFlight(check.get(), 1, 1), fp::FP_EXPAND_OK);
  fp::BuildNavFp(act);

  // The approach's first fix repeats the en-route KLO and merges into it (taking its flags); the
  // destination is not flown.
  EXPECT_EQ(legs(), (std::vector<std::string>{"IF LSZH", "TF KLO", "TF HOC", "TF ZUE"}));
  const NavPlan& p = act->nav();
  EXPECT_EQ(p.apprType(), 2u);
  EXPECT_EQ(p.fawpLeg(), 2);
  EXPECT_EQ(p.mawpLeg(), 3);
  EXPECT_NE(p.leg[1].legFlags() & fp::NLF_INHERIT, 0u);
  EXPECT_GE(act->map()[a], p.length());
  EXPECT_GE(act->map()[fp::UI_DEST], p.length());
  EXPECT_EQ(p.destination().key, lsgg.key);
  // Phases: the en-route leg before the approach's first own leg is shown as approach too.
  std::vector<uint32_t> phases;
  for (int i = 0; i < p.length(); ++i) phases.push_back(p.leg[i].phase());
  EXPECT_EQ(phases, (std::vector<uint32_t>{fp::PH_ENR, fp::PH_APR, fp::PH_APR, fp::PH_FNL}));
}

TEST_F(FpNavTest, EachKindBuildsItsLeg) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  const db::WptRec klo = wpt("KLO", db::WPT_VOR);
  ASSERT_EQ(plan(lszh, {klo}, &lsgg), fp::FP_EXPAND_OK);
  PlanRecord& r = *act->rec;
  fp::UiLeg& d = r.leg[fp::UI_DIRECT];

  d.setKind(fp::UL_CRSTO);
  d.setWpt(klo);
  d.setCourse(90);
  d.setDistance(1234);  // 12.34 nm
  ASSERT_EQ(fp::FpBuildNavLeg(act, fp::UI_DIRECT, klo.key), 1u);
  const fp::NavLeg& l = act->navLeg(fp::UI_DIRECT);
  EXPECT_EQ(l.type(), fp::NL_CF);
  EXPECT_EQ(l.course(), 0x8000 | 900);
  EXPECT_EQ(l.legValue(), 1234u);
  EXPECT_EQ(l.to().key, klo.key);

  d.setKind(fp::UL_CRSFR);
  ASSERT_EQ(fp::FpBuildNavLeg(act, fp::UI_DIRECT, klo.key), 1u);
  EXPECT_EQ(l.type(), fp::NL_FM);
  EXPECT_EQ(l.from().key, klo.key);

  d.setKind(fp::UL_OBS);
  ASSERT_EQ(fp::FpBuildNavLeg(act, fp::UI_DIRECT, klo.key), 1u);
  EXPECT_EQ(l.type(), fp::NL_OB);
  EXPECT_EQ(l.legValue(), 0u);

  // Hold: inbound 270, 4 minutes (time), left turns.
  fp::UiLeg& h = r.leg[fp::UI_HOLD];
  h.setKind(fp::UL_HOLD);
  std::memset(h.b + 1, 0, 31);
  db::putU16(h.b + 5, 1);
  db::putU16(h.b + 9, 270);
  h.b[11] = 4;
  ASSERT_EQ(fp::FpBuildNavLeg(act, fp::UI_HOLD, 0), 1u);
  const fp::NavLeg& hl = act->navLeg(fp::UI_HOLD);
  EXPECT_EQ(hl.type(), fp::NL_HM);
  EXPECT_EQ(hl.course(), 0x8000 | 2700);
  EXPECT_EQ(hl.holdLength(), 0x8000 | 4);
  EXPECT_EQ(hl.srcFlags() & fp::NLF_HOLD_TURN, 2u);
  // A distance instead of a time is stored in tenths x 10.
  db::putU16(h.b + 5, 0);
  db::putU32(h.b + 1, 1);
  h.b[11] = 45;
  fp::FpBuildNavLeg(act, fp::UI_HOLD, 0);
  EXPECT_EQ(hl.holdLength(), 450);
  EXPECT_EQ(hl.srcFlags() & fp::NLF_HOLD_TURN, 1u);

  // Vectors to final without a final approach fix after it takes itself out.
  d.setKind(fp::UL_VTF);
  r.next[fp::UI_DIRECT] = 7;
  r.setActiveLeg(fp::UI_DIRECT);
  EXPECT_EQ(fp::FpBuildNavLeg(act, fp::UI_DIRECT, 0), 0u);
  EXPECT_EQ(d.kind(), fp::UL_EMPTY);
  EXPECT_EQ(r.activeLeg(), fp::kNoLeg);

  // A kind outside the table is refused and its nav leg is left as it was, never a zeroed leg.
  const uint32_t before = act->navLeg(7).type();
  r.leg[7].setKind(17);
  EXPECT_EQ(fp::FpBuildNavLeg(act, 7, klo.key), 0u);
  EXPECT_EQ(act->navLeg(7).type(), before);
  EXPECT_STREQ(rt::lastTraceText(), "Attempt to build unknown leg type 17\r\n");
  r.leg[7].setKind(250);
  EXPECT_EQ(fp::FpBuildNavLeg(act, 7, klo.key), 0u);
  EXPECT_EQ(fp::FpExpandFlight(act, 1, 1), fp::FP_EXPAND_CORRUPT);
}

TEST_F(FpNavTest, BuildsGoToTheSpareBufferAndStampTheRevision) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  const db::WptRec klo = wpt("KLO", db::WPT_VOR);
  ASSERT_EQ(plan(lszh, {klo}, &lsgg), fp::FP_EXPAND_OK);
  const uint8_t cur = act->cur;
  const int oldLength = act->nav().length();
  fp::FpRecordInitNew(act->rec);
  fp::BuildNavFp(act);
  EXPECT_NE(act->cur, cur);
  EXPECT_EQ(act->nav().length(), 0);
  EXPECT_EQ(act->buf[cur].plan.length(), oldLength);  // readers of the old list still see it whole

  // The navigation executive's copy; taking it advances the revision counter.
  ASSERT_EQ(plan(lszh, {klo}, &lsgg), fp::FP_EXPAND_OK);
  auto copy = std::make_unique<NavPlan>();
  fp::FpGetActNav(copy.get());
  EXPECT_EQ(copy->length(), 3);
  EXPECT_EQ(copy->revision(), act->nav().revision());
  const uint8_t taken = copy->revision();

  // Same revision: a leg the executive changed (new stamp) goes back into the Active list.
  copy->leg[1].setStamp(7);
  copy->leg[1].setLegDst(12.5f);
  EXPECT_EQ(fp::FpPutNavLegs(copy.get()), 1u);
  EXPECT_EQ(act->nav().leg[1].stamp(), 7u);
  EXPECT_FLOAT_EQ(act->nav().leg[1].legDst(), 12.5f);

  // Sync: equal active legs give 0, a changed active leg 1, a rebuild since the copy 2.
  auto other = std::make_unique<NavPlan>();
  std::memcpy(other.get(), copy.get(), sizeof(NavPlan));
  EXPECT_EQ(fp::FpSyncActNav(other.get()), 0u);
  act->nav().setActiveLeg(1);
  EXPECT_EQ(fp::FpSyncActNav(other.get()), 1u);
  EXPECT_EQ(other->activeLeg(), 1);
  // A rebuild before the next copy keeps the revision; after a copy it makes old copies stale.
  fp::BuildNavFp(act);
  EXPECT_EQ(act->nav().revision(), taken + 1);
  EXPECT_EQ(fp::FpPutNavLegs(copy.get()), 0u);
  EXPECT_EQ(fp::FpSyncActNav(other.get()), 2u);
  EXPECT_EQ(other->revision(), act->nav().revision());
}

TEST_F(FpNavTest, WithinFiveMilesOfTheOriginTheOriginBecomesActive) {
  const db::WptRec lszh = wpt("LSZH", db::WPT_AIRPORT), lsgg = wpt("LSGG", db::WPT_AIRPORT);
  struct Case {
    double offsetDeg;  // north of the origin
    int activeLeg;
  };
  for (const Case& c : {Case{0.05, 0}, Case{0.2, -1}}) {
    std::memset(gps, 0, sizeof gps);
    db::putU32(gps, 1);  // a fix, no error word
    db::putU32(gps + 20, static_cast<uint32_t>(lszh.lat + static_cast<int32_t>(c.offsetDeg * db::kSemicirclesPerDeg)));
    db::putU32(gps + 24, static_cast<uint32_t>(lszh.lon));
    rt::UpdateCommonData(rt::CD_GPS);
    ASSERT_EQ(plan(lszh, {}, &lsgg), fp::FP_EXPAND_OK);
    EXPECT_EQ(act->nav().activeLeg(), c.activeLeg) << c.offsetDeg;
    EXPECT_EQ(act->rec->activeLeg(), c.activeLeg == 0 ? 0 : fp::kNoLeg);
  }
}

}  // namespace
