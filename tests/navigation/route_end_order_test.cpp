// The arrival's countdown while the aircraft turns to the last fix counts what is left to fly, and
// none while the fix lies inside the turn. What is left to fly is worked out here by flying the
// turn in small steps on the plane about the aircraft, never with the guidance's own routines.
// Then routes flown in the order a pilot's actions leave them: a leg joined from far beside it, a
// leg made past its end, a turn after a leg too short to hold it, a hold left at the route's end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "navigation/guidance_bench.h"
#include "navigation/guidance_segments.h"
#include "navigation/leg_advisories.h"
#include "navigation/leg_paths.h"
#include "navigation/p_navexe.h"
#include "navigation/path_types.h"
#include "navigation/route_path.h"
#include "navigation/seq_tests.h"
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


// ---------------------------------------------------------------- the route flown in order
// A route laid out by the path builder and flown by the guidance and the position process on the
// virtual clock, the test answering the sequencing requests as the executive does (the next leg
// pair). Distances and courses are the test's own, on the WGS-84 ellipsoid.
class RouteFlight : public navtest::GuidanceBench {
 protected:
  RouteFlight()
      : GuidanceBench({rt::kA743Process, rt::kCdiProcess, rt::kNavexeProcess, rt::kMsgProcess, rt::kGamaefProcess}) {}
  static int32_t semis(double deg) { return static_cast<int32_t>(std::llround(deg * 2147483648.0 / 180.0)); }
  static double degrees(int32_t s) { return s * 180.0 / 2147483648.0; }
  static db::WptRec wpt(testsupport::GeoPoint g, const char* ident) { return navtest::TestFix(g.lat, g.lon, ident); }
  std::unique_ptr<fp::NavPlan> newPlan() { return navtest::NewTestPlan(1); }
  fp::NavLeg& add(fp::NavPlan& p, uint32_t type, testsupport::GeoPoint to, const char* ident) {
    return navtest::AddTestLeg(p, type, wpt(to, ident), knots);
  }
  testsupport::GeoPoint position() {
    const rt::GpsData g = gps();
    return {degrees(g.i32(rt::GpsData::kLat)), degrees(g.i32(rt::GpsData::kLon))};
  }
  // The aircraft put at `at` on `trackDeg`, in automatic track mode; the route laid out from there.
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
  double overFixBound() const { return knots / 3600.0 + 0.05; }

  struct Flown {
    int startLeg = -1;  // the active leg as the flight began
    int arrivals = 0;
    double atArrival = 1e9;
    std::vector<double> nearestAtSequence;  // nm: the nearest to `fix` so far, at each sequencing request
  };
  // Flies `plan` from its active leg for `seconds`, or until `stop` says so; `fix` is watched.
  Flown fly(const fp::NavPlan& plan, testsupport::GeoPoint fix, double seconds, double* nearest,
            const std::function<bool(const Flown&)>& stop = nullptr) {
    sendActivePlan(plan, static_cast<uint16_t>(plan.activeLeg()));
    run(0);
    return flyOn(plan, fix, seconds, nearest, stop);
  }
  // Flies on from where the guidance is, the plan as it was sent last.
  Flown flyOn(const fp::NavPlan& plan, testsupport::GeoPoint fix, double seconds, double* nearest,
              const std::function<bool(const Flown&)>& stop = nullptr) {
    Flown o;
    size_t postsRead = received[rt::kMsgProcess].size(), requestsRead = received[rt::kNavexeProcess].size();
    o.startLeg = nav::NavguiState().seq.leg;
    *nearest = 1e9;
    for (int i = 0; i < seconds * 5 && !(stop && stop(o)); ++i) {
      run(200);
      const double dist = testsupport::NmApart(position(), fix);
      *nearest = std::min(*nearest, dist);
      const std::vector<navtest::Received>& toExec = received[rt::kNavexeProcess];
      for (; requestsRead < toExec.size(); ++requestsRead) {
        if (toExec[requestsRead].signal != nav::NAVEXE_SIG_LEG_SEQUENCE) continue;
        o.nearestAtSequence.push_back(*nearest);
        const fp::SequenceState s = fp::SequenceStateRead(toExec[requestsRead].payload.data());
        if (s.leg + 1 < plan.length()) sendLegPair(plan, s.leg + 1, plan.revision());
      }
      const std::vector<navtest::Received>& posts = received[rt::kMsgProcess];
      for (; postsRead < posts.size(); ++postsRead) {
        const std::vector<uint8_t>& m = posts[postsRead].payload;
        if (posts[postsRead].signal == rt::MSG_SIG_POST && m.size() > 3 && m[0] == nav::ADV_SLOT_ARRIVAL && m[2] == 1 &&
            m[3] == 0 && ++o.arrivals == 1)
          o.atArrival = dist;
      }
    }
    return o;
  }
  double knots = 150;
  nav::SimData simSet = nav::SimData::Defaults();
};

// A leg ending in a steep turn (A, B 11 nm east, C on at a turn of 140 to 177 degrees: the turn
// starts before B, where its arc is laid) with the aircraft put far beside the leg, a few miles
// short of B or abeam the turn's start, on the leg's course: it cannot join the leg before the
// turn. B is sequenced only once the aircraft has come by it as near as the turn from its way in
// allows; it is not ended abeam the turn's start, miles off, with the aircraft turned away.
struct BesideRow {
  double turnDeg, knots, side, shortNm;  // turn at B (right > 0); -1 north of the leg, 1 south; nm short of B
};
void PrintTo(const BesideRow& r, std::ostream* os) {
  *os << "turn " << r.turnDeg << " at " << r.knots << " kt, side " << r.side << ", " << r.shortNm << " nm short";
}
class SteepTurnFromBeside : public RouteFlight, public ::testing::WithParamInterface<BesideRow> {};

