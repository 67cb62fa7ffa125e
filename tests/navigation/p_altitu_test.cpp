// The altitude process on the virtual clock: altitude and baro sources, the heading's settling,
// the wind from the GPS solution and the altitude encoder's loss message.
#include "navigation/p_altitu.h"

#include <gtest/gtest.h>

#include <cmath>

#include "navigation/position_test_env.h"
#include "runtime/msg_slots.h"
#include "runtime/process_ids.h"

namespace {

using A = rt::AltitudeData;
using N = rt::NavData;

class Altitude : public navtest::ProcessBench {
 protected:
  Altitude() : ProcessBench({rt::kHrzcomProcess, rt::kSysProcess, rt::kMsgProcess}) {}
  void SetUp() override {
    nav::AltituReset();
    startProcess(50, [this] { before(); nav::AltituProcCreate(); }, [] { nav::AltituProcMain(); });
  }
  void TearDown() override {
    ProcessBench::TearDown();
    nav::AltituReset();
  }
  // What the test publishes before the process starts (the settings, the items it reads).
  virtual void before() {
    sysMode.baro = 30.42f;
    rt::ShareCommonData(rt::CD_SYSMODE, &sysMode, &sysModeStore, sizeof sysMode, 0);
    rt::UpdateCommonData(rt::CD_SYSMODE);
  }
  const rt::AltitudeData& alt() const { return nav::AltituState().altitude; }
  const rt::NavData& navOut() const { return nav::AltituState().navData; }
  void gpsRecord(uint32_t mode, float altitudeFt, float knots = 0, uint16_t trackTenths = 0) {
    gps_[0] = rt::GpsData{};
    gps_[0].setU32(rt::GpsData::kValid, 1);
    gps_[0].setU32(rt::GpsData::kMode, mode);
    gps_[0].setI32(rt::GpsData::kLat, static_cast<int32_t>(47.0 * 11930464.711111112));
    gps_[0].setI32(rt::GpsData::kLon, static_cast<int32_t>(8.0 * 11930464.711111112));
    gps_[0].setF32(rt::GpsData::kAltitudeFt, altitudeFt);
    gps_[0].setF32(rt::GpsData::kGroundSpeedKt, knots);
    gps_[0].setU16(rt::GpsData::kTrueTrack, trackTenths);
    publish(rt::CD_GPS, gps_[0], gps_[1]);
  }
  void airData(const rt::ByteRecord<92>& r) { air_[0] = r, publish(rt::CD_AIR_DATA, air_[0], air_[1]); }

