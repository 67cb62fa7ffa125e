// The guidance loop in the whole unit on the virtual clock: the simulated aircraft in automatic
// track mode flies the Active plan through the position process, guidance and the executive.
// The plan is made of user waypoints placed so that the geometry is known: A, then B 6 nm north
// of A, then C 6 nm east of B (a right turn of 90 degrees at B). Positions are checked on the
// local tangent plane at B (east and north in nautical miles, 1 nm = 1852 m), against the
// fly-by path of a standard-rate turn (3 degrees a second: radius 120 kt x 120 s / 2 pi).
// Further flights: a hold at B entered directly, by a teardrop or in parallel (checked against the
// racetrack worked out here), a departure's course-to-altitude leg flown in a climb, an OBS leg,
// and the flight phase with the CDI full scale on a plan long enough to be en route.
#include <gtest/gtest.h>

#include "../flightplan/fp_test_plans.h"
#include "support/needs.h"
#include "support/plan_builder.h"
#include "support/signal_recorder.h"
#include "support/startup_popups.h"
#include "support/geodesic_reference.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/firmware.h"
#include "database/db.h"
#include "database/magvar.h"
#include "database/procs.h"
#include "flightplan/fp_console.h"
#include "flightplan/fp_page.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "map/sim_ctl.h"
#include "navigation/lateral_guidance.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "navigation/p_positi.h"
#include "radios/radio_link.h"
#include "ui/p_key.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLegNm = 6.0;
constexpr double kALat = 46.80, kALon = 7.50;
constexpr double kBLat = kALat + kLegNm / 60.0;
constexpr double kTurnRadiusNm = 120.0 * 120.0 / 3600.0 / (2.0 * kPi);  // 0.637

// East / north of B in nautical miles.
struct Xy {
  double x, y;
};
Xy local(double lat, double lon) {
  return {(lon - kALon) * 60.0 * std::cos(kBLat * kPi / 180.0), (lat - kBLat) * 60.0};
}
double cLon() { return kALon + kLegNm / (60.0 * std::cos(kBLat * kPi / 180.0)); }

// Distance from the fly-by path: north along x = 0, the arc of the turn, east along y = 0.
double pathError(Xy p) {
  const double r = kTurnRadiusNm;
  if (p.y <= -r && p.x < r) return std::fabs(p.x);
  if (p.x >= r && p.y > -r) return std::fabs(p.y);
  return std::fabs(std::hypot(p.x - r, p.y + r) - r);
}

double degrees(int32_t s) { return s * 180.0 / 2147483648.0; }

