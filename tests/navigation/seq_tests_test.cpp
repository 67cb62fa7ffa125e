#include "navigation/seq_tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "navigation/sphere_ref.h"

namespace {

using sref::At;
using sref::Offset;
using sref::Pos;

db::WptRec Wpt(Pos p) {
  db::WptRec w;
  w.lat = p.lat, w.lon = p.lon;
  return w;
}

// A position given by its bearing (degrees) and distance (NM) from the to waypoint, and the
// expected answer there.
struct Probe {
  double bearing, nm;
  uint32_t expect;
};

void ExpectProbes(const nav::SeqLine& line, Pos to, std::initializer_list<Probe> probes, uint16_t track = 0,
                  float maxXtd = 1.0f) {
  for (const Probe& p : probes) {
    const Pos at = Offset(to, p.bearing, p.nm);
    EXPECT_EQ(nav::SeqTest(line, at.lat, at.lon, track, maxXtd), p.expect)
        << "position " << p.nm << " NM at " << p.bearing << " from the waypoint";
  }
}

// North to the waypoint, then east: the line is the bisector at 135/315 degrees true; in the
// latitude/longitude plane its angle is stretched by the meridians' convergence. The probes 5
// degrees either side of the line only come out right with that correction, near a pole as well.
TEST(SeqBisector, NorthThenEastSequencesOnTheBisector) {
  for (const double lat : {47.0, 87.0, 89.0}) {
    SCOPED_TRACE(lat);
    const Pos to = At(lat, 8.0), from = Offset(to, 180.0, 20.0), next = Offset(to, 90.0, 20.0);
    nav::SeqLine line;
    nav::SeqBisector(Wpt(from), Wpt(to), Wpt(next), &line);
    EXPECT_EQ(line.acute, 0u);
    EXPECT_NEAR(line.nextCrs, 900, 2);
    // tan(135 degrees) / cos(latitude), taken back to an angle.
    EXPECT_NEAR(line.phi, std::atan(-1.0 / std::cos(lat * sref::kDeg)), 2e-3);
    ExpectProbes(line, to,
                 {{225.0, 1.0, 0}, {180.0, 0.5, 0}, {45.0, 1.0, 1}, {90.0, 0.5, 1},  // clear of the line
                  {140.0, 5.0, 0}, {130.0, 5.0, 1}, {310.0, 5.0, 0}, {320.0, 5.0, 1}});  // close to it
  }
}

TEST(SeqBisector, ATurnSharperThan120DegreesUsesTheNextLegsCrossTrack) {
  // In from the south, out at 210 degrees: a 150-degree right turn.
  const Pos to = At(47.0, 8.0), from = Offset(to, 180.0, 20.0), next = Offset(to, 210.0, 20.0);
  nav::SeqLine line;
  nav::SeqBisector(Wpt(from), Wpt(to), Wpt(next), &line);
  EXPECT_EQ(line.acute, 1u);
  EXPECT_NEAR(line.nextCrs, 2100, 3);
  const Pos onNext = Offset(to, 210.0, 2.0);
  const Pos offNext = Offset(onNext, 300.0, 1.5);  // 1.5 NM right of the next leg
  const uint16_t nextCrs = line.nextCrs;
  struct Row {
    Pos at;
    uint16_t track;
    float maxXtd;
    uint32_t expect;
  } rows[] = {
      {onNext, nextCrs, 1.0f, 1},
      {onNext, static_cast<uint16_t>(nextCrs + 600), 1.0f, 1},  // 60 degrees off the next course
      {onNext, static_cast<uint16_t>(nextCrs + 610), 1.0f, 0},  // 61 degrees off
      {onNext, static_cast<uint16_t>(nextCrs - 600), 1.0f, 1},  // 60 degrees the other way
      {onNext, 0, 1.0f, 0},       // still on the inbound track, although past the bisector
      {offNext, nextCrs, 1.0f, 0},   // too far off the next leg
      {offNext, nextCrs, 2.0f, 1},
  };
  for (const Row& r : rows)
    EXPECT_EQ(nav::SeqTest(line, r.at.lat, r.at.lon, r.track, r.maxXtd), r.expect)
        << "track " << r.track << " max " << r.maxXtd;
}

TEST(SeqPerp, SequencesAbeamTheWaypointOnTheInboundTrack) {
  // In on a north-east track at mid latitude: the line runs 135/315 degrees true.
  const Pos to = At(47.0, 8.0), from = Offset(to, 225.0, 30.0);
  nav::SeqLine line;
  nav::SeqPerp(Wpt(from), Wpt(to), &line);
  EXPECT_EQ(line.acute, 0u);
  ExpectProbes(line, to, {{225.0, 0.2, 0}, {45.0, 0.2, 1}, {140.0, 5.0, 0}, {130.0, 5.0, 1}, {310.0, 5.0, 0},
                          {320.0, 5.0, 1}});
}

// A line within 2 degrees of north-south or east-west on the ground (on either side of it) is
// snapped onto it; near a pole too, where the plane of latitude and longitude stretches every line
// towards east-west (at 84 degrees a line 3.5 degrees off a meridian lies 30 degrees off it in the
// plane, and one 86.5 degrees off it lies 89.6 degrees off).
TEST(SeqPerp, NearlyMeridianOrParallelLinesAreSnapped) {
  struct Row {
    double fromBearing;  // from the to waypoint
    bool snapped;
    float phi;
  } rows[] = {
      {270.0, true, 0.0f},      // in from the west: a north-south line
      {268.5, true, 0.0f},
      {91.5, true, 0.0f},
      {266.5, false, 0.0f},
      {180.0, true, static_cast<float>(sref::kPi / 2)},  // in from the south: east-west
      {178.5, true, static_cast<float>(sref::kPi / 2)},
      {181.5, true, static_cast<float>(sref::kPi / 2)},
      {358.5, true, static_cast<float>(sref::kPi / 2)},
      {183.5, false, 0.0f},
  };
  for (const double lat : {1.0, 84.0}) {
    const Pos to = At(lat, 10.0);
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << "latitude " << lat << ", from " << r.fromBearing);
      nav::SeqLine line;
      nav::SeqPerp(Wpt(Offset(to, r.fromBearing, 20.0)), Wpt(to), &line);
      if (r.snapped) {
        EXPECT_EQ(line.phi, r.phi);
        if (r.phi != 0.0f) {
          EXPECT_EQ(line.slope, 0.0f);
        }
      } else {
        EXPECT_NE(line.phi, 0.0f);
        EXPECT_NE(std::fabs(line.phi), static_cast<float>(sref::kPi / 2));
      }
      // Whatever the line, the waypoint is passed just beyond it and not just before it.
      ExpectProbes(line, to, {{r.fromBearing + 180.0, 0.1, 1}, {r.fromBearing, 0.1, 0}});
    }
  }
}

