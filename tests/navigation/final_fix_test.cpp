// The end of what the aircraft flies, over a grid of geometries: the path builder lays out the
// list, the guidance process flies it and the position process flies the simulated aircraft along
// its roll command on the virtual clock, the test answering the sequencing requests as the
// executive does. Whatever the offset, speed or start, the aircraft must come to the last fix and
// "Arrival" must be announced once, where the aircraft comes nearest the fix. Distances are the
// test's own Vincenty figures on the WGS-84 ellipsoid; the offset lists are laid out here the way
// the flight-plan manager lays them out (offset fixes on the perpendicular of each leg's course,
// corners where two offset lines cross, a rejoin leg back to the last fix).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "flightplan/fp_proc_legs.h"
#include "navigation/lateral_guidance.h"
#include "navigation/leg_advisories.h"
#include "navigation/leg_paths.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "navigation/p_positi.h"
#include "navigation/guidance_bench.h"
#include "navigation/position_test_env.h"
#include "navigation/route_path.h"
#include "runtime/process_ids.h"

namespace {

using G = nav::GuidanceData;
using testsupport::CourseTo;
using testsupport::GeoPoint;
using testsupport::NmApart;
using testsupport::PointAlong;

constexpr double kPi = 3.14159265358979323846;
double degrees(int32_t s) { return s * 180.0 / 2147483648.0; }

// The route: A, B `kLegNm` north of it, C `kLegNm` east of B (a right turn of 90 degrees). On it
// the flight-plan manager takes offsets up to 10 nm from the first leg (the corner at B cuts
// each leg by the offset, and leaves at least half a mile of it) and any offset on the last leg.
constexpr double kLegNm = 11.0;
constexpr int kLargestOnLastLeg = 99;
const GeoPoint kA{46.8, 7.5};
GeoPoint B() { return PointAlong(kA, 0.0, kLegNm); }
GeoPoint C() { return PointAlong(B(), 90.0, kLegNm); }

enum class Set { FirstLeg, LastLeg, CancelledOnRejoin };

// What one flight gave.
struct Outcome {
  int arrivals = 0;            // "Arrival" posted at the fix (its time text empty)
  double closest = 1e9;        // nm from the last fix, the nearest the aircraft came
  double passed = 1e9;         // the nearest once it had begun closing on the fix
  double atArrival = 1e9;      // nm from the last fix when the arrival was posted
  bool lateralOffAfter = true; // the guidance no longer guides onwards once arrived
  bool rejoinFlown = false;
};

class FinalFix : public navtest::GuidanceBench {
 protected:
  FinalFix()
      : GuidanceBench({rt::kA743Process, rt::kCdiProcess, rt::kNavexeProcess, rt::kMsgProcess, rt::kGamaefProcess}) {}

  // ---------------------------------------------------------------- the list
  std::unique_ptr<fp::NavPlan> newPlan() { return navtest::NewTestPlan(static_cast<uint8_t>(++revision)); }
  static db::WptRec wpt(GeoPoint g, const char* ident) { return navtest::TestFix(g.lat, g.lon, ident); }
  fp::NavLeg& add(fp::NavPlan& p, uint32_t type, GeoPoint to, const char* ident) {
    return navtest::AddTestLeg(p, type, wpt(to, ident), knots);
  }
  nav::NavFix here(double trackDeg) {
    const rt::GpsData g = gps();
    nav::NavFix f;
    f.lat = g.i32(rt::GpsData::kLat);
    f.lon = g.i32(rt::GpsData::kLon);
    f.valid = 1;
    f.groundSpeed = static_cast<uint16_t>(knots * 10);
    f.track = static_cast<uint16_t>(std::lround(trackDeg * 10)) % 3600;
    return f;
  }
  GeoPoint position() {
    const rt::GpsData g = gps();
    return {degrees(g.i32(rt::GpsData::kLat)), degrees(g.i32(rt::GpsData::kLon))};
  }
  double track() { return gps().u16(rt::GpsData::kTrueTrack) / 10.0; }

  void sendPlan(const fp::NavPlan& p) { sendActivePlan(p, static_cast<uint16_t>(p.activeLeg())); }
  void sendPair(const fp::NavPlan& p, int index) { sendLegPair(p, index, p.revision()); }
  // The aircraft placed at `at` on `trackDeg`, in automatic track mode at `knots`.
  // The list of a parallel track `offset` nm (right positive) set on the last leg B - C, as the
  // flight-plan manager lays it: the offset leg active, its rejoin back to C the last leg.
  std::unique_ptr<fp::NavPlan> lastLegOffset(double offset) {
    const GeoPoint b = B(), c = C();
    const double side = offset > 0 ? 90.0 : -90.0, d = std::fabs(offset);
    auto p = newPlan();
    add(*p, fp::NL_IF, kA, "WPTA");
    add(*p, fp::NL_TF, b, "WPTB");
    const GeoPoint offB = PointAlong(b, CourseTo(b, c) + side, d), offC = PointAlong(c, CourseTo(c, b) + 180.0 + side, d);
    add(*p, fp::NL_TF, offC, "pWPTC").setFrom(wpt(offB, "pWPTB"));
    add(*p, fp::NL_TF, c, "WPTC");
    p->setParallelEnd(3);
    p->setActiveLeg(2);
    return p;
  }
  // Its counts go on from one call to the next: each call is a new setting (a jump).
  void place(GeoPoint at, double trackDeg) {
    placeAircraft(simSet, at.lat, at.lon, trackDeg, knots);
    operatingMode(2);
    exclusive([&] {
      uint8_t* st = rt::g2s_alloc(nav::kU32SignalBytes);
      rt::wrU32(st, nav::kSigPayload, 0);
      rt::g2s_output(nav::GUID_SIG_GPS_STATUS, rt::kNavexeProcess, rt::kNavguiProcess, st);
    });
    run(400);
  }
  // A direct-to `to` from where the aircraft is, as the flight-plan manager makes one: the present
  // position, then the leg direct to the fix, laid out from the present fix.
  std::unique_ptr<fp::NavPlan> directTo(GeoPoint to) {
    auto p = newPlan();
    add(*p, fp::NL_IF, position(), "PPOS");
    add(*p, fp::NL_DF, to, "WPTC");
    p->setActiveLeg(1);
    nav::BuildRoutePath(p.get(), here(track()));
    return p;
  }