TEST_P(SteepTurnFromBeside, TheFixIsSequencedOnlyOnceTheAircraftHasComeByIt) {
  const BesideRow r = GetParam();
  knots = r.knots;
  const testsupport::GeoPoint a{-10.0, 179.0};
  const testsupport::GeoPoint b = testsupport::PointAlong(a, 90.0, 11.0);
  const double inB = testsupport::CourseTo(b, a) + 180.0;
  const testsupport::GeoPoint c = testsupport::PointAlong(b, inB + r.turnDeg, 11.0);
  auto plan = newPlan();
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  plan->setActiveLeg(1);
  const testsupport::GeoPoint abeam = testsupport::PointAlong(b, inB + 180.0, r.shortNm);
  const double beside = 16.0 + 2 * radius();
  const testsupport::GeoPoint start = testsupport::PointAlong(abeam, inB + 90.0 * r.side, beside);
  place(start, inB, *plan);
  ASSERT_EQ(nav::EndPath(plan->leg[1]).transType(), static_cast<uint32_t>(nav::TT_STEEP));
  // The turn after B from the aircraft's way in, straight at it from where it was put.
  const double turn = std::remainder(testsupport::CourseTo(b, c) - (testsupport::CourseTo(b, start) + 180.0), 360.0);
  double nearest = 0;
  const Flown o = fly(*plan, b, (beside + r.shortNm + 4 * radius()) / knots * 3600.0 + 120.0, &nearest,
                      [](const Flown& f) { return !f.nearestAtSequence.empty(); });
  ASSERT_EQ(o.startLeg, 1);
  ASSERT_FALSE(o.nearestAtSequence.empty()) << "B never sequenced; nearest " << nearest << " nm";
  EXPECT_LT(o.nearestAtSequence.front(), byFixBound(turn)) << "B sequenced before the aircraft came by it (turn " << turn << ")";
}

INSTANTIATE_TEST_SUITE_P(Grid, SteepTurnFromBeside,
                         ::testing::Values(BesideRow{177, 180, -1, 3}, BesideRow{177, 180, 1, 0.5}, BesideRow{-172, 300, -1, 6},
                                           BesideRow{-172, 300, 1, 1.5}, BesideRow{174, 380, 1, 3}, BesideRow{-176, 120, 1, 0},
                                           BesideRow{160, 250, -1, 2}, BesideRow{-140, 220, 1, 4}));

// A leg shorter than a tenth of a mile before a turn (A, B that far on, C 11 nm on at a turn of
// 20 to 140 degrees, the last fix): the turn at B, laid over the short leg, has no arc to fly
// between its ends. The aircraft, on the way to A, turns onto B - C and is flown to C: it comes
// over C and "Arrival" is posted once there; it is not flown round and away on a circle.
using ShortLegRow = std::tuple<double, double, double>;  // turn at B (right > 0), knots, A - B nm
class ShortLegBeforeTurn : public RouteFlight, public ::testing::WithParamInterface<ShortLegRow> {};
std::string shortLegName(const ::testing::TestParamInfo<ShortLegRow>& info) {
  const auto [turn, kt, nm] = info.param;
  return (turn < 0 ? "Left" : "Right") + std::to_string(static_cast<int>(std::fabs(turn))) + "_" +
         std::to_string(static_cast<int>(kt)) + "kt_" + std::to_string(static_cast<int>(std::lround(nm * 100))) + "hundredths";
}

TEST_P(ShortLegBeforeTurn, TheNextLegIsJoinedAndItsFixReached) {
  const auto [turnDeg, kt, legNm] = GetParam();
  knots = kt;
  const testsupport::GeoPoint a{47.35, 8.16};
  const testsupport::GeoPoint b = testsupport::PointAlong(a, 240.0, legNm);
  const double inB = testsupport::CourseTo(b, a) + 180.0;
  const testsupport::GeoPoint c = testsupport::PointAlong(b, inB + turnDeg, 11.0);
  auto plan = newPlan();
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  plan->setActiveLeg(1);
  place(testsupport::PointAlong(a, 60.0, 0.5), 240.0, *plan);
  ASSERT_EQ(nav::BeginPath(plan->leg[2]).transType(), static_cast<uint32_t>(nav::TT_STEEP));
  double nearest = 0;
  const Flown o = fly(*plan, c, (12.0 + 4 * radius()) / knots * 3600.0 + 60.0, &nearest,
                      [](const Flown& f) { return f.arrivals > 0; });
  ASSERT_EQ(o.startLeg, 1);
  ASSERT_GE(nav::NavguiState().seq.leg, 2) << "B never sequenced";
  EXPECT_EQ(o.arrivals, 1);
  EXPECT_LT(nearest, overFixBound()) << "passed C " << nearest << " nm off";
  EXPECT_LT(o.atArrival, overFixBound());
}

INSTANTIATE_TEST_SUITE_P(Grid, ShortLegBeforeTurn,
                         ::testing::Combine(::testing::Values(20.0, 60.0, -60.0, 100.0, -140.0),
                                            ::testing::Values(120.0, 190.0, 300.0, 400.0), ::testing::Values(0.03, 0.09)),
                         shortLegName);