// Near a pole a line 10 degrees off east-west on the ground is no east-west line: the end of a
// direct-to's turn onto a southbound course is judged on the line itself, a few miles out.
TEST(SeqByCoursePerp, NearAPoleALineTenDegreesOffAParallelKeepsItsAngle) {
  for (const double lat : {84.0, 86.0, 88.0}) {
    SCOPED_TRACE(lat);
    const Pos to = At(lat, 40.0);
    nav::SeqLine line;
    nav::SeqByCoursePerp(Wpt(to), 1700, &line);  // inbound on 170: the line runs 080/260
    EXPECT_NE(std::fabs(line.phi), static_cast<float>(sref::kPi / 2));
    ExpectProbes(line, to, {{170.0, 0.3, 1}, {350.0, 0.3, 0}, {255.0, 2.0, 1}, {265.0, 2.0, 0}, {85.0, 2.0, 1},
                            {75.0, 2.0, 0}});
  }
}

TEST(SeqByCoursePerp, TheFromSideIsWhereTheCourseComesFrom) {
  const Pos to = At(47.0, 8.0);
  struct Row {
    uint16_t course;
    double along;  // the course in degrees
  } rows[] = {{450, 45.0}, {1800, 180.0}, {2700, 270.0}, {0, 0.0}, {1300, 130.0}, {3200, 320.0}};
  for (const Row& r : rows) {
    nav::SeqLine line;
    nav::SeqByCoursePerp(Wpt(to), r.course, &line);
    EXPECT_EQ(line.acute, 0u);
    // The stand-in from point: two degrees back in each axis.
    const double dLon = (line.fromWpt.lon - to.lon) * db::kDegPerSemicircle;
    const double dLat = (line.fromWpt.lat - to.lat) * db::kDegPerSemicircle;
    EXPECT_NEAR(std::fabs(dLon), 2.0, 1e-6);
    EXPECT_NEAR(std::fabs(dLat), 2.0, 1e-6);
    EXPECT_EQ(dLon < 0, r.course < 1800) << r.course;
    EXPECT_EQ(dLat > 0, r.course > 900 && r.course < 2700) << r.course;
    SCOPED_TRACE(r.course);
    ExpectProbes(line, to, {{r.along, 0.3, 1}, {r.along + 180.0, 0.3, 0}, {r.along + 87.0, 5.0, 1},
                            {r.along + 93.0, 5.0, 0}, {r.along - 87.0, 5.0, 1}, {r.along - 93.0, 5.0, 0}});
  }
}

