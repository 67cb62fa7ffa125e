// The navigation executive's decisions on a prepared state: the CDI full scale and its ramps, the
// end of flight, the leg pair at the end of the leg table, and the end point of a climb leg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/geometry.h"
#include "flightplan/fp_proc_legs.h"
#include "geodesic_ref.h"
#include "navigation/guidance_data.h"
#include "navigation/leg_paths.h"
#include "navigation/p_navexe.h"
#include "navigation/path_types.h"
#include "navigation/route_path.h"

namespace {

using nav::NavexeData;

// A state with an n-leg plan, leg `active` flown, at 120 kt.
std::unique_ptr<NavexeData> withPlan(int n, int active, uint32_t phase = 2) {
  auto d = std::make_unique<NavexeData>();
  d->plan.setLength(static_cast<uint8_t>(n));
  d->plan.setActiveLeg(static_cast<int16_t>(active));
  d->plan.setFawpLeg(-1);
  d->plan.setMawpLeg(-1);
  for (int i = 0; i < n; ++i) d->plan.leg[i].setBasePhase(phase);
  d->fix.valid = 1;
  d->fix.groundSpeed = 1200;
  return d;
}

TEST(NavexeCdiScale, WithoutAnActiveLegTheScaleIsTwoMiles) {
  auto d = withPlan(0, -1);
  d->cdiScale = 0.3f;
  nav::CdiScaleUpdate(*d);
  EXPECT_EQ(d->cdiScale, 2.0f);
  EXPECT_EQ(d->cdiScaleX100, 200u);
}

TEST(NavexeCdiScale, LeavingTheTerminalAreaAt120KnotsRampsFromOneToTwoMilesIn150Cycles) {
  auto d = withPlan(3, 1);
  d->flightMode = nav::FM_ENROUTE;
  d->cdiScale = 1.0f;
  int cycles = 0;
  while (d->cdiScale < 2.0f && cycles < 1000) {
    nav::CdiScaleUpdate(*d);
    ++cycles;
    EXPECT_EQ(d->cdiRamping, 1u);
  }
  // 120 / 18000 NM a cycle; float steps may need one more.
  EXPECT_NEAR(cycles, 150, 1);
  nav::CdiScaleUpdate(*d);
  EXPECT_EQ(d->cdiScale, 2.0f);
  EXPECT_EQ(d->cdiRamping, 0u);
  EXPECT_EQ(d->cdiScaleX100, 200u);
}

TEST(NavexeCdiScale, TerminalScalesAndTheirJumps) {
  // A leg of no phase (0) is terminal: 0.3 at once.
  auto d = withPlan(3, 1, 0);
  d->flightMode = nav::FM_TERMINAL;
  d->cdiScale = 2.0f;
  nav::CdiScaleUpdate(*d);
  EXPECT_EQ(d->cdiScaleX100, 30u);
  // Entering a terminal leg of a phase (here an arrival) from 0.3 jumps to 1.0, no ramp.
  d->plan.leg[1].setBasePhase(3);
  nav::CdiScaleUpdate(*d);
  EXPECT_EQ(d->cdiScale, 1.0f);
  EXPECT_EQ(d->cdiRamping, 0u);
  // From 2.0 it ramps down.
  d->cdiScale = 2.0f;
  nav::CdiScaleUpdate(*d);
  EXPECT_NEAR(d->cdiScale, 2.0 - 120.0 / 18000.0, 1e-6);
  EXPECT_EQ(d->cdiRamping, 1u);
}

TEST(NavexeFlightMode, TheFlightEndsOnTheThirtiethUpdateBelowFiveKnots) {
  auto d = withPlan(3, 1);
  d->fix.groundSpeed = 49;
  for (int i = 1; i <= 29; ++i) EXPECT_FALSE(nav::EndOfFlightUpdate(*d)) << i;
  EXPECT_TRUE(nav::EndOfFlightUpdate(*d));
  d->fix.groundSpeed = 50;
  EXPECT_FALSE(nav::EndOfFlightUpdate(*d));
}

TEST(NavexeLegPair, TheLastLegOfTheTableGoesWithANoneSuccessor) {
  auto d = withPlan(160, 159);
  for (int i = 0; i < fp::kNavLegs; ++i) d->plan.leg[i].setStamp(0xA5A5A5A5u);
  d->plan.setRevision(7);
  std::vector<uint8_t> s(nav::LegPairLayout::kBytes, 0xEE);
  nav::BuildLegPair(d->plan, s.data());
  EXPECT_EQ(s[nav::LegPairLayout::kIndex], 159);
  EXPECT_EQ(s[nav::LegPairLayout::kPlanByte], 7);
  EXPECT_EQ(db::getU32(s.data() + nav::LegPairLayout::kLeg + fp::NavLeg::kStamp), 0xA5A5A5A5u);
  for (uint32_t k = 0; k < fp::kNavLegBytes; ++k) ASSERT_EQ(s[nav::LegPairLayout::kNextLeg + k], 0) << k;
  // Inside the table the successor is the next leg.
  d->plan.setActiveLeg(10);
  nav::BuildLegPair(d->plan, s.data());
  EXPECT_EQ(db::getU32(s.data() + nav::LegPairLayout::kNextLeg + fp::NavLeg::kStamp), 0xA5A5A5A5u);
}

// An active course-to-altitude leg flown from its start on course 090 true.
struct ClimbCase {
  const char* name;
  uint32_t source;     // overall altitude source (4: none)
  float altitude;      // present baro-corrected altitude, ft
  float vs;            // vertical speed (air data value A), ft/min; 0: not valid
  double expectedNm;   // climb distance before the one second of flight
};

TEST(NavexeClimbLeg, TheEndOfAnActiveClimbFollowsTheClimbStillToGo) {
  const ClimbCase cases[] = {
      {"2000 ft at 1000 ft/min", 1, 1000.0f, 1000.0f, 2000.0 / (600.0 * 1000.0 / 1201.0)},
      {"3000 ft: at most 5 NM", 1, 0.0f, 1000.0f, 5.0},
      {"no vertical speed: 500 ft a NM", 1, 2000.0f, 0.0f, 1000.0 / 500.0},
      {"no altitude source", 4, 0.0f, 0.0f, 0.8},
  };
  for (const ClimbCase& c : cases) {
    auto d = withPlan(2, 0);
    fp::NavLeg& L = d->plan.leg[0];
    L.setType(fp::NL_CA);
    L.setCourse(static_cast<uint16_t>(fp::kCourseTrue | 900));
    L.setU32(fp::NavLeg::kAltitude, 3000);
    const gref::Pos start = gref::Dir(47.0, 8.0, 0.0, 0.0);
    nav::SetLegFromPos(L, start.lat, start.lon);
    d->fix.lat = start.lat;
    d->fix.lon = start.lon;
    d->altitude.setU8(rt::AltitudeData::kSource, static_cast<uint8_t>(c.source));
    d->altitude.setF32(rt::AltitudeData::kBaroAltFt, c.altitude);
    d->altitude.setF32(rt::AltitudeData::kAirValueA, c.vs);
    d->altitude.setU32(rt::AltitudeData::kAirValuesValid, c.vs > 0 ? 1 : 0);
    nav::UpdateClimbLeg(*d, true, L, L);
    const double expected = c.expectedNm + 1200 / 36000.0;
    EXPECT_NEAR(L.legDst(), expected, 1e-3) << c.name;
    const gref::Pos end{static_cast<int32_t>(db::getU32(L.b + 34)), static_cast<int32_t>(db::getU32(L.b + 38))};
    EXPECT_NEAR(gref::Nm(start, end), expected, 2e-3) << c.name;
    EXPECT_NEAR(gref::AngleDiff(gref::Course(start, end), 90.0), 0.0, 0.1) << c.name;
  }
}

}  // namespace

