// Flights over the South Pole through the whole unit on the virtual clock: an Active plan of user
// waypoints, the simulated aircraft in automatic track mode at 200 kt, set and moved with the
// simulator's controls as the map page's dialogs set them.
//
// - A 143-degree turn at a fix 6 nm past the pole begins where the same turn begins at mid
//   latitude, no earlier than its anticipation distance and the roll-in, and passes the fix within
//   the bound of a fly-by at the bank limit: r (1 / cos(143 / 2) - 1) and the roll-in, with
//   r = v^2 / (g tan 23 degrees).
// - The aircraft put 10 nm short of a leg that runs over the pole, while that leg is active,
//   flies the leg to its end: the leg stays active until the turn at its end.
//
// The geometry is worked out here on the WGS-84 ellipsoid (Vincenty, support/geodesic_reference.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "flightplan/fp.h"
#include "map/sim_ctl.h"
#include "navigation/p_navexe.h"
#include "navigation/p_positi.h"
#include "support/geodesic_reference.h"
#include "support/plan_builder.h"

namespace sim {
namespace {

using testsupport::CourseTo;
using testsupport::GeoPoint;
using testsupport::NmApart;
using testsupport::PointAlong;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kKnots = 200.0;
double deg(int32_t semicircles) { return semicircles * (180.0 / 2147483648.0); }

// A point on the great circle of meridians 20 E and 160 W through the South Pole, by its signed
// distance from the pole (negative: on 20 E, short of the pole for an aircraft flying south).
GeoPoint overPole(double fromPole) {
  const GeoPoint q{-88.0, 20.0};
  return PointAlong(q, 180.0, NmApart(q, {-89.9999999, 20.0}) + fromPole);
}
double crossTrack(GeoPoint a, GeoPoint b, GeoPoint p) {
  return NmApart(a, p) * std::sin((CourseTo(a, p) - CourseTo(a, b)) * kDeg);
}
double alongTrack(GeoPoint a, GeoPoint b, GeoPoint p) {
  return NmApart(a, p) * std::cos((CourseTo(a, p) - CourseTo(a, b)) * kDeg);
}

class PolarFlight : public ::testing::Test {
 protected:
  PolarFlight() : d(options()) {}
  static SimOptions options() {
    SimOptions o;
    o.database = POLAR_DB;
    return o;
  }
  template <class F>
  auto exclusive(F f) {
    decltype(f()) out{};
    d.firmware().scheduler().runExclusive([&] { out = f(); });
    return out;
  }
  GeoPoint position() {
    return exclusive([] {
      const rt::GpsData& g = nav::PositiState().published;
      return GeoPoint{deg(g.lat()), deg(g.lon())};
    });
  }
  int activeLeg() { return exclusive([] { return static_cast<int>(nav::NavexeState().plan.activeLeg()); }); }
  // The Active plan of four new user waypoints, WPTx for each letter x of `idents`.
  void plan(const char* idents, GeoPoint a, GeoPoint b, GeoPoint c, GeoPoint e) {
    std::vector<std::string> n;
    for (int i = 0; i < 4; ++i) n.push_back("#WPT" + std::string(1, idents[i]) + " ");
    const bool made = exclusive([&] {
      return testsupport::MakeUserActivePlan({{n[0].c_str(), a.lat, a.lon},
                                              {n[1].c_str(), b.lat, b.lon},
                                              {n[2].c_str(), c.lat, c.lon},
                                              {n[3].c_str(), e.lat, e.lon}});
    });
    ASSERT_TRUE(made);
    d.wait(2000);  // the map page puts the aircraft at the new plan's origin
  }
  // The aircraft put at `at` on `track` in automatic track mode at 200 kt.
  void put(GeoPoint at, double track) {
    map::SimSettings s;
    s.lat = at.lat, s.lon = at.lon, s.track = track, s.speed = kKnots, s.altitude = 5000, s.autoTrack = 1;
    ASSERT_TRUE(d.setSim(s));
  }
  double radius() const { return kKnots * kKnots / (68625.0 * std::tan(23.0 * kDeg)); }
  double rollIn() const { return 23.0 / 5.0 * kKnots / 3600.0; }