// Near the 180-degree meridian the positions and the from point on its other side are unwrapped
// about the waypoint's longitude.
TEST(SeqTest, AcrossTheDateLine) {
  {  // eastbound onto a waypoint just west of the meridian: a north-south line
    const Pos to = At(10.0, 179.95);
    nav::SeqLine line;
    nav::SeqPerp(Wpt(Offset(to, 270.0, 30.0)), Wpt(to), &line);
    EXPECT_EQ(line.phi, 0.0f);
    const Pos past = At(10.0, -179.95), before = At(10.0, 179.9);
    EXPECT_EQ(nav::SeqTest(line, past.lat, past.lon, 900, 1.0f), 1u);
    EXPECT_EQ(nav::SeqTest(line, before.lat, before.lon, 900, 1.0f), 0u);
  }
  {  // north-east onto a waypoint just east of it, from the west side
    const Pos to = At(10.0, -179.95);
    nav::SeqLine line;
    nav::SeqPerp(Wpt(Offset(to, 240.0, 30.0)), Wpt(to), &line);
    // The line runs 150/330 degrees; the past side holds 60.
    ExpectProbes(line, to, {{60.0, 1.0, 1}, {240.0, 1.0, 0}, {146.0, 6.0, 1}, {154.0, 6.0, 0}, {326.0, 6.0, 0},
                            {334.0, 6.0, 1}});
  }
  {  // a bisector whose from side lies across the meridian
    const Pos to = At(-20.0, 179.98), from = Offset(to, 100.0, 40.0), next = Offset(to, 330.0, 40.0);
    nav::SeqLine line;
    nav::SeqBisector(Wpt(from), Wpt(to), Wpt(next), &line);
    EXPECT_EQ(line.acute, 0u);
    // The bisector of 100 and 330 runs 35/215 degrees; the from side holds 100.
    ExpectProbes(line, to, {{100.0, 1.0, 0}, {280.0, 1.0, 1}, {40.0, 5.0, 0}, {30.0, 5.0, 1}, {210.0, 5.0, 0},
                            {220.0, 5.0, 1}});
  }
  {  // a course perpendicular whose stand-in from point wraps round the meridian
    const Pos to = At(30.0, 179.0);
    nav::SeqLine line;
    nav::SeqByCoursePerp(Wpt(to), 2250, &line);  // south-west: from the north-east, across 180
    EXPECT_LT(line.fromWpt.lon, 0);
    ExpectProbes(line, to, {{225.0, 1.0, 1}, {45.0, 1.0, 0}, {45.0, 70.0, 0}, {225.0 - 93, 5.0, 0},
                            {225.0 - 87, 5.0, 1}});
  }
}

// ---------------------------------------------------------------- at and across the poles
// A point of the sphere as a position.
Pos PosOf(sref::V3 v) {
  return At(std::asin(v.z) / sref::kDeg, std::atan2(v.y, v.x) / sref::kDeg);
}
// The point `along` nm past `at` on the great circle from `from` through `at`, and `right` nm to
// its right.
Pos Beyond(Pos from, Pos at, double along, double right) {
  const sref::V3 a = sref::Vec(at), n = sref::Unit(sref::Cross(sref::Vec(from), a));
  const sref::V3 t = sref::Cross(n, a);
  const double s = along / sref::kNmPerRad, x = right / sref::kNmPerRad;
  const sref::V3 p{std::cos(s) * a.x + std::sin(s) * t.x, std::cos(s) * a.y + std::sin(s) * t.y,
                   std::cos(s) * a.z + std::sin(s) * t.z};
  return PosOf(sref::Unit({std::cos(x) * p.x - std::sin(x) * n.x, std::cos(x) * p.y - std::sin(x) * n.y,
                           std::cos(x) * p.z - std::sin(x) * n.z}));
}
// A point on the great circle of meridians 20 E and 160 W through a pole (+1 north, -1 south), by
// its signed distance from the pole: short of it on 20 E, past it on 160 W.
Pos OverPole(int pole, double fromPole) {
  return fromPole < 0 ? At(pole * (90.0 + fromPole / 60.0), 20.0) : At(pole * (90.0 - fromPole / 60.0), -160.0);
}

