// Fixes come by in the route's order: a pass by a fix on the way to the fix before it is no pass.
// The bank-limited turn and every distance are worked out here on the WGS-84 reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

#include "navigation/guidance_bench.h"
#include "navigation/route_path.h"
#include "support/geodesic_reference.h"

namespace {

class ShortLegFlight : public navtest::GuidanceBench {
 protected:
  ShortLegFlight()
      : GuidanceBench({rt::kA743Process, rt::kCdiProcess, rt::kNavexeProcess, rt::kMsgProcess, rt::kGamaefProcess}) {}
  static double degrees(int32_t s) { return s * 180.0 / 2147483648.0; }
  testsupport::GeoPoint position() {
    const rt::GpsData g = gps();
    return {degrees(g.i32(rt::GpsData::kLat)), degrees(g.i32(rt::GpsData::kLon))};
  }
  nav::NavFix here(double trackDeg) {
    nav::NavFix f;
    const rt::GpsData g = gps();
    f.lat = g.i32(rt::GpsData::kLat);
    f.lon = g.i32(rt::GpsData::kLon);
    f.valid = 1;
    f.groundSpeed = static_cast<uint16_t>(knots * 10);
    f.track = static_cast<uint16_t>(std::lround(trackDeg * 10)) % 3600;
    return f;
  }
  void place(testsupport::GeoPoint at, double trackDeg, fp::NavPlan& plan) {
    placeAircraft(simSet, at.lat, at.lon, trackDeg, knots);
    operatingMode(2);
    exclusive([&] {
      uint8_t* st = rt::g2s_alloc(nav::kU32SignalBytes);
      rt::wrU32(st, nav::kSigPayload, 0);
      rt::g2s_output(nav::GUID_SIG_GPS_STATUS, rt::kNavexeProcess, rt::kNavguiProcess, st);
    });
    run(400);
    nav::BuildRoutePath(&plan, here(trackDeg));
  }
  // The bank-limited turn: the wider of the turn at 23 degrees of bank and the standard-rate turn;
  // the roll-in to the steering's bank limit (4 degrees a 20 kt, at most 30) at 3 degrees a second.
  double radius() const {
    return std::max(knots * knots / (68625.0 * std::tan(23.0 * M_PI / 180.0)), knots / (3.0 * M_PI / 180.0 * 3600.0));
  }
  double rollInS() const { return std::min(knots / 5.0, 30.0) / 3.0; }
  // How near a fix the aircraft comes by it in a turn of `turnDeg` there: the corner cut, the
  // roll-in, a second's flight and the positions' resolution.
  double byFixBound(double turnDeg) const {
    const double t = std::min(std::fabs(turnDeg), 175.0) * M_PI / 180.0;
    return radius() * (1.0 / std::cos(t / 2) - 1.0) + knots / 3600.0 * (rollInS() + 1.0) + 0.05;
  }
  double knots = 400;
  nav::SimData simSet = nav::SimData::Defaults();
};

// The way in to B (A - B due east, a right turn of 141 degrees at B onto B - C, L nm, then a
// right turn of theta at C onto C - D, 30 nm) comes from the south-west, straight at B, and goes
// by C first, beside it by half the pass bound of the turn at C. At B the aircraft, nearly
// reversing its track, cannot fly the short leg to C: the turn at the bank limit takes it miles
// beside the leg. C is passed within the bound of its turn after B, before and in that turn:
// the pass by C on the way to B does not count for it.
struct WayInRow {
  double thetaDeg, knots, legNm;
};
void PrintTo(const WayInRow& r, std::ostream* os) { *os << "turn " << r.thetaDeg << " at C, " << r.knots << " kt, B-C " << r.legNm << " nm"; }
class NextFixPassedFirst : public ShortLegFlight, public ::testing::WithParamInterface<WayInRow> {};

TEST_P(NextFixPassedFirst, TheFixIsComeByAfterTheOneBeforeIt) {
  const WayInRow r = GetParam();
  knots = r.knots;
  const testsupport::GeoPoint b{38.28, 155.59};
  const testsupport::GeoPoint a = testsupport::PointAlong(b, 270.0, 30.0);
  const double bc = std::fmod(testsupport::CourseTo(b, a) + 180.0 + 141.0, 360.0);
  const testsupport::GeoPoint c = testsupport::PointAlong(b, bc, r.legNm);
  const double cd = testsupport::CourseTo(c, b) + 180.0 + r.thetaDeg;
  const testsupport::GeoPoint dd = testsupport::PointAlong(c, cd, 30.0);
  auto plan = navtest::NewTestPlan(1);
  navtest::AddTestLeg(*plan, fp::NL_IF, navtest::TestFix(a.lat, a.lon, "WPTA"), knots);
  navtest::AddTestLeg(*plan, fp::NL_TF, navtest::TestFix(b.lat, b.lon, "WPTB"), knots);
  navtest::AddTestLeg(*plan, fp::NL_TF, navtest::TestFix(c.lat, c.lon, "WPTC"), knots);
  navtest::AddTestLeg(*plan, fp::NL_TF, navtest::TestFix(dd.lat, dd.lon, "WPTD"), knots);
  plan->setActiveLeg(1);
  const double bound = byFixBound(r.thetaDeg);
  const double from = testsupport::CourseTo(b, c) - std::asin(std::min(0.5 * bound / r.legNm, 1.0)) * 180.0 / M_PI;
  const testsupport::GeoPoint start = testsupport::PointAlong(b, from, r.legNm + 4.0);
  place(start, testsupport::CourseTo(start, b), *plan);
  sendActivePlan(*plan, 1);
  run(0);
  ASSERT_EQ(nav::NavguiState().seq.leg, 1);
  size_t requestsRead = received[rt::kNavexeProcess].size();
  int sequenced = 0;
  double nearC = 1e9, wayInC = 1e9, turnEndS = 1e9;
  const double turnS = r.thetaDeg * M_PI / 180.0 * radius() / knots * 3600.0 + rollInS() + 2.0;
  for (double t = 0; t < (r.legNm + 4.0 + 12 * radius()) / knots * 3600.0 + 120.0 && t < turnEndS; t += 0.2) {
    run(200);
    const double toC = testsupport::NmApart(position(), c);
    if (sequenced == 0) wayInC = std::min(wayInC, toC);
    else nearC = std::min(nearC, toC);
    const std::vector<navtest::Received>& toExec = received[rt::kNavexeProcess];
    for (; requestsRead < toExec.size(); ++requestsRead) {
      if (toExec[requestsRead].signal != nav::NAVEXE_SIG_LEG_SEQUENCE) continue;
      const fp::SequenceState s = fp::SequenceStateRead(toExec[requestsRead].payload.data());
      if (++sequenced == 2) turnEndS = t + turnS;
      if (s.leg + 1 < plan->length()) sendLegPair(*plan, s.leg + 1, plan->revision());
    }
  }
  ASSERT_GE(sequenced, 1) << "B never sequenced";
  ASSERT_LT(wayInC, bound) << "the way in to B did not go by C";
  ASSERT_GE(sequenced, 2) << "C never sequenced; nearest after B " << nearC << " nm";
  EXPECT_LT(nearC, bound) << "C passed " << nearC << " nm off after B";
}

std::vector<WayInRow> wayInRows() {
  std::vector<WayInRow> rows;
  for (double theta : {90.0, 110.0, 130.0})
    for (double kt : {250.0, 320.0, 400.0})
      for (double leg : {3.0, 6.5}) rows.push_back({theta, kt, leg});
  // A shallow turn at C after a leg shorter than the reversal's turn at B: the tightest bound at C.
  for (double kt : {140.0, 270.0, 396.0}) rows.push_back({28.0, kt, 1.6});
  return rows;
}
INSTANTIATE_TEST_SUITE_P(Grid, NextFixPassedFirst, ::testing::ValuesIn(wayInRows()));


// A - B due east; at B a left turn of 106 degrees onto B - C, 0.44 nm, then a left turn of 58
// degrees at C onto C - D, 30 nm. Sequencing is suspended on the way to B, so the aircraft passes B
// (by C, beside it within its turn's bound as it goes over B) and flies on; sequencing is resumed
// `heldS` seconds later. The leg to C is taken up there: C is come by after that, within the bound
// of the turn at C, wherever the aircraft went while it was held.
struct HeldRow {
  double knots, heldS;
};
void PrintTo(const HeldRow& r, std::ostream* os) { *os << r.knots << " kt, held " << r.heldS << " s past B"; }
class NextFixPassedWhileHeld : public ShortLegFlight, public ::testing::WithParamInterface<HeldRow> {
 protected:
  void seqMode(uint32_t mode) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(nav::kU32SignalBytes);
      rt::wrU32(s, nav::kSigPayload, mode);
      rt::g2s_output(nav::GUID_SIG_SEQ_MODE, rt::kNavexeProcess, rt::kNavguiProcess, s);
    });
  }
};

