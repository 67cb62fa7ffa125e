// The whole unit flying the flight scenarios' Active plan WPTA -> WPTB -> WPTC (WPTB 6 nm north
// of WPTA, WPTC 6 nm east of WPTB) in the simulator's automatic track mode, driven through its
// keys on the virtual clock; the aircraft's place read from the position the unit publishes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>

#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "map/sim_ctl.h"
#include "navigation/p_navexe.h"
#include "navigation/p_positi.h"
#include "plan_drive.h"
#include "support/geodesic_reference.h"
#include "support/signal_recorder.h"

namespace testsupport {

class PlanFlightTest : public ::testing::Test {
 protected:
  // With `recordSignals`, `recorder` records the signals of the unit from its power-on.
  explicit PlanFlightTest(bool recordSignals = false)
      : recorder(recordSignals ? std::make_unique<SignalRecorder>() : nullptr) {}
  void SetUp() override {
    ASSERT_TRUE(sim::passStartUp(d));
    ASSERT_TRUE(sim::WaitForPlans(d));
    ASSERT_TRUE(sim::PrepareFlightPlan(d));
  }

  // WPTB and WPTC as plan-drive makes them.
  static inline const GeoPoint kB{46.9, 7.5};
  static inline const GeoPoint kC{46.9, 7.5 + 6.0 / (60.0 * std::cos(46.9 * M_PI / 180.0))};
  static double deg(int32_t semicircles) { return semicircles * (180.0 / 2147483648.0); }
  // How far the aircraft flies while it rolls into a turn at the bank limit (23 degrees, at
  // 5 degrees a second).
  static double rollIn(double knots) { return 23.0 / 5.0 * knots / 3600.0; }

  template <class F>
  auto exclusive(F f) {
    decltype(f()) out{};
    d.firmware().scheduler().runExclusive([&] { out = f(); });
    return out;
  }
  bool shows(std::string_view t) { return sim::textOnScreen(d.frame(), t); }
  GeoPoint here() {
    return exclusive([] {
      const rt::GpsData& g = nav::PositiState().published;
      return GeoPoint{deg(g.lat()), deg(g.lon())};
    });
  }
  // The simulator puts the aircraft at `at` on `trk` at `knots` (automatic track mode).
  void place(GeoPoint at, double trk, double knots) {
    map::SimSettings s;
    s.lat = at.lat;
    s.lon = at.lon;
    s.track = trk;
    s.speed = knots;
    s.altitude = 5000.0;
    s.autoTrack = 1;
    ASSERT_TRUE(d.setSim(s));
    d.wait(2000);
  }
  void speed(double knots) {
    map::SimSettings s;
    s.speed = knots;
    s.autoTrack = 1;
    ASSERT_TRUE(d.setSim(s));
  }
  uint32_t seqMode() {
    return exclusive([] { return nav::NavexeState().seqMode; });
  }
  // On the Direct-To page, the pilot lays a hold at the selected row's fix: "Hold", then ENT
  // (one-minute legs).
  void layHoldOnDirectToPage() {
    d.key("LINE2");  // Hold
    d.wait(1000);
    ASSERT_TRUE(shows("Hold at")) << sim::describeScreenTexts(d.frame());
    d.key("ENT");
    d.wait(1000);
  }

  std::unique_ptr<SignalRecorder> recorder;
  sim::SimDriver d;
};

}  // namespace testsupport
