// The route's last fix B carries a hold after it (A, B, the hold at B). The pilot suspends
// sequencing on the way to B with SUSP, the aircraft flies by B, and SUSP is taken off somewhere
// past it. The route is not over: the hold comes next, so the guidance leaves the leg to B for the
// hold, but from B: steered back to B with its outputs valid (the distance to B grows no longer
// than a turn), the leg is left (one sequencing request, for that leg) as the aircraft passes B,
// the hold keeps it within its racetrack and a turn's diameter of B, and no "Arrival" is posted
// after the release. Every distance is the test's
// own, on the WGS-84 ellipsoid (support/geodesic_reference.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

#include "navigation/leg_paths.h"
#include "navigation/route_flight_bench.h"
#include "support/geodesic_reference.h"

namespace {

using testsupport::CourseTo;
using testsupport::GeoPoint;
using testsupport::NmApart;
using testsupport::PointAlong;

struct SuspPastRow {
  double knots;
  double pastNm;  // how far past B (along the line A - B) SUSP is taken off
};
void PrintTo(const SuspPastRow& r, std::ostream* os) { *os << r.knots << " kt, SUSP off " << r.pastNm << " nm past B"; }

class SuspendedPastHoldFix : public navtest::RouteFlightBench, public ::testing::WithParamInterface<SuspPastRow> {};

TEST_P(SuspendedPastHoldFix, ReleasedPastTheFixGoesIntoTheHold) {
  const SuspPastRow r = GetParam();
  knots = r.knots;
  // A, B 11 nm on at 020, the hold at B (inbound 020, right turns, 4 nm legs).
  const GeoPoint a{-40.9, 159.1};
  const GeoPoint b = PointAlong(a, 20.0, 11.0);
  const double out = std::fmod(CourseTo(b, a) + 180.0, 360.0);  // along the line past B
  auto plan = navtest::NewTestPlan(9);
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  fp::NavLeg& hold = add(*plan, fp::NL_HM, b, "WPTB");
  hold.setLegFlags(nav::TURN_RIGHT);
  hold.setCourse(static_cast<uint16_t>(fp::kCourseTrue | (std::lround(out * 10) % 3600)));
  hold.setHoldLength(400);
  hold.setLegValue(400);

  // On A - B, 3 nm short of B, flying it; then suspended.
  const GeoPoint start = PointAlong(b, out + 180.0, 3.0);
  place(start, CourseTo(start, b));
  plan->setActiveLeg(1);
  nav::BuildRoutePath(plan.get(), here());
  ASSERT_EQ(nav::EndPath(hold).transType(), static_cast<uint32_t>(nav::TT_HOLD));
  sendActivePlan(*plan, 1);
  run(0);
  ASSERT_EQ(nav::NavguiState().seq.leg, 1);
  seqMode(nav::SEQ_SUSP);
  run(200);

  // Suspended: B is flown by and left behind on the line; nothing is sequenced.
  std::vector<int> sequenced;
  double atLeaving = -1;  // from B as the leg to it is left
  auto answer = [&](int leg) {
    sequenced.push_back(leg);
    if (atLeaving < 0) atLeaving = NmApart(position(), b);
    if (leg + 1 < plan->length()) {
      if (leg + 1 == 2) seqMode(nav::SEQ_HOLD);
      sendLegPair(*plan, leg + 1, plan->revision());
    }
  };
  double nearestB = 1e9;
  const double limitS = (3.0 + r.pastNm + 4 * radius()) / knots * 3600.0 + 2 * turnSeconds();
  bool pastEnough = false;
  for (int step = 0; step < limitS * 5 && !pastEnough; ++step) {
    run(200);
    const GeoPoint at = position();
    nearestB = std::min(nearestB, NmApart(at, b));
    // Past B along the line (the fix behind, within 60 degrees of the line's course).
    const double behind = std::fabs(std::remainder(CourseTo(b, at) - out, 360.0));
    pastEnough = nearestB < byFixBound(0) + 0.1 && behind < 60 && NmApart(at, b) >= r.pastNm;
    readRequests(answer);
    readArrivals();  // B's own, as it is passed suspended
  }
  ASSERT_TRUE(pastEnough) << "never " << r.pastNm << " nm past B; nearest B " << nearestB;
  ASSERT_TRUE(sequenced.empty()) << "sequenced while suspended";

  // SUSP off: the leg to B is left for the hold, no "Arrival", the outputs stay valid, and the
  // aircraft comes back over B.
  skipReceived();
  seqMode(nav::SEQ_AUTO);
  int arrivals = 0;
  bool flaggedSeen = false;
  double growingS = 0, longestGrowthS = 0, before = -1, farthestHeld = 0;
  const double backS = (r.pastNm + 2 * 4.0 + 4 * radius()) / knots * 3600.0 + 2 * turnSeconds();
  for (int step = 0; step < backS * 5; ++step) {
    run(200);
    readRequests(answer);
    arrivals += readArrivals();
    // Steered back to B (the executive's hold entry is not played here: the hold itself is not
    // looked at but for where it keeps the aircraft).
    if (step > 10 && sequenced.empty() && nav::NavguiState().guidance.u32(nav::GuidanceData::kLateralValid) == 0)
      flaggedSeen = true;
    if (!sequenced.empty()) farthestHeld = std::max(farthestHeld, NmApart(position(), b));
    if (sequenced.empty()) {
      const double toB = NmApart(position(), b);
      growingS = before >= 0 && toB > before + 1e-4 ? growingS + 0.2 : 0;
      longestGrowthS = std::max(longestGrowthS, growingS);
      before = toB;
    }
  }
  EXPECT_EQ(sequenced, std::vector<int>{1});
  EXPECT_EQ(arrivals, 0);
  EXPECT_FALSE(flaggedSeen) << "the guidance flagged after SUSP off";
  EXPECT_GE(atLeaving, 0);
  EXPECT_LT(atLeaving, 0.1 + byFixBound(0)) << "the leg to B left away from B";
  EXPECT_LT(longestGrowthS, turnSeconds()) << "flown away from B";
  EXPECT_LT(farthestHeld, 4.0 + 2 * radius() + 1.0) << "not held at B";
  EXPECT_EQ(nav::NavguiState().seq.leg, 2);
}

INSTANTIATE_TEST_SUITE_P(Grid, SuspendedPastHoldFix,
                         ::testing::Values(SuspPastRow{146, 0.4}, SuspPastRow{313, 0.4}, SuspPastRow{313, 7.7},
                                           SuspPastRow{90, 3.0}));

}  // namespace
