// The NAV page in the running unit: without a radio it runs on its own data (local operation),
// takes the VOR key, the knobs, the flip-flop and ID soft keys and tuning from other pages, keeps
// its audio mode across a restart and sets a damaged VOR test log aside.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "../support/signal_recorder.h"
#include "../support/temp_dir.h"
#include "app/firmware.h"
#include "radios/p_nav.h"
#include "radios/nav_lists.h"
#include "runtime/file_store.h"
#include "runtime/e2prom.h"
#include "runtime/port/profile.h"

namespace {

using radio::NavPageData;

constexpr uint8_t kKnobPrefix = 0xE0;
constexpr uint8_t kSoft1 = 59, kSoft4 = 62;
constexpr uint8_t kVorKey = 77;

class NavPageInTheUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    drive = testsupport::FreshTempDir("navsim-navpage");
    profile = std::make_unique<rt::FileProfile>(drive / "settings.ini");
  }
  void TearDown() override {
    if (fw) fw->stop();
    fw.reset();
    profile.reset();
    std::filesystem::remove_all(drive);
  }
  void power() {
    if (fw) fw->stop();
    app::FirmwareOptions o;
    o.clock = rt::ClockMode::Virtual;
    o.drive = drive / "drive";
    o.profile = profile.get();
    std::filesystem::create_directories(o.drive);
    fw = std::make_unique<app::Firmware>(o);
    fw->start();
    run(100'000);
    key(75);  // the out-of-date database question
    run(20'000);
  }
  void run(uint64_t ms) { fw->scheduler().advance(ms); }
  template <typename F>
  void exclusive(F f) {
    fw->scheduler().runExclusive(f);
  }
  void key(uint8_t value, uint64_t settle = 300) {
    static const uint8_t kKnobCodes[8] = {75, 77, 83, 81, 80, 72, 79, 71};
    if (value >= 145 && value <= 152) {
      fw->postKeyByte(kKnobPrefix);
      fw->postKeyByte(kKnobCodes[value - 145]);
    } else {
      fw->postKeyByte(value);
    }
    run(settle);
  }
  NavPageData page() {
    NavPageData copy;
    exclusive([&] { copy = radio::NavPageState(); });
    return copy;
  }
  int state() {
    int s = 0;
    exclusive([&] { s = radio::NavPageProc().state; });
    return s;
  }
  // Signal 72 as the information and nearest pages send it.
  void tune(const char* text, uint32_t active) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(56);
      std::memset(s + 10, 0, 42);
      std::memcpy(s + 10, text, std::strlen(text));
      rt::wrU32(s, 52, active);
      rt::g2s_output(radio::NVS_TUNE, 0x110000, 0x0A0000, s);
    });
    run(300);
  }
  std::array<uint8_t, 16> recentElement() {
    std::array<uint8_t, 16> raw{};
    exclusive([&] { rt::E2PromRead(raw.data(), rt::NAV_RECENT_LIST); });
    return raw;
  }

  std::filesystem::path drive;
  std::unique_ptr<rt::FileProfile> profile;
  std::unique_ptr<app::Firmware> fw;
};

