// A plan made Active while none of its legs is active, in the whole unit on the virtual clock:
// executed far from its origin it waits ("No Active Leg") and the aircraft flies straight on
// until the pilot activates a leg; executed within 5 nm of its origin it is flown from there,
// decided by where the aircraft is when it is executed; read from the drive at the next start it
// is treated the same once the first fix is known. A plan whose first fix already lies behind the
// aircraft is held on its first leg until SUSP.
//
// The plans are made of user waypoints: A at 46.8 N 7.5 E, B 6 nm east of A, C 6 nm north of B.
// Positions are checked on the local tangent plane at A (x east, y north, nautical miles) and
// against the direct geodesic problem of tests/support.
#include <gtest/gtest.h>

#include "support/geodesic_reference.h"
#include "support/plan_builder.h"
#include "support/unit_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_page.h"
#include "map/sim_ctl.h"
#include "navigation/p_navexe.h"
#include "navigation/p_positi.h"
#include "ui/p_key.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kALat = 46.80, kALon = 7.50;
const double kCosA = std::cos(kALat * kPi / 180.0);

double lonEast(double nm) { return kALon + nm / (60.0 * kCosA); }
double latNorth(double nm) { return kALat + nm / 60.0; }
double degrees(int32_t s) { return s * 180.0 / 2147483648.0; }

struct Xy {
  double x, y;
};
Xy local(double lat, double lon) { return {(lon - kALon) * 60.0 * kCosA, (lat - kALat) * 60.0}; }

struct Sample {
  Xy p;
  double lat, lon;
  int16_t activeLeg;
};

class PlanStart : public testsupport::UnitFixture {
 protected:
  void SetUp() override {
    if (!startOnMap("navsim-plan-start")) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    exclusive([&] {
      a = testsupport::MakeUserWaypoint("#SA   ", kALat, kALon);
      b = testsupport::MakeUserWaypoint("#SB   ", kALat, lonEast(6));
      c = testsupport::MakeUserWaypoint("#SC   ", latNorth(6), lonEast(6));
    });
    ASSERT_TRUE(a.key && b.key && c.key);
  }

