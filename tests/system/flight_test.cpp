// The simulated aircraft through the whole running unit: the simulator controls' record is set
// (as the map page's dialogs do), virtual time runs, and headless-sim's expect-pos checks the
// published position against an independent WGS-84 geodesic.
#include <gtest/gtest.h>

#include <cstdio>

#include "../support/geodesic_reference.h"
#include "driver/scenario.h"
#include "driver/sim_driver.h"
#include "navigation/sim_data.h"
#include "runtime/cdts.h"

namespace sim {
namespace {

// The record the test publishes in place of the map page (publisher buffer and store copy).
nav::SimData simRecord[2];

void setSim(SimDriver& d, double lat, double lon, float track, float knots, uint32_t trackMode) {
  nav::SimData& s = simRecord[0];
  d.firmware().scheduler().runExclusive([&] {
    if (rt::CommonDataSizeOf(rt::CD_SIM) == 0) {
      s = nav::SimData::Defaults();
      ASSERT_EQ(rt::ShareCommonData(rt::CD_SIM, s.b, simRecord[1].b, sizeof s, 0), 1);
    }
    s.setLatitude(static_cast<float>(lat));
    s.setLongitude(static_cast<float>(lon));
    s.setTrack(track);
    s.setSpeed(knots);
    s.setTrackMode(trackMode);
    s.bumpPositionCount();
    s.bumpTrackCount();
    rt::UpdateCommonData(rt::CD_SIM);
  });
}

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
  setSim(d, kLat, kLon, 90, 300, 0);
  d.wait(200);
  const uint64_t t0 = d.nowMs();
  double lat = 0, lon = 0, az = 0;
  // The controls hold floats; one cycle has flown when the controls are first read.
  testsupport::VincentyDirect(static_cast<float>(kLat), static_cast<float>(kLon), 90,
                              300.0 * (30 * 60 + 0.2) / 3600 * 1852, &lat, &lon, &az);
  char text[160];
  std::snprintf(text, sizeof text, "wait 30min\nexpect-pos %.7f %.7f\nexpect-pos %.7f %.7f 0.2", lat, lon, lat,
                lon + 0.003);  // 0.12 nm east
  auto failure = run(d, text);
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
