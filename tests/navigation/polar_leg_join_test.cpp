// A leg joined from off its line near a pole: the aircraft is put (the simulator's position set)
// beside a short leg a few miles from the pole, abeam a point behind the leg's start or along it,
// and must be steered onto the leg and along it to its fix, as at mid latitude. Near a pole the
// leg's course changes within a few miles with the meridians, so a course taken at the wrong point
// (across the pole, or at a point ahead of the leg's start where the aircraft is behind it) steers
// the aircraft away.
//
// What is checked is what a pilot sees: the distance to the fix does not grow for longer than a
// full turn at the bank limit takes, and the leg is flown to its end within the time to fly there.
// The geometry is the test's own, on the WGS-84 ellipsoid (Vincenty, tests/support).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "navigation/guidance_bench.h"
#include "navigation/polar_bench.h"
#include "navigation/lateral_guidance.h"
#include "navigation/p_navgui.h"
#include "navigation/p_positi.h"
#include "navigation/route_path.h"
#include "runtime/process_ids.h"
#include "support/geodesic_reference.h"

namespace polar_leg_join {

using testsupport::CourseTo;
using testsupport::GeoPoint;
using testsupport::NmApart;
using testsupport::PointAlong;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
int32_t toSemis(double deg) { return static_cast<int32_t>(std::llround(deg * 2147483648.0 / 180.0)); }
double fromSemis(int32_t s) { return s * 180.0 / 2147483648.0; }

// Where the leg lies: 11 nm near the south pole running in towards it or out from it, the first
// mirrored at the north pole, at mid latitude (the control), or 36 nm over the south pole.
enum class Region { SouthIn, SouthOut, NorthIn, Mid, SouthOver };
struct Leg {
  GeoPoint from, to;
};
Leg legOf(Region r) {
  switch (r) {
    case Region::SouthIn: return {{-89.64647, 18.99897}, {-89.82814, 22.63909}};
    case Region::SouthOut: return {{-89.62679, 169.97295}, {-89.49300, 152.37959}};
    case Region::NorthIn: return {{89.64647, 18.99897}, {89.82814, 22.63909}};
    case Region::SouthOver: return {{-89.7, 40.0}, {-89.7, -140.0}};
    case Region::Mid: break;
  }
  const GeoPoint a{46.5, 7.5};
  return {a, PointAlong(a, 160.0, 11.0)};
}

// The aircraft `off` nm beside the great circle through the leg's ends (positive right of it),
// abeam the point `along` nm from its start (negative: behind the start, on the circle extended
// back), and the leg's course at that point, towards the leg's end.
struct Abeam {
  GeoPoint foot, at;
  double legCourse;
};
Abeam abeamOf(const Leg& leg, double along, double off) {
  const double out = CourseTo(leg.from, leg.to);
  const GeoPoint foot = PointAlong(leg.from, along < 0 ? out + 180.0 : out, std::fabs(along));
  const double course = along < 0 ? CourseTo(foot, leg.from) : CourseTo(foot, leg.to);
  return {foot, PointAlong(foot, course + (off > 0 ? 90.0 : -90.0), std::fabs(off)), course};
}

// Beside the leg, the desired track is the leg's course at the point abeam the aircraft, also
// where that point lies behind the leg's start, and near a pole, where it turns with the meridians.
TEST(PolarLegJoinTrack, OffTheLegTheDesiredTrackIsTheLegsCourseAtThePointAbeam) {
  for (const Region region : {Region::SouthIn, Region::SouthOut, Region::NorthIn, Region::Mid, Region::SouthOver}) {
    for (const double along : {-60.0, -25.0, -3.0, 4.0, 15.0, 17.0, 19.0}) {
      const Leg leg = legOf(region);
      if (along > NmApart(leg.from, leg.to) - 5.0) continue;
      for (const double off : {-30.0, 8.0}) {
        const Abeam x = abeamOf(leg, along, off);
        const int32_t aLat = toSemis(leg.from.lat), aLon = toSemis(leg.from.lon);
        const int32_t bLat = toSemis(leg.to.lat), bLon = toSemis(leg.to.lon);
        const int32_t pLat = toSemis(x.at.lat), pLon = toSemis(x.at.lon);
        float xtd = 0, range = 0, ab = 0, ba = 0;
        uint16_t toB = 0, dep = 0, back = 0;
        nav::CrossTrackDist(aLat, aLon, pLat, pLon, bLat, bLon, &xtd);
        nav::BearingTenths(pLat, pLon, bLat, bLon, &range, &toB);
        nav::BearingTenths(aLat, aLon, bLat, bLon, &ab, &dep);
        nav::BearingTenths(bLat, bLon, aLat, aLon, &ba, &back);
        ASSERT_NEAR(xtd, -off, 0.3) << "the aircraft is not where the row puts it";
        int16_t dtk = -1;
        nav::DesiredTrack(aLat, aLon, bLat, bLon, pLat, pLon, range, toB, dep, static_cast<uint16_t>((back + 1800) % 3600),
                          xtd, 1, &dtk);
        const double diff = std::remainder(dtk / 10.0 - x.legCourse, 360.0);
        EXPECT_NEAR(diff, 0.0, 1.5) << static_cast<int>(region) << " along " << along << " off " << off << ": "
                                    << dtk / 10.0 << " for " << x.legCourse;
      }
    }
  }
}

class PolarJoinBench : public navtest::PolarBench {
 protected:
  // The turn at the bank limit: 23 degrees or the standard rate, whichever is wider; the roll-in
  // at 3 degrees a second to a bank of 4 degrees per 20 kt (30 at most); a full turn with both.
  double radius() const { return std::max(knots * knots / (68625.0 * std::tan(23.0 * kDeg)), knots / (3.0 * 3600.0) * 180.0 / kPi); }
  double rollInSeconds() const { return std::min(4.0 * knots / 20.0, 30.0) / 3.0; }
  double fullTurnSeconds() const { return 2 * kPi * radius() / knots * 3600.0 + rollInSeconds() + 2.0; }
};

// The leg WPTB -> WPTC (then a 60-degree turn to WPTD) is flown from WPTB; the aircraft is put
// `off` nm beside the leg's great circle (positive right of it), abeam the point `along` nm from
// WPTB (negative: behind WPTB, on the line extended back), keeping its track.
using JoinRow = std::tuple<Region, double, double, double>;  // region, along, off, knots
class PolarLegJoin : public PolarJoinBench, public ::testing::WithParamInterface<JoinRow> {};

TEST_P(PolarLegJoin, TheAircraftIsSteeredOntoTheLegAndFlownToItsFix) {
  const auto [region, along, off, kt] = GetParam();
  knots = kt;
  const auto [b, c] = legOf(region);
  const double outOfB = CourseTo(b, c), intoC = CourseTo(c, b) + 180.0;
  const GeoPoint a = PointAlong(b, outOfB + 180.0 + 30.0, 15.0);
  const GeoPoint d = PointAlong(c, intoC + 60.0, 20.0);
  auto p = navtest::NewTestPlan(1);
  add(*p, fp::NL_IF, a, "WPTA");
  add(*p, fp::NL_TF, b, "WPTB");
  add(*p, fp::NL_TF, c, "WPTC");
  add(*p, fp::NL_TF, d, "WPTD");
  p->setActiveLeg(2);
  const GeoPoint onLeg = PointAlong(b, outOfB, 1.0);
  const double track = CourseTo(onLeg, c);
  place(onLeg, track, true);
  nav::BuildRoutePath(p.get(), here(track));
  start(*p);
  for (int t = 0; t < 3; ++t) second();
  ASSERT_EQ(activeLeg(), 2);

  const GeoPoint put = abeamOf({b, c}, along, off).at;
  place(put, track, false);
  ASSERT_LT(NmApart(position(), put), 0.2);
  ASSERT_EQ(activeLeg(), 2);

  // The time to fly there: out to the leg at 45 degrees, then along it, with two turns.
  const double toFix = NmApart(put, c);
  const double limit = (toFix + std::fabs(off)) * 1.3 / knots * 3600.0 + 2 * fullTurnSeconds();
  double least = 1e9, longestGrowth = 0, growingSince = -1, worst = 0;
  GeoPoint worstAt = put;
  int t = 0;
  for (; t < limit && activeLeg() == 2; ++t) {
    second();
    const GeoPoint at = position();
    const double dist = NmApart(at, c);
    if (dist < least) {
      least = dist;
      growingSince = -1;
    } else if (dist > least + 0.2) {
      if (growingSince < 0) growingSince = t;
      if (t - growingSince > longestGrowth) {
        longestGrowth = t - growingSince;
        worst = dist;
        worstAt = at;
      }
      if (longestGrowth > fullTurnSeconds()) break;  // flown away: the rest adds nothing
    }
  }
  EXPECT_NE(activeLeg(), 2) << "the leg was not flown to its end (" << t << " s of " << limit << " s); "
                            << NmApart(position(), c) << " nm from WPTC";
  EXPECT_LE(longestGrowth, fullTurnSeconds())
      << "the distance to WPTC grew from " << least << " to " << worst << " nm at " << worstAt.lat << " "
      << worstAt.lon;
}

std::string joinRowName(const ::testing::TestParamInfo<JoinRow>& info) {
  const auto [region, along, off, kt] = info.param;
  static const char* const names[] = {"SouthIn", "SouthOut", "NorthIn", "Mid", "SouthOver"};
  char out[96];
  std::snprintf(out, sizeof out, "%s_%s%dnm_%s%dnm_%dkt", names[static_cast<int>(region)], along < 0 ? "Behind" : "Along",
                static_cast<int>(std::fabs(along)), off > 0 ? "Right" : "Left", static_cast<int>(std::fabs(off)),
                static_cast<int>(kt));
  return out;
}

// Near the south pole both sides, behind the leg's start and along it, at two speeds; the north
// pole and mid latitude behind the start. (The leg running out from the pole, whose start has the
// pole behind it, and the leg over the pole are in the desired-track table above.)
INSTANTIATE_TEST_SUITE_P(South, PolarLegJoin,
                         ::testing::Combine(::testing::Values(Region::SouthIn), ::testing::Values(-60.0, -25.0, 4.0),
                                            ::testing::Values(-30.0, -8.0, 8.0, 30.0), ::testing::Values(140.0, 320.0)),
                         joinRowName);
INSTANTIATE_TEST_SUITE_P(North, PolarLegJoin,
                         ::testing::Combine(::testing::Values(Region::NorthIn), ::testing::Values(-25.0),
                                            ::testing::Values(-30.0, 30.0), ::testing::Values(140.0)),
                         joinRowName);
INSTANTIATE_TEST_SUITE_P(Control, PolarLegJoin,
                         ::testing::Combine(::testing::Values(Region::Mid), ::testing::Values(-25.0),
                                            ::testing::Values(-30.0, 30.0), ::testing::Values(140.0)),
                         joinRowName);

}  // namespace polar_leg_join
