#include "navigation/lateral_guidance.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "navigation/sphere_ref.h"

namespace {

using sref::At;
using sref::Offset;
using sref::Pos;
using sref::Vec;

// A tolerance for comparing the library (ellipsoid, or the flat formula at short range) with the
// sphere: half a percent of the value and a little.
double Tol(double value) { return 0.006 * std::fabs(value) + 0.01; }
// The ellipsoid's bearings differ from the sphere's by up to about 0.14 degree, which moves a
// cross-track by 0.0025 of the distance from A.
double TolFrom(double value, sref::V3 a, sref::V3 p) {
  return Tol(value) + 0.0025 * std::acos(sref::Dot(a, p)) * sref::kNmPerRad;
}

TEST(LegCourse, MagneticCoursesAreMadeTrueWithTheLegsVariation) {
  struct Row {
    uint16_t word;
    int16_t var;
    uint16_t expect;
  } rows[] = {
      {50, 100, 3550},               // 5.0 M with 10 degrees west variation
      {3550, -100, 50},              // east variation across north
      {900, 0, 900},                 // no variation
      {0x8000 | 1234, 300, 1234},    // a true course is taken as it stands
      {0x7FFF, INT16_MIN, 735},      // out-of-range words still give a course: (32767 + 3600 + 32768) mod 3600
  };
  for (const Row& r : rows) {
    fp::NavLeg leg{};
    leg.setCourse(r.word);
    leg.setMagVar(r.var);
    uint16_t course = 9999;
    nav::GetLegCourse(leg, &course);
    EXPECT_EQ(course, r.expect) << r.word << " var " << r.var;
    EXPECT_LT(course, 3600);
  }
}

TEST(BearingTenths, RoundsToNearestTenthWithoutFoldingNorth) {
  float d;
  uint16_t brg;
  nav::BearingTenths(0, 0, 0, sref::Semis(1.0), &d, &brg);  // due east along the equator
  EXPECT_EQ(brg, 900);
  EXPECT_NEAR(d, 60.1, 0.1);  // one degree of the equator: 60.1 NM on the ellipsoid
  // Just west of due north, within half a tenth of 360 degrees: 3600, not 0.
  nav::BearingTenths(sref::Semis(47), sref::Semis(8), sref::Semis(48), sref::Semis(8 - 0.0005), &d, &brg);
  EXPECT_EQ(brg, 3600);
}

TEST(TimeToGo, SecondsAtGroundSpeedWithFloorAndCap) {
  struct Row {
    float nm;
    uint16_t gs;
    uint32_t expect;
  } rows[] = {
      {10.0f, 600, 600},        // 60 kt over 10 NM: ten minutes
      {10.0f, 10, 0},           // 1.0 kt counts as standing still
      {200.0f, 11, 359940},     // 1.1 kt over 200 NM: capped at 99:59
      {1.0f, 1200, 30},         // 120 kt over 1 NM
      {0.0f, 1200, 0},
      {-3.0f, 1200, 0},         // no negative times
      {std::numeric_limits<float>::quiet_NaN(), 1200, 0},
      {std::numeric_limits<float>::infinity(), 1200, 359940},
  };
  for (const Row& r : rows) {
    uint32_t s = 12345;
    nav::TimeToGo(r.nm, r.gs, &s);
    EXPECT_EQ(s, r.expect) << r.nm << " NM at " << r.gs;
  }
}

// Cross-track against the leg A-B and against the course line through A, checked on the sphere;
// the rows cover short legs (the plane branch), long ones (the spherical branch), both sides, the
// southern hemisphere and a leg across the 180-degree meridian.
TEST(CrossTrack, AgreesWithTheSphereOnBothSidesAndAcrossTheDateLine) {
  struct Row {
    double aLat, aLon, bLat, bLon, pLat, pLon;
  } rows[] = {
      {47.0, 8.0, 47.5, 8.0, 47.2, 8.1},       // short leg north, P a little right
      {47.0, 8.0, 47.5, 8.0, 47.2, 7.95},      // the same, P left
      {40.0, -74.0, 51.5, 0.0, 45.0, -40.0},   // North Atlantic, P well off the great circle
      {40.0, -74.0, 51.5, 0.0, 55.0, -30.0},
      {-33.9, 151.2, -37.0, 174.8, -36.0, 160.0},  // Tasman Sea
      {10.0, 179.5, 10.5, -179.5, 10.4, 179.9},    // across the date line, P left (north)
      {10.0, 179.5, 10.5, -179.5, 10.0, -179.8},   // P right
      {0.0, 0.0, 0.0, 3.0, 1.5, 2.0},              // along the equator, P 90 NM north
  };
  for (const Row& r : rows) {
    const Pos a = At(r.aLat, r.aLon), b = At(r.bLat, r.bLon), p = At(r.pLat, r.pLon);
    const sref::V3 va = Vec(a), vb = Vec(b), vp = Vec(p);
    const double expect = sref::CrossTrack(va, sref::Unit(vb - sref::Dot(vb, va) * va), vp);
    float xtd = 0;
    nav::CrossTrackDist(a.lat, a.lon, p.lat, p.lon, b.lat, b.lon, &xtd);
    EXPECT_NEAR(xtd, expect, TolFrom(expect, va, vp)) << r.aLat << "," << r.aLon << " P " << r.pLat << "," << r.pLon;

    // The course line through A with the leg's initial course.
    const double course = sref::CourseOf(va, sref::Unit(vb - sref::Dot(vb, va) * va));
    const uint16_t tenths = static_cast<uint16_t>(std::lround(course * 10) % 3600);
    const double expectByCourse = sref::CrossTrack(va, sref::Tangent(va, tenths / 10.0), vp);
    nav::CrossTrackByCourse(a.lat, a.lon, p.lat, p.lon, tenths, &xtd);
    EXPECT_NEAR(xtd, expectByCourse, TolFrom(expectByCourse, va, vp)) << "by course " << tenths;
  }
}

TEST(CrossTrack, OnTrackIsZeroAndOneMileRightIsMinusOne) {
  const Pos a = At(47.0, 8.0), b = Offset(a, 30.0, 40.0);
  const Pos onTrack = Offset(a, 30.0, 15.0);
  float xtd = 99;
  nav::CrossTrackDist(a.lat, a.lon, onTrack.lat, onTrack.lon, b.lat, b.lon, &xtd);
  EXPECT_NEAR(xtd, 0.0, 0.005);
  const Pos right = Offset(onTrack, 120.0, 1.0);
  nav::CrossTrackDist(a.lat, a.lon, right.lat, right.lon, b.lat, b.lon, &xtd);
  EXPECT_NEAR(xtd, -1.0, 0.01);
  const Pos left = Offset(onTrack, 300.0, 1.0);
  nav::CrossTrackByCourse(a.lat, a.lon, left.lat, left.lon, 300, &xtd);
  EXPECT_NEAR(xtd, 1.0, 0.01);
  nav::CrossTrackDist(a.lat, a.lon, a.lat, a.lon, b.lat, b.lon, &xtd);  // P on A
  EXPECT_EQ(xtd, 0.0f);
}

TEST(AlongTrack, AgreesWithTheSphereAheadAndBehindNearAndFar) {
  struct Row {
    double aLat, aLon;
    uint16_t course;
    double pLat, pLon;
  } rows[] = {
      {47.0, 8.0, 300, 47.2, 8.1},     // 15 NM: the plane form
      {47.0, 8.0, 300, 46.8, 7.9},     // behind A: the distance stays positive
      {40.0, -74.0, 510, 45.0, -50.0},  // far: Napier's analogy
      {40.0, -74.0, 510, 30.0, -80.0},  // far and behind
      {-20.0, 179.0, 900, -19.0, -175.0},  // across the date line
  };
  for (const Row& r : rows) {
    const Pos a = At(r.aLat, r.aLon), p = At(r.pLat, r.pLon);
    const sref::V3 va = Vec(a);
    const double expect = std::fabs(sref::AlongTrack(va, sref::Tangent(va, r.course / 10.0), Vec(p)));
    EXPECT_NEAR(nav::AlongTrackDist(r.course, a.lat, a.lon, p.lat, p.lon), expect, Tol(expect))
        << r.pLat << "," << r.pLon;
  }
}

TEST(RadialCrossTrack, SignAndTangentOnBothTurnDirections) {
  const Pos c = At(47.0, 8.0);
  struct Row {
    double bearingFromCentre, nm;
    uint32_t right;
    float expectXtd;
    int16_t expectCourse;
  } rows[] = {
      {0.0, 5.0, 1, 1.0f, 900},     // north of the centre, outside a clockwise arc: left, flying east
      {0.0, 5.0, 0, -1.0f, 2700},   // anticlockwise: right of the path, flying west
      {180.0, 3.0, 1, -1.0f, 2700}, // south, inside a clockwise arc: right, flying west
      {180.0, 3.0, 0, 1.0f, 900},
  };
  for (const Row& r : rows) {
    const Pos p = Offset(c, r.bearingFromCentre, r.nm);
    float xtd = 0;
    int16_t course = -1;
    nav::RadialCrossTrack(p.lat, p.lon, c.lat, c.lon, 4.0f, r.right, &xtd, &course);
    EXPECT_NEAR(xtd, r.expectXtd, 0.02) << r.bearingFromCentre << " right " << r.right;
    EXPECT_NEAR(course, r.expectCourse, 1) << r.bearingFromCentre << " right " << r.right;
  }
}

// Length of the spiral r = r0 exp(k phi) from radius r0 to R over the angle theta, by summing
// short chords (independent of the closed form the library uses).
double SpiralByChords(double r0, double R, double theta) {
  const int n = 200000;
  const double k = std::log(R / r0) / theta;
  double len = 0, px = r0, py = 0;
  for (int i = 1; i <= n; ++i) {
    const double phi = theta * i / n, r = r0 * std::exp(k * phi);
    const double x = r * std::cos(phi), y = r * std::sin(phi);
    len += std::hypot(x - px, y - py);
    px = x, py = y;
  }
  return len;
}

// A clockwise turn element of 90 degrees and 2 NM radius round C: from west of C (flying north)
// to north of C (flying east).
struct ArcFixture {
  Pos c = At(47.0, 8.0);
  nav::PathElement e{};
  fp::NavLeg leg{};
  ArcFixture() {
    const Pos end = Offset(c, 0.0, 2.0), start = Offset(c, 270.0, 2.0);
    e.setCtr(c.lat, c.lon);
    e.setTo(end.lat, end.lon);
    e.setFrom(start.lat, start.lon);
    e.setTurnDir(nav::TURN_RIGHT);
    e.setTrackChange(900);
    e.setRadius(2.0f);
    leg.setType(fp::NL_TF);
  }
  double at(double bearing, double nm, uint32_t* past, float* remaining) const {
    const Pos p = Offset(c, bearing, nm);
    return nav::ArcDistance(p.lat, p.lon, leg, e, past, remaining);
  }
};

TEST(ArcDistance, OnTheTurnArcItIsTheArcStillToFly) {
  const ArcFixture f;
  struct Row {
    double bearing;
    double expectRemainingDeg;
    uint32_t expectPast;
  } rows[] = {
      {270.0, 90.0, 0},   // at the start
      {315.0, 45.0, 0},   // half way
      {260.0, 100.0, 0},  // 10 degrees before the start: still within the margin
      {250.0, 110.0, 1},  // 20 degrees before it: beyond the 15-degree margin
      {10.0, 350.0, 1},   // past the end the angle wraps round
  };
  for (const Row& r : rows) {
    uint32_t past = 7;
    float remaining = -1;
    const double d = f.at(r.bearing, 2.0, &past, &remaining);
    const double arc = r.expectRemainingDeg * sref::kDeg * 2.0;
    EXPECT_NEAR(remaining, arc, 0.01 * arc + 0.01) << r.bearing;
    EXPECT_NEAR(d, arc, 0.01 * arc + 0.01) << r.bearing;
    EXPECT_EQ(past, r.expectPast) << r.bearing;
  }
}

// At the arc's end no angle is left: the spiral formula divided by it and gave NaN.
TEST(ArcDistance, AtTheArcEndItIsZeroNotNaN) {
  const ArcFixture f;
  const Pos end{f.e.toLat(), f.e.toLon()};
  uint32_t past = 7;
  float remaining = -1;
  const double d = nav::ArcDistance(end.lat, end.lon, f.leg, f.e, &past, &remaining);
  ASSERT_TRUE(std::isfinite(d));
  EXPECT_NEAR(d, 0.0, 1e-3);
  EXPECT_EQ(remaining, 0.0f);
  EXPECT_EQ(past, 0u);
  // Off the radius on the end bearing: the spiral closes straight in.
  const double inside = f.at(0.0, 1.5, &past, &remaining);
  ASSERT_TRUE(std::isfinite(inside));
  EXPECT_NEAR(inside, 0.5, 0.02);
}

TEST(ArcDistance, OffTheArcItFollowsTheClosingSpiral) {
  const ArcFixture f;
  uint32_t past;
  float remaining;
  // Inside the turn (1 NM from the centre) at its start, and outside it (3 NM) half way.
  EXPECT_NEAR(f.at(270.0, 1.0, &past, &remaining), SpiralByChords(1.0, 2.0, sref::kPi / 2), 0.02);
  EXPECT_NEAR(f.at(315.0, 3.0, &past, &remaining), SpiralByChords(3.0, 2.0, sref::kPi / 4), 0.02);
  EXPECT_NEAR(remaining, sref::kPi / 4 * 2.0, 0.02);  // the plain arc length is the arc's own
}

TEST(ArcDistance, LegArcsTakeTheirCentreRadiusAndEnd) {
  const Pos c = At(46.5, 7.5);
  // An RF leg turning left (anticlockwise) round its centre fix to a to fix at bearing 80 from it.
  fp::NavLeg rf{};
  rf.setType(fp::NL_RF);
  rf.setLegFlags(nav::TURN_LEFT);
  db::WptRec centre;
  centre.lat = c.lat, centre.lon = c.lon;
  nav::SetLegArcCentre(rf, centre);
  db::WptRec to;
  const Pos end = Offset(c, 80.0, 6.0);
  to.lat = end.lat, to.lon = end.lon;
  rf.setTo(to);
  const nav::PathElement none{};
  const Pos p = Offset(c, 180.0, 6.0);
  uint32_t past = 7;
  float remaining = 0;
  double d = nav::ArcDistance(p.lat, p.lon, rf, none, &past, &remaining);
  EXPECT_NEAR(remaining, 100 * sref::kDeg * 6.0, 0.05);
  EXPECT_NEAR(d, remaining, 0.05);
  EXPECT_EQ(past, 0u);

  // The same arc as an AF leg: 6.0 NM DME arc ending on the 090 magnetic radial with 10 degrees
  // of west variation (080 true).
  fp::NavLeg af = rf;
  af.setType(fp::NL_AF);
  db::putU16(af.b + fp::NavLeg::kProcData + fp::kPdRho, 60);
  db::putU16(af.b + fp::NavLeg::kProcData + fp::kPdTheta, 900);
  af.setCourse(0);  // magnetic
  af.setMagVar(100);
  d = nav::ArcDistance(p.lat, p.lon, af, none, &past, &remaining);
  EXPECT_NEAR(remaining, 100 * sref::kDeg * 6.0, 0.05);
  EXPECT_NEAR(d, remaining, 0.05);
}

TEST(DesiredTrack, ShortRangeOnTrackAndFarOffTrackTakeTheirCourses) {
  const Pos a = At(47.0, 8.0), b = At(48.0, 8.5), p = At(47.5, 8.3);
  struct Row {
    float range, xtd;
    uint32_t to;
    int16_t expect;
  } rows[] = {
      {5.0f, 3.0f, 1, 222},      // within 5 NM: the destination course
      {4.0f, 150.0f, 0, 222},    // (before every other test)
      {30.0f, 0.01f, 1, 171},    // on track: the bearing to B
      {30.0f, -0.005f, 0, 1971}, // from: its reciprocal
      {30.0f, 100.0f, 1, 111},   // 100 NM off: the departure course
      {30.0f, -250.0f, 1, 111},
  };
  for (const Row& r : rows) {
    int16_t dtk = -1;
    nav::DesiredTrack(a.lat, a.lon, b.lat, b.lon, p.lat, p.lon, r.range, 171, 111, 222, r.xtd, r.to, &dtk);
    EXPECT_EQ(dtk, r.expect) << r.range << " " << r.xtd;
  }
}

// Off the track the desired track is the great circle's course at P's foot on it.
TEST(DesiredTrack, OffTrackItIsTheCourseAtTheFootOfP) {
  struct Row {
    double aLat, aLon, bLat, bLon, pLat, pLon;
  } rows[] = {
      // P 40 to 80 NM either side of the great circle, computed on the sphere.
      {40.0, -74.0, 51.5, 0.0, 51.361, -49.712},  // 60 NM left, 40 % of the way
      {40.0, -74.0, 51.5, 0.0, 52.281, -20.647},  // 80 NM right, 75 % of the way
      {-33.9, 151.2, -37.0, 174.8, -35.372, 162.901},
      {10.0, 178.0, 12.0, -175.0, 10.440, -178.719},  // across the date line
      {47.0, 8.0, 47.4, 8.1, 47.1, 8.06},         // a short leg: the plane form of the along track
  };
  for (const Row& r : rows) {
    const Pos a = At(r.aLat, r.aLon), b = At(r.bLat, r.bLon), p = At(r.pLat, r.pLon);
    float xtd, range;
    uint16_t brgToB, depCourse, destCourse;
    nav::CrossTrackDist(a.lat, a.lon, p.lat, p.lon, b.lat, b.lon, &xtd);
    nav::BearingTenths(p.lat, p.lon, b.lat, b.lon, &range, &brgToB);
    const sref::V3 va = Vec(a), vb = Vec(b);
    depCourse = static_cast<uint16_t>(sref::CourseAtFoot(va, vb, va) * 10);
    destCourse = static_cast<uint16_t>(sref::CourseAtFoot(va, vb, vb) * 10);
    int16_t dtk = -1;
    nav::DesiredTrack(a.lat, a.lon, b.lat, b.lon, p.lat, p.lon, range, brgToB, depCourse, destCourse, xtd, 1, &dtk);
    const double expect = sref::CourseAtFoot(va, vb, Vec(p)) * 10;
    double diff = std::fmod(dtk - expect + 5400.0, 3600.0) - 1800.0;
    EXPECT_NEAR(diff, 0.0, 3.0) << r.pLat << "," << r.pLon << " dtk " << dtk << " expect " << expect;
  }
}

// Abeam A the along-track distance is 0; a cross-track a little larger than P's distance from A
// (the two come from different formulas) must not carry the arc cosine out of its domain.
TEST(DesiredTrack, AbeamTheDepartureWithAnOversizedCrossTrackIsTheInitialCourse) {
  const Pos a = At(47.0, 8.0), b = Offset(a, 0.0, 200.0), p = Offset(a, 90.0, 60.0);
  float range;
  uint16_t brgToB;
  nav::BearingTenths(p.lat, p.lon, b.lat, b.lon, &range, &brgToB);
  int16_t dtk = -1;
  nav::DesiredTrack(a.lat, a.lon, b.lat, b.lon, p.lat, p.lon, range, brgToB, 0, 0, -60.5f, 1, &dtk);
  EXPECT_TRUE(dtk <= 2 || dtk >= 3598) << dtk;
}

TEST(DesiredTrack, AnEndBeyondThePoleLeavesTheTrackAsItWas) {
  const int32_t beyond = (1 << 30) + 1000;
  int16_t dtk = 1234;
  nav::DesiredTrack(beyond, 0, sref::Semis(10), 0, sref::Semis(5), sref::Semis(1), 300.0f, 0, 0, 0, 30.0f, 1, &dtk);
  EXPECT_EQ(dtk, 1234);
}

TEST(TrackDiff, FoldsIntoHalfATurnEachWay) {
  struct Row {
    uint16_t a;
    int32_t b;
    int16_t expect;
  } rows[] = {
      {100, 3500, 200}, {3500, 100, -200}, {0, 1800, 1800}, {1800, 0, 1800}, {0, 1801, 1799},
      {0, -1799, 1799}, {0, 7250, -50},    {3599, 0, -1},   {0, INT32_MIN, 848},  // 2^31 mod 3600
  };
  for (const Row& r : rows) {
    int16_t d = 9999;
    nav::TrackDiff(r.a, r.b, &d);
    EXPECT_EQ(d, r.expect) << r.a << " - " << r.b;
  }
}

}  // namespace
