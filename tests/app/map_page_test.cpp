// The map page in the running unit: its stored choices from the settings profile, a change that
// outlives a restart, and the simulated aircraft moved to the start of a newly active plan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <unistd.h>

#include "../flightplan/fp_test_plans.h"
#include "app/firmware.h"
#include "database/db.h"
#include "flightplan/fp_ops.h"
#include "map/p_navmap.h"
#include "map/sim_ctl.h"
#include "navigation/p_navexe.h"
#include "runtime/port/profile.h"
#include "support/needs.h"
#include "support/temp_dir.h"
#include "ui/p_key.h"

namespace {

using namespace map;

class MapPage : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir = testsupport::FreshTempDir("navsim-mappage-" + name);
    std::filesystem::create_directories(dir / "drive");
    profile = std::make_unique<rt::FileProfile>(dir / "settings.ini");
  }
  void TearDown() override {
    if (fw) fw->stop();
    fw.reset();
    profile.reset();
    std::filesystem::remove_all(dir);
  }
  // The unit on, through start-up (CLR answers the out-of-date database) to the running map page.
  void power() {
    if (fw) fw->stop();
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = dir / "drive";
    o.profile = profile.get();
    fw = std::make_unique<app::Firmware>(o);
    fw->start();
    run(100'000);
    fw->postKeyByte(ui::KEY_CLR);
    run(20'000);
  }
  void run(uint64_t ms) { fw->scheduler().advance(ms); }
  template <typename F>
  void exclusive(F f) {
    fw->scheduler().runExclusive(f);
  }

  std::filesystem::path dir;
  std::unique_ptr<rt::FileProfile> profile;
  std::unique_ptr<app::Firmware> fw;
};

TEST_F(MapPage, StoredChoicesAreMaskedOnLoadAndAChangeOutlivesARestart) {
  profile->writeString("Settings", "MAP1RangeIndex", "40");
  profile->writeString("Settings", "MAP1AirportsDisplayState", "7");
  profile->writeString("Settings", "MAP2RangeIndex", "25");
  profile->writeString("Settings", "RND_1_3", "32");
  profile->flush();
  power();
  exclusive([&] {
    ASSERT_EQ(Navmap().state, NM_ST_RUNNING);
    EXPECT_EQ(MapFieldGet(NavmapViewSettings(2).display, kRangeIndex), 8u);
    EXPECT_EQ(MapFieldGet(NavmapViewSettings(2).display, kAirportsDisplay), 1u) << "7 & 3 names no layer state";
    EXPECT_EQ(MapFieldGet(NavmapViewSettings(3).display, kRangeIndex), kMapRangeIndexDefault);
    EXPECT_EQ(rt::rdU32(Navmap().radioNav, (1 * kRadioNavColumns + 3) * 4), 8u);
    MapSettingsRecord& nav = NavmapViewSettings(kNavView);
    nav.display = MapFieldSet(nav.display, kRangeIndex, 5);
    nav.trackHistoryLength = 120000;
    NavmapSaveSettings();
  });
  power();
  exclusive([&] {
    EXPECT_EQ(MapFieldGet(NavmapViewSettings(kNavView).display, kRangeIndex), 5u);
    EXPECT_EQ(NavmapViewSettings(kNavView).trackHistoryLength, 120000u);
    EXPECT_EQ(MapFieldGet(NavmapViewSettings(2).display, kRangeIndex), 8u);
  });
  EXPECT_EQ(profile->readString("Settings", "NAVRangeIndex"), "5");
}

TEST_F(MapPage, ANewActivePlanMovesTheAircraftToItsStartAndRestartsThePlans) {
  power();
  bool valid = false;
  exclusive([&] { valid = db::DatabaseValid() == 1; });
  if (!valid) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  db::WptRec lszh, lsgg;
  exclusive([&] {
    lszh = fptest::wpt("LSZH", db::WPT_AIRPORT);
    lsgg = fptest::wpt("LSGG", db::WPT_AIRPORT);
    const fp::PlanRecord r =
        fptest::planRecord(lszh, {fptest::wpt("KLO", db::WPT_VOR), fptest::wpt("HOC", db::WPT_VOR)}, lsgg);
    ASSERT_TRUE(fp::FpPutRecord(fp::FP_LIB_FIRST, reinterpret_cast<const uint8_t*>(&r)));
    fp::FpActivateLib(fp::FP_LIB_FIRST);
  });
  const uint64_t put = fw->scheduler().nowMs();
  run(300);
  // The route's start is the origin airport; the aircraft is there on the next cycle.
  const nav::SimData s = SimCtl().store;
  EXPECT_NEAR(s.latitude(), lszh.lat * 180.0 / 2147483648.0, 1e-5);
  EXPECT_NEAR(s.longitude(), lszh.lon * 180.0 / 2147483648.0, 1e-5);
  rt::GpsData gps{};
  exclusive([&] { gps = Navmap().gps; });
  EXPECT_NEAR(gps.lat(), lszh.lat, 2000);  // under 0.01 nm: one cycle at 120 kt from there
  EXPECT_NEAR(gps.lon(), lszh.lon, 4000);
  // Half a second after the move the Active and Modified plans start again from their first leg
  // (a rebuild, under a new revision), which the executive hears of: it takes a copy of the new
  // plan.
  auto revisions = [&] {
    std::pair<uint8_t, uint8_t> r;
    exclusive([&] {
      fp::HeldFlight a(fp::FP_ACT);
      r = {a.slot()->nav().revision(), nav::NavexeState().plan.revision()};
    });
    return r;
  };
  const auto before = revisions();
  EXPECT_EQ(before.second, before.first);
  run(500);
  ASSERT_GE(fw->scheduler().nowMs(), put + 500);
  const auto after = revisions();
  EXPECT_NE(after.first, before.first) << "the plans were restarted";
  EXPECT_EQ(after.second, after.first);
  // That restart is no new start position: the aircraft stays where it flies.
  const uint8_t count = SimCtl().store.positionCount();
  run(2000);
  EXPECT_EQ(SimCtl().store.positionCount(), count);
}

// A plan stored on the drive is flown after the unit is switched on again: the plans' restart that
// the map page times for the new route start is kept until start-up is over, not dropped.
TEST_F(MapPage, TheStoredActivePlanIsRestartedWhenTheUnitComesOnAgain) {
  power();
  bool valid = false;
  exclusive([&] { valid = db::DatabaseValid() == 1; });
  if (!valid) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  exclusive([&] {
    const fp::PlanRecord r = fptest::planRecord(fptest::wpt("LSZH", db::WPT_AIRPORT),
                                                {fptest::wpt("KLO", db::WPT_VOR), fptest::wpt("HOC", db::WPT_VOR)},
                                                fptest::wpt("LSGG", db::WPT_AIRPORT));
    ASSERT_TRUE(fp::FpPutRecord(fp::FP_LIB_FIRST, reinterpret_cast<const uint8_t*>(&r)));
    fp::FpActivateLib(fp::FP_LIB_FIRST);
  });
  run(10'000);  // the plan page saves the Active plan
  power();
  int16_t active = -1;
  uint8_t length = 0;
  exclusive([&] {
    fp::HeldFlight a(fp::FP_ACT);
    active = a.slot()->nav().activeLeg();
    length = a.slot()->nav().length();
  });
  EXPECT_EQ(length, 4u) << "the stored plan is the Active plan again";
  EXPECT_GE(active, 0) << "and it has an active leg to fly";
  int16_t flown = -1;
  exclusive([&] { flown = nav::NavexeState().plan.activeLeg(); });
  EXPECT_GE(flown, 0) << "the executive flies it";
}

}  // namespace
