// The NAV page in the running unit: without a radio it runs on its own data (local operation),
// takes the VOR key, the knobs, the flip-flop and ID soft keys and tuning from other pages, keeps
// its audio mode across a restart and sets a damaged VOR test log aside; its menu (INFO key), the
// user NAV list and its editor, the recent list, the VOR test log and the COM page's audio page,
// all through the keys.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../support/signal_recorder.h"
#include "../support/startup_popups.h"
#include "../support/temp_dir.h"
#include "app/firmware.h"
#include "graphics/context.h"
#include "radios/p_com.h"
#include "radios/p_nav.h"
#include "radios/nav_lists.h"
#include "runtime/file_store.h"
#include "runtime/e2prom.h"
#include "runtime/port/hw.h"
#include "runtime/port/profile.h"
#include "ui/menu.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace {

using radio::NavPageData;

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
    key(ui::KEY_CLR);  // the out-of-date database question
    run(20'000);
    testsupport::AcknowledgeNotCurrent(*fw);
  }
  void run(uint64_t ms) { fw->scheduler().advance(ms); }
  template <typename F>
  void exclusive(F f) {
    fw->scheduler().runExclusive(f);
  }
  void key(uint8_t value, uint64_t settle = 300) {
    static const uint8_t kKnobCodes[8] = {ui::KNOB_LARGE_CCW, ui::KNOB_LARGE_CW, ui::KNOB_LARGE_CCW5,
                                          ui::KNOB_LARGE_CW5, ui::KNOB_SMALL_CCW, ui::KNOB_SMALL_CW,
                                          ui::KNOB_SMALL_CCW5, ui::KNOB_SMALL_CW5};
    if (value >= ui::KEY_LARGE_CCW && value <= ui::KEY_SMALL_CW5) {
      fw->postKeyByte(ui::KEY_PREFIX);
      fw->postKeyByte(kKnobCodes[value - ui::KEY_LARGE_CCW]);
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
      rt::g2s_output(radio::NVS_TUNE, rt::kInfoProcess, rt::kVorProcess, s);
    });
    run(300);
  }
  ui::MenuRecord menu() {
    ui::MenuRecord r{};
    exclusive([&] { ui::MenuGet(&r); });
    return r;
  }
  radio::ComPageState com() {
    radio::ComPageState c;
    exclusive([&] { c = radio::ComPage(); });
    return c;
  }
  int comState() {
    int s = 0;
    exclusive([&] { s = radio::ComProc().state; });
    return s;
  }
  ui::UiMaiData uiMain() {
    ui::UiMaiData u{};
    exclusive([&] { u = ui::UiMaiState(); });
    return u;
  }
  void signalToPage(uint32_t number, std::vector<uint8_t> payload = {}) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(static_cast<uint32_t>(10 + payload.size()));
      std::copy(payload.begin(), payload.end(), s + 10);
      rt::g2s_output(number, 0, rt::kVorProcess, s);
    });
    run(100);
  }
  // The line-key menu, opened with INFO, then the entry of `line`.
  void menuEntry(uint8_t line) {
    key(ui::KEY_INFO);
    key(line);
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

  key(ui::KEY_VOR);
  ASSERT_EQ(state(), radio::NV_ST_FRONT);
  key(ui::KEY_LARGE_CW);          // +1 MHz: 109.05
  key(ui::KEY_SMALL_CW5);          // +250 kHz
  key(ui::KEY_SMALL_CW5);
  key(ui::KEY_SMALL_CW5);
  key(ui::KEY_SMALL_CW5);          // 109.30, 109.55, 109.80, then past the MHz back to 109.05
  EXPECT_EQ(page().standby, 109'050'000u);
  key(ui::KEY_SMALL_CW);          // +50 kHz
  EXPECT_EQ(page().standby, 109'100'000u);
  for (int i = 0; i < 9; ++i) key(ui::KEY_LARGE_CW);  // 109.10 + 9 MHz = 118.10 -> 108.10
  EXPECT_EQ(page().standby, 108'100'000u);

  // Flip-flop: 108.10 (a localizer) active, 108.00 standby, and 108.10 on top of the recent list.
  key(ui::KEY_SOFT4);
  p = page();
  EXPECT_EQ(p.active, 108'100'000u);
  EXPECT_EQ(p.standby, 108'000'000u);
  const auto raw = recentElement();
  EXPECT_EQ(raw[0], '0' + 100 / 25);
  EXPECT_EQ(raw[1], 108 - 48);
  EXPECT_EQ(raw[2], '0');  // 108.00, then 108.05 ... : the last entry dropped out
  EXPECT_EQ(raw[4], '0' + 2);

  // The VOR key again leaves the page.
  key(ui::KEY_VOR);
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
  for (const char* bad : {"118.00", "107.95", "11x.30", "", "123.450", "108.03"}) tune(bad, 1);
  p = page();
  EXPECT_EQ(p.active, 114'850'000u);
  EXPECT_EQ(p.standby, 112'300'000u);
}

