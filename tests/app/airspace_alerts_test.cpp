// The airspace alerts in the running unit on the virtual clock, around the sample's restricted
// area "LS-R8 AXALP" (a circle of 5 nm about 46.72 N 8.05 E, surface to FL200): the aircraft is
// placed with the simulator controls just before a check, and the system messages the alert
// process posts are read from the message process. The alerts are switched on in the settings
// (they are off on a new unit); one test switches them off on the SYS page's configuration list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/firmware.h"
#include "database/db.h"
#include "database/texts.h"
#include "map/airspace_proximity.h"
#include "map/p_sua.h"
#include "map/sim_ctl.h"
#include "pages/p_sys.h"
#include "runtime/altitude_data.h"
#include "runtime/port/profile.h"
#include "support/signal_recorder.h"
#include "support/temp_dir.h"
#include "support/unit_fixture.h"
#include "ui/p_key.h"
#include "ui/p_msg.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAxalpLat = 46.72, kAxalpLon = 8.05;

// Degrees of latitude for nm, by the flat formula's earth radius (3438.145 nm).
double latDeg(double nm) { return nm / 3438.145 * 180.0 / kPi; }

struct Message {
  int slot = -1;
  std::string line1, line2, line3;
};

class AirspaceAlertsInTheUnit : public testsupport::UnitFixture {
 protected:
  // The alerts as the settings hold them at power-on.
  virtual bool alertsOnAtStart() const { return true; }
  void SetUp() override {
    settings = testsupport::FreshTempDir("navsim-sua-settings");
    profile = std::make_unique<rt::FileProfile>(settings / "settings.ini");
    if (alertsOnAtStart()) profile->writeString("Settings", "SysModeTypefd_enable_airspacealerts", "1");
    if (!startOnMap("navsim-sua", profile.get())) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
  }
  void TearDown() override {
    UnitFixture::TearDown();
    profile.reset();
    std::filesystem::remove_all(settings);
  }
  uint32_t checksDone() {
    uint32_t n = 0;
    exclusive([&] { n = map::Sua().checksDone; });
    return n;
  }
  // Runs until a check has just been made; false when none comes within 16 s.
  bool syncToCheck() {
    const uint32_t before = checksDone();
    for (int i = 0; i < 160; ++i) {
      run(100);
      if (checksDone() != before) return true;
    }
    return false;
  }
  // Places the aircraft `nm` south of the area's centre on `track` at `speed` and `alt` one second
  // before the next check, then runs past that check.
  void placeBeforeCheck(double nm, double track, double speed, double alt) {
    ASSERT_TRUE(syncToCheck());
    run(14'000);
    map::SimSettings s;
    s.lat = kAxalpLat - latDeg(nm);
    s.lon = kAxalpLon;
    s.track = track;
    s.speed = speed;
    s.altitude = alt;
    bool set = false;
    exclusive([&] { set = map::SimCtlSet(s); });
    ASSERT_TRUE(set);
    const uint32_t before = checksDone();
    run(1500);
    ASSERT_EQ(checksDone(), before + 1);
    run(500);  // the message process takes the posts
  }
  // The airspace messages that are up (message slots 0 to 9).
  std::vector<Message> airspaceMessages() {
    std::vector<Message> out;
    exclusive([&] {
      const ui::MsgProcData& m = ui::MsgProcState();
      for (int s = 0; s < 10; ++s) {
        if (m.slots[s].state == ui::MSG_SLOT_EMPTY) continue;
        out.push_back({s, m.slots[s].text1, m.slots[s].text2, m.slots[s].text3});
      }
    });
    return out;
  }
  std::optional<Message> axalpMessage() {
    for (const Message& m : airspaceMessages())
      if (m.line2 == "LS-R8 AXALP") return m;
    return std::nullopt;
  }
  // The AXALP row of the alert list.
  std::optional<db::AirspaceAlert> axalpRow() {
    std::optional<db::AirspaceAlert> out;
    exclusive([&] {
      const map::SuaData& d = map::Sua();
      for (int16_t i = 0; i < d.count; ++i) {
        db::AirspaceText t;
        db::AirspaceInfoText(map::AlertNumber(d.list[i]), &t);
        if (std::strncmp(t.name, "LS-R8 AXALP", 11) == 0) out = d.list[i];
      }
    });
    return out;
  }
  // Posts of airspace message slots (0 to 9) recorded since the recorder was cleared.
  size_t airspacePosts(const testsupport::SignalRecorder& rec) {
    size_t n = 0;
    for (const auto& s : rec.sent(rt::MSG_SIG_POST, rt::processType(rt::kMsgProcess)))
      if (!s.payload.empty() && s.payload[0] < 10) ++n;
    return n;
  }

  std::filesystem::path settings;
  std::unique_ptr<rt::FileProfile> profile;
};

TEST_F(AirspaceAlertsInTheUnit, HeadingInFromSevenPointTwoMilesWithinTwoMinutesThenNothingNewWhenNear) {
  placeBeforeCheck(7.2, 0, 120, 10000);
  const auto m = axalpMessage();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->line1, "Within 2 min of");
  EXPECT_EQ(m->line3, "Restrict");
  const auto row = axalpRow();
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(map::AlertDistance(*row), 22);  // 7.2 - 5.0 nm
  EXPECT_EQ(map::AlertState(*row), map::ASA_ENTERING);

