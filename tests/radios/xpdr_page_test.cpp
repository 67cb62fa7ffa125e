// The transponder process on its own with a text transponder behind "XPDR" and a receiver fix
// (position mode 0), where every change is commanded and the transponder's answers are checked:
// a command the transponder does not follow, a transponder gone silent, the altitude it is sent,
// and the window's keys. Timer expiries are delivered by the test; the messages were summed by hand.
#include "radios/p_xpdr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "radio_devices.h"
#include "runtime/g2_timer.h"
#include "runtime/msg_slots.h"
#include "runtime/process_ids.h"
#include "runtime/watchdog.h"
#include "support/signal_recorder.h"
#include "ui/p_key.h"
#include "ui/p_ui_mai.h"

namespace radio {
namespace {

constexpr rt::ProcessId kPeers[] = {rt::kXpdrProcess, rt::kKeyProcess, rt::kUiMainProcess, rt::kNavmapProcess, rt::kTimersProcess};

std::vector<std::string>& port() {
  static std::vector<std::string> w;
  return w;
}
void portWrite(uint32_t, const void* buffer, uint32_t length, rt::CioStatus* status) {
  port().emplace_back(static_cast<const char*>(buffer), length);
  *status = rt::CIO_OK;
}

class XpdrProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::cioReset();
    rt::diagnosticsReset();
    rt::setSched(&sched);
    port().clear();
    run([&] {
      rt::cioInit();
      rt::IndicatorDriversRegister();
      rt::CommonDataInit();
      rt::TaskWdInit();
      rt::osQueueCreate("msg", kMsgQueue, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      for (rt::ProcessId p : kPeers)
        rt::osQueueCreate("xpdrtest", rt::processQueue(p), 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::osQueueCreate("timer", rt::kTimerQueueId, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::cioRegisterDriver("XPDR", 0, nullptr, nullptr, nullptr, nullptr, portWrite, nullptr);
      // A receiver fix, stationary.
      rt::wrU32(gps, rt::GpsData::kValid, 1);
      rt::wrU32(gps, rt::GpsData::kMode, rt::GPS_MODE_RECEIVER);
      rt::ShareCommonData(rt::CD_GPS, gps, gpsStore, rt::GpsData::kBytes, 0);
      rt::UpdateCommonData(rt::CD_GPS);
      rt::wrF32(alt, rt::AltitudeData::kPresAltFt, 4500.0f);
      rt::ShareCommonData(rt::CD_ALTITUDE, alt, altStore, sizeof alt, 0);
      rt::UpdateCommonData(rt::CD_ALTITUDE);
      XpdrPageReset();
      XpdrProcCreate();
    });
    pump();
    send(XPS_XLINK, {0, 0, 0, 0});  // no second unit
    send(XPS_STARTUP_DONE, {82});
    expire(XPS_T_START);
    ASSERT_EQ(XpdrPageProc().state, XP_ST_RUNNING);
    // Told at init in standby, then commanded the same as the only unit.
    EXPECT_EQ(port(), (std::vector<std::string>{"#MD O,-,12006B\r", "#MD O,-,12006B\r"}));
    port().clear();
  }
  void TearDown() override {
    run([&] {
      for (rt::ProcessId p : kPeers) rt::osQueueDrain(rt::processQueue(p), radiotest::freeBlock);
      rt::osQueueDrain(rt::kTimerQueueId, radiotest::freeBlock);
      rt::osQueueDrain(kMsgQueue, radiotest::freeBlock);
      rt::sdlReset();
      XpdrPageReset();
      rt::TaskWdReset();
    });
    sched.shutdown();
    rt::cioReset();
    rt::osReset();
    rt::setSched(nullptr);
  }
  void run(const std::function<void()>& fn) { sched.runExclusive(fn); }
  void pump() {
    run([&] {
      rt::QWord word = 0;
      while (rt::osQueueReceive(rt::processQueue(rt::kXpdrProcess), 1, &word, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS)
        rt::sdlProcessDispatch(XpdrPageProc(), reinterpret_cast<uint8_t*>(word));
    });
  }
  void send(uint32_t number, const std::vector<uint8_t>& payload) {
    run([&] {
      uint8_t* s = rt::g2s_alloc(static_cast<uint32_t>(10 + payload.size()));
      std::copy(payload.begin(), payload.end(), s + 10);
      rt::g2s_output(number, 0, rt::kXpdrProcess, s);
    });
    pump();
  }
  void key(uint8_t k) { send(XPS_KEY, {k}); }
  void expire(uint32_t timer) {
    uint32_t seq = 0;
    run([&] { seq = rt::sdlTimerHandle(XpdrPageProc(), timer)->sequence; });
    send(timer, {uint8_t(seq), uint8_t(seq >> 8), uint8_t(seq >> 16), uint8_t(seq >> 24)});
  }
  // The transponder answers; the next periodic check reads it.
  void answer(const std::string& bytes) {
    run([&] {
      for (char c : bytes) XpdrTextRxByte(static_cast<uint8_t>(c));
    });
    expire(XPS_T_CHECK);
  }
  std::vector<std::string> sentMd() {
    std::vector<std::string> out;
    for (const std::string& s : port())
      if (s.rfind("#MD", 0) == 0) out.push_back(s);
    return out;
  }
  const XpdrProcData& page() { return XpdrPageState(); }

  static constexpr uint32_t kMsgQueue = rt::processQueue(rt::kMsgProcess);
  rt::Scheduler sched{rt::ClockMode::Virtual};
  uint8_t gps[rt::GpsData::kBytes] = {}, gpsStore[rt::GpsData::kBytes] = {};
  uint8_t alt[sizeof(rt::AltitudeData)] = {}, altStore[sizeof(rt::AltitudeData)] = {};
};

TEST_F(XpdrProcess, ACommandTheTransponderDoesNotFollowIsGivenUpAfterFourChecks) {
  testsupport::SignalRecorder rec;
  answer("#MD O,-,12006B\r");
  EXPECT_EQ(page().cmd.pending, 0) << "the start-up command was followed";
  key(ui::KEY_XPDR);
  key(ui::KEY_ALT);
  EXPECT_EQ(sentMd(), std::vector<std::string>{"#MD C,-,12005F\r"});
  for (int i = 0; i < 3; ++i) answer("#MD O,-,12006B\r");
  EXPECT_EQ(page().mode, 'C');
  EXPECT_TRUE(rec.sent(rt::MSG_SIG_POST).empty());
  answer("#MD O,-,12006B\r");
  EXPECT_EQ(page().mode, 'O') << "the transponder's mode is adopted";
  EXPECT_EQ(page().cmd.pending, 0);
  ASSERT_EQ(rec.sent(rt::MSG_SIG_POST).size(), 1u);
  EXPECT_EQ(rec.sent(rt::MSG_SIG_POST)[0].payload.at(0), rt::SLOT_XPDR_UNABLE);
  EXPECT_EQ(rec.sent(rt::MSG_SIG_POST)[0].payload.at(2), 1);
  // The next command that is followed clears the message.
  key(ui::KEY_ON);
  answer("#MD A,-,12005D\r");
  ASSERT_EQ(rec.sent(rt::MSG_SIG_POST).size(), 2u);
  EXPECT_EQ(rec.sent(rt::MSG_SIG_POST)[1].payload.at(2), 0);
}

TEST_F(XpdrProcess, ASilentTransponderRaisesTheFailureMessageOnce) {
  testsupport::SignalRecorder rec;
  answer("#MD O,-,12006B\r");
  EXPECT_EQ(page().valid, 1);
  run([] {
    for (int i = 0; i < 100; ++i) rt::CommonDataAge();  // 10 s without an answer
  });
  expire(XPS_T_CHECK);
  expire(XPS_T_CHECK);
  EXPECT_EQ(page().valid, 0);
  auto posts = rec.sent(rt::MSG_SIG_POST);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].payload.at(0), 30);
  EXPECT_EQ(posts[0].payload.at(2), 1);
  answer("#MD O,-,12006B\r");
  posts = rec.sent(rt::MSG_SIG_POST);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1].payload.at(2), 0);
  EXPECT_EQ(page().valid, 1);
}

