// The wind estimate from ground-speed samples per track sector, and what the holding racetrack is
// sized from: the holding speed, the protection wind and the two turn radii. Ground speeds of the
// samples are made with an exact wind triangle, independently of the estimator.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "flightplan/fp_proc_legs.h"
#include "navigation/hold_wind.h"
#include "navigation/p_navexe.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The ground speed (knots) on a track (degrees) at a true airspeed in a wind from `from` (degrees).
double groundSpeed(double track, double tas, double from, double wind) {
  const double a = (track - from - 180.0) * kPi / 180.0;
  return wind * std::cos(a) + std::sqrt(tas * tas - std::pow(wind * std::sin(a), 2));
}
void sample(nav::WindSamples& w, double trackDeg, double kt) {
  nav::WindSampleAdd(w, static_cast<uint16_t>(std::lround(trackDeg * 10)), static_cast<uint16_t>(std::lround(kt * 10)));
}

TEST(WindSamples, SectorsRunFrom5DegreesBeforeTheirAngleAndSlowSamplesAreIgnored) {
  nav::WindSamples w;
  nav::WindSampleAdd(w, 3550, 1000);  // 355.0: sector 0
  nav::WindSampleAdd(w, 3549, 1100);  // 354.9: sector 35
  nav::WindSampleAdd(w, 900, 99);     // 9.9 kt: ignored
  EXPECT_EQ(w.sector[0].count, 1);
  EXPECT_DOUBLE_EQ(w.sector[0].mean, 100.0);
  EXPECT_EQ(w.sector[35].count, 1);
  EXPECT_DOUBLE_EQ(w.sector[35].mean, 110.0);
  EXPECT_EQ(w.sector[9].count, 0);
}

TEST(WindSamples, TheMeanRunsOverTenSamplesThenWeighsEachNewOneATenth) {
  nav::WindSamples w;
  nav::WindSampleAdd(w, 0, 1000);
  nav::WindSampleAdd(w, 0, 2000);
  EXPECT_DOUBLE_EQ(w.sector[0].mean, 150.0);
  nav::WindSamplesClear(w);
  for (int i = 0; i < 10; ++i) nav::WindSampleAdd(w, 0, 1000);
  nav::WindSampleAdd(w, 0, 2000);  // the eleventh
  EXPECT_EQ(w.sector[0].count, 10);
  EXPECT_NEAR(w.sector[0].mean, 110.0, 1e-9);
}

TEST(EstimateWind, FourHeadingsInAWesterlyGiveItsDirectionAndSpeed) {
  // 100 kt through the air in 20 kt from 270: 97.98 kt north and south, 120 east, 80 west.
  nav::WindSamples w;
  for (double t : {0.0, 90.0, 180.0, 270.0}) sample(w, t, groundSpeed(t, 100, 270, 20));
  uint16_t dir = 0, speed = 0;
  ASSERT_EQ(nav::EstimateWind(w, &dir, &speed), 1u);
  EXPECT_EQ(dir, 2700);
  EXPECT_EQ(speed, 200);
}

TEST(EstimateWind, AFullCircleFindsAnyWind) {
  nav::WindSamples w;
  for (int i = 0; i < 36; ++i) sample(w, i * 10.0, groundSpeed(i * 10.0, 150, 45, 30));
  uint16_t dir = 0, speed = 0;
  ASSERT_EQ(nav::EstimateWind(w, &dir, &speed), 1u);
  EXPECT_NEAR(dir, 450, 2);
  EXPECT_NEAR(speed, 300, 2);
}

TEST(EstimateWind, OneHeadingGivesNoEstimateAndStillAirGivesNoWind) {
  nav::WindSamples w;
  uint16_t dir = 7, speed = 7;
  EXPECT_EQ(nav::EstimateWind(w, &dir, &speed), 0u);
  for (int i = 0; i < 5; ++i) sample(w, 42, 130);
  EXPECT_EQ(nav::EstimateWind(w, &dir, &speed), 0u);
  EXPECT_EQ(dir, 0);
  EXPECT_EQ(speed, 0);
  nav::WindSamplesClear(w);
  for (int i = 0; i < 36; ++i) sample(w, i * 10.0, 120);
  ASSERT_EQ(nav::EstimateWind(w, &dir, &speed), 1u);
  EXPECT_EQ(speed, 0);
}

TEST(HoldSpeeds, TheHoldingSpeedStepsAt14000And20000FeetAndTurnsToMachAbove34000) {
  // Values of the rule computed apart: indicated 230, 240, 265 kt made true, then Mach 0.83.
  EXPECT_NEAR(nav::HoldTrueAirspeed(14000), 293.40, 0.01);
  EXPECT_NEAR(nav::HoldTrueAirspeed(14001), 306.16, 0.01);
  EXPECT_NEAR(nav::HoldTrueAirspeed(34000), 482.76, 0.01);
  EXPECT_NEAR(nav::HoldTrueAirspeed(34001), 496.65, 0.01);
  EXPECT_FLOAT_EQ(nav::HoldProtectWind(40000), 120.0f);  // 127 capped
  EXPECT_FLOAT_EQ(nav::HoldProtectWind(10499), 67.0f);
  EXPECT_FLOAT_EQ(nav::HoldProtectWind(10500), 69.0f);
}