TEST_F(NavPageInTheUnit, TheAudioModeOfTheIdKeyOutlivesARestart) {
  power();
  EXPECT_EQ(page().audioMode, 0);
  key(ui::KEY_VOR);
  key(ui::KEY_SOFT1);  // ID: none becomes ident
  EXPECT_EQ(page().audioMode, 1);
  key(ui::KEY_SOFT1);  // ident becomes voice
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

TEST_F(NavPageInTheUnit, TheInfoKeyOpensTheMenuInTheVorWindowAndDoesNothingInTheComWindow) {
  power();
  key(ui::KEY_VOR);
  ASSERT_EQ(uiMain().currentMode, 10);
  key(ui::KEY_INFO);
  EXPECT_EQ(state(), radio::NV_ST_MENU);
  ui::MenuRecord m = menu();
  EXPECT_EQ(m.shown, 1);
  EXPECT_NE(m.colour, 0) << "colour 0 draws nothing";
  const char* expected[5] = {"User", "Recent", "ID/To/Fr", "Audio", "Test Log"};  // 108.00 is a VOR
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(m.items[i], expected[i]);
  key(ui::KEY_CLR);
  EXPECT_EQ(state(), radio::NV_ST_FRONT);
  EXPECT_EQ(menu().shown, 0);
  EXPECT_EQ(uiMain().currentMode, 10);

  key(ui::KEY_VOR);
  key(ui::KEY_COM);
  ASSERT_EQ(comState(), radio::CS_SHOWN);
  ASSERT_EQ(uiMain().currentMode, 9);
  key(ui::KEY_INFO);
  EXPECT_EQ(comState(), radio::CS_SHOWN);
  EXPECT_EQ(uiMain().currentMode, 9);
  EXPECT_EQ(state(), radio::NV_ST_BEHIND);
}

TEST_F(NavPageInTheUnit, AChannelSavedFromTheKeysIsKeptTunedAndDeleted) {
  power();
  key(ui::KEY_VOR);
  menuEntry(ui::KEY_LINE1);
  EXPECT_EQ(page().view, radio::NVV_USER);
  EXPECT_EQ(page().user.count, 0);
  key(ui::KEY_INFO);
  EXPECT_STREQ(menu().items[0], "Save Chnl");
  key(ui::KEY_LINE1);
  ASSERT_EQ(page().view, radio::NVV_EDIT);
  EXPECT_STREQ(page().edit.freq, "108.05") << "the editor starts from the standby";
  key(ui::KEY_SMALL_CW);                              // N -> O
  for (int i = 0; i < 8; ++i) key(ui::KEY_LARGE_CW);  // the 100 kHz digit
  key(ui::KEY_SMALL_CW);                              // 108.15
  key(ui::KEY_ENTER);
  NavPageData p = page();
  EXPECT_EQ(p.view, radio::NVV_USER);
  ASSERT_EQ(p.user.count, 1);
  EXPECT_STREQ(p.user.rows[0].name, "OEW   ");
  EXPECT_STREQ(p.user.rows[0].freq, "108.15");

  // A frequency outside the band is refused in the editor.
  menuEntry(ui::KEY_LINE1);
  for (int i = 0; i < 6; ++i) key(ui::KEY_LARGE_CW);
  key(ui::KEY_SMALL_CW);  // 118.05
  key(ui::KEY_ENTER);
  p = page();
  EXPECT_EQ(p.view, radio::NVV_EDIT);
  EXPECT_STREQ(p.message, "Invalid Freq");
  EXPECT_EQ(p.user.count, 1);
  key(ui::KEY_CLR);
  EXPECT_EQ(page().view, radio::NVV_USER);

  power();
  ASSERT_EQ(page().user.count, 1);
  EXPECT_STREQ(page().user.rows[0].freq, "108.15");
  key(ui::KEY_VOR);
  menuEntry(ui::KEY_LINE1);
  key(ui::KEY_ENTER);  // the selected row becomes the standby frequency
  p = page();
  EXPECT_EQ(p.standby, 108'150'000u);
  EXPECT_EQ(p.view, radio::NVV_WINDOW);

  menuEntry(ui::KEY_LINE1);
  key(ui::KEY_CLR);
  EXPECT_EQ(page().view, radio::NVV_DELETE);
  key(ui::KEY_CLR);  // cancelled
  EXPECT_EQ(page().user.count, 1);
  key(ui::KEY_CLR);
  key(ui::KEY_ENTER);
  EXPECT_EQ(page().user.count, 0);
  EXPECT_EQ(page().view, radio::NVV_USER);
  power();
  EXPECT_EQ(page().user.count, 0);
}

TEST_F(NavPageInTheUnit, SavingIntoAFullListShowsThePopUpUntilSignal154) {
  power();
  radio::NavUserList full;
  for (int i = 0; i < radio::kNavUserRows; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "VOR%02d", i);
    radio::NavUserListInsert(&full, name, "112.30");
  }
  uint8_t record[radio::kNavUserRecordBytes];
  radio::NavUserListEncode(full, record);
  exclusive([&] { ASSERT_EQ(rt::FileWrite(rt::FILE_NAV, 0, record), 0); });
  power();
  ASSERT_EQ(page().user.count, 25);
  key(ui::KEY_VOR);
  menuEntry(ui::KEY_LINE1);
  menuEntry(ui::KEY_LINE1);  // "Save Chnl"
  auto popupVisible = [&] {
    int v = 0;
    exclusive([&] { v = gfx::CtxGet(gfx::CTX_36)->visible; });
    return v;
  };
  EXPECT_EQ(page().popupShown, 1);
  EXPECT_EQ(popupVisible(), 1);
  EXPECT_EQ(page().view, radio::NVV_USER) << "no editor for a full list";
  signalToPage(radio::NVS_HIDE_POPUP);
  EXPECT_EQ(page().popupShown, 0);
  EXPECT_EQ(popupVisible(), 0);
  EXPECT_EQ(page().user.count, 25);
}