TEST_F(NavPageInTheUnit, WithoutARadioThePageTunesOnItsOwnDataFromTheStartValues) {
  power();
  NavPageData p = page();
  EXPECT_EQ(p.localOperation, 1) << "the simulated position: local operation";
  EXPECT_EQ(p.radioPresent, 0);
  // The element's start value: 108.00, 108.05, ...: the first two are active and standby.
  EXPECT_EQ(p.active, 108'000'000u);
  EXPECT_EQ(p.standby, 108'050'000u);
  EXPECT_EQ(state(), radio::NV_ST_BEHIND);

  key(kVorKey);
  ASSERT_EQ(state(), radio::NV_ST_FRONT);
  key(146);          // +1 MHz: 109.05
  key(152);          // +250 kHz
  key(152);
  key(152);
  key(152);          // 109.30, 109.55, 109.80, then past the MHz back to 109.05
  EXPECT_EQ(page().standby, 109'050'000u);
  key(150);          // +50 kHz
  EXPECT_EQ(page().standby, 109'100'000u);
  for (int i = 0; i < 9; ++i) key(146);  // 109.10 + 9 MHz = 118.10 -> 108.10
  EXPECT_EQ(page().standby, 108'100'000u);

  // Flip-flop: 108.10 (a localizer) active, 108.00 standby, and 108.10 on top of the recent list.
  key(kSoft4);
  p = page();
  EXPECT_EQ(p.active, 108'100'000u);
  EXPECT_EQ(p.standby, 108'000'000u);
  const auto raw = recentElement();
  EXPECT_EQ(raw[0], '0' + 100 / 25);
  EXPECT_EQ(raw[1], 108 - 48);
  EXPECT_EQ(raw[2], '0');  // 108.00, then 108.05 ... : the last entry dropped out
  EXPECT_EQ(raw[4], '0' + 2);

  // The VOR key again leaves the page.
  key(kVorKey);
  EXPECT_EQ(state(), radio::NV_ST_BEHIND);
}

TEST_F(NavPageInTheUnit, TuningFromAnotherPageMakesActiveOrStandby) {
  power();
  testsupport::SignalRecorder signals;
  tune("114.85", 1);
  NavPageData p = page();
  EXPECT_EQ(p.active, 114'850'000u);
  EXPECT_EQ(p.standby, 108'000'000u) << "the old active moved to standby";
  EXPECT_EQ(recentElement()[1], 114 - 48);
  tune("112.30", 0);
  p = page();
  EXPECT_EQ(p.active, 114'850'000u);
  EXPECT_EQ(p.standby, 112'300'000u);
  // Texts that are no NAV frequency change nothing.
  for (const char* bad : {"118.00", "107.95", "11x.30", "", "123.450"}) tune(bad, 1);
  p = page();
  EXPECT_EQ(p.active, 114'850'000u);
  EXPECT_EQ(p.standby, 112'300'000u);
}

TEST_F(NavPageInTheUnit, TheAudioModeOfTheIdKeyOutlivesARestart) {
  power();
  EXPECT_EQ(page().audioMode, 0);
  key(kVorKey);
  key(kSoft1);  // ID: none becomes ident
  EXPECT_EQ(page().audioMode, 1);
  key(kSoft1);  // ident becomes voice
  EXPECT_EQ(page().audioMode, 2);
  profile->flush();
  power();
  EXPECT_EQ(page().audioMode, 2);
}

TEST_F(NavPageInTheUnit, ATestLogWithAMonthOutsideTheYearIsSetAsideAndTheLogStartsEmpty) {
  power();
  auto writeLog = [&](uint8_t month) {
    radio::NavTestLog log;
    log.day = 5;
    log.year = 2026;
    log.type = 1;
    std::snprintf(log.name, sizeof log.name, "PILOT");
    uint8_t rec[radio::kNavTestLogBytes];
    radio::NavTestLogEncode(log, rec);
    rec[0] = month;
    int written = 1;
    exclusive([&] { written = rt::FileWrite(rt::FILE_TESTLOG, 0, rec); });
    ASSERT_EQ(written, 0);
  };
  auto setAside = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(drive / "drive"))
      n += e.path().extension() == ".bad";
    return n;
  };
  writeLog(7);
  power();
  NavPageData p = page();
  EXPECT_EQ(p.testLog.month, 7);
  EXPECT_EQ(p.testLog.type, 1);
  EXPECT_STREQ(p.testLog.name, "PILOT");
  EXPECT_EQ(setAside(), 0);

  writeLog(13);
  power();
  p = page();
  EXPECT_EQ(p.testLog.month, 1) << "an empty log";
  EXPECT_STREQ(p.testLog.name, "");
  EXPECT_EQ(setAside(), 1) << "the damaged file is kept aside";
}

}  // namespace