// The approach is flagged unavailable, with its notice counted as posted, when the receiver has no
// SBAS or the approach's data block comes from a provider not accepted (codes 0 and 15 are).
TEST(NavexeApproach, TheAvailabilityCheckFlagsAnApproachTheReceiverCannotGive) {
  struct Case {
    const char* what;
    uint8_t sbasMode;
    uint32_t blockPresent;
    uint8_t provider;
    bool unavailable;
  };
  const Case cases[] = {
      {"SBAS on, no data block", 1, 0, 0, false},
      {"SBAS on, provider 0", 1, 1, 0, false},
      {"SBAS on, provider 15", 1, 1, 15, false},
      {"SBAS off", 0, 0, 0, true},
      {"SBAS off, provider 0", 0, 1, 0, true},
      {"SBAS on, provider 3", 1, 1, 3, true},
      {"SBAS on, provider 3 without a data block", 1, 0, 3, false},
  };
  for (const Case& c : cases) {
    auto d = withPlan(3, 1);
    d->gps.setU8(rt::GpsData::kSbasMode, c.sbasMode);
    fp::ApprBlock a = d->plan.appr();
    a.level = 3;
    a.dataBlockPresent = c.blockPresent;
    a.dataBlock[0] = static_cast<uint8_t>(c.provider << 4);
    d->plan.setAppr(a);
    EXPECT_EQ(nav::ApproachAvailabilityCheck(*d), c.unavailable) << c.what;
    const uint32_t flag = c.unavailable ? 1 : 0;
    EXPECT_EQ(d->apprUnavailable, flag) << c.what;
    EXPECT_EQ(d->apprUnavailableSeen, flag) << c.what;
    EXPECT_EQ(d->apprMsgPosted, flag) << c.what;
  }
}