  // 15 s later, 6.7 nm out: within the 2 nm buffer (state 2), which composes nothing new.
  testsupport::SignalRecorder rec;
  run(15'000);
  EXPECT_EQ(map::AlertState(*axalpRow()), map::ASA_NEAR);
  EXPECT_EQ(airspacePosts(rec), 0u);
  EXPECT_EQ(axalpMessage()->line1, "Within 2 min of");
}

TEST_F(AirspaceAlertsInTheUnit, HeadingInFromSevenMilesWithinTwoMiles) {
  placeBeforeCheck(7.0, 0, 120, 10000);
  const auto m = axalpMessage();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->line1, "Within 2 nm of");
  EXPECT_EQ(map::AlertDistance(*axalpRow()), 20);
}

TEST_F(AirspaceAlertsInTheUnit, HeadingAwayFromSevenPointTwoMilesNothing) {
  placeBeforeCheck(7.2, 180, 120, 10000);
  run(15'000);
  EXPECT_EQ(map::AlertState(*axalpRow()), map::ASA_NONE);
  EXPECT_FALSE(axalpMessage().has_value());
}

TEST_F(AirspaceAlertsInTheUnit, AboveTheCeilingWithinFiveHundredFeetThenClearedOneFootHigher) {
  placeBeforeCheck(0, 0, 0, 20530);
  float alt = 0;
  exclusive([&] { alt = map::Sua().altitude.f32(rt::AltitudeData::kBaroAltFt); });
  ASSERT_FLOAT_EQ(alt, 20530.0f);
  const auto m = axalpMessage();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->line1, "Within 500' of");

  placeBeforeCheck(0, 0, 0, 20531);
  EXPECT_EQ(map::AlertState(*axalpRow()), map::ASA_ABOVE);
  EXPECT_EQ(map::AlertVerticalDistance(*axalpRow()), 531);
  EXPECT_FALSE(axalpMessage().has_value());
}

