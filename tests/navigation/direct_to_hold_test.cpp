// A direct leg to a fix followed by a hold at that fix, as the Active list flies a Direct-To to a
// held fix: flown from anywhere around the fix (ahead, abeam, just past it, a fifth of a mile to
// miles away), into every entry sector of the hold, at 60 to 400 kt, at mid latitude, across the
// antimeridian and near both poles. The fix is sequenced once the aircraft has come over it, the
// hold is then flown on its racetrack and back over the fix, and nothing is suspended. The
// guidance and the position process fly the aircraft on the virtual clock, the test answering
// sequencing requests as the executive does; every figure is the test's own, on the WGS-84
// ellipsoid (support/geodesic_reference.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

#include "navigation/path_types.h"
#include "navigation/route_flight_bench.h"
#include "support/geodesic_reference.h"

namespace {

using testsupport::CourseTo;
using testsupport::GeoPoint;
using testsupport::NmApart;
using testsupport::PointAlong;

struct HoldRow {
  double lat, lon;   // the held fix B
  double knots;
  double distNm;     // the aircraft from B as the Direct-To is made
  double fromDeg;    // the bearing from B to the aircraft
  double trackOff;   // the aircraft's track, degrees right of the line to B
  double entryDeg;   // the hold's inbound course, right of the direct leg's course at B
  uint32_t turn;     // nav::TURN_LEFT or TURN_RIGHT
  bool last;         // the hold is the route's last leg (else a leg on to C follows it)
};
void PrintTo(const HoldRow& r, std::ostream* os) {
  *os << r.knots << " kt, B at " << r.lat << "," << r.lon << ", " << r.distNm << " nm from B on " << r.fromDeg
      << ", track " << r.trackOff << " off, inbound " << r.entryDeg << " right of the DF, "
      << (r.turn == nav::TURN_LEFT ? "left" : "right") << " turns" << (r.last ? ", last leg" : "");
}

class DirectToHold : public navtest::RouteFlightBench, public ::testing::WithParamInterface<HoldRow> {
 protected:
  // A pass over a fix on a direct leg: the roll-in, a second's flight and the positions'
  // resolution.
  double overFixAfterRollIn() const { return knots / 3600.0 * (rollInS() + 1.0) + 0.05; }
};

TEST_P(DirectToHold, TheFixIsFlownOverAndTheHoldFlownFromIt) {
  const HoldRow r = GetParam();
  knots = r.knots;
  const GeoPoint b{r.lat, r.lon};
  const GeoPoint start = PointAlong(b, r.fromDeg, r.distNm);
  const double track = CourseTo(start, b) + r.trackOff;
  // The direct leg's course at B (from the aircraft's place), and the hold's inbound course.
  const double dfCourse = std::fmod(CourseTo(b, start) + 180.0, 360.0);
  const double inbound = std::fmod(dfCourse + r.entryDeg + 720.0, 360.0);
  auto plan = navtest::NewTestPlan(1);
  add(*plan, fp::NL_IF, start, "PPOS");
  add(*plan, fp::NL_DF, b, "WPTB");
  fp::NavLeg& hold = add(*plan, fp::NL_HM, b, "WPTB");
  hold.setLegFlags(r.turn);
  hold.setCourse(static_cast<uint16_t>(fp::kCourseTrue | (std::lround(inbound * 10) % 3600)));
  hold.setHoldLength(static_cast<uint16_t>(fp::kHoldIsTime | 10));  // one-minute legs (tenths of a minute)
  if (!r.last) add(*plan, fp::NL_TF, PointAlong(b, inbound + 60.0, 11.0), "WPTC");
  plan->setActiveLeg(1);

  place(start, track);
  nav::BuildRoutePath(plan.get(), here());
  newLegMade();
  sendActivePlan(*plan, 1);
  run(0);
  ASSERT_EQ(nav::NavguiState().seq.leg, 1);

  // The racetrack on the plane at B: u along the inbound course (B at 0, the outbound a minute
  // back), v across it to the hold's side; how far p lies from its outline.
  const double rr = radius(), legNm = knots / 60.0, side = r.turn == nav::TURN_LEFT ? -1.0 : 1.0;
  const auto offRacetrack = [&](GeoPoint p) {
    const double dist = NmApart(b, p), a = (CourseTo(b, p) - inbound) * M_PI / 180.0;
    const double u = dist * std::cos(a), v = side * dist * std::sin(a);
    const double cu = std::clamp(u, -legNm, 0.0);
    return std::fabs(std::hypot(u - cu, v - rr) - rr);
  };

  std::vector<int> sequenced;
  double nearest = 1e9, nearestAtSequence = -1, worst = 0;
  bool suspended = false, away = false, back = false;
  const double toB = (r.distNm + 4 * rr) / knots * 3600.0 + 60.0;
  const double circuit = (2 * legNm + 2 * M_PI * rr) / knots * 3600.0;
  const double seconds = toB + 2.5 * circuit + 60.0;
  for (int step = 0; step < seconds * 5 && !back; ++step) {
    run(200);
    const GeoPoint at = position();
    const double dB = NmApart(at, b);
    nearest = std::min(nearest, dB);
    if (readRequests([&](int leg) {
          sequenced.push_back(leg);
          if (leg == 1) nearestAtSequence = nearest;
          if (leg + 1 < plan->length()) sendLegPair(*plan, leg + 1, plan->revision());
          // The executive holds on a hold leg until the pilot asks to leave it.
          if (leg == 1) seqMode(nav::SEQ_HOLD);
        }))
      suspended = true;
    if (sequenced.empty()) continue;
    // In the hold: near its outline (its entry included), away from B and back over it.
    worst = std::max(worst, offRacetrack(at));
    if (dB > std::max(1.0, rr)) away = true;
    if (away && dB < overFixAfterRollIn()) back = true;
  }
  ASSERT_FALSE(sequenced.empty()) << "B never sequenced; nearest " << nearest << " nm";
  EXPECT_EQ(sequenced, std::vector<int>{1}) << "the hold was left";
  EXPECT_LT(nearestAtSequence, knots / 3600.0 + 0.05) << "B sequenced before the aircraft came over it";
  EXPECT_TRUE(back) << "not back over B after the hold's entry and a circuit";
  EXPECT_LT(worst, 2 * rr + overFixAfterRollIn()) << "outside the hold's protected area";
  EXPECT_FALSE(suspended);
}

INSTANTIATE_TEST_SUITE_P(
    Grid, DirectToHold,
    ::testing::Values(
        // Mid latitude: ahead, each entry sector, both sides.
        HoldRow{46.9, 7.5, 200, 5.0, 200, 0, 0, nav::TURN_RIGHT, false},
        HoldRow{46.9, 7.5, 200, 5.0, 200, 0, 180, nav::TURN_RIGHT, false},
        HoldRow{46.9, 7.5, 200, 5.0, 200, 0, 110, nav::TURN_LEFT, false},
        HoldRow{46.9, 7.5, 200, 5.0, 200, 0, -110, nav::TURN_RIGHT, false},
        HoldRow{46.9, 7.5, 200, 5.0, 200, 0, -40, nav::TURN_LEFT, true},
        // Close by and turned away, just past the fix, at 60 and 400 kt.
        HoldRow{46.9, 7.5, 60, 0.2, 90, 0, 150, nav::TURN_RIGHT, false},
        HoldRow{46.9, 7.5, 400, 0.5, 0, 170, 0, nav::TURN_RIGHT, false},
        HoldRow{46.9, 7.5, 400, 3.0, 270, 90, -160, nav::TURN_LEFT, true},
        HoldRow{46.9, 7.5, 120, 0.3, 30, 120, 60, nav::TURN_LEFT, false},
        // Across the antimeridian, near the north and the south pole.
        HoldRow{-10.0, 179.99, 300, 4.0, 270, 30, 120, nav::TURN_RIGHT, false},
        HoldRow{-10.0, -179.99, 250, 2.0, 90, -60, -90, nav::TURN_LEFT, true},
        HoldRow{89.7, 20.0, 250, 3.0, 200, 0, 180, nav::TURN_RIGHT, false},
        HoldRow{-89.8, -40.0, 150, 6.0, 0, 45, 100, nav::TURN_LEFT, true}));

}  // namespace