// ---------------------------------------------------------------- vertical full-scale rule
// Earth-centred coordinates on WGS-84, written here apart from the library.
db::EcefVec Ecef(double latDeg, double lonDeg, double h) {
  const double a = 6378137.0, e2 = 0.00669437999014;
  const double p = latDeg * gref::kDeg, l = lonDeg * gref::kDeg;
  const double n = a / std::sqrt(1 - e2 * std::sin(p) * std::sin(p));
  return {(n + h) * std::cos(p) * std::cos(l), (n + h) * std::cos(p) * std::sin(l), (n * (1 - e2) + h) * std::sin(p)};
}

// Between the final approach fix and the missed approach point of an approach with vertical
// guidance: above 305 m over the threshold crossing height, tan(path angle) x the straight distance
// to the reference point A, at most 0.3 nm and at least the course width at the threshold (100 m);
// lower, 0.3 nm. The threshold lies at 47 N 8 E (height 0), A 2 nm south of it; the aircraft north.
// The same approach flown without its vertical guidance (the augmentation off, or the approach
// flagged unavailable on the way down) takes the lateral-only rule: tan 2 deg = 0.0349208 x (the
// distance to go to the threshold, the missed approach point, + 1.6457885 nm), between 0.0576026
// and 0.3 nm.
TEST(NavexeCdiScale, TheRuleBetweenTheFixesIsThatOfTheApproachAsFlown) {
  struct Case {
    const char* what;
    double northOfA;  // nm
    double height;    // m above the threshold's level
    double vertical;  // nm, worked out by hand: tan 3 deg = 0.0524078
    uint32_t angular;
    double lateral;  // nm, by hand
  };
  const double t3 = 0.05240777928304121, t2 = 0.03492076949174773, ext = 1.6457884684539381;
  const Case cases[] = {
      // sqrt(3^2 + (1000 / 1852)^2) = 3.04821 nm; 1 nm to go
      {"3 nm out, 1000 m up", 3.0, 1000.0, t3 * 3.048206, 1, t2 * (1.0 + ext)},
      // 0.52 from 10 nm out is held to the 0.3 of the final approach fix; 0.337 too
      {"10 nm out, 1000 m up", 10.0, 1000.0, 0.3, 1, 0.3},
      // sqrt(0.5^2 + (400 / 1852)^2) = 0.544658 nm: 0.0285 below the 100 m width (0.0539957);
      // 1.5 nm past the threshold, 0.0051 below the lateral floor
      {"0.5 nm out, 400 m up", 0.5, 400.0, 100.0 / 1852.0, 1, 0.057602596395887835},
      // 310 m is not above 15 + 305 m
      {"3 nm out, 310 m up", 3.0, 310.0, 0.3, 0, t2 * (1.0 + ext)},
  };
  struct Flown {
    const char* what;
    uint8_t sbasMode;
    uint32_t unavailable, level;
    bool vertical;
  };
  const Flown flown[] = {
      {"LPV, augmented", 1, 0, 3, true},
      {"from the database's path angle, augmented", 1, 0, 2, true},
      {"LPV with the augmentation off: LNAV", 0, 0, 3, false},
      {"the database's path with the augmentation off: LNAV", 0, 0, 2, false},
      {"LPV, its guidance lost on the final: LNAV", 1, 1, 3, false},
  };
  for (const Flown& f : flown)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.what) + ", " + c.what);
      auto d = withPlan(3, 1, fp::PH_FNL);
      d->plan.setApprType(1);
      d->plan.setFawpLeg(0);
      d->plan.setMawpLeg(1);
      d->flightMode = f.vertical ? nav::FM_APPROACH_VERT : nav::FM_APPROACH;
      d->gps.setU8(rt::GpsData::kSbasMode, f.sbasMode);
      d->apprUnavailable = f.unavailable;
      // TO before the threshold, FROM past it; the leg flown for a while.
      d->guidance.setU32(nav::GuidanceData::kLateralValid, c.northOfA > 2.0 ? 1 : 0);
      d->scaleLeg = 1;
      d->scaleHold = 0;
      fp::ApprBlock a = d->plan.appr();
      a.level = f.level;
      a.vertValid = 1;
      a.glideAngle = 3.0 * gref::kDeg;
      a.tch = 15.0;
      a.minLateralWidth = 100.0;
      const gref::Pos aPos = gref::Dir(47.0, 8.0, 180.0, 2.0);
      a.refPoint = Ecef(gref::Deg(aPos.lat), gref::Deg(aPos.lon), 0.0);
      const db::EcefVec thr = Ecef(47.0, 8.0, 0.0);
      const double up[3] = {std::cos(47 * gref::kDeg) * std::cos(8 * gref::kDeg),
                            std::cos(47 * gref::kDeg) * std::sin(8 * gref::kDeg), std::sin(47 * gref::kDeg)};
      a.levelPlane = {up[0], up[1], up[2], -(up[0] * thr.x + up[1] * thr.y + up[2] * thr.z)};
      d->plan.setAppr(a);
      // The missed approach point: the threshold, on the final course 180 true.
      db::WptRec map;
      map.type = 1;
      std::snprintf(map.ident, sizeof map.ident, "RW18");
      const gref::Pos thrPos = gref::At(47.0, 8.0);
      map.lat = thrPos.lat;
      map.lon = thrPos.lon;
      d->plan.leg[1].setTo(map);
      d->plan.leg[1].setType(fp::NL_TF);
      d->plan.leg[1].setCourse(static_cast<uint16_t>(fp::kCourseTrue | 1800));
      const gref::Pos at = gref::Dir(gref::Deg(aPos.lat), gref::Deg(aPos.lon), 0.0, c.northOfA);
      d->fix.lat = at.lat;
      d->fix.lon = at.lon;
      // The height over the threshold's level plane: the level plane falls away below the earth's
      // surface by d^2 / 2R over the distance from the threshold.
      const double fromThr = (c.northOfA - 2.0) * 1852.0;
      d->fix.height = static_cast<float>(c.height - fromThr * fromThr / (2 * 6371000.0));
      d->cdiScale = 1.0f;
      nav::CdiScaleUpdate(*d);
      EXPECT_EQ(nav::VerticalApproachFlown(*d), f.vertical);
      EXPECT_NEAR(d->cdiScale, f.vertical ? c.vertical : c.lateral, 5e-4);
      EXPECT_EQ(d->cdiAngular, f.vertical ? c.angular : 1u);
      EXPECT_EQ(d->cdiRamping, 0u);
    }
}

