// The transponder window and page of the whole unit with a text transponder ("XPDR") on a
// pseudo-terminal. The unit has no thread for the transponder's receive task (its name is the
// process's own task row), so the test hands the received bytes to the driver as that task would.
// The unit runs on the simulator, so mode keys are kept without being commanded while new codes
// are sent at once. The messages the peer expects were summed by hand ("%02X" of the byte sum from
// the '#').
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "map/sim_ctl.h"
#include "pages/p_sys.h"
#include "radios/p_xpdr.h"
#include "radios/xpdr_driver.h"
#include "runtime/cdts.h"
#include "runtime/e2prom.h"
#include "runtime/os.h"
#include "runtime/sdl.h"
#include "support/pty_device.h"
#include "support/signal_recorder.h"
#include "support/test_output.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace sim {
namespace {

using testsupport::PtyDevice;

std::string framed(const std::string& text) {
  unsigned sum = '#';
  for (char c : text) sum += static_cast<uint8_t>(c);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
  return "#" + text + hex + "\r";
}

// The unit with a transponder of one type on its device; the cross-link process's report (linked
// or not) is given by the test.
class XpdrUnit : public ::testing::Test {
 protected:
  XpdrUnit(const char* device, uint32_t linked) : peer(device), linked_(linked), d(options()) {}
  ~XpdrUnit() override { peer.stop(); }
  SimOptions options() {
    SimOptions o;
    o.registerDevices = [this] { peer.registerDriver(); };
    return o;
  }
  void SetUp() override {
    d.wait(3000);
    ASSERT_TRUE(peer.opened());
    exclusive([&] { rt::g2s_send_u32(radio::XPS_XLINK, rt::kHrzcomProcess, rt::kXpdrProcess, linked_); });
    for (int i = 0; i < 60 && state() != radio::XP_ST_RUNNING; ++i) {
      d.key("CLR");
      d.wait(2000);
    }
    ASSERT_EQ(state(), radio::XP_ST_RUNNING);
    // A CLR that ended start-up leaves the out-of-date database alert up.
    acknowledgeNotCurrent(d, 2000);
    d.wait(2000);
  }
  template <typename F>
  void exclusive(F f) {
    d.firmware().scheduler().runExclusive(f);
  }
  int state() {
    int s = 0;
    exclusive([&] { s = radio::XpdrPageProc().state; });
    return s;
  }
  radio::XpdrProcData page() {
    radio::XpdrProcData p;
    exclusive([&] { p = radio::XpdrPageState(); });
    return p;
  }
  // What the transponder sent reaches the driver as its receive task would hand it on.
  void answer(const std::string& bytes) {
    ASSERT_TRUE(peer.send(bytes));
    d.settle();
    exclusive([] {
      rt::QWord w = 0;
      while (rt::osQueueReceive(radio::kXpdrQueue, 1, &w, 0) == rt::OS_SUCCESS) radio::XpdrRxByte(static_cast<uint8_t>(w));
    });
    d.wait(600);
  }
  // The "MD" messages the unit wrote since the last look.
  std::string sent() { return peer.drain(); }
  void keys(std::initializer_list<const char*> names) {
    for (const char* k : names) {
      d.key(k);
      d.wait(300);
    }
  }
  // Screens to look at, in the test output folder.
  void shot(const char* name) { d.screenshot(testsupport::TestOutputDir("xpdr") / name); }

