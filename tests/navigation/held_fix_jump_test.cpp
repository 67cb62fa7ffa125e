// An aircraft put elsewhere (a position jump) while the route goes to a hold: held at the fix, the
// hold then left with SUSP, or the leg to the fix flown by hand with the hold after it. Wherever it
// is put (before the fix on the inbound line, beside it, just past it or far past it and off the
// line), the fix is come by: held, the aircraft is brought to the fix and stays there; the hold
// left, the fix is flown to and left only once the aircraft has come by it, and the route is flown
// on to its last fix. The guidance and the position process fly the aircraft on the virtual clock,
// the test answering sequencing requests as the executive does; every distance is the test's own,
// on the WGS-84 ellipsoid (support/geodesic_reference.h).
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

// Where the aircraft is put, from the hold's fix B (inbound course from A, C to the east).
enum class PutAt { Before, Beside, JustPast, FarPastOffLine };
// What the route is doing as it is put there.
enum class Doing { Held, HoldLeftAfter, FlyLegToFix };
struct HeldJumpRow {
  PutAt at;
  Doing doing;
  double knots;
};
void PrintTo(const HeldJumpRow& r, std::ostream* os) {
  static const char* const at[] = {"before B", "beside B", "just past B", "far past B, off the line"};
  static const char* const doing[] = {"held at B", "hold left after the jump", "FlyLeg to B, hold after it"};
  *os << at[static_cast<int>(r.at)] << ", " << doing[static_cast<int>(r.doing)] << ", " << r.knots << " kt";
}

class HeldFixJump : public navtest::RouteFlightBench, public ::testing::WithParamInterface<HeldJumpRow> {
 protected:
  struct Flight {
    std::vector<int> sequenced;            // the legs the guidance asked to leave, in order
    std::vector<double> nearestAtLeaving;  // the nearest the aircraft had come to B as each was left
    int arrivals = 0;
    double atArrival = 1e9;  // from C as "Arrival" is posted
    double nearestB = 1e9, farthestBAfterOver = 0;
    bool suspensionAsked = false;
    double longestGrowthS = 0;  // the longest the distance to the fix flown to kept growing
  };
  // Flies for `seconds` (to "Arrival" when `untilArrival`), answering sequencing requests as the
  // executive does: the next leg sent, sequencing held for a hold.
  Flight fly(double seconds, bool untilArrival) {
    Flight o;
    double growingS = 0, before = -1;
    for (int step = 0; step < seconds * 5 && !(untilArrival && o.arrivals > 0); ++step) {
      run(200);
      const GeoPoint at = position();
      const double toB = NmApart(at, b);
      o.nearestB = std::min(o.nearestB, toB);
      if (o.nearestB < 0.5) o.farthestBAfterOver = std::max(o.farthestBAfterOver, toB);
      const double toWatched = NmApart(at, watched == 3 ? c : b);
      growingS = before >= 0 && toWatched > before + 1e-4 ? growingS + 0.2 : 0;
      o.longestGrowthS = std::max(o.longestGrowthS, growingS);
      before = toWatched;
      if (readRequests([&](int leg) {
            o.sequenced.push_back(leg);
            o.nearestAtLeaving.push_back(totalNearestB_ = std::min(totalNearestB_, o.nearestB));
            watched = leg + 1;
            if (leg + 1 < plan->length()) {
              if (leg + 1 == 2) seqMode(nav::SEQ_HOLD);
              sendLegPair(*plan, leg + 1, plan->revision());
            }
          }))
        o.suspensionAsked = true;
      if (const int n = readArrivals(); n > 0) {
        if (o.arrivals == 0) o.atArrival = NmApart(at, c);
        o.arrivals += n;
      }
    }
    totalNearestB_ = std::min(totalNearestB_, o.nearestB);
    return o;
  }

  std::unique_ptr<fp::NavPlan> plan;
  GeoPoint a, b, c;
  int watched = 2;
  double totalNearestB_ = 1e9;  // since the jump
};