  // The fixes as the Modified plan (origin first, destination last); false when one is refused.
  static bool buildModified(const std::vector<db::WptRec>& w) {
    fp::FpClearMod();
    if (fp::SetOrigin(fp::FP_MOD, w.front()) == fp::kNoLeg || fp::SetDestination(fp::FP_MOD, w.back()) == fp::kNoLeg)
      return false;
    uint8_t at = fp::UI_ORIGIN;
    for (size_t i = 1; i + 1 < w.size(); ++i)
      if ((at = fp::InsertWaypoint(fp::FP_MOD, at, w[i])) >= fp::kUiLegs) return false;
    return true;
  }
  void execute(const std::vector<db::WptRec>& w) {
    exclusive([&] {
      ASSERT_TRUE(buildModified(w));
      fp::FpExecMod();
    });
  }
  // A first plan from A: the map page puts the simulated aircraft at its start once. Plans from
  // the same origin later leave the aircraft where it is.
  void placedAtAOnce() {
    ASSERT_NO_FATAL_FAILURE(execute({a, b, c}));
    run(2000);
  }
  void setSim(double lat, double lon, double track) {
    map::SimSettings s;
    s.lat = lat;
    s.lon = lon;
    s.track = track;
    s.speed = 120.0;
    s.altitude = 3000.0;
    s.autoTrack = 1;
    bool set = false;
    exclusive([&] { set = map::SimCtlSet(s); });
    ASSERT_TRUE(set);
    run(1000);  // the position process has flown from there
  }
  Sample now() {
    Sample s{};
    exclusive([&] {
      const rt::GpsData& g = nav::PositiState().published;
      s.lat = degrees(g.lat());
      s.lon = degrees(g.lon());
      s.p = local(s.lat, s.lon);
      s.activeLeg = nav::NavexeState().plan.activeLeg();
    });
    return s;
  }
  // One sample a second for `seconds`.
  std::vector<Sample> fly(int seconds) {
    std::vector<Sample> out;
    for (int i = 0; i < seconds; ++i) {
      run(1000);
      out.push_back(now());
    }
    return out;
  }
  int16_t managerActiveLeg() {
    int16_t leg = 0;
    exclusive([&] { leg = fp::FpSlot(fp::FP_ACT).nav().activeLeg(); });
    return leg;
  }
  // Off and on again with the same drive, taken past the database page to the map.
  void restart() {
    fw->stop();
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = drive;
    fw = std::make_unique<app::Firmware>(o);
    fw->start();
    run(100'000);
    fw->postKeyByte(ui::KEY_CLR);  // CLR
    run(20'000);
    testsupport::AcknowledgeNotCurrent(*fw);
  }
  static double closestTo(const std::vector<Sample>& track, Xy p) {
    double best = 1e9;
    for (const Sample& s : track) best = std::min(best, std::hypot(s.p.x - p.x, s.p.y - p.y));
    return best;
  }

  db::WptRec a, b, c;
};

// More than 5 nm from the origin nothing of the plan is active: the aircraft keeps its track
// (checked against the direct problem from where it was), until the pilot activates the leg to B;
// then it is guided there.
TEST_F(PlanStart, ExecutedFarFromItsOriginThePlanWaitsUntilALegIsActivated) {
  ASSERT_NO_FATAL_FAILURE(placedAtAOnce());
  ASSERT_NO_FATAL_FAILURE(setSim(latNorth(-10), kALon, 180.0));
  ASSERT_NO_FATAL_FAILURE(execute({a, b, c}));
  const Sample start = now();
  const std::vector<Sample> waiting = fly(60);
  EXPECT_EQ(managerActiveLeg(), -1);
  EXPECT_TRUE(std::all_of(waiting.begin(), waiting.end(), [](const Sample& s) { return s.activeLeg == -1; }));
  double lat = 0, lon = 0, az = 0;
  testsupport::VincentyDirect(start.lat, start.lon, 180.0, 60 * 120.0 / 3600.0 * 1852.0, &lat, &lon, &az);
  EXPECT_LT(testsupport::NmApart(lat, lon, waiting.back().lat, waiting.back().lon), 0.05);

  int activated = -1;
  exclusive([&] { activated = testsupport::ActivateLegTo(b); });
  ASSERT_GE(activated, 0);
  const std::vector<Sample> guided = fly(12 * 60);
  EXPECT_LT(closestTo(guided, {6, 0}), 0.5);
  EXPECT_EQ(guided.back().activeLeg, 2) << "B sequenced: the leg to C";
}

// The Modified plan is entered while the aircraft is far away and executed once it is 1.5 nm east
// of A, flying away east: the plan is flown from its origin, so the aircraft joins the line A - B
// (y = 0), flies it to B and turns there for C.
TEST_F(PlanStart, ExecutedWithinFiveMilesOfItsOriginThePlanIsFlownFromThere) {
  ASSERT_NO_FATAL_FAILURE(placedAtAOnce());
  ASSERT_NO_FATAL_FAILURE(setSim(latNorth(-10), kALon, 180.0));
  exclusive([&] { ASSERT_TRUE(buildModified({a, b, c})); });
  ASSERT_NO_FATAL_FAILURE(setSim(latNorth(-1.5), kALon, 90.0));
  exclusive([&] { fp::FpExecMod(); });
  EXPECT_GE(managerActiveLeg(), 0);
  const std::vector<Sample> track = fly(6 * 60);
  // On the line from 1.5 nm past the join to 1 nm before B.
  int onLine = 0;
  double worst = 0;
  for (const Sample& s : track)
    if (s.p.x > 3.5 && s.p.x < 5.0) {
      worst = std::max(worst, std::fabs(s.p.y));
      ++onLine;
    }
  EXPECT_GT(onLine, 10);
  EXPECT_LT(worst, 0.15);
  EXPECT_EQ(track.back().activeLeg, 2);
  EXPECT_GT(track.back().p.y, 1.0);
  EXPECT_LT(std::fabs(track.back().p.x - 6.0), 0.2);
}

// The plan that waited far from its origin is read from the drive at the next start; the map
// page puts the simulated aircraft at its start (it flies north from there while the unit
// starts), and with the first fix the plan is flown from its origin, as it is when executed
// there: the aircraft joins the line to B, and at B turns onto the line to C.
TEST_F(PlanStart, AfterARestartAtItsOriginTheWaitingPlanIsFlownFromThere) {
  ASSERT_NO_FATAL_FAILURE(placedAtAOnce());
  ASSERT_NO_FATAL_FAILURE(setSim(latNorth(-10), kALon, 180.0));
  ASSERT_NO_FATAL_FAILURE(execute({a, b, c}));
  run(2000);
  ASSERT_EQ(managerActiveLeg(), -1);
  exclusive([&] { fp::FpSaveAct(); });

  ASSERT_NO_FATAL_FAILURE(restart());
  const Sample start = now();
  ASSERT_LT(std::hypot(start.p.x, start.p.y), 5.0) << "the map page put the aircraft at A";
  const std::vector<Sample> track = fly(6 * 60);
  EXPECT_GE(managerActiveLeg(), 1);
  // It intercepts the line to B, is at B, and then flies the line B - C (x = 6).
  EXPECT_LT(closestTo(track, {6, 0}), 0.7);
  int onLine = 0;
  double worst = 0;
  for (const Sample& s : track)
    if (s.activeLeg == 2 && s.p.y > 1.5 && s.p.y < 4.0) {
      worst = std::max(worst, std::fabs(s.p.x - 6.0));
      ++onLine;
    }
  EXPECT_GT(onLine, 30);
  EXPECT_LT(worst, 0.1);
  EXPECT_EQ(track.back().activeLeg, 2);
}

// The first fix of a new plan lies behind: 3 nm east of A, flying east, with the plan A - D - C
// where D is 2 nm east of A. The leg to D is finished the moment it is handed over; nobody asked
// for a suspension, and one would leave the aircraft flying east along the leg's line until the
// pilot noticed it: D, passed, is sequenced at once and the aircraft turns for C.
TEST_F(PlanStart, APlanWhoseFirstFixIsBehindGoesOnToItsNextFixUnsuspended) {
  db::WptRec d;
  exclusive([&] { d = testsupport::MakeUserWaypoint("#SD   ", kALat, lonEast(2)); });
  ASSERT_TRUE(d.key);
  ASSERT_NO_FATAL_FAILURE(placedAtAOnce());
  ASSERT_NO_FATAL_FAILURE(setSim(kALat, lonEast(3), 90.0));
  ASSERT_NO_FATAL_FAILURE(execute({a, d, c}));
  const std::vector<Sample> first = fly(60);
  uint32_t mode = 0;
  exclusive([&] { mode = nav::NavexeState().seqMode; });
  EXPECT_NE(mode, static_cast<uint32_t>(nav::SEQ_GUIDANCE)) << "a suspension nobody asked for";
  EXPECT_EQ(first.back().activeLeg, 2) << "the leg D - C";
  const std::vector<Sample> rest = fly(8 * 60);
  // C lies 6 nm north of B; from east of D the aircraft heads back for it.
  EXPECT_LT(closestTo(rest, {6, 6}), 0.5);
}

}  // namespace