  PtyDevice peer;
  uint32_t linked_;
  SimDriver d;
};

// A text transponder and no second unit.
class XpdrPage : public XpdrUnit {
 protected:
  XpdrPage() : XpdrUnit("XPDR", 0) {}
};

TEST_F(XpdrPage, StartUpTellsTheTransponderItsStoredCodeAndTakesThePort) {
  const std::string out = sent();
  // At init in standby with the stored code; while start-up runs an invalid altitude every 15 s;
  // once it is over, as the only unit, the stored state again as master.
  EXPECT_EQ(out.find(framed("MD O,-,1200")), 0u) << out;
  EXPECT_NE(out.find(framed("AL -09981T+00")), std::string::npos) << out;
  EXPECT_NE(out.find(framed("MD O,-,1200"), 1), std::string::npos) << out;
  EXPECT_TRUE(radio::XpdrPortOwner());
  EXPECT_EQ(rt::DiscreteState(radio::kXpdrDiscrete), 1);
  // The transponder's answers are published as item 1 (its reply count, its altitude).
  answer(framed("AL +04500T+00") + framed("RC   12"));
  exclusive([] {
    float ft = 0;
    std::memcpy(&ft, radio::XpdrRecord().b + radio::XpdrData::kAltitudeFt, 4);
    EXPECT_EQ(ft, 4500.0f);
  });
  EXPECT_EQ(page().valid, 1);
  // The reply count is taken for the reply mark and cleared; the mark for 12 replies lasts 250 ms.
  exclusive([] { EXPECT_EQ(rt::rdU16(radio::XpdrRecord().b, radio::XpdrData::kReplyCount), 0); });
  d.wait(1000);
  EXPECT_EQ(page().replyShown, 0);
}

TEST_F(XpdrPage, TheWindowSetsModeAndSquawk) {
  testsupport::SignalRecorder rec;
  sent();
  keys({"XPDR"});
  ASSERT_EQ(state(), radio::XP_ST_SELECTED);
  // The soft keys: IDNT, STBY (the mode shown, highlighted), ON, ALT.
  auto labels = rec.sent(ui::SIG_SOFT_KEY_REQUEST, rt::processType(rt::kKeyProcess));
  ASSERT_GE(labels.size(), 4u);
  EXPECT_EQ(labels[labels.size() - 3].payload.at(1), ui::KEY_STBY);
  EXPECT_EQ(labels[labels.size() - 3].payload.at(2), 1);
  shot("xpdr_selected.png");

  // ALT on the simulator: kept, not commanded. IDNT then marks the window for 20 s.
  keys({"SOFT4"});
  EXPECT_EQ(page().mode, 'C');
  rec.clear();
  keys({"SOFT1"});
  EXPECT_EQ(page().ident, 'I');
  labels = rec.sent(ui::SIG_SOFT_KEY_REQUEST, rt::processType(rt::kKeyProcess));
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels[0].payload.at(1), ui::KEY_IDNT);
  EXPECT_EQ(labels[0].payload.at(2), 1) << "IDNT highlighted while ident is active";
  EXPECT_EQ(labels[3].payload.at(2), 1) << "ALT, the mode shown";
  EXPECT_EQ(sent(), "");
  shot("xpdr_ident.png");
  d.wait(20'500);
  EXPECT_EQ(page().ident, '-');

  // A code from the right-column keys (7, 6, 5, 4) after the cursor opens the entry; the fourth
  // digit sends it at once.
  rec.clear();
  keys({"CRSR"});
  EXPECT_EQ(page().entry, 1);
  ASSERT_FALSE(rec.sent(ui::SIG_ANSWER_MODE, rt::processType(rt::kKeyProcess)).empty());
  EXPECT_EQ(rec.sent(ui::SIG_ANSWER_MODE, rt::processType(rt::kKeyProcess)).back().payload.at(0), 1);
  keys({"LINE2", "LINE3"});
  shot("xpdr_entry.png");
  keys({"LINE4", "LINE5"});
  EXPECT_EQ(page().entry, 0);
  EXPECT_EQ(rec.sent(ui::SIG_ANSWER_MODE, rt::processType(rt::kKeyProcess)).back().payload.at(0), 0);
  EXPECT_EQ(sent(), framed("MD C,-,7654"));
  d.wait(1000);
  uint8_t stored[2] = {};
  exclusive([&] { rt::E2PromRead(stored, rt::XPDR_SQUAWK); });
  EXPECT_EQ(rt::rdU16(stored, 0), 7654) << "the code is kept for the next power-on";

  // The soft keys give 0-3 during an entry; the large knob opens it at the last digit and steps
  // back; the small knob steps the digit with wrap-around.
  keys({"CRSR", "SOFT1", "SOFT2", "SOFT3", "SOFT4"});
  EXPECT_EQ(sent(), framed("MD C,-,0123"));
  keys({"CRSR", "CLR", "CRSR"});
  EXPECT_EQ(page().entry, 0) << "CLR resets, CRSR cancels";
  EXPECT_EQ(sent(), "");
  shot("xpdr_code.png");
}

// A code taken with its fourth digit is there at the next power-on even when the unit is switched
// off in order at once (the code is stored twice a second); a code whose entry is still open when
// the unit goes off is not: the one the transponder was told stays.
TEST_F(XpdrPage, TheCodeTakenJustBeforeAnOrderlyPowerDownIsKept) {
  keys({"XPDR"});
  ASSERT_EQ(state(), radio::XP_ST_SELECTED);
  keys({"CRSR", "SOFT1", "SOFT2", "SOFT3"});
  ASSERT_EQ(page().entry, 4);
  sent();
  d.key("SOFT4");  // the fourth digit: the code 0123 is taken
  ASSERT_EQ(page().entry, 0);
  ASSERT_EQ(sent(), framed("MD O,-,0123"));
  d.restart();
  d.wait(3000);
  uint8_t stored[2] = {};
  exclusive([&] { rt::E2PromRead(stored, rt::XPDR_SQUAWK); });
  EXPECT_EQ(rt::rdU16(stored, 0), 123);

  // Now an entry left open over the unit's periodic store (1 s), then the unit goes off.
  for (int i = 0; i < 60 && state() != radio::XP_ST_RUNNING; ++i) {
    d.key("CLR");
    d.wait(2000);
  }
  acknowledgeNotCurrent(d, 2000);
  ASSERT_EQ(state(), radio::XP_ST_RUNNING);
  keys({"XPDR"});
  ASSERT_EQ(state(), radio::XP_ST_SELECTED);
  keys({"CRSR", "SOFT4", "SOFT4"});  // 33.. typed, the entry still open
  ASSERT_EQ(page().entry, 3);
  d.wait(1000);
  d.restart();
  d.wait(3000);
  exclusive([&] { rt::E2PromRead(stored, rt::XPDR_SQUAWK); });
  EXPECT_EQ(rt::rdU16(stored, 0), 123) << "a code being typed is not stored";
}

TEST_F(XpdrPage, MenuGivesEmergencyVfrAndAutomaticMode) {
  keys({"XPDR", "ENT", "LINE1"});
  EXPECT_EQ(page().emergencyOpen, 1);
  shot("xpdr_emergency.png");
  sent();
  keys({"ENT"});
  EXPECT_EQ(sent(), framed("MD O,-,7700"));
  keys({"ENT", "LINE3"});
  EXPECT_EQ(sent(), framed("MD O,-,1200")) << "the VFR code of the system settings (octal 1200)";
  EXPECT_EQ(page().menuOpen, 0);

  // Automatic mode, kept in element 43 as a flag.
  keys({"ENT", "LINE5"});
  EXPECT_EQ(page().autoOn, 1);
  shot("xpdr_menu.png");
  uint8_t flag = 0;
  exclusive([&] { rt::E2PromRead(&flag, rt::XPDR_AUTO); });
  EXPECT_EQ(flag, 1);
  keys({"ENT"});
  EXPECT_EQ(page().menuOpen, 0);

  // The trigger-speed entry shows the timers page's trigger in the display unit.
  keys({"ENT", "LINE4"});
  EXPECT_EQ(page().triggerOpen, 1);
  shot("xpdr_trigger.png");
  keys({"CLR"});
  EXPECT_EQ(page().triggerOpen, 0);
}

// The ground speed and the trigger are compared in knots whatever unit the pages show: in km/h a
// ground speed of 40 kt (74 km/h) compared with a trigger of 50 kt would read as airborne.
TEST_F(XpdrPage, AutomaticModeComparesTheGroundSpeedInKnots) {
  exclusive([] {
    pages::SysPage().sysMode.distance_units = 2;
    rt::UpdateCommonData(rt::CD_SYSMODE);
    // The timers page is told 93 km/h (50.2 kt) as the transponder's trigger entry does.
    uint8_t* s = rt::g2s_alloc(18);
    rt::wrU32(s, 10, 93);
    rt::wrU32(s, 14, 0);
    rt::g2s_output(rt::TMS_TRIGGER, rt::kXpdrProcess, rt::kTimersProcess, s);
  });
  map::SimSettings slow;
  slow.speed = 40.0;
  slow.track = 90.0;
  exclusive([&] { map::SimCtlSet(slow); });
  keys({"XPDR", "SOFT4", "ENT", "LINE5"});
  ASSERT_EQ(page().autoOn, 1);
  ASSERT_EQ(page().mode, 'C');
  d.wait(8000);
  EXPECT_EQ(page().triggerTenths, 502u);
  EXPECT_EQ(page().airborne, 0);
  EXPECT_EQ(page().mode, 'O') << "on the ground below the trigger: standby";
  map::SimSettings fast = slow;
  fast.speed = 60.0;
  exclusive([&] { map::SimCtlSet(fast); });
  d.wait(8000);
  EXPECT_EQ(page().airborne, 1);
  EXPECT_EQ(page().mode, 'C') << "airborne: altitude reporting";
}

// A TKR transponder takes the flight ID with its state message (message 50).
class XpdrTkrPage : public XpdrUnit {
 protected:
  XpdrTkrPage() : XpdrUnit("TKR33", 0) {}
};

TEST_F(XpdrTkrPage, FlightIdIsEnteredAndSentWithTheState) {
  keys({"XPDR", "ENT"});
  keys({"LINE4"});
  ASSERT_EQ(page().flightIdOpen, 1);
  // CRSR starts editing; the knob (149) steps the first character down from blank to "Z".
  keys({"CRSR", "SMALL_CCW"});
  EXPECT_STREQ(page().flightEdit, "Z       ");
  shot("xpdr_flight_id.png");
  peer.drain();
  keys({"ENT"});
  EXPECT_EQ(page().flightIdOpen, 0);
  EXPECT_EQ(page().cmd.flightId, 1);
  // 50 (0x32), 15 bytes: squawk 1200 (B0 04), "Z" and seven blanks, 0, standby (2), 0, VFR code 0;
  // 32 + 0F + B0 + 04 + 5A + 7 x 20 + 02 = 0x231: checksum 0xCF.
  const std::string frame{'\x10', '\x32', '\x0F', '\xB0', '\x04', 'Z', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                          '\x00', '\x02', '\x00', '\x00', '\x00', '\xCF', '\x10', '\x03'};
  const std::string out = peer.drain();
  EXPECT_NE(out.find(frame), std::string::npos);
  // The menu's ground mode is kept on the simulator and marks the menu's "GND".
  keys({"ENT", "LINE5"});
  EXPECT_EQ(page().mode, 'G');
  keys({"ENT"});
}

// A second unit reported but silent: the roles cannot be settled, so after 15 s the unit asks the
// pilot ("No communication") and ENTER makes it the master.
class XpdrLinkedSilent : public XpdrUnit {
 protected:
  XpdrLinkedSilent() : XpdrUnit("XPDR", 1) {}
};

TEST_F(XpdrLinkedSilent, TheDialogLetsThePilotChooseMaster) {
  testsupport::SignalRecorder rec;
  EXPECT_FALSE(radio::XpdrPortOwner());
  EXPECT_EQ(page().master, 0);
  d.wait(16'000);
  ASSERT_EQ(page().dialogOpen, 1);
  const auto requests = rec.sent(ui::UIM_PAGE_REQUEST, rt::processType(rt::kUiMainProcess));
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().payload.at(0), 11);
  ASSERT_FALSE(rec.sent(ui::UIM_SWITCHING, rt::processType(rt::kUiMainProcess)).empty());
  EXPECT_EQ(rec.sent(ui::UIM_SWITCHING, rt::processType(rt::kUiMainProcess)).front().payload.at(0), 0);
  EXPECT_TRUE(textOnScreen(d.frame(), "No communication"));
  shot("xpdr_no_communication.png");
  d.key("ENT");
  d.wait(300);
  EXPECT_EQ(page().dialogOpen, 0);
  EXPECT_EQ(page().master, 1);
  EXPECT_TRUE(radio::XpdrPortOwner());
  EXPECT_EQ(rec.sent(ui::UIM_SWITCHING, rt::processType(rt::kUiMainProcess)).back().payload.at(0), 1);
  // The master keeps the port while the transponder answers it (reply bit 0 set) ...
  answer(framed("MD O,-,120001"));
  d.wait(3000);
  EXPECT_EQ(page().master, 1);
  // ... and gives it up when the transponder says nobody drives it; as the preferred unit it then
  // takes the undriven transponder again once its delays have run out.
  answer(framed("MD O,-,120000"));
  EXPECT_EQ(page().master, 0);
  EXPECT_FALSE(radio::XpdrPortOwner());
  d.wait(3000);
  EXPECT_EQ(page().master, 1);
}

}  // namespace
}  // namespace sim
