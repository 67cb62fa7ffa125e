// The position process on the virtual clock: the simulated aircraft flown from the simulator
// controls (checked against an independent geodesic), the roll and climb of automatic mode,
// receiver fixes and dead reckoning, the simulator clock, and values that are not numbers.
#include "navigation/p_positi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "navigation/p_navgui.h"
#include "navigation/position_test_env.h"
#include "runtime/process_ids.h"

namespace {

using G = rt::GpsData;
using navtest::NmApart;
using navtest::VincentyDirect;

constexpr double kMetresPerNm = 1852.0;
constexpr double kSemisPerDeg = 2147483648.0 / 180.0;

class Position : public navtest::ProcessBench {
 protected:
  Position() : ProcessBench({rt::kNavguiProcess, rt::kA743Process, rt::kCdiProcess, rt::kNavexeProcess}) {}
  void SetUp() override {
    nav::PositiReset();
    startProcess(
        49,
        [] {
          const uint8_t antennaFeet = 10;
          rt::E2PromWrite(&antennaFeet, rt::GPS_OFFSET);
          nav::PositiProcCreate();
        },
        [] { nav::PositiProcMain(); });
  }
  void TearDown() override {
    ProcessBench::TearDown();
    nav::PositiReset();
  }
  const nav::PositiData& st() const { return nav::PositiState(); }