  SimDriver d;
};

TEST_F(PolarFlight, TurnsPastTheSouthPoleAndALegOverItAfterAJump) {
  ASSERT_TRUE(waitForText(d, "DB Regions", 120'000)) << describeScreenTexts(d.frame());
  d.wait(15'000);

  {
    SCOPED_TRACE("a 143-degree right turn 6 nm past the pole");
    const GeoPoint a = overPole(-34.0), fix = overPole(6.0);
    const double inbound = CourseTo(fix, a) + 180.0;
    const GeoPoint c = PointAlong(fix, inbound + 143.0, 30.0);
    const GeoPoint e = PointAlong(c, CourseTo(c, fix) + 180.0, 30.0);
    plan("ABCD", a, fix, c, e);
    ASSERT_FALSE(HasFatalFailure());
    const double anticipation = radius() * std::tan(60.0 * kDeg);
    // Far enough back to settle on the line after being put there.
    const GeoPoint start = PointAlong(fix, CourseTo(fix, a), anticipation + 20.0);
    put(start, CourseTo(start, fix));
    ASSERT_FALSE(HasFatalFailure());
    d.wait(2000);
    ASSERT_EQ(activeLeg(), 1);
    double closest = 1e9, earliest = 1e9, offOutbound = 1e9;
    bool turned = false;
    for (int t = 0; t < (anticipation + 20.0 + 20.0) / kKnots * 3600.0; ++t) {
      d.wait(1000);
      const GeoPoint at = position();
      closest = std::min(closest, NmApart(at, fix));
      // Where it leaves the inbound line for the turn (a quarter of a mile off it, within 8 nm of
      // the turn's start), by its distance short of the fix along the line.
      if (!turned && alongTrack(fix, a, at) < anticipation + 8.0 && std::fabs(crossTrack(fix, a, at)) > 0.25) {
        turned = true;
        earliest = alongTrack(fix, a, at);
      }
      if (activeLeg() == 2 && NmApart(at, fix) > 12.0) offOutbound = std::fabs(crossTrack(fix, c, at));
    }
    EXPECT_TRUE(turned);
    EXPECT_LT(earliest, anticipation + rollIn() + 1.0);
    EXPECT_LT(closest, radius() * (1 / std::cos(71.5 * kDeg) - 1) + rollIn() + 0.2);
    EXPECT_EQ(activeLeg(), 2);
    EXPECT_LT(offOutbound, 0.3);
  }

  {
    SCOPED_TRACE("put 10 nm short of a leg over the pole");
    const GeoPoint b = overPole(-20.0), c = overPole(20.0);
    const GeoPoint a = PointAlong(b, CourseTo(b, c) + 180.0 + 60.0, 20.0);
    const GeoPoint e = PointAlong(c, CourseTo(c, b) + 180.0 + 90.0, 20.0);
    plan("EFGH", a, b, c, e);
    ASSERT_FALSE(HasFatalFailure());
    // On the leg to WPTB, 4 nm before it: the turn at WPTB makes WPTB-WPTC the active leg.
    const GeoPoint start = PointAlong(b, CourseTo(b, a), 4.0);
    put(start, CourseTo(start, b));
    ASSERT_FALSE(HasFatalFailure());
    for (int t = 0; t < 120 && activeLeg() != 2; ++t) d.wait(1000);
    ASSERT_EQ(activeLeg(), 2);
    d.wait(5000);
    const GeoPoint jump = PointAlong(b, CourseTo(b, c) + 180.0, 10.0);
    put(jump, CourseTo(jump, b));
    ASSERT_FALSE(HasFatalFailure());
    d.wait(1000);
    ASSERT_LT(NmApart(position(), jump), 0.2);
    double leftAt = -1, nearestPole = 1e9;
    for (int t = 0; t < (10.0 + 40.0 + 10.0) / kKnots * 3600.0 && leftAt < 0; ++t) {
      d.wait(1000);
      const GeoPoint at = position();
      if (activeLeg() == 2) nearestPole = std::min(nearestPole, NmApart(at, {-89.9999999, 0.0}));
      else leftAt = NmApart(at, c);
    }
    ASSERT_GE(leftAt, 0) << "the leg never ended";
    EXPECT_LT(leftAt, radius() + rollIn() + 0.5);
    EXPECT_LT(nearestPole, 1.0);
  }
}

}  // namespace
}  // namespace sim
