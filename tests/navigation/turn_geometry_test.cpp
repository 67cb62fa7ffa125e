// Turn geometry and the triangle solver, checked against the textbook turn formulas
// (radius = v^2 / (g tan bank), standard rate 3 degrees a second), the ellipsoid of the test's own
// geodesy (geodesic_ref.h) and spherical triangles solved with vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "navigation/triangle.h"
#include "navigation/turn_geometry.h"
#include "geodesic_ref.h"

namespace {

using gref::At;
using gref::Course;
using gref::Dir;
using gref::Nm;
using gref::Pos;
using nav::PathElement;

using gref::AngleDiff;
using gref::BankedRadius;
using gref::BankFor;
using gref::StandardRadius;
Pos from(const PathElement& e) { return gref::From(e); }
Pos to(const PathElement& e) { return gref::To(e); }
Pos ctr(const PathElement& e) { return gref::Ctr(e); }
PathElement blank() {
  PathElement e;
  std::memset(e.b, 0, sizeof e.b);
  return e;
}

TEST(GeodesicReference, AgreesWithGeographicLib) {
  // GeographicLib 2.0, Geodesic.WGS84.Inverse / Direct (s12 / 1852).
  struct Row {
    double lat1, lon1, lat2, lon2, nm, azi1;
  } rows[] = {
      {47.4647, 8.5492, 46.2381, 6.1089, 124.56890106290015, -125.33393817986345},
      {0.0, 0.0, 0.5, 0.5, 42.36028511405999, 45.19132751124739},
      {60.0, 179.9, 60.2, -179.8, 15.032319919766161, 36.70265886408546},
      {-33.9, 151.2, -37.8, 144.9, 385.8716684987198, -129.0622750977251},
  };
  for (const Row& r : rows) {
    const gref::Inverse i = gref::Inv(r.lat1, r.lon1, r.lat2, r.lon2);
    EXPECT_NEAR(i.nm, r.nm, 1e-6);
    EXPECT_NEAR(AngleDiff(i.azi1, r.azi1), 0.0, 1e-7);
  }
  const Pos p = Dir(47.0, 8.0, 45.0, 10.0);  // Direct: 47.11766620092616, 8.172563119852612
  EXPECT_NEAR(gref::Deg(p.lat), 47.11766620092616, 1e-7);
  EXPECT_NEAR(gref::Deg(p.lon), 8.172563119852612, 1e-7);
}

TEST(TurnGeometry, PointAtAndRangeBearingAgreeWithTheEllipsoid) {
  const Pos a = At(47.3, 8.5);
  for (double course : {0.0, 45.0, 123.4, 270.0}) {
    for (double nm : {0.5, 12.0, 150.0}) {
      int32_t lat = 0, lon = 0;
      nav::PointAtTenths(a.lat, a.lon, nm, static_cast<int32_t>(course * 10), &lat, &lon);
      const Pos ref = Dir(a, course, nm);
      EXPECT_NEAR(Nm(ref, {lat, lon}), 0.0, 1e-3 * nm + 1e-4) << course << " " << nm;
      // Short distances are measured by the flat mid-latitude formula: a few tenths of a per
      // cent and a tenth of a degree off the ellipsoid.
      double d = 0, b = 0;
      nav::RangeBearing(a.lat, a.lon, lat, lon, &d, &b);
      EXPECT_NEAR(d, nm, 4e-3 * nm);
      EXPECT_NEAR(AngleDiff(b / gref::kDeg, course), 0.0, 0.1);
    }
  }
  // Across the 180-degree meridian, and a negative distance goes the other way.
  int32_t lat = 0, lon = 0;
  const Pos east = At(10.0, 179.95);
  nav::PointAtTenths(east.lat, east.lon, 10.0, 900, &lat, &lon);
  EXPECT_LT(gref::Deg(lon), -179.0);
  EXPECT_NEAR(Nm(east, {lat, lon}), 10.0, 0.02);
  nav::PointAtTenths(east.lat, east.lon, -10.0, 2700, &lat, &lon);
  EXPECT_LT(gref::Deg(lon), -179.0);
  nav::PointAtTenths(east.lat, east.lon, std::nan(""), 900, &lat, &lon);
  EXPECT_EQ(lat, east.lat);
  EXPECT_EQ(lon, east.lon);
}

TEST(TurnGeometry, ComputeTurnTakesTheWiderOfBankedAndStandardRate) {
  struct Row {
    uint32_t gs;
    uint16_t bank;
    bool standard;
  } rows[] = {
      {2500, 230, false},  // 250 kt: 2.15 NM banked against 1.33 standard rate
      {4000, 230, false},  // 400 kt: 5.5 NM
      {1000, 230, true},   // 100 kt: 0.34 NM banked, 0.53 standard rate
      {1000, 0, false},    // a bank below 0.5 degree counts as 0.5 degree
      {1000, 4, false},
  };
  for (const Row& r : rows) {
    uint16_t bank = r.bank;
    const double radius = nav::ComputeTurn(r.gs, &bank);
    const double knots = r.gs / 10.0;
    if (r.standard) {
      EXPECT_NEAR(radius, StandardRadius(knots), 1e-9);
      // The bank of a turn of that radius rounded to tenths of a NM.
      EXPECT_NEAR(bank, BankFor(knots, std::round(StandardRadius(knots) * 10) / 10) * 10, 1.0);
    } else {
      EXPECT_NEAR(radius, BankedRadius(knots, std::max<int>(r.bank, 5) / 10.0), 1e-3 * radius) << r.gs;
      EXPECT_EQ(bank, r.bank);
    }
  }
  uint16_t bank = 230;
  EXPECT_NEAR(nav::ComputeTurn(2500, &bank), 2.15, 0.005);
  EXPECT_EQ(nav::ComputeTurn(0, &bank), 0.0);  // no speed: no turn, bank kept
  EXPECT_EQ(bank, 230);
}

TEST(TurnGeometry, BankForRadiusAndForAltitude) {
  EXPECT_NEAR(nav::BankForRadius(1200, 10), BankFor(120, 1.0) * 10, 1.0);
  EXPECT_NEAR(nav::BankForRadius(1000, 5), BankFor(100, 0.5) * 10, 1.0);
  EXPECT_EQ(nav::BankForRadius(4000, 5), 230);  // at most 23 degrees
  EXPECT_EQ(nav::BankForRadius(4000, 0), 230);
  uint16_t bank = 0;
  EXPECT_NEAR(nav::ComputeTurnForAltitude(4500, 24499.0f, &bank), BankedRadius(450, 23.0), 0.01);
  EXPECT_EQ(bank, 230);
  EXPECT_NEAR(nav::ComputeTurnForAltitude(4500, 24500.0f, &bank), BankedRadius(450, 15.0), 0.01);
  EXPECT_EQ(bank, 150);
}

TEST(TurnGeometry, AnticipationIsLimitedByPhaseAndAltitude) {
  // Expected values: R from the textbook, Y = R tan(a/2); a binding limit replaces one of them
  // and the other follows from it.
  struct Row {
    const char* what;
    uint32_t gs;
    uint16_t bank;
    int16_t change;
    int32_t altitude;
    uint32_t phase;
    double limitR, limitY;  // 0: not limited
  } rows[] = {
      {"90 deg, phase 4: radius capped", 3000, 230, 900, 0, 4, 2.38, 0},
      {"30 deg, phase 4: anticipation capped", 4000, 230, 300, 0, 4, 0, 1.0},
      {"90 deg, phase 4, slower: not limited", 1800, 230, 900, 0, 4, 0, 0},
      {"90 deg, phase 5", 4000, 230, -900, 0, 5, 3.41, 0},
      {"30 deg, phase 5", 5000, 230, 300, 0, 5, 0, 1.45},
      {"90 deg, phase 6", 5000, 230, 900, 0, 6, 4.18, 0},
      {"46.0 deg counts as shallow, phase 7", 5000, 230, 460, 0, 7, 0, 1.78},
      {"90 deg en route low", 7000, 230, 900, 5000, 2, 8.59, 0},
      {"40 deg en route low", 9000, 230, 400, 5000, 2, 0, 3.65},
      {"20 deg at FL250: radius kept below 93.7", 4500, 230, 200, 25000, 2, 0, 0},
      {"20 deg at FL250, half a degree of bank", 3000, 5, 200, 25000, 2, 93.7, 0},
      {"30 deg at FL250: anticipation capped at 20", 3000, 5, 300, 25000, 3, 0, 20.0},
      {"150 deg counts as 120", 3000, 230, 1500, 0, 4, 2.38, 0},
  };
  for (const Row& r : rows) {
    uint16_t bank = r.bank;
    float radius = 0, dist = 0;
    nav::ComputeTurnAnticipation(r.gs, &bank, r.change, r.altitude, r.phase, &radius, &dist);
    const double a = std::min(std::abs(r.change) / 10.0, 120.0);
    const double half = std::tan(a / 2 * gref::kDeg);
    double R = BankedRadius(r.gs / 10.0, std::max<int>(r.bank, 5) / 10.0), Y = R * half;
    if (r.limitR > 0) R = r.limitR, Y = R * half;
    if (r.limitY > 0) Y = r.limitY, R = Y / half;
    EXPECT_NEAR(radius, R, 2e-3 * R) << r.what;
    EXPECT_NEAR(dist, Y, 2e-3 * Y) << r.what;
    if (r.limitR == 0 && r.limitY == 0) {
      EXPECT_LT(radius, r.altitude >= 19500 ? 93.7 : 8.59) << r.what;
    }
  }
}

TEST(TurnGeometry, BackCourseOfATurn) {
  struct Row {
    uint16_t course;
    int16_t change;
    uint32_t dir;
    int32_t back;
  } rows[] = {
      {900, 900, nav::TURN_RIGHT, 1800},  // north, then right onto east
      {2700, 900, nav::TURN_LEFT, 1800},  // north, then left onto west
      {1800, 0, nav::TURN_LEFT, 3600},    // exactly 3600 stays
      {1800, 10, nav::TURN_LEFT, 10},
      {100, 300, nav::TURN_RIGHT, 1600},
  };
  for (const Row& r : rows) EXPECT_EQ(nav::TurnBackCourse(r.course, r.change, r.dir), r.back);
}

TEST(TurnGeometry, UpdateTurnPointsPutsATangentArcAtTheFix) {
  const Pos fix = At(47.0, 8.0);
  struct Row {
    uint16_t course;
    int16_t change;
    uint32_t dir;
    double inbound;
  } rows[] = {{900, 900, nav::TURN_RIGHT, 0}, {2700, 900, nav::TURN_LEFT, 0}, {300, 600, nav::TURN_RIGHT, 330},
              {1200, 300, nav::TURN_LEFT, 150}};
  for (const Row& r : rows) {
    PathElement e = blank();
    e.setCourse(r.course);
    e.setTrackChange(r.change);
    e.setTurnDir(r.dir);
    const double R = 2.0, Y = R * std::tan(r.change / 20.0 * gref::kDeg);
    nav::UpdateTurnPoints(fix.lat, fix.lon, R, Y, &e);
    EXPECT_EQ(e.initDist(), static_cast<uint16_t>(Y * 100 + 0.5));
    EXPECT_FLOAT_EQ(e.radius(), 2.0f);
    // The turn starts on the inbound course Y before the fix and ends Y after it on the course.
    EXPECT_NEAR(Nm(fix, from(e)), Y, 1e-3);
    EXPECT_NEAR(AngleDiff(Course(from(e), fix), r.inbound), 0.0, 0.05);
    EXPECT_NEAR(Nm(fix, to(e)), Y, 1e-3);
    EXPECT_NEAR(AngleDiff(Course(fix, to(e)), r.course / 10.0), 0.0, 0.05);
    // The centre lies R from both ends: the arc touches both courses.
    EXPECT_NEAR(Nm(ctr(e), from(e)), R, 2e-3);
    EXPECT_NEAR(Nm(ctr(e), to(e)), R, 2e-3);
    EXPECT_NEAR(e.dist(), r.change / 10.0 * gref::kDeg * R, 1e-5);
  }
}

// A turn at a fix 1.2 to 120 nm from a pole, the aircraft flying towards the pole (the turn
// round it at 1.2 nm): the arc still touches both legs (its centre a radius from both ends), and
// the courses into and out of the arc, taken at its ends, are the legs' own courses there, however
// far the meridians turn them from the courses at the fix. ComputeArcCtr finds the same circle
// again from the ends.
TEST(TurnGeometry, NearAPoleTheTurnStillTouchesBothLegs) {
  for (const double lat : {89.9, 89.95, -89.9, -89.98, 88.0}) {
    for (const double turn : {70.0, -70.0, 143.0, -143.0}) {
      SCOPED_TRACE(testing::Message() << "fix at " << lat << ", turn " << turn);
      const Pos fix = At(lat, 20.0);
      const double inbound = lat > 0 ? 0.0 : 180.0;  // towards the pole along 20 E
      const uint32_t dir = turn > 0 ? nav::TURN_RIGHT : nav::TURN_LEFT;
      const uint16_t course = static_cast<uint16_t>(std::lround(std::fmod(inbound + turn + 360.0, 360.0) * 10));
      const double R = 1.5, Y = R * std::tan(std::min(std::fabs(turn), 120.0) / 2 * gref::kDeg);
      PathElement e = blank();
      e.setCourse(course);
      e.setTrackChange(static_cast<int16_t>(std::lround(std::fabs(turn) * 10)));
      e.setTurnDir(dir);
      nav::UpdateTurnPoints(fix.lat, fix.lon, R, Y, &e);
      // Turns up to 120 degrees: Y = R tan(turn / 2), the circle touches both legs; a sharper
      // turn keeps the anticipation of 120 degrees, and its circle touches the outbound leg.
      const bool fits = std::fabs(turn) <= 120.0;
      if (fits) {
        EXPECT_NEAR(Nm(ctr(e), from(e)), R, 5e-3);
      }
      EXPECT_NEAR(Nm(ctr(e), to(e)), R, 5e-3);
      // Into the arc: the inbound leg's course at the turn's start (towards the fix); out of it:
      // the outbound leg's course at its end (away from the fix).
      if (fits) {
        EXPECT_NEAR(AngleDiff(nav::ArcStartCourse(e) / 10.0, Course(from(e), fix)), 0.0, 0.3);
      }
      EXPECT_NEAR(AngleDiff(nav::ArcEndCourse(e) / 10.0, Course(to(e), fix) + 180.0), 0.0, 0.3);
      // The circle through both ends that touches the inbound leg (for a sharp turn, tighter than R).
      PathElement again = e;
      nav::ComputeArcCtr(&again);
      const double r = fits ? R : Y / std::tan(std::fabs(turn) / 2 * gref::kDeg);
      EXPECT_NEAR(again.radius(), r, 0.02);
      EXPECT_NEAR(Nm(ctr(again), from(e)), r, 0.02);
      EXPECT_NEAR(Nm(ctr(again), to(e)), r, 0.02);
      EXPECT_NEAR(AngleDiff(Course(from(e), ctr(again)) - (turn > 0 ? 90.0 : -90.0), Course(from(e), fix)), 0.0, 0.3);
    }
  }
}

TEST(TurnGeometry, ComputeArcCtrFindsTheCircleThroughBothEnds) {
  const Pos centre = At(46.5, 7.5);
  struct Row {
    uint32_t dir;
    double startRadial, endRadial;  // bearings of the ends from the centre
    uint16_t course;                // course at the end
    int16_t change;
  } rows[] = {
      {nav::TURN_LEFT, 270, 180, 900, 900},     // west point heading south, left to heading east
      {nav::TURN_RIGHT, 270, 0, 900, 900},      // west point heading north, right to heading east
      {nav::TURN_RIGHT, 90, 240, 3300, 1500},   // east point heading south, 150 degrees round
  };
  for (const Row& r : rows) {
    PathElement e = blank();
    e.setFrom(Dir(centre, r.startRadial, 3.0).lat, Dir(centre, r.startRadial, 3.0).lon);
    e.setTo(Dir(centre, r.endRadial, 3.0).lat, Dir(centre, r.endRadial, 3.0).lon);
    e.setCourse(r.course);
    e.setTrackChange(r.change);
    e.setTurnDir(r.dir);
    nav::ComputeArcCtr(&e);
    EXPECT_NEAR(e.radius(), 3.0, 0.01);
    EXPECT_NEAR(Nm(ctr(e), centre), 0.0, 0.01);
  }
  // Ends closer than 0.1 NM count as 0.1 NM apart, and the end moves to the far side of the circle.
  PathElement e = blank();
  const Pos a = At(46.5, 7.5), b = Dir(a, 180.0, 0.04);
  e.setFrom(a.lat, a.lon);
  e.setTo(b.lat, b.lon);
  e.setCourse(900);
  e.setTrackChange(0);
  e.setTurnDir(nav::TURN_RIGHT);  // heading east, centre to the south
  nav::ComputeArcCtr(&e);
  EXPECT_NEAR(e.radius(), 0.05, 1e-4);
  EXPECT_NEAR(Nm(a, to(e)), 0.1, 1e-4);
  EXPECT_NEAR(AngleDiff(Course(a, to(e)), 180.0), 0.0, 0.1);
  EXPECT_NEAR(Nm(a, ctr(e)), 0.05, 1e-4);
}

TEST(TurnGeometry, BuildTurnArcFromACourseToAnother) {
  const Pos start = At(47.0, 8.0);
  struct Row {
    uint16_t startCourse, endCourse;
    uint32_t request;
    bool right;     // the side the arc is flown
    uint32_t dir;   // the direction the element carries
    double turnDeg;
    float radius;
  } rows[] = {
      {0, 900, 0, true, nav::TURN_RIGHT, 90, 2.0},      // the shorter way is right
      {900, 0, 0, false, nav::TURN_LEFT, 90, 2.0},      // ... and left
      {0, 900, nav::TURN_LEFT, false, nav::TURN_LEFT, 270, 2.0},
      {0, 1800, 0, true, nav::TURN_RIGHT, 180, 1.0},    // a half turn without a request goes right
      {3500, 100, 0, true, nav::TURN_RIGHT, 20, 1.5},
      {0, 40, 0, true, nav::TURN_NONE, 4, 2.0},         // under 5 degrees: no turn
      {0, 300, nav::TURN_LEFT, false, nav::TURN_NONE, 330, 2.0},  // over 320 degrees: no turn
      {0, 900, 0, true, nav::TURN_NONE, 90, 0.05f},     // radius under 0.1 NM: no turn
  };
  for (const Row& r : rows) {
    PathElement e = blank();
    nav::BuildTurnArc(start.lat, start.lon, r.startCourse, r.radius, r.endCourse, r.request, &e);
    // The centre lies abeam the start, the end on the circle where the track is the end course.
    const double side = r.right ? 90.0 : 270.0;
    EXPECT_NEAR(Nm(start, ctr(e)), r.radius, 1e-3);
    EXPECT_NEAR(AngleDiff(Course(start, ctr(e)), r.startCourse / 10.0 + side), 0.0, 0.05);
    EXPECT_NEAR(Nm(ctr(e), to(e)), r.radius, 1e-3);
    EXPECT_NEAR(AngleDiff(Course(ctr(e), to(e)), r.endCourse / 10.0 - side), 0.0, 0.1);
    EXPECT_EQ(e.turnDir(), r.dir) << r.startCourse << " " << r.endCourse;
    EXPECT_NEAR(e.trackChange(), r.turnDeg * 10, 1.0);
    EXPECT_NEAR(e.dist(), r.turnDeg * gref::kDeg * r.radius, 2e-3 * r.radius);
    EXPECT_EQ(e.course(), r.endCourse);
    EXPECT_EQ(from(e).lat, start.lat);
  }
  // The same course at both ends: the end is the start, no turn and no length.
  PathElement e = blank();
  nav::BuildTurnArc(start.lat, start.lon, 450, 2.0f, 450, 0, &e);
  EXPECT_NEAR(Nm(start, to(e)), 0.0, 1e-3);
  EXPECT_EQ(e.turnDir(), nav::TURN_NONE);
  EXPECT_EQ(e.trackChange(), 0);
  EXPECT_NEAR(e.dist(), 0.0f, 1e-3);
}

// ---------------------------------------------------------------- triangle and intercept
// The triangle solved with vectors on the unit sphere: vertex 0 at the origin, vertex 1 `a` NM
// east of it on the equator, the third vertex north of the equator where the great circles at
// angles B (at vertex 0) and C (at vertex 1) meet. Gives b = |v1 x| and c = |v0 x| in NM.
void vectorTriangle(double Bdeg, double aNm, double Cdeg, double* b, double* c) {
  struct V {
    double x, y, z;
  };
  auto cross = [](V p, V q) { return V{p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x}; };
  auto dot = [](V p, V q) { return p.x * q.x + p.y * q.y + p.z * q.z; };
  const double lon1 = aNm / 60.0 * gref::kDeg;
  const V v0{1, 0, 0}, v1{std::cos(lon1), std::sin(lon1), 0};
  // Tangents: from v0 at B north of east, from v1 at C north of west.
  const double B = Bdeg * gref::kDeg, C = Cdeg * gref::kDeg;
  const V t0{0, std::cos(B), std::sin(B)};
  const V west{std::sin(lon1), -std::cos(lon1), 0};
  const V t1{std::cos(C) * west.x, std::cos(C) * west.y, std::sin(C)};
  V x = cross(cross(v0, t0), cross(v1, t1));
  if (x.z < 0) x = {-x.x, -x.y, -x.z};
  const double n = std::sqrt(dot(x, x));
  x = {x.x / n, x.y / n, x.z / n};
  *b = std::acos(std::clamp(dot(v1, x), -1.0, 1.0)) / gref::kDeg * 60.0;
  *c = std::acos(std::clamp(dot(v0, x), -1.0, 1.0)) / gref::kDeg * 60.0;
}

TEST(Triangle, SolveTriangleAgreesWithVectors) {
  struct Row {
    uint32_t B, C;
    float a;
    uint32_t foldedB, foldedC;
  } rows[] = {
      {600, 600, 10.0f, 600, 600},    // nearly equilateral: b and c close to 10 NM
      {900, 450, 10.0f, 900, 450},    // right angle at vertex 0
      {2700, 450, 10.0f, 900, 450},   // 270 degrees folds to 90
      {3900, 1200, 30.0f, 300, 1200}, // reduced by a whole turn
      {200, 3400, 120.0f, 200, 200},
      {1400, 300, 600.0f, 1400, 300},
  };
  for (const Row& r : rows) {
    uint32_t B = r.B, C = r.C;
    float c = 0;
    const double b = nav::SolveTriangle(&B, r.a, &C, &c);
    EXPECT_EQ(B, r.foldedB);
    EXPECT_EQ(C, r.foldedC);
    double rb = 0, rc = 0;
    vectorTriangle(r.foldedB / 10.0, r.a, r.foldedC / 10.0, &rb, &rc);
    EXPECT_NEAR(b, rb, 1e-3 * rb + 1e-3) << r.B << " " << r.C;
    EXPECT_NEAR(c, rc, 1e-3 * rc + 1e-3) << r.B << " " << r.C;
  }
  uint32_t B = 600, C = 600;
  float c = 0;
  EXPECT_NEAR(nav::SolveTriangle(&B, 10.0f, &C, &c), 10.0, 0.01);
  EXPECT_NEAR(c, 10.0, 0.01);
}

TEST(Triangle, NoProperTriangleGivesTheSideItself) {
  for (auto [B, C] : {std::pair<uint32_t, uint32_t>{1800, 450}, {450, 0}, {5400, 900}, {900, 3600}}) {
    float c = -1;
    EXPECT_FLOAT_EQ(static_cast<float>(nav::SolveTriangle(&B, 12.5f, &C, &c)), 12.5f);
    EXPECT_EQ(c, 0.0f);
  }
}

TEST(Triangle, AVanishingSideNeverGivesNotANumber) {
  // With B + C = 180 degrees and no side between them the cosine of the third angle is 1 up to
  // rounding, which can carry it past the range of acos.
  for (uint32_t b = 1; b < 1800; ++b) {
    for (float a : {0.0f, 1e-7f}) {
      uint32_t B = b, C = 1800 - b;
      float c = -1;
      const double side = nav::SolveTriangle(&B, a, &C, &c);
      ASSERT_TRUE(std::isfinite(side)) << b;
      ASSERT_TRUE(std::isfinite(c)) << b;
    }
  }
}

TEST(Triangle, CourseInterceptMeetsBothLines) {
  const Pos p0 = At(47.0, 8.0), p1 = Dir(p0, 90.0, 10.0);
  struct Row {
    uint16_t c0, c1;
  } rows[] = {{0, 3150}, {300, 3000}, {1500, 2100}, {450, 3300}};
  for (const Row& r : rows) {
    int32_t lat = 0, lon = 0;
    float d0 = 0, d1 = 0;
    EXPECT_EQ(nav::CourseIntercept(p0.lat, p0.lon, r.c0, p1.lat, p1.lon, r.c1, &lat, &lon, &d0, &d1), 1u);
    const Pos x{lat, lon};
    // The flat formula's bearing between the points carries into the angles: a fifth of a degree.
    EXPECT_NEAR(AngleDiff(Course(p0, x), r.c0 / 10.0), 0.0, 0.25) << r.c0;
    EXPECT_NEAR(AngleDiff(Course(p1, x), r.c1 / 10.0), 0.0, 0.25) << r.c1;
    EXPECT_NEAR(Nm(p0, x), d0, 0.01);
    EXPECT_NEAR(Nm(p1, x), d1, 0.01);
  }
  // Course 0 straight away from point 1: the intercept is point 0 itself.
  int32_t lat = 0, lon = 0;
  float d0 = -1, d1 = -1;
  nav::CourseIntercept(p0.lat, p0.lon, 2700, p1.lat, p1.lon, 3150, &lat, &lon, &d0, &d1);
  EXPECT_EQ(d0, 0.0f);
  EXPECT_NEAR(d1, 10.0, 0.02);
  EXPECT_NEAR(Nm(p0, {lat, lon}), 0.0, 1e-4);
}

}  // namespace