TEST_P(NextFixPassedWhileHeld, TheFixIsComeByAfterSequencingResumes) {
  const HeldRow r = GetParam();
  knots = r.knots;
  const testsupport::GeoPoint b{70.03, 30.42};
  const testsupport::GeoPoint a = testsupport::PointAlong(b, 255.0 + 180.0, 30.0);
  const testsupport::GeoPoint c = testsupport::PointAlong(b, 149.0, 0.44);
  const testsupport::GeoPoint dd = testsupport::PointAlong(c, 91.0, 30.0);
  auto plan = navtest::NewTestPlan(1);
  navtest::AddTestLeg(*plan, fp::NL_IF, navtest::TestFix(a.lat, a.lon, "WPTA"), knots);
  navtest::AddTestLeg(*plan, fp::NL_TF, navtest::TestFix(b.lat, b.lon, "WPTB"), knots);
  navtest::AddTestLeg(*plan, fp::NL_TF, navtest::TestFix(c.lat, c.lon, "WPTC"), knots);
  navtest::AddTestLeg(*plan, fp::NL_TF, navtest::TestFix(dd.lat, dd.lon, "WPTD"), knots);
  plan->setActiveLeg(1);
  const double turnC = std::fabs(std::remainder(testsupport::CourseTo(c, dd) - testsupport::CourseTo(b, c), 360.0));
  const double bound = byFixBound(turnC);
  const testsupport::GeoPoint start = testsupport::PointAlong(b, testsupport::CourseTo(b, a), 3.0);
  place(start, testsupport::CourseTo(start, b), *plan);
  sendActivePlan(*plan, 1);
  run(0);
  ASSERT_EQ(nav::NavguiState().seq.leg, 1);
  seqMode(nav::SEQ_SUSP);
  size_t requestsRead = received[rt::kNavexeProcess].size();
  int sequenced = 0;
  double overB = 1e9, byCAtB = 1e9, nearC = 1e9, resumeAtS = -1, turnEndS = 1e9;
  bool resumed = false;
  const double turnS = turnC * M_PI / 180.0 * radius() / knots * 3600.0 + rollInS() + 2.0;
  for (double t = 0; t < 900.0 && t < turnEndS; t += 0.2) {
    run(200);
    const testsupport::GeoPoint p = position();
    const double toB = testsupport::NmApart(p, b), toC = testsupport::NmApart(p, c);
    if (toB < overB) {
      overB = toB;
      byCAtB = toC;
    }
    // Held from the time the aircraft is past B.
    if (resumeAtS < 0 && overB < 0.2 && toB > 0.3) resumeAtS = t + r.heldS;
    if (!resumed && resumeAtS >= 0 && t >= resumeAtS) {
      seqMode(nav::SEQ_AUTO);
      resumed = true;
    }
    if (resumed) nearC = std::min(nearC, toC);
    const std::vector<navtest::Received>& toExec = received[rt::kNavexeProcess];
    for (; requestsRead < toExec.size(); ++requestsRead) {
      if (toExec[requestsRead].signal != nav::NAVEXE_SIG_LEG_SEQUENCE) continue;
      const fp::SequenceState s = fp::SequenceStateRead(toExec[requestsRead].payload.data());
      if (++sequenced == 2) turnEndS = t + turnS;
      if (s.leg + 1 < plan->length()) sendLegPair(*plan, s.leg + 1, plan->revision());
    }
  }
  ASSERT_LT(overB, 0.2) << "never over B";
  ASSERT_LT(byCAtB, bound) << "B passed wide of C";
  ASSERT_TRUE(resumed) << "sequencing never resumed";
  ASSERT_GE(sequenced, 2) << "C never sequenced; nearest after resuming " << nearC << " nm";
  EXPECT_LT(nearC, bound) << "C passed " << nearC << " nm off after sequencing resumed";
}

INSTANTIATE_TEST_SUITE_P(Held, NextFixPassedWhileHeld,
                         ::testing::Values(HeldRow{254, 3}, HeldRow{254, 20}, HeldRow{254, 40}, HeldRow{150, 20},
                                           HeldRow{150, 40}, HeldRow{350, 20}));

}  // namespace