// A hold at the route's last fix (A, B 11 nm east, a hold at B on the inbound course 090, 4 nm
// legs, turns either way) that the pilot leaves, as the executive leaves a hold: the racetrack
// given up, the hold leg made a course to its fix from the inbound turn's start. Wherever the
// aircraft is in the racetrack, at 120 to 300 kt, it is flown to B, and "Arrival" is posted once
// as it comes over B; it does not fly on along the inbound course for ever, guided by nothing.
struct HoldLeftRow {
  double knots;
  uint32_t turn;       // nav::TURN_LEFT or TURN_RIGHT
  double alongNm;      // nm short of B along the inbound course (negative: beyond B)
  bool outbound;       // on the outbound side, flying away, else on the inbound course
};
void PrintTo(const HoldLeftRow& r, std::ostream* os) {
  *os << r.knots << " kt, " << (r.turn == nav::TURN_LEFT ? "left" : "right") << " turns, " << r.alongNm << " nm short of B "
      << (r.outbound ? "outbound" : "inbound");
}
class HoldLeftAtTheEnd : public RouteFlight, public ::testing::WithParamInterface<HoldLeftRow> {};

TEST_P(HoldLeftAtTheEnd, TheAircraftIsFlownToTheFixAndArrivesThereOnce) {
  const HoldLeftRow r = GetParam();
  knots = r.knots;
  const testsupport::GeoPoint a{56.2, -64.9};
  const testsupport::GeoPoint b = testsupport::PointAlong(a, 90.0, 11.0);
  const double inbound = std::fmod(testsupport::CourseTo(b, a) + 180.0, 360.0);  // the leg's course at B
  auto plan = newPlan();
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  fp::NavLeg& hold = add(*plan, fp::NL_HM, b, "WPTB");
  hold.setLegFlags(r.turn);
  hold.setCourse(static_cast<uint16_t>(fp::kCourseTrue | (std::lround(inbound * 10) % 3600)));
  hold.setHoldLength(400);
  plan->setActiveLeg(2);
  const double side = r.turn == nav::TURN_RIGHT ? 90.0 : -90.0;
  testsupport::GeoPoint start = testsupport::PointAlong(b, inbound + 180.0, r.alongNm);
  if (r.outbound) start = testsupport::PointAlong(start, inbound + side, 2 * radius());
  const double track = r.outbound ? inbound + 180.0 : inbound;
  place(start, track, *plan);
  ASSERT_EQ(nav::EndPath(plan->leg[2]).transType(), static_cast<uint32_t>(nav::TT_HOLD));
  // Left as the executive leaves it.
  {
    const fp::NavLeg before = plan->leg[1];
    hold.setType(fp::NL_CF);
    hold.setPathStale(1);
    std::memcpy(plan->leg[1].b + fp::NavLeg::kToFix, nav::EndPath(hold).element(2).b + nav::PathElement::kFromFix, 21);
    nav::BuildRoutePath(plan.get(), here(track));
    hold.setType(fp::NL_HM);
    std::memcpy(plan->leg[1].b + fp::NavLeg::kToFix, before.b + fp::NavLeg::kToFix, 21);
    nav::BeginPath(hold).setCount(0);
  }
  ASSERT_EQ(nav::EndPath(plan->leg[2]).transType(), static_cast<uint32_t>(nav::TT_END));
  double nearest = 0;
  const Flown o = fly(*plan, b, (std::fabs(r.alongNm) + 6 * radius()) / knots * 3600.0 + 180.0, &nearest);
  ASSERT_EQ(o.startLeg, 2);
  EXPECT_EQ(o.arrivals, 1);
  EXPECT_LT(nearest, byFixBound(0)) << "came no nearer B than " << nearest << " nm";
  EXPECT_LT(o.atArrival, byFixBound(0));
}

INSTANTIATE_TEST_SUITE_P(Grid, HoldLeftAtTheEnd,
                         ::testing::Values(HoldLeftRow{120, nav::TURN_RIGHT, 3.0, false}, HoldLeftRow{250, nav::TURN_LEFT, 0.5, false},
                                           HoldLeftRow{300, nav::TURN_RIGHT, 4.0, false}, HoldLeftRow{120, nav::TURN_LEFT, 0.0, true},
                                           HoldLeftRow{200, nav::TURN_RIGHT, 2.0, true}, HoldLeftRow{300, nav::TURN_LEFT, 4.0, true},
                                           HoldLeftRow{150, nav::TURN_RIGHT, -1.0, true}));

// A leg the pilot makes (FlyLeg B - C of A, B 11 nm north, C 11 nm east of B, D 11 nm on from C)
// with the aircraft already past C's abeam line and far beside C, C ahead of it: the leg is found
// finished as it is taken up. The aircraft is flown to C, and C is sequenced only once the aircraft
// has come by it as near as the turn onto C - D from its way in allows; it is not left circling
// the turn beyond C with no guidance and sequenced miles from C.
struct PastEndRow {
  double knots, turnDeg, pastNm, side;  // the turn at C; nm past C's abeam line; -1 north of C, 1 south
};
void PrintTo(const PastEndRow& r, std::ostream* os) {
  *os << r.knots << " kt, turn " << r.turnDeg << " at C, " << r.pastNm << " nm past it, side " << r.side;
}
class NewLegPastItsEnd : public RouteFlight, public ::testing::WithParamInterface<PastEndRow> {};

