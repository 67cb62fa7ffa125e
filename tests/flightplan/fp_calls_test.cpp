// Calls of the flight-plan manager that the pages lean on: whether the present position is near
// a plan's origin, storing the Modified and Remote plans in the library, emptying the Remote
// plan, finding a waypoint in the Active plan and in a plan record, OBS and course-to legs to a
// waypoint with the course converted at the fix, and the navigation executive's sequencing out
// of a direct-to and across the point where a parallel track rejoins the plan.
#include <cmath>
#include <cstring>
#include <functional>

#include "database/magvar.h"
#include "fp_ops_fixture.h"
#include "runtime/sysmode.h"

namespace fptest {
namespace {

using fp::FlightId;
using fp::kNoLeg;
using fp::UI_DIRECT;
using fp::UI_HOLD;
using L = std::vector<std::string>;

class FpCallsTest : public FpOpsTest {
 protected:
  void TearDown() override {
    db::MagModelReset();
    rt::SysModeReset();
    FpOpsTest::TearDown();
  }
  const PlanRecord& rec() { return *act->rec; }

  // The GPS item: a fix at a position (degrees), or no fix (valid word 0, or the error word set).
  // A receiver fix, no valid position, and valid positions of dead reckoning and the simulator.
  enum class Fix { Valid, NoFix, DeadReckoning, Simulator };
  void gpsAt(double latDeg, double lonDeg, Fix fix = Fix::Valid) {
    std::memset(gps, 0, sizeof gps);
    db::putU32(gps, fix == Fix::NoFix ? 0 : 1);
    db::putU32(gps + 4, fix == Fix::DeadReckoning ? rt::GPS_MODE_DEAD_RECKONING
                        : fix == Fix::Simulator   ? rt::GPS_MODE_SIMULATOR
                                                  : rt::GPS_MODE_RECEIVER);
    db::putU32(gps + 20, static_cast<uint32_t>(static_cast<int32_t>(std::lround(latDeg * (2147483648.0 / 180.0)))));
    db::putU32(gps + 24, static_cast<uint32_t>(static_cast<int32_t>(std::lround(lonDeg * (2147483648.0 / 180.0)))));
    rt::UpdateCommonData(rt::CD_GPS);
  }

  // The point `nm` nautical miles from a fix along a true bearing (degrees), on a sphere on which
  // one nautical mile is one minute of arc.
  static void pointFrom(const db::WptRec& w, double bearingDeg, double nm, double* latDeg, double* lonDeg) {
    const double rad = M_PI / 180.0;
    const double lat1 = w.lat * (180.0 / 2147483648.0) * rad, lon1 = w.lon * (180.0 / 2147483648.0) * rad;
    const double d = nm / 60.0 * rad, b = bearingDeg * rad;
    const double lat2 = std::asin(std::sin(lat1) * std::cos(d) + std::cos(lat1) * std::sin(d) * std::cos(b));
    const double lon2 =
        lon1 + std::atan2(std::sin(b) * std::sin(d) * std::cos(lat1), std::cos(d) - std::sin(lat1) * std::sin(lat2));
    *latDeg = lat2 / rad;
    *lonDeg = lon2 / rad;
  }

  // A library plan holding the record.
  FlightId libPlan(PlanRecord r) {
    std::memset(r.tail, 0, sizeof r.tail);
    const FlightId id = fp::FpLibAlloc();
    EXPECT_TRUE(fp::FpPutRecord(id, reinterpret_cast<const uint8_t*>(&r)));
    return id;
  }

  std::unique_ptr<NavPlan> takeCopy() {
    auto c = std::make_unique<NavPlan>();
    fp::FpGetActNav(c.get());
    return c;
  }

  // The UI legs of the Active chain in walk order.
  std::vector<uint8_t> chainLegs() {
    std::vector<uint8_t> out;
    for (uint8_t n = fp::UI_ORIGIN; n < fp::kUiLegs && out.size() < 200; n = fp::FpWalkNext(act->rec, n))
      out.push_back(n);
    return out;
  }

  // The magnetic variation the database gives at a fix (its own declination for a VOR).
  static int variationAt(const db::WptRec& w) {
    int16_t v = 0;
    db::MagVarAtPosition(w.lat, w.lon, &w.key, 1, &v);
    return v;
  }
  // The pilot's variation setting: the model (selector 1) or a hand-entered value.
  void magVarSetting(uint8_t selector, int16_t manual) {
    rt::SysModeInit(&sysMode);
    sysMode.manual_magvar = selector;
    sysMode.magvar = static_cast<uint16_t>(manual);
  }