// ---------------------------------------------------------------- leaving a hold
// A hold at H (inbound 000 true, right turns, 4 NM legs) after the leg from A, then a
// course-to-fix leg back to H whose distance word is 1 (it joins the hold), then the final
// approach fix X 5 NM north of H.
class NavexeHoldExit : public ::testing::Test {
 protected:
  void SetUp() override {
    d = withPlan(5, 2);
    const gref::Pos a = gref::At(46.9, 7.5);
    add(0, fp::NL_IF, a);
    add(1, fp::NL_TF, H);
    fp::NavLeg& hold = add(2, fp::NL_HM, H, nav::TURN_RIGHT);
    hold.setCourse(fp::kCourseTrue | 0);
    hold.setHoldLength(400);
    fp::NavLeg& join = add(3, fp::NL_CF, H);
    join.setCourse(fp::kCourseTrue | 0);
    join.setLegValue(1);
    add(4, fp::NL_TF, gref::Dir(H, 0.0, 5.0), fp::NLF_FAF);
    d->plan.setActiveLeg(-1);  // built as a whole first, as the manager builds a plan
    nav::BuildRoutePath(&d->plan, nav::NavFix{});
    d->plan.setActiveLeg(2);
    d->holdLegDist = 400;
  }
  fp::NavLeg& add(int i, uint32_t type, gref::Pos p, uint32_t flags = 0) {
    fp::NavLeg& l = d->plan.leg[i];
    db::WptRec w;
    w.type = 1;
    std::snprintf(w.ident, sizeof w.ident, "W%02d", i);
    w.lat = p.lat;
    w.lon = p.lon;
    l.setTo(w);
    l.setType(type);
    l.setLegFlags(flags);
    l.setPathStale(1);
    nav::SetLegSpeed(l, 1200);
    return l;
  }
  const gref::Pos H = gref::At(47.0, 7.5);
  std::unique_ptr<NavexeData> d;
};