TEST_F(NavPageInTheUnit, TheRclKeyOpensTheRecentListWhoseRowBecomesTheStandby) {
  power();
  key(ui::KEY_VOR);
  key(ui::KEY_SOFT3);  // "RCL"
  EXPECT_EQ(page().view, radio::NVV_RECENT);
  EXPECT_STREQ(uiMain().title, "RCL");
  key(ui::KEY_LARGE_CW);
  key(ui::KEY_LARGE_CW);
  key(ui::KEY_LARGE_CCW);
  key(ui::KEY_LARGE_CW);
  EXPECT_EQ(page().row, 2);
  key(ui::KEY_ENTER);
  NavPageData p = page();
  EXPECT_EQ(p.standby, 108'100'000u) << "the third start value";
  EXPECT_EQ(p.active, 108'000'000u);
  EXPECT_EQ(p.view, radio::NVV_WINDOW);
  EXPECT_STREQ(uiMain().title, "");
  key(ui::KEY_SOFT3);
  key(ui::KEY_LARGE_CCW);  // wraps to the last row
  EXPECT_EQ(page().row, 7);
  key(ui::KEY_CLR);
  EXPECT_EQ(page().view, radio::NVV_WINDOW);
  EXPECT_EQ(page().standby, 108'100'000u);
}

