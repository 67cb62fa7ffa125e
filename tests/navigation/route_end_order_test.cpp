// The arrival's countdown while the aircraft turns to the last fix counts what is left to fly, and
// none while the fix lies inside the turn. What is left to fly is worked out here by flying the
// turn in small steps on the plane about the aircraft, never with the guidance's own routines.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "navigation/guidance_bench.h"
#include "navigation/leg_advisories.h"
#include "navigation/leg_paths.h"
#include "navigation/p_navexe.h"
#include "navigation/path_types.h"
#include "navigation/route_path.h"
#include "support/geodesic_reference.h"

namespace {

using G = nav::GuidanceData;

// What is left to fly, worked out by flying it: the aircraft steps round the turn towards the fix
// until the fix lies dead ahead, then flies straight to it. Negative where the turn circles the
// fix without ever bringing it ahead.
double FlownToFix(double dist, double relDeg, double radius) {
  const double side = relDeg >= 0 ? 1 : -1;
  double x = 0, y = 0, heading = 0, flown = 0;  // heading: radians right of the first track
  const double fx = dist * std::sin(relDeg * M_PI / 180), fy = dist * std::cos(relDeg * M_PI / 180);
  const double step = 1e-5;
  for (int i = 0; i < 2'000'000; ++i) {
    const double toFix = std::atan2(fx - x, fy - y);
    const double off = std::remainder(toFix - heading, 2 * M_PI);
    if (std::fabs(off) < 2 * step / radius) return flown + std::hypot(fx - x, fy - y);
    heading += side * step / radius;
    x += step * std::sin(heading);
    y += step * std::cos(heading);
    flown += step;
    if (flown > 2 * M_PI * radius + dist) break;
  }
  return -1;
}

TEST(ArrivalCountdown, WhatIsLeftToFlyIsTheTurnToTheFixAndTheStraightAfterIt) {
  struct Case {
    double dist, relDeg, radius;
  } cases[] = {
      {1.0, 0, 0.5},    {1.0, 30, 0.5},   {1.0, -30, 0.5},  {2.0, 90, 0.5},  {2.0, -135, 0.5},
      {3.0, 180, 1.0},  {0.4, 20, 0.25},  {5.0, 170, 2.0},  {1.2, -60, 0.5},
      {0.5, 90, 0.5},   // inside the circle: the fix 0.5 beside, the turn's centre on it
      {0.3, 100, 0.5},  // inside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dist << " nm at " << c.relDeg << " deg, radius " << c.radius);
    const double expected = FlownToFix(c.dist, c.relDeg, c.radius);
    const double got = nav::PathLeftToFix(c.dist, c.relDeg * M_PI / 180, c.radius);
    if (expected < 0) {
      EXPECT_LT(got, 0);
    } else {
      EXPECT_NEAR(got, expected, 2e-3);
    }
  }
}

struct Posted {
  int slot, action;
  std::string l1;
};
class Recording : public nav::AlertSink {
 public:
  void post(uint8_t slot, uint8_t, uint8_t action, const char* l1, const char*, const char*) override {
    posts.push_back({slot, action, l1});
  }
  void signal(uint32_t, rt::ProcessId, const uint8_t*, uint32_t) override {}
  void discrete(uint16_t, uint8_t) override {}
  std::vector<Posted> posts;
};

// The last leg, the aircraft at 60 kt turning at the steering's 12 degrees of bank (4 degrees a
// 20 kt) to a fix off its track.
class FinalFixCountdown : public ::testing::Test {
 protected:
  void SetUp() override {
    leg = std::make_unique<nav::GuidanceLeg>();
    leg->active.setType(fp::NL_TF);
    nav::EndPath(leg->active).setTransType(nav::TT_END);
    leg->hasNext = false;
    seq.phase = fp::SEG_MAIN;
    fix.valid = 1;
    fix.groundSpeed = 600;
    fix.track = 0;
  }
  // The fix `dist` away at `relDeg` right of the track.
  void at(double dist, double relDeg) {
    g.setU16(G::kWptBearing, static_cast<uint16_t>(std::lround(std::fmod(relDeg + 360.0, 360.0) * 10)) % 3600);
    g.setF32(G::kWptDist, static_cast<float>(dist));
    const nav::AdvisoryInputs in{leg.get(), &seq, &fix, &g, nullptr, 0, 0, 3000, 0, 12.0};
    nav::LegAdvisories(s, in, sink);
  }
  // The radius of the steering's turn, from the speed and bank alone.
  static double radius() {
    const double v = 60 * 1852.0 / 3600.0;
    return v * v / (9.80665 * std::tan(12.0 * M_PI / 180.0)) / 1852.0;
  }
  std::unique_ptr<nav::GuidanceLeg> leg;
  fp::SequenceState seq{};
  nav::NavFix fix{};
  nav::GuidanceData g{};
  nav::AdvisoryState s;
  Recording sink;
};

TEST_F(FinalFixCountdown, TurningToTheFixTheCountIsTheTimeLeftToFly) {
  // Just off the line of sight ahead (straight to it, or to abeam it, is a second less), and
  // inside the turn's circle: no turn brings the aircraft over it from here, so nothing is
  // counted, unless the track passes it within the pass allowance (reached abeam, counted there).
  struct Case {
    double dist, relDeg;
  } cases[] = {{0.16, 17}, {0.14, -16}, {0.16, -16}, {0.13, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dist << " nm at " << c.relDeg << " deg");
    s = nav::AdvisoryState{};
    sink.posts.clear();
    double left = FlownToFix(c.dist, c.relDeg, radius());
    at(c.dist, c.relDeg);
    // Inside the circle, but passed abeam within the pass allowance (0.03 nm and 0.75 s at
    // 60 kt): reached abeam, and counted to there.
    const double beside = c.dist * std::fabs(std::sin(c.relDeg * M_PI / 180.0));
    if (left < 0 && beside <= 0.03 + 60 * 0.75 / 3600.0) left = c.dist * std::cos(c.relDeg * M_PI / 180.0);
    if (left < 0) {
      EXPECT_TRUE(sink.posts.empty()) << "counted: " << sink.posts.back().l1;
      continue;
    }
    ASSERT_FALSE(sink.posts.empty()) << "not counted: " << left / 60 * 3600 << " s left";
    EXPECT_EQ(sink.posts.back().slot, 36);
    // The count is kept in tenths of a second and shown in whole seconds.
    const long tenths = std::lround(left / 60 * 36000);
    EXPECT_EQ(sink.posts.back().l1, " in " + std::to_string((tenths + 5) / 10) + " sec")
        << "straight to it " << c.dist / 60 * 3600 << " s";
  }
}

TEST_F(FinalFixCountdown, GoneWideOfTheFixTheCountIsWithdrawnNotHeldAtOneSecond) {
  at(0.15, 0);
  ASSERT_FALSE(sink.posts.empty());
  ASSERT_EQ(sink.posts.back().l1, " in 9 sec");
  // Past it 0.1 nm beside, and then round inside the turn's circle: nothing left to count.
  for (int cycle = 0; cycle < 100; ++cycle) at(0.1, 90.0 + cycle);
  EXPECT_EQ(sink.posts.back().action, 0) << "still shown: " << sink.posts.back().l1;
  EXPECT_EQ(s.armed, 0u);
  // Round again, the fix ahead: counted afresh.
  at(0.15, 0);
  EXPECT_EQ(sink.posts.back().l1, " in 9 sec");
}

// Sequencing suspended by the pilot on a leg to a fix on the way (A, B 11 nm north, C 11 nm east
// of B), the aircraft still joining the leg from beside it: the aircraft is flown over B, not by it
// abeam, "Arrival" is posted once, as it passes B, within a second's flight and 0.05 nm of it, and
// the route is not sequenced on. The guidance and the position process fly the aircraft on the
// virtual clock; distances are the test's own, on the WGS-84 ellipsoid.
struct SuspendRow {
  double knots, beforeNm, besideNm;  // where the aircraft is as SUSP is pressed
};
class SuspendedOnTheWay : public navtest::GuidanceBench, public ::testing::WithParamInterface<SuspendRow> {
 protected:
  SuspendedOnTheWay()
      : GuidanceBench({rt::kA743Process, rt::kCdiProcess, rt::kNavexeProcess, rt::kMsgProcess, rt::kGamaefProcess}) {}
  static int32_t semis(double deg) { return static_cast<int32_t>(std::llround(deg * 2147483648.0 / 180.0)); }
  static double degrees(int32_t s) { return s * 180.0 / 2147483648.0; }
  void add(fp::NavPlan& p, uint32_t type, testsupport::GeoPoint to, const char* ident, double knots) {
    fp::NavLeg& l = p.leg[p.length()];
    db::WptRec w;
    w.type = 1;
    std::snprintf(w.ident, sizeof w.ident, "%s", ident);
    w.lat = semis(to.lat);
    w.lon = semis(to.lon);
    l.setTo(w);
    l.setType(type);
    l.setPathStale(1);
    nav::SetLegSpeed(l, static_cast<uint32_t>(knots * 10));
    p.setLength(static_cast<uint8_t>(p.length() + 1));
  }
  testsupport::GeoPoint position() {
    const rt::GpsData g = gps();
    return {degrees(g.i32(rt::GpsData::kLat)), degrees(g.i32(rt::GpsData::kLon))};
  }
  void place(testsupport::GeoPoint at, double trackDeg, double knots) {
    nav::SimData s = nav::SimData::Defaults();
    placeAircraft(s, at.lat, at.lon, trackDeg, knots);
    operatingMode(2);
    sendU32(nav::GUID_SIG_GPS_STATUS, 0);
    run(400);
  }
  void sendU32(uint32_t signal, uint32_t value) {
    exclusive([&] {
      uint8_t* st = rt::g2s_alloc(nav::kU32SignalBytes);
      rt::wrU32(st, nav::kSigPayload, value);
      rt::g2s_output(signal, rt::kNavexeProcess, rt::kNavguiProcess, st);
    });
  }
};

TEST_P(SuspendedOnTheWay, TheSuspendedFixIsFlownOverAndArrivedAtOnce) {
  const SuspendRow r = GetParam();
  const testsupport::GeoPoint a{46.8, 7.5};
  const testsupport::GeoPoint b = testsupport::PointAlong(a, 0.0, 11.0);
  const testsupport::GeoPoint c = testsupport::PointAlong(b, 90.0, 11.0);
  auto plan = std::make_unique<fp::NavPlan>();
  std::memset(plan.get(), 0, sizeof(fp::NavPlan));
  plan->setRevision(1);
  add(*plan, fp::NL_IF, a, "WPTA", r.knots);
  add(*plan, fp::NL_TF, b, "WPTB", r.knots);
  add(*plan, fp::NL_TF, c, "WPTC", r.knots);
  plan->setActiveLeg(1);
  // Short of B on a track parallel to the leg, beside it to the west.
  const testsupport::GeoPoint abeam = testsupport::PointAlong(b, 180.0, r.beforeNm);
  const double course = testsupport::CourseTo(abeam, b);
  place(testsupport::PointAlong(abeam, course - 90.0, r.besideNm), course, r.knots);
  {
    nav::NavFix f;
    const rt::GpsData g = gps();
    f.lat = g.i32(rt::GpsData::kLat);
    f.lon = g.i32(rt::GpsData::kLon);
    f.valid = 1;
    f.groundSpeed = static_cast<uint16_t>(r.knots * 10);
    f.track = static_cast<uint16_t>(std::lround(course * 10)) % 3600;
    nav::BuildRoutePath(plan.get(), f);
  }
  sendActivePlan(*plan, 1);
  sendU32(nav::GUID_SIG_SEQ_MODE, nav::SEQ_SUSP);
  run(200);
  ASSERT_EQ(nav::NavguiState().seq.leg, 1);
  ASSERT_EQ(nav::NavguiState().mode, static_cast<uint32_t>(nav::SEQ_SUSP));
  const size_t postsFrom = received[rt::kMsgProcess].size(), requestsFrom = received[rt::kNavexeProcess].size();
  size_t postsRead = postsFrom;
  int arrivals = 0;
  double closest = 1e9, atArrival = 1e9;
  const double seconds = (r.beforeNm + 6.0) / r.knots * 3600.0 + 60.0;
  for (int i = 0; i < seconds * 5; ++i) {
    run(200);
    const double dist = testsupport::NmApart(position(), b);
    closest = std::min(closest, dist);
    const std::vector<navtest::Received>& posts = received[rt::kMsgProcess];
    for (; postsRead < posts.size(); ++postsRead) {
      const std::vector<uint8_t>& m = posts[postsRead].payload;
      if (posts[postsRead].signal == rt::MSG_SIG_POST && m.size() > 3 && m[0] == nav::ADV_SLOT_ARRIVAL && m[2] == 1 &&
          m[3] == 0 && ++arrivals == 1)
        atArrival = dist;
    }
  }
  const double bound = 0.05 + r.knots / 3600.0;
  EXPECT_EQ(arrivals, 1);
  EXPECT_LT(closest, bound) << "passed B " << closest << " nm off";
  EXPECT_LT(atArrival, bound) << "\"Arrival\" " << atArrival << " nm from B";
  // Suspended: the route goes no further than B.
  EXPECT_EQ(nav::NavguiState().seq.leg, 1);
  for (size_t i = requestsFrom; i < received[rt::kNavexeProcess].size(); ++i)
    EXPECT_NE(received[rt::kNavexeProcess][i].signal, static_cast<uint32_t>(nav::NAVEXE_SIG_LEG_SEQUENCE));
}

INSTANTIATE_TEST_SUITE_P(Grid, SuspendedOnTheWay,
                         ::testing::Values(SuspendRow{120, 1.0, 0.5}, SuspendRow{120, 1.5, 0.3}, SuspendRow{120, 3.0, 0.8},
                                           SuspendRow{250, 1.5, 0.6},
                                           SuspendRow{250, 2.0, 0.3}, SuspendRow{250, 4.0, 1.0},
                                           SuspendRow{400, 3.0, 0.4}, SuspendRow{400, 6.0, 1.5}));

}  // namespace
