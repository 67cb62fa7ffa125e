// A route A - B - C - D - E flown with sequencing held on the way to B and released before, as or
// after the aircraft passes B (flown over it, then on along the leg's line). Whatever the aircraft
// did while held (flown on past the fixes after B, put elsewhere, sent direct to a fix), every fix
// after the release is left in the route's order, none skipped, each as the aircraft comes by it:
// within a turn at the bank limit of it; B, come by that near before the release (held in the turn
// onto B - C), is left as sequencing resumes, not flown back to. The guidance and the position process fly the aircraft on
// the virtual clock, the test answering sequencing requests as the executive does; every distance
// is the test's own, on the WGS-84 ellipsoid (support/geodesic_reference.h).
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

// What is done while sequencing is held, once the aircraft is past B.
enum class WhileHeld { Nothing, JumpBeforeB, JumpBesideC, DirectToD, FlyLegCD };

struct HeldFlightRow {
  const char* site;
  GeoPoint b;
  double inDeg;     // course of A - B at B
  double turnB;     // signed turn at B (right positive)
  double legBC;     // nm
  double turnC;     // signed turn at C
  double legCD;     // nm
  double knots;
  uint32_t mode;    // the sequencing mode that holds
  double releaseS;  // seconds after the pass over B (negative: before it)
  WhileHeld doing;
  double suspBeforeNm = -1;  // held from this far before B (negative: from the start)
};
void PrintTo(const HeldFlightRow& r, std::ostream* os) {
  static const char* const doing[] = {"", ", jumped back before B", ", jumped beside C", ", direct to D", ", leg C-D flown"};
  *os << r.site << " in " << r.inDeg << ", turn " << r.turnB << " at B, B-C " << r.legBC << " nm, turn " << r.turnC
      << " at C, " << r.knots << " kt, mode " << r.mode << " released " << r.releaseS << " s after B"
      << doing[static_cast<int>(r.doing)];
  if (r.suspBeforeNm >= 0) *os << ", held " << r.suspBeforeNm << " nm before B";
}

class HeldRouteFlight : public navtest::RouteFlightBench, public ::testing::WithParamInterface<HeldFlightRow> {};

