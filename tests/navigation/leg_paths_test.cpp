// Leg path constructions: direct-to turns, intercept turns, DME arc transitions, procedure turns
// and holding racetracks, checked by the geometry they must have (tangency, points on their
// courses, distances), measured with the test's own ellipsoid (geodesic_ref.h) and the textbook
// turn formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "geodesic_ref.h"
#include "navigation/leg_paths.h"
#include "navigation/turn_geometry.h"

namespace {

using gref::At;
using gref::Course;
using gref::Dir;
using gref::Nm;
using gref::Pos;
using nav::PathElement;
using nav::PathSegment;

using gref::AngleDiff;
using gref::BankedRadius;
using gref::StandardRadius;
Pos from(const PathElement& e) { return gref::From(e); }
Pos to(const PathElement& e) { return gref::To(e); }
Pos ctr(const PathElement& e) { return gref::Ctr(e); }
template <typename T>
T zeroed() {
  T t;
  std::memset(&t, 0, sizeof t);
  return t;
}

// ---------------------------------------------------------------- direct to a fix
struct DirectCase {
  const char* what;
  double fixCourse, fixNm;  // the fix from the start
  uint32_t request;
  uint32_t dir;  // the direction flown
};

TEST(DirectTurn, ArcThenTangentToTheFix) {
  const Pos start = At(47.0, 8.0);
  const DirectCase cases[] = {
      {"fix to the right", 90, 20, 0, nav::TURN_RIGHT},
      {"fix behind on the left", 200, 15, 0, nav::TURN_LEFT},
      {"requested left the long way", 90, 20, nav::TURN_LEFT, nav::TURN_LEFT},
      {"fix ahead, slightly right", 10, 30, 0, nav::TURN_RIGHT},
  };
  for (const DirectCase& c : cases) {
    // 250 kt at 23 degrees: the banked radius (no standard-rate change of bank).
    const uint32_t gs = 2500;
    const double R = BankedRadius(250, 23.0), rollIn = 230 / 50.0 * gs / 36000.0;
    const Pos fix = Dir(start, c.fixCourse, c.fixNm);
    PathElement e = zeroed<PathElement>();
    uint16_t bank = 230;
    float remaining = 0;
    nav::BuildDirectTurn(start.lat, start.lon, fix.lat, fix.lon, 0, gs, &bank, c.request, &e, &remaining);
    EXPECT_EQ(e.elemType(), nav::kElemArc) << c.what;
    EXPECT_EQ(e.turnFlags(), nav::kTurnFlyOver | c.dir) << c.what;
    // The arc starts after the roll-in straight ahead, its centre abeam on the turning side.
    EXPECT_NEAR(Nm(start, from(e)), rollIn, 1e-3) << c.what;
    EXPECT_NEAR(AngleDiff(Course(start, from(e)), 0.0), 0.0, 0.1) << c.what;
    EXPECT_NEAR(e.radius(), R, 2e-3 * R) << c.what;
    EXPECT_NEAR(Nm(from(e), ctr(e)), R, 3e-3 * R) << c.what;
    EXPECT_NEAR(AngleDiff(Course(from(e), ctr(e)), c.dir == nav::TURN_RIGHT ? 90 : 270), 0.0, 0.2) << c.what;
    // It ends on the circle with the fix straight ahead on the tangent.
    EXPECT_NEAR(Nm(ctr(e), to(e)), R, 3e-3 * R) << c.what;
    const double tangent = Course(ctr(e), to(e)) + (c.dir == nav::TURN_RIGHT ? 90 : -90);
    EXPECT_NEAR(AngleDiff(Course(to(e), fix), tangent), 0.0, 0.3) << c.what;
    EXPECT_NEAR(AngleDiff(e.course() / 10.0, Course(to(e), fix)), 0.0, 0.2) << c.what;
    EXPECT_NEAR(remaining, Nm(to(e), fix), 5e-3 * c.fixNm) << c.what;
    // Length and track change of the arc flown.
    double turned = AngleDiff(tangent, 0.0);
    if (c.dir == nav::TURN_RIGHT && turned < 0) turned += 360;
    if (c.dir == nav::TURN_LEFT) turned = turned > 0 ? 360 - turned : -turned;
    EXPECT_NEAR(e.trackChange(), turned * 10, 3) << c.what;
    EXPECT_NEAR(e.dist(), turned * gref::kDeg * R, 5e-3 * R) << c.what;
  }
}

TEST(DirectTurn, ARequestedTurnOfMoreThan300DegreesIsNotFlown) {
  const Pos start = At(47.0, 8.0), fix = Dir(start, 30.0, 12.0);
  PathElement e = zeroed<PathElement>();
  uint16_t bank = 230;
  float remaining = 0;
  nav::BuildDirectTurn(start.lat, start.lon, fix.lat, fix.lon, 0, 2500, &bank, nav::TURN_LEFT, &e, &remaining);
  EXPECT_EQ(e.turnFlags(), nav::kTurnFlyOver);  // no direction
  EXPECT_EQ(e.radius(), 0.0f);
  EXPECT_EQ(e.dist(), 0.0f);
  EXPECT_EQ(e.trackChange(), 300);
  EXPECT_EQ(from(e).lat, to(e).lat);
  EXPECT_EQ(ctr(e).lon, to(e).lon);
  EXPECT_NEAR(AngleDiff(e.course() / 10.0, Course(from(e), fix)), 0.0, 0.15);
  EXPECT_NEAR(remaining, Nm(from(e), fix), 0.05);
}

TEST(DirectTurn, AFixCloseByShrinksTheTurn) {
  const Pos start = At(47.0, 8.0);
  const uint32_t gs = 2500;
  const double R = BankedRadius(250, 23.0), rollIn = 230 / 50.0 * gs / 36000.0;
  const Pos p = Dir(start, 0.0, rollIn);
  {
    // Closer than the radius: the radius is halved.
    const Pos fix = Dir(p, 20.0, 1.2);
    ASSERT_LT(1.2, R);
    PathElement e = zeroed<PathElement>();
    uint16_t bank = 230;
    float remaining = 0;
    nav::BuildDirectTurn(start.lat, start.lon, fix.lat, fix.lon, 0, gs, &bank, 0, &e, &remaining);
    EXPECT_NEAR(e.radius(), 0.6, 0.005);
    const double tangent = Course(ctr(e), to(e)) + 90;
    EXPECT_NEAR(AngleDiff(Course(to(e), fix), tangent), 0.0, 0.5);
  }
  {
    // Inside the circle (1.5 NM right, 1.7 NM ahead): the radius shrinks to the centre's
    // distance from the fix, which still leaves the fix inside the circle moved with it. No
    // tangent: the arc ends where the circle comes nearest the fix, with the circle's own
    // course, and the rest is the centre's distance to the fix.
    const Pos fix = Dir(p, std::atan2(1.5, 1.7) / gref::kDeg, std::hypot(1.5, 1.7));
    PathElement e = zeroed<PathElement>();
    uint16_t bank = 230;
    float remaining = 0;
    nav::BuildDirectTurn(start.lat, start.lon, fix.lat, fix.lon, 0, gs, &bank, 0, &e, &remaining);
    EXPECT_NEAR(e.radius(), std::hypot(R - 1.5, 1.7), 0.01);
    EXPECT_NEAR(remaining, std::hypot(e.radius() - 1.5, 1.7), 0.01);
    EXPECT_LT(remaining, e.radius());
    EXPECT_NEAR(AngleDiff(Course(ctr(e), to(e)), Course(ctr(e), fix)), 0.0, 0.3);
    EXPECT_NEAR(AngleDiff(e.course() / 10.0, Course(ctr(e), to(e)) + 90), 0.0, 0.3);
  }
}

// ---------------------------------------------------------------- intercept
TEST(InterceptTurn, MeetsTheCourseAtTheAngle) {
  const Pos start = At(47.0, 8.0);
  struct Case {
    const char* what;
    double fixCourse, fixNm;
    int16_t course;
    uint32_t request, dir;
    double intercept;  // the course flown after the arc
  } cases[] = {
      {"course to the right", 90, 5, 0, 0, nav::TURN_RIGHT, 45},
      {"course to the left: right first, then the other way", 270, 5, 0, 0, nav::TURN_LEFT, 315},
      {"course ahead across the track", 0, 8, 900, 0, nav::TURN_RIGHT, 45},
      {"requested left onto a course on the right", 90, 6, 1800, nav::TURN_LEFT, nav::TURN_LEFT, 135},
  };
  for (const Case& c : cases) {
    const Pos fix = Dir(start, c.fixCourse, c.fixNm);
    PathElement e = zeroed<PathElement>();
    float remaining = 0;
    int32_t xLat = 0, xLon = 0;
    ASSERT_EQ(nav::BuildInterceptTurn(start.lat, start.lon, fix.lat, fix.lon, 0, 1.0f, c.course, 45, c.request, &e,
                                      &remaining, &xLat, &xLon),
              1u)
        << c.what;
    const Pos x{xLat, xLon};
    EXPECT_EQ(e.turnFlags(), nav::kTurnFlyOver | c.dir) << c.what;
    EXPECT_EQ(e.course(), static_cast<uint16_t>(c.intercept * 10)) << c.what;
    EXPECT_EQ(from(e).lat, start.lat);
    EXPECT_NEAR(Nm(start, ctr(e)), 1.0, 1e-3) << c.what;
    EXPECT_NEAR(Nm(ctr(e), to(e)), 1.0, 1e-3) << c.what;
    // From the arc's end the intercept course leads to X, and X lies on the course through the
    // fix, 45 degrees off the intercept course.
    EXPECT_NEAR(AngleDiff(Course(to(e), x), c.intercept), 0.0, 0.3) << c.what;
    EXPECT_NEAR(std::abs(AngleDiff(Course(fix, x), c.course / 10.0)), 0.0, 0.3) << c.what;
    EXPECT_NEAR(remaining, Nm(to(e), fix), 0.02) << c.what;
    EXPECT_NEAR(e.dist(), e.trackChange() / 10.0 * gref::kDeg, 0.01) << c.what;
  }
}

TEST(InterceptTurn, NoInterceptLeavesTheElementAlone) {
  // Already on the course through a fix dead ahead: no 45-degree intercept meets it.
  const Pos start = At(47.0, 8.0), fix = Dir(start, 0.0, 5.0);
  PathElement e;
  std::memset(e.b, 0xA5, sizeof e.b);
  const PathElement before = e;
  float remaining = -1;
  int32_t xLat = -1, xLon = -1;
  EXPECT_EQ(nav::BuildInterceptTurn(start.lat, start.lon, fix.lat, fix.lon, 0, 1.0f, 0, 45, 0, &e,
                                    &remaining, &xLat, &xLon),
            0u);
  EXPECT_EQ(std::memcmp(e.b, before.b, sizeof e.b), 0);
  EXPECT_EQ(remaining, -1.0f);
  EXPECT_EQ(xLat, -1);
}

// ---------------------------------------------------------------- DME arc transitions
// A DME arc 10 NM round the navaid, flown clockwise (right) from radial 270 to radial 360.
fp::NavLeg arcLeg(const Pos& navaid) {
  fp::NavLeg l = zeroed<fp::NavLeg>();
  l.setType(fp::NL_AF);
  l.setCourse(fp::kCourseTrue | 2700);  // start radial, true
  nav::SetLegArcEnd(l, 0);
  db::putU16(l.b + fp::NavLeg::kProcData + fp::kPdRho, 100);
  db::WptRec n;
  n.lat = navaid.lat;
  n.lon = navaid.lon;
  db::WptRecPack(n, l.b + fp::NavLeg::kProcData + fp::kPdNavaid);
  db::WptRec end;
  const Pos e = Dir(navaid, 0.0, 10.0);
  end.lat = e.lat;
  end.lon = e.lon;
  l.setTo(end);
  l.setLegFlags(nav::TURN_RIGHT);
  return l;
}

TEST(ArcTransition, JoiningTheArcFliesByOntoItsTangent) {
  const Pos navaid = At(46.8, 7.6), arcStart = Dir(navaid, 270.0, 10.0);
  const fp::NavLeg l = arcLeg(navaid);
  PathSegment s = zeroed<PathSegment>();
  // Arriving eastbound at the arc's start; 1 NM of anticipation.
  nav::BuildArcTransition(arcStart.lat, arcStart.lon, 1.0f, 1.0f, 1, 900, l, &s);
  ASSERT_EQ(s.count(), 1);
  EXPECT_EQ(s.transType(), nav::TT_FLYBY);
  const PathElement& e = s.element(0);
  EXPECT_EQ(e.elemType(), nav::kElemArc);
  EXPECT_EQ(e.turnDir(), nav::TURN_LEFT);  // from 090 left onto the arc's northbound tangent
  // P: on the arc, past its start by the angle that 1 NM spans at 10 NM.
  const double delta = std::atan(0.1) / gref::kDeg;
  EXPECT_NEAR(Nm(navaid, to(e)), 10.0, 0.01);
  EXPECT_NEAR(AngleDiff(Course(navaid, to(e)), 270 + delta), 0.0, 0.05);
  EXPECT_NEAR(e.course(), (delta + 0.0) * 10, 1.0);  // the arc's tangent at P
  EXPECT_NEAR(e.trackChange(), (90 - delta) * 10, 1.0);
  // Q on the inbound straight; the turn circle touches both lines, Q and P the same distance
  // from the corner (the anticipation distance).
  EXPECT_NEAR(AngleDiff(Course(from(e), arcStart), 90.0), 0.0, 0.3);
  const double r = e.radius();
  EXPECT_NEAR(r, 1.0 / std::tan((90 - delta) / 2 * gref::kDeg), 0.01);
  EXPECT_NEAR(Nm(ctr(e), from(e)), r, 0.01);
  EXPECT_NEAR(Nm(ctr(e), to(e)), r, 0.01);
  EXPECT_NEAR(e.initDist(), 100, 1);
}

TEST(ArcTransition, LeavingTheArcFliesByOntoTheStraight) {
  const Pos navaid = At(46.8, 7.6), arcEnd = Dir(navaid, 0.0, 10.0);
  const fp::NavLeg l = arcLeg(navaid);
  PathSegment s = zeroed<PathSegment>();
  // Leaving at the arc's north end on 045: a left turn from the arc's eastbound tangent.
  nav::BuildArcTransition(arcEnd.lat, arcEnd.lon, 1.0f, 1.0f, 0, 450, l, &s);
  ASSERT_EQ(s.count(), 1);
  EXPECT_EQ(s.transType(), nav::TT_FLYBY);
  const PathElement& e = s.element(0);
  EXPECT_EQ(e.turnDir(), nav::TURN_LEFT);
  EXPECT_EQ(e.course(), 450);
  const double delta = std::atan(0.1) / gref::kDeg;
  EXPECT_NEAR(Nm(navaid, from(e)), 10.0, 0.01);  // P on the arc before its end
  EXPECT_NEAR(AngleDiff(Course(navaid, from(e)), -delta), 0.0, 0.05);
  EXPECT_NEAR(AngleDiff(Course(arcEnd, to(e)), 45.0), 0.0, 0.3);  // Q on the outbound straight
  EXPECT_NEAR(Nm(ctr(e), from(e)), e.radius(), 0.01);
  EXPECT_NEAR(Nm(ctr(e), to(e)), e.radius(), 0.01);
  EXPECT_NEAR(e.trackChange(), (45 - delta) * 10, 1.0);
}

TEST(ArcTransition, SteepAndTooSmallTurns) {
  const Pos navaid = At(46.8, 7.6), arcStart = Dir(navaid, 270.0, 10.0);
  const fp::NavLeg l = arcLeg(navaid);
  {
    // Arriving south-westbound: more than 120 degrees onto the arc.
    PathSegment s = zeroed<PathSegment>();
    nav::BuildArcTransition(arcStart.lat, arcStart.lon, 1.0f, 1.0f, 1, 2250, l, &s);
    EXPECT_EQ(s.transType(), nav::TT_STEEP);
    EXPECT_EQ(s.count(), 0);
  }
  {
    // Arriving along the tangent: no fly-by, a turn of no radius at the point.
    PathSegment s = zeroed<PathSegment>();
    nav::BuildArcTransition(arcStart.lat, arcStart.lon, 1.0f, 0.05f, 1, 0, l, &s);
    ASSERT_EQ(s.count(), 1);
    EXPECT_EQ(s.transType(), nav::TT_FLYBY);
    const PathElement& e = s.element(0);
    EXPECT_EQ(e.radius(), 0.0f);
    EXPECT_EQ(e.initDist(), 0);
    EXPECT_EQ(e.trackChange(), 900);
    EXPECT_EQ(from(e).lat, arcStart.lat);
    EXPECT_EQ(ctr(e).lon, arcStart.lon);
    EXPECT_NEAR(e.course(), 3, 1);
  }
}

// ---------------------------------------------------------------- procedure turn
struct ProcTurn {
  fp::NavLeg pi, next;
  Pos fix;
};
// Outbound on 180 from the fix, 45 degrees right, one minute, 180 degrees left back to 045, and
// inbound to the next leg's fix on 360; 120 kt.
ProcTurn procTurn(uint16_t limit, uint32_t altitude, uint32_t nextAltitude, double nextFixNm) {
  ProcTurn t{zeroed<fp::NavLeg>(), zeroed<fp::NavLeg>(), At(46.9, 7.4)};
  db::WptRec f;
  f.lat = t.fix.lat;
  f.lon = t.fix.lon;
  t.pi.setFrom(f);
  t.pi.setType(fp::NL_PI);
  t.pi.setLegFlags(nav::TURN_LEFT);
  t.pi.setHoldLength(limit);
  t.pi.setU32(fp::NavLeg::kAltitude, altitude);
  nav::SetLegSpeed(t.pi, 1200);
  PathSegment& s = nav::EndPath(t.pi);
  s.setBank(230);
  s.element(0).setCourse(2250);
  s.element(0).setTrackChange(450);
  const Pos n = Dir(t.fix, 0.0, nextFixNm);
  f.lat = n.lat;
  f.lon = n.lon;
  t.next.setTo(f);
  t.next.setType(fp::NL_CF);
  t.next.setU32(fp::NavLeg::kAltitude, nextAltitude);
  return t;
}

TEST(ProcedureTurn, OutboundTurnMinuteTurnBackAndInbound) {
  ProcTurn t = procTurn(0, 0, 0, 0.0);
  nav::BuildProcedureTurn(&t.pi, &t.next, 1800);
  const PathSegment& s = nav::EndPath(t.pi);
  ASSERT_EQ(s.count(), 4);
  const double m = 2.0, R = StandardRadius(120), Y = R * std::tan(22.5 * gref::kDeg);
  const Pos p1 = Dir(t.fix, 180.0, m);
  EXPECT_NEAR(Nm({t.pi.to().lat, t.pi.to().lon}, p1), 0.0, 1e-3);  // the turn point
  EXPECT_EQ(t.pi.legValue(), 200u);
  const PathElement &e0 = s.element(0), &e1 = s.element(1), &e2 = s.element(2), &e3 = s.element(3);
  EXPECT_EQ(e0.turnDir(), nav::TURN_RIGHT);
  EXPECT_NEAR(e0.radius(), R, 1e-3);
  EXPECT_NEAR(Nm(p1, to(e0)), Y, 1e-3);
  EXPECT_EQ(e1.elemType(), nav::kElemStraight);
  EXPECT_EQ(std::memcmp(e1.b + PathElement::kFromFix, e0.b + PathElement::kToFix, 21), 0);
  EXPECT_NEAR(Nm(p1, to(e1)), m, 1e-3);
  EXPECT_NEAR(AngleDiff(Course(p1, to(e1)), 225.0), 0.0, 0.05);
  EXPECT_EQ(e2.turnDir(), nav::TURN_LEFT);
  EXPECT_EQ(e2.course(), 450);
  EXPECT_NEAR(e2.trackChange(), 1800, 1);
  EXPECT_NEAR(Nm(from(e2), to(e2)), 2 * R, 0.01);
  // The straight back heads 045 onto the inbound course, 2R / sin 45 beyond the turn point.
  const double back = 2 * R / std::sin(45 * gref::kDeg);
  EXPECT_NEAR(Nm(p1, to(e3)), back, 1e-3);
  EXPECT_NEAR(AngleDiff(Course(from(e3), to(e3)), 45.0), 0.0, 0.5);
  EXPECT_NEAR(e3.dist(), Nm(from(e3), to(e3)), 0.01);
  // The next leg starts there.
  EXPECT_NEAR(Nm({t.next.from().lat, t.next.from().lon}, to(e3)), 0.0, 1e-4);
  EXPECT_NEAR(t.next.legDst(), m + back, 0.02);
}

TEST(ProcedureTurn, LimitsAndDescent) {
  struct Case {
    const char* what;
    uint16_t limit;
    uint32_t altitude, nextAltitude;
    double outbound, minute, radius;
  } cases[] = {
      // 2 + 2 + 0.64 NM beyond a 3-mile limit (2 usable): the minute shrinks to 2 / 2.5 and the
      // radius to half of that.
      {"beyond the limit", 300, 0, 0, 0.8, 0.8, 0.4},
      // 2000 ft to lose at 300 ft a NM: 6 NM outbound.
      {"descent", 0, 3000, 1000, 6.0, 2.0, StandardRadius(120)},
      // ... but a 7-mile limit takes the plain distance back.
      {"descent within the limit", 700, 3000, 1000, 2.0, 2.0, StandardRadius(120)},
  };
  for (const Case& c : cases) {
    ProcTurn t = procTurn(c.limit, c.altitude, c.nextAltitude, 0.0);
    nav::BuildProcedureTurn(&t.pi, &t.next, 1800);
    const PathSegment& s = nav::EndPath(t.pi);
    EXPECT_NEAR(Nm(t.fix, {t.pi.to().lat, t.pi.to().lon}), c.outbound, 1e-3) << c.what;
    EXPECT_EQ(t.pi.legValue(), static_cast<uint32_t>(c.outbound * 100 + 0.5)) << c.what;
    EXPECT_NEAR(s.element(1).dist(), c.minute, 1e-5) << c.what;
    EXPECT_NEAR(s.element(0).radius(), c.radius, 1e-3) << c.what;
    EXPECT_EQ(s.element(0).initDist(),
              static_cast<uint16_t>(c.radius * std::tan(22.5 * gref::kDeg) * 100 + 0.5))
        << c.what;
  }
}

// ---------------------------------------------------------------- holding racetrack
TEST(HoldRacetrack, EqualTurnsMakeTheOutboundTheReciprocal) {
  const Pos fix = At(47.2, 8.3);
  PathSegment s = zeroed<PathSegment>();
  nav::BuildHoldRacetrack(fix.lat, fix.lon, 0, 1.5f, 1.5f, nav::TURN_RIGHT, 4.0f, &s);
  EXPECT_EQ(s.count(), 4);
  EXPECT_EQ(s.mainGuid(), 1u);
  EXPECT_EQ(s.transType(), nav::TT_HOLD);
  const PathElement &e0 = s.element(0), &e1 = s.element(1), &e2 = s.element(2), &e3 = s.element(3);
  // Reciprocal up to the convergence of the meridians over the racetrack's width: a tenth.
  EXPECT_NEAR(e0.course(), 1800, 1);
  EXPECT_EQ(e1.course(), e0.course());
  EXPECT_NEAR(e0.trackChange(), 1800, 1);
  EXPECT_EQ(e0.trackChange() + e2.trackChange(), 3600);
  EXPECT_NEAR(e0.dist(), gref::kPi * 1.5, 0.003);
  EXPECT_NEAR(Nm(fix, to(e0)), 3.0, 1e-3);  // abeam the fix, two radii to the right
  EXPECT_NEAR(AngleDiff(Course(fix, to(e0)), 90.0), 0.0, 0.05);
  EXPECT_NEAR(e1.dist(), 4.0, 0.01);
  EXPECT_NEAR(Nm(to(e2), Dir(fix, 180.0, 4.0)), 0.0, 1e-3);
  EXPECT_EQ(e3.course(), 0);
  EXPECT_FLOAT_EQ(e3.dist(), 4.0f);
  EXPECT_EQ(e3.toLat(), fix.lat);
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(s.element(k).turnFlags() & nav::kTurnFlyOver) << k;
    EXPECT_EQ(s.element(k).elemType(), k % 2 ? nav::kElemStraight : nav::kElemArc) << k;
  }
  EXPECT_EQ(e0.turnDir(), nav::TURN_RIGHT);
  EXPECT_EQ(e2.turnDir(), nav::TURN_RIGHT);
}