  rt::SysModeType sysMode{};
};

TEST_F(FpCallsTest, TheOriginIsNearWhenThePositionIsValidAndUnderFiveMilesAway) {
  lookUpFixes();
  const FlightId id = libPlan(planRecord(lszh, {klo}, lsgg));
  struct Case {
    double bearing;  // true, degrees from the origin
    double nm;
    Fix fix;
    bool near;
  };
  for (const Case& c : {Case{0, 4.9, Fix::Valid, true}, Case{0, 5.1, Fix::Valid, false},
                        Case{90, 4.9, Fix::Valid, true}, Case{90, 5.1, Fix::Valid, false},
                        Case{225, 4.9, Fix::Valid, true}, Case{225, 5.1, Fix::Valid, false},
                        Case{0, 0.0, Fix::NoFix, false}, Case{0, 4.9, Fix::DeadReckoning, true},
                        Case{0, 4.9, Fix::Simulator, true}, Case{0, 5.1, Fix::Simulator, false}}) {
    double lat = 0, lon = 0;
    pointFrom(lszh, c.bearing, c.nm, &lat, &lon);
    gpsAt(lat, lon, c.fix);
    EXPECT_EQ(fp::FpLibNearOrigin(id), c.near) << c.bearing << " deg " << c.nm << " nm fix " << int(c.fix);
  }
  // A deleted plan has no origin, wherever its old one was.
  double lat = 0, lon = 0;
  pointFrom(lszh, 0, 0, &lat, &lon);
  gpsAt(lat, lon);
  ASSERT_TRUE(fp::FpLibNearOrigin(id));
  fp::FpLibDelete(id);
  EXPECT_FALSE(fp::FpLibNearOrigin(id));
}

// Whether a plan made Active without an active leg is flown from its origin is decided by where
// the aircraft is when it becomes Active: a Modified or Remote list built with the aircraft
// elsewhere is not taken at its word.
TEST_F(FpCallsTest, APlanMadeActiveIsFlownFromItsOriginWhenTheAircraftIsNowNearIt) {
  lookUpFixes();
  double nearLat = 0, nearLon = 0, farLat = 0, farLon = 0;
  pointFrom(lszh, 90, 4.9, &nearLat, &nearLon);
  pointFrom(lszh, 90, 5.1, &farLat, &farLon);
  struct Case {
    const char* name;
    bool builtNear, nowNear;
    bool remote;
  };
  for (const Case& c : {Case{"executed, built far, now near", false, true, false},
                        Case{"executed, built near, now far", true, false, false},
                        Case{"executed, built far, still far", false, false, false},
                        Case{"Remote, built far, now near", false, true, true}}) {
    SCOPED_TRACE(c.name);
    fp::FpClearAct();
    if (c.builtNear) gpsAt(nearLat, nearLon);
    else gpsAt(farLat, farLon);
    if (c.remote) {
      const PlanRecord r = planRecord(lszh, {klo}, lsgg);
      ASSERT_TRUE(fp::FpPutRecord(fp::FP_REM, reinterpret_cast<const uint8_t*>(&r)));
    } else {
      fp::FpClearMod();
      ASSERT_NE(fp::SetOrigin(fp::FP_MOD, lszh), kNoLeg);
      ASSERT_NE(fp::SetDestination(fp::FP_MOD, lsgg), kNoLeg);
      ASSERT_NE(fp::InsertWaypoint(fp::FP_MOD, fp::UI_ORIGIN, klo), kNoLeg);
    }
    if (c.nowNear) gpsAt(nearLat, nearLon);
    else gpsAt(farLat, farLon);
    signals();
    if (c.remote) fp::FpActivateRem();
    else fp::FpExecMod();
    // Built near and executed far, the list keeps the origin it was given when it was built.
    const bool flown = c.nowNear || c.builtNear;
    EXPECT_EQ(rec().activeLeg(), flown ? fp::UI_ORIGIN : kNoLeg);
    EXPECT_EQ(activeNavLeg(), flown ? "IF LSZH" : "none");
    const auto sig = signals();
    EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), V{fp::NAV_NEW_ROUTE});  // a plan made anew, or the Remote plan
    EXPECT_EQ(sig.at(rt::PLS_PLAN_CHANGED), V{1});
  }
}

