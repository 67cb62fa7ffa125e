// A speed change before a turn: the leg to B laid out and flown slowly, then the aircraft speeds up
// some miles short of B, where the last leg B - C is too short for the turn at B at the new speed.
// B is still left only as the aircraft comes by it, as near as the bank-limited turn at the new
// speed allows, never miles before it. The turn and every distance are worked out here on the
// WGS-84 reference (support/geodesic_reference.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

#include "navigation/route_flight_bench.h"
#include "support/geodesic_reference.h"

namespace {

using testsupport::CourseTo;
using testsupport::GeoPoint;
using testsupport::NmApart;
using testsupport::PointAlong;

struct SpeedUpRow {
  double slowKt, fastKt;
  double turnDeg;  // at B, left negative
  double shortNm;  // how far short of B the speed changes
};
void PrintTo(const SpeedUpRow& r, std::ostream* os) {
  *os << r.slowKt << " kt then " << r.fastKt << " kt " << r.shortNm << " nm short of B, turn " << r.turnDeg;
}

class SpeedUpBeforeTurn : public navtest::RouteFlightBench, public ::testing::WithParamInterface<SpeedUpRow> {};

TEST_P(SpeedUpBeforeTurn, TheFixIsLeftAsItIsComeBy) {
  const SpeedUpRow r = GetParam();
  // A, B 12 nm on at 245, C 6 nm from B after the turn (shorter than that turn needs at the
  // new speed).
  const GeoPoint a{-69.55, -56.45};
  const GeoPoint b = PointAlong(a, 245.0, 12.0);
  const GeoPoint c = PointAlong(b, std::fmod(CourseTo(b, a) + 180.0 + r.turnDeg + 360.0, 360.0), 6.0);
  knots = r.slowKt;
  auto plan = navtest::NewTestPlan(5);
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");

  // On A - B, flying it slowly; the route laid out at that speed.
  const GeoPoint start = PointAlong(b, CourseTo(b, a), r.shortNm + 0.3);
  place(start, CourseTo(start, b));
  plan->setActiveLeg(1);
  nav::BuildRoutePath(plan.get(), here());
  ASSERT_EQ(nav::EndPath(plan->leg[1]).transType(), static_cast<uint32_t>(nav::TT_FLYBY));
  sendActivePlan(*plan, 1);
  run(0);
  ASSERT_EQ(nav::NavguiState().seq.leg, 1);
  double nearestB = 1e9;
  for (int step = 0; step < 1000 && NmApart(position(), b) > r.shortNm; ++step) {
    run(200);
    nearestB = std::min(nearestB, NmApart(position(), b));
  }
  std::vector<int> sequenced;
  readRequests([&](int leg) { sequenced.push_back(leg); });
  ASSERT_TRUE(sequenced.empty());
  ASSERT_LE(NmApart(position(), b), r.shortNm + 0.01);

  // Sped up.
  knots = r.fastKt;
  simSet.setSpeed(static_cast<float>(knots));
  simData(simSet);
  double atLeaving = -1;
  const double seconds = (r.shortNm + 6.0 + 4 * radius()) / knots * 3600.0 + 2 * turnSeconds();
  for (int step = 0; step < seconds * 5 && atLeaving < 0; ++step) {
    run(200);
    nearestB = std::min(nearestB, NmApart(position(), b));
    readRequests([&](int leg) {
      sequenced.push_back(leg);
      if (leg == 1 && atLeaving < 0) atLeaving = nearestB;
      if (leg + 1 < plan->length()) sendLegPair(*plan, leg + 1, plan->revision());
    });
  }
  ASSERT_GE(atLeaving, 0) << "B never left";
  EXPECT_EQ(sequenced.front(), 1);
  EXPECT_LT(atLeaving, byFixBound(r.turnDeg)) << "B left before it was come by";
}

INSTANTIATE_TEST_SUITE_P(Grid, SpeedUpBeforeTurn,
                         ::testing::Values(SpeedUpRow{72, 326, -111, 7.0}, SpeedUpRow{72, 326, 111, 7.0},
                                           SpeedUpRow{60, 400, -90, 8.0}, SpeedUpRow{90, 300, 100, 6.0},
                                           SpeedUpRow{120, 350, -100, 7.5}, SpeedUpRow{72, 250, -111, 5.0}));

}  // namespace