TEST_P(NewLegPastItsEnd, TheLegsFixIsFlownToBeforeItIsSequenced) {
  const PastEndRow r = GetParam();
  knots = r.knots;
  const testsupport::GeoPoint a{15.8, 52.8};
  const testsupport::GeoPoint b = testsupport::PointAlong(a, 0.0, 11.0);
  const testsupport::GeoPoint c = testsupport::PointAlong(b, 90.0, 11.0);
  const double inC = testsupport::CourseTo(c, b) + 180.0;
  const testsupport::GeoPoint d = testsupport::PointAlong(c, inC + r.turnDeg, 11.0);
  auto plan = newPlan();
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  add(*plan, fp::NL_TF, d, "WPTD");
  plan->setActiveLeg(2);
  const double beside = 14.0;
  const testsupport::GeoPoint start =
      testsupport::PointAlong(testsupport::PointAlong(c, inC, r.pastNm), inC + 90.0 * r.side, beside);
  // Heading 40 degrees off the line to C, C ahead.
  const double track = testsupport::CourseTo(start, c) + 40.0 * r.side;
  place(start, track, *plan);
  exclusive([] { rt::g2s_create_output(nav::GUID_SIG_NEW_LEG, rt::kNavexeProcess, rt::kNavguiProcess); });
  const double turn = std::remainder(testsupport::CourseTo(c, d) - (testsupport::CourseTo(c, start) + 180.0), 360.0);
  double nearest = 0;
  const Flown o = fly(*plan, c, (beside + 6 * radius()) / knots * 3600.0 + 180.0, &nearest,
                      [](const Flown& f) { return !f.nearestAtSequence.empty(); });
  ASSERT_EQ(o.startLeg, 2);
  ASSERT_FALSE(o.nearestAtSequence.empty()) << "C never sequenced; nearest " << nearest << " nm";
  EXPECT_LT(o.nearestAtSequence.front(), byFixBound(turn)) << "C sequenced before the aircraft came by it (turn " << turn << ")";
}

INSTANTIATE_TEST_SUITE_P(Grid, NewLegPastItsEnd,
                         ::testing::Values(PastEndRow{340, 98, 1, -1}, PastEndRow{340, -60, 5, 1}, PastEndRow{150, 98, 3, 1},
                                           PastEndRow{150, -120, 0.5, -1}, PastEndRow{250, 30, 2, -1}, PastEndRow{250, 150, 8, 1},
                                           PastEndRow{400, -30, 4, -1}));


// A direct-to B made as the aircraft is about to pass over B: the leg laid from the present
// position a tenth of a mile before B, the aircraft to pass 0.04 nm beside B on its own track
// (170), the turn onto B - C (11 nm on) starting behind the leg's own start; at mid latitude and
// 86 south. B is sequenced as the aircraft comes over it; it is not flown on past B along the
// leg's line, nor round and back to it.
struct MadeAtFixRow {
  double lat, knots, turnDeg;  // the turn at B from the aircraft's track
};
void PrintTo(const MadeAtFixRow& r, std::ostream* os) { *os << r.lat << " lat, " << r.knots << " kt, turn " << r.turnDeg << " at B"; }
class DirectToAtItsFix : public RouteFlight, public ::testing::WithParamInterface<MadeAtFixRow> {};