// The stored plan is built before the first fix; with it, the navigation executive asks again.
TEST_F(FpCallsTest, TheActivePlanWithoutAnActiveLegStartsAtItsOriginOnlyWhenTheAircraftIsNear) {
  standardPlan();
  double lat = 0, lon = 0;
  pointFrom(lszh, 200, 5.1, &lat, &lon);
  gpsAt(lat, lon);
  const auto copy = takeCopy();  // the executive's copy: a rebuild now would make it stale
  EXPECT_FALSE(fp::FpActStartNearOrigin());
  EXPECT_EQ(rec().activeLeg(), kNoLeg);
  EXPECT_EQ(revision(), copy->revision()) << "the executive's copy stays current";
  EXPECT_TRUE(signals().empty());

  gpsAt(0, 0, Fix::NoFix);
  EXPECT_FALSE(fp::FpActStartNearOrigin());

  pointFrom(lszh, 200, 4.9, &lat, &lon);
  gpsAt(lat, lon);
  EXPECT_TRUE(fp::FpActStartNearOrigin());
  EXPECT_EQ(rec().activeLeg(), fp::UI_ORIGIN);
  EXPECT_EQ(activeNavLeg(), "IF LSZH");
  auto sig = signals();
  EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), V{0});
  EXPECT_EQ(sig.at(rt::PLS_PLAN_CHANGED), V{60});

  // A plan that has an active leg is left alone.
  ASSERT_EQ(fp::FpActivateLeg(hocLeg, 0, revision()), hocLeg);
  signals();
  EXPECT_FALSE(fp::FpActStartNearOrigin());
  EXPECT_EQ(rec().activeLeg(), hocLeg);
  EXPECT_TRUE(signals().empty());
}

TEST_F(FpCallsTest, StoringTheModifiedOrRemotePlanCopiesThatPlanWithoutAComment) {
  standardPlan();
  ASSERT_TRUE(fp::FpActToMod());
  ASSERT_NE(fp::InsertWaypoint(fp::FP_MOD, kloLeg, zue), kNoLeg);
  const PlanRecord remote = planRecord(lsgg, {tra}, lszb);
  ASSERT_TRUE(fp::FpPutRecord(fp::FP_REM, reinterpret_cast<const uint8_t*>(&remote)));
  struct Case {
    FlightId source;
    FlightId (*store)();
    const char* name;
  };
  for (const Case& c : {Case{fp::FP_MOD, fp::FpStoreMod, "LSZH|LSGG"}, Case{fp::FP_REM, fp::FpStoreRem, "LSGG|LSZB"}}) {
    SCOPED_TRACE(c.name);
    // The library plan the store takes last held a commented plan.
    const FlightId old = libPlan(planRecord(lszb, {}, lszh));
    fp::FpLibSetComment(old, "OLD PLAN");
    fp::FpLibDelete(old);
    const uint8_t freeBefore = fp::FpLibFreeCount();
    PlanRecord source;
    std::memcpy(&source, fp::FpSlot(c.source).rec, sizeof source);

    const FlightId id = c.store();
    ASSERT_EQ(id, old);
    const PlanRecord& lib = fp::FpLibrary().plan[id - fp::FP_LIB_FIRST];
    EXPECT_EQ(std::memcmp(&lib, &source, fp::kPlanCopyBytes), 0);
    EXPECT_EQ(std::string(lib.comment(), fp::kCommentBytes), std::string(fp::kCommentBytes, '\0'));
    EXPECT_EQ(std::memcmp(fp::FpSlot(c.source).rec, &source, sizeof source), 0);
    EXPECT_EQ(fp::FpLibFreeCount(), freeBefore - 1);
    fp::FlightListRow rows[fp::kFlightListRows];
    uint8_t count = 0;
    const uint8_t at = fp::FpListFlights(rows, &count, id);
    EXPECT_EQ(rows[at].id, id);
    EXPECT_STREQ(rows[at].name, c.name);
    EXPECT_STREQ(rows[at].comment, "");
  }
  // A full library takes nothing.
  while (fp::FpLibFreeCount()) fp::FpLibAlloc();
  EXPECT_EQ(fp::FpStoreMod(), fp::FP_NONE);
  EXPECT_EQ(fp::FpStoreRem(), fp::FP_NONE);
}

