// The fuel process: its unit conversions and endurance worked out by hand, and the process run on
// a thread of its own with the fuel computer's item, the guidance and the system mode published
// by the test: the initial fuel, the updates, item 22 as a reader sees it, the setting kept for
// the next start and the low-fuel warning.
#include "avionics/p_fuel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "avionics_env.h"
#include "runtime/e2prom.h"
#include "runtime/msg_slots.h"
#include "runtime/sysmode.h"
#include "ui/p_msg.h"

namespace {

using F = avionics::FuelDataRecord;
using C = avionics::FuelComputerRecord;
using G = nav::GuidanceData;

TEST(FuelUnits, FiveUnitsOfEachFuelType) {
  struct Case {
    uint8_t type;
    float gallons;
    double imperial, litres, pounds, kilograms;
  } cases[] = {
      {1, 30, 24.980214, 113.562353, 201.3, 91.308144},   // 30 x 6.71 = 201.3 lb, x 0.45359237
      {2, 10, 8.326738, 37.854118, 65.0, 29.483504},
      {0, 10, 8.326738, 37.854118, 58.0, 26.308357},
      {7, -2, -1.6653476, -7.570824, -11.6, -5.2616715},  // any other type: 5.8
  };
  for (const Case& c : cases) {
    F r{};
    avionics::FuelConvertUnits(r, F::kToDest, c.gallons, c.type);
    EXPECT_FLOAT_EQ(r.f32(F::kToDest), c.gallons);
    EXPECT_NEAR(r.f32(F::kToDest + 4), c.imperial, 1e-4);
    EXPECT_NEAR(r.f32(F::kToDest + 8), c.litres, 1e-4);
    EXPECT_NEAR(r.f32(F::kToDest + 12), c.pounds, 1e-4);
    EXPECT_NEAR(r.f32(F::kToDest + 16), c.kilograms, 1e-4);
  }
}

TEST(FuelUnits, EnduranceHoursAndMinutesAreLimited) {
  struct Case {
    double minutes;
    uint16_t h;
    uint8_t m;
  } cases[] = {
      {150.0, 2, 30},
      {59.99, 0, 59},
      {2147483648.0, 65535, 59},  // not available: 2^31 minutes would overflow the conversion
      {1e12, 65535, 59},
      {3932159.5, 65535, 59},
      {-5.0, 0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0},
  };
  for (const Case& c : cases) {
    uint16_t h = 1;
    uint8_t m = 1;
    avionics::FuelEnduranceParts(c.minutes, &h, &m);
    EXPECT_EQ(h, c.h) << c.minutes;
    EXPECT_EQ(m, c.m) << c.minutes;
  }
}

class FuelProcess : public avtest::ProcessEnv {
 protected:
  static constexpr uint32_t kReader = 14;  // the map page's reader number
  void SetUp() override {
    sys.fuel_type = 1;
    sys.fuel_low = 45;
    boot(avionics::kFuelProcType, avionics::FuelProcCreate, avionics::FuelProcMain, {rt::processType(rt::kMsgProcess)});
  }
  void beforeCreate() override {
    rt::E2PromInit(nullptr);
    rt::ShareCommonData(rt::CD_SERIAL_AIR_DATA, computer.b, computerStore, C::kBytes, 0);
    rt::ShareCommonData(rt::CD_GUIDANCE, guidance.b, guidanceStore, G::kBytes, 0);
    rt::ShareCommonData(rt::CD_SYSMODE, &sys, sysStore, sizeof sys, 0);
    rt::UpdateCommonData(rt::CD_SYSMODE);
    rt::AccessCommonData(rt::CD_FUEL, kReader, fuel.b);
  }
  void initial(float gallons) {
    uint8_t b[4];
    rt::wrF32(b, 0, gallons);
    send(rt::FUEL_SIG_INITIAL, 0x0A0001, {b[0], b[1], b[2], b[3]});
  }
  // The fuel computer's update: flows and used totals of the two engines (negative: no flag).
  void computerUpdate(float flow1, float flow2, float used1, float used2 = -1) {
    sched.runExclusive([&] {
      auto put = [&](uint32_t at, uint32_t flag, float v) {
        computer.setF32(at, v < 0 ? 0 : v);
        computer.setU32(flag, v < 0 ? 0 : 1);
      };
      put(C::kFlow1, C::kFlow1Valid, flow1);
      put(C::kFlow2, C::kFlow2Valid, flow2);
      put(C::kUsed1, C::kUsed1Valid, used1);
      put(C::kUsed2, C::kUsed2Valid, used2);
      rt::UpdateCommonData(rt::CD_SERIAL_AIR_DATA);
      rt::UpdateCommonData(rt::CD_GUIDANCE);
    });
    send(avionics::kFuelUpdateSignal, 0);
  }
  void route(uint32_t secondsToWpt, uint32_t secondsToDest) {
    guidance.setU32(G::kWptDistValid, 1);
    guidance.setU32(G::kRouteDistValid, 1);
    guidance.setU32(G::kTimeToGo, secondsToWpt);
    guidance.setU32(G::kRouteTime, secondsToDest);
  }
  const F& read() {
    sched.runExclusive([&] { rt::GetCommonData(rt::CD_FUEL, kReader); });
    return fuel;
  }
  uint32_t stored() {
    uint8_t b[4] = {};
    sched.runExclusive([&] { rt::E2PromRead(b, rt::FUEL_REMAIN); });
    return rt::rdU32(b, 0);
  }
  std::vector<testsupport::SentSignal> lowFuelPosts() {
    std::vector<testsupport::SentSignal> out;
    for (const auto& s : rec.sent(rt::MSG_SIG_POST, rt::processType(rt::kMsgProcess)))
      if (s.payload[0] == rt::SLOT_LOW_FUEL) out.push_back(s);
    return out;
  }

