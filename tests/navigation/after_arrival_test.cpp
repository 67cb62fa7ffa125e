// After "Arrival" at the last fix the guidance guides no further, whatever the pilot does next
// that is not a new leg: the parallel track taken off (the plain list's last leg sent in place
// of the rejoin leg just arrived at), the plan sent again, sequencing suspended and resumed. A hold
// at the last fix left with SUSP is flown to its fix and arrived at there as a last leg is. The
// path builder lays out the lists, the guidance process flies them and the position process
// flies the simulated aircraft along its roll command on the virtual clock. Distances are the
// test's own Vincenty figures on the WGS-84 ellipsoid (support/geodesic_reference.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "flightplan/fp_proc_legs.h"
#include "navigation/guidance_bench.h"
#include "navigation/leg_advisories.h"
#include "navigation/leg_paths.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "navigation/route_path.h"
#include "runtime/process_ids.h"
#include "support/geodesic_reference.h"

namespace {

using G = nav::GuidanceData;
using testsupport::CourseTo;
using testsupport::GeoPoint;
using testsupport::NmApart;
using testsupport::PointAlong;

double semicircleDegrees(int32_t s) { return s * 180.0 / 2147483648.0; }

// The route: A, B 11 nm north of it, C 11 nm east of B; a parallel track 1 nm right set on the
// last leg, laid as the flight-plan manager lays it (the offset leg, then its rejoin back to C).
const GeoPoint kWptA{46.8, 7.5};
const GeoPoint kWptB = PointAlong(kWptA, 0.0, 11.0);
const GeoPoint kWptC = PointAlong(kWptB, 90.0, 11.0);

enum class Action { PtkOff, PlanAgain, SuspOnOff };
using Row = std::tuple<Action, double, double>;  // the action, seconds after the arrival, knots

class ArrivalBench : public navtest::GuidanceBench {
 protected:
  ArrivalBench()
      : GuidanceBench({rt::kA743Process, rt::kCdiProcess, rt::kNavexeProcess, rt::kMsgProcess, rt::kGamaefProcess}) {}

  static db::WptRec wpt(GeoPoint g, const char* ident) { return navtest::TestFix(g.lat, g.lon, ident); }
  fp::NavLeg& add(fp::NavPlan& p, uint32_t type, GeoPoint to, const char* ident) {
    return navtest::AddTestLeg(p, type, wpt(to, ident), knots);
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
  GeoPoint position() {
    const rt::GpsData g = gps();
    return {semicircleDegrees(g.i32(rt::GpsData::kLat)), semicircleDegrees(g.i32(rt::GpsData::kLon))};
  }
  // The offset list (`offset`) or the plain one, its last leg's fix C, laid out from here.
  std::unique_ptr<fp::NavPlan> list(bool offset) {
    auto p = std::make_unique<fp::NavPlan>();
    std::memset(p.get(), 0, sizeof(fp::NavPlan));
    p->setRevision(static_cast<uint8_t>(++revision));
    add(*p, fp::NL_IF, kWptA, "WPTA");
    add(*p, fp::NL_TF, kWptB, "WPTB");
    if (offset) {
      const GeoPoint offB = PointAlong(kWptB, CourseTo(kWptB, kWptC) + 90.0, 1.0);
      const GeoPoint offC = PointAlong(kWptC, CourseTo(kWptC, kWptB) + 270.0, 1.0);
      add(*p, fp::NL_TF, offC, "pWPTC").setFrom(wpt(offB, "pWPTB"));
    }
    add(*p, fp::NL_TF, kWptC, "WPTC");
    if (offset) p->setParallelEnd(3);
    p->setActiveLeg(2);
    nav::BuildRoutePath(p.get(), here());
    return p;
  }
  void send(const fp::NavPlan& p) { sendActivePlan(p, static_cast<uint16_t>(p.activeLeg())); }
  void seqMode(uint32_t mode) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(nav::kU32SignalBytes);
      rt::wrU32(s, nav::kSigPayload, mode);
      rt::g2s_output(nav::GUID_SIG_SEQ_MODE, rt::kNavexeProcess, rt::kNavguiProcess, s);
    });
  }
  // "Arrival" (the arrival slot set, no time in it) and "Arrival in" posts since `from`.
  int posts(size_t from, bool countdown) const {
    int n = 0;
    const std::vector<navtest::Received>& m = received.at(rt::kMsgProcess);
    for (size_t i = from; i < m.size(); ++i)
      if (m[i].signal == rt::MSG_SIG_POST && m[i].payload.size() > 3 && m[i].payload[0] == nav::ADV_SLOT_ARRIVAL &&
          m[i].payload[2] == 1 && (m[i].payload[3] != 0) == countdown)
        ++n;
    return n;
  }
  size_t count(rt::ProcessId pid) { return received[pid].size(); }
  bool suspensionAsked(size_t from) {
    const std::vector<navtest::Received>& toExec = received[rt::kNavexeProcess];
    for (size_t i = from; i < toExec.size(); ++i)
      if (toExec[i].signal == nav::NAVEXE_SIG_GUIDANCE_STATUS && toExec[i].payload.size() >= 4 &&
          toExec[i].payload[0] == 1)
        return true;
    return false;
  }
  // Every guidance output says there is nothing to steer to.
  static bool flagged(const G& g) {
    return g.u32(G::kLateralValid) == 0 && g.u32(G::kRollValid) == 0 && g.u32(G::kSteeringTrackValid) == 0 &&
           g.f32(G::kRollCommand) == 0.0f;
  }

  // The aircraft at `at` on `trackDeg` at the bench's speed, in automatic track mode, GPS usable.
  void place(GeoPoint at, double trackDeg) {
    placeAircraft(simSet, at.lat, at.lon, trackDeg, knots);
    operatingMode(2);
    exclusive([] {
      uint8_t* st = rt::g2s_alloc(nav::kU32SignalBytes);
      rt::wrU32(st, nav::kSigPayload, 0);
      rt::g2s_output(nav::GUID_SIG_GPS_STATUS, rt::kNavexeProcess, rt::kNavguiProcess, st);
    });
    run(400);
  }
  // Sends `p` and flies it, answering sequencing requests as the executive does, until "Arrival"
  // is posted or `seconds` have passed; the nearest the aircraft came to `fix` on the way.
  double flyToArrival(const fp::NavPlan& p, GeoPoint fix, double seconds) {
    send(p);
    size_t requestsRead = count(rt::kNavexeProcess);
    const size_t postsFrom = count(rt::kMsgProcess);
    double closest = 1e9;
    for (int i = 0; i < seconds * 5 && posts(postsFrom, false) == 0; ++i) {
      run(200);
      const std::vector<navtest::Received>& toExec = received[rt::kNavexeProcess];
      for (; requestsRead < toExec.size(); ++requestsRead) {
        if (toExec[requestsRead].signal != nav::NAVEXE_SIG_LEG_SEQUENCE) continue;
        const fp::SequenceState s = fp::SequenceStateRead(toExec[requestsRead].payload.data());
        if (s.leg + 1 < p.length()) sendLegPair(p, s.leg + 1, p.revision());
      }
      closest = std::min(closest, NmApart(position(), fix));
    }
    return closest;
  }
  double rollIn() const { return 23.0 / 5.0 * knots / 3600.0; }

  double knots = 200;
  int revision = 0;
  nav::SimData simSet = nav::SimData::Defaults();
};