TEST_P(DirectToAtItsFix, TheFixIsSequencedAsTheAircraftComesOverIt) {
  const MadeAtFixRow r = GetParam();
  knots = r.knots;
  const double track = 170.0;
  const testsupport::GeoPoint b{r.lat, -37.98};
  // Put 0.1 nm before B when the leg is laid (what it flies in the 0.4 s the placing takes).
  const double before = 0.1 + knots * 0.4 / 3600.0;
  const testsupport::GeoPoint start = testsupport::PointAlong(b, track + 180.0 - 20.0, before);
  const testsupport::GeoPoint c = testsupport::PointAlong(b, testsupport::CourseTo(start, b) + r.turnDeg, 11.0);
  auto plan = newPlan();
  add(*plan, fp::NL_IF, start, "PPOS");
  add(*plan, fp::NL_DF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  plan->setActiveLeg(1);
  place(start, track, *plan);
  exclusive([] { rt::g2s_create_output(nav::GUID_SIG_NEW_LEG, rt::kNavexeProcess, rt::kNavguiProcess); });
  ASSERT_LT(testsupport::NmApart(position(), b), 0.12);
  const double turn = std::remainder(testsupport::CourseTo(b, c) - track, 360.0);
  double nearest = 0;
  int cycles = 0;
  const Flown o = fly(*plan, b, 6 * radius() / knots * 3600.0 + 60.0, &nearest,
                      [&cycles](const Flown& f) { return ++cycles, !f.nearestAtSequence.empty(); });
  ASSERT_EQ(o.startLeg, 1);
  ASSERT_FALSE(o.nearestAtSequence.empty()) << "B never sequenced; nearest " << nearest << " nm";
  EXPECT_LT(o.nearestAtSequence.front(), byFixBound(turn));
  EXPECT_LE(cycles * 0.2, 0.1 / knots * 3600.0 + 3.0) << "B sequenced only after " << cycles * 0.2 << " s";
}

INSTANTIATE_TEST_SUITE_P(Grid, DirectToAtItsFix,
                         ::testing::Values(MadeAtFixRow{-86.064, 211, 57}, MadeAtFixRow{46.5, 211, 57}, MadeAtFixRow{-86.064, 211, -120},
                                           MadeAtFixRow{46.5, 150, 90}, MadeAtFixRow{46.5, 211, 150}, MadeAtFixRow{46.5, 120, -20}));

// The end line of a direct-to whose start lies a hundredth of a mile before its fix B, the turn
// onto B - C starting behind the leg's own start (211 kt, turns of 57 to 100 degrees, 86 south and
// mid latitude): a point past B on the leg's course has crossed it, a point a mile before the
// turn's start has not. The side is the leg's course's, not the side the leg's start lies on.
TEST(DirectToInsideItsTurn, TheEndLineIsCrossedPastTheFixAlongTheLeg) {
  auto semis = [](double deg) { return static_cast<int32_t>(std::llround(deg * 2147483648.0 / 180.0)); };
  auto degrees = [](int32_t v) { return v * 180.0 / 2147483648.0; };
  for (const auto& [lat, turnDeg] : {std::pair{-86.064, 57.0}, {-86.064, -90.0}, {46.5, 57.0}, {46.5, 100.0}}) {
    SCOPED_TRACE(std::to_string(lat) + " lat, turn " + std::to_string(turnDeg));
    const testsupport::GeoPoint b{lat, -37.98}, at = testsupport::PointAlong(b, 90.0, 0.01);
    const testsupport::GeoPoint c = testsupport::PointAlong(b, testsupport::CourseTo(b, at) + 180.0 + turnDeg, 11.0);
    fp::NavPlan plan;
    std::memset(&plan, 0, sizeof plan);
    plan.setRevision(1);
    const testsupport::GeoPoint fixes[] = {at, b, c};
    const uint32_t types[] = {fp::NL_IF, fp::NL_DF, fp::NL_TF};
    for (int i = 0; i < 3; ++i) {
      fp::NavLeg& l = plan.leg[i];
      db::WptRec w;
      w.type = 1;
      std::snprintf(w.ident, sizeof w.ident, "WPT%c", 'A' + i);
      w.lat = semis(fixes[i].lat);
      w.lon = semis(fixes[i].lon);
      l.setTo(w);
      l.setType(types[i]);
      l.setPathStale(1);
      nav::SetLegSpeed(l, 2110);
    }
    plan.setLength(3);
    plan.setActiveLeg(1);
    nav::NavFix fix;
    fix.lat = semis(at.lat);
    fix.lon = semis(at.lon);
    fix.valid = 1;
    fix.groundSpeed = 2110;
    fix.track = static_cast<uint16_t>(std::lround(testsupport::CourseTo(at, b) * 10) % 3600);
    nav::BuildRoutePath(&plan, fix);
    nav::GuidanceLeg g;
    g.active = plan.leg[1];
    g.next = plan.leg[2];
    g.hasNext = true;
    g.gsKt = 211;
    // The leg as the unit makes it where the aircraft is about to pass B: its start a hundredth of
    // a mile before B on the line from the turn's start, between the two.
    const nav::PathElement& e = nav::EndPath(g.active).element(0);
    const testsupport::GeoPoint turnStart{degrees(e.fromLat()), degrees(e.fromLon())};
    const testsupport::GeoPoint legStart = testsupport::PointAlong(b, testsupport::CourseTo(b, turnStart), 0.01);
    nav::SetLegFromPos(g.active, semis(legStart.lat), semis(legStart.lon));
    nav::BuildTrackSegment(g);
    const double in = testsupport::CourseTo(b, turnStart) + 180.0;  // the leg's course on past B
    const testsupport::GeoPoint from{degrees(g.active.from().lat), degrees(g.active.from().lon)};
    ASSERT_TRUE(nav::EndPath(g.active).transType() == nav::TT_STEEP || nav::EndPath(g.active).count() > 0);
    ASSERT_GT(testsupport::NmApart(turnStart, b), testsupport::NmApart(from, b) + 0.05);
    auto crossed = [&](testsupport::GeoPoint p) { return nav::SeqTest(g.track.end, semis(p.lat), semis(p.lon), fix.track, 1.0f); };
    EXPECT_EQ(crossed(testsupport::PointAlong(b, in, 0.5)), 1u) << "past B on the leg's course";
    EXPECT_EQ(crossed(testsupport::PointAlong(b, in, 5.0)), 1u) << "far past B on the leg's course";
    EXPECT_EQ(crossed(testsupport::PointAlong(turnStart, in + 180.0, 1.0)), 0u) << "a mile before the turn's start";
  }
}

// A position jump from the first leg of a route A, P 8 nm on, B 0.3 nm on, C 6.6 nm on at a turn
// of 7 to 20 degrees at B (too wide a turn for the short leg P - B at the speed: not flown as a
// fly-by) to beyond C's end line, beside the leg's extension, on any track. The legs to P and B are
// left at once, and the leg to C taken up there. Where C is the route's last fix, the aircraft is
// turned back to C, the distance to C growing for no longer than half a turn at the bank limit, and
// "Arrival" is posted once as it comes over C: it is not held in the phase of the turn onto B - C,
// whose lines are never crossed there, and flown away along an intercept. Where a leg follows C,
// the leg to C is left at once as well (the aircraft was put past it).
struct JumpRow {
  double knots, turnDeg, pastNm, besideNm, trackRel;  // trackRel: the track after the jump, right of the leg's course
  bool last;
};
void PrintTo(const JumpRow& r, std::ostream* os) {
  *os << r.knots << " kt, turn " << r.turnDeg << " at B, " << r.pastNm << " nm past C, " << r.besideNm << " nm beside, track "
      << r.trackRel << " off the leg's, C " << (r.last ? "last" : "on the way");
}
class JumpPastTheLegsEnd : public RouteFlight, public ::testing::WithParamInterface<JumpRow> {};

TEST_P(JumpPastTheLegsEnd, TheLastFixIsFlownBackToOrTheLegLeft) {
  const JumpRow r = GetParam();
  knots = r.knots;
  const testsupport::GeoPoint a{-49.9, 19.3};
  const testsupport::GeoPoint p = testsupport::PointAlong(a, 235.0, 8.0);
  const testsupport::GeoPoint b = testsupport::PointAlong(p, testsupport::CourseTo(p, a) + 180.0, 0.3);
  const testsupport::GeoPoint c = testsupport::PointAlong(b, testsupport::CourseTo(b, p) + 180.0 + r.turnDeg, 6.6);
  const double outC = testsupport::CourseTo(c, b) + 180.0;  // the leg's course on past C
  const testsupport::GeoPoint d = testsupport::PointAlong(c, outC + 60.0, 11.0);
  auto plan = newPlan();
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, p, "WPTP");
  add(*plan, fp::NL_TF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  if (!r.last) add(*plan, fp::NL_TF, d, "WPTD");
  plan->setActiveLeg(1);
  place(testsupport::PointAlong(a, 235.0, 1.0), testsupport::CourseTo(a, p), *plan);
  ASSERT_EQ(nav::BeginPath(plan->leg[3]).transType(), static_cast<uint32_t>(nav::TT_STEEP));
  double nearest = 0;
  fly(*plan, c, 3.0, &nearest);
  ASSERT_EQ(nav::NavguiState().seq.leg, 1);
  const testsupport::GeoPoint to = testsupport::PointAlong(testsupport::PointAlong(c, outC, r.pastNm), outC + 90.0, r.besideNm);
  placeAircraft(simSet, to.lat, to.lon, outC + r.trackRel, knots);
  const double away = testsupport::NmApart(to, c);
  // The aircraft is turned back towards C from where it was put: the distance to C grows by no
  // more than 0.2 nm over its least for no longer than half a turn at the bank limit takes (half
  // the circle, the roll-in, two seconds).
  const double turnS = M_PI * radius() / knots * 3600.0 + rollInS() + 2.0;
  double least = 1e9, longest = 0;
  int cycle = 0, leastAt = 0;
  const Flown o = flyOn(*plan, c, (away + 2 * M_PI * radius()) / knots * 3600.0 + 60.0, &nearest, [&](const Flown& f) {
    const double now = testsupport::NmApart(position(), c);
    if (now < least) least = now, leastAt = cycle;
    if (now > least + 0.2) longest = std::max(longest, (cycle - leastAt) * 0.2);
    ++cycle;
    return r.last ? f.arrivals > 0 : f.nearestAtSequence.size() >= 3;
  });
  if (!r.last) {
    ASSERT_EQ(o.nearestAtSequence.size(), 3u) << "the legs to P, B and C not all left";
    EXPECT_LE(cycle * 0.2, 5.0) << "the leg to C left only after " << cycle * 0.2 << " s";
    return;
  }
  EXPECT_EQ(o.nearestAtSequence.size(), 2u) << "the legs to P and B not left";
  EXPECT_EQ(o.arrivals, 1);
  EXPECT_LE(longest, turnS) << "flown away from C for " << longest << " s";
  EXPECT_LT(nearest, byFixBound(0)) << "came no nearer C than " << nearest << " nm";
  EXPECT_LT(o.atArrival, byFixBound(0));
}

INSTANTIATE_TEST_SUITE_P(Grid, JumpPastTheLegsEnd,
                         ::testing::Values(JumpRow{374, 7, 7.6, -3.5, 0, true}, JumpRow{374, 7, 7.6, -3.5, -45, true},
                                           JumpRow{374, 7, 7.6, -3.5, 90, true}, JumpRow{374, 7, 7.6, -3.5, 160, true},
                                           JumpRow{374, -7, 7.6, 3.5, -90, true}, JumpRow{374, 20, 4, -2, 90, true},
                                           JumpRow{300, -12, 10, 3, 150, true}, JumpRow{300, 12, 6, -0.5, -90, true},
                                           JumpRow{374, 20, 4, 2, 90, true}, JumpRow{300, -12, 10, -3, 150, true},
                                           JumpRow{374, 7, 7.6, -3.5, 0, false}, JumpRow{374, -20, 4, 2, 180, false}));

// A direct-to B made as the aircraft goes by B: B 0.02 to 0.5 nm away, ahead, 60 degrees left, abeam
// or just behind (0, -60, 90 or 150 degrees right of the track), at 60 to 400 kt; C 11 nm on at a
// turn of 60 degrees from the way in, or none (B the route's last fix). B is sequenced, or arrived at once, as the
// aircraft goes by it within the pass bound (the corner of the turn onto B - C at the bank limit,
// the roll-in, a second's flight, the positions' resolution), or, out of that, once it has come
// round and back over B: within what it takes to fly to B and round one turn at the bank limit,
// never after a long flight away along the leg's line.
using GoingByRow = std::tuple<double, double, double, bool>;  // nm to B, knots, B right of the track, C follows
class DirectToGoingBy : public RouteFlight, public ::testing::WithParamInterface<GoingByRow> {};
std::string goingByName(const ::testing::TestParamInfo<GoingByRow>& info) {
  const auto [nm, kt, rel, next] = info.param;
  return std::to_string(static_cast<int>(std::lround(nm * 100))) + "hundredths_" + std::to_string(static_cast<int>(kt)) + "kt_" +
         (rel < 0 ? "left" : "right") + std::to_string(static_cast<int>(std::fabs(rel))) + "deg_" + (next ? "OnTheWay" : "Last");
}

TEST_P(DirectToGoingBy, TheFixIsPassedAsTheAircraftGoesByOrOnceRoundATurn) {
  const auto [nm, kt, rel, next] = GetParam();
  knots = kt;
  const double track = 20.0;
  const testsupport::GeoPoint b{46.5, 7.9};
  // Where the aircraft is as the leg is laid, and where it is put the 0.4 s the placing takes before.
  const testsupport::GeoPoint q = testsupport::PointAlong(b, track + rel + 180.0, nm);
  const testsupport::GeoPoint start = testsupport::PointAlong(q, track + 180.0, knots * 0.4 / 3600.0);
  const double in = testsupport::CourseTo(q, b);
  const testsupport::GeoPoint c = testsupport::PointAlong(b, in + 60.0, 11.0);
  auto plan = newPlan();
  add(*plan, fp::NL_IF, start, "PPOS");
  add(*plan, fp::NL_DF, b, "WPTB");
  if (next) add(*plan, fp::NL_TF, c, "WPTC");
  plan->setActiveLeg(1);
  place(start, track, *plan);
  exclusive([] { rt::g2s_create_output(nav::GUID_SIG_NEW_LEG, rt::kNavexeProcess, rt::kNavguiProcess); });
  ASSERT_NEAR(testsupport::NmApart(position(), b), nm, 0.01);
  // One turn at the bank limit: round the circle, the roll-in, two seconds.
  const double turnS = 2 * M_PI * radius() / knots * 3600.0 + rollInS() + 2.0;
  const double theta = next ? 60.0 : rel;
  const double afterS = theta / 180.0 * M_PI * radius() / knots * 3600.0 + rollInS() + 2.0;  // the turn onto B - C
  const double limitS = nm / knots * 3600.0 + turnS + 5.0;
  double nearest = 0;
  int cycles = 0, endedAt = -1;
  const Flown o = fly(*plan, b, limitS + afterS, &nearest, [&](const Flown& f) {
    ++cycles;
    const bool ended = next ? !f.nearestAtSequence.empty() : f.arrivals > 0;
    if (ended && endedAt < 0) endedAt = cycles;
    return ended && (cycles - endedAt) * 0.2 >= (next ? afterS : 0.0);
  });
  ASSERT_EQ(o.startLeg, 1);
  ASSERT_GE(endedAt, 0) << (next ? "B never sequenced" : "no \"Arrival\"") << "; nearest " << nearest << " nm";
  EXPECT_LE(endedAt * 0.2, limitS) << "B " << (next ? "sequenced" : "arrived at") << " only after " << endedAt * 0.2 << " s";
  EXPECT_LT(nearest, byFixBound(theta)) << "came no nearer B than " << nearest << " nm";
  if (!next) {
    EXPECT_EQ(o.arrivals, 1);
    EXPECT_LT(o.atArrival, byFixBound(theta));
  }
}

INSTANTIATE_TEST_SUITE_P(Grid, DirectToGoingBy,
                         ::testing::Combine(::testing::Values(0.02, 0.1, 0.5), ::testing::Values(60.0, 211.0, 400.0),
                                            ::testing::Values(0.0, -60.0, 90.0, 150.0), ::testing::Bool()),
                         goingByName);
// Abeam at 60 kt, inside the steering's tightest turn: flown wide and round, over B.
INSTANTIATE_TEST_SUITE_P(Abeam, DirectToGoingBy,
                         ::testing::Combine(::testing::Values(0.3), ::testing::Values(60.0), ::testing::Values(90.0),
                                            ::testing::Bool()),
                         goingByName);

// A sharp turn at B (100 to 170 degrees either way) onto short legs B - C and C - D (0.3 to 6 nm;
// small turns at C and D, then D - E 11 nm on), flown at 60 to 400 kt from a few miles before B.
// Where the turn at B is wider than the short legs, it carries the aircraft on past C's and D's
// lines, and a leg may begin with its line already crossed behind it. C and D are each sequenced
// only once the aircraft has come by them as near as the turn there allows (flown back to a fix the
// turn at B took it wide of), and the route goes on to E; neither is left miles off.
struct SharpTurnRow {
  double turnDeg, knots, bcNm, cdNm;  // the turn at B (right > 0)
};
void PrintTo(const SharpTurnRow& r, std::ostream* os) {
  *os << "turn " << r.turnDeg << " at B, " << r.knots << " kt, B-C " << r.bcNm << " nm, C-D " << r.cdNm << " nm";
}
class SharpTurnOntoShortLegs : public RouteFlight, public ::testing::WithParamInterface<SharpTurnRow> {};

TEST_P(SharpTurnOntoShortLegs, EachFixIsSequencedOnlyOnceTheAircraftHasComeByIt) {
  const SharpTurnRow r = GetParam();
  knots = r.knots;
  const testsupport::GeoPoint b{46.42, 9.31};
  const double inB = 201.0;  // the course into B
  const testsupport::GeoPoint a = testsupport::PointAlong(b, inB + 180.0, 30.0);
  const testsupport::GeoPoint c = testsupport::PointAlong(b, inB + r.turnDeg, r.bcNm);
  const double inC = testsupport::CourseTo(c, b) + 180.0;
  const testsupport::GeoPoint d = testsupport::PointAlong(c, inC + 15.0, r.cdNm);
  const double inD = testsupport::CourseTo(d, c) + 180.0;
  const testsupport::GeoPoint e = testsupport::PointAlong(d, inD - 5.0, 11.0);
  auto plan = newPlan();
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  add(*plan, fp::NL_TF, d, "WPTD");
  add(*plan, fp::NL_TF, e, "WPTE");
  plan->setActiveLeg(1);
  const double beforeB = 2 * radius() + 1.0;
  place(testsupport::PointAlong(b, inB + 180.0, beforeB), inB, *plan);
  // The nearest the aircraft came to C and to D before each was sequenced (the third and fourth
  // sequencing requests end the legs to C and to D).
  double nearC = 1e9, nearD = 1e9, atC = -1, atD = -1, nearest = 0;
  const double seconds = (beforeB + r.bcNm + r.cdNm + 12 * radius()) / knots * 3600.0 + 240.0;
  const Flown o = fly(*plan, e, seconds, &nearest, [&](const Flown& f) {
    const testsupport::GeoPoint now = position();
    nearC = std::min(nearC, testsupport::NmApart(now, c));
    nearD = std::min(nearD, testsupport::NmApart(now, d));
    if (f.nearestAtSequence.size() >= 2 && atC < 0) atC = nearC;
    if (f.nearestAtSequence.size() >= 3 && atD < 0) atD = nearD;
    return atD >= 0;
  });
  ASSERT_EQ(o.startLeg, 1);
  ASSERT_GE(atC, 0) << "C never sequenced; nearest " << nearC << " nm";
  ASSERT_GE(atD, 0) << "D never sequenced; nearest " << nearD << " nm";
  const double turnC = std::remainder(testsupport::CourseTo(c, d) - inC, 360.0);
  const double turnD = std::remainder(testsupport::CourseTo(d, e) - inD, 360.0);
  EXPECT_LT(atC, byFixBound(turnC)) << "C sequenced " << atC << " nm from it at the nearest";
  EXPECT_LT(atD, byFixBound(turnD)) << "D sequenced " << atD << " nm from it at the nearest";
}

std::vector<SharpTurnRow> sharpTurnRows() {
  std::vector<SharpTurnRow> rows;
  for (double turn : {145.0, -145.0, 100.0, -170.0})
    for (double kt : {60.0, 150.0, 250.0, 400.0})
      for (const auto& [bc, cd] : {std::pair{0.39, 3.25}, std::pair{1.0, 1.0}, std::pair{0.3, 6.0}})
        rows.push_back({turn, kt, bc, cd});
  return rows;
}
INSTANTIATE_TEST_SUITE_P(Grid, SharpTurnOntoShortLegs, ::testing::ValuesIn(sharpTurnRows()));

// A plan sent again (a parallel track taken off) with the aircraft past the end line of its leg to
// C (B 11 nm before C, D 11 nm on at a turn of 104 or -75 degrees), beyond reach of C yet with C
// ahead, wide of its track: nothing brings the aircraft back behind that line. At 15.8 N, 88.2 S
// and 89.9 N (C 6 nm from the pole, the legs across it), at 150 to 400 kt: the aircraft is flown
// to C, and C is sequenced only once the aircraft has come by it; it is not flown on with C ahead
// until C drifts abeam, miles off, and sequenced there.
struct SentAgainRow {
  double lat, knots, turnDeg, pastNm, besideNm, offDeg;  // offDeg: the track right of the way to C
};
void PrintTo(const SentAgainRow& r, std::ostream* os) {
  *os << "C at " << r.lat << ", " << r.knots << " kt, turn " << r.turnDeg << " at C, " << r.pastNm << " nm past it, "
      << r.besideNm << " nm beside, track " << r.offDeg << " off the way to C";
}
class PlanSentAgainPastTheEnd : public RouteFlight, public ::testing::WithParamInterface<SentAgainRow> {};

TEST_P(PlanSentAgainPastTheEnd, TheLegsFixIsFlownToBeforeItIsSequenced) {
  const SentAgainRow r = GetParam();
  knots = r.knots;
  const testsupport::GeoPoint c{r.lat, -19.28};
  const testsupport::GeoPoint b = testsupport::PointAlong(c, 111.0, 11.0);
  const testsupport::GeoPoint a = testsupport::PointAlong(b, testsupport::CourseTo(b, c) + 180.0, 11.0);
  const double inC = testsupport::CourseTo(c, b) + 180.0;
  const testsupport::GeoPoint d = testsupport::PointAlong(c, inC + r.turnDeg, 11.0);
  auto plan = newPlan();
  add(*plan, fp::NL_IF, a, "WPTA");
  add(*plan, fp::NL_TF, b, "WPTB");
  add(*plan, fp::NL_TF, c, "WPTC");
  add(*plan, fp::NL_TF, d, "WPTD");
  plan->setActiveLeg(2);
  const testsupport::GeoPoint start =
      testsupport::PointAlong(testsupport::PointAlong(c, inC, r.pastNm), inC + 90.0, r.besideNm);
  const double track = testsupport::CourseTo(start, c) + r.offDeg;
  place(start, track, *plan);
  const double turn = std::remainder(testsupport::CourseTo(c, d) - (testsupport::CourseTo(c, start) + 180.0), 360.0);
  double nearest = 0;
  const Flown o = fly(*plan, c, (r.pastNm + r.besideNm + 6 * radius()) / knots * 3600.0 + 180.0, &nearest,
                      [](const Flown& f) { return !f.nearestAtSequence.empty(); });
  ASSERT_EQ(o.startLeg, 2);
  ASSERT_FALSE(o.nearestAtSequence.empty()) << "C never sequenced; nearest " << nearest << " nm";
  EXPECT_LT(o.nearestAtSequence.front(), byFixBound(turn)) << "C sequenced " << o.nearestAtSequence.front() << " nm from it at the nearest (turn " << turn << ")";
}

std::vector<SentAgainRow> sentAgainRows() {
  std::vector<SentAgainRow> rows;
  for (double lat : {15.8, -88.2, 89.9})
    for (double kt : {150.0, 270.0, 400.0})
      for (const auto& [turn, past, beside, off] :
           {std::tuple{104.0, 7.6, 0.0, -50.0}, std::tuple{-75.0, 9.0, 4.0, 40.0}, std::tuple{104.0, 12.0, -3.0, 30.0}})
        rows.push_back({lat, kt, turn, past, beside, off});
  return rows;
}
INSTANTIATE_TEST_SUITE_P(Grid, PlanSentAgainPastTheEnd, ::testing::ValuesIn(sentAgainRows()));

}  // namespace
