// The route path in the running unit: every plan the flight-plan manager builds gets its legs'
// paths and lengths, so the plan page's rows carry the distances between the fixes, and a
// direct-to turns from the present position, ground speed and track of the simulated aircraft.
#include <gtest/gtest.h>

#include "support/needs.h"
#include "support/temp_dir.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../flightplan/fp_test_plans.h"
#include "../navigation/geodesic_ref.h"
#include "app/firmware.h"
#include "database/db.h"
#include "flightplan/fp.h"
#include "flightplan/fp_ops.h"
#include "flightplan/fp_rows.h"
#include "map/sim_ctl.h"
#include "navigation/p_positi.h"
#include "navigation/path_types.h"
#include "runtime/gps_data.h"
#include "ui/p_key.h"

namespace {

using fptest::wpt;
using gref::Pos;

class RoutePathInTheUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    drive = testsupport::FreshTempDir("navsim-routepath");
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = drive;
    fw = std::make_unique<app::Firmware>(o);
    fw->start();
    fw->scheduler().advance(100'000);
    bool valid = false;
    exclusive([&] { valid = db::DatabaseValid() == 1; });
    if (!valid) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    ASSERT_EQ(fp::FpInitialised, 1u);
  }
  void TearDown() override {
    if (fw) fw->stop();
    fw.reset();
    std::filesystem::remove_all(drive);
  }
  template <typename F>
  void exclusive(F f) {
    fw->scheduler().runExclusive(f);
  }
  // Origin -> waypoints -> destination as the Active plan.
  void activePlan(const std::vector<db::WptRec>& fixes) {
    fp::PlanRecord r = fptest::planRecord(fixes.front(), {fixes.begin() + 1, fixes.end() - 1}, fixes.back());
    ASSERT_TRUE(fp::FpPutRecord(fp::FP_ACT, reinterpret_cast<const uint8_t*>(&r)));
  }

  std::filesystem::path drive;
  std::unique_ptr<app::Firmware> fw;
};

TEST_F(RoutePathInTheUnit, ThePlanRowsCarryTheDistancesAndCoursesBetweenTheFixes) {
  exclusive([&] {
    const std::vector<db::WptRec> fixes = {wpt("LSZH", db::WPT_AIRPORT), wpt("ZUE", db::WPT_VOR),
                                           wpt("KLO", db::WPT_VOR),      wpt("WIL", db::WPT_VOR),
                                           wpt("HOC", db::WPT_VOR),      wpt("LSZB", db::WPT_AIRPORT),
                                           wpt("LSGG", db::WPT_AIRPORT)};
    activePlan(fixes);
    std::vector<fp::FpRow> rows(fp::kFpMaxRows);
    uint8_t count = 0;
    fp::FpBuildRows(fp::FP_ACT, rows.data(), &count);
    ASSERT_EQ(count, 1 + fixes.size());  // the heading row, then one row a fix
    EXPECT_EQ(rows[1].leng, 0u);        // the origin
    uint32_t total = 0;
    for (size_t i = 1; i < fixes.size(); ++i) {
      const double nm = gref::Nm(Pos{fixes[i - 1].lat, fixes[i - 1].lon}, Pos{fixes[i].lat, fixes[i].lon});
      ASSERT_GT(nm, 1.0);
      EXPECT_NEAR(rows[1 + i].leng, nm * 100, 1.0) << fixes[i].ident;
      total += rows[1 + i].leng;
      // The course to each fix, magnetic: the geodesic's initial course less the region's
      // variation, about 3.4 degrees east (KLO to WIL is about 237 magnetic, whatever the to fix).
      const gref::Inverse inv = gref::Inv(gref::Deg(fixes[i - 1].lat), gref::Deg(fixes[i - 1].lon),
                                          gref::Deg(fixes[i].lat), gref::Deg(fixes[i].lon));
      EXPECT_EQ(rows[1 + i].trueCrs, 0u) << fixes[i].ident;
      EXPECT_NEAR(std::remainder(rows[1 + i].ang1 / 10.0 - (inv.azi1 - 3.4), 360.0), 0.0, 1.1) << fixes[i].ident;
    }
    // Without an active leg the distances add up from the origin.
    EXPECT_EQ(rows[fixes.size()].cumltv, total);
  });
}

TEST_F(RoutePathInTheUnit, ADirectToTurnsFromThePresentPosition) {
  // The simulated aircraft 5 NM south of the origin, 120 kt on a true track of 330, flown by hand
  // (manual track mode) so that the position process publishes it as the unit's GPS data.
  fw->postKeyByte(ui::KEY_CLR);  // CLR: past the database page to the map, whose controls move the aircraft
  fw->scheduler().advance(20'000);
  const Pos start = gref::Dir(47.35, 8.55, 180.0, 5.0);
  map::SimSettings set;
  set.lat = start.lat * 180.0 / 2147483648.0;
  set.lon = start.lon * 180.0 / 2147483648.0;
  set.track = 330.0;
  set.speed = 120.0;
  set.altitude = 3000.0;
  set.autoTrack = 0;
  bool accepted = false;
  exclusive([&] { accepted = map::SimCtlSet(set); });
  ASSERT_TRUE(accepted);
  fw->scheduler().advance(2000);

  exclusive([&] {
    // Where the direct-to is asked for: the fix published last.
    const rt::GpsData& g = nav::PositiState().published;
    ASSERT_NE(g.u32(rt::GpsData::kValid), 0u);
    const Pos ppos{g.lat(), g.lon()};
    ASSERT_LT(gref::Nm(ppos, start), 0.2) << "the aircraft flies from where it was put";
    ASSERT_EQ(g.trueTrack(), 3300);
    activePlan({wpt("LSZH", db::WPT_AIRPORT), wpt("KLO", db::WPT_VOR), wpt("LSGG", db::WPT_AIRPORT)});
    const db::WptRec zue = wpt("ZUE", db::WPT_VOR);
    ASSERT_GE(fp::FpDirectToWpt(zue), 0);
    fp::NavPlan& plan = fp::FpSlot(fp::FP_ACT).nav();
    ASSERT_GE(plan.activeLeg(), 1);
    const fp::NavLeg& df = plan.leg[plan.activeLeg()];
    ASSERT_EQ(df.type(), fp::NL_DF);
    const nav::PathSegment& in = nav::BeginPath(df);
    ASSERT_EQ(in.count(), 1);
    EXPECT_EQ(in.transType(), nav::TT_DTO);
    const nav::PathElement& turn = in.element(0);
    // The turn starts just ahead on the present track (the roll-in of a standard-rate turn at
    // 120 kt: 0.13 NM) and leads straight to the fix.
    const Pos turnStart{turn.fromLat(), turn.fromLon()}, end{turn.toLat(), turn.toLon()}, fix{zue.lat, zue.lon};
    EXPECT_NEAR(gref::Nm(ppos, turnStart), 0.13, 0.01);
    EXPECT_NEAR(gref::AngleDiff(gref::Course(ppos, turnStart), 330.0), 0.0, 0.5);
    EXPECT_NEAR(turn.radius(), gref::StandardRadius(120), 0.01);
    EXPECT_NEAR(df.legDst(), gref::Nm(end, fix) + turn.dist(), 0.02);
    EXPECT_EQ(df.from().lat, end.lat);
    // The leg before it is the present position.
    EXPECT_STREQ(plan.leg[plan.activeLeg() - 1].to().ident, "PPOS");
  });
}

}  // namespace
