// The navigation executive's decisions on a prepared state: the CDI full scale and its ramps, the
// end of flight, the leg pair at the end of the leg table, and the end point of a climb leg.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "geodesic_ref.h"
#include "navigation/guidance_data.h"
#include "navigation/leg_paths.h"
#include "navigation/p_navexe.h"
#include "navigation/path_types.h"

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
TEST(NavexeCdiScale, TheVerticalRuleBetweenTheFixes) {
  struct Case {
    const char* what;
    double northOfA;  // nm
    double height;    // m above the threshold's level
    double expected;  // nm, worked out by hand: tan 3 deg = 0.0524078
    uint32_t angular;
  };
  const double t3 = 0.05240777928304121;
  const Case cases[] = {
      // sqrt(3^2 + (1000 / 1852)^2) = 3.04821 nm
      {"3 nm out, 1000 m up", 3.0, 1000.0, t3 * 3.048206, 1},
      // 0.52 from 10 nm out is held to the 0.3 of the final approach fix
      {"10 nm out, 1000 m up", 10.0, 1000.0, 0.3, 1},
      // sqrt(0.5^2 + (400 / 1852)^2) = 0.544658 nm: 0.0285 below the 100 m width (0.0539957)
      {"0.5 nm out, 400 m up", 0.5, 400.0, 100.0 / 1852.0, 1},
      // 310 m is not above 15 + 305 m
      {"3 nm out, 310 m up", 3.0, 310.0, 0.3, 0},
  };
  for (const Case& c : cases) {
    auto d = withPlan(3, 1, fp::PH_FNL);
    d->plan.setApprType(1);
    d->plan.setFawpLeg(0);
    d->plan.setMawpLeg(1);
    d->flightMode = nav::FM_APPROACH_VERT;
    fp::ApprBlock a = d->plan.appr();
    a.level = 3;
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
    const gref::Pos at = gref::Dir(gref::Deg(aPos.lat), gref::Deg(aPos.lon), 0.0, c.northOfA);
    d->fix.lat = at.lat;
    d->fix.lon = at.lon;
    // The height over the threshold's level plane: the level plane falls away below the earth's
    // surface by d^2 / 2R over the distance from the threshold.
    const double fromThr = (c.northOfA - 2.0) * 1852.0;
    d->fix.height = static_cast<float>(c.height - fromThr * fromThr / (2 * 6371000.0));
    d->cdiScale = 1.0f;
    nav::CdiScaleUpdate(*d);
    EXPECT_NEAR(d->cdiScale, c.expected, 2e-4) << c.what;
    EXPECT_EQ(d->cdiAngular, c.angular) << c.what;
    EXPECT_EQ(d->cdiRamping, 0u) << c.what;
  }
}
