// The guidance loop in the whole unit on the virtual clock: the simulated aircraft in automatic
// track mode flies the Active plan through the position process, guidance and the executive.
// The plan is made of user waypoints placed so that the geometry is known: A, then B 6 nm north
// of A, then C 6 nm east of B (a right turn of 90 degrees at B). Positions are checked on the
// local tangent plane at B (east and north in nautical miles, 1 nm = 1852 m), against the
// fly-by path of a standard-rate turn (3 degrees a second: radius 120 kt x 120 s / 2 pi).
#include <gtest/gtest.h>

#include "../flightplan/fp_test_plans.h"
#include "support/plan_builder.h"
#include "support/signal_recorder.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/firmware.h"
#include "database/db.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "map/sim_ctl.h"
#include "navigation/lateral_guidance.h"
#include "navigation/p_navexe.h"
#include "navigation/p_navgui.h"
#include "navigation/p_positi.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kNavexeType = 23, kNavguiType = 24, kCdiType = 9;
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
    if (!valid) GTEST_SKIP() << "the sample database has not been built";
    fw->postKeyByte(75);  // CLR: past the database page to the map
    run(20'000);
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
                         nav::NavexeState().plan.activeLeg()});
      });
    }
  }
  Xy positionAt(uint64_t t) const {
    for (const Sample& s : track)
      if (s.t >= t) return s.p;
    return track.back().p;
  }
  void suspKey() {
    exclusive([&] { rt::g2s_create_output(nav::NAVEXE_SIG_KEY, 0x030000, nav::kNavExecProcId); });
  }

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
  const auto requests = signals.sent(nav::NAVEXE_SIG_LEG_SEQUENCE, kNavexeType);
  std::vector<int16_t> legs;
  for (const auto& r : requests) legs.push_back(fp::SequenceStateRead(r.payload.data()).leg);
  legs.erase(std::unique(legs.begin(), legs.end()), legs.end());
  ASSERT_EQ(legs, (std::vector<int16_t>{0, 1}));
  const auto plans = signals.sent(nav::NAVEXE_SIG_ACTIVE_PLAN, kNavguiType);
  // Leg 1 is handed over whole (216) or as the active leg of a leg pair (217).
  const auto pairs = signals.sent(nav::NAVEXE_SIG_LEG_PAIR, kNavguiType);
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
  const auto drives = signals.sent(nav::NAVEXE_SIG_CDI_DRIVE, kCdiType);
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
  const auto notices = signals.sent(nav::NAVEXE_SIG_SUSPEND, kCdiType);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(rt::rdU32(notices.back().payload.data(), 0), nav::SEQ_SUSP);
  // Resumed: B is sequenced and the aircraft turns towards C.
  suspKey();
  fly(60);
  EXPECT_EQ(track.back().activeLeg, 2);
  EXPECT_GT(track.back().track, 45.0f);
  EXPECT_LT(track.back().track, 180.0f);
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
// initial fix must reach an executive that serves it. The first leg (LSZH to KLO, 0.4 nm) is
// shorter than a turn's radius, so the aircraft circles once before it is sequenced on to HOC.
TEST_F(GuidanceFlight, AStoredPlanIsFlownFromItsInitialFixAfterARestart) {
  db::WptRec klo, hoc;
  exclusive([&] {
    klo = fptest::wpt("KLO", db::WPT_VOR);
    hoc = fptest::wpt("HOC", db::WPT_VOR);
    ASSERT_TRUE(testsupport::MakeActivePlan("LSZH", {"KLO", "HOC"}, "LSGG"));  // saved with leg 0 active
  });
  power(100'000);  // the stored plan is the Active plan again long before start-up is done
  int16_t stored = -1;
  exclusive([&] { stored = nav::NavguiState().seq.leg; });
  ASSERT_EQ(stored, 0) << "the guidance has the stored plan at its initial fix";
  fw->postKeyByte(75);
  run(20'000);
  map::SimSettings s;
  s.autoTrack = 1;
  bool set = false;
  exclusive([&] { set = map::SimCtlSet(s); });
  ASSERT_TRUE(set);
  fly(5 * 60);
  const auto requests = signals.sent(nav::NAVEXE_SIG_LEG_SEQUENCE, kNavexeType);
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

}  // namespace
