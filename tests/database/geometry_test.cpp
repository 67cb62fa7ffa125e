#include "database/geometry.h"
#include "runtime/cursor_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "database/geodesy.h"

namespace {

using namespace db;

int32_t semis(double degrees) { return static_cast<int32_t>(std::llround(degrees * kSemicirclesPerDeg)); }

TEST(GeoEcef, OriginAxisAndRoundTrip) {
  EcefVec v;
  LatLonToEcef(0, 0, 0.0f, &v);
  EXPECT_DOUBLE_EQ(v.x, 6378137.0);
  EXPECT_DOUBLE_EQ(v.y, 0.0);
  EXPECT_DOUBLE_EQ(v.z, 0.0);
  int32_t lat = 1, lon = 1;
  float h = 1;
  EcefToLatLon(v, &lat, &lon, &h);
  EXPECT_EQ(lat, 0);
  EXPECT_EQ(lon, 0);
  EXPECT_NEAR(h, 0.0f, 1e-6);

  EcefToLatLon(EcefVec{0, 0, 6356752.31424518 + 100}, &lat, &lon, &h);
  EXPECT_EQ(lat, 1 << 30);
  EXPECT_EQ(lon, 0);
  EXPECT_NEAR(h, 100.0f, 1e-3);
  EcefToLatLon(EcefVec{0, 0, 0}, &lat, &lon, &h);
  EXPECT_EQ(lat, 0);
  EXPECT_EQ(h, 0.0f);

  // 45 N 120 W at 1000 m (GeographicLib CartConvert: -2259148.992815, -3912960.837424,
  // 4488055.515647); -120 degrees is a few millimetres off in Semicircles.
  LatLonToEcef(semis(45), semis(-120), 1000.0f, &v);
  EXPECT_NEAR(v.x, -2259148.992815, 5e-3);
  EXPECT_NEAR(v.y, -3912960.837424, 5e-3);
  EXPECT_NEAR(v.z, 4488055.515647, 5e-3);
  EcefToLatLon(v, &lat, &lon, &h);
  EXPECT_NEAR(lat, semis(45), 2);
  EXPECT_NEAR(lon, semis(-120), 2);
  EXPECT_NEAR(h, 1000.0f, 0.01);
}

TEST(GeoEcef, TheAntimeridianDoesNotOverflow) {
  int32_t lat = 1, lon = 1;
  float h = 0;
  EcefToLatLon(EcefVec{-6378137.0, 0.0, 0.0}, &lat, &lon, &h);
  EXPECT_EQ(lat, 0);
  EXPECT_EQ(lon, INT32_MIN);  // 180 degrees
  EXPECT_NEAR(h, 0.0f, 1e-3);
}

TEST(GeoGeoid, TableNodesEdgesAndTheModelBetweenThem) {
  // Whole-degree nodes are the table (EGM96: 17.16 m at 0/0, 13.61 m at the north pole, -29.53 m
  // at the south pole).
  EXPECT_NEAR(GetGeoidHeight(0, 0), 17.16, 1e-9);
  EXPECT_NEAR(GetGeoidHeight(semis(90), semis(45)), 13.61, 1e-6);  // rows 0 and 1, at row 0
  EXPECT_NEAR(GetGeoidHeight(semis(-90), semis(-100)), -29.53, 1e-6);
  EXPECT_EQ(GeoidGrid[0][0], 1361);
  EXPECT_EQ(GeoidGrid[90][0], 1716);
  EXPECT_EQ(GeoidGrid[180][359], -2953);
  // Longitude -0.5 reads columns 359 and 0.
  EXPECT_NEAR(GetGeoidHeight(semis(10), semis(-0.5)), (GeoidGrid[80][359] + GeoidGrid[80][0]) / 200.0, 1e-6);
  // Just below the north pole, between rows 0 and 1.
  EXPECT_NEAR(GetGeoidHeight(semis(89.5), 0), (GeoidGrid[0][0] + GeoidGrid[1][0]) / 200.0, 1e-6);

  // Between the nodes, the model's own 15-minute grid (egm96_15.gtx of proj-data 9.1.1).
  struct Point {
    double lat, lon, metres;
  };
  constexpr Point kModel[] = {
      {47.25, 8.5, 47.3724},    {40.75, -74.0, -32.6791},   {-33.75, 151.25, 22.8865},
      {4.75, 78.75, -106.9911}, {51.5, -0.25, 46.0965},
      {10, -0.5, 23.9920},      {64.25, -21.75, 66.5326},
  };
  for (const Point& p : kModel) EXPECT_NEAR(GetGeoidHeight(semis(p.lat), semis(p.lon)), p.metres, 1.5) << p.lat << " " << p.lon;
}

TEST(GeoPlanes, LevelPlaneDistanceAndApproachGeometry) {
  EcefVec p;
  GeoPlane level;
  LocalLevelPlane(GeoPoint{0, 0, 0.0f}, &p, &level);
  EXPECT_DOUBLE_EQ(DistToPlane(EcefVec{6378137.0 + 50, 0, 0}, level), 50.0);
  EXPECT_DOUBLE_EQ(DistToPlane(EcefVec{6378137.0 - 20, 123, -45}, level), -20.0);
  EXPECT_DOUBLE_EQ(EcefDistance(EcefVec{1, 2, 3}, EcefVec{4, 6, 3}), 5.0);

  // Final course east from a threshold at 0/0, 50 ft crossing height, 3 degree path.
  const double angle = 3 * kDegToRad;
  EcefVec a, b;
  GeoPlane course, lvl, planeA, planeB;
  CalcApprPlanesCrs(0, 0, 0.0, kPi / 2, 15.24, angle, &a, &course, &b, &lvl, &planeA, &planeB);
  EXPECT_NEAR(a.x, 6378137.0, 1e-6);
  EXPECT_NEAR(a.y, 3048.0, 1e-6);
  EXPECT_NEAR(a.z, 0.0, 1e-6);
  EXPECT_NEAR(b.y, 15.24 / std::tan(angle), 1e-6);
  EXPECT_NEAR(DistToPlane(a, planeA), 0.0, 1e-6);
  EXPECT_NEAR(DistToPlane(p, planeA), 3048.0, 1e-6);  // the threshold lies before plane A
  EXPECT_NEAR(DistToPlane(b, planeB), 0.0, 1e-6);
  EXPECT_NEAR(DistToPlane(a, course), 0.0, 1e-6);     // A is on the course
  EXPECT_NEAR(DistToPlane(EcefVec{6378137.0, 0, -100}, course), 100.0, 1e-6);  // right of it
  EXPECT_NEAR(DistToPlane(p, lvl), 0.0, 1e-6);

  // From two points: 2 nm east of a threshold at 47 N; the course is the ellipsoid's and point A
  // lies 2 nm + 305 m out, in the level plane and on the course plane.
  const int32_t thrLat = semis(47), thrLon = semis(8);
  double lat2 = 0, lon2 = 0, back = 0;
  GeoDirect(47, 8, 2 * kArcPerNm, kPi / 2, &back, &lat2, &lon2);
  float finalCourse = 0;
  CalcApprPlanesPts(thrLat, thrLon, 400.0, semis(lat2), semis(lon2), 15.24, angle, &finalCourse, &a, &course, &b,
                    &lvl, &planeA, &planeB);
  EXPECT_NEAR(finalCourse, kPi / 2, 1e-5);
  EcefVec thr;
  LatLonToEcef(thrLat, thrLon, 400.0f, &thr);
  EXPECT_NEAR(EcefDistance(thr, a), 2 * 1852.0 + 305.0, 0.5);
  EXPECT_NEAR(DistToPlane(a, lvl), 0.0, 1e-6);
  EXPECT_NEAR(DistToPlane(a, course), 0.0, 1e-6);
}

TEST(GeoGlidePath, DeviationAboveBelowAndOnThePath) {
  EcefVec origin;
  GeoPlane level;
  LocalLevelPlane(GeoPoint{semis(40), semis(-105), 1600.0f}, &origin, &level);
  // Horizontal direction north at the origin and the up direction (the plane's normal).
  const double phi = 40 * kDegToRad, lam = -105 * kDegToRad;
  const EcefVec north{-std::sin(phi) * std::cos(lam), -std::sin(phi) * std::sin(lam), std::cos(phi)};
  const EcefVec up{level.nx, level.ny, level.nz};
  const double angle = 3 * kDegToRad, range = 9000.0;
  auto at = [&](double gamma, double r) {
    return EcefVec{origin.x + r * (std::cos(gamma) * north.x + std::sin(gamma) * up.x),
                   origin.y + r * (std::cos(gamma) * north.y + std::sin(gamma) * up.y),
                   origin.z + r * (std::cos(gamma) * north.z + std::sin(gamma) * up.z)};
  };
  float dev = 1, full = 0;
  CalcGlidePathDev(at(angle, range), angle, origin, level, &dev, &full);
  EXPECT_NEAR(dev, 0.0f, 1e-3);
  EXPECT_NEAR(full, std::tan(angle / 4) * range, 1e-3);
  CalcGlidePathDev(at(angle + 0.5 * kDegToRad, range), angle, origin, level, &dev, &full);
  EXPECT_NEAR(dev, std::sin(0.5 * kDegToRad) * range, 1e-2);  // above: positive
  CalcGlidePathDev(at(angle - 0.5 * kDegToRad, range), angle, origin, level, &dev, &full);
  EXPECT_NEAR(dev, -std::sin(0.5 * kDegToRad) * range, 1e-2);
  CalcGlidePathDev(origin, angle, origin, level, &dev, &full);  // at the origin: no NaN
  EXPECT_EQ(dev, 0.0f);
}

TEST(GeoWind, TriangleInEachMode) {
  // Heading 0 at 100 kt with a wind from the west at 20 kt: track 11.31 degrees at 101 kt.
  float dirA = 0, dirB = 0, dirC = 270;
  int32_t magA = 0, magB = 100, magC = 20;
  SolveWindTriangle(&dirA, &magA, &dirB, &magB, &dirC, &magC, 0);
  EXPECT_NEAR(dirA, 11.31f, 0.01f);
  EXPECT_EQ(magA, 101);

  // Back from the track and the wind: the heading vector (magnitudes truncate).
  float b2 = -1;
  int32_t mb2 = 0;
  SolveWindTriangle(&dirA, &magA, &b2, &mb2, &dirC, &magC, 1);
  EXPECT_NEAR(std::fmod(b2 + 180.0f, 360.0f) - 180.0f, 0.0f, 0.2f);
  EXPECT_NEAR(mb2, 99, 1);

  // The wind from track and heading: from the west at about 20.
  float c2 = 0;
  int32_t mc2 = 0;
  dirA = 11.31f;
  magA = 102;
  SolveWindTriangle(&dirA, &magA, &dirB, &magB, &c2, &mc2, 2);
  EXPECT_NEAR(c2, 270.0f, 0.5f);
  EXPECT_NEAR(mc2, 20, 1);

  // Calm: track equals heading; the wind comes out as 180 degrees, magnitude 0.
  dirA = 45;
  magA = 120;
  dirB = 45;
  magB = 120;
  SolveWindTriangle(&dirA, &magA, &dirB, &magB, &c2, &mc2, 2);
  EXPECT_EQ(mc2, 0);
  EXPECT_EQ(c2, 180.0f);
}

TEST(GeoVertSpeed, KalmanGainAndTheThreeSigmaGate) {
  // Expected values of the filter's first step from a zero state, in doubles.
  auto firstRate = [](double residual, double dt, double q) {
    const double p11 = q * std::pow(dt, 4) / 4, p12 = q * std::pow(dt, 3) / 2;
    return p12 / (p11 + 36.0) * residual;
  };
  VertSpeedFilterReset();
  // A 10 ft residual is within three sigma (S is about 36): the normal process noise.
  EXPECT_NEAR(FilterVertSpeed(10.0f, 0.2f), firstRate(10.0, 0.2, 2.5921), 1e-6);
  VertSpeedFilterReset();
  // A 100 ft residual is a three-sigma miss: the larger process noise for that call.
  EXPECT_NEAR(FilterVertSpeed(100.0f, 0.2f), firstRate(100.0, 0.2, 64.8025), 1e-5);
  const VertSpeedFilterState s = VertSpeedFilter();
  // The next call is back to the normal noise.
  auto nextP22 = [&](double q, double dt) {
    const double p12 = s.p12 + dt * s.p22 + q * dt * dt * dt / 2, p22 = s.p22 + q * dt * dt;
    const double p11 = s.p11 + 2 * dt * s.p12 + dt * dt * s.p22 + q * std::pow(dt, 4) / 4;
    return p22 - p12 / (p11 + 36.0) * p12;
  };
  FilterVertSpeed(s.altitude + s.rate * 0.2f, 0.2f);  // no residual
  EXPECT_NEAR(VertSpeedFilter().p22, nextP22(2.5921, 0.2), 1e-4);
  EXPECT_GT(std::fabs(nextP22(64.8025, 0.2) - nextP22(2.5921, 0.2)), 1.0);
  EXPECT_NEAR(VertSpeedFilter().rate, s.rate, 1e-6f);

  // A steady climb of 10 ft/s is followed.
  VertSpeedFilterReset();
  float rate = 0;
  for (int i = 1; i <= 600; ++i) rate = FilterVertSpeed(2.0f * i, 0.2f);
  EXPECT_NEAR(rate, 10.0f, 0.05f);
  VertSpeedFilterReset();
}

TEST(GeoCalendar, DaysInMonthAndClamp) {
  struct Case {
    int month, year, days;
  };
  constexpr Case kCases[] = {{2, 2000, 29}, {2, 1900, 28}, {2, 2004, 29}, {2, 2023, 28}, {1, 2023, 31},
                             {4, 2023, 30}, {6, 2024, 30}, {9, 2024, 30}, {11, 2024, 30}, {12, 2024, 31}};
  for (const Case& c : kCases) {
    uint8_t days = 0;
    GetDaysInMonth(0, 0, c.month, c.year, &days);
    EXPECT_EQ(days, c.days) << c.month << "/" << c.year;
  }
  uint8_t day = 31;
  ClampDayOfMonth(&day, 2, 2001);
  EXPECT_EQ(day, 28);
  day = 31;
  ClampDayOfMonth(&day, 2, 2024);
  EXPECT_EQ(day, 29);
  day = 15;
  ClampDayOfMonth(&day, 4, 2024);
  EXPECT_EQ(day, 15);
}

// Knob stepping of wrapping value fields: key, steps and count as the pages pass them.
TEST(GeoCalendar, CursorStepWrapStepsByKeyAndWraps) {
  struct Case {
    uint8_t value;
    uint32_t key;
    uint8_t stepA, stepB, count, expected;
  };
  constexpr Case kCases[] = {
      {0, 149, 1, 5, 12, 11},   // back past 0
      {23, 152, 1, 3, 24, 2},   // forward past the end by step B
      {5, 150, 1, 10, 60, 6},   {5, 151, 1, 10, 60, 55}, {59, 150, 1, 10, 60, 0},
      {3, 28, 1, 10, 60, 3},    // not a knob key
      {7, 149, 1, 1, 0, 7},     // no count: unchanged rather than a division by zero
      {2, 151, 1, 30, 24, 20},  // a step larger than the count wraps whole turns: 2 - 30 = -28 = 20
      {250, 150, 10, 1, 255, 5},
  };
  for (const Case& c : kCases) {
    uint8_t v = c.value;
    rt::CursorStepWrap(0, 0, &v, static_cast<int>(c.key), c.stepA, c.stepB, c.count);
    EXPECT_EQ(v, c.expected) << int(c.value) << " key " << c.key << " count " << int(c.count);
  }
}

}  // namespace
