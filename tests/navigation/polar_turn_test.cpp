// Turns and legs at and across the poles, flown as at mid latitude: the path builder lays out the
// list, the guidance process flies it and the position process flies the simulated aircraft along
// its roll command on the virtual clock, the test answering the sequencing requests as the
// executive does.
//
// A fly-by turn at a fix up to 60 nm either side of a pole (the inbound leg over the pole or short
// of it) must begin where the same turn begins at mid latitude (the aircraft keeps to the inbound
// line until its anticipation distance and the roll-in from the fix), and the aircraft must pass
// the fix within the bound of a turn at the bank limit: a radius r = v^2 / (g tan 23 degrees), a
// fly-by passing r (1 / cos(theta / 2) - 1) from the fix, and the roll-in flown before the bank is
// reached. A leg over a pole must be flown, whatever the aircraft was put before it.
//
// The geometry is the test's own, on the WGS-84 ellipsoid (Vincenty, tests/support).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "navigation/guidance_bench.h"
#include "navigation/polar_bench.h"
#include "navigation/leg_paths.h"
#include "navigation/p_navgui.h"
#include "navigation/p_positi.h"
#include "navigation/route_path.h"
#include "runtime/process_ids.h"
#include "support/geodesic_reference.h"

namespace {

using testsupport::CourseTo;
using testsupport::GeoPoint;
using testsupport::NmApart;
using testsupport::PointAlong;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Signed cross-track (nm, positive right) of p from the geodesic a -> b, and its along-track
// distance from a; good within some tens of miles of a.
double crossTrack(GeoPoint a, GeoPoint b, GeoPoint p) {
  const double d = NmApart(a, p);
  return d * std::sin((CourseTo(a, p) - CourseTo(a, b)) * kDeg);
}
double alongTrack(GeoPoint a, GeoPoint b, GeoPoint p) {
  const double d = NmApart(a, p);
  return d * std::cos((CourseTo(a, p) - CourseTo(a, b)) * kDeg);
}

// Points on the great circle of a meridian through a pole (pole +1 north, -1 south), by their
// signed distance from the pole along it: negative short of the pole on meridian `lon`, positive
// past it on the opposite meridian.
GeoPoint overPole(int pole, double lon, double fromPole) {
  const GeoPoint q{pole * 88.0, lon};
  const double toPole = NmApart(q, {pole * 89.9999999, lon});
  return PointAlong(q, pole > 0 ? 0.0 : 180.0, toPole + fromPole);
}

class PolarBench : public navtest::PolarBench {
 protected:
  double radius() const { return knots * knots / (68625.0 * std::tan(23.0 * kDeg)); }
  double rollIn() const { return 23.0 / 5.0 * knots / 3600.0; }
};

// ---------------------------------------------------------------- fly-by turns near a pole
// Where the fix lies: at a pole (+1 north, -1 south) and its signed distance from it along the
// inbound leg (negative: short of the pole), or at mid latitude (pole 0).
using TurnRow = std::tuple<int, double, double, double, int>;  // pole, nm from it, turn degrees, knots, side
class PolarTurn : public PolarBench, public ::testing::WithParamInterface<TurnRow> {};

TEST_P(PolarTurn, TheTurnBeginsAndPassesTheFixAsAtMidLatitude) {
  const auto [pole, fromPole, turn, kt, side] = GetParam();
  knots = kt;
  // The inbound leg runs 40 nm to the fix over the pole's meridians (or due north at 46.5 N).
  const GeoPoint fix = pole != 0 ? overPole(pole, 20.0, fromPole) : GeoPoint{46.5, 7.5};
  const GeoPoint a = pole != 0 ? overPole(pole, 20.0, fromPole - 40.0) : PointAlong(fix, 180.0, 40.0);
  const double inbound = CourseTo(fix, a) + 180.0;  // at the fix
  const GeoPoint next = PointAlong(fix, inbound + side * turn, 30.0);
  const GeoPoint beyond = PointAlong(next, CourseTo(next, fix) + 180.0, 30.0);
  // The turn's anticipation at the bank limit (counted up to 120 degrees of turn).
  const double anticipation = radius() * std::tan(std::min(turn, 120.0) / 2 * kDeg);
  auto p = newPlan();
  add(*p, fp::NL_IF, a, "WPTA");
  add(*p, fp::NL_TF, fix, "WPTB");
  add(*p, fp::NL_TF, next, "WPTC");
  add(*p, fp::NL_TF, beyond, "WPTD");
  p->setActiveLeg(1);
  const GeoPoint from = PointAlong(fix, CourseTo(fix, a), anticipation + 12.0);
  const double track = CourseTo(from, fix);
  place(from, track);
  nav::BuildRoutePath(p.get(), here(track));
  start(*p);
  ASSERT_EQ(activeLeg(), 1);

  double closest = 1e9, earliest = 1e9, offOutbound = 1e9;
  bool turned = false;
  const double seconds = (anticipation + 12.0 + 35.0) / knots * 3600.0;
  for (int t = 0; t < seconds; ++t) {
    second();
    const GeoPoint at = position();
    const double toFix = NmApart(at, fix);
    closest = std::min(closest, toFix);
    // Where the aircraft first leaves the inbound line (a quarter of a mile off it), by its
    // distance short of the fix along the line (negative past it).
    if (!turned && std::fabs(crossTrack(fix, a, at)) > 0.25) {
      turned = true;
      earliest = alongTrack(fix, a, at);
    }
    if (activeLeg() >= 2 && NmApart(at, fix) > 12.0) offOutbound = std::fabs(crossTrack(fix, next, at));
  }
  ASSERT_TRUE(turned);
  // The turn begins no earlier than its anticipation and the roll-in, and a mile for the roll.
  EXPECT_LT(earliest, anticipation + rollIn() + 1.0);
  // The aircraft passes the fix within the bound of a fly-by at the bank limit.
  const double bound = radius() * (1 / std::cos(turn / 2 * kDeg) - 1) + rollIn() + 0.2;
  EXPECT_LT(closest, bound);
  // It goes on along the next leg, on its line.
  EXPECT_GE(activeLeg(), 2);
  EXPECT_LT(offOutbound, 0.3);
}

std::string turnRowName(const ::testing::TestParamInfo<TurnRow>& info) {
  const auto [pole, nm, turn, kt, side] = info.param;
  char out[96];
  std::snprintf(out, sizeof out, "%s%s%dnm_%s%d_%dkt", pole > 0 ? "North" : pole < 0 ? "South" : "Mid",
                nm < 0 ? "Short" : "Past", static_cast<int>(std::fabs(nm)), side > 0 ? "Right" : "Left",
                static_cast<int>(turn), static_cast<int>(kt));
  return out;
}

// Both sides of the south pole, out to 60 nm, at two turn angles and two speeds, either way; the
// north pole at the sharp turn; and the same turns at mid latitude, the control.
INSTANTIATE_TEST_SUITE_P(South, PolarTurn,
                         ::testing::Combine(::testing::Values(-1), ::testing::Values(-60.0, -20.0, -6.0, -1.0, 1.0, 6.0, 20.0, 60.0),
                                            ::testing::Values(70.0, 143.0), ::testing::Values(120.0, 300.0),
                                            ::testing::Values(1, -1)),
                         turnRowName);
INSTANTIATE_TEST_SUITE_P(North, PolarTurn,
                         ::testing::Combine(::testing::Values(1), ::testing::Values(-20.0, -6.0, 1.0, 6.0, 20.0),
                                            ::testing::Values(143.0), ::testing::Values(200.0), ::testing::Values(1, -1)),
                         turnRowName);
INSTANTIATE_TEST_SUITE_P(Control, PolarTurn,
                         ::testing::Combine(::testing::Values(0), ::testing::Values(0.0), ::testing::Values(70.0, 143.0),
                                            ::testing::Values(120.0, 200.0, 300.0), ::testing::Values(1, -1)),
                         turnRowName);

// ---------------------------------------------------------------- a jump before a leg over a pole
// The leg WPTB -> WPTC runs 40 nm over the pole (20 nm either side), then turns 90 degrees to
// WPTD. The aircraft flies it from WPTB and is put (the simulator's position set) `before` nm
// short of WPTB on the leg's line, heading along it. The leg stays active until the aircraft
// comes to its end turn at WPTC, over the pole: no nearer than a mile of the pole's side of it.
using JumpRow = std::tuple<int, double, double>;  // pole (0: mid latitude), nm before the leg, knots
class PolarJump : public PolarBench, public ::testing::WithParamInterface<JumpRow> {};

TEST_P(PolarJump, TheLegOverThePoleIsFlown) {
  const auto [pole, before, kt] = GetParam();
  knots = kt;
  const GeoPoint b = pole != 0 ? overPole(pole, -40.0, -20.0) : GeoPoint{46.5, 7.5};
  const GeoPoint c = pole != 0 ? overPole(pole, -40.0, 20.0) : PointAlong(b, 0.0, 40.0);
  const double outOfB = CourseTo(b, c), intoC = CourseTo(c, b) + 180.0;
  const GeoPoint a = PointAlong(b, outOfB + 180.0 + 60.0, 20.0);  // a 60-degree turn at WPTB
  const GeoPoint d = PointAlong(c, intoC + 90.0, 20.0);
  auto p = newPlan();
  add(*p, fp::NL_IF, a, "WPTA");
  add(*p, fp::NL_TF, b, "WPTB");
  add(*p, fp::NL_TF, c, "WPTC");
  add(*p, fp::NL_TF, d, "WPTD");
  p->setActiveLeg(2);
  const GeoPoint onLeg = PointAlong(b, outOfB, 1.0);
  place(onLeg, CourseTo(onLeg, c));
  nav::BuildRoutePath(p.get(), here(CourseTo(onLeg, c)));
  start(*p);
  for (int t = 0; t < 5; ++t) second();
  ASSERT_EQ(activeLeg(), 2);
  // The jump: `before` nm short of WPTB on the line of the leg.
  const GeoPoint put = PointAlong(b, outOfB + 180.0, before);
  place(put, CourseTo(put, b), false);
  ASSERT_LT(NmApart(position(), put), 0.1);
  double leftAt = -1, nearestPole = 1e9;
  const GeoPoint poleAt = pole != 0 ? GeoPoint{pole * 89.9999999, 0.0} : b;
  const double seconds = (before + 40.0 + 10.0) / knots * 3600.0;
  for (int t = 0; t < seconds && leftAt < 0; ++t) {
    second();
    const GeoPoint at = position();
    if (activeLeg() == 2) nearestPole = std::min(nearestPole, pole != 0 ? NmApart(at, poleAt) : 0.0);
    if (activeLeg() != 2) leftAt = NmApart(at, c);
  }
  // The leg was left at its end turn: within the turn's anticipation and roll-in of WPTC (a
  // 90-degree turn: one radius), and flown over the pole.
  ASSERT_GE(leftAt, 0) << "the leg never ended";
  EXPECT_LT(leftAt, radius() + rollIn() + 0.5);
  EXPECT_LT(nearestPole, 1.0);
}

std::string jumpRowName(const ::testing::TestParamInfo<JumpRow>& info) {
  const auto [pole, nm, kt] = info.param;
  return std::string(pole > 0 ? "North" : pole < 0 ? "South" : "Mid") + std::to_string(static_cast<int>(nm)) + "nm_" +
         std::to_string(static_cast<int>(kt)) + "kt";
}

INSTANTIATE_TEST_SUITE_P(Grid, PolarJump,
                         ::testing::Combine(::testing::Values(-1, 1), ::testing::Values(3.0, 5.0, 10.0, 20.0, 30.0),
                                            ::testing::Values(120.0, 300.0)),
                         jumpRowName);
INSTANTIATE_TEST_SUITE_P(Control, PolarJump,
                         ::testing::Combine(::testing::Values(0), ::testing::Values(3.0, 30.0), ::testing::Values(120.0, 300.0)),
                         jumpRowName);

}  // namespace