class AfterArrival : public ArrivalBench, public ::testing::WithParamInterface<Row> {};

TEST_P(AfterArrival, TheGuidanceStaysFlaggedAndTheAircraftFliesOnWingsLevel) {
  const auto [action, seconds, kt] = GetParam();
  knots = kt;
  // On the last leg, a mile past B; the offset list flown to its rejoin's end at C.
  place(PointAlong(kWptB, 90.0, 1.0), 90.0);
  auto offset = list(true);
  const size_t postsFrom = count(rt::kMsgProcess);
  const double closest = flyToArrival(*offset, kWptC, 900);
  ASSERT_EQ(posts(postsFrom, false), 1) << "arrived at C";
  ASSERT_EQ(nav::NavguiState().seq.leg, 3) << "on the rejoin leg";
  ASSERT_LT(closest, 0.2);
  run(static_cast<uint64_t>(seconds * 1000) + 2000);
  ASSERT_TRUE(flagged(nav::NavguiState().guidance));

  const size_t requests = count(rt::kNavexeProcess), after = count(rt::kMsgProcess);
  switch (action) {
    case Action::PtkOff: send(*list(false)); break;
    case Action::PlanAgain:
      offset->setActiveLeg(3);  // as the executive has it, sequenced onto the rejoin leg
      send(*offset);
      break;
    case Action::SuspOnOff:
      seqMode(1);
      run(5000);
      seqMode(0);
      break;
  }
  const GeoPoint from = position();
  const double fromC = NmApart(from, kWptC);
  int notFlagged = 0;
  for (int i = 0; i < 60 * 5; ++i) {
    run(200);
    if (!flagged(nav::NavguiState().guidance)) ++notFlagged;
  }
  EXPECT_EQ(notFlagged, 0) << "cycles (of 300) with guidance after the action";
  // (Suspending and resuming re-words the announcement, "Arrival, Suspended" and back.)
  if (action != Action::SuspOnOff) {
    EXPECT_EQ(posts(after, false), 0) << "no second Arrival";
  }
  EXPECT_EQ(posts(after, true), 0) << "no countdown";
  EXPECT_FALSE(suspensionAsked(requests));
  // Wings level: straight on away from C, 60 s at the speed flown.
  const double flown = 60.0 * knots / 3600.0;
  EXPECT_GT(NmApart(position(), from), 0.97 * flown);
  EXPECT_GT(NmApart(position(), kWptC), fromC + 0.9 * flown);
}