TEST_F(NavPageInTheUnit, TheTestLogIsEditedWithTheKnobsAndKeptAcrossARestart) {
  power();
  key(ui::KEY_VOR);
  menuEntry(ui::KEY_LINE5);
  ASSERT_EQ(page().view, radio::NVV_TESTLOG);
  key(ui::KEY_SMALL_CW);    // month FEB
  key(ui::KEY_LARGE_CW);
  key(ui::KEY_SMALL_CCW);  // day 1 down: 29 (February 2000 is a leap month)
  EXPECT_EQ(page().logEdit.day, 29);
  key(ui::KEY_LARGE_CW);
  key(ui::KEY_SMALL_CW);    // 2001: the 29th becomes the 28th
  key(ui::KEY_LARGE_CW);
  key(ui::KEY_SMALL_CCW5);  // type: Ground down to Differential
  key(ui::KEY_LARGE_CW);
  key(ui::KEY_SMALL_CW);    // location: "0"
  for (int i = 0; i < 20; ++i) key(ui::KEY_LARGE_CW);
  key(ui::KEY_SMALL_CCW);  // bearing error -1
  key(ui::KEY_LARGE_CW);
  key(ui::KEY_SMALL_CCW);  // name: "Z"
  NavPageData p = page();
  EXPECT_EQ(p.logEdit.day, 28);
  EXPECT_EQ(p.testLog.month, 1) << "nothing kept before ENTER";
  key(ui::KEY_ENTER);
  EXPECT_EQ(page().view, radio::NVV_WINDOW);

  power();
  p = page();
  EXPECT_EQ(p.testLog.month, 2);
  EXPECT_EQ(p.testLog.day, 28);
  EXPECT_EQ(p.testLog.year, 2001);
  EXPECT_EQ(p.testLog.type, 2);
  EXPECT_EQ(p.testLog.bearingError, -1);
  EXPECT_STREQ(p.testLog.location, "0");
  EXPECT_STREQ(p.testLog.name, "Z");

  // CLR leaves the editor without keeping its changes.
  key(ui::KEY_VOR);
  menuEntry(ui::KEY_LINE5);
  key(ui::KEY_SMALL_CW);
  key(ui::KEY_CLR);
  EXPECT_EQ(page().testLog.month, 2);
}

TEST_F(NavPageInTheUnit, TheAudioPageTakesTheKnobsAndTheNavPageKeepsTheLevelItSteps) {
  power();
  key(ui::KEY_VOR);
  menuEntry(ui::KEY_LINE4);  // "Audio"
  ASSERT_EQ(comState(), radio::CS_SHOWN);
  EXPECT_EQ(com().view, radio::CV_AUDIO);
  EXPECT_EQ(com().row, radio::CL_NAV);
  EXPECT_EQ(page().audioOpen, 1);
  const uint16_t standby = static_cast<uint16_t>(page().standby / 10000u);
  key(ui::KEY_SMALL_CW);
  key(ui::KEY_SMALL_CW);  // two steps of 8 on the audio page's VOR row
  EXPECT_EQ(com().level[radio::CL_NAV], 16);
  EXPECT_EQ(page().level, 16);
  EXPECT_EQ(page().standby / 10000u, standby) << "the knobs went to the audio page";
  key(ui::KEY_CLR);
  EXPECT_EQ(comState(), radio::CS_HIDDEN);
  EXPECT_EQ(com().level[radio::CL_NAV], 16) << "closing hands back the stepped level";
  EXPECT_EQ(page().audioOpen, 0);
  EXPECT_EQ(state(), radio::NV_ST_FRONT);
  key(ui::KEY_SMALL_CW);
  EXPECT_EQ(page().standby, 108'100'000u) << "the knobs tune again";
}

