#include "database/geodesy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>

#include "../support/geodesic_reference.h"

namespace {

using namespace db;

constexpr double kMetresPerNm = 1852.0;

int32_t semis(double degrees) { return static_cast<int32_t>(std::llround(degrees * kSemicirclesPerDeg)); }
double courseDeg(double radians) { return radians * kRadToDeg; }

TEST(GeoAngles, AtanFullAngleDiffAndWrap) {
  EXPECT_DOUBLE_EQ(AtanFull(-1, 0), 3 * kPi / 2);
  EXPECT_DOUBLE_EQ(AtanFull(1, 0), kPi / 2);
  EXPECT_DOUBLE_EQ(AtanFull(0, -1), kPi);
  EXPECT_DOUBLE_EQ(AtanFull(-1, 1), 7 * kPi / 4);
  EXPECT_DOUBLE_EQ(AtanFull(1, 1), kPi / 4);
  EXPECT_DOUBLE_EQ(AngleDiff180(350, 10), -20);
  EXPECT_DOUBLE_EQ(AngleDiff180(10, 350), 20);
  EXPECT_DOUBLE_EQ(AngleDiff180(180, 0), 180);
  double a = 1.5 * kPi;
  WrapPi(&a);
  EXPECT_DOUBLE_EQ(a, -0.5 * kPi);
  a = -1.5 * kPi;
  WrapPi(&a);
  EXPECT_DOUBLE_EQ(a, 0.5 * kPi);
}

// Geodesics on WGS-84 computed with GeographicLib 2.1.2 (GeodSolve -i, Debian package
// geographiclib-tools): distance in metres, initial azimuth in degrees.
struct Geodesic {
  const char* name;
  double lat1, lon1, lat2, lon2, metres, azimuth;
};
constexpr Geodesic kGeodesics[] = {
    {"London Heathrow - New York JFK", 51.4700, -0.4543, 40.6413, -73.7781, 5554908.790548, 287.98282905558},
    {"Los Angeles - Sydney", 33.9425, -118.4081, -33.9461, 151.1772, 12050688.505030, 241.16377441906},
    {"Paris CDG - Tokyo Haneda", 49.0097, 2.5479, 35.5494, 139.7798, 9731023.106100, 33.53945916271},
    {"Sydney - Auckland", -33.9461, 151.1772, -37.0082, 174.7850, 2163561.806100, 105.80142763401},
    {"one degree on the equator", 0, 0, 0, 1, 111319.490793, 90.0},
    {"ten nautical miles at 45 N", 45, 7, 45.1, 7.1, 13622.221330, 35.29615446712},
    {"along a meridian", 45, 7, 45.2, 7, 22226.746333, 0.0},
};

TEST(GeoEllipsoid, KnownGeodesicsToTheMetre) {
  for (const Geodesic& g : kGeodesics) {
    SCOPED_TRACE(g.name);
    double d = 0, c = 0;
    DistBrgWgs(g.lat1, g.lon1, g.lat2, g.lon2, &d, &c);
    EXPECT_NEAR(d * kMetresPerNm, g.metres, 0.5);
    EXPECT_NEAR(courseDeg(c), g.azimuth, 1e-4);
    // The Semicircles form gives the same in floats.
    float fd = 0, fc = 0;
    DistBrgEllipsoid(semis(g.lat1), semis(g.lon1), semis(g.lat2), semis(g.lon2), &fd, &fc);
    EXPECT_NEAR(fd * kMetresPerNm, g.metres, 2.0);
    EXPECT_NEAR(courseDeg(fc), g.azimuth, 1e-4);
  }
}

TEST(GeoEllipsoid, PolesAndNearlyAntipodalPointsGiveFiniteResults) {
  double d = 0, c = 0;
  // From the south pole to the northern hemisphere: two legs through the equator (GeodSolve:
  // 14986910.107290 m).
  DistBrgWgs(-90, 0, 45, 30, &d, &c);
  EXPECT_NEAR(d * kMetresPerNm, 14986910.107290, 0.5);
  EXPECT_NEAR(courseDeg(c), 30.0, 1e-9);  // from a pole the course is the meridian
  // Nearly antipodal points do not settle on the auxiliary sphere: the path goes through the
  // pole, a little longer than the geodesic (GeodSolve: 19944127.420750 m), never a hang or NaN.
  DistBrgWgs(0, 0, 0.5, 179.7, &d, &c);
  ASSERT_TRUE(std::isfinite(d));
  EXPECT_GE(d * kMetresPerNm, 19944127.0);
  EXPECT_LT(d * kMetresPerNm, 19944127.0 * 1.001);
  EXPECT_GE(c, 0.0);
  EXPECT_LT(c, kTwoPi);
  // The same point: distance and course 0.
  DistBrgWgs(47.5, 8.5, 47.5, 8.5, &d, &c);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(c, 0.0);
}

TEST(GeoFlat, MatchesTheEllipsoidAtShortRangeAtMidLatitudes) {
  // Within the flat formula's range (0.34 degree) at 45 degrees the two agree to half a percent
  // and a few tenths of a degree (the flat formula's one earth radius against the ellipsoid's two).
  const double pairs[][4] = {{45, 7, 45.1, 7.1}, {45, 7, 44.8, 7.3}, {45.2, -120, 45.2, -120.33}, {44.7, 7, 45, 7}};
  for (const auto& p : pairs) {
    double fd = 0, fc = 0, ed = 0, ec = 0;
    DistBrgFlatDeg(p[0], p[1], p[2], p[3], &fd, &fc);
    DistBrgWgs(p[0], p[1], p[2], p[3], &ed, &ec);
    EXPECT_NEAR(fd, ed, ed * 0.005) << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
    EXPECT_NEAR(courseDeg(fc), courseDeg(ec), 0.3);
  }
}

TEST(GeoDistBrg, ChoosesTheFlatFormulaOnlyForNeighbours) {
  float d = 0, c = 0;
  // One degree along the equator: the ellipsoid (60.1 nm); the flat formula would give 60.0.
  DistBrg(0, 0, 0, semis(1.0), &d, &c);
  EXPECT_NEAR(d, 111319.490793 / kMetresPerNm, 0.001);
  EXPECT_NEAR(courseDeg(c), 90.0, 1e-4);
  DistBrgFlat(0, 0, 0, semis(1.0), &d, &c);
  EXPECT_NEAR(d, 60.0, 0.01);

  // 0.0001 degree either side of the 180-degree meridian: the short way, by the flat formula.
  const double across = 2 * 0.0001 * 60.0 * std::cos(10.0 * kDegToRad);
  DistBrg(semis(10), semis(179.9999), semis(10), semis(-179.9999), &d, &c);
  EXPECT_NEAR(d, across, 1e-4);
  EXPECT_NEAR(courseDeg(c), 90.0, 0.01);
  DistBrg(semis(10), semis(-179.9999), semis(10), semis(179.9999), &d, &c);
  EXPECT_NEAR(d, across, 1e-4);
  EXPECT_NEAR(courseDeg(c), 270.0, 0.01);

  // The extremes of the Semicircles range do not overflow the threshold test.
  DistBrg(INT32_MIN / 2, INT32_MIN, INT32_MAX / 2, INT32_MAX, &d, &c);
  EXPECT_TRUE(std::isfinite(d));
  EXPECT_NEAR(d, 10800.0 * 1.0, 20.0);  // pole to pole along a meridian, about 10800 nm
}

// The ellipsoid's answers are kept by their pair of points: pairs that differ in one coordinate
// only, asked in turns and again, each get their own answer (to an independent inverse), the same
// every time.
TEST(GeoDistBrg, PairsAskedAgainGetTheirOwnAnswers) {
  struct Pair {
    double lat1, lon1, lat2, lon2;
  };
  const Pair pairs[] = {
      {46.2, 6.1, 47.4, 8.5}, {46.2, 6.1, 47.4, 8.6}, {46.2, 6.1, 47.5, 8.5},
      {46.2, 6.2, 47.4, 8.5}, {46.3, 6.1, 47.4, 8.5}, {47.4, 8.5, 46.2, 6.1},
  };
  float first[std::size(pairs)][2] = {};
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
      const Pair& p = pairs[i];
      float d = 0, c = 0;
      DistBrg(semis(p.lat1), semis(p.lon1), semis(p.lat2), semis(p.lon2), &d, &c);
      double nm = 0, az = 0;
      testsupport::VincentyInverse(p.lat1, p.lon1, p.lat2, p.lon2, &nm, &az);
      EXPECT_NEAR(d, nm, 0.01) << "pair " << i << " round " << round;
      EXPECT_NEAR(courseDeg(c), az, 0.01) << "pair " << i << " round " << round;
      if (round == 0) {
        first[i][0] = d;
        first[i][1] = c;
      } else {
        EXPECT_EQ(d, first[i][0]) << "pair " << i << " round " << round;
        EXPECT_EQ(c, first[i][1]) << "pair " << i << " round " << round;
      }
    }
  }
}

