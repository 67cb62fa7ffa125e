// The COM page in the whole unit on the virtual clock. No radio answers in the unit, so the page
// works in its local operation: the knobs tune the standby frequency, the flip-flop and a tuning
// request from another page make a frequency active and put it at the top of the recent list, the
// user channel list is kept on the drive across a restart while the recent list starts again from
// its fixed values. With a peer on the "NavComm" pseudo-terminal the page brings the radio to its
// standby frequency and adopts the radio's own when that stays for 2 s.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "map/sim_ctl.h"
#include "radios/p_com.h"
#include "radios/radio_link.h"
#include "runtime/e2prom.h"
#include "runtime/file_store.h"
#include "runtime/sdl.h"
#include "support/pty_device.h"

namespace sim {
namespace {

struct Wanted {
  uint32_t active, standby, mon, sq, local;
};

class ComPageUnit : public ::testing::Test {
 protected:
  explicit ComPageUnit(SimOptions o = {}) : d(std::move(o)) { d.wait(30'000); }
  template <typename F>
  void exclusive(F f) {
    d.firmware().scheduler().runExclusive(f);
  }
  Wanted wanted() {
    Wanted w{};
    exclusive([&] {
      const radio::ComPageState& p = radio::ComPage();
      w = {p.active, p.standby, p.mon, p.sq, p.local};
    });
    return w;
  }
  // Signal 72 as the nearest and information pages send it.
  void tune(const char* text, uint32_t makeActive) {
    exclusive([&] {
      uint8_t* s = rt::g2s_alloc(56);
      std::memset(s + 10, 0, 42);
      std::strncpy(reinterpret_cast<char*>(s + 10), text, 41);
      rt::wrU32(s, 52, makeActive);
      rt::g2s_output(rt::COMS_TUNE, 0, rt::kComProcess, s);
    });
    d.wait(500);
  }
  // The first entry of settings element 38 in Hz (kHz / 25 stored as '0' + steps).
  uint32_t recentTop() {
    uint8_t e[16] = {};
    exclusive([&] { rt::E2PromRead(e, rt::COM_RECENT_LIST); });
    return (e[1] + 48u) * 1000000u + (e[0] - '0') * 25000u;
  }
  bool screen(const char* text) { return textOnScreen(d.frame(), text); }
  // The first COM key, in the self test, ends start-up: the out-of-date database alert then pops
  // up over the COM page and CLR acknowledges it.
  void comEndingStartUp() {
    d.key("COM");
    ASSERT_TRUE(acknowledgeNotCurrent(d, 1'000));
  }
  // Knob steps far enough apart that the key process sends each as a single step.
  void turn(const char* knob, int times) {
    for (int i = 0; i < times; ++i) {
      d.key(knob);
      d.wait(400);
    }
  }

  SimDriver d;
};

TEST_F(ComPageUnit, KnobsTuneTheStandbyAndTheFlipFlopMakesItActive) {
  Wanted w = wanted();
  ASSERT_EQ(w.local, 1u) << "the simulator's position starts the local operation";
  EXPECT_EQ(w.active, 118000000u);
  EXPECT_EQ(w.standby, 118100000u);

  comEndingStartUp();
  d.wait(1000);
  EXPECT_TRUE(screen("COM RADIO"));
  turn("SMALL_CCW", 5);  // 149: 25 kHz down, the MHz part stays: 118.100 -> 118.975
  d.wait(500);
  EXPECT_EQ(wanted().standby, 118975000u);
  d.key("SMALL_CW");  // 118.975 + 25 kHz is 118.000
  turn("LARGE_CW", 2);  // 146: 1 MHz up
  d.wait(500);
  EXPECT_EQ(wanted().standby, 120000000u);
  EXPECT_TRUE(screen("120.000"));

  // The flip-flop key (remote switch 1): counted on the switch's third poll, 2 s apart; the new
  // active is the top of the recent list.
  d.key("COM_FLIPFLOP");
  d.wait(3000);
  EXPECT_EQ(wanted().active, 118000000u) << "not yet: the switch is seen on fewer than three polls";
  d.wait(5000);
  EXPECT_TRUE(screen("120.000"));
  w = wanted();
  EXPECT_EQ(w.active, 120000000u);
  EXPECT_EQ(w.standby, 118000000u);
  EXPECT_EQ(recentTop(), 120000000u);

  // "Emrgncy" (line key 63): 121.500 in standby.
  d.key("LINE5");
  d.wait(500);
  EXPECT_EQ(wanted().standby, 121500000u);

  // SQ and MON soft keys toggle.
  d.key("SOFT1");
  d.key("SOFT2");
  d.wait(500);
  w = wanted();
  EXPECT_EQ(w.sq, 1u);
  EXPECT_EQ(w.mon, 1u);

  // The COM key leaves the page; the window keeps the frequencies.
  d.key("COM");
  d.wait(1000);
  EXPECT_FALSE(screen("COM RADIO"));
  EXPECT_TRUE(screen("120.000"));
  EXPECT_TRUE(screen("121.500"));
}

TEST_F(ComPageUnit, TuningRequestsFromOtherPages) {
  comEndingStartUp();
  d.key("SOFT2");  // MON on
  d.wait(500);
  ASSERT_EQ(wanted().mon, 1u);

  tune("124.350", 1);
  Wanted w = wanted();
  EXPECT_EQ(w.active, 124350000u);
  EXPECT_EQ(w.standby, 118000000u) << "the old active frequency goes to standby";
  EXPECT_EQ(w.mon, 0u);
  EXPECT_EQ(recentTop(), 124350000u);

  tune("131.275", 0);
  w = wanted();
  EXPECT_EQ(w.active, 124350000u);
  EXPECT_EQ(w.standby, 131275000u);

  // Not a COM channel: nothing changes.
  for (const char* bad : {"131.280", "108.000", "137.000", "13x.000", ""}) {
    tune(bad, 1);
    w = wanted();
    EXPECT_EQ(w.active, 124350000u) << bad;
    EXPECT_EQ(w.standby, 131275000u) << bad;
  }
}

TEST_F(ComPageUnit, UserChannelsAreKeptAcrossARestartAndTheRecentListIsNot) {
  comEndingStartUp();
  d.wait(500);
  d.key("LINE4");  // User
  d.wait(500);
  EXPECT_TRUE(screen("User List Empty"));
  d.key("LINE1");  // Save Chnl: the standby under the name "NEW"
  d.wait(500);
  d.key("SMALL_CW");  // first name character N -> O
  d.key("ENT");
  d.wait(500);
  tune("127.500", 1);

  d.restart();
  d.wait(30'000);
  radio::ComUserList list{};
  exclusive([&] { list = radio::ComPage().user; });
  ASSERT_EQ(list.count, 1);
  EXPECT_STREQ(list.rows[0].name, "OEW   ");
  EXPECT_STREQ(list.rows[0].freq, "118.100");
  const Wanted w = wanted();
  EXPECT_EQ(w.active, 118000000u) << "element 38 is not kept";
  EXPECT_EQ(w.standby, 118100000u);

  // The channel is chosen from the list with ENTER.
  comEndingStartUp();
  d.wait(500);
  turn("SMALL_CW", 3);  // 118.175
  d.key("LINE4");
  d.wait(500);
  EXPECT_EQ(wanted().standby, 118175000u);
  d.key("ENT");
  d.wait(500);
  EXPECT_EQ(wanted().standby, 118100000u);

  // A file whose count is above 25 is kept aside like a damaged one: the list saved before it
  // loads in its place, and with two such files the list is empty.
  uint8_t record[377] = {26};
  exclusive([&] { rt::FileWrite(rt::FILE_COM, 0, record); });
  d.restart();
  d.wait(30'000);
  exclusive([&] { list = radio::ComPage().user; });
  ASSERT_EQ(list.count, 1);
  EXPECT_STREQ(list.rows[0].freq, "118.100");
  exclusive([&] {
    rt::FileWrite(rt::FILE_COM, 0, record);
    rt::FileWrite(rt::FILE_COM, 0, record);
  });
  d.restart();
  d.wait(30'000);
  exclusive([&] { list = radio::ComPage().user; });
  EXPECT_EQ(list.count, 0);
}

// The weather channels are offered only while the position is beyond 30 degrees of longitude
// (checked every 30 s); a weather standby is not flipped to active where they are not.
TEST_F(ComPageUnit, WeatherChannelsWhereTheyAreBroadcast) {
  uint32_t wx = 1;
  exclusive([&] { wx = radio::ComPage().wxAvailable; });
  ASSERT_EQ(wx, 0u) << "the simulator starts in Europe";
  tune("162.400", 0);
  exclusive([] { rt::g2s_create_output(radio::COMS_FLIP, 0, rt::kComProcess); });
  d.wait(500);
  Wanted w = wanted();
  EXPECT_EQ(w.active, 118000000u);
  EXPECT_EQ(w.standby, 162400000u);

  map::SimSettings at;
  at.lat = 40.0;
  at.lon = -80.0;
  ASSERT_TRUE(d.setSim(at));
  d.wait(31'000);
  uint32_t stored = 0;
  exclusive([&] {
    wx = radio::ComPage().wxAvailable;
    rt::E2PromRead(&stored, rt::WX_AVAILABLE);
  });
  ASSERT_EQ(wx, 1u);
  EXPECT_EQ(stored, 1u);
  comEndingStartUp();
  d.wait(500);
  d.key("LINE2");  // Weather
  d.wait(500);
  EXPECT_TRUE(screen("WEATHER CHANNELS"));
  turn("LARGE_CW", 2);  // the third channel
  d.key("ENT");
  d.wait(500);
  EXPECT_EQ(wanted().standby, 162450000u);
  d.key("COM");
  d.wait(500);
  exclusive([] { rt::g2s_create_output(radio::COMS_FLIP, 0, rt::kComProcess); });
  d.wait(500);
  w = wanted();
  EXPECT_EQ(w.active, 162450000u);
  EXPECT_EQ(w.standby, 118000000u);
}

// Remote switches 2 and 3 bring the page forward with the user list open, then step its rows;
// switch 0 selects the row.
TEST_F(ComPageUnit, RemoteSwitchesOpenAndWorkTheUserList) {
  comEndingStartUp();
  d.wait(500);
  d.key("LINE4");
  d.wait(500);
  for (int i = 0; i < 2; ++i) {
    d.key("LINE1");  // Save Chnl
    d.wait(500);
    if (i == 1) turn("SMALL_CW", 1);  // "OEW" after "NEW"
    d.key("ENT");
    d.wait(500);
  }
  d.key("COM");
  d.wait(1000);
  int state = 0, view = -1, row = -1;
  auto look = [&] {
    exclusive([&] {
      state = radio::ComProc().state;
      view = radio::ComPage().view;
      row = radio::ComPage().row;
    });
  };
  look();
  ASSERT_EQ(state, radio::CS_HIDDEN);
  exclusive([] { rt::g2s_send_u8(radio::COMS_REMOTE, 0, rt::kComProcess, 3); });
  d.wait(1000);
  look();
  EXPECT_EQ(state, radio::CS_SHOWN);
  EXPECT_EQ(view, radio::CV_USER);
  EXPECT_EQ(row, 0);
  exclusive([] { rt::g2s_send_u8(radio::COMS_REMOTE, 0, rt::kComProcess, 3); });
  d.wait(500);
  look();
  EXPECT_EQ(row, 1);
  exclusive([&] {
    radio::ComPage().standby = 130000000;  // something else, to see the selection
    rt::g2s_send_u8(radio::COMS_REMOTE, 0, rt::kComProcess, 0);
  });
  d.wait(500);
  look();
  EXPECT_EQ(view, radio::CV_MAIN);
  EXPECT_EQ(wanted().standby, 118100000u);
}

// Direct entry of the standby: 145/146 move along the groups, 149/150 step the one under the cursor.
TEST_F(ComPageUnit, InvalidEntryIsRefused) {
  comEndingStartUp();
  d.wait(500);
  d.key("CRSR");  // at the tens of MHz
  d.wait(500);
  turn("SMALL_CW", 3);  // 1, 2, 3, 6: 168.100
  d.key("ENT");
  d.wait(500);
  EXPECT_TRUE(screen("Invalid Freq"));
  EXPECT_EQ(wanted().standby, 118100000u);
  turn("SMALL_CCW", 3);  // back to 1
  turn("LARGE_CW", 1);  // to the MHz units
  turn("SMALL_CW", 1);  // 118 -> 119
  d.key("ENT");
  d.wait(500);
  EXPECT_EQ(wanted().standby, 119100000u);
  EXPECT_FALSE(screen("Invalid Freq"));
}

// The radio on a pseudo-terminal: the page sends C01 until the radio reports the wanted standby.
// The peer is made before the unit that opens it.
struct RadioPeer {
  testsupport::PtyDevice navComm{"NavComm"};
};
class ComPageWithRadio : public RadioPeer, public ComPageUnit {
 protected:
  ComPageWithRadio() : ComPageUnit(options()) {}
  ~ComPageWithRadio() override { navComm.stop(); }
  SimOptions options() {
    SimOptions o;
    o.registerDevices = [this] { navComm.registerDriver(); };
    o.deviceTasks = {"NAVCOMM_RX_TASK"};
    return o;
  }
  // The radio's state report C01: active, standby, status letter, squelch digit.
  void report(const std::string& fields) {
    const std::string body = "C01" + fields;
    unsigned sum = 0;
    for (size_t i = 1; i < body.size(); ++i) sum += static_cast<uint8_t>(body[i]);
    sum &= 0xFF;
    ASSERT_TRUE(navComm.send("$PQTW" + body + char('0' + (sum >> 4)) + char('0' + (sum & 15)) + "\r\n"));
    d.settle();
  }
};

// The simulator's position puts the page in its local operation here too, so the page keeps its own
// state and brings the radio to it.
TEST_F(ComPageWithRadio, TheRadioIsBroughtToTheWantedFrequencies) {
  // The radio reports 121.500 / 118.000 ('I' = 121 - 48, 'D' = '0' + 500 / 25; 'F' = 118 - 48),
  // receiving, squelch off; the page wants 118.000 / 118.100.
  report("IDF0R0");
  d.wait(1000);
  std::string sent = navComm.drain();
  EXPECT_NE(sent.find("$PQTWC00F0N"), std::string::npos) << sent;
  EXPECT_NE(sent.find("$PQTWC01F4N"), std::string::npos) << sent;

  // Every 250 ms while the radio's report stays different.
  report("IDF0R0");
  d.wait(1000);
  sent = navComm.drain();
  size_t count = 0;
  for (size_t at = sent.find("$PQTWC01F4N"); at != std::string::npos; at = sent.find("$PQTWC01F4N", at + 1)) ++count;
  EXPECT_GE(count, 3u) << sent;

  // The radio now has them: nothing more is sent for them.
  report("F0F4R0");
  d.wait(300);
  navComm.drain();
  report("F0F4R0");
  d.wait(1000);
  sent = navComm.drain();
  EXPECT_EQ(sent.find("$PQTWC01"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("$PQTWC00"), std::string::npos) << sent;
  const Wanted w = wanted();
  EXPECT_EQ(w.active, 118000000u);
  EXPECT_EQ(w.standby, 118100000u);
}

// What start-up and the audio view send: C02 index 1 with 0 and index 0 with the COM level, the
// version request while the radio has not told its version, the sidetone as C02 index 4 and the
// NAV level as V44 while the audio view is open; the levels are kept in settings element 37.
TEST_F(ComPageWithRadio, AudioLevelsAndTheVersionRequestGoToTheRadio) {
  d.wait(2000);
  std::string sent = navComm.drain();
  // The sum of "02100" is 0xF3, of "02000" 0xF2: '0' + 15 is '?'.
  EXPECT_NE(sent.find("$PQTWC02100?3\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("$PQTWC02000?2\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("$PQTWC060300059\r\n"), std::string::npos) << sent;

  comEndingStartUp();
  d.wait(500);
  d.key("LINE1");  // Audio
  d.wait(500);
  turn("LARGE_CW", 2);  // to "Sidton"
  turn("SMALL_CW", 1);  // + 8
  turn("LARGE_CW", 1);  // to "VOR"
  turn("SMALL_CW", 2);  // + 16
  d.wait(500);
  sent = navComm.drain();
  EXPECT_NE(sent.find("$PQTWC02408"), std::string::npos) << sent;
  EXPECT_NE(sent.find("$PQTWV4410"), std::string::npos) << sent;  // 16 = nibbles 1, 0
  uint8_t levels[4] = {};
  exclusive([&] { rt::E2PromRead(levels, rt::VOLUMES); });
  EXPECT_EQ(levels[0], 0);
  EXPECT_EQ(levels[1], 0);
  EXPECT_EQ(levels[2], 8);
  EXPECT_EQ(levels[3], 16);
  EXPECT_TRUE(screen("Sidton"));
}

}  // namespace
}  // namespace sim