TEST_P(HeldFixJump, TheHeldFixIsComeBy) {
  const HeldJumpRow r = GetParam();
  knots = r.knots;
  // A, B 11 nm on at 200, the hold at B (inbound 200, right turns, 4 nm legs), C 11 nm east of B.
  a = GeoPoint{60.4, -179.6};
  b = PointAlong(a, 200.0, 11.0);
  c = PointAlong(b, 90.0, 11.0);
  const double out = std::fmod(CourseTo(b, a) + 180.0, 360.0);  // along the line past B
  plan = navtest::NewTestPlan(7);
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  fp::NavLeg& hold = add(*plan, fp::NL_HM, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  hold.setLegFlags(nav::TURN_RIGHT);
  hold.setCourse(static_cast<uint16_t>(fp::kCourseTrue | (std::lround(out * 10) % 3600)));
  hold.setHoldLength(400);
  hold.setLegValue(400);

  // On A - B, short of B by a few turn radii, flying it.
  const GeoPoint start = PointAlong(b, out + 180.0, 1.5 + 2 * radius());
  place(start, CourseTo(start, b));
  const bool held = r.doing != Doing::FlyLegToFix;
  plan->setActiveLeg(held ? 2 : 1);
  nav::BuildRoutePath(plan.get(), here());
  if (held) {
    ASSERT_EQ(nav::EndPath(hold).transType(), static_cast<uint32_t>(nav::TT_HOLD));
    seqMode(nav::SEQ_HOLD);
  } else {
    // The leg flown by hand: one the pilot has just made.
    newLegMade();
  }
  sendActivePlan(*plan, static_cast<uint16_t>(plan->activeLeg()));
  watched = plan->activeLeg();
  run(0);
  ASSERT_EQ(nav::NavguiState().seq.leg, plan->activeLeg());
  const Flight first = fly(3.0, false);
  ASSERT_TRUE(first.sequenced.empty());

  // Put elsewhere.
  GeoPoint to;
  const double away = 3.0 + 2 * radius();
  switch (r.at) {
    case PutAt::Before: to = PointAlong(b, out + 180.0, away); break;
    case PutAt::Beside: to = PointAlong(b, out - 90.0, away); break;
    case PutAt::JustPast: to = PointAlong(b, out, 1.0); break;
    case PutAt::FarPastOffLine: to = PointAlong(b, out - 45.0, 2 * away + 10.0); break;
  }
  skipReceived();
  totalNearestB_ = 1e9;
  placeAircraft(simSet, to.lat, to.lon, CourseTo(to, b) + 10.0, knots);
  run(200);
  const double toB = NmApart(to, b);
  const double seconds = (toB + 2 * 4.0 + 8 * radius()) / knots * 3600.0 + 3 * turnSeconds();

  if (r.doing == Doing::HoldLeftAfter) {
    // A few seconds on the way to the hold, then left with SUSP as the executive leaves it: a
    // course to B from the hold's inbound turn, sent again as the active leg, sequencing resumed.
    const Flight entering = fly(5.0, false);
    ASSERT_TRUE(entering.sequenced.empty());
    ASSERT_EQ(nav::NavguiState().seq.leg, 2);
    layOutHoldLeft(*plan, 2);
    ASSERT_NE(nav::EndPath(hold).transType(), static_cast<uint32_t>(nav::TT_HOLD));
    seqMode(nav::SEQ_AUTO);
    sendLegPair(*plan, 2, plan->revision());
    const double inTurn = std::remainder(CourseTo(b, c) - CourseTo(position(), b), 360.0);
    const Flight o = fly(seconds + (11.0 + 4 * radius()) / knots * 3600.0, true);
    ASSERT_FALSE(o.sequenced.empty()) << "B never left; nearest B " << o.nearestB;
    EXPECT_EQ(o.sequenced.front(), 2);
    EXPECT_LT(o.nearestAtLeaving.front(), byFixBound(inTurn)) << "B left before it was come by";
    ASSERT_EQ(o.arrivals, 1) << "C never arrived at";
    EXPECT_LT(o.atArrival, overFixBound());
    EXPECT_FALSE(o.suspensionAsked);
    EXPECT_LT(o.longestGrowthS, turnSeconds());
    return;
  }
  // Held at B (at once, or after the leg flown by hand brings the aircraft there): it comes over B
  // and stays within the racetrack's length and a turn's diameter of it, with no "Arrival".
  const Flight o = fly(seconds, false);
  EXPECT_LT(o.nearestB, 0.1 + byFixBound(0)) << "never over B";
  EXPECT_LT(o.farthestBAfterOver, 4.0 + 2 * radius() + 1.0) << "not held at B";
  EXPECT_EQ(o.arrivals, 0);
  EXPECT_FALSE(o.suspensionAsked);
  if (held) {
    EXPECT_TRUE(o.sequenced.empty());
  } else {
    EXPECT_EQ(o.sequenced, std::vector<int>{1});
  }
  EXPECT_EQ(nav::NavguiState().seq.leg, 2);
}

std::vector<HeldJumpRow> heldJumpRows() {
  std::vector<HeldJumpRow> rows;
  for (PutAt at : {PutAt::Before, PutAt::Beside, PutAt::JustPast, PutAt::FarPastOffLine})
    for (Doing doing : {Doing::Held, Doing::HoldLeftAfter, Doing::FlyLegToFix})
      for (double kt : {60.0, 150.0, 400.0}) rows.push_back({at, doing, kt});
  return rows;
}
INSTANTIATE_TEST_SUITE_P(Grid, HeldFixJump, ::testing::ValuesIn(heldJumpRows()));

}  // namespace
