// The flights down Zurich's RNAV 14 approaches: the approach by its AMIKI transition in a plan from
// Geneva, executed; the leg AMIKI-KLO12 made active and the simulated aircraft 3 NM before KLO12 on
// that leg's course, at 120 kt in automatic track mode.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../flightplan/fp_test_plans.h"
#include "../support/geodesic_reference.h"
#include "../support/plan_builder.h"
#include "driver/sim_driver.h"
#include "flightplan/fp.h"
#include "map/sim_ctl.h"

namespace sim {

// The fixes of the approach as the Active plan holds them.
struct Rnav14Fixes {
  db::WptRec amiki, klo12, klo08, klo04, rw14;
};

// The approach of that name in the list of the navaid filter (e.g. "RNAV(GPS) 14"); the aircraft
// starts at `altitude` feet. Fails the test (fatally) when a step is refused.
inline void StartRnav14AtKlo12(SimDriver& d, uint8_t filter, const char* name, double altitude, Rnav14Fixes* fixes) {
  const auto exclusive = [&d](const auto& f) { d.firmware().scheduler().runExclusive(f); };
  const auto deg = [](int32_t semicircles) { return semicircles * (180.0 / 2147483648.0); };
  exclusive([&] {
    const db::WptRec lsgg = fptest::wpt("LSGG", db::WPT_AIRPORT), lszh = fptest::wpt("LSZH", db::WPT_AIRPORT);
    fp::FpClearMod();
    fp::SetOrigin(fp::FP_MOD, lsgg);
    fp::SetDestination(fp::FP_MOD, lszh);
    ASSERT_TRUE(testsupport::InsertNamedApproach(fp::FP_MOD, lszh, filter, name, "AMIKI"));
    fp::FpExecMod();
  });
  if (::testing::Test::HasFatalFailure()) return;
  d.wait(10'000);  // the plans are restarted after the change
  Rnav14Fixes f;
  int activated = -1;
  exclusive([&] {
    const fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
    for (int i = 0; i < plan.length(); ++i) {
      const db::WptRec to = plan.leg[i].to();
      if (std::strncmp(to.ident, "KLO12", 5) == 0 && !f.klo12.key) f.klo12 = to;
      if (std::strncmp(to.ident, "KLO08", 5) == 0) f.klo08 = to;
      if (std::strncmp(to.ident, "KLO04", 5) == 0) f.klo04 = to;
      if (std::strncmp(to.ident, "RW14", 4) == 0) f.rw14 = to;
      if (std::strncmp(to.ident, "AMIKI", 5) == 0) f.amiki = to;
    }
    activated = testsupport::ActivateLegTo(f.klo12);
  });
  ASSERT_GE(activated, 0);
  *fixes = f;
  const double leg = testsupport::CourseDeg(deg(f.amiki.lat), deg(f.amiki.lon), deg(f.klo12.lat), deg(f.klo12.lon));
  double lat = 0, lon = 0, az = 0;
  testsupport::VincentyDirect(deg(f.klo12.lat), deg(f.klo12.lon), std::fmod(leg + 180, 360), 3 * 1852.0, &lat, &lon, &az);
  map::SimSettings s;
  s.lat = lat;
  s.lon = lon;
  s.track = leg;
  s.speed = 120;
  s.altitude = altitude;
  s.autoTrack = 1;
  ASSERT_TRUE(d.setSim(s));
}

}  // namespace sim