  C computer{};
  uint8_t computerStore[C::kBytes] = {};
  G guidance{};
  uint8_t guidanceStore[G::kBytes] = {};
  rt::SysModeType sys{};
  uint8_t sysStore[sizeof(rt::SysModeType)] = {};
  F fuel{};
};

TEST_F(FuelProcess, EnduranceAndFuelToTheWaypointAndDestination) {
  EXPECT_EQ(read().u32(F::kOnBoardValid), 0u);
  computerUpdate(10, -1, 0);  // before the pilot's fuel: no quantity, so still waiting
  EXPECT_EQ(avionics::FuelState().updates, 0u);
  initial(25);
  EXPECT_EQ(stored(), 25u) << "kept for the next start, in whole US gallons";
  route(1800, 3600);
  computerUpdate(6, 4, 0);  // 10 gal/h
  const F& f = read();
  EXPECT_FLOAT_EQ(f.f32(F::kOnBoard), 25.0f);
  EXPECT_NEAR(f.f32(F::kOnBoard + 12), 167.75, 1e-3);  // 25 x 6.71 lb
  EXPECT_EQ(f.u32(F::kOnBoardValid), 1u);
  EXPECT_EQ(f.u32(F::kEnduranceValid), 1u);
  EXPECT_EQ(f.u16(F::kEnduranceHours), 2u);  // 25 / 10 x 60 = 150 min
  EXPECT_EQ(f.u8(F::kEnduranceMinutes), 30u);
  EXPECT_FLOAT_EQ(f.f32(F::kToWpt), 5.0f);   // 1800 s x 10 / 3600
  EXPECT_EQ(f.u32(F::kToWptValid), 1u);
  EXPECT_FLOAT_EQ(f.f32(F::kToDest), 10.0f);
  EXPECT_EQ(f.u32(F::kToDestValid), 1u);
  EXPECT_FLOAT_EQ(f.f32(F::kDestRemaining), 15.0f);
  EXPECT_EQ(f.u32(F::kDestRemainingValid), 1u);
  EXPECT_TRUE(lowFuelPosts().empty());

  computerUpdate(6, 4, 1.5f);  // 1.5 gal used
  EXPECT_FLOAT_EQ(read().f32(F::kOnBoard), 23.5f);
  computerUpdate(6, 4, 0.5f);  // the counter was reset: its new total is what was used since
  EXPECT_FLOAT_EQ(read().f32(F::kOnBoard), 23.0f);
  EXPECT_EQ(stored(), 23u);
}

TEST_F(FuelProcess, ShortOfTheDestinationAndLowFuel) {
  sched.runExclusive([&] {
    sys.fuel_low = 48;
    rt::UpdateCommonData(rt::CD_SYSMODE);
  });
  initial(8);
  route(600, 3600);
  computerUpdate(10, -1, 0);  // 8 gal at 10 gal/h: 48 minutes, exactly the low-fuel time
  const F& f = read();
  EXPECT_FLOAT_EQ(f.f32(F::kDestRemaining), -2.0f);
  EXPECT_EQ(f.u32(F::kDestRemainingValid), 0u) << "a negative remainder is not valid";
  EXPECT_EQ(f.u32(F::kToDestValid), 1u);
  EXPECT_EQ(f.u16(F::kEnduranceHours), 0u);
  EXPECT_EQ(f.u8(F::kEnduranceMinutes), 48u);
  auto posts = lowFuelPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].payload[1], ui::MSG_KIND_POPUP);
  EXPECT_EQ(posts[0].payload[2], ui::MSG_SET);
  EXPECT_STREQ(reinterpret_cast<const char*>(posts[0].payload.data() + 3), "48");
  computerUpdate(10, -1, 0.1f);
  EXPECT_EQ(lowFuelPosts().size(), 2u) << "posted again while it lasts";
}