TEST_P(HeldRouteFlight, EveryFixAfterTheReleaseIsComeByInOrder) {
  const HeldFlightRow r = GetParam();
  knots = r.knots;
  const GeoPoint b = r.b;
  const GeoPoint a = PointAlong(b, r.inDeg + 180.0, 30.0);
  const double atB = std::fmod(CourseTo(b, a) + 180.0, 360.0);
  const GeoPoint c = PointAlong(b, std::fmod(atB + r.turnB + 720.0, 360.0), r.legBC);
  const GeoPoint d = PointAlong(c, std::fmod(CourseTo(c, b) + 180.0 + r.turnC + 720.0, 360.0), r.legCD);
  const GeoPoint e = PointAlong(d, std::fmod(CourseTo(d, c) + 180.0 + 720.0 + 30.0, 360.0), 30.0);
  const std::vector<GeoPoint> fixes{a, b, c, d, e};
  auto route = navtest::NewTestPlan(1);
  add(*route, fp::NL_IF, a, "WPTA");
  add(*route, fp::NL_TF, b, "WPTB");
  add(*route, fp::NL_TF, c, "WPTC");
  add(*route, fp::NL_TF, d, "WPTD");
  add(*route, fp::NL_TF, e, "WPTE");
  route->setActiveLeg(1);
  // The turn at fix i of the plan flown (its legs' courses at the fix), degrees.
  auto turnAt = [](const std::vector<GeoPoint>& f, size_t i) {
    if (i == 0 || i + 1 >= f.size()) return 0.0;
    const double in = std::fmod(CourseTo(f[i], f[i - 1]) + 180.0, 360.0), out = CourseTo(f[i], f[i + 1]);
    return std::fabs(std::remainder(out - in, 360.0));
  };

  const double rr = radius();
  const double startNm = 4.0 + rr * std::tan(std::min(std::fabs(r.turnB), 120.0) * M_PI / 360.0);
  const GeoPoint start = PointAlong(b, CourseTo(b, a), startNm);
  place(start, CourseTo(start, b));
  nav::BuildRoutePath(route.get(), here());
  sendActivePlan(*route, 1);
  run(0);
  ASSERT_EQ(nav::NavguiState().seq.leg, 1);
  skipReceived();

  std::unique_ptr<fp::NavPlan> made;  // a plan made while held
  fp::NavPlan* flown = route.get();
  std::vector<GeoPoint> flownFixes = fixes;
  int active = 1;
  // Nearest the aircraft came to the active leg's fix since that leg began (or the aircraft was put
  // elsewhere).
  double nearestActive = 1e9;
  bool held = false, released = false, eventDone = false, suspension = false;
  double overB = 1e9, passS = -1, releaseAtS = -1, eventAtS = -1;
  struct Left {
    int leg;
    double nearest, bound, atS;
  };
  std::vector<Left> left;
  if (r.suspBeforeNm < 0) {
    seqMode(r.mode);
    held = true;
  }
  const double limitS = (startNm + 60.0 + 12 * rr) / knots * 3600.0 + std::max(r.releaseS, 0.0) + 3 * turnSeconds() + 120.0;
  double t = 0;
  for (; t < limitS; t += 0.2) {
    run(200);
    const GeoPoint p = position();
    if (!held && NmApart(p, b) <= r.suspBeforeNm) {
      seqMode(r.mode);
      held = true;
    }
    const double toB = NmApart(p, b);
    if (!released && toB < overB) overB = toB;
    if (passS < 0 && overB < rr && toB > overB + 0.1) passS = t;
    // Released before the pass: as far before B as that time's flight.
    if (!released && held) {
      const bool due = r.releaseS < 0 ? (toB <= -r.releaseS * knots / 3600.0 && passS < 0) || passS >= 0
                                      : passS >= 0 && t >= passS + r.releaseS;
      if (due) {
        seqMode(nav::SEQ_AUTO);
        released = true;
        releaseAtS = t;
      }
    }
    // While held, half way to the release (at least 1 s after the pass).
    if (!eventDone && r.doing != WhileHeld::Nothing && passS >= 0 && !released &&
        t >= passS + std::max(1.0, r.releaseS / 2)) {
      eventDone = true;
      eventAtS = t;
      switch (r.doing) {
        case WhileHeld::JumpBeforeB: {
          const GeoPoint to = PointAlong(b, CourseTo(b, a), 3.0);
          placeAircraft(simSet, to.lat, to.lon, CourseTo(to, b), knots);
          nearestActive = 1e9;
          break;
        }
        case WhileHeld::JumpBesideC: {
          const GeoPoint to = PointAlong(c, CourseTo(c, b) + 90.0, 2.0);
          placeAircraft(simSet, to.lat, to.lon, CourseTo(c, b), knots);
          nearestActive = 1e9;
          break;
        }
        case WhileHeld::DirectToD:
        case WhileHeld::FlyLegCD: {
          made = navtest::NewTestPlan(2);
          const bool direct = r.doing == WhileHeld::DirectToD;
          if (direct) {
            add(*made, fp::NL_IF, p, "PPOS");
            add(*made, fp::NL_DF, d, "WPTD");
            flownFixes = {p, d, e};
          } else {
            add(*made, fp::NL_IF, b, "WPTB");
            add(*made, fp::NL_TF, c, "WPTC");
            add(*made, fp::NL_TF, d, "WPTD");
            flownFixes = {b, c, d, e};
          }
          add(*made, fp::NL_TF, e, "WPTE");
          const int act = direct ? 1 : 2;
          made->setActiveLeg(static_cast<int16_t>(act));
          nav::BuildRoutePath(made.get(), here());
          newLegMade();
          sendActivePlan(*made, static_cast<uint16_t>(act));
          flown = made.get();
          active = act;
          nearestActive = 1e9;
          break;
        }
        case WhileHeld::Nothing: break;
      }
      run(200);
      if (flown != route.get()) {
        ASSERT_EQ(nav::NavguiState().seq.leg, active) << "the leg made not taken up";
      }
      continue;
    }
    nearestActive = std::min(nearestActive, NmApart(p, flownFixes[static_cast<size_t>(active)]));
    if (readRequests([&](int leg) {
          const size_t i = static_cast<size_t>(leg);
          left.push_back({leg, nearestActive, byFixBound(turnAt(flownFixes, i)), t});
          if (leg + 1 < flown->length()) sendLegPair(*flown, leg + 1, flown->revision());
          active = leg + 1;
          nearestActive = NmApart(p, flownFixes[std::min(static_cast<size_t>(active), flownFixes.size() - 1)]);
        }))
      suspension = true;
    if (active + 1 >= flown->length()) break;  // on the last leg
  }
  ASSERT_TRUE(held);
  ASSERT_TRUE(released) << "never released; nearest B " << overB;
  if (r.doing != WhileHeld::Nothing) {
    ASSERT_TRUE(eventDone);
  }
  if (r.releaseS > 0 && r.suspBeforeNm < 0) {
    EXPECT_LT(overB, overFixBound()) << "B not flown over while held";
  }
  EXPECT_FALSE(suspension);
  EXPECT_EQ(active + 1, flown->length()) << "the route not flown to its last leg in " << t << " s";
  // B come by within its turn's bound before the release, with nothing done since: left as
  // sequencing resumes, not flown back to.
  if (r.releaseS > 0 && r.doing == WhileHeld::Nothing && overB < byFixBound(turnAt(fixes, 1))) {
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.front().leg, 1);
    EXPECT_LT(left.front().atS, releaseAtS + 2.0)
        << "B, come by " << overB << " nm off, left " << left.front().atS - releaseAtS << " s after the release";
  }
  int expect = left.empty() ? 0 : left.front().leg;
  for (const Left& l : left) {
    EXPECT_EQ(l.leg, expect) << "a leg skipped";
    expect = l.leg + 1;
    // B flown over while held, before the aircraft was put elsewhere, stays passed.
    const bool passedBefore = flown == route.get() && l.leg == 1 && passS >= 0 && passS < eventAtS;
    if (l.atS >= releaseAtS && l.atS > eventAtS && !passedBefore) {
      EXPECT_LT(l.nearest, l.bound) << "leg " << l.leg << " left " << l.nearest << " nm from its fix at " << l.atS << " s";
    }
  }
}