TEST(GeoDistBrg, RoundedTenthsAndDegrees) {
  uint32_t tenths = 0;
  uint16_t degrees = 0;
  EXPECT_EQ(DistBrgRounded(0, 0, 0, semis(1.0), &tenths, &degrees), 90);
  EXPECT_EQ(tenths, 601u);  // 60.108 nm
  EXPECT_EQ(degrees, 90);
  DistBrgRounded(semis(45), semis(7), semis(45.2), semis(7), &tenths, &degrees);
  EXPECT_EQ(tenths, 120u);  // 12.0 nm due north
  EXPECT_EQ(degrees, 0);
}

// Direct problems computed with GeographicLib 2.1.2 (GeodSolve, WGS-84).
struct Direct {
  double lat1, lon1, azimuth, metres, lat2, lon2, backAzimuth;
};
constexpr Direct kDirect[] = {
    {51.47, -0.4543, 287.98282905558, 5554908.790548, 40.64129999999778, -73.77810000000522, 51.38164785836670},
    {0, 0, 90, 111319.490793, 0, 0.99999999999754, 270},
    {60, 10, 10, 1000, 60.00883926743076, 10.00311280482532, 190.00269588811239},
    {40, -100, 45, 500000, 43.10405507984004, -95.65704936694281, 227.88251372181337},
    {-45, 170, 135, 3000000, -58.99038692344067, -151.64065861857441, 284.12489051688441},
};

