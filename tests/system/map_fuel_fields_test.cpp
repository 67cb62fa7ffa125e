// The map page's fuel fields in the whole unit, fed by the fuel process itself. The unit gives the
// fuel process no thread and nothing publishes the fuel computer's item there, so the test gives
// the process its thread, publishes the computer's data (30 US gallons on board, 18 gallons an
// hour) and sends the computer's update signal, while the aircraft flies a plan of user waypoints.
// The values on the screen are worked out here from the quantity, the flow and the times to go
// that the process read from the guidance.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <string>

#include "avionics/p_fuel.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "map/data_fields.h"
#include "map/map_draw.h"
#include "map/map_settings.h"
#include "map/p_navmap.h"
#include "runtime/cdts.h"
#include "runtime/sdl.h"
#include "support/needs.h"
#include "support/plan_builder.h"
#include "support/test_output.h"

namespace {

using C = avionics::FuelComputerRecord;
using G = nav::GuidanceData;
using sim::SimDriver;

constexpr float kOnBoard = 30.0f, kFlow = 18.0f;  // US gallons, gallons an hour

class MapFuelFields : public ::testing::Test {
 protected:
  static sim::SimOptions options() {
    sim::SimOptions o;
    o.deviceTasks = {"fuel"};
    return o;
  }
  void SetUp() override {
    if (!std::filesystem::exists(NAVSIM_SAMPLE_DATABASE)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    ASSERT_TRUE(sim::passStartUp(d)) << "start-up did not end on a page without a pop-up: "
                                   << sim::describeScreenTexts(d.frame());
  }
  template <typename F>
  void exclusive(F f) {
    d.firmware().scheduler().runExclusive(f);
  }
  // The fuel computer's item with the quantity and one engine's flow, then its update signal.
  void computerUpdate() {
    exclusive([&] {
      if (!shared) shared = rt::ShareCommonData(rt::CD_SERIAL_AIR_DATA, computer.b, computerStore, C::kBytes, 0) == 1;
      computer.setU32(C::kDisabled, 0);
      computer.setF32(C::kQuantity, kOnBoard);
      computer.setU32(C::kQuantityValid, 1);
      computer.setF32(C::kFlow1, kFlow);
      computer.setU32(C::kFlow1Valid, 1);
      rt::UpdateCommonData(rt::CD_SERIAL_AIR_DATA);
      rt::g2s_create_output(avionics::kFuelUpdateSignal, 0, rt::kFuelProcess);
    });
    d.settle();
  }
  // Map page 2 with its data boxes on and these fields in slots 1 to 5 (a tall field takes the
  // slot below it).
  void showFields(map::DataFieldId first, map::DataFieldId third, map::DataFieldId fifth) {
    exclusive([&] {
      map::MapSettingsRecord& r = map::NavmapViewSettings(2);
      r.display = map::MapFieldSet(r.display, map::kNavDataDisplay, 1);
      map::DataFieldPut(2, 1, first);
      map::DataFieldPut(2, 3, third);
      map::DataFieldPut(2, 5, fifth);
      map::MapSwitchPage(map::Navmap().mapView, 2);
    });
    d.wait(1000);
  }
  static std::string tenths(float gallons) {
    char t[16];
    std::snprintf(t, sizeof t, "%.1f", static_cast<double>(gallons));
    return t;
  }

  SimDriver d{options()};
  C computer{};
  uint8_t computerStore[C::kBytes] = {};
  bool shared = false;
};

TEST_F(MapFuelFields, TheFuelFieldsShowWhatTheFuelProcessPublishes) {
  bool made = false;
  exclusive([&] {
    made = testsupport::MakeUserActivePlan({{"FUELA", 46.8, 7.5}, {"FUELB", 47.3, 7.5}, {"FUELC", 47.3, 8.2}});
  });
  ASSERT_TRUE(made);
  d.wait(10'000);  // on the route at 120 kt, the guidance running

  // Before the fuel computer speaks every fuel field is blank.
  showFields(map::FLD_FUEL_REM, map::FLD_FUEL_TO_WPT, map::FLD_FUEL_ENDUR);
  ASSERT_TRUE(sim::textOnScreen(d.frame(), "FUEL REM")) << sim::describeScreenTexts(d.frame());
  EXPECT_TRUE(sim::textOnScreen(d.frame(), "--:--"));

  computerUpdate();  // the first: the quantity is taken, the process runs from now on
  computerUpdate();  // the fuel update proper
  G used{};
  exclusive([&] { used = avionics::FuelState().guidance; });
  const uint32_t toWpt = used.u32(G::kTimeToGo), toDest = used.u32(G::kRouteTime);
  ASSERT_GT(toWpt, 600u) << "FUELB lies 30 nm ahead";
  ASSERT_GT(toDest, toWpt);
  // Fuel = seconds x 18 / 3600 = seconds / 200 gallons; the endurance 30 / 18 h = 1 h 40 min.
  const float wptFuel = static_cast<float>(toWpt / 200.0), destFuel = static_cast<float>(toDest / 200.0);
  const float destRemaining = kOnBoard - destFuel;
  d.wait(1000);

  rt::Frame f = d.frame();
  EXPECT_TRUE(sim::textOnScreen(f, "30.0")) << sim::describeScreenTexts(f);
  EXPECT_TRUE(sim::textOnScreen(f, tenths(wptFuel))) << tenths(wptFuel) << "\n" << sim::describeScreenTexts(f);
  EXPECT_TRUE(sim::textOnScreen(f, "01:40")) << sim::describeScreenTexts(f);
  EXPECT_TRUE(sim::textOnScreen(f, "usg"));

  showFields(map::FLD_DEST_FUEL_REM, map::FLD_FUEL_TO_DEST, map::FLD_FUEL_ENDUR);
  f = d.frame();
  ASSERT_TRUE(sim::textOnScreen(f, "FUEL TO Dest")) << sim::describeScreenTexts(f);
  EXPECT_TRUE(sim::textOnScreen(f, tenths(destRemaining))) << tenths(destRemaining) << "\n" << sim::describeScreenTexts(f);
  EXPECT_TRUE(sim::textOnScreen(f, tenths(destFuel))) << tenths(destFuel) << "\n" << sim::describeScreenTexts(f);
  d.screenshot(testsupport::TestOutputDir("map") / "map_fuel_fields.png");
}

}  // namespace