std::string rowName(const ::testing::TestParamInfo<Row>& info) {
  static const char* const kNames[] = {"PtkOff", "PlanAgain", "SuspOnOff"};
  const Row& r = info.param;
  return std::string(kNames[static_cast<int>(std::get<0>(r))]) + "_" + std::to_string(static_cast<int>(std::get<1>(r))) +
         "s_" + std::to_string(static_cast<int>(std::get<2>(r))) + "kt";
}

INSTANTIATE_TEST_SUITE_P(Grid, AfterArrival,
                         ::testing::Combine(::testing::Values(Action::PtkOff, Action::PlanAgain, Action::SuspOnOff),
                                            ::testing::Values(0.0, 20.0, 90.0), ::testing::Values(120.0, 300.0)),
                         rowName);

// A hold at C, the plan's last fix (right turns, inbound 090), left with SUSP somewhere on its
// racetrack: the executive lays the hold out as a course to C. The aircraft is flown to C and
// arrives there once, within a tenth of a mile and half a roll-in; from then on the guidance
// guides no further.
enum class OnHold { OutboundAbeam, OutboundEnd, Inbound };
using HoldRow = std::tuple<OnHold, double>;  // where the hold is left, knots
class LeavingTheLastHold : public ArrivalBench, public ::testing::WithParamInterface<HoldRow> {};

TEST_P(LeavingTheLastHold, TheAircraftArrivesAtTheFixOnceAndIsGuidedNoFurther) {
  const auto [where, kt] = GetParam();
  knots = kt;
  const double radius = knots * knots / (68625.0 * std::tan(23.0 * M_PI / 180.0)), leg = knots / 60.0;
  const GeoPoint abeam = PointAlong(kWptC, 180.0, 2 * radius);
  switch (where) {
    case OnHold::OutboundAbeam: place(abeam, 270.0); break;
    case OnHold::OutboundEnd: place(PointAlong(abeam, 270.0, leg), 270.0); break;
    case OnHold::Inbound: place(PointAlong(kWptC, 270.0, leg / 2), 90.0); break;
  }
  auto p = std::make_unique<fp::NavPlan>();
  std::memset(p.get(), 0, sizeof(fp::NavPlan));
  p->setRevision(static_cast<uint8_t>(++revision));
  add(*p, fp::NL_IF, kWptA, "WPTA");
  add(*p, fp::NL_TF, kWptB, "WPTB");
  add(*p, fp::NL_TF, kWptC, "WPTC");
  fp::NavLeg& hold = add(*p, fp::NL_CF, kWptC, "WPTC");
  hold.setCourse(static_cast<uint16_t>(fp::kCourseTrue | 900));
  p->setActiveLeg(3);
  // Laid out as the executive lays it: from the racetrack's inbound end (in place of the fix of
  // the leg before), then that leg given back its own fix.
  const db::WptRec fixC = p->leg[2].to();
  p->leg[2].setTo(wpt(PointAlong(kWptC, 270.0, leg), "WPTC"));
  nav::BuildRoutePath(p.get(), here());
  p->leg[2].setTo(fixC);
  hold.setType(fp::NL_HM);
  nav::BeginPath(hold).setCount(0);
  ASSERT_EQ(nav::EndPath(hold).transType(), nav::TT_END);
  const size_t postsFrom = count(rt::kMsgProcess), requests = count(rt::kNavexeProcess);
  const double closest = flyToArrival(*p, kWptC, 600);
  ASSERT_EQ(posts(postsFrom, false), 1) << "arrived at C";
  EXPECT_LT(closest, 0.1 + rollIn() / 2);
  EXPECT_LT(NmApart(position(), kWptC), 0.1 + rollIn() / 2 + knots / 3600.0);
  run(2000);
  int notFlagged = 0;
  for (int i = 0; i < 30 * 5; ++i) {
    run(200);
    if (!flagged(nav::NavguiState().guidance)) ++notFlagged;
  }
  EXPECT_EQ(notFlagged, 0) << "cycles (of 150) with guidance after the arrival";
  EXPECT_EQ(posts(postsFrom, false), 1) << "Arrival once";
  EXPECT_FALSE(suspensionAsked(requests));
}

std::string holdRowName(const ::testing::TestParamInfo<HoldRow>& info) {
  static const char* const kNames[] = {"OutboundAbeam", "OutboundEnd", "Inbound"};
  return std::string(kNames[static_cast<int>(std::get<0>(info.param))]) + "_" +
         std::to_string(static_cast<int>(std::get<1>(info.param))) + "kt";
}

INSTANTIATE_TEST_SUITE_P(Grid, LeavingTheLastHold,
                         ::testing::Combine(::testing::Values(OnHold::OutboundAbeam, OnHold::OutboundEnd, OnHold::Inbound),
                                            ::testing::Values(120.0, 250.0)),
                         holdRowName);

}  // namespace
