// The system pages through the whole unit on the virtual clock: settings changed on the
// configuration list with the unit's keys, and what the rest of the unit then shows or reads: the
// altimeter setting in millibars (also after a restart), fuel in pounds, the distance unit on the
// user waypoint page, the manual magnetic variation message on the message page, and the airspace
// alert switch as the airspace alert process reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "../support/runtime_dir.h"
#include "../support/temp_dir.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "map/p_navmap.h"
#include "map/p_sua.h"
#include "map/sim_ctl.h"
#include "pages/p_sys.h"
#include "runtime/cdts.h"
#include "runtime/port/profile.h"
#include "runtime/port/scheduler.h"
#include "runtime/sysmode.h"

namespace sim {
namespace {

// Configuration rows counted from "Pressure" (where the cursor starts) with the stored defaults:
// the cursor passes over "Currently" while the variation is automatic.
constexpr int kToMagVar = 1, kToDistance = 4, kToFuelUnits = 7, kToAirspace = 14, kToOwner = 15;

class SysPages : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  // notCurrentFirst: the out-of-date database alert is the first pop-up after start-up (a manual
  // variation's comes before it).
  void start(bool notCurrentFirst = true) {
    ASSERT_TRUE(waitForText(*d, "DB Effective Dates", 120'000));
    d->key("CLR");
    ASSERT_TRUE(waitForText(*d, "DB Regions", 15'000));
    d->wait(12'000);
    if (notCurrentFirst) {
      ASSERT_TRUE(acknowledgeNotCurrent(*d, 1'000));
    }
  }
  // One key at a time, past the knob's acceleration window.
  void press(std::string_view key, int times = 1) {
    for (int i = 0; i < times; ++i) {
      d->key(key);
      d->wait(400);
    }
  }
  // From the map: SYS on the second page of the mode keys, then its CNFG soft key.
  void openConfig() {
    press("FN");
    press("SOFT4");
    press("SOFT4");
    ASSERT_TRUE(textOnScreen(d->frame(), "Baro Correct.")) << describeScreenTexts(d->frame());
  }
  // Moves the cursor `rows` stops down, then steps the option `steps` times (negative: back).
  void change(int rows, int steps) {
    press("LARGE_CW", rows);
    press("CRSR");
    press(steps > 0 ? "SMALL_CW" : "SMALL_CCW", std::abs(steps));
    press("CRSR");
  }
  // The alerts switch as the airspace alert process (reader 49 of item 12) takes it at its next
  // check, at most 15 s later.
  uint32_t alertsTaken() {
    d->wait(16'000);
    uint32_t on = 0;
    d->firmware().scheduler().runExclusive([&] { on = map::Sua().alertsOn; });
    return on;
  }
  // Item 12 as a reader of it sees it.
  rt::SysModeType published(uint32_t reader) {
    rt::SysModeType out{};
    d->firmware().scheduler().runExclusive([&] {
      rt::AccessCommonData(rt::CD_SYSMODE, reader, &copy);
      if (rt::GetCommonData(rt::CD_SYSMODE, reader) == 1) out = copy;
    });
    return out;
  }
  bool onScreen(std::string_view t) { return textOnScreen(d->frame(), t); }
  // On the configuration list, editing the number row under the cursor: the row set one step
  // above `value`, then one knob step down, so that the page itself publishes `value`.
  void setNumber(int row, float value, float step) {
    press("CRSR");
    d->firmware().scheduler().runExclusive([&] {
      ASSERT_EQ(pages::SysPage().config.cursor, row);
      pages::SysPage().config.rows[row].value = value + step;
    });
    press("SMALL_CCW");
    press("CRSR");
  }
  // The cursor moved down until it is on `row`.
  void cursorTo(int row) {
    for (int i = 0; i < 30; ++i) {
      int at = -1;
      d->firmware().scheduler().runExclusive([&] { at = pages::SysPage().config.cursor; });
      if (at == row) return;
      press("LARGE_CW");
    }
    FAIL() << "the cursor never reached row " << row;
  }

  std::unique_ptr<SimDriver> d = std::make_unique<SimDriver>();
  rt::SysModeType copy{};
};

TEST_F(SysPages, MillibarsShowTheSettingConvertedAndSurviveARestart) {
  openConfig();
  EXPECT_TRUE(onScreen("29.92 inch"));
  change(0, 1);  // "Pressure": inch -> mB
  // 29.92 x 33.86388 = 1013.2073
  EXPECT_TRUE(onScreen("1013.21 mB"));
  const rt::SysModeType m = published(40);
  EXPECT_EQ(m.pressure_units, 1);
  EXPECT_NEAR(m.baro, 29.92f, 1e-4f);

  // One millibar up on "Baro Correct." is stored as inches: 1014.21 / 33.86388 = 29.9495.
  press("LARGE_CCW");
  press("CRSR");
  press("SMALL_CW");
  press("CRSR");
  EXPECT_TRUE(onScreen("1014.21 mB"));
  EXPECT_NEAR(published(40).baro, 29.9495f, 1e-3f);

  d->restart();
  start();
  openConfig();
  // Kept as 29.95 inches (the stored hundredths): 29.95 x 33.86388 = 1014.22.
  EXPECT_TRUE(onScreen("1014.22 mB"));
  EXPECT_TRUE(onScreen("mB"));
}

TEST_F(SysPages, FuelIsShownInTheChosenUnitAndKeptInGallons) {
  // 50 US gallons full and 10 in reserve, stored before power-on.
  const std::filesystem::path dir = testsupport::FreshTempDir("navsim-sys-fuel");
  {
    rt::FileProfile profile(dir / "settings.ini");
    profile.writeString("Settings", "SysModeTypefuel_full", "50");
    profile.writeString("Settings", "SysModeTypefuel_reserve", "10");
    profile.flush();
  }
  SimOptions o;
  o.profile = dir / "settings.ini";
  d.reset();  // one unit at a time
  d = std::make_unique<SimDriver>(o);
  start();
  openConfig();
  EXPECT_TRUE(onScreen("50 USG"));
  change(kToFuelUnits, -2);  // USG -> KG -> LBS
  EXPECT_TRUE(onScreen("290 LBS"));  // 50 x 5.8 pounds a gallon of AVGAS
  EXPECT_TRUE(onScreen("58 LBS"));   // 10 x 5.8
  rt::SysModeType m = published(40);
  EXPECT_EQ(m.fuel_units, 3);
  EXPECT_NEAR(m.fuel_full, 50.0f, 1e-3f);

  // Back one row to "Fuel Type", two steps on: JP4 at 6.5 pounds a gallon.
  press("LARGE_CCW");
  press("CRSR");
  press("SMALL_CW", 2);
  press("CRSR");
  EXPECT_TRUE(onScreen("325 LBS"));
  EXPECT_TRUE(onScreen("65 LBS"));
  m = published(40);
  EXPECT_EQ(m.fuel_type, 2);
  EXPECT_NEAR(m.fuel_full, 50.0f, 1e-3f);
  EXPECT_NEAR(m.fuel_reserve, 10.0f, 1e-3f);
  d.reset();
  std::filesystem::remove_all(dir);
}

TEST_F(SysPages, KilometresReachTheUserWaypointPage) {
  auto userPage = [&] {
    press("MAP");
    press("FN");
    press("SOFT3");  // USER
    press("LINE1");  // New: the reference distance with its unit
    ASSERT_TRUE(onScreen("REFERENCE WPT"));
  };
  userPage();
  EXPECT_TRUE(onScreen("nm"));
  EXPECT_FALSE(onScreen("km"));
  press("CLR");
  press("MAP");
  openConfig();
  change(kToDistance, 2);  // NM -> SM -> KM
  EXPECT_TRUE(onScreen("KM"));
  userPage();
  EXPECT_TRUE(onScreen("km"));
  EXPECT_FALSE(onScreen("nm"));
}

TEST_F(SysPages, ManualVariationIsAnnouncedOnTheMessagePageAndAutoWithdrawsIt) {
  openConfig();
  change(kToMagVar, -1);  // AUTO -> MANUAL, the stored 0
  const rt::SysModeType m = published(40);
  EXPECT_EQ(m.manual_magvar, 0);
  press("MAP");
  press("SOFT1");  // MSG
  EXPECT_TRUE(onScreen("Using Manual"));
  EXPECT_TRUE(onScreen("Mag Var: 0 & W") || onScreen("Mag Var: 0 ° W"));
  press("MAP");
  openConfig();
  change(kToMagVar, 1);  // back to AUTO
  press("MAP");
  press("SOFT1");
  EXPECT_FALSE(onScreen("Using Manual"));
}

TEST_F(SysPages, AirspaceAlertsSwitchOnForTheirReaderAndInTheSettings) {
  EXPECT_EQ(+published(40).fd_enable_airspacealerts, 0);
  EXPECT_EQ(alertsTaken(), 0u);
  openConfig();
  change(kToAirspace, 1);
  ASSERT_TRUE(onScreen("Airspace Alrts"));
  EXPECT_TRUE(onScreen("ON"));
  EXPECT_EQ(+published(40).fd_enable_airspacealerts, 1);
  EXPECT_EQ(alertsTaken(), 1u);
  d->restart();
  start();
  EXPECT_EQ(+published(40).fd_enable_airspacealerts, 1);
  EXPECT_EQ(alertsTaken(), 1u);
}

TEST_F(SysPages, TheOwnersNameIsEditedInItsBoxAndStored) {
  openConfig();
  press("LARGE_CW", kToOwner);
  press("CRSR");  // CRSR does not edit the owner's row
  EXPECT_FALSE(onScreen("Edit Owner"));
  press("ENT");
  ASSERT_TRUE(onScreen("Edit Owner"));
  press("SMALL_CW");    // blank -> A
  press("LARGE_CW");    // the next character
  press("SMALL_CCW");  // blank -> 9, one step the other way
  press("ENT");
  EXPECT_FALSE(onScreen("Edit Owner"));
  char owner[41] = {};
  d->firmware().scheduler().runExclusive([&] { rt::OwnerTextRead(owner); });
  EXPECT_EQ(std::string(owner, 2), "A9");
  // CLR while editing leaves a single blank.
  press("ENT");
  press("CLR");
  press("ENT");
  d->firmware().scheduler().runExclusive([&] { rt::OwnerTextRead(owner); });
  EXPECT_EQ(owner[0], ' ');
  EXPECT_EQ(owner[1], 0);
}

// A hand-entered variation of 5 degrees east is there again after a restart with a valid
// database: in the record, in the message, on the list, and in the map's magnetic track.
TEST_F(SysPages, ManualVariationSurvivesARestart) {
  openConfig();
  change(kToMagVar, -1);  // AUTO -> MANUAL
  change(1, -5);          // "Currently": 0 -> 5 E (west positive: -5)
  EXPECT_EQ(static_cast<int16_t>(published(40).magvar), -5);

  d->restart();
  start(false);
  const rt::SysModeType m = published(40);
  EXPECT_EQ(m.manual_magvar, 0);
  EXPECT_EQ(static_cast<int16_t>(m.magvar), -5);
  press("MAP");
  press("SOFT1");  // MSG
  EXPECT_TRUE(onScreen("Using Manual"));
  EXPECT_TRUE(onScreen("Mag Var: 5 & E") || onScreen("Mag Var: 5 ° E")) << describeScreenTexts(d->frame());
  press("CLR");
  ASSERT_TRUE(acknowledgeNotCurrent(*d, 1'000));
  press("MAP");
  openConfig();
  EXPECT_TRUE(onScreen("5 & E") || onScreen("5 ° E")) << describeScreenTexts(d->frame());

  press("MAP");
  map::SimSettings s;
  s.track = 100.0;
  s.speed = 150.0;
  ASSERT_TRUE(d->setSim(s));
  d->wait(5'000);
  float trueTrack = 0, magTrack = 0;
  d->firmware().scheduler().runExclusive([&] {
    trueTrack = map::Navmap().trueTrack;
    magTrack = map::Navmap().magTrack;
  });
  EXPECT_NEAR(trueTrack, 100.0f, 0.2f);
  EXPECT_NEAR(magTrack, 95.0f, 0.2f) << "magnetic = true - 5 for 5 degrees east";
}

// Fuel in pounds and the minimum brightness come back after a restart as they were set.
TEST_F(SysPages, FuelAndBrightnessComeBackAsSet) {
  openConfig();
  change(kToFuelUnits, -2);  // USG -> KG -> LBS
  press("LARGE_CW");
  setNumber(pages::SR_FUEL_FULL, 105.0f, 1.0f);
  press("LARGE_CW");
  setNumber(pages::SR_FUEL_RESERVE, 17.0f, 1.0f);
  cursorTo(pages::SR_MIN_BRIGHT);
  setNumber(pages::SR_MIN_BRIGHT, 0.3f, 0.1f);
  EXPECT_TRUE(onScreen("0.30 FL"));

  d->restart();
  start();
  openConfig();
  EXPECT_TRUE(onScreen("105 LBS")) << describeScreenTexts(d->frame());
  EXPECT_TRUE(onScreen("17 LBS")) << describeScreenTexts(d->frame());
  cursorTo(pages::SR_MIN_BRIGHT);
  EXPECT_TRUE(onScreen("0.30 FL")) << describeScreenTexts(d->frame());
}

// Another window on the same settings file saves a port choice; this unit's next save keeps it,
// and so does its restart.
TEST_F(SysPages, ASecondWindowsSettingOutlivesThisUnitsSaves) {
  // Started again on this setting, the unit has its moving-map output on: it looks for the socket
  // in folders of the test's own, never in the user's.
  const std::filesystem::path runDir = testsupport::FreshTempDir("navsim-sys-run");
  testsupport::ScopedRuntimeDir runtime(runDir / "run", runDir);
  {
    rt::FileProfile other(d->profilePath());
    other.writeInt("Settings", "MapCom", 1);
    other.flush();
  }
  openConfig();
  change(kToAirspace, 1);  // a save of this unit's
  EXPECT_EQ(rt::FileProfile(d->profilePath()).readInt("Settings", "MapCom", 0), 1);
  d->restart();
  start();
  rt::FileProfile after(d->profilePath());
  EXPECT_EQ(after.readInt("Settings", "MapCom", 0), 1);
  EXPECT_EQ(after.readInt("Settings", "SysModeTypefd_enable_airspacealerts", 0), 1);
}

// Without a valid database the unit uses no hand-entered variation, but the one stored stays in
// the settings and is used again once the database is valid.
TEST_F(SysPages, WithoutAValidDatabaseTheStoredVariationIsKept) {
  const std::filesystem::path dir = testsupport::FreshTempDir("navsim-sys-magvar");
  {
    rt::FileProfile profile(dir / "settings.ini");
    profile.writeString("Settings", "SysModeTypemanual_magvar", "0");
    profile.writeString("Settings", "SysModeTypemagvar", "65531");  // 5 E
    profile.flush();
  }
  std::ofstream(dir / "junk.bin") << "not a database";
  SimOptions o;
  o.drive = dir / "drive";
  o.profile = dir / "settings.ini";
  o.database = dir / "junk.bin";
  d.reset();  // one unit at a time
  d = std::make_unique<SimDriver>(o);
  d->wait(60'000);
  EXPECT_EQ(published(40).magvar, 0) << "no hand-entered variation without a valid database";
  EXPECT_EQ(rt::FileProfile(o.profile).readInt("Settings", "SysModeTypemagvar", 0), 65531);

  d.reset();
  o.database.clear();  // the sample database
  d = std::make_unique<SimDriver>(o);
  ASSERT_NO_FATAL_FAILURE(start(false));  // (the variation's pop-up comes before the out-of-date one)
  EXPECT_EQ(static_cast<int16_t>(published(40).magvar), -5);
  d.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sim