  // Simulator controls at a position, manual or automatic track mode.
  static nav::SimData controls(double lat, double lon, float track, float speed, uint32_t trackMode, float alt = 5000) {
    nav::SimData s = nav::SimData::Defaults();
    s.setLatitude(static_cast<float>(lat));
    s.setLongitude(static_cast<float>(lon));
    s.setTrack(track);
    s.setSpeed(speed);
    s.setAltitude(alt);
    s.setTrackMode(trackMode);
    s.bumpPositionCount();
    s.bumpTrackCount();
    return s;
  }
  // The simulator on (item 17 reads 2) with these controls; returns when its first cycle ran.
  void simulate(const nav::SimData& s) {
    simData(s);
    operatingMode(2);
    run(200);
    ASSERT_EQ(st().mode, rt::GPS_MODE_SIMULATOR);
  }
  static double latDeg(const rt::GpsData& g) { return g.i32(G::kLatMas) / 3600000.0; }
  static double lonDeg(const rt::GpsData& g) { return g.i32(G::kLonMas) / 3600000.0; }
  static double trackDeg(const rt::GpsData& g) { return g.trueTrack() / 10.0; }
  static double angleApart(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }
};

// Manual track mode: the aircraft flies the great circle started where the track was set. After
// N cycles it is where an independent WGS-84 direct geodesic puts it, for N x speed x 0.2 s of
// distance, and the published track is the geodesic's azimuth there.
struct Flight {
  double lat, lon;
  float track, speed;
  int cycles;
};
void PrintTo(const Flight& f, std::ostream* os) {
  *os << f.lat << "," << f.lon << " trk " << f.track << " " << f.speed << " kt x" << f.cycles;
}
class ManualFlight : public Position, public ::testing::WithParamInterface<Flight> {};

TEST_P(ManualFlight, FliesTheGeodesicFromWhereTheTrackWasSet) {
  const Flight& c = GetParam();
  // The controls are set where the aircraft is; the first cycle flies at once.
  simulate(controls(c.lat, c.lon, c.track, c.speed, 0));
  run(200ull * (c.cycles - 1));
  const rt::GpsData g = gps();
  double lat = 0, lon = 0, az = 0;
  const double metres = c.speed * 0.2 * c.cycles / 3600.0 * kMetresPerNm;
  // The controls hold floats; the reference starts where the aircraft did.
  VincentyDirect(static_cast<float>(c.lat), static_cast<float>(c.lon), c.track, metres, &lat, &lon, &az);
  EXPECT_LT(NmApart(latDeg(g), lonDeg(g), lat, lon), 0.005);
  EXPECT_LE(angleApart(trackDeg(g), az), 0.051);
  EXPECT_EQ(g.u32(G::kValid), 1u);
  EXPECT_EQ(g.mode(), rt::GPS_MODE_SIMULATOR);
  EXPECT_FLOAT_EQ(g.groundSpeedKt(), c.speed);
  EXPECT_EQ(g.u16(G::kGroundSpeedCms), static_cast<uint16_t>(c.speed * 51.444444 + 0.5));
  // Semicircles follow the milliarcseconds.
  EXPECT_NEAR(g.lat() / kSemisPerDeg, latDeg(g), 1e-6);
  EXPECT_NEAR(g.lon() / kSemisPerDeg, lonDeg(g), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Flights, ManualFlight,
                         ::testing::Values(Flight{47.0, 8.0, 90, 120, 1}, Flight{47.0, 8.0, 90, 120, 18000},
                                           Flight{46.2, 6.1, 225, 300, 9000}, Flight{-33.9, 151.2, 10, 450, 6000},
                                           Flight{60.0, 179.5, 80, 600, 3000}));

// One update a cycle: item 0 and signal 32 to guidance and the ARINC 743 output every 200 ms.
// A new position from the controls moves the aircraft there at once.
TEST_F(Position, EachCyclePublishesAndSignalsAndANewPositionIsTakenAtOnce) {
  nav::SimData s = controls(47.0, 8.0, 0, 120, 0);
  simulate(s);
  const size_t before = from(rt::kNavguiProcess, nav::GUID_SIG_GPS_UPDATED).size();
  run(2000);
  EXPECT_EQ(from(rt::kNavguiProcess, nav::GUID_SIG_GPS_UPDATED).size(), before + 10);
  EXPECT_EQ(from(rt::kA743Process, rt::A743_SIG_GPS_UPDATED).size(), before + 10);
  // The position mode went to the CDI process when the simulator started.
  const auto modes = from(rt::kCdiProcess, rt::CDI_SIG_DEAD_RECKONING);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(rt::rdU32(modes[0].payload.data(), 0), rt::GPS_MODE_SIMULATOR);

  s.setLatitude(46.5f);
  s.setLongitude(7.25f);
  s.bumpPositionCount();
  simData(s);
  run(200);
  double lat = 0, lon = 0, az = 0;
  VincentyDirect(46.5, 7.25, 0, 120 * 0.2 / 3600 * kMetresPerNm, &lat, &lon, &az);
  EXPECT_LT(NmApart(latDeg(gps()), lonDeg(gps()), lat, lon), 0.001);
  // Degrees, minutes and seconds texts with the hemisphere letters.
  s.setLatitude(-12.5f);
  s.setLongitude(-0.75f);
  s.setSpeed(0);
  s.bumpPositionCount();
  simData(s);
  run(200);
  const rt::GpsData g = gps();
  EXPECT_EQ(g.u8(G::kLatDeg), 12);
  EXPECT_EQ(g.u8(G::kLatMin), 30);
  EXPECT_EQ(g.u8(G::kLatSec), 0);
  EXPECT_EQ(g.u8(G::kLatHemisphere), 'S');
  EXPECT_EQ(g.u16(G::kLonDeg), 0);
  EXPECT_EQ(g.u8(G::kLonMin), 45);
  EXPECT_EQ(g.u8(G::kLonHemisphere), 'W');
  EXPECT_EQ(g.u16(G::kGroundSpeedCms), 0);
}

// Automatic track mode without a route (no guidance): the aircraft holds the controls' track.
TEST_F(Position, AutomaticModeWithoutARouteHoldsTheTrack) {
  simulate(controls(47.0, 8.0, 60, 200, 1));
  for (int i = 0; i < 50; ++i) {
    run(200);
    ASSERT_NEAR(trackDeg(gps()), 60.0, 0.1) << i;
  }
  // 51 cycles at 200 kt: 0.567 nm flown.
  EXPECT_NEAR(NmApart(47.0, 8.0, latDeg(gps()), lonDeg(gps())), 51 * 200 * 0.2 / 3600, 0.002);
}

// Along the roll command: the bank follows at 0.6 degree a cycle (25 degrees from level in 42
// cycles, the last step 0.4) and the track turns at g tan(bank) / speed.
TEST_F(Position, AutomaticModeTurnsAtTheRollCommandAndClimbsAtTheSpeedsRate) {
  nav::GuidanceData g{};
  g.setU32(nav::GuidanceData::kSteeringTrackValid, 1);
  g.setF32(nav::GuidanceData::kRollCommand, 25.0f);
  guidance(g);
  simulate(controls(47.0, 8.0, 0, 120, 1, 5000));  // cycle 1
  run(200 * 40);                                    // cycles 2 .. 41
  EXPECT_NEAR(st().bank, 24.6, 1e-4);
  run(200);
  EXPECT_FLOAT_EQ(st().bank, 25.0f);
  const double before = trackDeg(gps());
  const double t0 = st().track;
  run(200 * 10);
  const double speedMs = 120 * kMetresPerNm / 3600;
  const double degreesPerCycle = 9.80665 * std::tan(25 * M_PI / 180) / speedMs * 180 / M_PI * 0.2;
  EXPECT_NEAR(std::remainder(st().track - t0, 360.0), 10 * degreesPerCycle, 0.01);
  EXPECT_GT(angleApart(trackDeg(gps()), before), 8.0);

  // Climb: 120 kt gives 1000 ft a minute, 3.33 ft a cycle, from the published altitude.
  const float alt1 = gps().altitudeFt();
  run(200);
  EXPECT_NEAR(gps().altitudeFt() - alt1, 10.0 / 3.0, 1e-3);
  run(5 * 60 * 1000);
  EXPECT_FLOAT_EQ(gps().altitudeFt(), 5000.0f);  // and no higher than the controls say
  // A lower altitude in the controls is taken at once.
  nav::SimData lower = controls(47.0, 8.0, 0, 120, 1, 3000);
  lower.b[nav::SimData::kPositionCount] = st().lastPositionCount;  // no new position
  lower.b[nav::SimData::kTrackCount] = st().lastTrackCount;
  simData(lower);
  run(200);
  EXPECT_FLOAT_EQ(gps().altitudeFt(), 3000.0f);
  // A vertical deviation sets the altitude from the published one.
  g.setU32(nav::GuidanceData::kVertDevValid, 1);
  g.setF32(nav::GuidanceData::kVertDev, 30.48f);  // 100 ft above the path
  guidance(g);
  run(200);
  EXPECT_NEAR(gps().altitudeFt(), 2900.0f, 0.01);
}

// What the simulator writes beside the position: heights from the geoid, the integrity words,
// the clock running in 200 ms steps as a valid time, and no satellites.
TEST_F(Position, TheSimulatedRecordCarriesHeightsIntegrityAndTime) {
  simulate(controls(47.0, 8.0, 0, 0, 0, 2000));
  const rt::GpsData a = gps();
  run(200);
  const rt::GpsData g = gps();
  EXPECT_FLOAT_EQ(g.altitudeFt(), 2000.0f);
  EXPECT_FLOAT_EQ(g.f32(G::kAltitudeM), 2000.0f * 0.3048f);
  const double geoid = db::GetGeoidHeight(g.lat(), g.lon());
  EXPECT_NEAR(g.f32(G::kHeightM), 609.6 + geoid, 1e-3);
  EXPECT_NEAR(g.f32(G::kHeightFt), (609.6 + geoid) / 0.3048, 1e-2);
  EXPECT_EQ(g.u32(G::kHpl), 50u);
  EXPECT_EQ(g.u32(G::kVpl), 70u);
  EXPECT_EQ(g.u16(G::kHal), 3703);
  EXPECT_EQ(g.u8(G::kIntegrityPhase), 5);
  EXPECT_EQ(g.u8(G::kSolutionBits), 0xE0);
  EXPECT_EQ(g.u32(G::kSbasNotInUse), 1u);
  EXPECT_EQ(g.u32(G::kCommLost), 0u);
  EXPECT_EQ(g.u8(G::kSatsTracked), 0);
  // No receiver time was ever valid, yet the simulator's clock is the aircraft's time.
  EXPECT_EQ(g.u32(G::kTimeValid), 1u);
  const uint64_t t0 = a.u8(G::kSecond) * 1000ull + a.u32(G::kNanoseconds) / 1000000;
  const uint64_t t1 = g.u8(G::kSecond) * 1000ull + g.u32(G::kNanoseconds) / 1000000;
  EXPECT_EQ((t1 + 60000 - t0) % 60000, 200u);
  EXPECT_FLOAT_EQ(g.f32(G::kVertSpeedMpm), g.f32(G::kVertSpeedFpm) * 0.3048f);
}

TEST(SimClock, StepsCarryIntoTheCalendar) {
  struct Case {
    nav::SimClock from, to;
  } cases[] = {
      {{800000000, 59, 59, 23, 2004, 28, 2}, {0, 0, 0, 0, 2004, 29, 2}},    // a leap day
      {{800000000, 59, 59, 23, 2003, 28, 2}, {0, 0, 0, 0, 2003, 1, 3}},
      {{800000000, 59, 59, 23, 1900, 28, 2}, {0, 0, 0, 0, 1900, 1, 3}},     // no leap day
      {{800000000, 59, 59, 23, 2026, 31, 12}, {0, 0, 0, 0, 2027, 1, 1}},
      {{800000000, 59, 59, 11, 2026, 30, 4}, {0, 0, 0, 12, 2026, 30, 4}},
      {{0, 7, 0, 0, 2026, 1, 1}, {200000000, 7, 0, 0, 2026, 1, 1}},
  };
  for (const Case& c : cases) {
    nav::SimClock k = c.from;
    nav::SimClockStep(&k);
    EXPECT_EQ(k.nanoseconds, c.to.nanoseconds);
    EXPECT_EQ(k.second, c.to.second);
    EXPECT_EQ(k.minute, c.to.minute);
    EXPECT_EQ(k.hour, c.to.hour);
    EXPECT_EQ(k.day, c.to.day);
    EXPECT_EQ(k.month, c.to.month);
    EXPECT_EQ(k.year, c.to.year);
  }
}

// Receiver fixes: a valid one is published with the antenna offset taken off its heights; a
// fix that is lost with nothing to reckon from leaves the mode 0, latches the refusal and is
// published as it came.
TEST_F(Position, ReceiverFixesAreCorrectedAndAnInvalidOneWithoutAidIsPublishedAsItIs) {
  auto fix = [&](bool valid, double latDeg, double lonDeg, double knots, double track) {
    uint8_t* s = nullptr;
    exclusive([&] {
      s = rt::g2s_alloc(rt::kSignalHeader + G::kBytes);
      rt::GpsData r{};
      r.setU32(G::kValid, valid ? 1 : 0);
      r.setI32(G::kLatMas, static_cast<int32_t>(latDeg * 3600000));
      r.setI32(G::kLonMas, static_cast<int32_t>(lonDeg * 3600000));
      r.setI32(G::kLat, static_cast<int32_t>(latDeg * kSemisPerDeg));
      r.setI32(G::kLon, static_cast<int32_t>(lonDeg * kSemisPerDeg));
      r.setU16(G::kGroundSpeedCms, static_cast<uint16_t>(knots * 51.444444));
      r.setF32(G::kGroundSpeedKt, static_cast<float>(knots));
      r.setU16(G::kTrueTrack, static_cast<uint16_t>(track * 10));
      r.setF32(G::kAltitudeFt, 1000.0f);
      r.setF32(G::kHeightFt, 1100.0f);
      r.setU32(G::kTimeValid, 1);
      r.setU8(G::kHour, 10);
      std::memcpy(s + rt::kSignalHeader, r.b, G::kBytes);
      rt::g2s_output(nav::POSITI_SIG_GPS_FIX, 0, rt::kPositiProcess, s);
    });
    sched.runUntilIdle();
  };
  // Item 17 reads 0: no simulator.
  operatingMode(0);
  run(1000);
  fix(false, 0, 0, 0, 0);
  EXPECT_EQ(st().mode, rt::GPS_MODE_RECEIVER);
  EXPECT_EQ(st().inhibit, 1u);
  EXPECT_EQ(gps().u32(G::kValid), 0u);
  auto modes = from(rt::kCdiProcess, rt::CDI_SIG_DEAD_RECKONING);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(rt::rdU32(modes[0].payload.data(), 0), 0u);

  fix(true, 47.25, 8.5, 120, 45);
  rt::GpsData g = gps();
  EXPECT_EQ(g.u32(G::kValid), 1u);
  EXPECT_EQ(g.mode(), rt::GPS_MODE_RECEIVER);
  EXPECT_FLOAT_EQ(g.altitudeFt(), 990.0f);  // the antenna 10 ft above the receiver's reference
  EXPECT_FLOAT_EQ(g.f32(G::kHeightFt), 1090.0f);
  EXPECT_EQ(st().inhibit, 0u);
  EXPECT_EQ(from(rt::kNavguiProcess, nav::GUID_SIG_GPS_UPDATED).size(), 2u);

  // Lost, with guidance along a leg: dead reckoning along the roll command, discrete 2 on.
  nav::GuidanceData gd{};
  gd.setU32(nav::GuidanceData::kLateralValid, 1);
  gd.setU32(nav::GuidanceData::kSteeringTrackValid, 1);
  gd.setF32(nav::GuidanceData::kRollCommand, 0.0f);
  guidance(gd);
  navtest::discreteLog().clear();
  fix(false, 0, 0, 0, 0);
  EXPECT_EQ(st().mode, rt::GPS_MODE_DEAD_RECKONING);
  ASSERT_FALSE(navtest::discreteLog().empty());
  EXPECT_EQ(navtest::discreteLog().back(), (std::pair<uint16_t, uint8_t>{2, 1}));
  run(1000);
  g = gps();
  EXPECT_EQ(g.mode(), rt::GPS_MODE_DEAD_RECKONING);
  EXPECT_EQ(g.u32(G::kValid), 1u);
  EXPECT_FLOAT_EQ(g.altitudeFt(), 990.0f);  // the heights of the last fix
  // Six cycles at 120 kt on 045 from the fix.
  double lat = 0, lon = 0, az = 0;
  VincentyDirect(47.25, 8.5, 45, 6 * 120 * 0.2 / 3600 * kMetresPerNm, &lat, &lon, &az);
  EXPECT_LT(NmApart(latDeg(g), lonDeg(g), lat, lon), 0.001);

  // A valid fix ends it.
  fix(true, 47.3, 8.6, 120, 45);
  EXPECT_EQ(st().mode, rt::GPS_MODE_RECEIVER);
  EXPECT_EQ(navtest::discreteLog().back(), (std::pair<uint16_t, uint8_t>{2, 0}));
  const size_t published = from(rt::kNavguiProcess, nav::GUID_SIG_GPS_UPDATED).size();
  run(1000);
  EXPECT_EQ(from(rt::kNavguiProcess, nav::GUID_SIG_GPS_UPDATED).size(), published);  // no cycle runs
}

// Values that are not numbers never reach an integer field: the aircraft stays where it was
// and flies on from there once the controls are sound again.
TEST_F(Position, ControlsAndCommandsThatAreNotNumbersLeaveTheAircraftWhereItIs) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  nav::GuidanceData gd{};
  gd.setU32(nav::GuidanceData::kSteeringTrackValid, 1);
  gd.setF32(nav::GuidanceData::kRollCommand, nan);
  guidance(gd);
  simulate(controls(47.0, 8.0, 90, 120, 1));
  run(200);
  const uint16_t track = gps().trueTrack();
  run(1000);
  EXPECT_EQ(gps().trueTrack(), track);  // a command that is no number is not followed
  EXPECT_EQ(st().bank, 0.0f);

  for (float bad : {nan, inf, -inf}) {
    SCOPED_TRACE(bad);
    nav::SimData s = controls(47.0, 8.0, bad, bad, 0, bad);
    s.setLatitude(bad);
    s.setLongitude(bad);
    s.b[nav::SimData::kPositionCount] = static_cast<uint8_t>(st().lastPositionCount + 1);
    s.b[nav::SimData::kTrackCount] = static_cast<uint8_t>(st().lastTrackCount + 1);
    const rt::GpsData a = gps();
    simData(s);
    run(1000);
    const rt::GpsData g = gps();
    EXPECT_EQ(g.i32(G::kLatMas), a.i32(G::kLatMas));
    EXPECT_EQ(g.i32(G::kLonMas), a.i32(G::kLonMas));
    EXPECT_EQ(g.u16(G::kGroundSpeedCms), 0);
    EXPECT_LT(g.trueTrack(), 3600);
    EXPECT_TRUE(std::isfinite(g.altitudeFt()));
  }
  // Sound controls again: on from where it stood.
  nav::SimData s = controls(0, 0, 180, 120, 0);
  s.b[nav::SimData::kPositionCount] = st().lastPositionCount;  // the position is not new
  simData(s);
  const rt::GpsData a = gps();
  run(200);
  EXPECT_NEAR(NmApart(latDeg(a), lonDeg(a), latDeg(gps()), lonDeg(gps())), 120 * 0.2 / 3600, 1e-4);
  EXPECT_NEAR(trackDeg(gps()), 180.0, 0.1);
}

}  // namespace