// The audio page over the NAV page: the NAV page keeps its menu (the COM page's "Signal" entry is
// not offered there), and a level key steps the NAV level that the audio page's VOR row shows,
// whichever row is selected.
TEST_F(NavPageInTheUnit, TheAudioPageShowsTheLevelTheNavLevelKeysStep) {
  power();
  key(ui::KEY_VOR);
  menuEntry(ui::KEY_LINE4);  // "Audio"
  ASSERT_EQ(com().view, radio::CV_AUDIO);
  key(ui::KEY_LARGE_CCW);  // the selection moves up to the sidetone row
  ASSERT_EQ(com().row, radio::CL_SIDETONE);
  key(ui::KEY_LIGHT_UP5);
  key(ui::KEY_LIGHT_UP5);
  key(ui::KEY_LIGHT_DOWN);
  EXPECT_EQ(page().level, 16);  // 12 + 12 - 8
  EXPECT_EQ(com().level[radio::CL_NAV], 16) << "the VOR row shows the NAV page's level";
  EXPECT_EQ(com().level[radio::CL_SIDETONE], 0);
  EXPECT_EQ(com().row, radio::CL_SIDETONE) << "the selection stays";
  EXPECT_EQ(comState(), radio::CS_SHOWN);
  // The menu key opens the NAV page's own menu.
  key(ui::KEY_INFO);
  const ui::MenuRecord m = menu();
  EXPECT_EQ(m.shown, 1);
  EXPECT_STREQ(m.items[0], "User");
  for (const auto& item : m.items) EXPECT_STRNE(item, "Signal");
  key(ui::KEY_CLR);
  key(ui::KEY_CLR);  // closes the audio page
  EXPECT_EQ(comState(), radio::CS_HIDDEN);
  EXPECT_EQ(page().level, 16);
}

// A view chosen from the NAV page's menu takes the place of the audio page: it closes, and the
// knobs step the chosen list instead of the hidden audio rows.
TEST_F(NavPageInTheUnit, AnotherViewFromTheMenuClosesTheAudioPage) {
  power();
  key(ui::KEY_VOR);
  menuEntry(ui::KEY_LINE4);  // "Audio"
  ASSERT_EQ(page().audioOpen, 1);
  menuEntry(ui::KEY_LINE2);  // "Recent"
  EXPECT_EQ(page().audioOpen, 0);
  EXPECT_EQ(comState(), radio::CS_HIDDEN);
  EXPECT_EQ(page().view, radio::NVV_RECENT);
  EXPECT_EQ(com().level[radio::CL_NAV], 0);
  key(ui::KEY_LARGE_CW);
  EXPECT_EQ(page().row, 1) << "the knob moved the recent list";
  EXPECT_EQ(com().level[radio::CL_NAV], 0);
  EXPECT_EQ(com().row, radio::CL_NAV) << "the audio rows were left alone";
}

TEST_F(NavPageInTheUnit, AStateThePageDoesNotKnowIsReportedAsAnUnexpectedAnswer) {
  power();
  const int before = rt::dbgTraceCount();
  std::string last;
  exclusive([&] {
    radio::NavPageProc().state = 7;
    uint8_t* s = rt::g2s_alloc(11);
    s[10] = ui::KEY_ENTER;
    rt::g2s_output(radio::NVS_KEY, 0, rt::kVorProcess, s);
  });
  run(20);
  exclusive([&] { last = rt::lastTraceText(); });
  EXPECT_GT(rt::dbgTraceCount(), before);
  EXPECT_EQ(last, "Unexpected ANSWER.");
}

}  // namespace
