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

#include "navigation/guidance_bench.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "navigation/path_types.h"
#include "navigation/route_path.h"
#include "runtime/process_ids.h"
#include "support/geodesic_reference.h"

namespace {

using testsupport::CourseTo;
using testsupport::GeoPoint;
using testsupport::NmApart;
using testsupport::PointAlong;

double degrees(int32_t s) { return s * 180.0 / 2147483648.0; }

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

class DirectToHold : public navtest::GuidanceBench, public ::testing::WithParamInterface<HoldRow> {
 protected:
  DirectToHold()
      : GuidanceBench({rt::kA743Process, rt::kCdiProcess, rt::kNavexeProcess, rt::kMsgProcess, rt::kGamaefProcess}) {}
  GeoPoint position() {
    const rt::GpsData g = gps();
    return {degrees(g.i32(rt::GpsData::kLat)), degrees(g.i32(rt::GpsData::kLon))};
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
  fp::NavLeg& add(fp::NavPlan& p, uint32_t type, GeoPoint at, const char* ident) {
    return navtest::AddTestLeg(p, type, navtest::TestFix(at.lat, at.lon, ident), knots);
  }
  // The bank-limited turn (23 degrees, no tighter than standard rate) and the roll-in to the
  // steering's bank limit (4 degrees a 20 kt, at most 30) at 3 degrees a second.
  double radius() const {
    return std::max(knots * knots / (68625.0 * std::tan(23.0 * M_PI / 180.0)), knots / (3.0 * M_PI / 180.0 * 3600.0));
  }
  double rollInS() const { return std::min(knots / 5.0, 30.0) / 3.0; }
  // A pass over a fix: the roll-in, a second's flight and the positions' resolution.
  double overFixBound() const { return knots / 3600.0 * (rollInS() + 1.0) + 0.05; }
  double knots = 200;
  nav::SimData simSet = nav::SimData::Defaults();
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

  placeAircraft(simSet, start.lat, start.lon, track, knots);
  operatingMode(2);
  exclusive([] {
    uint8_t* st = rt::g2s_alloc(nav::kU32SignalBytes);
    rt::wrU32(st, nav::kSigPayload, 0);
    rt::g2s_output(nav::GUID_SIG_GPS_STATUS, rt::kNavexeProcess, rt::kNavguiProcess, st);
  });
  run(400);
  nav::BuildRoutePath(plan.get(), here());
  exclusive([] { rt::g2s_create_output(nav::GUID_SIG_NEW_LEG, rt::kNavexeProcess, rt::kNavguiProcess); });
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

  size_t requestsRead = 0;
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
    const std::vector<navtest::Received>& toExec = received[rt::kNavexeProcess];
    for (; requestsRead < toExec.size(); ++requestsRead) {
      const navtest::Received& m = toExec[requestsRead];
      if (m.signal == nav::NAVEXE_SIG_GUIDANCE_STATUS && m.payload.size() >= 4 && m.payload[0] == 1) suspended = true;
      if (m.signal != nav::NAVEXE_SIG_LEG_SEQUENCE) continue;
      const fp::SequenceState s = fp::SequenceStateRead(m.payload.data());
      sequenced.push_back(s.leg);
      if (s.leg == 1) nearestAtSequence = nearest;
      if (s.leg + 1 < plan->length()) sendLegPair(*plan, s.leg + 1, plan->revision());
      // The executive holds on a hold leg until the pilot asks to leave it.
      if (s.leg == 1)
        exclusive([] {
          uint8_t* st = rt::g2s_alloc(nav::kU32SignalBytes);
          rt::wrU32(st, nav::kSigPayload, nav::SEQ_HOLD);
          rt::g2s_output(nav::GUID_SIG_SEQ_MODE, rt::kNavexeProcess, rt::kNavguiProcess, st);
        });
    }
    if (sequenced.empty()) continue;
    // In the hold: near its outline (its entry included), away from B and back over it.
    worst = std::max(worst, offRacetrack(at));
    if (dB > std::max(1.0, rr)) away = true;
    if (away && dB < overFixBound()) back = true;
  }
  ASSERT_FALSE(sequenced.empty()) << "B never sequenced; nearest " << nearest << " nm";
  EXPECT_EQ(sequenced, std::vector<int>{1}) << "the hold was left";
  EXPECT_LT(nearestAtSequence, knots / 3600.0 + 0.05) << "B sequenced before the aircraft came over it";
  EXPECT_TRUE(back) << "not back over B after the hold's entry and a circuit";
  EXPECT_LT(worst, 2 * rr + overFixBound()) << "outside the hold's protected area";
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
