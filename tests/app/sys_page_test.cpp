// The system pages' process in the running unit on the virtual clock, driven by key bytes as the
// keyboard controller sends them: a distance unit chosen on the configuration list is what the
// nearest pages compute their distances in, and an altimeter setting accepted on the message page
// (or adopted by the altitude process) becomes the unit's setting, while the list shown on the
// screen ignores the message page's.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "../support/temp_dir.h"
#include "../support/unit_fixture.h"
#include "app/firmware.h"
#include "database/db.h"
#include "map/sim_ctl.h"
#include "pages/nearest_lists.h"
#include "pages/p_nrst.h"
#include "pages/p_sys.h"
#include "runtime/port/profile.h"
#include "ui/p_key.h"

namespace {

using namespace pages;

class SysPageInTheUnit : public testsupport::UnitFixture {
 protected:
  void SetUp() override {
    drive = testsupport::FreshTempDir("navsim-sys");
    profile = std::make_unique<rt::FileProfile>(drive / "settings.ini");
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = drive / "drive";
    o.profile = profile.get();
    fw = std::make_unique<app::Firmware>(o);
    fw->start();
    run(100'000);
    fw->postKeyByte(ui::KEY_CLR);
    run(20'000);
    testsupport::AcknowledgeNotCurrent(*fw);
    bool valid = false;
    exclusive([&] { valid = db::DatabaseValid() == 1; });
    if (!valid) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    map::SimSettings s;
    s.lat = 47.10;
    s.lon = 8.20;
    s.speed = 0.0;
    bool set = false;
    exclusive([&] { set = map::SimCtlSet(s); });
    ASSERT_TRUE(set);
    run(3000);
  }
  void TearDown() override {
    if (fw) fw->stop();
    fw.reset();
    profile.reset();
    std::filesystem::remove_all(drive);
  }
  SysPageState sys() {
    SysPageState out;
    exclusive([&] { out = SysPage(); });
    return out;
  }
  NrstListEntry firstAirport() {
    NrstListEntry out;
    exclusive([&] {
      if (const NrstListEntry* e = NrstListAt(0)) out = *e;
    });
    return out;
  }
  // A barometric setting as the message page or the altitude process sends it.
  void sendBaro(uint32_t signal, float inches) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(14);
      ASSERT_NE(s, nullptr);
      rt::wrF32(s, 10, inches);
      rt::g2s_output(signal, rt::kMsgProcess, rt::kSysProcess, s);
    });
    run(200);
  }

  std::unique_ptr<rt::FileProfile> profile;
};

TEST_F(SysPageInTheUnit, TheNearestPagesMeasureInTheDistanceUnitChosenOnTheList) {
  key(ui::KEY_NRST);
  run(3000);
  const NrstListEntry nm = firstAirport();
  ASSERT_GT(nm.distanceNmTenths, 0u);
  EXPECT_NEAR(nm.distance, static_cast<double>(nm.distanceNmTenths), 1.0);

  key(ui::KEY_MAP);
  key(ui::KEY_FN);
  key(ui::KEY_SOFT4);  // SYS
  key(ui::KEY_SOFT4);  // CNFG
  ASSERT_EQ(sys().state, SYS_SHOWN);
  ASSERT_EQ(sys().page, SP_CNFG);
  knob(ui::KNOB_LARGE_CW, 4);  // Pressure -> Mag Var -> CDI Scale -> ILS CDI -> Distance
  key(ui::KEY_CRSR);
  knob(ui::KNOB_SMALL_CW, 2);  // NM -> SM -> KM
  key(ui::KEY_CRSR);
  EXPECT_EQ(sys().sysMode.distance_units, 2);

  key(ui::KEY_NRST);
  run(3000);
  const NrstListEntry km = firstAirport();
  ASSERT_EQ(std::string(km.ident), std::string(nm.ident));
  // 1 nm = 1.852 km exactly; the aircraft stands still.
  EXPECT_NEAR(km.distance, km.distanceNmTenths * 1.852, 1.0);
}

TEST_F(SysPageInTheUnit, AnAltimeterSettingFromTheMessagePageIsTakenOnlyWhileTheListIsNotShown) {
  sendBaro(rt::SYS_SIG_BARO_MSG, 30.12f);
  EXPECT_NEAR(sys().sysMode.baro, 30.12f, 1e-4f);
  std::string stored;
  exclusive([&] { stored = profile->readString("Settings", "SysModeTypebaro").value_or(""); });
  EXPECT_EQ(stored, "3012");

  key(ui::KEY_FN);
  key(ui::KEY_SOFT4);
  ASSERT_EQ(sys().state, SYS_SHOWN);
  sendBaro(rt::SYS_SIG_BARO_MSG, 29.50f);
  EXPECT_NEAR(sys().sysMode.baro, 30.12f, 1e-4f);
  // The altitude process's setting is taken in either state.
  sendBaro(rt::SYS_SIG_BARO_ALT, 29.50f);
  EXPECT_NEAR(sys().sysMode.baro, 29.50f, 1e-4f);
}

}  // namespace