TEST_F(FpCallsTest, ClearingTheRemotePlanEmptiesItAndNothingElse) {
  standardPlan();
  ASSERT_TRUE(fp::FpActToMod());
  PlanRecord remote = planRecord(lsgg, {tra, wil}, lszb);
  fp::UiLeg alt{};
  alt.setKind(fp::UL_ALT);
  alt.setWpt(lszh);
  std::memcpy(remote.alternate, alt.b, sizeof remote.alternate);
  remote.setActiveLeg(fp::kFirstFreeLeg);
  ASSERT_TRUE(fp::FpPutRecord(fp::FP_REM, reinterpret_cast<const uint8_t*>(&remote)));
  FlightSlot& rem = fp::FpSlot(fp::FP_REM);
  ASSERT_EQ(rem.nav().length(), 4);
  PlanRecord actBefore, modBefore;
  std::memcpy(&actBefore, act->rec, sizeof actBefore);
  std::memcpy(&modBefore, mod->rec, sizeof modBefore);
  signals();

  fp::FpClearRem();
  const PlanRecord& r = *rem.rec;
  for (int i = 0; i < fp::kUiLegs; ++i) EXPECT_EQ(r.leg[i].kind(), fp::UL_EMPTY) << "UI leg " << i;
  EXPECT_EQ(r.next[fp::UI_ORIGIN], fp::UI_DEST);
  EXPECT_EQ(r.prev[fp::UI_DEST], fp::UI_ORIGIN);
  EXPECT_EQ(r.altKind(), fp::UL_EMPTY);
  EXPECT_EQ(r.activeLeg(), kNoLeg);
  EXPECT_EQ(r.directInPlan(), 0u);
  EXPECT_EQ(rem.freeCount, fp::kFreeLegs);
  EXPECT_EQ(rem.nav().length(), 0);
  EXPECT_EQ(rem.nav().activeLeg(), -1);
  EXPECT_EQ(std::memcmp(act->rec, &actBefore, sizeof actBefore), 0);
  EXPECT_EQ(std::memcmp(mod->rec, &modBefore, sizeof modBefore), 0);
  EXPECT_TRUE(signals().empty());
  fp::FlightListRow rows[fp::kFlightListRows];
  uint8_t count = 0;
  fp::FpListFlights(rows, &count, fp::FP_REM);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(rows[1].name, "Modified");

  // The emptied plan takes a new one with all its legs free.
  EXPECT_NE(fp::SetOrigin(fp::FP_REM, lszb), kNoLeg);
  EXPECT_NE(fp::SetDestination(fp::FP_REM, lsgg), kNoLeg);
  EXPECT_NE(fp::InsertWaypoint(fp::FP_REM, fp::UI_ORIGIN, hoc), kNoLeg);
  EXPECT_EQ(legs(&rem), (L{"IF LSZB", "TF HOC", "TF LSGG"}));
}

