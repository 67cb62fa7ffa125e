// Route path construction over whole leg lists: leg lengths against the test's own ellipsoid
// (geodesic_ref.h), the fly-by decision and bank at each fix, and the path of each leg kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "geodesic_ref.h"
#include "navigation/lateral_guidance.h"
#include "navigation/leg_paths.h"
#include "navigation/route_path.h"

namespace {

using fp::NavLeg;
using gref::At;
using gref::Course;
using gref::Dir;
using gref::Nm;
using gref::Pos;
using nav::BeginPath;
using nav::EndPath;
using nav::PathElement;

using gref::AngleDiff;
Pos from(const PathElement& e) { return gref::From(e); }
Pos to(const PathElement& e) { return gref::To(e); }
Pos fromOf(const NavLeg& l) { return {l.from().lat, l.from().lon}; }
Pos toOf(const NavLeg& l) { return {l.to().lat, l.to().lon}; }

class RoutePath : public ::testing::Test {
 protected:
  RoutePath() : plan(std::make_unique<fp::NavPlan>()) {
    std::memset(plan.get(), 0, sizeof(fp::NavPlan));
    plan->setActiveLeg(-1);
  }
  // Appends a leg to the fix at p, marked for a rebuild, flown at 250 kt.
  NavLeg& add(uint32_t type, Pos p, uint32_t flags = 0) {
    NavLeg& l = plan->leg[plan->length()];
    db::WptRec w;
    w.type = 1;
    std::snprintf(w.ident, sizeof w.ident, "W%02d", plan->length());
    w.lat = p.lat;
    w.lon = p.lon;
    l.setTo(w);
    l.setType(type);
    l.setLegFlags(flags);
    l.setPathStale(1);
    nav::SetLegSpeed(l, 2500);
    plan->setLength(static_cast<uint8_t>(plan->length() + 1));
    return l;
  }
  NavLeg& add(uint32_t type) { return add(type, At(0, 0)); }
  void build(const nav::NavFix& fix = {}) { nav::BuildRoutePath(plan.get(), fix); }
  NavLeg& leg(int i) { return plan->leg[i]; }

