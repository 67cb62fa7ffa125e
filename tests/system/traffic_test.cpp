// Traffic in the whole unit on the virtual clock, with a traffic advisory receiver configured on
// the third ARINC 429 input and the traffic input process given a thread: the test console's
// generated targets reach the traffic page through the input process; the page's range and band
// keys, its soft keys, the advisory pop-up with ENTER and CLR, the data-lost message, and the
// page of a unit without a traffic system.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "map/p_navmap.h"
#include "map/p_tcas.h"
#include "map/p_traf.h"
#include "map/traffic_console.h"
#include "runtime/cio.h"
#include "runtime/console.h"
#include "runtime/device_config.h"
#include "runtime/msg_slots.h"
#include "runtime/process_ids.h"
#include "support/signal_recorder.h"
#include "support/test_output.h"
#include "ui/p_msg.h"
#include "ui/p_ui_mai.h"

namespace sim {
namespace {


// The third ARINC 429 input named after the traffic advisory receiver, as the settings would.
void configureReceiver() {
  rt::SerialConfigInputs in;
  std::array<uint8_t, 20> ports{};
  ports[16] = 1;     // A429_RX2: the first candidate, "[SKYWATCH_RX]"
  ports[17] = 0xFF;  // speed and SDI as they are
  ports[18] = 0xFF;
  in.arincPorts = ports;
  rt::SerialConfigApply(in);
}

SimOptions withReceiver() {
  SimOptions o;
  o.registerDevices = configureReceiver;
  o.deviceTasks = {"tcas", "TRAFFIC"};
  return o;
}

class TrafficBase : public ::testing::Test {
 protected:
  explicit TrafficBase(SimOptions o) : d(std::move(o)) {}
  void SetUp() override {
    ASSERT_TRUE(waitForText(d, "DB Effective Dates", 120'000));
    d.key("CLR");
    d.wait(15'000);
    // The pop-ups of the end of start-up, in the order the message process shows them: the
    // database's dates and, with a receiver bound, the traffic data that has not come yet.
    bool notCurrentSeen = false;
    for (int i = 0; i < 4; ++i) {
      if (screen("Database not Current")) {
        notCurrentSeen = true;
      } else if (screen("Traffic Source Data") && screen("Failure")) {
        lostMessageShown = true;
      } else {
        break;
      }
      d.key("CLR");
      d.wait(1000);
    }
    ASSERT_TRUE(notCurrentSeen);
  }
  void console(const char* line) {
    d.firmware().consoleLine(line);
    d.settle();
  }
  map::TrafData traf() {
    map::TrafData t;
    d.firmware().scheduler().runExclusive([&] { t = map::Traf(); });
    return t;
  }
  // The traffic page from the third page of the mode keys.
  void openPage() {
    d.key("FN");
    d.wait(1000);
    d.key("FN");
    d.wait(1000);
    d.key("SOFT4");
    d.wait(1000);
  }
  void look(const char* name) {
    const std::filesystem::path dir = testsupport::TestOutputDir("navsim-traffic");
    d.screenshot(dir / name);
  }
  bool screen(std::string_view text) { return textOnScreen(d.frame(), text); }
  std::optional<TextHit> at(std::string_view text) { return findText(d.frame(), text); }

  testsupport::SignalRecorder signals;
  SimDriver d;
  // Nothing has sent words since power-on: with a receiver bound the data-lost message pops up
  // at the end of start-up, and the set-up reads it.
  bool lostMessageShown = false;
};

class TrafficUnit : public TrafficBase {
 protected:
  TrafficUnit() : TrafficBase(withReceiver()) {}
};

TEST_F(TrafficUnit, GeneratedAdvisoriesCircleTheAircraftOnTheTrafficPage) {
  console("traffic TA");
  console("traffic SEND");
  d.wait(3000);
  openPage();
  map::TrafData t = traf();
  ASSERT_EQ(t.source, map::TRAF_SRC_ADVISORY);
  ASSERT_EQ(t.pageVisible, 1u);
  EXPECT_EQ(t.status, 4u) << "status word SSM 0, label 274 not 4";
  ASSERT_EQ(t.count, 2);
  EXPECT_EQ(map::TrafficThreatOf(t.targets[0].flags), 1);
  EXPECT_EQ(map::TrafficThreatOf(t.targets[1].flags), 1);
  EXPECT_FLOAT_EQ(t.targets[0].range, 2.0f);
  EXPECT_FLOAT_EQ(t.targets[1].range, 6.0f);
  EXPECT_EQ(t.sensorHeadingValid, 1u);
  EXPECT_TRUE(screen("TFC")) << describeScreenTexts(d.frame());
  EXPECT_TRUE(screen("OPER"));
  EXPECT_TRUE(screen("NRM"));
  // The altitude texts: target 0 (+800 ft, descending) above its symbol 2 nm out (30 px at
  // 6 nm), target 1 (-800 ft) below its symbol on the outer ring (90 px).
  look("traffic_page.png");
  const auto near = at("+08");
  const auto far = at("-08");
  ASSERT_TRUE(near && far) << describeScreenTexts(d.frame());
  EXPECT_EQ(near->colour, 31);
  const double nearDist = std::hypot(near->x + near->width / 2 - 210, near->y + 15 - 108);
  const double farDist = std::hypot(far->x + far->width / 2 - 210, far->y - 12 - 108);
  EXPECT_LT(nearDist, 45) << near->x << "," << near->y;
  EXPECT_GT(farDist, 75) << far->x << "," << far->y;

  // Five seconds on: ten blocks; target 0 turned 20 x 1.40625 degrees, target 1 half as far.
  const float b0 = t.targets[0].bearing, b1 = t.targets[1].bearing;
  d.wait(5000);
  t = traf();
  EXPECT_NEAR(std::fmod(t.targets[0].bearing - b0 + 360.0f, 360.0f), 28.125f, 2 * 2.8125f);
  EXPECT_NEAR(std::fmod(t.targets[1].bearing - b1 + 360.0f, 360.0f), 14.0625f, 2 * 1.40625f);
  const auto moved = at("+08");
  ASSERT_TRUE(moved);
  EXPECT_NE(moved->x * 1000 + moved->y, near->x * 1000 + near->y);
  EXPECT_GT(signals.sent(map::TR_LIST, rt::processType(rt::kTrafProcess)).size(), 15u) << "a list every 500 ms";
}

TEST_F(TrafficUnit, RangeAndBandKeysAndSoftKeys) {
  // No targets: nothing on the picture covers the texts.
  openPage();
  d.wait(1000);
  EXPECT_EQ(traf().rangeIndex, 1);
  // The knob: 150 up to 12/24 nm and no further, 149 down to 0/2 nm and no further.
  d.key("SMALL_CW", 3);
  d.wait(500);
  EXPECT_EQ(traf().rangeIndex, 3);
  EXPECT_TRUE(screen("24")) << describeScreenTexts(d.frame());
  look("traffic_range_24.png");
  d.key("SMALL_CCW", 4);
  d.wait(500);
  EXPECT_EQ(traf().rangeIndex, 0);
  // ENTER shows the soft keys: not in standby, the advisory receiver: Stby and Vert.
  d.key("ENT");
  d.wait(500);
  EXPECT_TRUE(screen("Stby")) << describeScreenTexts(d.frame());
  EXPECT_TRUE(screen("Vert"));
  look("traffic_soft_keys.png");
  // The band key cycles NRM, BLW, UNR, ABV, NRM.
  for (const char* band : {"BLW", "UNR", "ABV", "NRM"}) {
    d.key("LINE3");
    d.wait(500);
    EXPECT_TRUE(screen(band)) << band << ": " << describeScreenTexts(d.frame());
  }
  // Operate/standby pulses discrete 15.
  int before = 0, state = -1;
  d.firmware().scheduler().runExclusive([&] { before = rt::DiscreteState(map::kDiscreteOperate); });
  d.key("LINE2");
  d.wait(500);
  d.firmware().scheduler().runExclusive([&] { state = rt::DiscreteState(map::kDiscreteOperate); });
  EXPECT_EQ(before, -1) << "never written before";
  EXPECT_EQ(state, 0) << "on for 100 ms, then off";
  // Fifteen seconds without a key put the soft keys away.
  d.wait(16'000);
  EXPECT_FALSE(screen("Vert"));
  EXPECT_EQ(traf().menuShown, 0u);
}

TEST_F(TrafficUnit, ANewAdvisoryRaisesThePopUpOverTheMap) {
  console("traffic OTHER");
  console("traffic SEND");
  openPage();  // the page is chosen once
  d.key("MAP");
  d.wait(2000);
  EXPECT_EQ(traf().popupsAllowed, 1u);
  EXPECT_EQ(traf().popup, 0u) << "other traffic raises no pop-up";
  signals.clear();
  console("traffic TA");
  d.wait(1500);
  map::TrafData t = traf();
  EXPECT_EQ(t.popup, 1u);
  EXPECT_EQ(t.popupsRaised, 1u);
  EXPECT_TRUE(screen("ENTER for TFC")) << describeScreenTexts(d.frame());
  EXPECT_TRUE(screen("CLR to exit"));
  look("traffic_popup.png");
  auto shown = signals.sent(ui::MSG_SIG_POPUP_HOLD, rt::processType(rt::kMsgProcess));
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].payload[0], 1);
  EXPECT_FALSE(signals.sent(ui::UIM_MENU_CAPTURE, rt::processType(rt::kUiMainProcess)).empty());
  // The same two advisories go on: no second pop-up.
  d.wait(3000);
  EXPECT_EQ(traf().popupsRaised, 1u);
  // ENTER takes the pilot to the traffic page.
  d.key("ENT");
  d.wait(1500);
  t = traf();
  EXPECT_EQ(t.popup, 0u);
  EXPECT_EQ(t.pageVisible, 1u);
  EXPECT_TRUE(screen("OPER"));
  EXPECT_FALSE(screen("ENTER for TFC"));
  shown = signals.sent(ui::MSG_SIG_POPUP_HOLD, rt::processType(rt::kMsgProcess));
  EXPECT_EQ(shown.back().payload[0], 0);

  // Back on the map, other traffic clears the marks; resolution advisories then raise the
  // pop-up again, and CLR puts it away with the map still shown.
  d.key("MAP");
  d.wait(1000);
  console("traffic OTHER");
  d.wait(1500);
  console("traffic RA");
  d.wait(1500);
  EXPECT_EQ(traf().popupsRaised, 2u);
  d.key("CLR");
  d.wait(1000);
  t = traf();
  EXPECT_EQ(t.popup, 0u);
  EXPECT_EQ(t.pageVisible, 0u);
  EXPECT_FALSE(screen("ENTER for TFC"));
}

TEST_F(TrafficUnit, AnAdvisoryAtTheLastTargetIndexIsAnnounced) {
  openPage();
  d.key("MAP");
  d.wait(1000);
  // A list whose only advisory is the 33rd target, as the input process sends it.
  d.firmware().scheduler().runExclusive([] {
    uint8_t* s = rt::g2s_alloc(map::kTrafficListBytes);
    std::memset(s + 10, 0, map::kTrafficListBytes - 10);
    s[10] = 33;
    for (int i = 0; i < 33; ++i) {
      map::TrafficTarget t;
      t.flags = map::TT_VALID | map::TT_RANGE_VALID | map::TT_BEARING_VALID | map::TT_ALT_VALID |
                static_cast<uint32_t>(i == 32 ? 1 : 0) << map::kTrafficThreatShift;
      t.range = 1.0f + static_cast<float>(i) / 8.0f;
      t.bearing = static_cast<float>(i * 10);
      map::TrafficTargetPack(t, s + 11 + i * map::kTrafficTargetBytes);
    }
    rt::g2s_output(map::TR_LIST, 0, rt::kTrafProcess, s);
  });
  d.wait(1000);
  const map::TrafData t = traf();
  EXPECT_EQ(t.popupsRaised, 1u);
  EXPECT_EQ(t.seen[32], 1);
}

TEST_F(TrafficUnit, DataLostPostsTheFailureUntilTheNextStatusWord) {
  // No words yet: one second for the sensor choice, two more without a status word.
  const auto posts = signals.sent(rt::MSG_SIG_POST, rt::processType(rt::kMsgProcess));
  bool set = false;
  for (const auto& p : posts) set |= p.payload[0] == rt::SLOT_TRAFFIC_FAIL && p.payload[2] == 1;
  EXPECT_TRUE(set);
  EXPECT_TRUE(lostMessageShown);
  openPage();
  EXPECT_EQ(traf().status, 0u);
  EXPECT_TRUE(screen("Data Fail")) << describeScreenTexts(d.frame());
  EXPECT_TRUE(screen("FAIL"));
  look("traffic_data_fail.png");
  signals.clear();
  console("traffic SEND");
  d.wait(1500);
  bool cleared = false;
  for (const auto& p : signals.sent(rt::MSG_SIG_POST, rt::processType(rt::kMsgProcess)))
    cleared |= p.payload[0] == rt::SLOT_TRAFFIC_FAIL && p.payload[2] == 0;
  EXPECT_TRUE(cleared);
  EXPECT_EQ(traf().status, 4u);
  EXPECT_FALSE(screen("Data Fail"));
  // The map page hears the status too.
  EXPECT_FALSE(signals.sent(map::NM_TRAFFIC_STATUS, rt::processType(rt::kNavmapProcess)).empty());
}

class TrafficNotInstalled : public TrafficBase {
 protected:
  TrafficNotInstalled() : TrafficBase(SimOptions{}) {}
};

TEST_F(TrafficNotInstalled, ThePageSaysSoAndTheConsoleIsRegistered) {
  openPage();
  EXPECT_EQ(traf().status, map::kTrafNotInstalled);
  EXPECT_TRUE(screen("Not Installed")) << describeScreenTexts(d.frame());
  look("traffic_not_installed.png");
  // INFO from the page: the page asks for the information page once and leaves the screen.
  signals.clear();
  d.key("INFO");
  d.wait(1500);
  const auto requests = signals.sent(ui::UIM_PAGE_REQUEST, rt::processType(rt::kUiMainProcess));
  int fromPage = 0;
  for (const auto& r : requests) fromPage += r.from >> 16 == rt::processType(rt::kTrafProcess) && r.payload[0] == 14;
  EXPECT_EQ(fromPage, 1);
  EXPECT_EQ(traf().pageVisible, 0u);
  EXPECT_FALSE(screen("Not Installed"));
  // Back on the map, INFO is the map's own: the traffic process asks for nothing.
  d.key("MAP");
  d.wait(1500);
  signals.clear();
  d.key("INFO");
  d.wait(1500);
  fromPage = 0;
  for (const auto& r : signals.sent(ui::UIM_PAGE_REQUEST, rt::processType(rt::kUiMainProcess)))
    fromPage += r.from >> 16 == rt::processType(rt::kTrafProcess);
  EXPECT_EQ(fromPage, 0);
  std::string out;
  d.firmware().scheduler().runExclusive([&] { rt::ConsoleSetSink([&](const char* t) { out += t; }); });
  console("traffic XYZ");
  EXPECT_NE(out.find("Command 'XYZ' is not recognized"), std::string::npos) << out;
  d.firmware().scheduler().runExclusive([] { rt::ConsoleSetSink(nullptr); });
}


// ---------------------------------------------------------------- the transponder's traffic

void configureTransponderTraffic() {
  rt::SerialConfigInputs in;
  std::array<uint8_t, 32> ports{};
  ports[20] = 4;  // COM6RX: the fourth candidate, "[TKR33_TIS]"
  in.serialPorts = ports;
  rt::SerialConfigApply(in);
}

int operateRequests = 0, standbyRequests = 0;

class TransponderTraffic : public TrafficBase {
 protected:
  static SimOptions options() {
    SimOptions o;
    o.registerDevices = configureTransponderTraffic;
    return o;
  }
  TransponderTraffic() : TrafficBase(options()) {}
  void SetUp() override {
    operateRequests = standbyRequests = 0;
    TrafficBase::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    d.firmware().scheduler().runExclusive([] {
      map::TrafXpdrOperateHook = [] { ++operateRequests; };
      map::TrafXpdrStandbyHook = [] { ++standbyRequests; };
    });
  }
  void TearDown() override {
    map::TrafXpdrOperateHook = nullptr;
    map::TrafXpdrStandbyHook = nullptr;
  }
  // A record as the transponder sends it: a traffic advisory 3 nm to the right 500 ft above, and
  // other traffic 4000 ft below (proximate, outside the normal band).
  void record(uint8_t state) {
    d.firmware().scheduler().runExclusive([state] {
      uint8_t* s = rt::g2s_alloc(10 + map::kXpdrTrafficBytes);
      std::memset(s + 10, 0, map::kXpdrTrafficBytes);
      uint8_t* r = s + 10;
      r[0] = state;
      r[2] = 2;
      const uint8_t a[8] = {1, 0, 2, 24, 90, 0, 5, 0};
      const uint8_t b[8] = {0, 0, 0, 16, 0x0E, 0x01, 0xD8, 0xFF};  // bearing 270, -40
      std::memcpy(r + 8, a, 8);
      std::memcpy(r + 16, b, 8);
      rt::g2s_output(map::TR_XPDR, 0, rt::kTrafProcess, s);
    });
    d.wait(500);
  }
};

TEST_F(TransponderTraffic, RecordsStatesAndRequests) {
  map::TrafData t = traf();
  ASSERT_EQ(t.source, map::TRAF_SRC_XPDR);
  EXPECT_EQ(t.status, 0u) << "no record for two seconds";
  openPage();
  record(0);
  t = traf();
  EXPECT_EQ(t.status, 3u);
  EXPECT_EQ(t.count, 2);
  EXPECT_EQ(map::TrafficThreatOf(t.targets[1].flags), 3) << "type 0 with an altitude";
  EXPECT_TRUE(screen("STBY")) << describeScreenTexts(d.frame());
  EXPECT_TRUE(screen("Standby"));
  EXPECT_TRUE(screen("+05"));
  EXPECT_FALSE(screen("-40")) << "proximate traffic outside the band is not drawn";
  d.key("ENT");
  d.wait(500);
  EXPECT_TRUE(screen("Oper")) << describeScreenTexts(d.frame());
  EXPECT_FALSE(screen("Vert"));
  look("traffic_transponder_standby.png");
  // In standby the key asks the transponder to operate.
  d.key("LINE2");
  record(4);
  EXPECT_EQ(operateRequests, 1);
  EXPECT_EQ(standbyRequests, 0);
  EXPECT_EQ(traf().status, 4u);
  EXPECT_TRUE(screen("OPER"));
  EXPECT_TRUE(screen("Stby")) << describeScreenTexts(d.frame());
  d.key("LINE2");
  d.wait(500);
  EXPECT_EQ(standbyRequests, 1);
  // Two seconds without a record: data lost.
  d.wait(2500);
  EXPECT_EQ(traf().status, 0u);
  EXPECT_TRUE(screen("Data Fail"));
}

}  // namespace
}  // namespace sim