// The course from H to the start of the leg after the hold (due south of H: 180.0) against the
// hold's course: 175.1 to 184.9 degrees apart leaves; 175.0 and 185.0 do not.
TEST_F(NavexeHoldExit, TheHoldIsLeftTowardsTheFinalApproachFixWhenTheNextLegStartsBehindTheFix) {
  ASSERT_NEAR(gref::Course(H, {d->plan.leg[3].from().lat, d->plan.leg[3].from().lon}), 180.0, 0.01);
  struct Case {
    uint16_t holdCourse;  // tenths, true
    bool leaves;
  };
  for (const Case& c : {Case{0, true}, Case{50, false}, Case{49, true}, Case{3551, true}, Case{3550, false}}) {
    d->plan.leg[2].setCourse(static_cast<uint16_t>(fp::kCourseTrue | c.holdCourse));
    EXPECT_EQ(nav::HoldExitTowardsFaf(*d), c.leaves) << c.holdCourse;
  }
  // The final approach fix must follow: on the leg after the hold, or after a course-to-fix or
  // initial fix leg there; a track-to-fix leg after the hold does not lead to it.
  d->plan.leg[2].setCourse(fp::kCourseTrue | 0);
  d->plan.leg[3].setLegFlags(fp::NLF_FAF);
  d->plan.leg[4].setLegFlags(0);
  EXPECT_TRUE(nav::HoldExitTowardsFaf(*d)) << "the course-to-fix leg is the final approach fix";
  d->plan.leg[3].setLegFlags(0);
  EXPECT_FALSE(nav::HoldExitTowardsFaf(*d)) << "no final approach fix";
  d->plan.leg[4].setLegFlags(fp::NLF_FAF);
  d->plan.leg[3].setType(fp::NL_IF);
  EXPECT_TRUE(nav::HoldExitTowardsFaf(*d)) << "an initial fix leg before it";
  d->plan.leg[3].setType(fp::NL_TF);
  EXPECT_FALSE(nav::HoldExitTowardsFaf(*d)) << "a track-to-fix leg before it";
  d->plan.leg[3].setType(fp::NL_CF);
  d->plan.setLength(4);
  EXPECT_FALSE(nav::HoldExitTowardsFaf(*d)) << "only one leg after the hold";
}

// Leaving: the joining leg becomes the racetrack's inbound straight, 4.00 NM from its start
// (4 NM due south of H) to H; the hold and the leg before it are left as they were.
TEST_F(NavexeHoldExit, TheJoiningLegIsRebuiltAlongTheInboundStraight) {
  ASSERT_TRUE(nav::HoldExitTowardsFaf(*d));
  const auto before = std::make_unique<fp::NavPlan>(d->plan);
  const uint32_t stamp = d->plan.leg[3].stamp();
  ASSERT_TRUE(nav::RebuildHoldExitLeg(*d));
  const fp::NavLeg& join = d->plan.leg[3];
  EXPECT_EQ(join.legValue(), 400u);
  EXPECT_FLOAT_EQ(join.legDst(), 4.0f);
  EXPECT_EQ(join.stamp(), stamp + 1);
  const gref::Pos start{join.from().lat, join.from().lon}, expected = gref::Dir(H, 180.0, 4.0);
  EXPECT_LT(gref::Nm(start, expected), 0.002) << gref::Nm(start, H);
  EXPECT_EQ(join.to().lat, H.lat);
  for (int i : {1, 2}) EXPECT_EQ(std::memcmp(d->plan.leg[i].b, before->leg[i].b, fp::kNavLegBytes), 0) << i;
  // A next leg with a distance of its own is not touched.
  d->plan = *before;
  d->plan.leg[3].setLegValue(250);
  const auto own = std::make_unique<fp::NavPlan>(d->plan);
  EXPECT_FALSE(nav::RebuildHoldExitLeg(*d));
  EXPECT_EQ(std::memcmp(&d->plan, own.get(), sizeof(fp::NavPlan)), 0);
}

