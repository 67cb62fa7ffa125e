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
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "navigation/guidance_bench.h"
#include "navigation/leg_advisories.h"
#include "navigation/leg_paths.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "navigation/route_path.h"
#include "runtime/process_ids.h"
#include "support/geodesic_reference.h"

namespace {

using testsupport::CourseTo;
using testsupport::GeoPoint;
using testsupport::NmApart;
using testsupport::PointAlong;

double heldDegrees(int32_t s) { return s * 180.0 / 2147483648.0; }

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

class HeldFixJump : public navtest::GuidanceBench, public ::testing::WithParamInterface<HeldJumpRow> {
 protected:
  HeldFixJump()
      : GuidanceBench({rt::kA743Process, rt::kCdiProcess, rt::kNavexeProcess, rt::kMsgProcess, rt::kGamaefProcess}) {}

  GeoPoint position() {
    const rt::GpsData g = gps();
    return {heldDegrees(g.i32(rt::GpsData::kLat)), heldDegrees(g.i32(rt::GpsData::kLon))};
  }
  nav::NavFix here() {
    const rt::GpsData g = gps();
    nav::NavFix f;
    f.lat = g.i32(rt::GpsData::kLat);
    f.lon = g.i32(rt::GpsData::kLon);
    f.valid = 1;
    f.groundSpeed = static_cast<uint16_t>(knots * 10);
    f.track = g.u16(rt::GpsData::kTrueTrack);
    return f;
  }
  void seqMode(uint32_t mode) {
    exclusive([&] {
      uint8_t* st = rt::g2s_alloc(nav::kU32SignalBytes);
      rt::wrU32(st, nav::kSigPayload, mode);
      rt::g2s_output(nav::GUID_SIG_SEQ_MODE, rt::kNavexeProcess, rt::kNavguiProcess, st);
    });
  }
  // The bank-limited turn (the wider of 23 degrees of bank and standard rate), its roll-in, a
  // turn all the way round, and how near a fix a turn of `turnDeg` there comes by it.
  double radius() const {
    return std::max(knots * knots / (68625.0 * std::tan(23.0 * M_PI / 180.0)), knots / (3.0 * M_PI / 180.0 * 3600.0));
  }
  double rollInS() const { return std::min(knots / 5.0, 30.0) / 3.0; }
  double turnSeconds() const { return 2 * M_PI * radius() / knots * 3600.0 + rollInS() + 2.0; }
  double byFixBound(double turnDeg) const {
    const double t = std::min(std::fabs(turnDeg), 175.0) * M_PI / 180.0;
    return radius() * (1.0 / std::cos(t / 2) - 1.0) + knots / 3600.0 * (rollInS() + 1.0) + 0.05;
  }
  double overFixBound() const { return knots / 3600.0 + 0.05; }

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
      const std::vector<navtest::Received>& toExec = received[rt::kNavexeProcess];
      for (; requestsRead < toExec.size(); ++requestsRead) {
        const navtest::Received& m = toExec[requestsRead];
        if (m.signal == nav::NAVEXE_SIG_GUIDANCE_STATUS && m.payload.size() >= 4 && m.payload[0] == 1)
          o.suspensionAsked = true;
        if (m.signal != nav::NAVEXE_SIG_LEG_SEQUENCE) continue;
        const fp::SequenceState s = fp::SequenceStateRead(m.payload.data());
        o.sequenced.push_back(s.leg);
        o.nearestAtLeaving.push_back(totalNearestB_ = std::min(totalNearestB_, o.nearestB));
        watched = s.leg + 1;
        if (s.leg + 1 < plan->length()) {
          if (s.leg + 1 == 2) seqMode(nav::SEQ_HOLD);
          sendLegPair(*plan, s.leg + 1, plan->revision());
        }
      }
      const std::vector<navtest::Received>& posts = received[rt::kMsgProcess];
      for (; postsRead < posts.size(); ++postsRead) {
        const std::vector<uint8_t>& m = posts[postsRead].payload;
        if (posts[postsRead].signal == rt::MSG_SIG_POST && m.size() > 3 && m[0] == nav::ADV_SLOT_ARRIVAL && m[2] == 1 &&
            m[3] == 0 && ++o.arrivals == 1)
          o.atArrival = NmApart(at, c);
      }
    }
    totalNearestB_ = std::min(totalNearestB_, o.nearestB);
    return o;
  }
  void skipReceived() {
    requestsRead = received[rt::kNavexeProcess].size();
    postsRead = received[rt::kMsgProcess].size();
  }

  double knots = 200;
  std::unique_ptr<fp::NavPlan> plan;
  GeoPoint a, b, c;
  int watched = 2;
  double totalNearestB_ = 1e9;  // since the jump
  size_t requestsRead = 0, postsRead = 0;
  nav::SimData simSet = nav::SimData::Defaults();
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
  navtest::AddTestLeg(*plan, fp::NL_IF, navtest::TestFix(a.lat, a.lon, "WPTA"), knots);
  navtest::AddTestLeg(*plan, fp::NL_TF, navtest::TestFix(b.lat, b.lon, "WPTB"), knots);
  fp::NavLeg& hold = navtest::AddTestLeg(*plan, fp::NL_HM, navtest::TestFix(b.lat, b.lon, "WPTB"), knots);
  navtest::AddTestLeg(*plan, fp::NL_TF, navtest::TestFix(c.lat, c.lon, "WPTC"), knots);
  hold.setLegFlags(nav::TURN_RIGHT);
  hold.setCourse(static_cast<uint16_t>(fp::kCourseTrue | (std::lround(out * 10) % 3600)));
  hold.setHoldLength(400);
  hold.setLegValue(400);

  // On A - B, short of B by a few turn radii, flying it.
  const GeoPoint start = PointAlong(b, out + 180.0, 1.5 + 2 * radius());
  placeAircraft(simSet, start.lat, start.lon, CourseTo(start, b), knots);
  operatingMode(2);
  exclusive([] {
    uint8_t* st = rt::g2s_alloc(nav::kU32SignalBytes);
    rt::wrU32(st, nav::kSigPayload, 0);
    rt::g2s_output(nav::GUID_SIG_GPS_STATUS, rt::kNavexeProcess, rt::kNavguiProcess, st);
  });
  run(400);
  const bool held = r.doing != Doing::FlyLegToFix;
  plan->setActiveLeg(held ? 2 : 1);
  nav::BuildRoutePath(plan.get(), here());
  if (held) {
    ASSERT_EQ(nav::EndPath(hold).transType(), static_cast<uint32_t>(nav::TT_HOLD));
    seqMode(nav::SEQ_HOLD);
  } else {
    // The leg flown by hand: one the pilot has just made.
    exclusive([] { rt::g2s_create_output(nav::GUID_SIG_NEW_LEG, rt::kNavexeProcess, rt::kNavguiProcess); });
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
    const fp::NavLeg before = plan->leg[1];
    hold.setType(fp::NL_CF);
    hold.setPathStale(1);
    std::memcpy(plan->leg[1].b + fp::NavLeg::kToFix, nav::EndPath(hold).element(2).b + nav::PathElement::kFromFix, 21);
    nav::BuildRoutePath(plan.get(), here());
    hold.setType(fp::NL_HM);
    std::memcpy(plan->leg[1].b + fp::NavLeg::kToFix, before.b + fp::NavLeg::kToFix, 21);
    nav::BeginPath(hold).setCount(0);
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
