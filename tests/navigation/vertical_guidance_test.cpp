// Vertical guidance on a glide path and the approach integrity checks, on a final approach laid
// out at a runway threshold: the aircraft is placed on the extended final course at a known
// height above or below the 3-degree path, and the deviation, the full scale and the flag of the
// indicator are checked against the geometry worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "database/geometry.h"
#include "geodesic_ref.h"
#include "navigation/vertical_guidance.h"

namespace {

using G = nav::GuidanceData;
using gref::Pos;

constexpr double kPathDeg = 3.0, kTch = 15.0, kThrHeight = 470.0, kCourse = 138.0;
constexpr double kThrLat = 47.48308, kThrLon = 8.53472;
constexpr double kEarthRadius = 6371000.0;
const double kTan = std::tan(kPathDeg * gref::kDeg);

class VerticalGuidanceTest : public ::testing::Test {
 public:
  void SetUp() override {
    gps = rt::GpsData{};
    g = nav::GuidanceData{};
    s = nav::VertGuidanceState{};
    waas = 1;
    unusable = 0;
    plan = std::make_unique<fp::NavPlan>();
    plan->setApprType(1);
    plan->setLength(6);
    plan->setFawpLeg(2);
    plan->setMawpLeg(3);
    plan->setActiveLeg(3);  // past the final approach fix
    fp::ApprBlock a;
    a.level = 3;  // LPV
    a.hal = 40;
    a.val = 50;
    a.vertValid = 1;
    a.pathAngle = kPathDeg * gref::kDeg;
    a.finalCourse = static_cast<uint16_t>(kCourse * 10);
    a.fafAltitude = 4500;
    const Pos thr = gref::At(kThrLat, kThrLon);
    db::GeoPlane planeA;
    db::CalcApprPlanesCrs(thr.lat, thr.lon, kThrHeight, kCourse * gref::kDeg, kTch, a.pathAngle, &a.refPoint, &a.coursePlane,
                          &a.gpip, &a.levelPlane, &planeA, &a.gpipPlane);
    const Pos ref = gref::Dir(kThrLat, kThrLon, kCourse, 3048.0 / 1852.0);
    a.refLat = ref.lat, a.refLon = ref.lon;
    a.thrLat = thr.lat, a.thrLon = thr.lon;
    plan->setAppr(a);
    gps.setU8(rt::GpsData::kIntegrityPhase, 8);
    gps.setU32(rt::GpsData::kHplValid, 1);
    gps.setU32(rt::GpsData::kVplValid, 1);
    gps.setU32(rt::GpsData::kHpl, 50);  // half-metres: 25 m
    gps.setU32(rt::GpsData::kVpl, 70);  // 35 m
    gps.setF32(rt::GpsData::kHeightFt, 3000.0f);
    placeAt(5.0, 100.0);
  }
  // The aircraft `nm` before the glide path's intercept point on the final course, `above`
  // metres above the path (the path is straight: the earth falls away below it).
  void placeAt(double nm, double above) {
    const double toGpip = kTch / kTan / 1852.0;  // the GPIP lies past the threshold
    const Pos p = gref::Dir(gref::Dir(kThrLat, kThrLon, kCourse, toGpip), kCourse + 180.0, nm);
    const double d = nm * 1852.0;
    fix.lat = p.lat, fix.lon = p.lon;
    fix.valid = 1;
    fix.height = static_cast<float>(kThrHeight + d * kTan + above + d * d / (2 * kEarthRadius));
    g.setF32(G::kRwyDist, static_cast<float>(nm - toGpip));
  }
  void run() {
    const nav::VertInputs in{&fix, &gps, plan.get(), waas, unusable};
    nav::VerticalGuidance(s, in, g);
  }
  uint32_t valid() const { return g.u32(G::kVertDevValid); }