// A hold to the north (inbound 000 true) with right turns at 5000 ft, the aircraft at 300 kt true
// in a 30 kt cross wind from the air data; the holding speed there is 254 kt.
class HoldInputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d = std::make_unique<nav::NavexeData>();
    d->gps.setF32(rt::GpsData::kGroundSpeedKt, 300.0f);
    d->altitude.setU8(rt::AltitudeData::kSource, 0);
    d->altitude.setF32(rt::AltitudeData::kBaroAltFt, 5000.0f);
    leg.setLegFlags(2);         // right turns
    leg.setCourse(0x8000 | 0);  // 000 true
    leg.setHoldLength(400);     // 4.00 NM
  }
  void airData(float tas, float wind, float from) {
    d->navDataFresh = true;
    d->navData.setF32(rt::NavData::kTasKt, tas);
    d->navData.setF32(rt::NavData::kWindKt, wind);
    d->navData.setF32(rt::NavData::kWindDir, from);
    for (uint32_t at : {rt::NavData::kTasValid, rt::NavData::kWindSpeedValid, rt::NavData::kWindDirValid})
      d->navData.setU32(at, 1);
  }
  // The radius of a 23-degree turn (NM) at a speed (knots).
  static double radius(double kt) { return std::pow(kt * 1852.0 / 3600.0, 2) / (9.80665 * std::tan(23 * kPi / 180)) / 1852; }
  std::unique_ptr<nav::NavexeData> d;
  fp::NavLeg leg{};
};

TEST_F(HoldInputsTest, TheTurnThatHeadsDownwindIsTheWiderOne) {
  airData(300, 30, 90);  // from the right of the inbound course
  nav::HoldInputs in = nav::HoldPatternInputs(*d, leg, false);
  EXPECT_FLOAT_EQ(in.trueAirspeed, 300);
  EXPECT_NEAR(in.holdSpeed, 254.37, 0.01);
  EXPECT_FLOAT_EQ(in.protectWind, 30);  // 57 kt at 5000 ft, not above the wind
  EXPECT_NEAR(in.minRadius, radius(284.37), 0.01);
  // The right turn at the fix heads into the wind (270 kt, narrower than the least radius); the
  // turn onto the inbound course heads downwind (330 kt).
  EXPECT_FLOAT_EQ(in.outboundRadius, in.minRadius);
  EXPECT_NEAR(in.inboundRadius, radius(330), 0.01);
  EXPECT_FLOAT_EQ(in.legLength, 4.0f);
  airData(300, 30, 270);  // from the left: the other way round
  in = nav::HoldPatternInputs(*d, leg, false);
  EXPECT_NEAR(in.outboundRadius, radius(330), 0.01);
  EXPECT_FLOAT_EQ(in.inboundRadius, in.minRadius);
}

// A leg that carries a speed limit (leg flag 0x800, the limit in knots in the leg's procedure
// data) is held at that speed instead of the altitude's holding speed, but never above the true
// airspeed; the narrowest turn is sized from it and the protection wind (30 kt here).
TEST_F(HoldInputsTest, ALegsSpeedLimitIsTheHoldingSpeedUpToTheTrueAirspeed) {
  airData(300, 30, 90);
  struct Case {
    const char* name;
    bool limited;
    uint16_t limit;
    double holdSpeed;
  };
  const Case cases[] = {
      {"no limit: the speed of 5000 ft", false, 200, 254.37},
      {"a limit of 200 kt", true, 200, 200.0},
      {"a limit above the true airspeed", true, 320, 300.0},
  };
  for (const Case& c : cases) {
    leg.setLegFlags(2 | (c.limited ? fp::PLF_VALUE15 : 0u));
    db::putU16(leg.b + fp::NavLeg::kProcData + fp::kPdValue15, c.limit);
    const nav::HoldInputs in = nav::HoldPatternInputs(*d, leg, false);
    EXPECT_NEAR(in.holdSpeed, c.holdSpeed, 0.01) << c.name;
    EXPECT_NEAR(in.minRadius, radius(c.holdSpeed + 30.0), 0.01) << c.name;
  }
}

TEST_F(HoldInputsTest, WithoutAirDataTheEstimateGivesTheWindAndTheTrueAirspeed) {
  nav::WindSamples& w = nav::SharedWindSamples();
  nav::WindSamplesClear(w);
  for (double t : {0.0, 90.0, 180.0, 270.0}) sample(w, t, groundSpeed(t, 100, 270, 20));
  d->gps.setF32(rt::GpsData::kGroundSpeedKt, 120.0f);
  d->fix.track = 900;  // east, downwind: 100 kt through the air
  nav::HoldInputs in = nav::HoldPatternInputs(*d, leg, false);
  EXPECT_EQ(in.windEstimated, 1u);
  EXPECT_FLOAT_EQ(in.windSpeed, 20);
  EXPECT_FLOAT_EQ(in.windDir, 270);
  EXPECT_NEAR(in.trueAirspeed, 100, 1);
  // Without samples: the ground speed is the true airspeed, no wind.
  nav::WindSamplesClear(w);
  in = nav::HoldPatternInputs(*d, leg, false);
  EXPECT_EQ(in.windEstimated, 0u);
  EXPECT_FLOAT_EQ(in.trueAirspeed, 120);
  EXPECT_FLOAT_EQ(in.windSpeed, 0);
  // A timed leg: 1.5 minutes at 120 kt is 3 NM.
  leg.setHoldLength(0x8000 | 15);
  EXPECT_NEAR(nav::HoldPatternInputs(*d, leg, false).legLength, 3.0, 1e-4);
}

}  // namespace