TEST(HoldRacetrack, UnequalTurnsKeepTheOutboundTangentToBoth) {
  const Pos fix = At(-33.5, 151.0);
  PathSegment s = zeroed<PathSegment>();
  nav::BuildHoldRacetrack(fix.lat, fix.lon, 900, 1.0f, 2.0f, nav::TURN_LEFT, 5.0f, &s);
  const PathElement &e0 = s.element(0), &e1 = s.element(1), &e2 = s.element(2);
  EXPECT_EQ(e0.turnDir(), nav::TURN_LEFT);
  EXPECT_NEAR(Nm(ctr(e0), fix), 1.0, 1e-3);
  EXPECT_NEAR(AngleDiff(Course(fix, ctr(e0)), 0.0), 0.0, 0.05);  // left of an eastbound inbound
  EXPECT_NEAR(Nm(ctr(e2), to(e2)), 2.0, 1e-3);
  // The outbound straight is perpendicular to both radii at its ends (turning left, the track is
  // the radial less 90 degrees).
  const double out = Course(from(e1), to(e1));
  EXPECT_NEAR(AngleDiff(Course(ctr(e0), to(e0)) - 90, out), 0.0, 0.2);
  EXPECT_NEAR(AngleDiff(Course(ctr(e2), from(e2)) - 90, out), 0.0, 0.2);
  EXPECT_NEAR(std::abs(AngleDiff(out, 270.0)), 2 * std::atan(1.0 / 5.0) / gref::kDeg, 0.2);
  EXPECT_EQ(e0.trackChange() + e2.trackChange(), 3600);
  EXPECT_NEAR(e1.dist(), Nm(from(e1), to(e1)), 0.01);
}

}  // namespace