TEST_F(XpdrProcess, TheAltitudeIsSentEachCheckAndInvalidFromAnUnusableSource) {
  expire(XPS_T_TRIGGER);  // every 200 ms: items 12 and 14 read again
  expire(XPS_T_CHECK);
  EXPECT_NE(std::find(port().begin(), port().end(), "#AL +04500T+00D3\r"), port().end());
  port().clear();
  run([&] {
    alt[rt::AltitudeData::kSource] = 3;
    rt::UpdateCommonData(rt::CD_ALTITUDE);
  });
  expire(XPS_T_TRIGGER);  // refreshes item 14
  expire(XPS_T_CHECK);
  EXPECT_NE(std::find(port().begin(), port().end(), "#AL -09981T+00E7\r"), port().end());
}

TEST_F(XpdrProcess, WindowKeys) {
  key(ui::KEY_XPDR);
  ASSERT_EQ(XpdrPageProc().state, XP_ST_SELECTED);
  // IDNT in standby (and ground) changes nothing.
  key(ui::KEY_IDNT);
  EXPECT_EQ(page().ident, '-');
  EXPECT_TRUE(sentMd().empty());
  key(ui::KEY_ON);
  key(ui::KEY_IDNT);
  EXPECT_EQ(page().ident, 'I');
  EXPECT_EQ(sentMd().back(), "#MD A,I,120079\r");
  expire(XPS_T_IDENT);
  EXPECT_EQ(page().ident, '-');

  // Without valid transponder data no entry opens.
  key(ui::KEY_CRSR);
  EXPECT_EQ(page().entry, 0);
  answer("#MD A,-,12005D\r");
  // The fourth digit accepts the code; a fifth finds no entry open.
  port().clear();
  key(ui::KEY_CRSR);
  for (uint8_t k : {uint8_t(ui::KEY_ANSWER1 + 3), uint8_t(ui::KEY_LINE5), uint8_t(ui::KEY_LINE2), uint8_t(ui::KEY_ANSWER1 + 1)}) key(k);
  EXPECT_EQ(page().entry, 0);
  EXPECT_EQ(sentMd(), std::vector<std::string>{"#MD A,-,347169\r"});
  key(ui::KEY_ANSWER1 + 2);
  EXPECT_EQ(std::string(page().digits, 4), "3471");
  EXPECT_EQ(sentMd().size(), 1u);

  // The knobs: the large one opens the entry at the last digit, the small one steps it with
  // wrap-around, and moving right from the last digit accepts.
  port().clear();
  key(ui::KEY_LARGE_CCW);
  EXPECT_EQ(page().entry, 4);
  key(ui::KEY_SMALL_CCW);
  key(ui::KEY_SMALL_CCW);
  EXPECT_EQ(page().digits[3], '7');
  key(ui::KEY_LARGE_CW);
  EXPECT_EQ(sentMd(), std::vector<std::string>{"#MD A,-,34776F\r"});

  // INFO suspends the window with its menu open (the information page is asked for, the soft keys
  // kept); XPDR brings it back as it was.
  testsupport::SignalRecorder rec;
  key(ui::KEY_ENTER);
  EXPECT_EQ(page().menuOpen, 1);
  key(ui::KEY_INFO);
  EXPECT_EQ(XpdrPageProc().state, XP_ST_SUSPENDED);
  ASSERT_EQ(rec.sent(ui::UIM_PAGE_REQUEST).size(), 1u);
  EXPECT_EQ(rec.sent(ui::UIM_PAGE_REQUEST)[0].payload.at(0), 14);
  EXPECT_EQ(rec.sent(ui::SIG_SOFT_KEY_SAVE).size(), 1u);
  key(ui::KEY_XPDR);
  EXPECT_EQ(XpdrPageProc().state, XP_ST_SELECTED);
  EXPECT_EQ(page().menuOpen, 1);

  // A page key leaves the window and closes the menu; the XPDR key asks the UI to go back.
  key(ui::KEY_XPDR);
  EXPECT_EQ(XpdrPageProc().state, XP_ST_RUNNING);
  EXPECT_EQ(page().menuOpen, 0);
  EXPECT_EQ(rec.sent(ui::UIM_PAGE_REQUEST).back().payload.at(0), 19);
}

}  // namespace
}  // namespace radio