TEST(GeoDirect, ReachesThePointOfTheGeodesic) {
  for (const Direct& g : kDirect) {
    SCOPED_TRACE(g.metres);
    double back = 0, lat = 0, lon = 0;
    GeoDirect(g.lat1, g.lon1, g.metres / kMetresPerNm * kArcPerNm, g.azimuth * kDegToRad, &back, &lat, &lon);
    // Within a metre or so (1e-5 degree of latitude is 1.1 m).
    EXPECT_NEAR(lat, g.lat2, 1e-5);
    EXPECT_NEAR(lon, g.lon2, 1e-5 / std::cos(g.lat2 * kDegToRad));
    EXPECT_NEAR(courseDeg(back), g.backAzimuth, 1e-4);
  }
}

TEST(GeoDirect, InvertsTheEllipsoidDistance) {
  // 300 nm out and measured back: the same distance and course.
  for (double course : {0.0, 30.0, 135.0, 200.0, 290.0}) {
    double back = 0, lat = 0, lon = 0, d = 0, c = 0;
    GeoDirect(38.5, -121.5, 300 * kArcPerNm, course * kDegToRad, &back, &lat, &lon);
    DistBrgWgs(38.5, -121.5, lat, lon, &d, &c);
    EXPECT_NEAR(d, 300.0, 0.001) << course;
    EXPECT_NEAR(courseDeg(c), course, 1e-4) << course;
  }
}