  std::unique_ptr<fp::NavPlan> plan;
  rt::GpsData gps{};
  nav::NavFix fix{};
  nav::GuidanceData g{};
  nav::VertGuidanceState s;
  uint8_t waas = 1;
  uint32_t unusable = 0;
};

TEST_F(VerticalGuidanceTest, TheDeviationIsTheDistanceFromThePathAndTheFullScaleAQuarterOfItsAngle) {
  run();
  EXPECT_EQ(valid(), 1u);
  EXPECT_NEAR(g.f32(G::kVertDev), 100.0 * std::cos(kPathDeg * gref::kDeg), 1.5);
  // tan(0.75 degree) of the range from the intercept point.
  EXPECT_NEAR(g.f32(G::kVertFullScale), std::tan(0.75 * gref::kDeg) * 5.0 * 1852.0 / std::cos(kPathDeg * gref::kDeg), 1.0);
  placeAt(3.0, -40.0);
  run();
  EXPECT_EQ(valid(), 1u);
  EXPECT_NEAR(g.f32(G::kVertDev), -40.0 * std::cos(kPathDeg * gref::kDeg), 1.5);
}

TEST_F(VerticalGuidanceTest, TheFullScaleKeepsBetweenItsFloorAnd150Metres) {
  placeAt(0.5, 0.0);  // 12 m: the LPV floor
  run();
  EXPECT_FLOAT_EQ(g.f32(G::kVertFullScale), 15.0f);
  fp::ApprBlock a = plan->appr();
  a.level = 2;
  plan->setAppr(a);
  run();
  EXPECT_FLOAT_EQ(g.f32(G::kVertFullScale), 45.0f);
  placeAt(12.0, 0.0);  // 291 m
  run();
  EXPECT_FLOAT_EQ(g.f32(G::kVertFullScale), 150.0f);
  EXPECT_EQ(valid(), 1u);
}

TEST_F(VerticalGuidanceTest, ProtectionLevelsInHalfMetresAreComparedWithTheLimitsInMetres) {
  // 70 half-metres is 35 m, within the 50 m vertical limit.
  run();
  EXPECT_EQ(valid(), 1u);
  // 102 half-metres, 51 m: flagged, full down, and past the final approach fix it stays so.
  gps.setU32(rt::GpsData::kVpl, 102);
  run();
  EXPECT_EQ(valid(), 0u);
  EXPECT_FLOAT_EQ(g.f32(G::kVertDev), -150.0f);
  EXPECT_EQ(s.latch, 1u);
  gps.setU32(rt::GpsData::kVpl, 70);
  run();
  EXPECT_EQ(valid(), 0u);
  // An early exit (the runway out of range) lets go of it.
  g.setF32(G::kRwyDist, 31.0f);
  run();
  EXPECT_EQ(s.latch, 0u);
  placeAt(5.0, 0.0);
  run();
  EXPECT_EQ(valid(), 1u);
  // The horizontal level likewise: 82 half-metres is 41 m, above the 40 m limit.
  gps.setU32(rt::GpsData::kHpl, 82);
  run();
  EXPECT_EQ(valid(), 0u);
}

TEST_F(VerticalGuidanceTest, EachConditionFlagsTheIndicator) {
  struct Case {
    const char* what;
    void (*change)(VerticalGuidanceTest&);
  };
  const Case cases[] = {
      {"runway 31.0 NM away", [](VerticalGuidanceTest& t) { t.g.setF32(G::kRwyDist, 31.0f); }},
      {"no approach vertical path", [](VerticalGuidanceTest& t) {
         fp::ApprBlock a = t.plan->appr();
         a.vertValid = 0;
         t.plan->setAppr(a);
       }},
      {"augmentation not to be used", [](VerticalGuidanceTest& t) { t.waas = 0; }},
      {"no valid position", [](VerticalGuidanceTest& t) { t.fix.valid = 0; }},
      {"provider not allowed", [](VerticalGuidanceTest& t) {
         fp::ApprBlock a = t.plan->appr();
         a.dataBlockPresent = 1;
         a.dataBlock[0] = 0x30;
         t.plan->setAppr(a);
       }},
      {"solution below phase 7", [](VerticalGuidanceTest& t) { t.gps.setU8(rt::GpsData::kIntegrityPhase, 6); }},
      {"GPS not usable", [](VerticalGuidanceTest& t) { t.unusable = 1; }},
      {"dead reckoning", [](VerticalGuidanceTest& t) { t.gps.setU32(rt::GpsData::kMode, 1); }},
      {"position error", [](VerticalGuidanceTest& t) { t.gps.setU32(rt::GpsData::kIntegrityAlert, 1); }},
      {"off the final course", [](VerticalGuidanceTest& t) {
         const Pos p = gref::Dir(gref::Deg(t.fix.lat), gref::Deg(t.fix.lon), kCourse + 90.0, 6.0);  // 40 degrees off
         t.fix.lat = p.lat, t.fix.lon = p.lon;
       }},
      {"past the intercept point", [](VerticalGuidanceTest& t) { t.placeAt(-0.3, 0.0); }},
  };
  for (const Case& c : cases) {
    SetUp();
    run();
    ASSERT_EQ(valid(), 1u) << c.what;
    c.change(*this);
    run();
    EXPECT_EQ(valid(), 0u) << c.what;
  }
  // A runway 30.9 NM away still passes the range test.
  SetUp();
  g.setF32(G::kRwyDist, 30.9f);
  run();
  EXPECT_EQ(valid(), 1u);
}

TEST_F(VerticalGuidanceTest, OnTheFirstMissedLegWithoutAGoodSolutionTheNeedleGoesFullDown) {
  plan->setActiveLeg(4);
  gps.setU8(rt::GpsData::kIntegrityPhase, 5);
  run();
  EXPECT_EQ(valid(), 0u);
  EXPECT_FLOAT_EQ(g.f32(G::kVertDev), -g.f32(G::kVertFullScale));
}

TEST_F(VerticalGuidanceTest, ANumberlessGeometryFlagsTheIndicatorWithFiniteValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    void (*change)(VerticalGuidanceTest&, double);
  };
  const Case cases[] = {
      {"height not a number", [](VerticalGuidanceTest& t, double n) { t.fix.height = static_cast<float>(n); }},
      {"infinite height", [](VerticalGuidanceTest& t, double) { t.fix.height = INFINITY; }},
      {"path angle not a number", [](VerticalGuidanceTest& t, double n) {
         fp::ApprBlock a = t.plan->appr();
         a.pathAngle = n;
         t.plan->setAppr(a);
       }},
      {"level plane of zero length", [](VerticalGuidanceTest& t, double) {
         fp::ApprBlock a = t.plan->appr();
         a.levelPlane = db::GeoPlane{};
         a.gpip = db::EcefVec{std::numeric_limits<double>::quiet_NaN(), 0, 0};
         t.plan->setAppr(a);
       }},
      {"intercept plane not a number", [](VerticalGuidanceTest& t, double n) {
         fp::ApprBlock a = t.plan->appr();
         a.gpipPlane = db::GeoPlane{n, n, n, n};
         t.plan->setAppr(a);
       }},
      {"runway distance not a number", [](VerticalGuidanceTest& t, double n) { t.g.setF32(G::kRwyDist, static_cast<float>(n)); }},
      {"height above the ellipsoid in feet not a number, before the fix",
       [](VerticalGuidanceTest& t, double n) {
         t.plan->setActiveLeg(2);
         t.gps.setF32(rt::GpsData::kHeightFt, static_cast<float>(n));
       }},
  };
  for (const Case& c : cases) {
    SetUp();
    c.change(*this, nan);
    run();
    EXPECT_EQ(valid(), 0u) << c.what;
    EXPECT_TRUE(std::isfinite(g.f32(G::kVertDev))) << c.what;
    EXPECT_TRUE(std::isfinite(g.f32(G::kVertFullScale))) << c.what;
  }
  // The aircraft at the path's origin itself: no range, no angle.
  SetUp();
  const fp::ApprBlock a = plan->appr();
  int32_t lat = 0, lon = 0;
  float h = 0;
  db::EcefToLatLon(a.gpip, &lat, &lon, &h);
  fix.lat = lat, fix.lon = lon, fix.height = h;
  run();
  EXPECT_TRUE(std::isfinite(g.f32(G::kVertDev)));
  EXPECT_TRUE(std::isfinite(g.f32(G::kVertFullScale)));
}