// ---------------------------------------------------------------- the missed approach point
// The missed approach point of an LPV approach reached with sequencing suspended: automatic
// sequencing resumes while the aircraft is less than 305 m above the threshold crossing height
// (15 m). The threshold lies at 47 N 8 E, 400 m above the ellipsoid; its level plane is made here
// from the ellipsoid's normal, and the aircraft is placed straight above the threshold, so that its
// height above the plane is the height difference.
class NavexeMissedApproach : public ::testing::Test {
 protected:
  void SetUp() override {
    d = withPlan(3, 1);
    d->plan.setApprType(1);
    d->plan.setFawpLeg(0);
    d->plan.setMawpLeg(1);
    d->plan.leg[1].setLegFlags(fp::NLF_MAP);
    const double phi = 47.0 * gref::kDeg, lambda = 8.0 * gref::kDeg, h = 400.0;
    const double e2 = 0.00669437999014, n = gref::kA / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
    const double up[3] = {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
    const double thr[3] = {(n + h) * up[0], (n + h) * up[1], (n * (1 - e2) + h) * up[2]};
    fp::ApprBlock a = d->plan.appr();
    a.level = 3;
    a.vertValid = 1;
    a.tch = 15.0;
    a.levelPlane = {up[0], up[1], up[2], -(thr[0] * up[0] + thr[1] * up[1] + thr[2] * up[2])};
    d->plan.setAppr(a);
    d->fix.lat = gref::Semis(47.0);
    d->fix.lon = gref::Semis(8.0);
    d->seqMode = nav::SEQ_SUSP;
    d->guidance.setU32(nav::GuidanceData::kLateralValid, 0);  // the leg is finished, not sequenced
  }
  void above(float metres) { d->fix.height = 400.0f + metres; }
  std::unique_ptr<NavexeData> d;
};

TEST_F(NavexeMissedApproach, SequencingResumesBelow305MetresAboveTheCrossingHeight) {
  above(319.0f);
  EXPECT_TRUE(nav::MissedApproachResumes(*d)) << "319 m: 1 m below 15 + 305";
  above(321.0f);
  EXPECT_FALSE(nav::MissedApproachResumes(*d)) << "321 m";
  // Low, but not where the rule applies.
  above(50.0f);
  struct Case {
    const char* name;
    void (*change)(NavexeData&);
  };
  const Case cases[] = {
      {"automatic sequencing", [](NavexeData& x) { x.seqMode = nav::SEQ_AUTO; }},
      {"the leg not finished", [](NavexeData& x) { x.guidance.setU32(nav::GuidanceData::kLateralValid, 1); }},
      {"not the missed approach point", [](NavexeData& x) { x.plan.leg[1].setLegFlags(0); }},
      {"an ILS approach", [](NavexeData& x) { x.plan.setApprType(2); }},
      {"no vertical data", [](NavexeData& x) {
         fp::ApprBlock a = x.plan.appr();
         a.vertValid = 0;
         x.plan.setAppr(a);
       }},
      {"the approach not available", [](NavexeData& x) { x.apprUnavailable = 1; }},
      {"no fix", [](NavexeData& x) { x.fix.valid = 0; }},
  };
  EXPECT_TRUE(nav::MissedApproachResumes(*d));
  for (const Case& c : cases) {
    NavexeData& x = *d;
    const auto saved = std::make_unique<NavexeData>(x);
    c.change(x);
    EXPECT_FALSE(nav::MissedApproachResumes(x)) << c.name;
    x = *saved;
  }
  // Suspended by guidance (mode 2) the rule applies as with the SUSP key.
  d->seqMode = nav::SEQ_GUIDANCE;
  EXPECT_TRUE(nav::MissedApproachResumes(*d));
}

// The re-enable notice goes to guidance in automatic sequencing within 60 s of the final
// approach fix, until guidance has answered it once.
TEST(NavexeApproachReenable, ItIsDueWithinAMinuteOfTheFixUntilAnswered) {
  auto d = withPlan(3, 1);
  struct Case {
    uint32_t mode, seconds, seen;
    bool due;
  };
  for (const Case& c : {Case{nav::SEQ_AUTO, 60, 0, true}, Case{nav::SEQ_AUTO, 61, 0, false},
                        Case{nav::SEQ_AUTO, 0, 1, false}, Case{nav::SEQ_NOT_ALIGNED, 30, 0, false}}) {
    d->seqMode = c.mode;
    d->guidance.setU32(nav::GuidanceData::kTimeToGo, c.seconds);
    d->apprUnavailableSeen = c.seen;
    EXPECT_EQ(nav::ApproachReenableDue(*d), c.due) << c.mode << " " << c.seconds << " " << c.seen;
  }
}
