// Leaving a hold and a missed approach point flown through the whole running unit: the simulated
// aircraft in automatic track mode follows the Active plan, and positions and the plan's figures
// are checked against geometry worked out here (Vincenty on WGS-84, support/geodesic_reference.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../flightplan/fp_test_plans.h"
#include "database/procs.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "rnav14_start.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "flightplan/fp_proc_legs.h"
#include "flightplan/sequence_state.h"
#include "map/sim_ctl.h"
#include "navigation/leg_advisories.h"
#include "navigation/p_navexe.h"
#include "navigation/gps_status.h"
#include "navigation/p_positi.h"
#include "navigation/route_path.h"
#include "support/geodesic_reference.h"
#include "support/plan_builder.h"
#include "support/signal_recorder.h"

namespace sim {
namespace {

constexpr double kPi = 3.14159265358979323846;
double deg(int32_t semicircles) { return semicircles * (180.0 / 2147483648.0); }

class SequencingFlight : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int s = 0; s < 120 && !textOnScreen(d.frame(), "DB Not Current - Press CLR"); ++s) d.wait(1000);
    d.key("CLR");
    d.wait(15'000);
    ASSERT_TRUE(acknowledgeNotCurrent(d, 1'000));
  }
  template <typename F>
  void exclusive(F f) {
    d.firmware().scheduler().runExclusive(f);
  }
  struct Sample {
    uint64_t t;
    double lat, lon;
    float altitudeFt;
    int leg;
  };
  Sample sample() {
    Sample s{};
    s.t = d.nowMs();
    exclusive([&] {
      const rt::GpsData& g = nav::PositiState().published;
      s.lat = deg(g.lat());
      s.lon = deg(g.lon());
      s.altitudeFt = g.altitudeFt();
      s.leg = nav::NavexeState().plan.activeLeg();
    });
    return s;
  }
  // The sample at or just after a moment.
  const Sample& at(const std::vector<Sample>& track, uint64_t t) {
    for (const Sample& s : track)
      if (s.t >= t) return s;
    return track.back();
  }

  testsupport::SignalRecorder signals;
  SimDriver d;
};

// ---------------------------------------------------------------- a hold in lieu of a procedure turn
// The plan A -> H -> X with H 6 NM north of A and the final approach fix X 6 NM north of H, and at
// H a hold in lieu of a procedure turn as an approach brings it: a hold that ends once it is
// entered (HF: inbound 000 true, right turns, 4.00 NM legs), then a course-to-fix leg of 0.01 NM
// on 000 to H that joins it, then X. Set down 2 NM south of H, the aircraft enters the hold
// directly, flies one circuit and, on the inbound straight, leaves it towards X: the joining leg
// becomes the inbound straight, 4.00 NM from its start due south of H, and the aircraft flies
// straight on through H to X.
TEST_F(SequencingFlight, AHoldIsLeftTowardsTheFinalApproachFixAfterOneCircuit) {
  const double aLat = 46.80, lon = 7.50;
  double hLat = 0, xLat = 0, unused = 0, az = 0;
  testsupport::VincentyDirect(aLat, lon, 0.0, 6 * 1852.0, &hLat, &unused, &az);
  testsupport::VincentyDirect(hLat, lon, 0.0, 6 * 1852.0, &xLat, &unused, &az);
  int hold = -1;
  db::WptRec h;
  exclusive([&] {
    std::vector<db::WptRec> w;
    // Two waypoints stand in the plan where the approach's hold and joining leg go.
    ASSERT_TRUE(testsupport::MakeUserActivePlan({{"#WPTA ", aLat, lon},
                                                 {"#WPTH ", hLat, lon},
                                                 {"#WPTP ", xLat, lon + 0.1},
                                                 {"#WPTQ ", xLat, lon + 0.2},
                                                 {"#WPTX ", xLat, lon}},
                                                &w));
    h = w[1];
  });
  ASSERT_FALSE(HasFatalFailure());
  map::SimSettings s;
  s.lat = hLat - 2.0 / 60.0;  // on the leg to H, 2 NM before it
  s.lon = lon;
  s.track = 0.0;
  s.speed = 120.0;
  s.altitude = 4000.0;
  s.autoTrack = 1;
  ASSERT_TRUE(d.setSim(s));
  d.wait(2000);
  exclusive([&] {
    fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
    ASSERT_EQ(plan.length(), 5);
    hold = 2;
    fp::NavLeg &H = plan.leg[2], &J = plan.leg[3], &X = plan.leg[4];
    for (fp::NavLeg* l : {&H, &J}) {
      std::memcpy(l->b + fp::NavLeg::kToFix, plan.leg[1].b + fp::NavLeg::kToFix, 21);
      l->setCourse(fp::kCourseTrue | 0);
      l->setPathStale(1);
      l->setStamp(l->stamp() + 1);
    }
    H.setType(fp::NL_HF);
    H.setLegFlags(nav::TURN_RIGHT);
    H.setHoldLength(400);
    J.setType(fp::NL_CF);
    J.setLegFlags(0);
    J.setLegValue(1);
    X.setLegFlags(X.legFlags() | fp::NLF_FAF);
    nav::BuildRoutePath(&plan, nav::NavexeState().fix);
    fp::FpSendNavChanged(0);
  });
  ASSERT_FALSE(HasFatalFailure());
  // Flown until half a minute after "Arrival" at X, the end of the plan.
  const auto arrivals = [&] {
    int n = 0;
    for (const testsupport::SentSignal& r : signals.sent(rt::MSG_SIG_POST))
      if (r.payload.size() > 3 && r.payload[0] == nav::ADV_SLOT_ARRIVAL && r.payload[2] == 1 && r.payload[3] == 0) ++n;
    return n;
  };
  std::vector<Sample> track;
  std::optional<Sample> arrived;
  for (int i = 0; i < 16 * 60; ++i) {
    d.wait(1000);
    track.push_back(sample());
    if (!arrived && arrivals() > 0) arrived = track.back();
    if (arrived && track.back().t > arrived->t + 30'000) break;
  }
  // East and north of H in nautical miles.
  const auto x = [&](const Sample& q) { return (q.lon - lon) * 60.0 * std::cos(hLat * kPi / 180.0); };
  const auto y = [&](const Sample& q) { return (q.lat - hLat) * 60.0; };

  // The legs in turn: to H, the hold, the joining leg, X.
  std::vector<int> legs;
  for (const Sample& q : track)
    if (q.leg >= 1 && (legs.empty() || legs.back() != q.leg)) legs.push_back(q.leg);
  ASSERT_EQ(legs, (std::vector<int>{1, 2, 3, 4}));

  // The hold is left on the inbound straight, on the line south of H.
  uint64_t left = 0, atH = 0;
  for (const testsupport::SentSignal& r : signals.sent(nav::NAVEXE_SIG_LEG_SEQUENCE,
                                                       rt::processType(rt::kNavexeProcess))) {
    const int16_t leg = fp::SequenceStateRead(r.payload.data()).leg;
    if (leg == hold && !left) left = r.timeMs;
    if (leg == hold + 1 && !atH) atH = r.timeMs;
  }
  ASSERT_NE(left, 0u);
  ASSERT_NE(atH, 0u);
  const Sample& leaving = at(track, left);
  EXPECT_LT(std::fabs(x(leaving)), 0.05);
  EXPECT_NEAR(y(leaving), -4.0, 0.1) << "where the inbound straight begins";
  // The joining leg the unit flies from there: the inbound straight, 4.00 NM on 000 to H.
  double startLat = 0, startLon = 0;
  testsupport::VincentyDirect(hLat, lon, 180.0, 4 * 1852.0, &startLat, &startLon, &az);
  fp::NavLeg join;
  exclusive([&] { join = fp::FpSlot(fp::FP_ACT).nav().leg[hold + 1]; });
  EXPECT_EQ(join.legValue(), 400u);
  EXPECT_NEAR(join.legDst(), 4.0, 1e-4);
  EXPECT_LT(testsupport::NmApart(deg(join.from().lat), deg(join.from().lon), startLat, startLon), 0.005);
  EXPECT_EQ(join.to().lat, h.lat);
  // It is sequenced at H, where the leg to X goes on straight ahead.
  const Sample& sequenced = at(track, atH);
  EXPECT_LT(testsupport::NmApart(hLat, lon, sequenced.lat, sequenced.lon), 0.1);

  // One circuit: H is passed twice (on arrival and after the circuit), the racetrack lies east of
  // the inbound course, and from the inbound straight on the aircraft keeps to the line through H.
  int passes = 0;
  bool away = true;
  double east = 0;
  for (const Sample& q : track) {
    const double dH = std::hypot(x(q), y(q));
    if (away && dH < 0.3) {
      ++passes;
      away = false;
    }
    if (dH > 1.0) away = true;
    east = std::max(east, x(q));
    if (q.t >= left) {
      EXPECT_LT(std::fabs(x(q)), 0.05) << y(q);
    }
  }
  EXPECT_EQ(passes, 2);
  // Its width: twice the radius of a standard-rate turn at 120 kt (120 / 60 pi NM: 4 NM a circle).
  EXPECT_NEAR(east, 2 * 120.0 / (60 * kPi), 0.05);
  // The last leg, left the hold for, ends at X: the aircraft passes over it and "Arrival" is
  // announced once, within a second's flight (0.033 nm at 120 kt) of that pass.
  double closest = 1e9;
  for (const Sample& q : track) closest = std::min(closest, testsupport::NmApart(xLat, lon, q.lat, q.lon));
  EXPECT_LT(closest, 0.05);
  ASSERT_TRUE(arrived.has_value()) << "no arrival at X";
  EXPECT_LT(testsupport::NmApart(xLat, lon, arrived->lat, arrived->lon) - closest, 0.04);
  EXPECT_EQ(arrivals(), 1);
}

// ---------------------------------------------------------------- the missed approach point
// Zurich's RNAV (GPS) 14 with its LPV glide path from AMIKI, flown down the path from 3 NM before
// KLO12. Sequencing is suspended (SUSP) on the final; at the missed approach point, the runway 14
// threshold, the aircraft is far less than 305 m above the crossing height there, so automatic
// sequencing resumes by itself and the missed approach's first leg becomes active just past the
// threshold (within one second's flight, 0.033 NM at 120 kt, of its sequencing).
TEST_F(SequencingFlight, AtTheMissedApproachPointSuspendedSequencingResumesLowOnTheGlidePath) {
  Rnav14Fixes fixes;
  ASSERT_NO_FATAL_FAILURE(StartRnav14AtKlo12(d, db::APPR_ALL, "RNAV(GPS) 14", 4500, &fixes));
  const db::WptRec klo12 = fixes.klo12, rw14 = fixes.rw14;

  // Down to the final approach fix, then SUSP once the leg to the threshold is flown.
  int faf = -1, map = -1;
  bool suspended = false;
  for (int s = 0; s < 900 && !suspended; ++s) {
    d.wait(1000);
    exclusive([&] {
      faf = nav::NavexeState().plan.fawpLeg();
      map = nav::NavexeState().plan.mawpLeg();
      suspended = map > 0 && nav::NavexeState().plan.activeLeg() == map;
    });
  }
  ASSERT_TRUE(suspended) << "the final approach fix was never passed";
  ASSERT_EQ(map, faf + 1);
  d.wait(5000);
  d.key("SUSP");
  d.wait(1000);
  exclusive([&] { suspended = nav::NavexeState().seqMode == nav::SEQ_SUSP; });
  ASSERT_TRUE(suspended);
  const uint64_t suspendedAt = d.nowMs();

  std::vector<Sample> track;
  for (int i = 0; i < 5 * 60 * 5; ++i) {
    d.wait(200);
    track.push_back(sample());
    if (track.back().leg > map &&
        testsupport::NmApart(deg(rw14.lat), deg(rw14.lon), track.back().lat, track.back().lon) > 0.5)
      break;
  }
  // Along the final course, past the threshold (NM, positive beyond it).
  double finalCourse = 0, nm = 0;
  testsupport::VincentyInverse(deg(klo12.lat), deg(klo12.lon), deg(rw14.lat), deg(rw14.lon), &nm, &finalCourse);
  const auto past = [&](const Sample& q) {
    double dist = 0, brg = 0;
    testsupport::VincentyInverse(deg(rw14.lat), deg(rw14.lon), q.lat, q.lon, &dist, &brg);
    return dist * std::cos((brg - finalCourse) * kPi / 180.0);
  };
  const Sample* resumed = nullptr;
  for (const Sample& q : track)
    if (q.leg == map + 1) {
      resumed = &q;
      break;
    }
  ASSERT_NE(resumed, nullptr) << "still suspended on the leg to the threshold";
  EXPECT_GT(past(*resumed), 0.0);
  EXPECT_LT(past(*resumed), 0.1);
  // At the threshold the aircraft is on the path, 50 ft (15 m) above it: the procedure's 1460 ft.
  EXPECT_NEAR(resumed->altitudeFt, 1460.0, 60.0);
  // The CDI heard the suspension and then its end, only at the threshold.
  std::vector<uint32_t> modes;
  uint64_t resumedAt = 0;
  for (const testsupport::SentSignal& s : signals.sent(rt::CDI_SIG_SUSPEND, rt::processType(rt::kCdiProcess))) {
    if (s.timeMs < suspendedAt - 2000) continue;
    modes.push_back(rt::rdU32(s.payload.data(), 0));
    if (modes.back() == nav::SEQ_AUTO && !resumedAt) resumedAt = s.timeMs;
  }
  ASSERT_GE(modes.size(), 2u);
  EXPECT_EQ(modes[0], nav::SEQ_SUSP);
  EXPECT_EQ(modes[1], nav::SEQ_AUTO);
  EXPECT_GT(past(at(track, resumedAt)), -0.01);
}

}  // namespace
}  // namespace sim