TEST_F(FpCallsTest, FindingAWaypointLooksFromTheLegFlownOn) {
  lookUpFixes();
  plan(lszh, {klo, hoc, klo}, lsgg);
  const std::vector<uint8_t> c = chainLegs();
  ASSERT_EQ(c.size(), 5u);
  const uint8_t klo1 = c[1], hocLeg = c[2], klo2 = c[3];
  struct Case {
    const char* what;
    std::function<void()> fly;
    uint8_t found;  // the UI leg KLO is found at
  };
  const Case cases[] = {
      {"no leg active", [] {}, klo1},
      {"on HOC", [&] { ASSERT_EQ(fp::FpActivateLeg(hocLeg, 0, revision()), hocLeg); }, klo2},
      {"on the second KLO", [&] { ASSERT_EQ(fp::FpActivateLeg(klo2, 0, revision()), klo2); }, klo2},
      {"on the destination, from the start again",
       [&] { ASSERT_EQ(fp::FpActivateLeg(fp::UI_DEST, 0, revision()), fp::UI_DEST); }, klo1},
      {"direct to HOC", [&] { ASSERT_EQ(fp::FpDirectToLeg(hocLeg, 0, revision()), UI_DIRECT); }, klo2},
      {"holding at HOC",
       [&] {
         ASSERT_EQ(fp::FpHoldAtWpt(hoc, 90, 4.0f, 1, 0), UI_DIRECT);
         ASSERT_EQ(fp::FpActivateLeg(hocLeg, 0, revision()), hocLeg);
         auto copy = takeCopy();
         ASSERT_EQ(fp::FpSeqNext(copy.get()), 1u);
         ASSERT_EQ(rec().activeLeg(), UI_HOLD);
       },
       klo2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    plan(lszh, {klo, hoc, klo}, lsgg);
    k.fly();
    int byOwner = 7;
    EXPECT_EQ(fp::FpFindWpt(klo, &byOwner), k.found);
    EXPECT_EQ(byOwner, 0);
    EXPECT_EQ(fp::FpFindWpt(lszh, nullptr), fp::UI_ORIGIN);
    EXPECT_EQ(fp::FpFindWpt(lsgg, nullptr), fp::UI_DEST);
    EXPECT_EQ(fp::FpFindWpt(zue, nullptr), kNoLeg);
    // A direct-to by waypoint goes to the leg found.
    ASSERT_EQ(fp::FpDirectToWpt(klo), UI_DIRECT);
    EXPECT_EQ(rec().next[UI_DIRECT], k.found);
    EXPECT_EQ(rec().directInPlan(), 1u);
  }
  // Only the same fix is found: not another type, not another position.
  plan(lszh, {klo, hoc, klo}, lsgg);
  db::WptRec other = klo;
  other.type = db::WPT_NDB;
  EXPECT_EQ(fp::FpFindWpt(other, nullptr), kNoLeg);
  other = klo;
  other.lat += 1;
  EXPECT_EQ(fp::FpFindWpt(other, nullptr), kNoLeg);
  // A fix inside a procedure is found at its procedure leg.
  const uint8_t m = approachPlan(hoc, fp::NLF_FAF);
  EXPECT_EQ(fp::FpFindWpt(hoc, nullptr), m);
}

TEST_F(FpCallsTest, ARecordHasAWaypointWhenAWaypointLegHasItsTypeAndPosition) {
  lookUpFixes();
  const PlanRecord base = planRecord(lszh, {klo, hoc}, lsgg);
  db::WptRec renamed = klo;
  std::memcpy(renamed.ident, "XYZ", 3);
  db::WptRec asNdb = klo;
  asNdb.type = db::WPT_NDB;
  db::WptRec moved = klo;
  moved.lon += 1;
  struct Case {
    const char* what;
    void (*change)(PlanRecord& r);
    const db::WptRec* wpt;
    uint32_t has;
  };
  const Case cases[] = {
      {"an en-route waypoint", [](PlanRecord&) {}, &klo, 1},
      {"the origin", [](PlanRecord&) {}, &lszh, 1},
      {"the destination", [](PlanRecord&) {}, &lsgg, 1},
      {"another identifier at the same fix", [](PlanRecord&) {}, &renamed, 1},
      {"another type at the same position", [](PlanRecord&) {}, &asNdb, 0},
      {"another position", [](PlanRecord&) {}, &moved, 0},
      {"not in the plan", [](PlanRecord&) {}, &zue, 0},
      {"a plan that only has its origin yet", [](PlanRecord& r) { r.leg[fp::UI_DEST].setKind(fp::UL_EMPTY); }, &klo, 1},
      // An executed Modified plan keeps its legs but neither end: it holds nothing.
      {"a plan emptied by its ends",
       [](PlanRecord& r) {
         r.leg[fp::UI_ORIGIN].setKind(fp::UL_EMPTY);
         r.leg[fp::UI_DEST].setKind(fp::UL_EMPTY);
       },
       &klo, 0},
      // A procedure leg is no waypoint leg, whatever its bytes hold.
      {"a procedure leg at the fix", [](PlanRecord& r) { r.leg[fp::kFirstFreeLeg].setKind(fp::UL_PRLEG); }, &klo, 0},
  };
  for (const Case& c : cases) {
    PlanRecord r = base;
    c.change(r);
    EXPECT_EQ(fp::FpPlanHasWpt(&r, *c.wpt), c.has) << c.what;
  }
  EXPECT_EQ(fp::FpPlanHasWpt(nullptr, klo), 0u);

  // The executed Modified plan in the manager: its waypoints count no more.
  plan(lszh, {}, lsgg);
  ASSERT_TRUE(fp::FpActToMod());
  ASSERT_NE(fp::InsertWaypoint(fp::FP_MOD, fp::UI_ORIGIN, zue), kNoLeg);
  EXPECT_EQ(fp::FpPlanHasWpt(mod->rec, zue), 1u);
  fp::FpExecMod();
  EXPECT_EQ(fp::FpPlanHasWpt(mod->rec, zue), 0u);
  EXPECT_EQ(fp::FpPlanHasWpt(act->rec, zue), 1u);
}

TEST_F(FpCallsTest, ObsAndCourseToAWaypointFlyItsPlanLegOrLeaveThePlan) {
  standardPlan();
  struct Case {
    bool course;  // course-to, else OBS
    bool inPlan;  // to HOC in the plan, else to ZUE
    L list;
  };
  const Case cases[] = {
      {false, true, {"IF LSZH", "TF KLO", "TF HOC", "TF HOC", "Ob HOC", "TF LSGG"}},
      {true, true, {"IF LSZH", "TF KLO", "TF HOC", "TF HOC", "CF HOC", "TF LSGG"}},
      {false, false, {"IF LSZH", "TF KLO", "IF \xFF", "Ob ZUE", "bk KLO", "TF HOC", "TF LSGG"}},
      {true, false, {"IF LSZH", "TF KLO", "IF \xFF", "CF ZUE", "bk KLO", "TF HOC", "TF LSGG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.course ? "course-to" : "OBS") << (c.inPlan ? " in plan" : " off plan"));
    plan(lszh, {klo, hoc}, lsgg);
    ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
    ASSERT_TRUE(fp::FpActToMod());
    signals();
    const db::WptRec& to = c.inPlan ? hoc : zue;
    ASSERT_EQ(c.course ? fp::FpCourseToWpt(to, 45, 12.34f) : fp::FpObsWpt(to), UI_DIRECT);
    const fp::UiLeg& u = rec().leg[UI_DIRECT];
    EXPECT_EQ(u.kind(), c.course ? fp::UL_CRSTO : fp::UL_OBS);
    EXPECT_EQ(rec().activeLeg(), UI_DIRECT);
    EXPECT_EQ(rec().directInPlan(), c.inPlan ? 1u : 0u);
    EXPECT_EQ(rec().next[UI_DIRECT], c.inPlan ? hocLeg : kloLeg);
    const fp::NavLeg& l = act->navLeg(UI_DIRECT);
    EXPECT_EQ(l.to().key, to.key);
    EXPECT_EQ(l.legValue(), c.course ? 1234u : 0u);
    EXPECT_EQ(legs(), c.list);
    EXPECT_EQ(activeNavLeg(), c.list[c.inPlan ? 4 : 3]);
    // The Modified plan flies the same leg.
    EXPECT_EQ(mod->rec->activeLeg(), UI_DIRECT);
    EXPECT_EQ(mod->rec->leg[UI_DIRECT].kind(), u.kind());
    EXPECT_EQ(legs(mod), c.list);
    const auto sig = signals();
    EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), V{fp::NAV_NEW_LEG});
    EXPECT_EQ(sig.at(rt::PLS_PLAN_CHANGED), V{60});
  }
}

TEST_F(FpCallsTest, ACourseIsTurnedTrueWithTheVariationOfItsFix) {
  ASSERT_EQ(db::MagVarLoadModel(db::dbModelYear()), 1);
  standardPlan();
  struct Case {
    const char* what;
    const db::WptRec* fix;  // HOC and LSGG lie in the plan, ZUE does not
    uint8_t selector;       // 1 the model, 0 the hand-entered variation
    int16_t manual;
    int16_t course;  // magnetic, as entered
  };
  const Case cases[] = {
      {"a VOR in the plan, model", &hoc, 1, 0, 45},     {"a VOR off the plan, model", &zue, 1, 0, 359},
      {"an airport, model", &lsgg, 1, 0, 0},            {"a VOR, hand-entered variation", &zue, 0, 5, 2},
      {"an airport, hand-entered variation", &lsgg, 0, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    magVarSetting(c.selector, c.manual);
    plan(lszh, {klo, hoc}, lsgg);
    ASSERT_EQ(fp::FpCourseToWpt(*c.fix, c.course, 10.0f), UI_DIRECT);
    const int variation = variationAt(*c.fix);  // west positive: true = magnetic - variation
    const int trueCourse = ((c.course - variation) % 360 + 360) % 360;
    EXPECT_EQ(rec().leg[UI_DIRECT].course(), trueCourse) << "variation " << variation;
    // The leg carries the same variation, so the course reads back as it was entered.
    const fp::NavLeg& l = act->navLeg(UI_DIRECT);
    EXPECT_EQ(l.course(), 0x8000 | (trueCourse * 10));
    EXPECT_EQ(l.magVar(), variation * 10);
    EXPECT_EQ(((l.course() & 0x7FFF) + l.magVar() + 3600) % 3600, c.course * 10);

    // The navigation executive's course through the same fix (tenths of a degree).
    fp::FpSetCourseTo(static_cast<uint16_t>(c.course * 10), 3.0f);
    EXPECT_EQ(rec().leg[UI_DIRECT].course(), trueCourse);
    EXPECT_EQ(act->navLeg(UI_DIRECT).magVar(), variation * 10);
  }
}

TEST_F(FpCallsTest, SequencingOutOfADirectToGoesBackToThePlan) {
  standardPlan();
  struct Case {
    const char* what;
    std::function<void()> fly;
    L list;            // while the direct-to is flown
    std::string next;  // the leg flown after it
    uint8_t nextUi;
    L after;           // the list then
    std::string then;  // and the leg after it
  };
  const Case cases[] = {
      {"in plan to HOC from KLO",
       [&] {
         ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
         ASSERT_EQ(fp::FpDirectToWpt(hoc), UI_DIRECT);
       },
       {"IF LSZH", "TF KLO", "TF HOC", "TF HOC", "DF HOC", "TF LSGG"}, "TF LSGG", fp::UI_DEST,
       {"IF LSZH", "TF KLO", "TF HOC", "TF LSGG"}, "none"},
      {"off plan to ZUE from KLO",
       [&] {
         ASSERT_EQ(fp::FpActivateLeg(kloLeg, 0, revision()), kloLeg);
         ASSERT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
       },
       {"IF LSZH", "TF KLO", "IF \xFF", "DF ZUE", "bk KLO", "TF HOC", "TF LSGG"}, "TF KLO", kloLeg,
       {"IF LSZH", "TF KLO", "TF HOC", "TF LSGG"}, "TF HOC"},
      {"off plan to ZUE with no leg active", [&] { ASSERT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT); },
       {"IF LSZH", "IF \xFF", "DF ZUE", "bk LSZH", "TF KLO", "TF HOC", "TF LSGG"}, "IF LSZH", fp::UI_ORIGIN,
       {"IF LSZH", "TF KLO", "TF HOC", "TF LSGG"}, "TF KLO"},
      {"off plan to ZUE with no plan",
       [&] {
         fp::FpClearAct();
         ASSERT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
       },
       {"IF \xFF", "DF ZUE"}, "none", kNoLeg, {"IF \xFF", "DF ZUE"}, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plan(lszh, {klo, hoc}, lsgg);
    ASSERT_TRUE(fp::FpActToMod());
    c.fly();
    ASSERT_EQ(legs(), c.list);
    auto copy = takeCopy();
    signals();

    EXPECT_EQ(fp::FpSeqNext(copy.get()), 1u);
    EXPECT_EQ(rec().activeLeg(), c.nextUi);
    EXPECT_EQ(legs(), c.after);
    EXPECT_EQ(activeNavLeg(), c.next);
    const auto sig = signals();
    EXPECT_EQ(sig.at(rt::PLS_PLAN_CHANGED), V{1});
    if (c.nextUi == kNoLeg) {
      EXPECT_EQ(copy->activeLeg(), -1);
      continue;
    }
    // The list changed under the copy: the executive is told and takes a new one.
    EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), V{0});
    EXPECT_EQ(fp::FpSeqNext(copy.get()), 0u);
    // The Modified plan left the direct-to too: executed as it is, it is flown on from there.
    EXPECT_EQ(mod->rec->activeLeg(), c.nextUi);
    EXPECT_EQ(legs(mod), c.after);
    fp::FpExecMod();
    EXPECT_EQ(legs(), c.after);
    EXPECT_EQ(activeNavLeg(), c.next);
    auto fresh = takeCopy();
    EXPECT_EQ(fp::FpSeqNext(fresh.get()), 1u);
    EXPECT_EQ(activeNavLeg(), c.then);
  }
}