  std::unique_ptr<fp::NavPlan> plan;
};

// ---------------------------------------------------------------- fix to fix
TEST_F(RoutePath, LegsBetweenFixesAreAsLongAsTheGeodesic) {
  const std::vector<Pos> fixes = {At(47.45, 8.56), At(47.20, 8.00), At(46.90, 7.60), At(46.91, 7.59),
                                  At(46.24, 6.11), At(46.24, 6.11), At(40.0, 2.0)};
  add(fp::NL_IF, fixes[0]);
  for (size_t i = 1; i < fixes.size(); ++i) add(fp::NL_TF, fixes[i]);
  build();
  EXPECT_EQ(leg(0).legDst(), 0.0f);
  for (size_t i = 1; i < fixes.size(); ++i) {
    const double nm = Nm(fixes[i - 1], fixes[i]);
    EXPECT_NEAR(leg(i).legDst(), nm, 1e-4 * nm + 1e-4) << i;
    EXPECT_EQ(leg(i).legValue(), static_cast<uint32_t>(nm * 100 + 0.5)) << i;
    EXPECT_EQ(leg(i).from().lat, fixes[i - 1].lat) << i;
    if (nm < 0.1) continue;  // no course between two places that are one
    // The course word: the geodesic's initial course, true, as the page rows show it.
    const double course = gref::Inv(fixes[i - 1], fixes[i]).azi1;
    EXPECT_TRUE(leg(i).course() & fp::kCourseTrue) << i;
    const double diff = std::remainder((leg(i).course() & 0x7FFF) / 10.0 - course, 360.0);
    EXPECT_NEAR(diff, 0.0, 0.2) << i;
  }
}

struct TurnCase {
  const char* what;
  double turnDeg;   // right positive
  double legNm;     // both legs
  uint32_t type;    // path type at the fix
  int count;        // elements of the turn
  uint16_t bank;
};

TEST_F(RoutePath, TheTurnAtAFixIsFlownByWhenItFits) {
  // Along a meridian to B, then on: bearings of the ellipsoid, exact to the tenth.
  const TurnCase cases[] = {
      {"5.0 degrees: no turn", 5.0, 60, nav::TT_OVER, 0, 230},
      {"5.1 degrees: a turn", 5.1, 60, nav::TT_FLYBY, 1, 25},
      {"30 degrees right: 15 degrees of bank", 30, 60, nav::TT_FLYBY, 1, 150},
      {"30 degrees left", -30, 60, nav::TT_FLYBY, 1, 150},
      {"90 degrees: 23 degrees of bank, not 45", 90, 60, nav::TT_FLYBY, 1, 230},
      {"120 degrees", 120, 60, nav::TT_FLYBY, 1, 230},
      {"121 degrees: steep", -121, 60, nav::TT_STEEP, 0, 230},
      {"30 degrees on short legs: fits at 23 degrees of bank", 30, 1.7, nav::TT_FLYBY, 1, 230},
      {"90 degrees on short legs: does not fit", 90, 1.0, nav::TT_STEEP, 0, 230},
  };
  for (const TurnCase& c : cases) {
    plan->setLength(0);
    const Pos a = At(46.0, 8.0), b = Dir(a, 0.0, c.legNm), d = Dir(b, c.turnDeg, c.legNm);
    add(fp::NL_IF, a);
    add(fp::NL_TF, b);
    add(fp::NL_TF, d);
    build();
    const nav::PathSegment &out = EndPath(leg(1)), &in = BeginPath(leg(2));
    EXPECT_EQ(out.transType(), c.type) << c.what;
    EXPECT_EQ(in.transType(), c.type) << c.what;
    EXPECT_EQ(out.count(), c.count) << c.what;
    EXPECT_EQ(in.count(), c.count) << c.what;
    if (c.type == nav::TT_OVER) continue;
    EXPECT_EQ(out.bank(), c.bank) << c.what;
    EXPECT_EQ(in.bank(), c.bank) << c.what;
    const PathElement& e = out.element(0);
    EXPECT_EQ(e.turnDir(), c.turnDeg > 0 ? nav::TURN_RIGHT : nav::TURN_LEFT) << c.what;
    EXPECT_NEAR(e.trackChange(), std::abs(c.turnDeg) * 10, c.legNm > 10 ? 0.5 : 1.5) << c.what;
    EXPECT_EQ(std::memcmp(in.element(0).b, e.b, PathElement::kBytes), 0) << c.what;
    const double R = gref::BankedRadius(250, c.bank / 10.0);
    const double a2 = std::min(std::abs(c.turnDeg), 120.0) / 2 * gref::kDeg;
    const bool fits = c.type == nav::TT_FLYBY || c.legNm > 10;
    EXPECT_NEAR(e.radius(), R, 2e-3 * R) << c.what;
    // The anticipation: R tan(a/2) when it fits, else half the shorter leg.
    EXPECT_NEAR(e.initDist() / 100.0, fits ? R * std::tan(a2) : c.legNm / 2, 0.011) << c.what;
    EXPECT_NEAR(Nm(b, from(e)), e.initDist() / 100.0, 0.01) << c.what;
    EXPECT_NEAR(AngleDiff(Course(b, to(e)), c.turnDeg), 0.0, 0.15) << c.what;
  }
}

TEST_F(RoutePath, FlyOverAndMissedApproachFixesAreNotFlownBy) {
  for (uint32_t flag : {fp::NLF_INHERIT, fp::NLF_MAP}) {
    plan->setLength(0);
    const Pos a = At(46.0, 8.0), b = Dir(a, 0.0, 30), d = Dir(b, 60, 30);
    add(fp::NL_IF, a);
    add(fp::NL_TF, b, flag);
    add(fp::NL_TF, d);
    build();
    EXPECT_EQ(EndPath(leg(1)).transType(), nav::TT_OVER) << flag;
    EXPECT_EQ(BeginPath(leg(2)).transType(), nav::TT_OVER) << flag;
  }
}

TEST_F(RoutePath, OneLegAndTheLastLeg) {
  add(fp::NL_IF, At(47.0, 8.0));
  build();
  EXPECT_EQ(BeginPath(leg(0)).transType(), nav::TT_OVER);
  EXPECT_EQ(EndPath(leg(0)).transType(), nav::TT_END);
  EXPECT_EQ(EndPath(leg(0)).count(), 0);
  EXPECT_EQ(leg(0).from().lat, leg(0).to().lat);

  const Pos b = Dir(At(47.0, 8.0), 120.0, 40.0);
  add(fp::NL_TF, b);
  build();
  EXPECT_EQ(EndPath(leg(1)).transType(), nav::TT_END);
  EXPECT_EQ(EndPath(leg(1)).count(), 0);
  // The course it ends on, for guidance past the last fix.
  EXPECT_NEAR(EndPath(leg(1)).element(0).course() / 10.0, gref::Inv(At(47.0, 8.0), b).azi2, 0.15);
  EXPECT_EQ(leg(1).pathStale(), 0u);
}

TEST_F(RoutePath, TheActiveLegKeepsItsTurnInUnlessMarked) {
  const Pos a = At(46.0, 8.0), b = Dir(a, 0.0, 30), c = Dir(b, 60, 30), d = Dir(c, 0, 30);
  add(fp::NL_IF, a);
  add(fp::NL_TF, b);
  add(fp::NL_TF, c);
  add(fp::NL_TF, d);
  build();
  plan->setActiveLeg(2);
  nav::PathSegment flown;
  std::memcpy(flown.b, BeginPath(leg(2)).b, sizeof flown.b);
  // Legs 1 and 2 move; the active leg's turn-in is not rebuilt under the aircraft.
  nav::SetLegToPos(leg(1), Dir(a, 10.0, 35).lat, Dir(a, 10.0, 35).lon);
  build();
  EXPECT_EQ(std::memcmp(BeginPath(leg(2)).b, flown.b, sizeof flown.b), 0);
  EXPECT_EQ(leg(2).from().lon, leg(1).to().lon);  // the rest of the leg follows
  leg(2).setPathStale(1);
  build();
  EXPECT_NE(std::memcmp(BeginPath(leg(2)).b, flown.b, sizeof flown.b), 0);
}

// A parallel track that rejoins the plan before its end: the last offset leg ends over its fix,
// where the plain list takes over.
TEST_F(RoutePath, ParallelTrackEndsBeforeItsLeg) {
  const Pos a = At(46.0, 8.0);
  add(fp::NL_IF, a);
  add(fp::NL_TF, Dir(a, 0, 30));
  add(fp::NL_TF, Dir(Dir(a, 0, 30), 40, 30));
  add(fp::NL_TF, Dir(Dir(Dir(a, 0, 30), 40, 30), 80, 30));
  add(fp::NL_TF, Dir(Dir(Dir(Dir(a, 0, 30), 40, 30), 80, 30), 80, 30));
  plan->setParallelEnd(3);
  build();
  EXPECT_EQ(EndPath(leg(1)).transType(), nav::TT_FLYBY);
  EXPECT_EQ(EndPath(leg(2)).transType(), nav::TT_PTKEND);
  EXPECT_EQ(EndPath(leg(2)).count(), 0);
  EXPECT_EQ(BeginPath(leg(3)).transType(), nav::TT_OVER);
  EXPECT_EQ(BeginPath(leg(3)).count(), 0);
}

// A parallel track to the end of the plan: the last offset leg (north, `off` nm east of the
// plan's last fix F) turns by onto the rejoin leg back to F. At 250 kt the turn's radius at the
// bank limit is 2.1 nm: a square rejoin of 5 nm takes the fly-by as it is; shorter offsets end the
// offset leg earlier on its own line, so that the rejoin meets F at an angle whose fly-by fits
// within half of each leg. Worked here: the anticipation R tan(a / 2) of the turn by a must be at
// most half the rejoin, off / (2 sin a).
TEST_F(RoutePath, ARejoinAtTheEndOfThePlanIsLaidSoThatItsTurnIsFlown) {
  const double radius = 250.0 * 250.0 / (68625.0 * std::tan(23.0 * M_PI / 180.0));
  for (double off : {0.1, 0.5, 1.0, 2.0, 5.0, 10.0}) {
    SCOPED_TRACE(off);
    plan = std::make_unique<fp::NavPlan>();
    std::memset(plan.get(), 0, sizeof(fp::NavPlan));
    const Pos f = At(46.5, 8.0), abeam = Dir(f, 90, off), start = Dir(abeam, 180, 20);
    add(fp::NL_IF, Dir(f, 180, 30));
    add(fp::NL_TF, f);
    add(fp::NL_TF, abeam);
    leg(2).setFrom([&] {
      db::WptRec w;
      w.lat = start.lat;
      w.lon = start.lon;
      return w;
    }());
    add(fp::NL_TF, f);
    plan->setParallelEnd(3);
    plan->setActiveLeg(2);
    build();
    const Pos j = toOf(leg(2));
    // The rejoin point lies on the offset leg's own line, at most where the square rejoin starts.
    EXPECT_NEAR(AngleDiff(Course(start, j), Course(start, abeam)), 0.0, 0.05);
    EXPECT_LE(Nm(start, j), Nm(start, abeam) + 0.01);
    EXPECT_EQ(fromOf(leg(3)).lat, j.lat);
    EXPECT_EQ(fromOf(leg(3)).lon, j.lon);
    const double angle = std::fabs(AngleDiff(Course(j, f), Course(start, j)));
    const double rejoin = Nm(j, f);
    if (off >= 2 * radius) {
      EXPECT_NEAR(Nm(j, abeam), 0.0, 0.01) << "a square rejoin that fits stays abeam the fix";
      EXPECT_NEAR(angle, 90.0, 0.5);
    }
    EXPECT_LE(radius * std::tan(angle / 2 * M_PI / 180.0), rejoin / 2 + 0.01);
    EXPECT_GT(angle, 5.0);
    // The turn is flown: a fly-by out of the offset leg into the rejoin.
    EXPECT_EQ(EndPath(leg(2)).transType(), nav::TT_FLYBY);
    EXPECT_EQ(EndPath(leg(2)).count(), 1);
    EXPECT_EQ(BeginPath(leg(3)).transType(), nav::TT_FLYBY);
    EXPECT_EQ(EndPath(leg(3)).transType(), nav::TT_END);
    // Laid out again, nothing moves.
    leg(2).setPathStale(1);
    build();
    EXPECT_LT(Nm(toOf(leg(2)), j), 0.001);
  }
}

// ---------------------------------------------------------------- course to a fix
TEST_F(RoutePath, CourseToAFixStartsOnTheReciprocalAtItsDistance) {
  const Pos f = At(46.5, 7.5);
  NavLeg& cf = add(fp::NL_CF, f);
  cf.setCourse(fp::kCourseTrue | 450);
  build();  // as the first leg: no distance given counts as 30 NM
  EXPECT_EQ(cf.legValue(), 3000u);
  EXPECT_FLOAT_EQ(cf.legDst(), 30.0f);
  EXPECT_NEAR(Nm(Dir(f, 225.0, 30.0), fromOf(cf)), 0.0, 1e-3);
}

TEST_F(RoutePath, CourseToAFixIsJoinedByA45DegreeIntercept) {
  // A fix 12 NM north of B, its course 360 from 10 NM out; the route arrives at B from the west,
  // 6 NM west of the course line.
  const Pos f = At(46.5, 7.5), start = Dir(f, 180.0, 10.0), b = Dir(start, 270.0, 6.0);
  add(fp::NL_IF, Dir(b, 270.0, 20.0));
  add(fp::NL_TF, b);
  NavLeg& cf = add(fp::NL_CF, f);
  cf.setCourse(fp::kCourseTrue | 0);
  cf.setLegValue(1000);
  build();
  const nav::PathSegment& in = BeginPath(cf);
  ASSERT_EQ(in.count(), 3);
  EXPECT_EQ(in.transType(), nav::TT_CFDTO);
  EXPECT_EQ(in.mainGuid(), 1u);
  EXPECT_EQ(EndPath(leg(1)).transType(), nav::TT_OVER);  // no fly-by at B
  const PathElement &e0 = in.element(0), &e1 = in.element(1), &e2 = in.element(2);
  EXPECT_EQ(e0.course(), 450);  // turn left off 090 onto 045
  EXPECT_NEAR(AngleDiff(Course(from(e1), to(e1)), 45.0), 0.0, 0.3);
  EXPECT_NEAR(Nm(to(e0), from(e1)), 0.0, 1e-4);  // the pieces chain
  EXPECT_NEAR(Nm(to(e1), from(e2)), 0.0, 1e-4);
  EXPECT_EQ(e2.turnDir(), nav::TURN_LEFT);
  EXPECT_EQ(e2.course(), 0);
  EXPECT_NEAR(AngleDiff(Course(to(e2), f), 0.0), 0.0, 0.2);  // on the course after the turn
  for (int k = 0; k < 3; ++k) EXPECT_EQ(in.element(k).toFix().type, nav::kPointComputed) << k;
  EXPECT_NEAR(cf.legDst(), Nm(to(e2), f) + e0.dist() + e1.dist() + e2.dist(), 1e-3);
  EXPECT_NEAR(e1.dist(), Nm(to(e0), from(e2)), 0.01);
}

TEST_F(RoutePath, AnInterceptWithNoRoomForItsLastTurnIsDropped) {
  // Arriving north-eastbound 0.5 NM beside the course line: the straight before the turn onto
  // the course is far shorter than the turn's anticipation at 250 kt.
  const Pos f = At(46.5, 7.5), start = Dir(f, 180.0, 10.0), b = Dir(start, 270.0, 0.5);
  add(fp::NL_IF, Dir(b, 225.0, 20.0));
  add(fp::NL_TF, b);
  NavLeg& cf = add(fp::NL_CF, f);
  cf.setCourse(fp::kCourseTrue | 0);
  cf.setLegValue(1000);
  build();
  EXPECT_EQ(BeginPath(cf).count(), 0);
  EXPECT_EQ(BeginPath(cf).transType(), nav::TT_CFDTO);
  EXPECT_FLOAT_EQ(cf.legDst(), 10.0f);
  EXPECT_EQ(cf.from().type, nav::kPointNone);
}

TEST_F(RoutePath, TheLegAfterAProcedureTurnOrAConditionalLeg) {
  const Pos f = At(46.5, 7.5);
  add(fp::NL_IF, Dir(f, 200.0, 20.0));
  NavLeg& pi = add(fp::NL_PI, Dir(f, 200.0, 20.0));
  NavLeg& cf = add(fp::NL_CF, f);
  cf.setCourse(fp::kCourseTrue | 200);
  cf.setLegValue(800);
  NavLeg& fa = add(fp::NL_FA);
  fa.setFrom(leg(2).to());
  NavLeg& cf2 = add(fp::NL_CF, Dir(f, 90.0, 20.0));
  cf2.setCourse(fp::kCourseTrue | 900);
  build();
  EXPECT_EQ(EndPath(pi).transType(), nav::TT_PTURN);
  EXPECT_EQ(BeginPath(cf).transType(), nav::TT_PTURN);
  EXPECT_EQ(pi.from().lat, f.lat);  // the procedure turn starts at the next leg's fix
  EXPECT_EQ(pi.course(), fp::kCourseTrue | 200);
  EXPECT_FLOAT_EQ(cf.legDst(), 8.0f);
  EXPECT_EQ(EndPath(leg(3)).transType(), nav::TT_PNAV);
  EXPECT_EQ(BeginPath(cf2).transType(), nav::TT_CFDTO);
  EXPECT_EQ(BeginPath(cf2).count(), 0);
}

// The procedure turn leaves its outbound course (the reciprocal of the inbound 020.0) by 45 degrees
// away from the side of its 180-degree turn: 155.0 for a right turn, 245.0 for a left one; the leg
// after it carries the inbound course for the guidance's return onto it.
TEST_F(RoutePath, TheProcedureTurnStartsWithItsFortyFiveDegreeLeg) {
  struct Case {
    uint32_t dir, firstDir;
    uint16_t away;
  };
  for (const Case c : {Case{nav::TURN_RIGHT, nav::TURN_LEFT, 1550}, Case{nav::TURN_LEFT, nav::TURN_RIGHT, 2450}}) {
    SCOPED_TRACE(c.dir);
    std::memset(plan.get(), 0, sizeof(fp::NavPlan));
    plan->setActiveLeg(-1);
    const Pos f = At(46.5, 7.5);
    add(fp::NL_IF, Dir(f, 200.0, 20.0));
    NavLeg& pi = add(fp::NL_PI, f, c.dir);
    NavLeg& cf = add(fp::NL_CF, f);
    cf.setCourse(fp::kCourseTrue | 200);
    cf.setLegValue(500);
    add(fp::NL_TF, Dir(f, 200.0, 6.0));
    build();
    const PathElement& e0 = EndPath(pi).element(0);
    EXPECT_EQ(e0.course(), c.away);
    EXPECT_EQ(e0.trackChange(), 450);
    EXPECT_EQ(e0.turnDir(), c.firstDir);
    EXPECT_EQ(BeginPath(cf).element(0).course(), 200);
  }
}

// ---------------------------------------------------------------- direct to a fix
TEST_F(RoutePath, DirectToFromThePresentPosition) {
  const Pos ppos = At(46.8, 7.9), fix = Dir(ppos, 120.0, 25.0);
  const nav::NavFix present{ppos.lat, ppos.lon, 500.0f, 1, 1800, 3300};
  // The direct-to as the first leg, after the empty leg of an off-plan direct-to, and after the
  // copy of its target's leg (a direct-to to a fix of the plan: that leg ends at the target).
  enum { kFirst, kOffPlan, kInPlan };
  for (int kind : {kFirst, kOffPlan, kInPlan}) {
    const bool first = kind == kFirst;
    plan->setLength(0);
    if (!first) add(fp::NL_IF, At(46.0, 7.0));
    if (kind == kInPlan) {
      add(fp::NL_TF, fix);
      add(fp::NL_TF, fix);
    }
    NavLeg& df = add(fp::NL_DF, fix);
    plan->setActiveLeg(static_cast<int16_t>(plan->length() - 1));
    build(present);
    const nav::PathSegment& in = BeginPath(df);
    ASSERT_EQ(in.count(), 1) << kind;
    EXPECT_EQ(in.transType(), nav::TT_DTO);
    const PathElement& e = in.element(0);
    EXPECT_EQ(e.turnDir(), nav::TURN_RIGHT);  // from 330 round to the right
    EXPECT_NEAR(Nm(ppos, from(e)), 230 / 50.0 * 1800 / 36000, 0.002) << kind;  // after the roll-in
    EXPECT_EQ(df.from().lat, e.toLat());
    const double straight = Nm(to(e), fix);
    EXPECT_NEAR(df.legDst(), straight + e.dist(), 0.01);
    EXPECT_EQ(df.legValue(), static_cast<uint32_t>(straight * 100 + 0.5));
    EXPECT_EQ(df.course(), fp::kCourseTrue | e.course());
    EXPECT_NEAR(AngleDiff(e.course() / 10.0, Course(to(e), fix)), 0.0, 0.15);
    if (kind == kOffPlan) {
      // The leg before becomes the present position.
      EXPECT_STREQ(leg(0).to().ident, "PPOS");
      EXPECT_EQ(leg(0).to().lat, ppos.lat);
      EXPECT_EQ(leg(0).course(), fp::kCourseTrue | 3300);
      EXPECT_EQ(nav::LegSpeed(leg(0)), 1800u);
    }
  }
}

// ---------------------------------------------------------------- other leg kinds
TEST_F(RoutePath, AHoldAsTheLastLegStaysAHold) {
  const Pos a = At(47.0, 8.0), b = Dir(a, 90.0, 20.0);
  add(fp::NL_IF, a);
  add(fp::NL_TF, b);
  NavLeg& hold = add(fp::NL_HM, b, nav::TURN_RIGHT);
  hold.setCourse(fp::kCourseTrue | 2700);
  hold.setHoldLength(400);  // 4 NM
  nav::SetLegSpeed(hold, 0);  // 150 kt by default
  build();
  const nav::PathSegment& s = EndPath(hold);
  EXPECT_EQ(s.transType(), nav::TT_HOLD);
  EXPECT_EQ(s.count(), 4);
  EXPECT_EQ(BeginPath(hold).transType(), nav::TT_ENTRY);
  EXPECT_EQ(EndPath(leg(1)).count(), 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(s.element(k).toFix().type, nav::kPointComputed) << k;
  // 150 kt: a standard-rate turn; two half circles and two 4 NM legs.
  const double R = 150 / 3600.0 / (3 * gref::kDeg);
  EXPECT_NEAR(s.element(0).radius(), R, 1e-3);
  EXPECT_NEAR(hold.legDst(), 2 * gref::kPi * R + 8.0, 0.02);
  EXPECT_EQ(s.element(3).toLat(), b.lat);
}

TEST_F(RoutePath, ManualAndConditionalLegs) {
  const Pos a = At(47.0, 8.0);
  add(fp::NL_IF, a);
  NavLeg& fm = add(fp::NL_FM);
  db::WptRec w;
  w.lat = a.lat;
  w.lon = a.lon;
  fm.setFrom(w);
  fm.setCourse(fp::kCourseTrue | 1350);
  const Pos c = Dir(a, 0.0, 40.0);
  NavLeg& tf = add(fp::NL_TF, c);
  build();
  // An FM leg without a distance runs 30 NM; the leg after it starts at its own fix.
  EXPECT_EQ(EndPath(fm).transType(), nav::TT_MAN);
  EXPECT_EQ(BeginPath(fm).transType(), nav::TT_MAN);
  EXPECT_EQ(fm.legValue(), 3000u);
  EXPECT_NEAR(Nm(Dir(a, 135.0, 30.0), toOf(fm)), 0.0, 1e-3);
  EXPECT_EQ(tf.from().lat, c.lat);
  EXPECT_EQ(tf.legDst(), 0.0f);
  EXPECT_NEAR(fm.legDst(), Nm(toOf(fm), c), 0.1);  // to where the next leg starts
}

TEST_F(RoutePath, DiscontinuityAndRouteBreak) {
  const Pos a = At(47.0, 8.0), b = Dir(a, 90.0, 15.0);
  add(fp::NL_IF, a);
  NavLeg& dsc = add(fp::NL_DSC);
  dsc.setTo(db::WptRec{});
  NavLeg& tf = add(fp::NL_TF, b);
  NavLeg& bk = add(fp::NL_BK, b);
  add(fp::NL_TF, Dir(b, 0, 10));
  build();
  EXPECT_EQ(BeginPath(dsc).transType(), nav::TT_DISCO);
  EXPECT_EQ(EndPath(dsc).transType(), nav::TT_DISCO);
  EXPECT_EQ(dsc.from().lat, a.lat);
  EXPECT_EQ(dsc.legDst(), 0.0f);  // and it stays without a length
  EXPECT_EQ(tf.from().lat, b.lat);
  EXPECT_EQ(tf.legDst(), 0.0f);
  EXPECT_EQ(EndPath(tf).transType(), nav::TT_END);
  EXPECT_EQ(EndPath(bk).transType(), nav::TT_END);
  EXPECT_EQ(BeginPath(bk).transType(), nav::TT_END);
}

// Each kind of leg without an end fix of its own after a leg A-B on 090, and a leg on after it:
// it ends at a point the route places (or at B), never at 0 N 0 E, with no length from there;
// a discontinuity lies at B on the course arriving there, and the leg before it ends over B.
TEST_F(RoutePath, LegsWithoutAnEndFixEndNearTheRouteNeverAtZeroZero) {
  const uint32_t kinds[] = {fp::NL_DSC, fp::NL_VM, fp::NL_CD, fp::NL_CI, fp::NL_CR, fp::NL_FA, fp::NL_FC,
                            fp::NL_FD, fp::NL_VD, fp::NL_VI, fp::NL_VR, fp::NL_FM};
  for (const uint32_t kind : kinds) {
    SCOPED_TRACE(kind);
    std::memset(plan.get(), 0, sizeof(fp::NavPlan));
    plan->setActiveLeg(-1);
    const Pos a = At(47.0, 8.0), b = Dir(a, 90.0, 20.0), c = Dir(b, 0.0, 20.0);
    add(fp::NL_IF, a);
    NavLeg& ab = add(fp::NL_TF, b);
    NavLeg& x = add(kind);
    x.setTo(db::WptRec{});
    db::WptRec own;  // the fix a leg of its own starts from (FA, FC, FD, FM), B
    own.lat = b.lat;
    own.lon = b.lon;
    x.setFrom(own);
    if (kind != fp::NL_DSC) x.setCourse(fp::kCourseTrue | 1800);
    add(fp::NL_TF, c);
    build();
    const Pos end = toOf(x);
    EXPECT_FALSE(end.lat == 0 && end.lon == 0);
    EXPECT_LT(Nm(b, end), 31.0);
    EXPECT_LT(x.legDst(), 100.0f);  // (a manual leg: as far as to where the next leg starts)
    EXPECT_GE(x.legDst(), 0.0f);
    if (kind == fp::NL_DSC) {
      EXPECT_EQ(Nm(b, end), 0.0);
      EXPECT_LT(std::fabs(AngleDiff((x.course() & 0x7FFF) / 10.0, Course(b, a) + 180.0)), 0.1) << x.course();
      EXPECT_NE(x.course() & fp::kCourseTrue, 0);
      EXPECT_EQ(EndPath(ab).transType(), nav::TT_OVER);
      EXPECT_LT(std::fabs(AngleDiff(EndPath(ab).element(0).course() / 10.0, Course(b, a) + 180.0)), 0.1);
      EXPECT_EQ(x.legDst(), 0.0f);
    }
  }
}

TEST_F(RoutePath, ClimbLegs) {
  struct Case {
    const char* what;
    uint32_t prevFlags, prevAltitude, altitude, dir;
    double climbNm;
  } cases[] = {
      {"4000 ft above the previous altitude", fp::NLF_FROM_PREV, 3000, 7000, 0, 8.0},
      {"no previous altitude: 400 ft", 0, 3000, 7000, 0, 0.8},
      {"below the previous altitude: ends where it starts", fp::NLF_FROM_PREV, 5000, 3000, 0, 0.0},
      {"with a turn onto the course first", fp::NLF_FROM_PREV, 3000, 7000, nav::TURN_LEFT, 8.0},
  };
  for (const Case& c : cases) {
    plan->setLength(0);
    const Pos a = At(47.0, 8.0), b = Dir(a, 90.0, 10.0);
    add(fp::NL_IF, a);
    NavLeg& p = add(fp::NL_TF, b, c.prevFlags);
    p.setU32(NavLeg::kAltitude, c.prevAltitude);
    NavLeg& ca = add(fp::NL_CA);
    ca.setLegFlags(c.dir);
    ca.setCourse(fp::kCourseTrue | 3150);
    ca.setU32(NavLeg::kAltitude, c.altitude);
    add(fp::NL_TF, Dir(b, 0, 30));
    build();
    EXPECT_EQ(EndPath(ca).transType(), nav::TT_ALT) << c.what;
    EXPECT_GE(ca.legDst(), 0.0f) << c.what;
    if (c.dir == 0) {
      EXPECT_NEAR(Nm(b, toOf(ca)), c.climbNm, 1e-3) << c.what;
      EXPECT_NEAR(ca.legDst(), c.climbNm, 1e-4) << c.what;
      if (c.climbNm > 0) {
        EXPECT_NEAR(AngleDiff(Course(b, toOf(ca)), 315.0), 0.0, 0.1) << c.what;
      }
    } else {
      // A left turn from 090 onto 315 first; the climb goes on from its end.
      const PathElement& e = BeginPath(ca).element(0);
      EXPECT_EQ(BeginPath(ca).transType(), nav::TT_ALT) << c.what;
      EXPECT_EQ(e.turnDir(), nav::TURN_LEFT) << c.what;
      EXPECT_NEAR(e.trackChange(), 1350, 3) << c.what;
      EXPECT_NEAR(Nm(to(e), toOf(ca)), c.climbNm - e.dist(), 1e-3) << c.what;
      EXPECT_NEAR(ca.legDst(), c.climbNm, 1e-3) << c.what;
    }
  }
}

TEST_F(RoutePath, ArcLegs) {
  const Pos centre = At(46.6, 7.2);
  const Pos start = Dir(centre, 270.0, 8.0), end = Dir(centre, 0.0, 8.0);
  // An RF leg from the west point of an 8 NM circle clockwise to its north point.
  add(fp::NL_IF, Dir(start, 180.0, 20.0));
  add(fp::NL_TF, start);
  NavLeg& rf = add(fp::NL_RF, end, nav::TURN_RIGHT);
  db::WptRec c;
  c.lat = centre.lat;
  c.lon = centre.lon;
  nav::SetLegArcCentre(rf, c);
  // A DME arc round the same point from its north point clockwise to its east point, after a
  // straight that arrives at its start from the south-west.
  const Pos p = Dir(end, 225.0, 15.0), arcEnd = Dir(centre, 90.0, 8.0);
  add(fp::NL_TF, p);
  add(fp::NL_TF, end);
  NavLeg& af = add(fp::NL_AF, arcEnd, nav::TURN_RIGHT);
  db::putU16(af.b + NavLeg::kProcData + fp::kPdRho, 80);
  db::WptRecPack(c, af.b + NavLeg::kProcData + fp::kPdNavaid);
  af.setMagVar(20);  // 2 degrees west
  add(fp::NL_TF, Dir(arcEnd, 180, 20));
  build();

  const double quarter = gref::kPi / 2 * 8.0;
  EXPECT_NEAR(rf.legDst(), quarter, 0.02);  // no distance given: the arc's own
  EXPECT_EQ(EndPath(leg(1)).count(), 0);
  // The arc's radius and centre stay in the turn-in (the leg path's first element then takes the
  // turn onto the next leg).
  EXPECT_NEAR(BeginPath(rf).element(0).radius(), 8.0, 0.02);
  EXPECT_EQ(BeginPath(rf).element(0).ctrLat(), centre.lat);
  // The DME arc: radials magnetic, the station copied as the centre, its length in the distance
  // word.
  EXPECT_EQ(nav::LegArcCentre(af).lat, centre.lat);
  EXPECT_NEAR(af.course(), 20, 1);     // radial 000 true is 002 magnetic
  EXPECT_NEAR(fp::ProcLegTheta(af), 920, 1);
  EXPECT_NEAR(af.legValue(), quarter * 100, 2);
  EXPECT_NEAR(af.legDst(), quarter, 0.02);
  // The straight from the north-west joins it with a fly-by onto the arc's tangent.
  const nav::PathSegment& join = EndPath(leg(4));
  ASSERT_EQ(join.count(), 1);
  EXPECT_EQ(join.transType(), nav::TT_FLYBY);
  const PathElement& e = join.element(0);
  EXPECT_EQ(e.turnDir(), nav::TURN_RIGHT);  // from 045 onto the arc's eastbound tangent
  EXPECT_NEAR(Nm(centre, to(e)), 8.0, 0.02);
  EXPECT_NEAR(AngleDiff(Course(from(e), end), 45.0), 0.0, 0.3);
  EXPECT_EQ(std::memcmp(join.element(1).b, e.b, PathElement::kBytes), 0);
  EXPECT_EQ(std::memcmp(BeginPath(af).b, join.b, nav::PathSegment::kBytes), 0);
}

}  // namespace