// A leg over a pole, its fix up to 60 nm short of the pole or past it: the waypoint is passed
// exactly where the position comes abeam it on the leg, up to 30 nm before it (a position put
// there is short of the leg's end) and 3 nm either side of the leg. In the plane of latitude and
// longitude the line bends round the pole and takes positions miles short of the fix for passed.
TEST(SeqPerp, AtAFixNearAPoleTheLineIsSquareToTheLegOverIt) {
  for (const int pole : {1, -1}) {
    for (const double fromPole : {-60.0, -20.0, -6.0, -1.0, 1.0, 6.0, 20.0, 60.0}) {
      SCOPED_TRACE(testing::Message() << "pole " << pole << ", fix " << fromPole << " nm from it");
      const Pos from = OverPole(pole, fromPole - 40.0), to = OverPole(pole, fromPole);
      nav::SeqLine line;
      nav::SeqPerp(Wpt(from), Wpt(to), &line);
      for (const double along : {-30.0, -10.0, -3.0, -0.3, 0.3, 3.0})
        for (const double right : {-3.0, 0.0, 3.0}) {
          const Pos p = Beyond(from, to, along, right);
          EXPECT_EQ(nav::SeqTest(line, p.lat, p.lon, 0, 1.0f), along > 0 ? 1u : 0u)
              << along << " nm along, " << right << " nm right";
        }
    }
  }
}

// A 143-degree turn at a fix near a pole: the track is compared with the next leg's course where
// the aircraft is. A few miles from the pole that course differs from the one at the fix by tens
// of degrees: an aircraft on the next leg, tracking along it, is passed; one tracking across it
// is not.
TEST(SeqBisector, NearAPoleTheTrackIsComparedWithTheNextCourseWhereTheAircraftIs) {
  for (const int pole : {1, -1}) {
    for (const double fromPole : {-6.0, -1.0, 1.0, 6.0, 20.0}) {
      SCOPED_TRACE(testing::Message() << "pole " << pole << ", fix " << fromPole << " nm from it");
      const Pos from = OverPole(pole, fromPole - 40.0), to = OverPole(pole, fromPole);
      const sref::V3 t = sref::Vec(to);
      const double inbound = sref::CourseOf(t, sref::Cross(sref::Unit(sref::Cross(sref::Vec(from), t)), t));
      for (const double turn : {143.0, -143.0}) {
        const Pos next = Offset(to, inbound + turn, 20.0);
        nav::SeqLine line;
        nav::SeqBisector(Wpt(from), Wpt(to), Wpt(next), &line);
        ASSERT_EQ(line.acute, 1u);
        for (const double along : {1.0, 3.0, 8.0}) {
          const double toNext = sref::kNmPerRad * std::acos(std::min(1.0, sref::Dot(sref::Vec(to), sref::Vec(next))));
          const Pos p = Beyond(to, next, along - toNext, 0.0);
          const double abeam = sref::CourseAtFoot(sref::Vec(to), sref::Vec(next), sref::Vec(p));
          const auto tenths = [](double deg) {
            return static_cast<uint16_t>(std::lround(std::fmod(deg + 720.0, 360.0) * 10) % 3600);
          };
          EXPECT_EQ(nav::SeqTest(line, p.lat, p.lon, tenths(abeam), 1.0f), 1u) << turn << ", " << along << " nm on";
          EXPECT_EQ(nav::SeqTest(line, p.lat, p.lon, tenths(abeam + 75.0), 1.0f), 0u) << turn << ", " << along << " nm on";
          const double course = nav::CourseAbeam(Wpt(to), line.nextCrs, p.lat, p.lon) / 10.0;
          EXPECT_NEAR(std::remainder(course - abeam, 360.0), 0.0, 0.5) << turn << ", " << along << " nm on";
        }
      }
    }
  }
}

}  // namespace