TEST_F(AirspaceAlertsInTheUnit, InsideClassDAndControlZonesNothingAlerts) {
  const struct {
    double lat, lon, alt;
    const char* name;
  } places[] = {{46.9141, 7.4997, 3000, "BERN CTR"}, {47.48, 8.55, 2000, "ZURICH CTR"}};
  for (const auto& p : places) {
    ASSERT_TRUE(syncToCheck());
    map::SimSettings s;
    s.lat = p.lat;
    s.lon = p.lon;
    s.speed = 0.0;
    s.altitude = p.alt;
    exclusive([&] { map::SimCtlSet(s); });
    run(31'000);
    bool inside = false;
    exclusive([&] {
      const map::SuaData& d = map::Sua();
      for (int16_t i = 0; i < d.count; ++i) {
        db::AirspaceText t;
        db::AirspaceInfoText(map::AlertNumber(d.list[i]), &t);
        if (std::strncmp(t.name, p.name, std::strlen(p.name)) == 0)
          inside = map::AlertState(d.list[i]) == map::ASA_INSIDE;
      }
    });
    EXPECT_TRUE(inside) << p.name;
    EXPECT_TRUE(airspaceMessages().empty()) << p.name << ": " << airspaceMessages().front().line2;
  }
}

class AirspaceAlertsOffInTheUnit : public AirspaceAlertsInTheUnit {
 protected:
  bool alertsOnAtStart() const override { return false; }
};

TEST_F(AirspaceAlertsOffInTheUnit, OffOnANewUnit) {
  map::SimSettings s;
  s.lat = kAxalpLat;
  s.lon = kAxalpLon;
  s.speed = 0.0;
  s.altitude = 10000.0;
  exclusive([&] { map::SimCtlSet(s); });
  run(31'000);
  EXPECT_EQ(checksDone(), 0u);
  EXPECT_TRUE(airspaceMessages().empty());
}

TEST_F(AirspaceAlertsInTheUnit, SwitchedOffOnTheConfigurationListTheMessageIsCleared) {
  placeBeforeCheck(0, 0, 0, 10000);
  ASSERT_TRUE(axalpMessage().has_value());
  EXPECT_EQ(axalpMessage()->line1, "Inside of");

  key(ui::KEY_FN);
  key(ui::KEY_SOFT4);  // SYS
  key(ui::KEY_SOFT4);  // CNFG
  int cursor = -1;
  for (int i = 0; i < 30 && cursor != pages::SR_AIRSPACE; ++i) {
    fw->postKeyByte(ui::KEY_PREFIX);
    key(ui::KNOB_LARGE_CW);  // the large knob clockwise: down the list
    exclusive([&] { cursor = pages::SysPage().config.cursor; });
  }
  ASSERT_EQ(cursor, pages::SR_AIRSPACE);
  key(ui::KEY_CRSR);
  fw->postKeyByte(ui::KEY_PREFIX);
  key(ui::KNOB_SMALL_CW);  // the small knob clockwise: the next option, "OFF"
  key(ui::KEY_CRSR);
  uint16_t enable = 1;
  exclusive([&] { enable = pages::SysPage().sysMode.fd_enable_airspacealerts; });
  ASSERT_EQ(enable, 0);
  run(16'000);
  EXPECT_FALSE(axalpMessage().has_value());
  int16_t count = -1;
  exclusive([&] { count = map::Sua().count; });
  EXPECT_EQ(count, 0);
}

// The slots driven by hand from a list of eleven rows, the process's own checks stopped.
class AirspaceSlotsInTheUnit : public AirspaceAlertsInTheUnit {
 protected:
  void SetUp() override {
    AirspaceAlertsInTheUnit::SetUp();
    if (IsSkipped()) return;
    exclusive([&] {
      rt::sdlTimerCancel(map::SuaProc(), map::kSuaTimer);
      map::AirspaceAlertReset();
      // The first ten airspaces of the sample and AXALP, none evaluated (no alert).
      size_t others = 0;
      for (uint16_t n = 0; n < 64 && rows.size() < 11; ++n) {
        db::AirspaceText t;
        db::AirspaceInfoText(n, &t);
        if (db::AirspaceRecAddr(n) == 0) continue;
        const bool isAxalp = std::strncmp(t.name, "LS-R8 AXALP", 11) == 0;
        if (isAxalp)
          axalp = n;
        else if (others++ >= 10)
          continue;
        rows.push_back(map::AlertNewEntry(db::AirspaceRecAddr(n), n));
      }
    });
    ASSERT_EQ(rows.size(), 11u);
    ASSERT_NE(axalp, 0xFFFF);
  }
  // Sets AXALP's state, puts it at list index `at` (the others in order) and runs one update.
  void update(uint32_t state, size_t at, uint32_t suppressNew = 0) {
    std::vector<db::AirspaceAlert> list;
    db::AirspaceAlert ax{};
    for (const auto& r : rows) {
      if (map::AlertNumber(r) == axalp)
        ax = r;
      else
        list.push_back(r);
    }
    map::AlertSetFields(&ax, state == map::ASA_NONE ? 100 : 10, 0, state);
    list.insert(list.begin() + static_cast<long>(at), ax);
    exclusive([&] {
      map::SuaData& d = map::Sua();
      for (size_t i = 0; i < list.size(); ++i) d.list[i] = list[i];
      d.count = static_cast<int16_t>(list.size());
      map::AirspaceAlertUpdate(suppressNew);
    });
    run(500);
  }
  std::vector<db::AirspaceAlert> rows;
  uint16_t axalp = 0xFFFF;
};

TEST_F(AirspaceSlotsInTheUnit, TheEleventhNeverAlertsAndLeavingTheNearestTenClearsTheMessage) {
  update(map::ASA_INSIDE, 10);
  EXPECT_FALSE(axalpMessage().has_value()) << "the eleventh has no slot";
  update(map::ASA_INSIDE, 9);
  ASSERT_TRUE(axalpMessage().has_value());
  EXPECT_EQ(axalpMessage()->line1, "Inside of");
  update(map::ASA_INSIDE, 10);
  EXPECT_FALSE(axalpMessage().has_value()) << "its slot is freed: the message goes with it";
}

TEST_F(AirspaceSlotsInTheUnit, ChangesOfStateComposeOnlyOnEnteringOrLeavingAnAlert) {
  testsupport::SignalRecorder rec;
  update(map::ASA_NEAR, 0);
  EXPECT_EQ(axalpMessage()->line1, "Within 2 nm of");
  EXPECT_EQ(airspacePosts(rec), 2u) << "a clear, then the set";
  update(map::ASA_ENTERING, 0);
  EXPECT_EQ(airspacePosts(rec), 2u) << "2 to 1: nothing new";
  EXPECT_EQ(axalpMessage()->line1, "Within 2 nm of");
  update(map::ASA_INSIDE, 0);
  EXPECT_EQ(axalpMessage()->line1, "Inside of");
  update(map::ASA_NEAR, 0);
  EXPECT_EQ(axalpMessage()->line1, "Inside of") << "5 to 2: nothing new";
  const size_t before = airspacePosts(rec);
  update(map::ASA_NONE, 0);
  EXPECT_EQ(airspacePosts(rec), before + 1);
  EXPECT_FALSE(axalpMessage().has_value());
}

TEST_F(AirspaceSlotsInTheUnit, DuringIntegrityLossANewAlertIsHeldButAnEndingOneIsCleared) {
  update(map::ASA_NONE, 0);
  update(map::ASA_INSIDE, 0, 1);
  EXPECT_FALSE(axalpMessage().has_value());
  update(map::ASA_NONE, 0);
  update(map::ASA_NEAR, 0);
  ASSERT_TRUE(axalpMessage().has_value());
  update(map::ASA_NONE, 0, 1);
  EXPECT_FALSE(axalpMessage().has_value());
}

}  // namespace