class GuidanceFlight : public ::testing::Test {
 protected:
  void SetUp() override {
    drive = testsupport::FreshTempDir("navsim-guidance-flight");
    power(100'000);
    bool valid = false;
    exclusive([&] { valid = db::DatabaseValid() == 1; });
    if (!valid) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    fw->postKeyByte(ui::KEY_CLR);  // CLR: past the database page to the map
    run(20'000);
    testsupport::AcknowledgeNotCurrent(*fw);
  }
  // The unit on (again) with the drive, left alone for `ms` in start-up.
  void power(uint64_t ms) {
    if (fw) fw->stop();
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = drive;
    fw = std::make_unique<app::Firmware>(o);
    signals.clear();
    fw->start();
    run(ms);
  }
  void TearDown() override {
    if (fw) fw->stop();
    fw.reset();
    std::filesystem::remove_all(drive);
  }
  void run(uint64_t ms) { fw->scheduler().advance(ms); }
  template <typename F>
  void exclusive(F f) {
    fw->scheduler().runExclusive(f);
  }

  // A -> B -> C as the Active plan, the aircraft at A at 120 kt in automatic track mode.
  void flyPlan() {
    signals.clear();
    exclusive([&] {
      std::vector<db::WptRec> w;
      ASSERT_TRUE(testsupport::MakeUserActivePlan(
          {{"#WPTA ", kALat, kALon}, {"#WPTB ", kBLat, kALon}, {"#WPTC ", kBLat, cLon()}}, &w));
      a = w[0];
      b = w[1];
      c = w[2];
    });
    run(1000);  // the map page moves the aircraft to A and restarts the plans
    map::SimSettings s;
    s.track = 0.0;
    s.speed = 120.0;
    s.altitude = 3000.0;
    s.autoTrack = 1;
    bool set = false;
    exclusive([&] { set = map::SimCtlSet(s); });
    ASSERT_TRUE(set);
  }

  struct Sample {
    uint64_t t;
    Xy p;
    float bank, roll, track;
    int16_t activeLeg;
    uint32_t phase, segIndex;
    float altitude, groundSpeed;
  };
  // One sample a cycle for `seconds`.
  void fly(double seconds) {
    for (int i = 0; i < seconds * 5; ++i) {
      run(200);
      exclusive([&] {
        const nav::PositiData& pd = nav::PositiState();
        const rt::GpsData& g = pd.published;
        track.push_back({fw->scheduler().nowMs(), local(degrees(g.lat()), degrees(g.lon())), pd.bank,
                         nav::NavguiState().guidance.f32(nav::GuidanceData::kRollCommand), g.trueTrack() / 10.0f,
                         nav::NavexeState().plan.activeLeg(), nav::NavguiState().seq.phase,
                         nav::NavguiState().seq.segIndex, g.f32(rt::GpsData::kAltitudeFt), g.groundSpeedKt()});
      });
    }
  }
  Xy positionAt(uint64_t t) const {
    for (const Sample& s : track)
      if (s.t >= t) return s.p;
    return track.back().p;
  }
  // The SUSP key on the bezel: the key path hands it to the executive.
  void suspKey() { fw->postKeyByte(ui::KEY_SUSP); }

  testsupport::SignalRecorder signals;
  std::filesystem::path drive;
  std::unique_ptr<app::Firmware> fw;
  db::WptRec a, b, c;
  std::vector<Sample> track;
};

TEST_F(GuidanceFlight, TheAircraftFliesThePlanAndTurnsAtBBeforeReachingIt) {
  ASSERT_NO_FATAL_FAILURE(flyPlan());
  fly(7.5 * 60);  // 6 + 6 nm at 120 kt, and a minute and a half more
  ASSERT_FALSE(track.empty());

  // Sequencing: the initial fix, then the leg to B (216 with active leg 1); at B the leg to C.
  const auto requests = signals.sent(nav::NAVEXE_SIG_LEG_SEQUENCE, rt::processType(rt::kNavexeProcess));
  std::vector<int16_t> legs;
  for (const auto& r : requests) legs.push_back(fp::SequenceStateRead(r.payload.data()).leg);
  legs.erase(std::unique(legs.begin(), legs.end()), legs.end());
  ASSERT_EQ(legs, (std::vector<int16_t>{0, 1}));
  const auto plans = signals.sent(nav::GUID_SIG_ACTIVE_PLAN, rt::processType(rt::kNavguiProcess));
  // Leg 1 is handed over whole (216) or as the active leg of a leg pair (217).
  const auto pairs = signals.sent(nav::GUID_SIG_LEG_PAIR, rt::processType(rt::kNavguiProcess));
  const bool handed =
      std::any_of(plans.begin(), plans.end(),
                  [](const testsupport::SentSignal& p) { return rt::rdU16(p.tail.data(), p.tail.size() - 2) == 1; }) ||
      std::any_of(pairs.begin(), pairs.end(), [](const testsupport::SentSignal& p) { return p.tail[2] == 1; });
  EXPECT_TRUE(handed);
  // The leg to C is sequenced at B: the request comes in the turn, near the bisector.
  uint64_t atB = 0;
  for (const auto& r : requests)
    if (fp::SequenceStateRead(r.payload.data()).leg == 1) atB = r.timeMs;
  ASSERT_NE(atB, 0u);
  const Xy seq = positionAt(atB);
  EXPECT_LT(std::hypot(seq.x, seq.y), 0.5) << seq.x << " " << seq.y;
  EXPECT_EQ(track.back().activeLeg, 2);

  // The turn starts before B by the anticipation of a standard-rate turn (r tan 45) plus the
  // roll-in.
  double turnStart = 0;
  for (const Sample& s : track)
    if (s.bank > 1.0f) {
      turnStart = -s.p.y;
      break;
    }
  EXPECT_NEAR(turnStart, kTurnRadiusNm + 0.15, 0.1);

  double worstStraight = 0, worstTurn = 0;
  float maxBank = 0;
  bool pastC = false;
  for (const Sample& s : track) {
    maxBank = std::max(maxBank, std::fabs(s.bank));
    const double fromB = std::hypot(s.p.x, s.p.y);
    if (s.p.x > kLegNm) pastC = true;
    if (s.p.x > kLegNm) continue;
    // Straight: from half a mile after the start to the turn region, and after it to C.
    if (fromB > 1.5 && s.p.y > -kLegNm + 0.5) worstStraight = std::max(worstStraight, pathError(s.p));
    if (fromB <= 1.5) worstTurn = std::max(worstTurn, pathError(s.p));
  }
  EXPECT_LE(maxBank, 25.0f);
  EXPECT_LT(worstStraight, 0.1);
  EXPECT_LT(worstTurn, 0.3);
  ASSERT_TRUE(pastC) << "the aircraft reached C";

  // After C the guidance holds the last course: east, wings level, the leg to C still active.
  for (const Sample& s : track)
    if (s.p.x > kLegNm + 0.5) {
      EXPECT_NEAR(s.track, 90.0, 3.0);
      EXPECT_LT(std::fabs(s.bank), 2.0f);
      EXPECT_LT(std::fabs(s.p.y), 0.1);
      EXPECT_EQ(s.activeLeg, 2);
    }

  // Terminal phase all the way (origin and destination are near): the CDI at 1.0 nm full scale.
  const auto drives = signals.sent(rt::CDI_SIG_DRIVE, rt::processType(rt::kCdiProcess));
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(rt::rdU32(drives.back().payload.data(), 4), 100u);
  EXPECT_EQ(drives.back().payload[20], nav::FM_TERMINAL);
}

TEST_F(GuidanceFlight, SuspendedSequencingFliesOnPastBUntilResumed) {
  ASSERT_NO_FATAL_FAILURE(flyPlan());
  fly(60);
  suspKey();
  fly(3.5 * 60);  // B is 3 minutes from A
  // Suspended: the leg to B stays active and the aircraft flies on north past B, on its course.
  EXPECT_EQ(track.back().activeLeg, 1);
  EXPECT_GT(track.back().p.y, 0.4);
  EXPECT_LT(std::fabs(track.back().p.x), 0.1);
  const auto notices = signals.sent(rt::CDI_SIG_SUSPEND, rt::processType(rt::kCdiProcess));
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(rt::rdU32(notices.back().payload.data(), 0), nav::SEQ_SUSP);
  // Resumed: B is sequenced and the aircraft turns towards C.
  suspKey();
  fly(60);
  EXPECT_EQ(track.back().activeLeg, 2);
  EXPECT_GT(track.back().track, 45.0f);
  EXPECT_LT(track.back().track, 180.0f);
  EXPECT_EQ(rt::rdU32(signals.sent(rt::CDI_SIG_SUSPEND, rt::processType(rt::kCdiProcess)).back().payload.data(), 0),
            nav::SEQ_AUTO);
}

// The steering law's state belongs to the unit: restarted in the middle of the turn at B, the
// first roll command of the next flight starts from wings level, at most 2 degrees a cycle.
TEST_F(GuidanceFlight, RollSteeringStartsAfreshAtPowerOn) {
  ASSERT_NO_FATAL_FAILURE(flyPlan());
  fly(2.5 * 60);
  for (int i = 0; i < 60 && std::fabs(track.back().roll) < 10.0f; ++i) fly(1);  // into the turn at B
  ASSERT_GT(std::fabs(track.back().roll), 10.0f);
  // No plan to fly through the restart: nothing steers until the next flight.
  exclusive([&] {
    fp::FpClearMod();
    fp::FpExecMod();
  });
  power(100'000);
  fw->postKeyByte(ui::KEY_CLR);
  run(20'000);
  testsupport::AcknowledgeNotCurrent(*fw);
  exclusive([&] {
    ASSERT_TRUE(testsupport::MakeUserActivePlan({{"#WPTA ", kALat, kALon}, {"#WPTB ", kBLat, kALon}}));
  });
  bool flown = false;
  float first = 0;
  for (int cycle = 0; cycle < 50 && !flown; ++cycle) {
    run(200);
    exclusive([&] {
      const nav::NavguiData& n = nav::NavguiState();
      flown = n.fix.valid && n.seq.leg >= 0 && n.guidance.u32(nav::GuidanceData::kRollValid);
      first = n.guidance.f32(nav::GuidanceData::kRollCommand);
    });
  }
  ASSERT_TRUE(flown) << "the new plan is flown";
  EXPECT_LE(std::fabs(first), 2.0f);
}

// The console's roll parameters are the ones flown: a bank limit of 5 degrees holds the turn at B
// to 5 degrees; a restart brings back 30.
TEST_F(GuidanceFlight, TheConsolesBankLimitIsTheBankLimitFlown) {
  std::string answer;
  exclusive([&] { answer = fp::FpConsoleRun("ROLL BANKLIMIT 5"); });
  EXPECT_EQ(answer, "BANKLIMIT = 5.000000\r\n");
  ASSERT_NO_FATAL_FAILURE(flyPlan());
  fly(3.5 * 60);  // through the turn at B
  float worstRoll = 0, worstBank = 0;
  for (const Sample& q : track) {
    worstRoll = std::max(worstRoll, std::fabs(q.roll));
    worstBank = std::max(worstBank, std::fabs(q.bank));
  }
  EXPECT_LE(worstRoll, 5.0f + 1e-4f);
  EXPECT_GT(worstRoll, 4.9f) << "the limit is reached in the turn";
  EXPECT_LE(worstBank, 5.5f);
  power(1000);
  exclusive([&] { EXPECT_DOUBLE_EQ(*fp::FpRollParameter("BANKLIMIT"), 30.0); });
}

// The last leg stays active past its fix: A -> B due north (a meridian, so the leg is the line
// x = 0 of the local plane and its course 000). Set down 2 nm before B on the line, the aircraft
// flies through B and on for 10 nm; from beyond the fix the guidance steers the leg's course from
// the fix, not back towards it (past 5 nm the bearing to B is the reciprocal of the course).
TEST_F(GuidanceFlight, PastTheLastFixTheLegsCourseIsHeldOnTheLine) {
  exclusive([&] { ASSERT_TRUE(testsupport::MakeUserActivePlan({{"#WPTA ", kALat, kALon}, {"#WPTB ", kBLat, kALon}})); });
  run(1000);
  map::SimSettings s;
  s.lat = kBLat - 2.0 / 60.0;
  s.lon = kALon;
  s.track = 0.0;
  s.speed = 120.0;
  s.altitude = 3000.0;
  s.autoTrack = 1;
  bool set = false;
  exclusive([&] { set = map::SimCtlSet(s); });
  ASSERT_TRUE(set);
  fly(6 * 60);  // 12 nm
  ASSERT_GT(track.back().p.y, 9.9) << "10 nm past B";
  double worstXtk = 0, worstTrack = 0;
  float worstBank = 0;
  for (const Sample& q : track) {
    if (q.p.y < -1.5) continue;  // settled on the line
    worstXtk = std::max(worstXtk, std::fabs(q.p.x));
    worstTrack = std::max(worstTrack, std::fabs(q.track > 180.0f ? q.track - 360.0 : q.track));
    worstBank = std::max(worstBank, std::fabs(q.bank));
    EXPECT_EQ(q.activeLeg, 1);
  }
  EXPECT_LT(worstXtk, 0.02);
  EXPECT_LT(worstTrack, 1.0);
  EXPECT_LT(worstBank, 3.0f);
  // The desired track the unit shows is the course, not the bearing back to B.
  uint16_t dtk = 0;
  int32_t altitude = 0;
  exclusive([&] {
    dtk = nav::NavguiState().guidance.u16(nav::GuidanceData::kDtk);
    altitude = nav::NavguiState().altitudeFt;
  });
  EXPECT_TRUE(dtk <= 10 || dtk >= 3590) << dtk;
  // The guidance keeps the present altitude (its turn anticipation depends on it up high).
  EXPECT_NEAR(altitude, 3000, 50);
}

// A direct-to to a fix of the plan while the leg before it is flown: the turn starts at the present
// position (after the roll-in) on the present track, a standard-rate turn to the right, and the
// straight tangent from that turn leads to C.
TEST_F(GuidanceFlight, ADirectToIsFlownFromThePresentPosition) {
  ASSERT_NO_FATAL_FAILURE(flyPlan());
  fly(90);  // 3 nm north of A
  const Xy from = track.back().p;
  int result = 0;
  exclusive([&] { result = fp::FpDirectToWpt(c); });
  ASSERT_GE(result, 0);
  track.clear();
  fly(4 * 60);

  // The turn circle: centre a radius to the right of the roll-in's end (0.13 nm on, north).
  const double r = kTurnRadiusNm;
  const Xy o{from.x + r, from.y + 0.13};
  const Xy toC{kLegNm - o.x, 0.0 - o.y};
  const double d = std::hypot(toC.x, toC.y), u = std::atan2(toC.y, toC.x), a = std::acos(r / d);
  // Of the two tangent points, the one where the clockwise motion heads for C.
  Xy t{};
  for (double s : {1.0, -1.0}) {
    const Xy p{o.x + r * std::cos(u + s * a), o.y + r * std::sin(u + s * a)};
    const Xy v{p.y - o.y, -(p.x - o.x)};
    if (v.x * (kLegNm - p.x) + v.y * (0.0 - p.y) > 0) t = p;
  }
  const double dx = kLegNm - t.x, dy = 0.0 - t.y, len = std::hypot(dx, dy);
  double worstTurn = 0, worstStraight = 0, closest = 1e9;
  for (const Sample& s : track) {
    closest = std::min(closest, std::hypot(s.p.x - kLegNm, s.p.y));
    const double along = ((s.p.x - t.x) * dx + (s.p.y - t.y) * dy) / len;
    if (along < 0.0 && s.p.y > o.y) worstTurn = std::max(worstTurn, std::fabs(std::hypot(s.p.x - o.x, s.p.y - o.y) - r));
    if (along > 0.3 && along < len)
      worstStraight = std::max(worstStraight, std::fabs(((s.p.x - t.x) * dy - (s.p.y - t.y) * dx) / len));
  }
  EXPECT_LT(worstTurn, 0.15);
  EXPECT_LT(worstStraight, 0.1);
  EXPECT_LT(closest, 0.2) << "the aircraft reached C";
  EXPECT_EQ(track.back().activeLeg, track.front().activeLeg);
}

// A plan stored on the drive with its initial fix still active is flown after the unit comes on
// again, however early start-up hands the plan to the guidance: the request to sequence the
// initial fix must reach an executive that serves it. The plan is made while the unit is still in
// start-up (the database page not yet left), where the executive serves no request, so that it is
// stored with its initial fix active. The plan read back reaches the map page too, which moves the
// simulated aircraft to its start (Zurich) before the first fix; from there the aircraft flies
// north at the default 120 kt until the test turns automatic track on, comes back to KLO, is
// sequenced on and heads for HOC.
TEST_F(GuidanceFlight, AStoredPlanIsFlownFromItsInitialFixAfterARestart) {
  power(100'000);  // on again, left on the database page
  db::WptRec lszh, klo, hoc;
  exclusive([&] {
    lszh = fptest::wpt("LSZH", db::WPT_AIRPORT);
    klo = fptest::wpt("KLO", db::WPT_VOR);
    hoc = fptest::wpt("HOC", db::WPT_VOR);
    ASSERT_TRUE(testsupport::MakeActivePlan("LSZH", {"KLO", "HOC"}, "LSGG"));
  });
  run(1000);
  int16_t made = -1;
  exclusive([&] { made = nav::NavguiState().seq.leg; });
  ASSERT_EQ(made, 0) << "the plan is stored with its initial fix active";
  power(100'000);  // the stored plan is the Active plan again long before start-up is done
  int16_t stored = -1;
  exclusive([&] { stored = nav::NavguiState().seq.leg; });
  ASSERT_EQ(stored, 0) << "the guidance has the stored plan at its initial fix";
  int32_t placedLat = 0, placedLon = 0;
  exclusive([&] {
    placedLat = map::SimCtl().lastSimLat;
    placedLon = map::SimCtl().lastSimLon;
  });
  EXPECT_EQ(placedLat, lszh.lat) << "the map page has the restored plan and placed the aircraft at its start";
  EXPECT_EQ(placedLon, lszh.lon);
  fw->postKeyByte(ui::KEY_CLR);
  run(20'000);
  testsupport::AcknowledgeNotCurrent(*fw);
  map::SimSettings s;
  s.autoTrack = 1;
  bool set = false;
  exclusive([&] { set = map::SimCtlSet(s); });
  ASSERT_TRUE(set);
  fly(8 * 60);
  const auto requests = signals.sent(nav::NAVEXE_SIG_LEG_SEQUENCE, rt::processType(rt::kNavexeProcess));
  std::vector<int16_t> legs;
  for (const auto& r : requests) legs.push_back(fp::SequenceStateRead(r.payload.data()).leg);
  legs.erase(std::unique(legs.begin(), legs.end()), legs.end());
  EXPECT_EQ(legs, (std::vector<int16_t>{0, 1})) << "the initial fix, then KLO";
  EXPECT_EQ(track.back().activeLeg, 2) << "the leg to HOC is flown";
  // On the way to HOC: the track points at it and the aircraft is closer to it than KLO is.
  rt::GpsData g{};
  exclusive([&] { g = nav::PositiState().published; });
  float toHoc = 0, kloToHoc = 0;
  uint16_t brg = 0, unused = 0;
  nav::BearingTenths(g.lat(), g.lon(), hoc.lat, hoc.lon, &toHoc, &brg);
  nav::BearingTenths(klo.lat, klo.lon, hoc.lat, hoc.lon, &kloToHoc, &unused);
  EXPECT_LT(toHoc, kloToHoc - 5.0f);
  EXPECT_NEAR(track.back().track, brg / 10.0, 5.0);
}

// ---------------------------------------------------------------- holds
// A hold at B, its entry chosen by the angle between the aircraft's track on arrival (north) and
// the hold's inbound course. The racetrack is worked out here on the local plane at B: the
// inbound straight of length L ends at B on the inbound course I; the turns are half circles of
// the standard-rate radius r to the hold's side; the outbound straight runs 2r to that side.
// Coordinates: u along the inbound course (B at 0, the far end at -L), v across it, positive on
// the hold's side.
struct HoldCase {
  const char* name;
  uint32_t turnLeft;  // the manager's turn flag: 0 right, 1 left
  int offDegrees;     // the arrival track (north) minus the inbound course
  uint32_t entry;
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class HoldEntryFlight : public GuidanceFlight, public ::testing::WithParamInterface<HoldCase> {};

constexpr double kHoldLegNm = 4.0;

TEST_P(HoldEntryFlight, TheEntryChosenByTheAngleIsFlownIntoTheRacetrack) {
  const HoldCase& hc = GetParam();
  ASSERT_NO_FATAL_FAILURE(flyPlan());
  double inbound = 0;  // true, degrees
  exclusive([&] {
    int16_t var = 0;  // whole degrees, west positive: magnetic = true + var
    db::MagVarAtPosition(b.lat, b.lon, nullptr, 1, &var);
    const int wantTrue = (360 - hc.offDegrees) % 360;
    const int magnetic = ((wantTrue + var) % 360 + 360) % 360;
    ASSERT_GE(fp::FpHoldAtWpt(b, static_cast<uint16_t>(magnetic), static_cast<float>(kHoldLegNm), 0, hc.turnLeft), 0);
    // The course the hold was given, as the plan holds it (true).
    const fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
    for (int i = 0; i < plan.length(); ++i)
      if (plan.leg[i].type() == fp::NL_HM) inbound = (plan.leg[i].course() & 0x7FFF) / 10.0;
  });
  ASSERT_NEAR(inbound, (360 - hc.offDegrees) % 360, 1.0);
  // On the leg to B, 2.5 nm before it.
  map::SimSettings near;
  near.lat = kBLat - 2.5 / 60.0;
  near.lon = kALon;
  bool moved = false;
  exclusive([&] { moved = map::SimCtlSet(near); });
  ASSERT_TRUE(moved);
  fly(13 * 60);  // 75 s to B, the entry, a circuit of 6 minutes

  const double I = inbound * kPi / 180.0, r = kTurnRadiusNm, L = kHoldLegNm;
  const double side = hc.turnLeft ? -1.0 : 1.0;
  // Unit vectors (east, north) along the inbound course and to the hold's side.
  const Xy e{std::sin(I), std::cos(I)}, n{side * std::cos(I), -side * std::sin(I)};
  struct Uv {
    double u, v;
  };
  const auto uv = [&](Xy p) { return Uv{p.x * e.x + p.y * e.y, p.x * n.x + p.y * n.y}; };
  // Distance from the racetrack's outline: from the segment between the two turn centres, less r.
  const auto offTrack = [&](Uv q) {
    const double cu = std::clamp(q.u, -L, 0.0);
    return std::fabs(std::hypot(q.u - cu, q.v - r) - r);
  };

  // The guidance told the executive the entry it chose.
  uint32_t told = fp::HE_NONE;
  for (const auto& st : signals.sent(nav::NAVEXE_SIG_GUIDANCE_STATE, rt::processType(rt::kNavexeProcess))) {
    const fp::SequenceState q = fp::SequenceStateRead(st.payload.data());
    if (q.entryInProgress) told = q.holdEntry;
  }
  EXPECT_EQ(told, hc.entry);

  // The passages of B: within 0.4 nm of it, after having been more than 1.5 nm away.
  std::vector<size_t> atB;
  bool away = true;
  for (size_t i = 0; i < track.size(); ++i) {
    const double dB = std::hypot(track[i].p.x, track[i].p.y);
    if (away && dB < 0.4) {
      atB.push_back(i);
      away = false;
    } else if (dB > 1.5) {
      away = true;
    }
  }
  ASSERT_GE(atB.size(), 3u) << "the aircraft came to B, flew the entry back to B and a circuit of the racetrack";

  // The entry, from the first passage of B to the second. Half way out (u = -L/2) the aircraft is
  // on the outbound straight (direct entry), on the line from B to the point X where the teardrop
  // turn about the far-end centre begins (X at r from that centre, 45 degrees past its abeam), or
  // on the inbound course line itself, flown outbound (parallel entry).
  const double xU = -L + r * std::cos(kPi / 4), xV = r + r * std::sin(kPi / 4);
  const double halfV = hc.entry == fp::HE_DIRECT_3 ? 2 * r : hc.entry == fp::HE_TEARDROP ? xV * (L / 2) / -xU : 0.0;
  double vHalf = 99, uFar = 0;
  bool halfSeen = false;
  for (size_t i = atB[0]; i < atB[1]; ++i) {
    const Uv q = uv(track[i].p);
    uFar = std::min(uFar, q.u);
    if (!halfSeen && q.u < -L / 2) {
      halfSeen = true;
      vHalf = q.v;
    }
  }
  EXPECT_NEAR(vHalf, halfV, 0.15) << "across the inbound course half way out";
  // Every entry turns back about the far-end centre (-L, r): out to its apex at u = -L - r.
  EXPECT_NEAR(uFar, -L - r, 0.15);
  // It ends on the inbound course: the last half minute before B.
  for (size_t i = atB[1] - 150; i < atB[1]; ++i) EXPECT_LT(std::fabs(uv(track[i].p).v), 0.1) << i;
  // Then a whole circuit on the racetrack.
  double worst = 0;
  float maxBank = 0;
  for (size_t i = atB[1]; i < atB[2]; ++i) worst = std::max(worst, offTrack(uv(track[i].p)));
  for (const Sample& q : track) maxBank = std::max(maxBank, std::fabs(q.bank));
  EXPECT_LT(worst, 0.1);
  EXPECT_LE(maxBank, 25.0f);
  // Holding goes on: the hold leg stays the active leg.
  EXPECT_EQ(track.back().activeLeg, track[atB[1]].activeLeg);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, HoldEntryFlight,
    ::testing::Values(HoldCase{"RightHold30DegreesOffIsDirect", 0, 30, fp::HE_DIRECT_3},
                      HoldCase{"RightHold150DegreesOffIsTeardrop", 0, 150, fp::HE_TEARDROP},
                      HoldCase{"LeftHold120DegreesOffIsParallel", 1, 120, fp::HE_PARALLEL}),
    [](const ::testing::TestParamInfo<HoldCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- a climb
// Zurich's departure VEBI3K from runway 28 begins with a course-to-altitude leg: 268 degrees
// magnetic to 2000 ft. The aircraft starts at the leg's start at 1500 ft and climbs at the
// simulator's rate, 100 ft for every 3600th of its speed a second (1000 ft a minute at 120 kt):
// it reaches 2000 ft after 30 s, 1.0 nm along the course, and the leg is sequenced there.
TEST_F(GuidanceFlight, ACourseToAltitudeLegIsSequencedWhereTheClimbReachesTheAltitude) {
  int caLeg = -1;
  int32_t startLat = 0, startLon = 0;
  double courseTrue = 0;
  db::WptRec next;
  exclusive([&] {
    fp::FpClearMod();
    ASSERT_TRUE(testsupport::BuildPlan(fp::FP_MOD, "LSZH", {}, "LSZB"));
    db::ProcRef ref;
    ref.kind = db::PROC_DEPARTURE;
    ref.airportKey = testsupport::FindWaypoint("LSZH").key;
    std::strcpy(ref.procName, "VEBI3K");
    std::strcpy(ref.runway, "RW28");
    db::ProcData pd;
    ASSERT_TRUE(db::FindSelectProc(ref, &pd));
    ASSERT_EQ(fp::FpLoadDepLegs(nullptr, pd), 1);
    ASSERT_LT(fp::InsertDeparture(fp::FP_MOD), fp::kUiLegs);
    fp::FpExecMod();
  });
  run(1000);
  exclusive([&] {
    const fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
    for (int i = 0; i < plan.length() && caLeg < 0; ++i)
      if (plan.leg[i].type() == fp::NL_CA) caLeg = i;
    ASSERT_GE(caLeg, 0);
    ASSERT_LT(caLeg + 1, plan.length());
    const fp::NavLeg& ca = plan.leg[caLeg];
    startLat = ca.from().lat;
    startLon = ca.from().lon;
    next = plan.leg[caLeg + 1].to();
    // 268 magnetic made true with the variation of the magnetic model there (west positive).
    int16_t var = 0;
    db::MagVarAtPosition(startLat, startLon, nullptr, 1, &var);
    courseTrue = 268.0 - var;
  });
  ASSERT_FALSE(HasFatalFailure());
  // At the leg's start at 1500 ft, flown by hand for a moment; then automatic, up to 5000 ft.
  map::SimSettings s;
  s.lat = degrees(startLat);
  s.lon = degrees(startLon);
  s.track = courseTrue;
  s.speed = 120.0;
  s.altitude = 1500.0;
  s.autoTrack = 0;
  bool set = false;
  exclusive([&] { set = map::SimCtlSet(s); });
  ASSERT_TRUE(set);
  run(1000);
  signals.clear();
  map::SimSettings climb;
  climb.altitude = 5000.0;
  climb.autoTrack = 1;
  exclusive([&] { set = map::SimCtlSet(climb); });
  ASSERT_TRUE(set);
  fly(90);

  // East and north of the leg's start, nm.
  const double lat0 = degrees(startLat), lon0 = degrees(startLon);
  const auto fromStart = [&](const Sample& q) {
    const double lat = kBLat + q.p.y / 60.0, lon = kALon + q.p.x / (60.0 * std::cos(kBLat * kPi / 180.0));
    return Xy{(lon - lon0) * 60.0 * std::cos(lat0 * kPi / 180.0), (lat - lat0) * 60.0};
  };
  const double c = courseTrue * kPi / 180.0;
  std::vector<uint64_t> at;
  for (const auto& r : signals.sent(nav::NAVEXE_SIG_LEG_SEQUENCE, rt::processType(rt::kNavexeProcess)))
    if (fp::SequenceStateRead(r.payload.data()).leg == caLeg) at.push_back(r.timeMs);
  ASSERT_EQ(at.size(), 1u) << "the climb leg is sequenced once";
  const Sample* reached = nullptr;
  for (const Sample& q : track) {
    if (q.t > at[0]) break;
    reached = &q;
    // On the course while climbing: no cross-track, the track the leg's course.
    const Xy p = fromStart(q);
    EXPECT_LT(std::fabs(p.x * std::cos(c) - p.y * std::sin(c)), 0.05);
    if (q.t > track.front().t + 5000) {
      EXPECT_NEAR(q.track, courseTrue, 1.0);
    }
  }
  ASSERT_NE(reached, nullptr);
  // Sequenced on the cycle that reached 2000 ft (a cycle climbs 3.3 ft), 1.0 nm along the course.
  EXPECT_GE(reached->altitude, 2000.0f);
  EXPECT_LT(reached->altitude, 2000.0f + 7.0f);
  const Xy p = fromStart(*reached);
  EXPECT_NEAR(p.x * std::sin(c) + p.y * std::cos(c), 1.0, 0.05);
  EXPECT_GT(track.front().altitude, 1490.0f);
  EXPECT_LT(track.front().altitude, 1510.0f);
  // The next leg flies direct to its fix: at the end the track points at it.
  EXPECT_EQ(track.back().activeLeg, caLeg + 1);
  const Xy end = fromStart(track.back());
  const double toNextX = (degrees(next.lon) - lon0) * 60.0 * std::cos(lat0 * kPi / 180.0) - end.x,
               toNextY = (degrees(next.lat) - lat0) * 60.0 - end.y;
  double bearing = std::atan2(toNextX, toNextY) * 180.0 / kPi;
  if (bearing < 0) bearing += 360.0;
  EXPECT_NEAR(track.back().track, bearing, 2.0);
}

// ---------------------------------------------------------------- vectors to final
// Zurich's RNAV (GPS) 14 loaded through "Vectors" and executed; the aircraft on the extended
// centre line 15 nm out on 138 true; vectors to final. The final approach fix's leg has no fixed
// point before it, yet it and the vectors leg carry the final approach course (the great circle
// from the fix to the next fix of the final, worked out here), and the aircraft stays on the
// centre line for 2.5 minutes.
TEST_F(GuidanceFlight, VectorsToFinalAfterAVectorsTransitionFliesTheFinalApproachCourse) {
  db::WptRec faf, next;
  exclusive([&] {
    fp::FpClearMod();
    ASSERT_TRUE(testsupport::BuildPlan(fp::FP_MOD, "LSGG", {}, "LSZH"));
    db::ProcRef ref;
    ref.kind = db::PROC_APPROACH;
    ref.airportKey = fptest::wpt("LSZH", db::WPT_AIRPORT).key;
    bool found = false;
    for (uint8_t filter : {db::APPR_ALL, db::APPR_ILS, db::APPR_LOC, db::APPR_VOR, db::APPR_NDB}) {
      const uint8_t count = db::ProcGetApprs(ref.airportKey, filter, 0, nullptr, nullptr);
      for (uint8_t i = 0; i < count; ++i) {
        const db::ProcListEntry& e = db::ProcEntry(db::PL_APPR, i);
        if (std::strcmp(e.apprName, "RNAV(GPS) 14") == 0 && !found) {
          found = true;
          std::memcpy(ref.procName, e.procName, 4);
          ref.navaidFilter = filter;
        }
      }
    }
    ASSERT_TRUE(found);
    std::strcpy(ref.transName, "Vectors");
    db::ProcData pd;
    ASSERT_TRUE(db::FindSelectProc(ref, &pd));
    ASSERT_EQ(fp::FpLoadApprLegs(nullptr, pd), 1);
    ASSERT_NE(fp::InsertApproach(fp::FP_MOD), fp::kNoLeg);
    fp::FpExecMod();
  });
  ASSERT_FALSE(HasFatalFailure());
  run(1000);
  exclusive([&] {
    const fp::NavPlan& p = fp::FpSlot(fp::FP_ACT).nav();
    ASSERT_GE(p.fawpLeg(), 1);
    faf = p.leg[p.fawpLeg()].to();
    next = p.leg[p.fawpLeg() + 1].to();
  });
  ASSERT_FALSE(HasFatalFailure());
  const double k = kPi / 2147483648.0;
  const double f1 = faf.lat * k, l1 = faf.lon * k, f2 = next.lat * k, l2 = next.lon * k;
  double course = std::atan2(std::sin(l2 - l1) * std::cos(f2),
                             std::cos(f1) * std::sin(f2) - std::sin(f1) * std::cos(f2) * std::cos(l2 - l1)) *
                  180.0 / kPi;
  if (course < 0) course += 360.0;
  // 15 nm before the fix on the centre line (local plane at the fix).
  const double c = course * kPi / 180.0, fLat = degrees(faf.lat), fLon = degrees(faf.lon);
  const double cosLat = std::cos(fLat * kPi / 180.0);
  map::SimSettings s;
  s.lat = fLat - 15.0 * std::cos(c) / 60.0;
  s.lon = fLon - 15.0 * std::sin(c) / (60.0 * cosLat);
  s.track = course;
  s.speed = 120.0;
  s.altitude = 5000.0;
  s.autoTrack = 1;
  bool set = false;
  exclusive([&] { set = map::SimCtlSet(s); });
  ASSERT_TRUE(set);
  run(1000);
  int result = -1;
  exclusive([&] { result = fp::FpVectorsToFinal(); });
  ASSERT_EQ(result, fp::UI_DIRECT);
  fly(150);
  // The guidance's leg (the vectors leg to the fix) and the executive's plan row of the fix.
  const auto trueOf = [](const fp::NavLeg& l) {
    uint16_t t = 0;
    nav::GetLegCourse(l, &t);
    return t / 10.0;
  };
  exclusive([&] {
    EXPECT_NEAR(trueOf(nav::NavguiState().leg.active), course, 0.5);
    const fp::NavPlan& p = nav::NavexeState().plan;
    EXPECT_NEAR(trueOf(p.leg[p.fawpLeg()]), course, 0.5) << "the fix's own leg in the executive";
    const fp::NavPlan& rows = fp::FpSlot(fp::FP_ACT).nav();
    EXPECT_NEAR(trueOf(rows.leg[rows.fawpLeg()]), course, 0.5) << "the fix's own leg in the plan the rows show";
  });
  double worst = 0;
  for (const Sample& q : track) {
    const double lat = kBLat + q.p.y / 60.0, lon = kALon + q.p.x / (60.0 * std::cos(kBLat * kPi / 180.0));
    const double e = (lon - fLon) * 60.0 * cosLat, n = (lat - fLat) * 60.0;
    worst = std::max(worst, std::fabs(e * std::cos(c) - n * std::sin(c)));
  }
  EXPECT_LT(worst, 0.1) << "on the centre line";
  EXPECT_NEAR(track.back().track, course, 2.0);
}

// ---------------------------------------------------------------- OBS
// OBS to B while the leg to B is flown: the OBS course is the nav receiver's OBS, and with no
// receiver in the unit it stays at 000 magnetic. The aircraft flies the course line through B,
// passes B and flies on along it (from the fix); the leg is never sequenced.
TEST_F(GuidanceFlight, AnObsLegIsFlownThroughItsFixAndOnBeyondIt) {
  ASSERT_NO_FATAL_FAILURE(flyPlan());
  fly(30);
  int result = -1;
  double course = 0;  // true, degrees
  exclusive([&] {
    signals.clear();
    result = fp::FpObsWpt(b);
    int16_t var = 0;
    db::MagVarAtPosition(b.lat, b.lon, nullptr, 1, &var);
    course = -var;
  });
  ASSERT_GE(result, 0);
  track.clear();
  fly(4 * 60);  // 2.5 minutes to B, then 1.5 on

  const double c = course * kPi / 180.0;
  const auto across = [&](Xy p) { return p.x * std::cos(c) - p.y * std::sin(c); };
  const auto along = [&](Xy p) { return p.x * std::sin(c) + p.y * std::cos(c); };
  double closest = 1e9;
  for (const Sample& q : track) {
    closest = std::min(closest, std::hypot(q.p.x, q.p.y));
    if (q.t < track.front().t + 60'000) continue;  // joining the course line from the leg to B
    EXPECT_LT(std::fabs(across(q.p)), 0.05) << along(q.p);
    EXPECT_NEAR(q.track, course < 0 ? course + 360 : course, 1.0) << along(q.p);
    EXPECT_EQ(q.activeLeg, track.front().activeLeg);
  }
  EXPECT_LT(closest, 0.1) << "through B";
  EXPECT_GT(along(track.back().p), 2.5) << "and on beyond it";
  // The executive holds sequencing in its OBS mode and tells the CDI; guidance flags the OBS leg.
  EXPECT_EQ(nav::NavexeState().seqMode, nav::SEQ_OBS);
  const auto suspends = signals.sent(rt::CDI_SIG_SUSPEND, rt::processType(rt::kCdiProcess));
  ASSERT_FALSE(suspends.empty());
  EXPECT_EQ(rt::rdU32(suspends.back().payload.data(), 0), nav::SEQ_OBS);
  EXPECT_EQ(nav::NavguiState().guidance.u32(nav::GuidanceData::kObsLeg), 1u);
  EXPECT_TRUE(signals.sent(nav::NAVEXE_SIG_LEG_SEQUENCE, rt::processType(rt::kNavexeProcess)).empty());
}

// OBS with the NAV radio's OBS: published valid at 123 degrees, the desired track is 123 magnetic
// (true = 123 - the westerly variation), the executive's leg takes the course and the guidance
// tells it in its state signal. The OBS made invalid: "No valid OBS" is raised and the course is
// frozen at 123 (not the radio's new 130). Valid again at 130: the message goes and 130 is flown.
TEST_F(GuidanceFlight, TheObsCourseComesFromTheNavRadioAndFreezesWhileItIsInvalid) {
  ASSERT_NO_FATAL_FAILURE(flyPlan());
  fly(10);
  int16_t var = 0;
  int result = -1;
  exclusive([&] {
    radio::NavSentenceParse("22V123", 6);
    signals.clear();
    result = fp::FpObsWpt(b);
    db::MagVarAtPosition(b.lat, b.lon, nullptr, 1, &var);
  });
  ASSERT_GE(result, 0);
  fly(10);
  const auto dtkNow = [&] {
    uint16_t dtk = 0;
    exclusive([&] { dtk = nav::NavguiState().guidance.u16(nav::GuidanceData::kDtk); });
    return dtk;
  };
  const auto trueOf = [&](int magDeg) { return ((magDeg - var) * 10 + 3600) % 3600; };
  const auto msg57 = [&] {
    std::vector<uint8_t> actions;
    for (const auto& m : signals.sent(rt::MSG_SIG_POST))
      if (m.payload[0] == 57) actions.push_back(m.payload[2]);
    return actions;
  };
  EXPECT_NEAR(dtkNow(), trueOf(123), 1);
  int16_t leg = -1;
  uint16_t legCourse = 0;
  exclusive([&] {
    leg = nav::NavexeState().plan.activeLeg();
    legCourse = nav::NavexeState().plan.leg[leg].course() & 0x7FFF;
  });
  EXPECT_EQ(legCourse, 1230);
  bool told = false;
  for (const auto& st : signals.sent(nav::NAVEXE_SIG_GUIDANCE_STATE, rt::processType(rt::kNavexeProcess)))
    told = told || fp::SequenceStateRead(st.payload.data()).obsCourse == 1230;
  EXPECT_TRUE(told) << "the state signal carries the OBS course";
  EXPECT_TRUE(msg57().empty());

  exclusive([&] { radio::NavSentenceParse("22N130", 6); });
  fly(5);
  EXPECT_NEAR(dtkNow(), trueOf(123), 1) << "frozen";
  EXPECT_EQ(msg57(), (std::vector<uint8_t>{1}));

  exclusive([&] { radio::NavSentenceParse("22V130", 6); });
  fly(5);
  EXPECT_NEAR(dtkNow(), trueOf(130), 1);
  EXPECT_EQ(msg57(), (std::vector<uint8_t>{1, 0}));
  // The aircraft turns to join the course: its track heads into the 45-degree intercept.
  fly(60);
  const double expected = trueOf(130) / 10.0;
  EXPECT_LT(std::fabs(std::remainder(track.back().track - expected, 360.0)), 50.0) << track.back().track;
}

// ---------------------------------------------------------------- flight phase and CDI scale
// A plan due north over 120 nm: P0 at 46.0 N 7.5 E, P1 60 nm on, P2 60 nm further. Near the
// origin the flight is terminal (CDI full scale 1.0 nm); from 30 nm out, with the destination
// farther than 31 nm, it is en route, and the full scale ramps up to 2.0 nm by the distance
// flown in a cycle: 120 kt / 18000 = 0.00667 nm, 150 cycles. Below 5 kt the flight ends on the
// 30th flight-phase update (one cycle in five), back to terminal.
TEST_F(GuidanceFlight, TheCdiFullScaleFollowsTheFlightPhaseAndTheFlightEndsBelowFiveKnots) {
  constexpr double kP0Lat = 46.0;
  exclusive([&] {
    ASSERT_TRUE(testsupport::MakeUserActivePlan({{"#ENR0 ", kP0Lat, kALon}, {"#ENR1 ", 47.0, kALon}, {"#ENR2 ", 48.0, kALon}}));
  });
  run(1000);  // the plan restarted at its origin
  // On the first leg 28 nm out, at 120 kt.
  map::SimSettings s;
  s.lat = kP0Lat + 28.0 / 60.0;
  s.lon = kALon;
  s.track = 0.0;
  s.speed = 120.0;
  s.altitude = 5000.0;
  s.autoTrack = 1;
  bool set = false;
  exclusive([&] { set = map::SimCtlSet(s); });
  ASSERT_TRUE(set);
  signals.clear();
  fly(120);

  struct Drive {
    uint64_t t;
    uint32_t x100, ramping;
    uint8_t mode;
  };
  const auto drives = [&] {
    std::vector<Drive> out;
    for (const auto& d : signals.sent(rt::CDI_SIG_DRIVE, rt::processType(rt::kCdiProcess)))
      out.push_back({d.timeMs, rt::rdU32(d.payload.data(), 4), rt::rdU32(d.payload.data(), 35), d.payload[20]});
    return out;
  };
  std::vector<Drive> cdi = drives();
  size_t enroute = 0;
  for (size_t i = 1; i < cdi.size() && !enroute; ++i)
    if (cdi[i - 1].mode == nav::FM_TERMINAL && cdi[i].mode == nav::FM_ENROUTE) enroute = i;
  ASSERT_GT(enroute, 0u) << "the flight became en route";
  // Terminal before, at 1.0 nm full scale; en route from 30 nm out (within a five-cycle update).
  EXPECT_EQ(cdi[enroute - 1].x100, 100u);
  const double out = (kBLat + positionAt(cdi[enroute].t).y / 60.0 - kP0Lat) * 60.0;
  EXPECT_GE(out, 30.0 - 0.02);
  EXPECT_LT(out, 30.0 + 5 * 0.2 * 120.0 / 3600.0 + 0.2);
  // The ramp: every cycle up by 120/18000 nm until 2.0 nm.
  size_t k = 0;
  for (; enroute + k < cdi.size() && cdi[enroute + k].ramping; ++k) {
    const double expected = (1.0 + (k + 1) * 120.0 / 18000.0) * 100.0;
    EXPECT_NEAR(cdi[enroute + k].x100, std::min(expected, 200.0), 1.0) << k;
  }
  EXPECT_NEAR(static_cast<double>(k), 150.0, 1.0) << "cycles of the ramp";
  ASSERT_LT(enroute + k, cdi.size());
  EXPECT_EQ(cdi[enroute + k].x100, 200u);
  EXPECT_EQ(cdi.back().x100, 200u);
  EXPECT_EQ(cdi.back().mode, nav::FM_ENROUTE);

  // Slowed down to 4 kt: the fix of the first slow cycle, then the 30th flight-phase update after
  // it ends the flight (145 to 149 cycles later, by where the updates fall).
  map::SimSettings slow;
  slow.speed = 4.0;
  exclusive([&] { set = map::SimCtlSet(slow); });
  ASSERT_TRUE(set);
  track.clear();
  signals.clear();
  fly(40);
  uint64_t firstSlow = 0;
  for (const Sample& q : track)
    if (q.groundSpeed < 5.0f) {
      firstSlow = q.t;
      break;
    }
  ASSERT_NE(firstSlow, 0u);
  cdi = drives();
  size_t first = 0, ended = 0;
  for (size_t i = 0; i < cdi.size(); ++i) {
    if (cdi[i].t <= firstSlow) first = i;  // the drive of the cycle whose fix was the first slow one
    if (!ended && cdi[i].mode == nav::FM_TERMINAL) ended = i;
  }
  ASSERT_GT(ended, first) << "the flight ended";
  EXPECT_GE(ended - first, 145u);
  EXPECT_LE(ended - first, 149u);
}

// ---------------------------------------------------------------- a discontinuity
// A -> B -> C, a discontinuity, then D: the leg to C has no turn after it (nothing to turn onto),
// so it ends at C, whatever the turn at B before it left behind. The discontinuity becomes
// active and the executive holds sequencing in its discontinuity mode; guidance has no roll
// steering to give, so the simulated aircraft flies the track of the controls again (north).
TEST_F(GuidanceFlight, TheLegBeforeADiscontinuityEndsAtItsFix) {
  signals.clear();
  exclusive([&] {
    a = testsupport::MakeUserWaypoint("#WPTA ", kALat, kALon);
    b = testsupport::MakeUserWaypoint("#WPTB ", kBLat, kALon);
    c = testsupport::MakeUserWaypoint("#WPTC ", kBLat, cLon());
    const db::WptRec dFix = testsupport::MakeUserWaypoint("#WPTD ", kBLat + 0.2, cLon());
    fp::FpClearMod();
    ASSERT_NE(fp::SetOrigin(fp::FP_MOD, a), fp::kNoLeg);
    ASSERT_NE(fp::SetDestination(fp::FP_MOD, dFix), fp::kNoLeg);
    const uint8_t bLeg = fp::InsertWaypoint(fp::FP_MOD, fp::UI_ORIGIN, b);
    ASSERT_LT(bLeg, fp::kUiLegs);
    const uint8_t cLeg = fp::InsertWaypoint(fp::FP_MOD, bLeg, c);
    ASSERT_LT(cLeg, fp::kUiLegs);
    fp::FlightSlot& mod = fp::FpSlot(fp::FP_MOD);
    ASSERT_NE(fp::FpInsertDisco(&mod, cLeg), fp::kNoLeg);
    fp::FpRebuild(&mod);
    fp::FpExecMod();
    const fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
    ASSERT_EQ(plan.length(), 5);
    ASSERT_EQ(plan.leg[3].type(), fp::NL_DSC);
  });
  run(1000);
  map::SimSettings s;
  s.track = 0.0;
  s.speed = 120.0;
  s.altitude = 3000.0;
  s.autoTrack = 1;
  bool set = false;
  exclusive([&] { set = map::SimCtlSet(s); });
  ASSERT_TRUE(set);
  fly(8 * 60);  // C after 6 minutes, then 2 minutes on

  uint64_t atC = 0;
  for (const auto& r : signals.sent(nav::NAVEXE_SIG_LEG_SEQUENCE, rt::processType(rt::kNavexeProcess)))
    if (fp::SequenceStateRead(r.payload.data()).leg == 2) atC = r.timeMs;
  ASSERT_NE(atC, 0u) << "the leg to C was sequenced";
  const Xy seq = positionAt(atC);
  EXPECT_NEAR(seq.x, kLegNm, 0.05) << "abeam C";
  EXPECT_EQ(track.back().activeLeg, 3);
  EXPECT_EQ(nav::NavexeState().seqMode, nav::SEQ_DISCO);
  EXPECT_EQ(nav::NavguiState().guidance.u32(nav::GuidanceData::kSteeringTrackValid), 0u);
  EXPECT_EQ(nav::NavguiState().guidance.f32(nav::GuidanceData::kRollCommand), 0.0f);
  for (const Sample& q : track) {
    if (q.t < atC && q.p.x > 1.5) {  // on the leg to C, past the turn at B
      EXPECT_LT(std::fabs(q.p.y), 0.05) << q.p.x;
      EXPECT_NEAR(q.track, 90.0f, 1.0f) << q.p.x;
    } else if (q.t > atC + 1000) {  // north from C
      EXPECT_NEAR(q.p.x, seq.x, 0.05) << q.p.y;
      EXPECT_LT(std::fabs(q.track - (q.track > 180 ? 360.0f : 0.0f)), 1.0f) << q.p.y;
    }
  }
  EXPECT_GT(track.back().p.y, 3.5);
}

// A plan whose first fix lies just behind the aircraft at the origin: LSZH, KLO 0.4 nm south-west
// of the airport, then WIL 29 nm on. Executed with the aircraft at the origin heading north (the
// simulator puts it there), it turns back to KLO at once (a standard-rate turn, radius 0.64 nm at
// 120 kt), comes by KLO within the bank-limited bound of the turn there (the corner cut at that
// radius, the roll-in to 24 degrees at 3 degrees a second and a second's flight, and the
// position's resolution) before the leg to WIL begins, and then flies to WIL; placed at KLO
// itself, it goes on to WIL at once. Neither start sends the aircraft further north than its
// turn takes it, nor round in circles.
TEST_F(GuidanceFlight, APlanIsFlownFromThePresentPositionWhenItsFirstFixIsBehind) {
  db::WptRec lszh, klo, wil;
  exclusive([&] {
    lszh = fptest::wpt("LSZH", db::WPT_AIRPORT);
    klo = fptest::wpt("KLO", db::WPT_VOR);
    wil = fptest::wpt("WIL", db::WPT_VOR);
  });
  ASSERT_NE(klo.key, 0u);
  ASSERT_NE(wil.key, 0u);
  // North and east of LSZH in nautical miles.
  const auto nm = [&](const rt::GpsData& g) {
    return Xy{(degrees(g.lon()) - degrees(lszh.lon)) * 60.0 * std::cos(degrees(lszh.lat) * kPi / 180.0),
              (degrees(g.lat()) - degrees(lszh.lat)) * 60.0};
  };
  for (const bool atKlo : {false, true}) {
    SCOPED_TRACE(atKlo ? "placed at KLO" : "at the origin");
    if (atKlo) {
      power(100'000);  // a new flight
      fw->postKeyByte(ui::KEY_CLR);
      run(20'000);
      testsupport::AcknowledgeNotCurrent(*fw);
    }
    exclusive([&] { ASSERT_TRUE(testsupport::MakeActivePlan("LSZH", {"KLO", "WIL"}, "LSGG")); });
    // The map page puts the aircraft at the origin and restarts the plans half a second later:
    // placed at KLO in between, the aircraft is at the first fix when the plan starts.
    run(atKlo ? 200 : 1000);
    map::SimSettings s;
    if (atKlo) {
      s.lat = degrees(klo.lat);
      s.lon = degrees(klo.lon);
    }
    s.track = 0.0;
    s.speed = 120.0;
    s.altitude = 3000.0;
    s.autoTrack = 1;
    bool set = false;
    exclusive([&] { set = map::SimCtlSet(s); });
    ASSERT_TRUE(set);
    double north = -99, nearestKlo = 1e9;
    uint64_t onToWil = 0;
    const testsupport::GeoPoint kloAt{degrees(klo.lat), degrees(klo.lon)}, wilAt{degrees(wil.lat), degrees(wil.lon)},
        lszhAt{degrees(lszh.lat), degrees(lszh.lon)};
    const double turnAtKlo = std::fabs(std::remainder(
        testsupport::CourseTo(kloAt, wilAt) - (testsupport::CourseTo(kloAt, lszhAt) + 180.0), 360.0));
    const double bound = 0.637 * (1.0 / std::cos(turnAtKlo / 2 * kPi / 180.0) - 1.0) + 120.0 / 3600.0 * (8.0 + 1.0) + 0.05;
    for (int i = 0; i < 240; ++i) {  // four minutes, a sample every second
      run(1'000);
      rt::GpsData g{};
      int16_t leg = -1;
      exclusive([&] {
        g = nav::PositiState().published;
        leg = nav::NavexeState().plan.activeLeg();
      });
      north = std::max(north, nm(g).y);
      if (onToWil == 0)
        nearestKlo = std::min(nearestKlo, testsupport::NmApart({degrees(g.lat()), degrees(g.lon())}, kloAt));
      if (leg == 2 && onToWil == 0) onToWil = i + 1;
    }
    // The turn: at most its diameter north of the start (KLO lies 0.38 nm south of LSZH).
    EXPECT_LT(north, atKlo ? 1.0 : 1.4);
    ASSERT_NE(onToWil, 0u) << "KLO was sequenced";
    EXPECT_LE(onToWil, 90u);
    EXPECT_LT(nearestKlo, bound) << "KLO sequenced before the aircraft came by it";
    // Four minutes at 120 kt: on the way to WIL, on its course (about 237 true from KLO); from the
    // origin the turn back round to KLO and onto the course costs half of it.
    rt::GpsData g{};
    exclusive([&] { g = nav::PositiState().published; });
    float toWil = 0, kloToWil = 0;
    uint16_t brg = 0, unused = 0;
    nav::BearingTenths(g.lat(), g.lon(), wil.lat, wil.lon, &toWil, &brg);
    nav::BearingTenths(klo.lat, klo.lon, wil.lat, wil.lon, &kloToWil, &unused);
    EXPECT_LT(toWil, kloToWil - (atKlo ? 4.0f : 2.0f));
    EXPECT_NEAR(nav::PositiState().published.trueTrack() / 10.0, brg / 10.0, 5.0);
  }
}


// After the arrival at C (B -> C flown by hand from 2 nm before C, eastbound at 120 kt), the pilot
// activates a library plan X -> C, X 4 nm from C on a course of 110 degrees (within reach of its
// origin, so its leg to C is active at once). It is a new route: the aircraft turns back, flies to
// C and arrives there once more; the arrival before does not stand for it.
TEST_F(GuidanceFlight, AnotherPlanToTheFixJustArrivedAtIsFlownAndArrivedAt) {
  exclusive([&] {
    std::vector<db::WptRec> w;
    ASSERT_TRUE(testsupport::MakeUserActivePlan(
        {{"#WPTA ", kALat, kALon}, {"#WPTB ", kBLat, kALon}, {"#WPTC ", kBLat, cLon()}}, &w));
    c = w[2];
  });
  run(1000);
  const testsupport::GeoPoint cAt{degrees(c.lat), degrees(c.lon)};
  int leg = -1;
  exclusive([&] { leg = testsupport::ActivateLegTo(c); });
  ASSERT_GE(leg, 0);
  const testsupport::GeoPoint start = testsupport::PointAlong(cAt, 270.0, 2.0);
  map::SimSettings s;
  s.lat = start.lat;
  s.lon = start.lon;
  s.track = testsupport::CourseTo(start, cAt);
  s.speed = 120.0;
  s.altitude = 3000.0;
  s.autoTrack = 1;
  bool set = false;
  exclusive([&] { set = map::SimCtlSet(s); });
  ASSERT_TRUE(set);
  // Every second: the arrivals (the guidance's arrival raised), the nearest to C and the distance
  // from C as each arrival is raised.
  struct Seen {
    int arrivals = 0;
    double nearest = 1e9, atArrival = 1e9;
  };
  uint32_t was = 0;
  const auto watch = [&](int seconds, bool untilArrival) {
    Seen o;
    for (int i = 0; i < seconds && !(untilArrival && o.arrivals > 0); ++i) {
      run(1000);
      rt::GpsData g{};
      uint32_t arrived = 0;
      exclusive([&] {
        g = nav::PositiState().published;
        arrived = nav::NavguiState().arrived;
      });
      const double d = testsupport::NmApart({degrees(g.lat()), degrees(g.lon())}, cAt);
      o.nearest = std::min(o.nearest, d);
      if (arrived && !was) {
        ++o.arrivals;
        o.atArrival = d;
      }
      was = arrived;
    }
    return o;
  };
  ASSERT_EQ(watch(120, true).arrivals, 1) << "C arrived at";
  watch(20, false);

  const testsupport::GeoPoint xAt = testsupport::PointAlong(cAt, 110.0, 4.0);
  fp::FlightId id = fp::FP_NONE;
  exclusive([&] {
    const db::WptRec x = testsupport::MakeUserWaypoint("#WPTX ", xAt.lat, xAt.lon);
    ASSERT_NE(x.key, 0u);
    id = fp::FpLibAlloc();
    ASSERT_TRUE(fp::FpIsLibId(id));
    ASSERT_NE(fp::SetOrigin(id, x), fp::kNoLeg);
    ASSERT_NE(fp::SetDestination(id, c), fp::kNoLeg);
    fp::FpSaveLib(id);
    fp::FpActivateLib(id);
  });
  run(1000);
  db::WptRec to{};
  exclusive([&] {
    const fp::NavPlan& p = nav::NavexeState().plan;
    if (p.activeLeg() >= 0) to = p.leg[p.activeLeg()].to();
  });
  ASSERT_EQ(to.lat, c.lat) << "the new plan's leg to C is active";
  ASSERT_EQ(to.lon, c.lon);
  const Seen again = watch(300, false);
  EXPECT_EQ(again.arrivals, 1);
  EXPECT_LT(again.nearest, kTurnRadiusNm) << "flown to C";
  EXPECT_LT(again.atArrival, kTurnRadiusNm);
}

}  // namespace