TEST_F(FpCallsTest, PassingTheRejoinOfAParallelTrackFliesThePlainListOn) {
  standardPlan();
  struct Case {
    const char* what;
    std::function<void()> fly;  // the plan and its active leg before parallel track goes on
    L offset;                    // the offset list, which rejoins the plan at its parallel end
    int rejoin;
    int steps;  // steps from the active leg onto the rejoin leg
    std::string rejoinLeg;  // the rejoin leg when it is flown (the offset list kept), else ""
    L plain;
    std::string next;  // the plain list's leg flown from the rejoin on
    uint8_t nextUi;
    std::string then;  // and the leg after it
  };
  const Case cases[] = {
      // Before a hold the rejoin leg is flown, back to the hold's fix; passing the fix ends the
      // offset, with the plain list's hold active.
      {"before a hold",
       [&] {
         plan(lszh, {klo, hoc, zue}, lsgg);
         ASSERT_EQ(fp::FpHoldAtWpt(zue, 90, 4.0f, 1, 0), UI_DIRECT);
         ASSERT_EQ(fp::FpActivateLeg(ui("HOC"), 0, revision()), ui("HOC"));
       },
       {"IF LSZH", "TF KLO", "TF pHOC", "TF pZUE", "TF ZUE", "HM ZUE", "TF LSGG"}, 4, 2, "TF ZUE",
       {"IF LSZH", "TF KLO", "TF HOC", "TF ZUE", "HM ZUE", "TF LSGG"}, "HM ZUE", UI_HOLD, "TF LSGG"},
      // The offset direct-to ends in the plain direct-to, not in the way back after it; offset,
      // it is flown as a track beside the direct-to's course.
      {"after a direct-to",
       [&] {
         plan(lszh, {klo, hoc}, lsgg);
         ASSERT_EQ(fp::FpActivateLeg(ui("KLO"), 0, revision()), ui("KLO"));
         ASSERT_EQ(fp::FpDirectToWpt(zue), UI_DIRECT);
       },
       {"IF LSZH", "TF KLO", "IF \xFF", "TF pZUE", "TF ZUE", "bk KLO", "TF HOC", "TF LSGG"}, 4, 1, "",
       {"IF LSZH", "TF KLO", "IF \xFF", "DF ZUE", "bk KLO", "TF HOC", "TF LSGG"}, "DF ZUE", UI_DIRECT, "TF KLO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.fly();
    ASSERT_EQ(fp::FpPtkOn(2), 1u);
    ASSERT_EQ(legs(), c.offset);
    ASSERT_EQ(act->nav().parallelEnd(), c.rejoin);
    auto copy = takeCopy();
    signals();
    for (int i = 1; i < c.steps; ++i) {
      ASSERT_EQ(fp::FpSeqNext(copy.get()), 1u);
      EXPECT_EQ(fp::FpPtkIsOn(), 2);
      EXPECT_EQ(fp::FpPlainBuf(act).plan.activeLeg(), copy->activeLeg());
    }
    EXPECT_EQ(signals().count(rt::PT_STATE), 0u);
    if (!c.rejoinLeg.empty()) {
      // Onto the rejoin leg: the offset list stays, flown to the fix; the plain list on the leg
      // to that fix, the plan leg the same.
      const uint8_t ui = rec().activeLeg();
      ASSERT_EQ(fp::FpSeqNext(copy.get()), 1u);
      EXPECT_EQ(fp::FpPtkIsOn(), 2);
      EXPECT_EQ(activeNavLeg(), c.rejoinLeg);
      EXPECT_EQ(copy->activeLeg(), c.rejoin);
      EXPECT_EQ(fp::FpPlainBuf(act).plan.activeLeg(), c.rejoin - 1);
      EXPECT_EQ(rec().activeLeg(), ui);
      EXPECT_EQ(signals().count(rt::PT_STATE), 0u);
    }

    // Onto the rejoin leg (or past it where it is flown): parallel track ends and the plain list
    // goes on past it.
    EXPECT_EQ(fp::FpSeqNext(copy.get()), 1u);
    EXPECT_EQ(fp::FpPtkIsOn(), 0);
    EXPECT_EQ(act->nav().parallelEnd(), 0);
    EXPECT_EQ(legs(), c.plain);
    EXPECT_EQ(activeNavLeg(), c.next);
    EXPECT_EQ(copy->activeLeg(), act->nav().activeLeg());
    EXPECT_EQ(rec().activeLeg(), c.nextUi);
    const auto sig = signals();
    EXPECT_EQ(sig.at(rt::PT_STATE), V{0});
    EXPECT_EQ(sig.at(rt::CDI_SIG_PTK), V{0});
    EXPECT_EQ(sig.at(rt::NAVEXE_SIG_FP_CHANGED), V{0});
    // The offset list's copy is out of date; a new one sequences the plain list.
    EXPECT_EQ(fp::FpSeqNext(copy.get()), 0u);
    auto fresh = takeCopy();
    EXPECT_EQ(fp::FpSeqNext(fresh.get()), 1u);
    EXPECT_EQ(activeNavLeg(), c.then);
    EXPECT_EQ(fp::FpPtkIsOn(), 0);
  }
}

// An offset that runs to the end of the plan has no plain leg after its rejoin point: the rejoin
// leg, back to the last fix, is flown (the plain list on its last leg, the destination still the
// active plan leg), and sequencing past it ends the plan and the offset. Cancelled on the rejoin
// leg, the offset gives way to a direct-to the last fix.
TEST_F(FpCallsTest, AnOffsetToTheEndOfThePlanFliesItsRejoinLegToTheLastFix) {
  standardPlan();
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled on the rejoin leg" : "sequenced past the rejoin leg");
    fp::FpPtkOff();
    plan(lszh, {klo, hoc}, lsgg);
    ASSERT_EQ(fp::FpActivateLeg(ui("HOC"), 0, revision()), ui("HOC"));
    ASSERT_EQ(fp::FpPtkOn(2), 1u);
    ASSERT_EQ(legs(), (L{"IF LSZH", "TF KLO", "TF pHOC", "TF pLSGG", "TF LSGG"}));
    ASSERT_EQ(act->nav().parallelEnd(), 4);
    auto copy = takeCopy();
    ASSERT_EQ(fp::FpSeqNext(copy.get()), 1u);  // onto the offset of HOC - LSGG
    ASSERT_EQ(activeNavLeg(), "TF pLSGG");
    signals();

    // Onto the rejoin leg: the offset list stays, flown to LSGG.
    EXPECT_EQ(fp::FpSeqNext(copy.get()), 1u);
    EXPECT_EQ(fp::FpPtkIsOn(), 2);
    EXPECT_EQ(act->nav().parallelEnd(), 4);
    EXPECT_EQ(copy->activeLeg(), 4);
    EXPECT_EQ(act->nav().activeLeg(), 4);
    EXPECT_EQ(activeNavLeg(), "TF LSGG");
    EXPECT_EQ(rec().activeLeg(), fp::UI_DEST);
    EXPECT_EQ(fp::FpPlainBuf(act).plan.activeLeg(), 3);
    EXPECT_EQ(signals().count(rt::PT_STATE), 0u);

    if (!cancel) {
      // Past LSGG: the end of the plan, the offset off.
      EXPECT_EQ(fp::FpSeqNext(copy.get()), 1u);
      EXPECT_EQ(fp::FpPtkIsOn(), 0);
      EXPECT_EQ(act->nav().parallelEnd(), 0);
      EXPECT_EQ(act->nav().activeLeg(), -1);
      EXPECT_EQ(rec().activeLeg(), kNoLeg);
      EXPECT_EQ(signals().at(rt::PT_STATE), V{0});
    } else {
      fp::FpPtkOff();
      EXPECT_EQ(fp::FpPtkIsOn(), 0);
      EXPECT_EQ(act->nav().parallelEnd(), 0);
      EXPECT_EQ(rec().activeLeg(), UI_DIRECT);
      EXPECT_EQ(rec().next[UI_DIRECT], fp::UI_DEST);
      EXPECT_EQ(activeNavLeg(), "DF LSGG");
    }
  }
}

}  // namespace
}  // namespace fptest
