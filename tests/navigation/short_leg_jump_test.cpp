// An aircraft put elsewhere (a position jump) as it is about to pass the fix C that ends a short leg
// B - C: put miles beside the leg, before C's end line, it has not come by C, whatever it had come
// near C before. C is come by within the bound of its turn (the corner cut at the bank limit, the
// roll-in, a second's flight) before the route goes on to D, and C is the first fix left. The
// guidance and the position process fly the aircraft on the virtual clock, the test answering the
// sequencing requests as the executive does; every distance is the test's own, on the WGS-84
// ellipsoid (support/geodesic_reference.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

#include "navigation/route_flight_bench.h"
#include "support/geodesic_reference.h"

namespace {

struct ShortLegJumpRow {
  double legNm;   // B - C
  double awayNm;  // the jump's distance from C
  int side;       // +1 right of the leg, -1 left
  double knots;
};
void PrintTo(const ShortLegJumpRow& r, std::ostream* os) {
  *os << "B-C " << r.legNm << " nm, put " << r.awayNm << " nm from C " << (r.side > 0 ? "right" : "left") << " of the leg, "
      << r.knots << " kt";
}

class ShortLegJump : public navtest::RouteFlightBench, public ::testing::WithParamInterface<ShortLegJumpRow> {};

TEST_P(ShortLegJump, TheFixIsComeByBeforeTheRouteGoesOn) {
  using testsupport::CourseTo;
  using testsupport::GeoPoint;
  using testsupport::NmApart;
  using testsupport::PointAlong;
  const ShortLegJumpRow r = GetParam();
  knots = r.knots;
  // C near the date line at 46.8 S; B - C on 250, a left turn of 28 degrees at C onto C - D (22 nm),
  // A 20 nm before B on 300.
  const GeoPoint c{-46.7615, -179.5458};
  const GeoPoint b = PointAlong(c, 70.0, r.legNm);
  const double atC = std::fmod(CourseTo(c, b) + 180.0, 360.0);  // the leg's course at C
  const GeoPoint a = PointAlong(b, 120.0, 20.0);
  const double turnAtC = -28.0;
  const GeoPoint d = PointAlong(c, std::fmod(atC + turnAtC + 360.0, 360.0), 22.0);
  auto plan = navtest::NewTestPlan(3);
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  add(*plan, fp::NL_TF, d, "WPTD");
  plan->setActiveLeg(2);

  // On the line of B - C, 3 nm short of C (before B on the shorter leg), flying it; flown until
  // within three fifths of C's bound of it, before its line.
  const double bound = byFixBound(turnAtC);
  const GeoPoint start = PointAlong(c, CourseTo(c, b), 3.0);
  place(start, CourseTo(start, c));
  nav::BuildRoutePath(plan.get(), here());
  sendActivePlan(*plan, 2);
  run(0);
  ASSERT_EQ(nav::NavguiState().seq.leg, 2);
  skipReceived();
  bool leftEarly = false;
  for (double t = 0; t < 3.0 / knots * 3600.0 + 20.0 && NmApart(position(), c) > 0.6 * bound; t += 0.2) {
    run(200);
    readRequests([&](int) { leftEarly = true; });
  }
  ASSERT_LE(NmApart(position(), c), 0.6 * bound) << "never near C before the jump";
  ASSERT_FALSE(leftEarly) << "C left before the jump";

  // Put beside the leg, before C's line: `awayNm` from C at 60 degrees off the course back to B,
  // still on the leg's course.
  const GeoPoint to = PointAlong(c, CourseTo(c, b) - r.side * 60.0, r.awayNm);
  placeAircraft(simSet, to.lat, to.lon, atC, knots);
  run(200);
  ASSERT_LT(NmApart(position(), to), knots / 3600.0 * 0.5 + 0.05) << "the jump did not take";

  // Flown on: C left once, then the turn onto C - D flown. The nearest C the aircraft comes from
  // the jump to the end of that turn is within the turn's bound.
  const double turnS = std::fabs(turnAtC) * M_PI / 180.0 * radius() / knots * 3600.0 + rollInS() + 2.0;
  const double budgetS = (r.awayNm + 2 * M_PI * radius()) / knots * 3600.0 + 2 * turnSeconds() + 60.0;
  std::vector<int> left;
  double nearC = 1e9, leftAtS = -1, atLeaving = -1;
  for (double t = 0; t < budgetS && (leftAtS < 0 || t < leftAtS + turnS); t += 0.2) {
    run(200);
    nearC = std::min(nearC, NmApart(position(), c));
    readRequests([&](int leg) {
      left.push_back(leg);
      if (leg == 2 && leftAtS < 0) {
        leftAtS = t;
        atLeaving = NmApart(position(), c);
      }
      if (leg + 1 < plan->length()) sendLegPair(*plan, leg + 1, plan->revision());
    });
  }
  ASSERT_FALSE(left.empty()) << "C never left; nearest " << nearC << " nm";
  EXPECT_EQ(left.front(), 2);
  EXPECT_LT(nearC, bound) << "C left " << atLeaving << " nm from it, passed " << nearC << " nm off";
}

std::vector<ShortLegJumpRow> shortLegJumpRows() {
  std::vector<ShortLegJumpRow> rows;
  for (double leg : {1.6, 5.0})
    for (double away : {3.0, 10.7})
      for (int side : {-1, 1})
        for (double kt : {140.0, 270.0, 400.0}) rows.push_back({leg, away, side, kt});
  return rows;
}
INSTANTIATE_TEST_SUITE_P(Grid, ShortLegJump, ::testing::ValuesIn(shortLegJumpRows()));

}  // namespace