TEST(ProtectionLevelHistory, TheIntegrityQueryLooksAtTheLargestOf150Fixes) {
  nav::VertGuidanceState s;
  fp::ApprBlock a;
  a.hal = 40;
  a.val = 50;
  rt::GpsData gps{};
  gps.setU32(rt::GpsData::kHplValid, 1);
  gps.setU32(rt::GpsData::kVplValid, 1);
  gps.setU32(rt::GpsData::kHpl, 50);
  gps.setU32(rt::GpsData::kVpl, 70);
  // Until 150 fixes are recorded the unwritten entries count as exceeded.
  for (int i = 0; i < 149; ++i) nav::ProtectionLevelRecord(s, gps);
  EXPECT_EQ(nav::IntegrityQuery(s, a, 0), 1u);
  nav::ProtectionLevelRecord(s, gps);
  EXPECT_EQ(nav::IntegrityQuery(s, a, 0), 0u);
  EXPECT_EQ(nav::IntegrityQuery(s, a, 1), 1u);  // the executive holds the approach unavailable
  // One fix without a valid vertical level stands for 150 fixes.
  gps.setU32(rt::GpsData::kVplValid, 0);
  nav::ProtectionLevelRecord(s, gps);
  gps.setU32(rt::GpsData::kVplValid, 1);
  for (int i = 0; i < 149; ++i) nav::ProtectionLevelRecord(s, gps);
  EXPECT_EQ(nav::IntegrityQuery(s, a, 0), 1u);
  nav::ProtectionLevelRecord(s, gps);
  EXPECT_EQ(nav::IntegrityQuery(s, a, 0), 0u);
}

}  // namespace