  // Flies `plan` until the arrival has stood for 30 s, or `seconds` have passed; `onRejoin` runs
  // once when the leg `rejoin` becomes active.
  Outcome fly(std::unique_ptr<fp::NavPlan> plan, GeoPoint fix, double seconds, int rejoin = -1,
              bool cancelOnRejoin = false) {
    Outcome o;
    // The messages are read as they come (the received lists only grow).
    size_t postsRead = received[rt::kMsgProcess].size();
    size_t requestsRead = received[rt::kNavexeProcess].size();
    sendPlan(*plan);
    double arrivedAt = -1, previous = 1e9;
    bool closing = false;
    for (int i = 0; i < seconds * 5; ++i) {
      run(200);
      const std::vector<navtest::Received>& toExec = received[rt::kNavexeProcess];
      for (; requestsRead < toExec.size(); ++requestsRead) {
        if (toExec[requestsRead].signal != nav::NAVEXE_SIG_LEG_SEQUENCE) continue;
        const fp::SequenceState s = fp::SequenceStateRead(toExec[requestsRead].payload.data());
        if (s.leg + 1 < plan->length()) sendPair(*plan, s.leg + 1);
      }
      run(0);
      const GeoPoint p = position();
      const double dist = NmApart(p, fix);
      o.closest = std::min(o.closest, dist);
      if (watch && arrivedAt < 0) watch(p);
      if (dist < previous - 1e-4) closing = true;
      // Passed under the unit's guidance: from the arrival on it guides no further, and the
      // aircraft rolls out of any turn it was in, wings level.
      if (closing && arrivedAt < 0) o.passed = std::min(o.passed, dist);
      previous = dist;
      if (rejoin >= 0 && !o.rejoinFlown && nav::NavguiState().seq.leg == rejoin) {
        o.rejoinFlown = true;
        if (cancelOnRejoin) {
          plan = directTo(fix);
          sendPlan(*plan);
        }
      }
      const std::vector<navtest::Received>& posts = received[rt::kMsgProcess];
      for (; postsRead < posts.size(); ++postsRead) {
        const std::vector<uint8_t>& m = posts[postsRead].payload;
        if (posts[postsRead].signal != rt::MSG_SIG_POST) continue;
        if (m.size() > 3 && m[0] == nav::ADV_SLOT_ARRIVAL && m[2] == 1 && m[3] == 0) {
          if (++o.arrivals == 1) {
            o.atArrival = dist;
            arrivedAt = i / 5.0;
          }
        }
      }
      if (arrivedAt >= 0 && i / 5.0 > arrivedAt + 1.0)
        o.lateralOffAfter = o.lateralOffAfter && nav::NavguiState().guidance.u32(G::kLateralValid) == 0;
      if (arrivedAt >= 0 && i / 5.0 > arrivedAt + 30.0) break;
    }
    return o;
  }

