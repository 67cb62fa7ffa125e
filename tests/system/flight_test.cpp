// The simulated aircraft through the whole running unit: the map page's simulator controls are set
// (set-sim, as its dialogs do), virtual time runs, and headless-sim's expect-pos checks the
// published position against an independent WGS-84 geodesic.
#include <gtest/gtest.h>

#include <cstdio>

#include "../support/geodesic_reference.h"
#include "driver/scenario.h"
#include "driver/sim_driver.h"

namespace sim {
namespace {

std::optional<RunFailure> run(SimDriver& d, const std::string& text) {
  ParseResult p = parseScenario(text, "flight.scn");
  EXPECT_TRUE(p.ok()) << p.error->describe();
  return runScenario(p.scenario, d);
}

// Half an hour in manual track mode on 090 at 300 kt from a point of the sample region: 150 nm
// along the geodesic, within 0.05 nm of where an independent direct solution puts it.
TEST(Flight, HalfAnHourOnAManualTrackEndsWhereTheGeodesicDoes) {
  SimDriver d;
  d.wait(5000);  // the tasks have started
  // At first the aircraft stands at its start position.
  auto start = d.position();
  ASSERT_TRUE(start);
  constexpr double kLat = 46.8, kLon = 6.9;
  auto failure = run(d, "set-sim lat=46.8 lon=6.9 trk=90 gs=300 auto=0\nwait 200ms");
  ASSERT_FALSE(failure) << failure->describe();
  const uint64_t t0 = d.nowMs();
  double lat = 0, lon = 0, az = 0;
  // The controls hold floats; one cycle has flown when the controls are first read.
  testsupport::VincentyDirect(static_cast<float>(kLat), static_cast<float>(kLon), 90,
                              300.0 * (30 * 60 + 0.2) / 3600 * 1852, &lat, &lon, &az);
  char text[160];
  std::snprintf(text, sizeof text, "wait 30min\nexpect-pos %.7f %.7f\nexpect-pos %.7f %.7f 0.2", lat, lon, lat,
                lon + 0.003);  // 0.12 nm east
  failure = run(d, text);
  EXPECT_FALSE(failure) << failure->describe();
  EXPECT_EQ(d.nowMs() - t0, 30u * 60 * 1000);

  // Too far: the failure says where the aircraft is.
  std::snprintf(text, sizeof text, "expect-pos %.7f %.7f 0.05", lat + 0.1, lon);
  failure = run(d, text);
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->reason.find("nm from"), std::string::npos) << failure->reason;
}

}  // namespace
}  // namespace sim