TEST_F(FuelProcess, WithoutFlowOrWithTheComputerDisabled) {
  initial(30);
  computerUpdate(-1, -1, 0);
  const F& f = read();
  EXPECT_EQ(f.u32(F::kEnduranceValid), 0u);
  // The endurance that is not available is limited before it is made whole minutes.
  EXPECT_EQ(f.u16(F::kEnduranceHours), 65535u);
  EXPECT_EQ(f.u8(F::kEnduranceMinutes), 59u);
  EXPECT_EQ(f.u32(F::kOnBoardValid), 1u);
  sched.runExclusive([&] { computer.setU32(C::kDisabled, 1); });
  computerUpdate(10, -1, 0);
  EXPECT_EQ(read().u32(F::kOnBoardValid), 0u);
  EXPECT_EQ(fuel.u32(F::kEnduranceValid), 0u);
}

TEST_F(FuelProcess, TheComputersQuantityEndsTheWait) {
  sched.runExclusive([&] {
    computer.setU32(C::kQuantityValid, 1);
    computer.setF32(C::kQuantity, 40);
  });
  computerUpdate(-1, -1, -1);
  computerUpdate(8, -1, -1);
  const F& f = read();
  EXPECT_FLOAT_EQ(f.f32(F::kOnBoard), 40.0f);
  EXPECT_EQ(f.u32(F::kOnBoardValid), 1u);
  EXPECT_EQ(f.u16(F::kEnduranceHours), 5u);  // 40 / 8 h
  EXPECT_EQ(f.u8(F::kEnduranceMinutes), 0u);
}

// Values the computer flags as valid that are no fuel figures (not numbers, infinities, negative
// totals, flows beyond any engine) are not taken: the fuel on board goes on from what was taken,
// and nothing published as valid is anything but a finite number.
TEST_F(FuelProcess, ValuesThatAreNoFuelFiguresAreNotTaken) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
  initial(25);
  route(1800, 4'000'000'000u);
  struct Case {
    const char* what;
    float flow, used, quantity;  // the quantity is flagged valid unless it is 0
    float onBoard;
    uint32_t enduranceValid;
  } cases[] = {
      {"used total not a number", 10, kNaN, 0, 25, 0},
      {"infinite flow", kInf, 1, 0, 24, 0},
      {"flow beyond any engine", 3e38f, 2, 0, 23, 0},
      {"negative used total: a counter reset to nothing", 10, -5, 0, 23, 0},
      {"quantity minus infinity", 10, 3, -kInf, 20, 1},
      {"quantity not a number", 10, 3.5f, kNaN, 19.5f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sched.runExclusive([&] {
      computer.setF32(C::kFlow1, c.flow);
      computer.setU32(C::kFlow1Valid, 1);
      computer.setF32(C::kUsed1, c.used);
      computer.setU32(C::kUsed1Valid, 1);
      computer.setF32(C::kQuantity, c.quantity);
      computer.setU32(C::kQuantityValid, c.quantity != 0 ? 1 : 0);
      rt::UpdateCommonData(rt::CD_SERIAL_AIR_DATA);
      rt::UpdateCommonData(rt::CD_GUIDANCE);
    });
    send(avionics::kFuelUpdateSignal, 0);
    const F& f = read();
    EXPECT_FLOAT_EQ(f.f32(F::kOnBoard), c.onBoard);
    EXPECT_EQ(f.u32(F::kEnduranceValid), c.enduranceValid);
    for (auto [at, valid] : {std::pair{F::kOnBoard, F::kOnBoardValid}, {F::kDestRemaining, F::kDestRemainingValid},
                             {F::kToDest, F::kToDestValid}, {F::kToWpt, F::kToWptValid}}) {
      if (f.u32(valid) == 0) continue;
      for (uint32_t unit = 0; unit < 5; ++unit) EXPECT_TRUE(std::isfinite(f.f32(at + 4 * unit))) << at << " unit " << unit;
    }
  }
  // 19.5 gal at 10 gal/h; 4e9 s to the destination is far more than that.
  EXPECT_EQ(fuel.u16(F::kEnduranceHours), 1u);
  EXPECT_EQ(fuel.u8(F::kEnduranceMinutes), 57u);
  EXPECT_EQ(fuel.u32(F::kToDestValid), 1u);
  EXPECT_EQ(fuel.u32(F::kDestRemainingValid), 0u);
  EXPECT_EQ(stored(), 20u);
}

}  // namespace