  // ---------------------------------------------------------------- parallel track
  // The offset list of the route, the offset set at its first leg or on its last; the aircraft
  // placed on the offset path short of the corner, or on the last leg a mile past B.
  Outcome flyOffset(double offset, Set set) {
    const GeoPoint b = B(), c = C();
    const double side = offset > 0 ? 90.0 : -90.0, d = std::fabs(offset);
    auto p = newPlan();
    add(*p, fp::NL_IF, kA, "WPTA");
    const double inC = CourseTo(c, b) + 180.0;
    const GeoPoint offC = PointAlong(c, inC + side, d);
    GeoPoint start{};
    double startTrack = 0;
    if (set == Set::LastLeg) {
      add(*p, fp::NL_TF, b, "WPTB");
      const GeoPoint offB = PointAlong(b, CourseTo(b, c) + side, d);
      add(*p, fp::NL_TF, offC, "pWPTC").setFrom(wpt(offB, "pWPTB"));
      startTrack = CourseTo(b, c);
      start = PointAlong(b, startTrack, 1.0);
      p->setActiveLeg(2);
    } else {
      const double inB = CourseTo(b, kA) + 180.0, turn = std::remainder(CourseTo(b, c) - inB, 360.0);
      const GeoPoint offA = PointAlong(kA, CourseTo(kA, b) + side, d);
      const GeoPoint corner = PointAlong(b, inB + turn / 2 + side, d / std::cos(turn / 2 * kPi / 180.0));
      add(*p, fp::NL_TF, corner, "pWPTB").setFrom(wpt(offA, "pWPTA"));
      add(*p, fp::NL_TF, offC, "pWPTC").setFrom(wpt(corner, "pWPTB"));
      // Short of the corner by the turn's anticipation at the bank limit and a mile.
      startTrack = CourseTo(corner, offA) + 180.0;
      start = PointAlong(corner, startTrack + 180.0, turnRadius() + 1.0);
      p->setActiveLeg(1);
    }
    const int rejoin = p->length();
    add(*p, fp::NL_TF, c, "WPTC");
    p->setParallelEnd(static_cast<uint8_t>(rejoin));
    place(start, startTrack);
    nav::BuildRoutePath(p.get(), here(startTrack));
    // Long enough for every leg left at the speed, the turns and a way back.
    const double seconds = (2 * kLegNm + 3 * d + 10) / knots * 3600.0 + 300.0;
    return fly(std::move(p), c, std::max(seconds, minSeconds), rejoin, set == Set::CancelledOnRejoin);
  }
  double turnRadius() const { return knots * knots / (68625.0 * std::tan(23.0 * kPi / 180.0)); }
  // What the executive sends ahead of a plan whose active leg the pilot has just made.
  void sendNewLeg() {
    exclusive([] { rt::g2s_create_output(nav::GUID_SIG_NEW_LEG, rt::kNavexeProcess, rt::kNavguiProcess); });
  }
  // The guidance asked the executive to suspend sequencing (its status signal with 1) since `from`.
  bool suspensionAsked(size_t from) {
    const std::vector<navtest::Received>& toExec = received[rt::kNavexeProcess];
    for (size_t i = from; i < toExec.size(); ++i)
      if (toExec[i].signal == nav::NAVEXE_SIG_GUIDANCE_STATUS && toExec[i].payload.size() >= 4 &&
          toExec[i].payload[0] == 1)
        return true;
    return false;
  }
  // How far the fix lies inside the circle of a turn towards it at the bank limit, begun after
  // the roll-in from where the aircraft is now on its present track (0 when outside).
  double insideTurn(GeoPoint fix) {
    const double heading = track();
    const GeoPoint rolledIn = PointAlong(position(), heading, rollIn());
    const double relative = std::remainder(CourseTo(rolledIn, fix) - heading, 360.0);
    return std::max(0.0, turnRadius() - NmApart(PointAlong(rolledIn, heading + (relative < 0 ? -90.0 : 90.0),
                                                             turnRadius()),
                                                  fix));
  }
  // The distance flown while rolling into or out of a turn (to the bank limit at 5 degrees a
  // second): a turn that ends short of the fix leaves the aircraft up to half of it off the line.
  double rollIn() const { return 23.0 / 5.0 * knots / 3600.0; }
  double knots = 120;
  nav::SimData simSet = nav::SimData::Defaults();
  double minSeconds = 0;
  int revision = 0;
  // Each position flown before the arrival.
  std::function<void(const GeoPoint&)> watch;
};

// Every offset from a tenth of a mile to the largest the route takes, at 90 to 300 kt, to either
// side, set at the first leg or on the last, or cancelled on the rejoin leg: "Arrival" is posted
// once, as the aircraft passes nearest the last fix, and it passes within a tenth of a mile of it
// and half a roll-in more (the rejoin's turn ends short of the fix). That holds where the offset
// path is shorter than its turns at the speed too (10 nm inside the corner from 180 kt, whose
// legs are a mile long; 5 nm inside it at 300 kt; 10 nm and more set on the last leg, reached
// only as that leg ends): the aircraft, too far beside the rejoin leg to join it before the
// fix, is steered straight at the fix.
using OffsetRow = std::tuple<Set, double, double, double>;  // set, offset nm, knots, side
class FinalFixOffset : public FinalFix, public ::testing::WithParamInterface<OffsetRow> {};

TEST_P(FinalFixOffset, TheAircraftArrivesAtTheLastFixOnce) {
  const auto [set, nm, kt, side] = GetParam();
  knots = kt;
  const Outcome o = flyOffset(side * nm, set);
  EXPECT_TRUE(o.rejoinFlown);
  EXPECT_EQ(o.arrivals, 1);
  EXPECT_LT(o.closest, 0.1 + rollIn() / 2);
  EXPECT_LT(o.atArrival - o.passed, 0.07);
  EXPECT_TRUE(o.lateralOffAfter);
}

std::string offsetRowName(const ::testing::TestParamInfo<OffsetRow>& info) {
  const auto [set, nm, kt, side] = info.param;
  const char* s = set == Set::FirstLeg ? "First" : set == Set::LastLeg ? "Last" : "Cancelled";
  char out[64];
  std::snprintf(out, sizeof out, "%s_%s%dtenths_%dkt", s, side > 0 ? "R" : "L", static_cast<int>(std::lround(nm * 10)),
                static_cast<int>(kt));
  return out;
}

INSTANTIATE_TEST_SUITE_P(Grid, FinalFixOffset,
                         ::testing::Combine(::testing::Values(Set::FirstLeg, Set::LastLeg, Set::CancelledOnRejoin),
                                            ::testing::Values(0.1, 0.5, 1.0, 2.0, 5.0, 10.0),
                                            ::testing::Values(90.0, 120.0, 180.0, 250.0, 300.0),
                                            ::testing::Values(1.0, -1.0)),
                         offsetRowName);
// The largest offsets taken: 10 nm from the first leg of this route (the rows above), 99 nm on
// its last leg.
INSTANTIATE_TEST_SUITE_P(Largest, FinalFixOffset,
                         ::testing::Combine(::testing::Values(Set::LastLeg), ::testing::Values(1.0 * kLargestOnLastLeg),
                                            ::testing::Values(90.0, 120.0, 180.0, 250.0, 300.0),
                                            ::testing::Values(1.0, -1.0)),
                         offsetRowName);

// A direct-to the last fix from close in: 0.3 to 1.5 nm from it, on eight bearings, heading four
// ways, at 120 kt; and at 300 kt from 0.3, 1.5 and 6 nm (where the fix lies inside the turn
// circle, abeam it or ahead on the far side of it). "Arrival" is posted once, where the aircraft passes nearest on its way to the
// fix, and it passes within a tenth of a mile of the fix, and further by as much as the fix lies
// inside the circle of the turn towards it at the bank limit (after the roll-in at 5 degrees a
// second): no turn the aircraft can fly comes nearer than that circle (the path drawn for a fix
// so close is tighter than that).
using DirectRow = std::tuple<double, int, int, double>;  // nm from the fix, the fix's bearing to the start, heading, knots
class FinalFixDirect : public FinalFix, public ::testing::WithParamInterface<DirectRow> {};

TEST_P(FinalFixDirect, TheAircraftArrivesAtTheFixOnce) {
  const auto [nm, bearing, heading, kt] = GetParam();
  const GeoPoint c = C();
  knots = kt;
  const GeoPoint start = PointAlong(c, bearing, nm);
  place(start, heading);
  ASSERT_LT(NmApart(position(), start), 0.05);
  const GeoPoint rolledIn = PointAlong(start, heading, rollIn());
  const double relative = std::remainder(CourseTo(rolledIn, c) - heading, 360.0);
  const double inside =
      turnRadius() - NmApart(PointAlong(rolledIn, heading + (relative < 0 ? -90.0 : 90.0), turnRadius()), c);
  // Where the fix lies inside the circle, within a roll-in of it or behind the aircraft, the turn
  // ends at the fix, and the roll-out there (as long as the roll-in) carries the aircraft half its
  // length off the circle.
  const bool turnEndsAtFix = inside > -rollIn() || std::fabs(relative) > 90.0;
  const double within = std::max(0.0, inside) + 0.1 + (turnEndsAtFix ? rollIn() / 2 : 0.0);
  const Outcome o = fly(directTo(c), c, 600);
  EXPECT_EQ(o.arrivals, 1);
  EXPECT_LT(o.closest, within);
  EXPECT_LT(o.atArrival - o.passed, 0.07);
  EXPECT_TRUE(o.lateralOffAfter);
}

std::string directRowName(const ::testing::TestParamInfo<DirectRow>& info) {
  char out[64];
  std::snprintf(out, sizeof out, "From%dtenths_Bearing%03d_Heading%03d",
                static_cast<int>(std::lround(std::get<0>(info.param) * 10)), std::get<1>(info.param),
                std::get<2>(info.param));
  const double kt = std::get<3>(info.param);
  return kt == 120.0 ? std::string(out) : std::string(out) + "_" + std::to_string(static_cast<int>(kt)) + "kt";
}

INSTANTIATE_TEST_SUITE_P(Grid, FinalFixDirect,
                         ::testing::Combine(::testing::Values(0.3, 0.5, 0.8, 1.5), ::testing::Range(0, 360, 45),
                                            ::testing::Range(0, 360, 90), ::testing::Values(120.0)),
                         directRowName);
INSTANTIATE_TEST_SUITE_P(Fast, FinalFixDirect,
                         ::testing::Combine(::testing::Values(0.3, 1.5, 6.0), ::testing::Range(0, 360, 45),
                                            ::testing::Range(0, 360, 90), ::testing::Values(300.0)),
                         directRowName);

// The last leg of each kind that ends at a fix, as a missed approach ends when no hold follows
// it: a course to the fix (090 true), a direct to it, a track to it, each after the 90-degree
// turn at B, at 90 to 300 kt, the aircraft on A-B a mile past A. "Arrival" is posted once as the
// aircraft passes the fix, within a tenth of a mile and half a roll-in of it.
using KindRow = std::tuple<uint32_t, double>;  // the last leg's type, knots
class FinalFixLegKind : public FinalFix, public ::testing::WithParamInterface<KindRow> {};

TEST_P(FinalFixLegKind, TheAircraftArrivesAtTheLastFixOnce) {
  const auto [type, kt] = GetParam();
  knots = kt;
  const GeoPoint b = B(), c = C();
  auto p = newPlan();
  add(*p, fp::NL_IF, kA, "WPTA");
  add(*p, fp::NL_TF, b, "WPTB");
  fp::NavLeg& last = add(*p, type, c, "WPTC");
  if (type == fp::NL_CF) last.setCourse(static_cast<uint16_t>(fp::kCourseTrue | 900));
  p->setActiveLeg(1);
  const double startTrack = CourseTo(kA, b);
  place(PointAlong(kA, startTrack, 1.0), startTrack);
  nav::BuildRoutePath(p.get(), here(startTrack));
  ASSERT_EQ(p->leg[2].type(), type);
  const Outcome o = fly(std::move(p), c, (2 * kLegNm) / knots * 3600.0 + 300.0);
  EXPECT_EQ(o.arrivals, 1);
  EXPECT_LT(o.closest, 0.1 + rollIn() / 2);
  EXPECT_LT(o.atArrival - o.passed, 0.07);
  EXPECT_TRUE(o.lateralOffAfter);
}

INSTANTIATE_TEST_SUITE_P(Grid, FinalFixLegKind,
                         ::testing::Combine(::testing::Values(fp::NL_CF, fp::NL_DF, fp::NL_TF),
                                            ::testing::Values(90.0, 120.0, 180.0, 250.0, 300.0)),
                         [](const ::testing::TestParamInfo<KindRow>& info) {
                           const uint32_t t = std::get<0>(info.param);
                           return std::string(t == fp::NL_CF ? "Course" : t == fp::NL_DF ? "Direct" : "Track") + "To_" +
                                  std::to_string(static_cast<int>(std::get<1>(info.param))) + "kt";
                         });

// The last leg an arc round a centre: a radius-to-fix leg, or a DME arc (its station the centre,
// its radials true), of 90 or 170 degrees on a circle of 2 or 5 nm, clockwise from the circle's west
// point, joined from a track due north to that point, at 90 to 200 kt. The aircraft holds the arc
// (nowhere further than a tenth of a mile from the circle, away from the fix) and arrives once at
// the fix.
using ArcRow = std::tuple<uint32_t, double, double, double>;  // type, knots, radius nm, arc degrees
class FinalFixArc : public FinalFix, public ::testing::WithParamInterface<ArcRow> {};

TEST_P(FinalFixArc, TheAircraftHoldsTheArcToTheLastFix) {
  const auto [type, kt, radius, arc] = GetParam();
  knots = kt;
  const GeoPoint centre = PointAlong(kA, 0.0, 20.0);
  const GeoPoint start = PointAlong(centre, 270.0, radius), end = PointAlong(centre, 270.0 + arc, radius);
  auto p = newPlan();
  add(*p, fp::NL_IF, PointAlong(start, 180.0, 15.0), "WPTA");
  add(*p, fp::NL_TF, start, "WPTB");
  fp::NavLeg& last = add(*p, type, end, "WPTC");
  last.setLegFlags(nav::TURN_RIGHT);
  nav::SetLegArcCentre(last, wpt(centre, "CTR"));
  if (type == fp::NL_AF) {
    // The radials at the arc's start and end, true (no variation), and its radius in tenths.
    last.setMagVar(0);
    last.setCourse(static_cast<uint16_t>(fp::kCourseTrue | 2700));
    db::putU16(last.b + fp::NavLeg::kProcData + fp::kPdRho, static_cast<uint16_t>(std::lround(radius * 10)));
    db::putU16(last.b + fp::NavLeg::kProcData + fp::kPdTheta,
               static_cast<uint16_t>(static_cast<int>(std::lround((270.0 + arc) * 10)) % 3600));
    db::WptRecPack(wpt(centre, "CTR"), last.b + fp::NavLeg::kProcData + fp::kPdNavaid);
  }
  p->setActiveLeg(1);
  place(PointAlong(start, 180.0, 8.0), 0.0);
  nav::BuildRoutePath(p.get(), here(0.0));
  ASSERT_EQ(p->leg[2].type(), type);
  double worst = 0;
  bool onArc = false;
  watch = [&](const GeoPoint& at) {
    if (nav::NavguiState().seq.leg == 2) onArc = true;
    if (onArc && NmApart(at, end) > 0.3) worst = std::max(worst, std::fabs(NmApart(at, centre) - radius));
  };
  const Outcome o = fly(std::move(p), end, (8.0 + radius * arc * kPi / 180.0) / knots * 3600.0 + 300.0);
  EXPECT_TRUE(onArc);
  EXPECT_LT(worst, 0.1);
  EXPECT_EQ(o.arrivals, 1);
  EXPECT_LT(o.closest, 0.1);
  EXPECT_LT(o.atArrival - o.passed, 0.07);
  EXPECT_TRUE(o.lateralOffAfter);
}

INSTANTIATE_TEST_SUITE_P(Grid, FinalFixArc,
                         ::testing::Combine(::testing::Values(fp::NL_RF, fp::NL_AF), ::testing::Values(90.0, 120.0, 200.0),
                                            ::testing::Values(2.0, 5.0), ::testing::Values(90.0, 170.0)),
                         [](const ::testing::TestParamInfo<ArcRow>& info) {
                           const ArcRow& r = info.param;
                           return std::string(std::get<0>(r) == fp::NL_RF ? "RadiusToFix" : "DmeArc") + "_" +
                                  std::to_string(static_cast<int>(std::get<1>(r))) + "kt_" +
                                  std::to_string(static_cast<int>(std::get<2>(r))) + "nm_" +
                                  std::to_string(static_cast<int>(std::get<3>(r))) + "deg";
                         });

// A sharp turn at B onto a short last leg: 120, 150 or 170 degrees either way, the last leg half
// a mile to 5 nm, at 90 to 300 kt, the aircraft on A-B a mile past A. Where the last fix lies
// inside the circle of the turn begun at B (at the bank limit, or at 3 degrees a second where
// that is wider) no turn the aircraft flies comes nearer than that circle: it passes within a
// tenth of a mile and half a roll-in of the fix, and further by as much as the fix lies inside
// the circle. "Arrival" is posted once, where the aircraft is nearest the fix, and the unit
// guides no further.
using TurnRow = std::tuple<double, double, double>;  // turn degrees (left < 0), last leg nm, knots
class FinalFixSharpTurn : public FinalFix, public ::testing::WithParamInterface<TurnRow> {};

TEST_P(FinalFixSharpTurn, TheAircraftArrivesOnceAtItsNearestToTheLastFix) {
  const auto [turn, lastNm, kt] = GetParam();
  knots = kt;
  const GeoPoint b = B(), c = PointAlong(b, turn, lastNm);
  auto p = newPlan();
  add(*p, fp::NL_IF, kA, "WPTA");
  add(*p, fp::NL_TF, b, "WPTB");
  add(*p, fp::NL_TF, c, "WPTC");
  p->setActiveLeg(1);
  place(PointAlong(kA, 0.0, 1.0), 0.0);
  nav::BuildRoutePath(p.get(), here(0.0));
  const double radius = std::max(turnRadius(), knots / (3.0 * kPi / 180.0 * 3600.0));
  const GeoPoint centre = PointAlong(b, turn > 0 ? 90.0 : 270.0, radius);
  const double inside = radius - NmApart(centre, c);
  const Outcome o = fly(std::move(p), c, 2 * kLegNm / knots * 3600.0 + 600.0);
  EXPECT_EQ(o.arrivals, 1);
  EXPECT_LT(o.closest, std::max(0.0, inside) + 0.1 + rollIn() / 2);
  EXPECT_LT(o.atArrival - o.passed, 0.07);
  EXPECT_TRUE(o.lateralOffAfter);
}

INSTANTIATE_TEST_SUITE_P(Grid, FinalFixSharpTurn,
                         ::testing::Combine(::testing::Values(120.0, 150.0, 170.0, -120.0, -150.0, -170.0),
                                            ::testing::Values(0.5, 2.0, 5.0),
                                            ::testing::Values(90.0, 140.0, 200.0, 300.0)),
                         [](const ::testing::TestParamInfo<TurnRow>& info) {
                           const TurnRow& r = info.param;
                           const double turn = std::get<0>(r);
                           return std::string(turn > 0 ? "Right" : "Left") +
                                  std::to_string(static_cast<int>(std::fabs(turn))) + "_Last" +
                                  std::to_string(static_cast<int>(std::lround(std::get<1>(r) * 10))) + "tenths_" +
                                  std::to_string(static_cast<int>(std::get<2>(r))) + "kt";
                         });

// After the arrival the executive sends the plan again, as it does after any change to it. With
// the same last leg to the same fix the arrival stands: nothing is announced again and the unit
// guides no further. With the last fix moved 8 nm further on (the plan edited while flown), the
// unit guides to the new fix and arrives there once.
TEST_F(FinalFix, ThePlanSentAgainAfterTheArrivalAnnouncesItOnceUnlessTheLastFixMoved) {
  knots = 120;
  const GeoPoint b = B(), c = C();
  auto plan = [&](GeoPoint last) {
    auto p = newPlan();
    add(*p, fp::NL_IF, kA, "WPTA");
    add(*p, fp::NL_TF, b, "WPTB");
    add(*p, fp::NL_TF, last, "WPTC");
    p->setActiveLeg(2);
    nav::BuildRoutePath(p.get(), here(track()));
    return p;
  };
  place(PointAlong(b, 90.0, 1.0), 90.0);
  Outcome o = fly(plan(c), c, 900);
  ASSERT_EQ(o.arrivals, 1);
  ASSERT_LT(o.closest, 0.1);
  ASSERT_EQ(nav::NavguiState().seq.leg, 2);

  o = fly(plan(c), c, 60);
  EXPECT_EQ(o.arrivals, 0);
  EXPECT_EQ(nav::NavguiState().guidance.u32(G::kLateralValid), 0u);

  const GeoPoint further = PointAlong(c, 90.0, 8.0);
  ASSERT_GT(NmApart(position(), further), 3.0);  // still ahead of the aircraft
  o = fly(plan(further), further, 900);
  EXPECT_EQ(o.arrivals, 1);
  EXPECT_LT(o.closest, 0.1 + rollIn() / 2);
  EXPECT_LT(o.atArrival - o.passed, 0.07);
  EXPECT_TRUE(o.lateralOffAfter);
}

// An aircraft standing still beyond the plan's last fix (a plan stored and the unit powered on
// there) has not arrived: no "Arrival", the last leg still active. Once it moves towards the fix it
// arrives there once.
TEST_F(FinalFix, AnAircraftStandingBeyondTheLastFixArrivesOnlyOnceItHasFlownToIt) {
  const GeoPoint b = B(), c = C();
  const GeoPoint beyond = PointAlong(c, CourseTo(b, c) + 20.0, 6.0);
  auto plan = [&] {
    auto p = newPlan();
    add(*p, fp::NL_IF, kA, "WPTA");
    add(*p, fp::NL_TF, b, "WPTB");
    add(*p, fp::NL_TF, c, "WPTC");
    p->setActiveLeg(2);
    nav::BuildRoutePath(p.get(), here(track()));
    return p;
  };
  knots = 0;
  place(beyond, CourseTo(beyond, c));
  Outcome o = fly(plan(), c, 60);
  EXPECT_EQ(o.arrivals, 0);
  EXPECT_EQ(nav::NavguiState().seq.leg, 2);

  knots = 120;
  place(beyond, CourseTo(beyond, c));
  o = fly(plan(), c, 600);
  EXPECT_EQ(o.arrivals, 1);
  EXPECT_LT(o.closest, 0.1);
  EXPECT_LT(o.atArrival - o.passed, 0.07);
}


// The speed changed as the last offset leg begins, after the list was laid out at the speed
// before (the offset set at the first leg, or on the last): a rejoin laid out for 90 kt flown at
// 400 kt, one laid out for 300 kt flown at 60 kt. "Arrival" is posted once, within a tenth of a
// mile and half a roll-in of the last fix, and further only by as much as the fix lay inside the
// circle of a turn towards it at the bank limit, at the new speed, where the speed changed.
using SpeedRow = std::tuple<Set, double, double, double>;  // set, offset nm (right > 0), knots before, knots after
class FinalFixOffsetSpeed : public FinalFix, public ::testing::WithParamInterface<SpeedRow> {};

TEST_P(FinalFixOffsetSpeed, TheAircraftArrivesAtTheLastFixOnce) {
  const auto [set, offset, before, after] = GetParam();
  knots = before;
  const GeoPoint c = C();
  double inside = -1;
  watch = [&](const GeoPoint& at) {
    if (inside >= 0 || nav::NavguiState().seq.leg != 2) return;
    const double heading = track();
    nav::SimData s = nav::SimData::Defaults();
    s.setLatitude(static_cast<float>(at.lat));
    s.setLongitude(static_cast<float>(at.lon));
    s.setTrack(static_cast<float>(heading));
    s.setSpeed(static_cast<float>(after));
    s.setAltitude(5000);
    s.setTrackMode(1);
    simData(s);
    knots = after;
    const GeoPoint rolledIn = PointAlong(at, heading, rollIn());
    const double relative = std::remainder(CourseTo(rolledIn, c) - heading, 360.0);
    inside = std::max(
        0.0, turnRadius() - NmApart(PointAlong(rolledIn, heading + (relative < 0 ? -90.0 : 90.0), turnRadius()), c));
  };
  minSeconds = (2 * kLegNm + 3 * std::fabs(offset) + 10) / std::min(before, after) * 3600.0 + 300.0;
  const Outcome o = flyOffset(offset, set);
  ASSERT_GE(inside, 0.0);  // the speed changed on the last offset leg
  EXPECT_TRUE(o.rejoinFlown);
  EXPECT_EQ(o.arrivals, 1);
  EXPECT_LT(o.closest, inside + 0.1 + rollIn() / 2);
  EXPECT_LT(o.atArrival - o.passed, 0.07);
  EXPECT_TRUE(o.lateralOffAfter);
}

std::string speedRowName(const ::testing::TestParamInfo<SpeedRow>& info) {
  const auto [set, offset, before, after] = info.param;
  char out[64];
  std::snprintf(out, sizeof out, "%s_%s%dtenths_%dto%dkt", set == Set::FirstLeg ? "First" : "Last", offset > 0 ? "R" : "L",
                static_cast<int>(std::lround(std::fabs(offset) * 10)), static_cast<int>(before), static_cast<int>(after));
  return out;
}

#define OFFSETS ::testing::Values(0.1, 0.5, 1.0, 2.0, 5.0, 10.0, -0.1, -0.5, -1.0, -2.0, -5.0, -10.0)
INSTANTIATE_TEST_SUITE_P(Grid, FinalFixOffsetSpeed,
                         ::testing::Combine(::testing::Values(Set::FirstLeg, Set::LastLeg), OFFSETS,
                                            ::testing::Values(90.0), ::testing::Values(60.0, 400.0)),
                         speedRowName);
INSTANTIATE_TEST_SUITE_P(Slower, FinalFixOffsetSpeed,
                         ::testing::Combine(::testing::Values(Set::FirstLeg, Set::LastLeg), OFFSETS,
                                            ::testing::Values(300.0), ::testing::Values(60.0)),
                         speedRowName);
// From 300 to 400 kt only where the offset is set on the last leg: set at the first, 5 nm inside
// the corner, the aircraft still passes 3.6 nm from the fix.
INSTANTIATE_TEST_SUITE_P(Faster, FinalFixOffsetSpeed,
                         ::testing::Combine(::testing::Values(Set::LastLeg), OFFSETS, ::testing::Values(300.0),
                                            ::testing::Values(400.0)),
                         speedRowName);
#undef OFFSETS

// ---------------------------------------------------------------- a new leg to the fix arrived at
// The last fix arrived at, then, some seconds later, a leg the pilot makes to that same fix: a
// direct-to to it again (the arrival was a direct-to's, the same leg to the same fix) or the last
// leg flown again by hand. It is a new leg: the guidance guides TO the fix again, and "Arrival"
// is posted once more, where the aircraft passes nearest it, within a tenth of a mile and half a
// roll-in, and further by as much as the fix lay inside the circle of a turn towards it.
enum class Again { DirectTo, FlyLeg };
using AgainRow = std::tuple<Again, double, double>;  // the leg made, seconds after the arrival, knots
class FinalFixAgain : public FinalFix, public ::testing::WithParamInterface<AgainRow> {};

TEST_P(FinalFixAgain, ANewLegToTheFixJustArrivedAtIsFlownAndArrivedAtOnce) {
  const auto [again, seconds, kt] = GetParam();
  knots = kt;
  const GeoPoint b = B(), c = C();
  auto lastLeg = [&] {
    auto p = newPlan();
    add(*p, fp::NL_IF, kA, "WPTA");
    add(*p, fp::NL_TF, b, "WPTB");
    add(*p, fp::NL_TF, c, "WPTC");
    p->setActiveLeg(2);
    nav::BuildRoutePath(p.get(), here(track()));
    return p;
  };
  Outcome o;
  if (again == Again::DirectTo) {
    place(PointAlong(c, 270.0, 6.0), 90.0);
    o = fly(directTo(c), c, 900);
  } else {
    place(PointAlong(b, 90.0, 1.0), 90.0);
    o = fly(lastLeg(), c, 900);
  }
  ASSERT_EQ(o.arrivals, 1);
  ASSERT_TRUE(o.lateralOffAfter);
  run(static_cast<uint64_t>(seconds * 1000));
  ASSERT_GT(NmApart(position(), c), (30.0 + seconds) * knots / 3600.0 * 0.9);  // flown on past it
  const double inside = insideTurn(c);
  const size_t requests = received[rt::kNavexeProcess].size();
  sendNewLeg();
  bool toShown = false;
  watch = [&](const GeoPoint&) {
    const nav::NavguiData& g = nav::NavguiState();
    toShown = toShown || (g.guidance.u32(G::kLateralValid) == 1 && g.guidance.u32(G::kRollValid) == 1);
  };
  o = fly(again == Again::DirectTo ? directTo(c) : lastLeg(), c, 900);
  EXPECT_TRUE(toShown) << "guided to the fix again";
  EXPECT_EQ(o.arrivals, 1);
  EXPECT_LT(o.closest, inside + 0.1 + rollIn() / 2);
  EXPECT_LT(o.atArrival - o.passed, 0.07);
  EXPECT_TRUE(o.lateralOffAfter);
  EXPECT_FALSE(suspensionAsked(requests));
}

INSTANTIATE_TEST_SUITE_P(Grid, FinalFixAgain,
                         ::testing::Combine(::testing::Values(Again::DirectTo, Again::FlyLeg),
                                            ::testing::Values(0.0, 30.0, 60.0, 120.0),
                                            ::testing::Values(120.0, 300.0)),
                         [](const ::testing::TestParamInfo<AgainRow>& info) {
                           const AgainRow& r = info.param;
                           return std::string(std::get<0>(r) == Again::DirectTo ? "DirectTo_" : "FlyLeg_") +
                                  std::to_string(static_cast<int>(std::get<1>(r))) + "s_" +
                                  std::to_string(static_cast<int>(std::get<2>(r))) + "kt";
                         });

// ---------------------------------------------------------------- an offset set late on the last leg
// A 1 nm offset set on the last leg, from its start to past its end, at 120 to 400 kt, to either
// side, laid out as the flight-plan manager lays it from where the aircraft is. Either the path
// builder finds the rejoin cannot be flown from there (the manager then refuses the offset), and
// only where the aircraft is too close to the fix for the offset and a turn back at the bank
// limit; or the offset is flown to the fix: "Arrival" once, within a tenth of a mile and half a
// roll-in of it (and further only by as much as the fix lay inside the circle of a turn towards
// it where the offset was set), and no suspension asked for.
using LateRow = std::tuple<double, double, double>;  // nm along the last leg, knots, side
class FinalFixLateOffset : public FinalFix, public ::testing::WithParamInterface<LateRow> {};

TEST_P(FinalFixLateOffset, TheOffsetIsFlownToTheFixOrRefused) {
  const auto [along, kt, side] = GetParam();
  knots = kt;
  const GeoPoint b = B(), c = C();
  const double course = CourseTo(b, c), offset = 1.0;
  auto p = lastLegOffset(side * offset);
  const GeoPoint start = PointAlong(b, course, along);
  place(start, along < kLegNm ? CourseTo(start, c) : course);
  fp::FpPathRejoinUnflyable = false;
  nav::BuildRoutePath(p.get(), here(track()));
  const double togo = kLegNm - along;
  const double inside = insideTurn(c);
  const size_t requests = received[rt::kNavexeProcess].size();
  if (fp::FpPathRejoinUnflyable) {
    // Refused only within reach of the fix: less than the offset, a turn out and a turn back and
    // a roll-in ahead of it; always past the fix.
    EXPECT_LT(togo, offset + 2 * turnRadius() + rollIn() + 0.5);
    // The list given to the guidance all the same (a plan sent with the aircraft already past
    // its active leg's end) asks for no suspension and does not carry the aircraft away: it
    // comes within the offset of the fix, and "Arrival" is posted once.
    const Outcome o = fly(std::move(p), c, 900);
    EXPECT_EQ(o.arrivals, 1);
    EXPECT_LT(o.closest, offset + rollIn());
    EXPECT_TRUE(o.lateralOffAfter);
    EXPECT_FALSE(suspensionAsked(requests));
    return;
  }
  EXPECT_LT(along, kLegNm);
  const Outcome o = fly(std::move(p), c, 900);
  EXPECT_EQ(o.arrivals, 1);
  EXPECT_LT(o.closest, inside + 0.1 + rollIn() / 2);
  EXPECT_LT(o.atArrival - o.passed, 0.07);
  EXPECT_TRUE(o.lateralOffAfter);
  EXPECT_FALSE(suspensionAsked(requests));
}

// ---------------------------------------------------------------- an offset laid while standing
// The aircraft stands on the last leg pointed at the last fix 1.5 to 4 nm away, a 1 nm offset is
// laid out while it stands (at no speed: the rejoin laid for the leg's own speed), and it is then
// flown at 250 to 400 kt: the offset and its rejoin do not fit at that speed, and the fix lies
// straight ahead. The aircraft is flown over the fix (within a tenth of a mile and half a
// roll-in), "Arrival" counted down to and posted once, where it passes nearest.
using StandingRow = std::tuple<double, double, double>;  // nm to the fix, knots flown, side
class FinalFixStandingOffset : public FinalFix, public ::testing::WithParamInterface<StandingRow> {};

TEST_P(FinalFixStandingOffset, TheAircraftIsFlownOverTheFixAheadWhereTheOffsetCannotBeFlown) {
  const auto [togo, kt, side] = GetParam();
  const GeoPoint b = B(), c = C();
  const double offset = 1.0;
  auto p = lastLegOffset(side * offset);
  const GeoPoint start = PointAlong(c, CourseTo(c, b), togo);
  knots = 0;
  place(start, CourseTo(start, c));
  nav::BuildRoutePath(p.get(), here(CourseTo(start, c)));
  knots = kt;
  place(start, CourseTo(start, c));
  const size_t postsFrom = received[rt::kMsgProcess].size();
  const Outcome o = fly(std::move(p), c, 600);
  bool countdown = false;
  const std::vector<navtest::Received>& posts = received[rt::kMsgProcess];
  for (size_t i = postsFrom; i < posts.size(); ++i) {
    const std::vector<uint8_t>& m = posts[i].payload;
    countdown = countdown || (posts[i].signal == rt::MSG_SIG_POST && m.size() > 3 && m[0] == nav::ADV_SLOT_ARRIVAL &&
                              m[2] == 1 && m[3] != 0);
  }
  EXPECT_TRUE(countdown) << "\"Arrival in\" counted down";
  EXPECT_EQ(o.arrivals, 1);
  EXPECT_LT(o.closest, 0.1 + rollIn() / 2);
  EXPECT_LT(o.atArrival - o.passed, 0.07);
}

INSTANTIATE_TEST_SUITE_P(Grid, FinalFixStandingOffset,
                         ::testing::Combine(::testing::Values(1.5, 2.3, 3.0, 4.0), ::testing::Values(250.0, 300.0, 400.0),
                                            ::testing::Values(1.0, -1.0)),
                         [](const ::testing::TestParamInfo<StandingRow>& info) {
                           const StandingRow& r = info.param;
                           return std::to_string(static_cast<int>(std::lround(std::get<0>(r) * 10))) + "tenths_" +
                                  std::to_string(static_cast<int>(std::get<1>(r))) + "kt_" +
                                  (std::get<2>(r) > 0 ? "R" : "L");
                         });

INSTANTIATE_TEST_SUITE_P(Grid, FinalFixLateOffset,
                         ::testing::Combine(::testing::Values(1.0, 5.0, 8.0, 9.0, 9.8, 10.5, 11.5),
                                            ::testing::Values(120.0, 250.0, 300.0, 400.0), ::testing::Values(1.0, -1.0)),
                         [](const ::testing::TestParamInfo<LateRow>& info) {
                           const LateRow& r = info.param;
                           return std::to_string(static_cast<int>(std::lround(std::get<0>(r) * 10))) + "tenths_" +
                                  std::to_string(static_cast<int>(std::get<1>(r))) + "kt_" +
                                  (std::get<2>(r) > 0 ? "R" : "L");
                         });


// ---------------------------------------------------------------- a jump past the last fix
// The aircraft on the last leg, 3 nm before its fix, is put beyond the fix (the simulator moved)
// out of reach of it, heading away: it has passed nothing there. No "Arrival" where it was put;
// it is steered back at the fix and arrives once, over it.
using JumpRow = std::tuple<double, double, double>;  // nm beyond the fix, knots, heading off the leg
class FinalFixJump : public FinalFix, public ::testing::WithParamInterface<JumpRow> {};

TEST_P(FinalFixJump, TheAircraftPutBeyondTheLastFixIsFlownBackToIt) {
  const auto [beyond, kt, off] = GetParam();
  knots = kt;
  ASSERT_GT(beyond, 2 * turnRadius() + 0.5) << "a row within reach of the fix";
  const GeoPoint b = B(), c = C();
  const double course = CourseTo(b, c) + 0.0;
  auto p = newPlan();
  add(*p, fp::NL_IF, kA, "WPTA");
  add(*p, fp::NL_TF, b, "WPTB");
  add(*p, fp::NL_TF, c, "WPTC");
  p->setActiveLeg(2);
  const GeoPoint start = PointAlong(c, course + 180.0, 3.0);
  place(start, course);
  nav::BuildRoutePath(p.get(), here(track()));
  const double inC = CourseTo(c, start) + 180.0;  // the leg's course at the fix
  const GeoPoint put = PointAlong(c, inC + off, beyond);
  bool jumped = false;
  int ticks = 0;
  watch = [&](const GeoPoint&) {
    if (!jumped && ++ticks == 10) {
      place(put, inC + off);
      jumped = true;
    }
  };
  const size_t requests = received[rt::kNavexeProcess].size();
  const Outcome o = fly(std::move(p), c, 900);
  ASSERT_TRUE(jumped);
  EXPECT_EQ(o.arrivals, 1);
  // Over the fix: a tenth of a mile, half a roll-in and a second's flight between samples.
  EXPECT_LT(o.atArrival, 0.1 + rollIn() / 2 + kt / 3600.0) << "\"Arrival\" away from the fix";
  EXPECT_TRUE(o.lateralOffAfter);
  EXPECT_FALSE(suspensionAsked(requests));
}

INSTANTIATE_TEST_SUITE_P(Grid, FinalFixJump,
                         ::testing::Values(JumpRow{3.0, 120.0, 0.0}, JumpRow{3.0, 120.0, 60.0},
                                           JumpRow{9.0, 120.0, -60.0}, JumpRow{8.0, 300.0, 0.0},
                                           JumpRow{20.0, 300.0, 60.0}, JumpRow{30.0, 200.0, -120.0}),
                         [](const ::testing::TestParamInfo<JumpRow>& info) {
                           const JumpRow& r = info.param;
                           const int off = static_cast<int>(std::get<2>(r));
                           return std::to_string(static_cast<int>(std::get<0>(r))) + "nm_" +
                                  std::to_string(static_cast<int>(std::get<1>(r))) + "kt_" +
                                  (off < 0 ? "L" + std::to_string(-off) : "R" + std::to_string(off));
                         });

// A direct-to a fix that lies inside the circle of any turn the aircraft can fly towards it
// (abeam or just ahead of it, at 150 to 400 kt): steered straight at it, the aircraft would circle
// it for ever, or go by it wide. It is taken on wide of the fix, turned back and brought over
// it: "Arrival" once, over the fix, within the time of the way there, two turns and the way back.
using InsideRow = std::tuple<double, double, double, double>;  // knots, turn radii to the fix, its bearing off the track, side
class FinalFixInside : public FinalFix, public ::testing::WithParamInterface<InsideRow> {};

TEST_P(FinalFixInside, TheAircraftIsBroughtOverTheFixAndArrivesThereOnce) {
  const auto [kt, nm, off, side] = GetParam();
  knots = kt;
  const double heading = 20.0;
  const GeoPoint start = PointAlong(kA, 45.0, 3.0);
  place(start, heading);
  ASSERT_LT(NmApart(position(), start), 0.05);
  const GeoPoint c = PointAlong(start, heading + side * off, nm * turnRadius());
  // The row's point: the fix inside the circle of a turn towards it at the bank limit.
  ASSERT_GT(insideTurn(c), 0.0) << "the fix lies outside the turn circle";
  const double radius = turnRadius();
  const double most = (nm * radius + 4 * radius + 2 * 2 * kPi * radius) / knots * 3600.0 + 60.0;
  double flown = 0;
  watch = [&](const GeoPoint&) { flown += 0.2; };
  const Outcome o = fly(directTo(c), c, most + 120.0);
  EXPECT_EQ(o.arrivals, 1);
  // Over the fix: a position's resolution and a second's flight between guidance cycles.
  EXPECT_LT(o.atArrival, 0.05 + knots / 3600.0) << "\"Arrival\" beside the fix";
  EXPECT_LT(flown, most) << "the aircraft circled before it came to the fix";
  EXPECT_TRUE(o.lateralOffAfter);
}

INSTANTIATE_TEST_SUITE_P(Grid, FinalFixInside,
                         ::testing::Combine(::testing::Values(150.0, 250.0, 400.0), ::testing::Values(0.3, 0.8),
                                            ::testing::Values(70.0, 100.0, 120.0), ::testing::Values(1.0, -1.0)),
                         [](const ::testing::TestParamInfo<InsideRow>& info) {
                           const InsideRow& r = info.param;
                           return std::to_string(static_cast<int>(std::get<0>(r))) + "kt_" +
                                  std::to_string(static_cast<int>(std::lround(std::get<1>(r) * 10))) + "tenthsRadius_" +
                                  (std::get<3>(r) < 0 ? "Left" : "Right") +
                                  std::to_string(static_cast<int>(std::get<2>(r)));
                         });

// A fix on the way after a sharp turn onto a leg too short for it at the speed flown (A - B,
// 100 to 150 degrees either way at B, a B - C of half a mile to 3 nm, 60 degrees on at C, D 11 nm
// on): the aircraft cannot come onto B - C before C's turn, and crosses C's turn line wide of C.
// The unit sequences each fix only once the aircraft has come by it within the bank-limited bound
// (the turn at the fix cut at the turn radius, and the roll-in and a second's flight more); C is
// flown to and passed before D's leg begins, and "Arrival" at D is posted once.
using WayRow = std::tuple<double, double, double, double, double>;  // knots, B - C nm, turn at B (left < 0), at C, C - D nm
class FixOnTheWay : public FinalFix, public ::testing::WithParamInterface<WayRow> {};
std::string wayRowName(const ::testing::TestParamInfo<WayRow>& info) {
  const auto [kt, shortNm, turnB, turnC, lastNm] = info.param;
  auto turn = [](double t) { return (t < 0 ? "Left" : "Right") + std::to_string(static_cast<int>(std::fabs(t))); };
  return std::to_string(static_cast<int>(kt)) + "kt_" + std::to_string(static_cast<int>(std::lround(shortNm * 10))) +
         "tenths_" + turn(turnB) + "_" + turn(turnC) + "_Last" + std::to_string(static_cast<int>(std::lround(lastNm * 10)));
}

TEST_P(FixOnTheWay, EachFixIsSequencedOnlyOnceTheAircraftHasComeByIt) {
  const auto [kt, shortNm, turnB, turnC, lastNm] = GetParam();
  knots = kt;
  const GeoPoint b = B(), c = PointAlong(b, turnB, shortNm), dEnd = PointAlong(c, CourseTo(b, c) + turnC, lastNm);
  auto p = newPlan();
  add(*p, fp::NL_IF, kA, "WPTA");
  add(*p, fp::NL_TF, b, "WPTB");
  add(*p, fp::NL_TF, c, "WPTC");
  add(*p, fp::NL_TF, dEnd, "WPTD");
  p->setActiveLeg(1);
  place(PointAlong(kA, 0.0, 1.0), 0.0);
  nav::BuildRoutePath(p.get(), here(0.0));
  // The bound, from the aircraft's documented limits: the wider of the turn at 23 degrees of bank
  // and the standard-rate turn; the roll-in to the steering's bank limit at 3 degrees a second.
  const double radius = std::max(turnRadius(), knots / (3.0 * kPi / 180.0 * 3600.0));
  const double rollInS = std::min(knots / 5.0, 30.0) / 3.0;
  auto bound = [&](double turnDeg) {
    return radius * (1.0 / std::cos(std::fabs(turnDeg) / 2 * kPi / 180.0) - 1.0) + knots / 3600.0 * (rollInS + 1.0) + 0.05;
  };
  const GeoPoint fixes[] = {b, c};
  const double turns[] = {turnB, turnC};
  double nearest[2] = {1e9, 1e9}, atSequence[2] = {-1, -1};
  int lastLeg = 1;
  watch = [&](const GeoPoint& q) {
    for (int f = 0; f < 2; ++f) nearest[f] = std::min(nearest[f], NmApart(q, fixes[f]));
    const int leg = nav::NavguiState().seq.leg;
    for (int f = 0; f < 2; ++f)
      if (lastLeg <= f + 1 && leg > f + 1 && atSequence[f] < 0) atSequence[f] = nearest[f];
    lastLeg = leg;
  };
  const Outcome o = fly(std::move(p), dEnd, (3 * kLegNm + 8 * radius) / knots * 3600.0 + 600.0);
  for (int f = 0; f < 2; ++f) {
    ASSERT_GE(atSequence[f], 0.0) << "fix " << f << " never sequenced";
    EXPECT_LT(atSequence[f], bound(turns[f])) << "fix " << (f == 0 ? "B" : "C") << " sequenced before the aircraft came by it";
  }
  EXPECT_EQ(o.arrivals, 1);
  EXPECT_LT(o.closest, 0.05 + knots / 3600.0);
}

INSTANTIATE_TEST_SUITE_P(Grid, FixOnTheWay,
                         ::testing::Combine(::testing::Values(150.0, 250.0, 350.0, 400.0), ::testing::Values(0.5, 1.5, 3.0),
                                            ::testing::Values(100.0, 150.0, -150.0), ::testing::Values(60.0),
                                            ::testing::Values(kLegNm)),
                         wayRowName);
// A last leg too short for the turn onto it at the speed flown (the unit may leave C's leg for D
// early, but only once by C); a leg on the way too short to join at all (flown to its fix).
INSTANTIATE_TEST_SUITE_P(ShortLast, FixOnTheWay,
                         ::testing::Values(WayRow{337.0, kLegNm, 30.0, 107.0, 6.0}, WayRow{250.0, kLegNm, -30.0, -120.0, 4.0},
                                           WayRow{400.0, 5.0, 60.0, 100.0, 8.0}, WayRow{300.0, kLegNm, 0.0, 150.0, 2.0},
                                           WayRow{161.0, 0.38, 32.0, -41.0, 10.8}, WayRow{250.0, 0.4, -60.0, 45.0, 10.0}),
                         wayRowName);

}  // namespace

