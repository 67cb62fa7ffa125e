// A whole unit on the virtual clock for a test: started on a drive of its own, taken past the
// database page to the map, run in virtual time and reached from the test thread while no task
// runs. Stopped and its drive removed after the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/firmware.h"
#include "database/db.h"
#include "map/sim_ctl.h"
#include "support/needs.h"
#include "support/startup_popups.h"
#include "support/temp_dir.h"
#include "ui/p_key.h"

namespace testsupport {

class UnitFixture : public ::testing::Test {
 protected:
  // Starts the unit on a fresh drive named after the test, lets start-up run, answers the database
  // page with CLR, reads the out-of-date database pop-up and lets the map settle (a pop-up still
  // up then fails the test). False when the sample database has not been built.
  // `profile` holds the settings (it must outlive the unit); without one the unit starts on new
  // settings.
  bool startOnMap(const std::string& driveName, rt::Profile* profile = nullptr) {
    drive = FreshTempDir(driveName);
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = drive;
    o.profile = profile;
    fw = std::make_unique<app::Firmware>(o);
    fw->start();
    run(100'000);
    bool valid = false;
    exclusive([&] { valid = db::DatabaseValid() == 1; });
    if (!valid) return false;
    fw->postKeyByte(ui::KEY_CLR);  // past the database page to the map
    run(20'000);
    AcknowledgeNotCurrent(*fw);  // (fails the test when a pop-up is still up)
    return true;
  }
  void TearDown() override {
    if (fw) fw->stop();
    fw.reset();
    if (!drive.empty()) std::filesystem::remove_all(drive);
  }
  void run(uint64_t ms) { fw->scheduler().advance(ms); }
  template <typename F>
  void exclusive(F f) {
    fw->scheduler().runExclusive(f);
  }
  // A key byte as the keyboard sends it, then settleMs of unit time.
  void key(uint8_t b, uint64_t settleMs = 400) {
    fw->postKeyByte(b);
    run(settleMs);
  }
  // A knob turned one step at a time (the prefix, then the knob code), each past the key process's
  // acceleration window.
  void knob(uint8_t second, int times = 1) {
    for (int i = 0; i < times; ++i) {
      fw->postKeyByte(ui::KEY_PREFIX);
      fw->postKeyByte(second);
      run(400);
    }
  }

  // The simulator holds `track` (degrees true) at `speed` knots and 5000 ft.
  void simFly(double track, double speed) {
    map::SimSettings s;
    s.track = track;
    s.speed = speed;
    s.altitude = 5000.0;
    s.autoTrack = 1;
    bool set = false;
    exclusive([&] { set = map::SimCtlSet(s); });
    ASSERT_TRUE(set);
  }

  std::filesystem::path drive;
  std::unique_ptr<app::Firmware> fw;
};

}  // namespace testsupport