TEST(GeoDirect, ZeroArcPolesAndThePoleCrossing) {
  double back = 1, lat = 0, lon = 0;
  GeoDirect(12.5, 45.25, 0.0, 1.0, &back, &lat, &lon);
  EXPECT_EQ(lat, 12.5);
  EXPECT_EQ(lon, 45.25);
  EXPECT_EQ(back, 0.0);

  // North from 89 degrees for 120 nm: over the pole and down the opposite meridian, about 60 nm
  // beyond the pole (GeodSolve: 89.01027569552778, 180).
  GeoDirect(89.0, 0.0, 120 * kArcPerNm, 0.0, &back, &lat, &lon);
  EXPECT_NEAR(lat, 89.01027569552778, 1e-4);
  EXPECT_NEAR(std::fabs(lon), 180.0, 1e-9);
  double d = 0, c = 0;
  DistBrgWgs(90.0, 0.0, lat, lon, &d, &c);
  EXPECT_NEAR(d, 59.8, 0.5);

  // From the south pole the course names the meridian: 100 nm up 30 degrees east.
  GeoDirect(-90.0, 0.0, 100 * kArcPerNm, 30 * kDegToRad, &back, &lat, &lon);
  EXPECT_NEAR(lon, 30.0, 1e-9);
  DistBrgWgs(-90.0, 0.0, lat, lon, &d, &c);
  EXPECT_NEAR(d, 100.0, 0.01);

  // Whole turns are dropped; the radian form converts both ways.
  float fb = 0, flat = 0, flon = 0;
  GeoDirectRad(static_cast<float>(0.2), static_cast<float>(0.3), static_cast<float>(60 * kArcPerNm + kTwoPi),
               static_cast<float>(kPi / 2), &fb, &flat, &flon);
  GeoDirect(0.2 * kRadToDeg, 0.3 * kRadToDeg, 60 * kArcPerNm, kPi / 2, &back, &lat, &lon);
  EXPECT_NEAR(flat, lat * kDegToRad, 1e-5);
  EXPECT_NEAR(flon, lon * kDegToRad, 1e-5);
}

TEST(GeoSphere, GreatCircleDistanceCourseAndRadialPoint) {
  double d = 0, c = 0;
  DistBrgDeg(0, 0, 0, 1, &d, &c);
  EXPECT_NEAR(d, 60.0, 1e-9);
  EXPECT_NEAR(c, 90.0, 1e-9);
  DistBrgDeg(10, 20, 0, 20, &d, &c);
  EXPECT_NEAR(d, 600.0, 1e-9);
  EXPECT_NEAR(c, 180.0, 1e-9);
  DistBrgDeg(0, 179.5, 0, -179.5, &d, &c);  // across the 180-degree meridian
  EXPECT_NEAR(d, 60.0, 1e-9);
  EXPECT_NEAR(c, 90.0, 1e-9);

  double lat = 0, lon = 0;
  RadialPointDeg(0, 0, 90, 60, &lat, &lon);
  EXPECT_NEAR(lat, 0.0, 1e-12);
  EXPECT_NEAR(lon, 1.0, 1e-12);
  RadialPointDeg(0, 179.5, 90, 60, &lat, &lon);
  EXPECT_NEAR(lon, -179.5, 1e-9);
  // Out and back.
  RadialPointDeg(47.3, 8.5, 233.0, 250.0, &lat, &lon);
  DistBrgDeg(47.3, 8.5, lat, lon, &d, &c);
  EXPECT_NEAR(d, 250.0, 1e-9);
  EXPECT_NEAR(c, 233.0, 1e-9);
}

TEST(GeoSphere, APointToItselfIsNoDistanceAndDueNorthReads360) {
  // At these latitudes sin^2 + cos^2 rounds above 1, where a law-of-cosines distance takes the
  // arc cosine of more than 1.
  struct Case {
    double lat, lon, course;
  };
  const Case cases[] = {{73.16, 10.0, 180.0}, {2.08, -20.0, 180.0}, {0.0, 5.0, 180.0},
                        {-50.06, 100.0, 0.0}, {-11.93, 0.0, 0.0}};
  for (const Case& k : cases) {
    double d = -1, c = -1;
    DistBrgDeg(k.lat, k.lon, k.lat, k.lon, &d, &c);
    EXPECT_EQ(d, 0.0) << k.lat;
    EXPECT_EQ(c, k.course) << k.lat;
  }
  double d = 0, c = 0;
  DistBrgDeg(47.0, 8.0, 48.0, 8.0, &d, &c);
  EXPECT_NEAR(d, 60.0, 1e-9);
  EXPECT_EQ(c, 360.0);
  DistBrgDeg(-47.0, 8.0, -46.0, 8.0, &d, &c);
  EXPECT_EQ(c, 360.0);
  DistBrgDeg(47.0, 8.0, 47.0, 7.0, &d, &c);  // west: a little north of 270 on the great circle
  EXPECT_GT(c, 270.0);
  EXPECT_LT(c, 271.0);
}

}  // namespace