  rt::SysModeType sysMode{}, sysModeStore{};
  rt::GpsData gps_[2]{};
  rt::ByteRecord<92> air_[2]{};
};

// In the simulator the GPS altitude is the pressure altitude, and the baro-corrected one adds
// the correction of the pilot's setting (the only baro source here).
TEST_F(Altitude, InTheSimulatorTheGpsAltitudeIsThePressureAltitude) {
  nav::SimData sim = nav::SimData::Defaults();
  simData(sim);
  gpsRecord(rt::GPS_MODE_SIMULATOR, 4500.0f);
  run(400);
  const float corr = static_cast<float>(rt::BaroToAltCorr(3042));
  EXPECT_GT(corr, 400.0f);  // half an inch above standard: some 500 ft
  EXPECT_LT(corr, 600.0f);
  EXPECT_EQ(alt().u8(A::kSource), rt::ALT_SRC_GPS);
  EXPECT_FLOAT_EQ(alt().f32(A::kPresAltFt), 4500.0f);
  EXPECT_FLOAT_EQ(alt().f32(A::kBaroAltFt), 4500.0f + corr);
  EXPECT_FLOAT_EQ(alt().f32(A::kBaro), 30.42f);
  EXPECT_EQ(alt().u32(A::kBaroSource), rt::BARO_SRC_PILOT);
  EXPECT_EQ(alt().u8(A::kOwnSource), rt::ALT_SRC_GPS);

  // The same record from a receiver (mode 0) is no altitude source: with nothing else the
  // source is "none" and the altitudes stay as they were.
  gpsRecord(rt::GPS_MODE_RECEIVER, 9000.0f);
  run(400);
  EXPECT_EQ(alt().u8(A::kSource), rt::ALT_SRC_NONE);
  EXPECT_FLOAT_EQ(alt().f32(A::kPresAltFt), 4500.0f);
  // Both items are published every cycle.
  EXPECT_GT(rt::CommonDataSizeOf(rt::CD_ALTITUDE), 0u);
  EXPECT_GT(rt::CommonDataSizeOf(rt::CD_NAV), 0u);
}

// Air data with both altitudes gives the baro setting from their difference (source 2) and the
// altitudes as they are; with only the pressure altitude the other is derived.
TEST_F(Altitude, AirDataAltitudesAndTheBaroFromTheirDifference) {
  rt::ByteRecord<92> a{};
  a.setF32(0, 3300.0f), a.setF32(4, 3300.0f * 0.3048f), a.setU32(8, 1);   // baro-corrected
  a.setF32(12, 3000.0f), a.setF32(16, 3000.0f * 0.3048f), a.setU32(20, 1);  // pressure
  airData(a);
  run(400);
  EXPECT_EQ(alt().u8(A::kSource), rt::ALT_SRC_AIR_DATA);
  EXPECT_EQ(alt().u32(A::kBaroSource), rt::BARO_SRC_AIR_DATA);
  EXPECT_FLOAT_EQ(alt().f32(A::kBaroAltFt), 3300.0f);
  EXPECT_FLOAT_EQ(alt().f32(A::kPresAltFt), 3000.0f);
  // 300 ft at some 924 ft an inch of mercury near sea level (standard atmosphere), to 2 decimals.
  EXPECT_NEAR(alt().f32(A::kBaro), 29.92f + 300.0f / 924.0f, 0.01f);

  a.setU32(8, 0);  // only the pressure altitude now: the pilot's setting gives the correction
  airData(a);
  run(400);
  const float corr = static_cast<float>(rt::BaroToAltCorr(3042));
  EXPECT_EQ(alt().u32(A::kBaroSource), rt::BARO_SRC_PILOT);
  EXPECT_FLOAT_EQ(alt().f32(A::kBaroAltFt), 3000.0f + corr);
  EXPECT_FLOAT_EQ(alt().f32(A::kBaroAltM), (3000.0f + corr) * 0.3048f);
}

// A heading that changes every cycle is published every third cycle; a steady one on the third
// cycle that shows it. Only a magnetic heading at hand: the true one from the variation.
TEST_F(Altitude, AHeadingIsPublishedOnTheThirdCycleThatShowsIt) {
  gpsRecord(rt::GPS_MODE_RECEIVER, 0);
  rt::ByteRecord<92> a{};
  a.setU32(64, 1);  // magnetic heading valid
  std::vector<float> published;
  run(100);  // between two cycles
  for (int i = 0; i < 9; ++i) {
    a.setF32(60, 100.0f + i);
    airData(a);
    run(200);
    published.push_back(navOut().u32(N::kMagHeadingValid) ? navOut().f32(N::kMagHeading) : -1.0f);
  }
  EXPECT_EQ(published, (std::vector<float>{-1, -1, 102, 102, 102, 105, 105, 105, 108}));
  // Without a magnetic model the variation is none and no true heading can be given.
  EXPECT_EQ(navOut().u32(N::kTrueHeadingValid), 0u);
  for (int i = 0; i < 3; ++i) run(200);
  EXPECT_FLOAT_EQ(navOut().f32(N::kMagHeading), 108.0f);  // steady now: 108 stays
}

// Heading and true airspeed known but no wind from the air data: with a receiver fix the wind
// is solved from the triangle ground = air + wind.
TEST_F(Altitude, TheWindIsSolvedFromTheGpsTrackAndSpeed) {
  rt::ByteRecord<92> a{};
  a.setF32(52, 90.0f), a.setU32(56, 1);                  // true heading 090
  a.setF32(60, 88.0f), a.setU32(64, 1);                  // magnetic
  a.setF32(36, 100.0f), a.setU32(48, 1);                 // 100 kt true airspeed
  airData(a);
  gpsRecord(rt::GPS_MODE_RECEIVER, 0, 100.0f, 0);        // but 100 kt over the ground due north
  run(1000);
  ASSERT_EQ(navOut().u32(N::kWindSpeedValid), 1u);
  ASSERT_EQ(navOut().u32(N::kWindDirValid), 1u);
  // Air 100 kt east plus wind = 100 kt north: the wind blows 141 kt from 135.
  EXPECT_NEAR(navOut().f32(N::kWindKt), 141.0f, 1.0f);
  EXPECT_NEAR(navOut().f32(N::kWindDir), 135.0f, 1.0f);
  EXPECT_NEAR(navOut().f32(N::kWindKmh), navOut().f32(N::kWindKt) * 1.852f, 0.01f);
}

// The altitude encoder's item going stale posts message 20 once; fresh again clears it.
class AltitudeEncoder : public Altitude {
 protected:
  void before() override {
    Altitude::before();
    rt::ShareCommonData(rt::CD_ALTENC, enc_[0].b, enc_[1].b, 12, 3000);
  }
  rt::ByteRecord<12> enc_[2]{};
};

TEST_F(AltitudeEncoder, ALostEncoderIsReportedOnceAndClearedWhenItReturns) {
  run(1000);
  auto posts = from(rt::kMsgProcess, rt::MSG_SIG_POST);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].payload[0], rt::SLOT_ENCODER_LOST);
  EXPECT_EQ(posts[0].payload[2], 1);  // set
  exclusive([&] { rt::UpdateCommonData(rt::CD_ALTENC); });
  run(400);
  posts = from(rt::kMsgProcess, rt::MSG_SIG_POST);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1].payload[2], 0);  // cleared
}

}  // namespace