std::vector<HeldFlightRow> rows() {
  const GeoPoint mid{46.4, 7.6}, pole{89.3, 40.0}, anti{-17.8, 179.99};
  const uint32_t susp = nav::SEQ_SUSP;
  using W = WhileHeld;
  return {
      // Released before the pass, and long after it (miles on along A - B's line).
      {"46N", mid, 80.0, -106.0, 0.6, -58.0, 30.0, 140, susp, -6.0, W::Nothing},
      {"46N", mid, 80.0, 160.0, 0.6, -58.0, 30.0, 400, susp, 180.0, W::Nothing},
      {"46N", mid, 80.0, 35.0, 0.6, -58.0, 30.0, 400, susp, 90.0, W::Nothing},
      // C and D passed too on the way on while held (a turn of 10 at B, B - C 0.3 nm).
      {"46N", mid, 10.0, 10.0, 0.3, -10.0, 1.0, 250, susp, 120.0, W::Nothing},
      // Near the pole, across the antimeridian.
      {"pole", pole, 90.0, -106.0, 0.44, -58.0, 30.0, 254, susp, 40.0, W::Nothing},
      {"antimeridian", anti, 270.0, 140.0, 2.0, 90.0, 30.0, 320, susp, 40.0, W::Nothing},
      // Held from inside the turn before B (at 140 kt 0.2 nm before it: gone by B 0.13 nm off,
      // flown round to it while held, released on the way round).
      {"46N", mid, 80.0, -106.0, 0.6, -58.0, 30.0, 400, susp, 20.0, W::Nothing, 0.5},
      {"46N", mid, 80.0, 60.0, 5.0, 90.0, 30.0, 140, susp, 20.0, W::Nothing, 0.2},
      {"46N", mid, 80.0, 60.0, 5.0, 90.0, 30.0, 400, susp, 20.0, W::Nothing, 0.2},
      {"46N", mid, 80.0, 60.0, 5.0, 90.0, 30.0, 400, susp, 20.0, W::Nothing, 1.5},
      {"46N", mid, 80.0, 60.0, 5.0, 90.0, 30.0, 140, susp, 5.0, W::Nothing, 0.2},
      {"46N", mid, 80.0, 60.0, 5.0, 90.0, 30.0, 140, susp, 60.0, W::Nothing, 0.2},
      // Put elsewhere while held, past B: back before it, or beside C past C's end line.
      {"46N", mid, 80.0, -106.0, 0.6, -58.0, 30.0, 140, susp, 40.0, W::JumpBeforeB},
      {"46N", mid, 80.0, -106.0, 0.6, -58.0, 30.0, 140, susp, 40.0, W::JumpBesideC},
      {"46N", mid, 80.0, 30.0, 12.0, 90.0, 30.0, 400, susp, 40.0, W::JumpBesideC},
      // A leg the pilot makes while held.
      {"46N", mid, 80.0, -106.0, 0.6, -58.0, 30.0, 400, susp, 40.0, W::DirectToD},
      {"46N", mid, 80.0, 30.0, 12.0, 90.0, 30.0, 140, susp, 40.0, W::FlyLegCD},
      // Held on a leg to the final approach fix flown off its course (B flown over, then on), and
      // on a leg of no fixed end.
      {"46N", mid, 80.0, -106.0, 0.6, -58.0, 30.0, 254, nav::SEQ_NOT_ALIGNED, 40.0, W::Nothing},
      {"46N", mid, 80.0, -106.0, 0.6, -58.0, 30.0, 254, nav::SEQ_NO_END, 40.0, W::Nothing},
  };
}
INSTANTIATE_TEST_SUITE_P(Rows, HeldRouteFlight, ::testing::ValuesIn(rows()));

}  // namespace
