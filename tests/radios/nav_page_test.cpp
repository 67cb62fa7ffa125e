// The NAV page process with a radio behind "NavComm": the sentences it sends to bring the radio
// to the page's frequencies, the radio's own change adopted once it stays, the back course and
// the flip-flop, and the radio lost.
#include "radios/p_nav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "radio_devices.h"
#include "radios/radio_sentences.h"
#include "runtime/g2_timer.h"
#include "runtime/process_ids.h"
#include "runtime/watchdog.h"
#include "ui/p_key.h"

namespace radio {
namespace {

class NavPageWithRadio : public radiotest::RadioLinkTest {
 protected:
  void SetUp() override {
    RadioLinkTest::SetUp();
    run([&] {
      rt::TaskWdInit();
      for (rt::ProcessId p : {rt::kVorProcess, rt::kKeyProcess, rt::kUiMainProcess, rt::kComProcess})
        rt::osQueueCreate("navtest", rt::processQueue(p), 100, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::osQueueCreate("timer", rt::kTimerQueueId, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      NavPageReset();
      VorProcCreate();
    });
    pump();
  }
  void TearDown() override {
    run([&] {
      for (uint32_t q : {rt::processQueue(rt::kVorProcess), rt::processQueue(rt::kKeyProcess), rt::processQueue(rt::kUiMainProcess),
                         rt::processQueue(rt::kComProcess), rt::kTimerQueueId, kMsgQueue})
        rt::osQueueDrain(q, radiotest::freeBlock);
      rt::sdlReset();
      NavPageReset();
      rt::TaskWdReset();
    });
    RadioLinkTest::TearDown();
  }
  void pump() {
    run([&] {
      rt::QWord word = 0;
      while (rt::osQueueReceive(rt::processQueue(rt::kVorProcess), 1, &word, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS)
        rt::sdlProcessDispatch(NavPageProc(), reinterpret_cast<uint8_t*>(word));
    });
  }
  void send(uint32_t number, const std::vector<uint8_t>& payload) {
    run([&] {
      uint8_t* s = rt::g2s_alloc(static_cast<uint32_t>(10 + payload.size()));
      std::copy(payload.begin(), payload.end(), s + 10);
      rt::g2s_output(number, 0, rt::kVorProcess, s);
    });
    pump();
  }
  void key(uint8_t k) { send(NVS_KEY, {k}); }
  // The expiry of a running timer of the page.
  void expire(uint32_t timer) {
    uint32_t seq = 0;
    run([&] { seq = rt::sdlTimerHandle(NavPageProc(), timer)->sequence; });
    send(timer, {uint8_t(seq), uint8_t(seq >> 8), uint8_t(seq >> 16), uint8_t(seq >> 24)});
  }
  // One synchronisation round, the radio's report published just before it.
  void round() {
    run([&] { rt::CommonDataAge(); });
    expire(NVS_T_SYNC);
  }
  // The radio's report of its frequencies: V28 with the two codes and the monitor letter.
  void report(uint32_t active, uint32_t standby, char monitor = 'N') {
    char f[7] = {'2', '8', 0, 0, 0, 0, monitor};
    RadioFreqCodeChars(active, f + 2);
    RadioFreqCodeChars(standby, f + 4);
    char out[32];
    feed(std::string(out, RadioSentenceBuild('V', f, 7, out)));
  }
  std::vector<std::string> sentences(const char* start) {
    std::vector<std::string> out;
    for (const std::string& s : written())
      if (s.rfind(start, 0) == 0) out.push_back(s);
    return out;
  }
  const NavPageData& page() { return NavPageState(); }
};

// Frequency codes by hand: the first character MHz - 48, the second '0' + kHz / 25.
//   108.00 "<0"   109.00 "=0"   108.10 "<4"   110.50 ">H"   113.00 "A0"

TEST_F(NavPageWithRadio, ThePageBringsTheRadioToItsFrequenciesAndAdoptsAChangeThatStays) {
  ASSERT_EQ(NavPageProc().state, NV_ST_BEHIND);
  // At start: the source set to GPS, the audio mode sent (no settings store: 0).
  EXPECT_EQ(sentences("$PQTWV47").size(), 1u);
  EXPECT_EQ(sentences("$PQTWV47G").size(), 1u);
  EXPECT_EQ(sentences("$PQTWV310").size(), 1u);
  EXPECT_EQ(page().active, 108'000'000u);  // no stored list: the defaults
  EXPECT_EQ(page().standby, 109'000'000u);

  written().clear();
  report(113'000'000, 110'500'000);
  round();
  EXPECT_EQ(page().radioPresent, 1);
  EXPECT_EQ(sentences("$PQTWV2429000").size(), 1u) << "the mode asked for once the radio is there";
  ASSERT_EQ(sentences("$PQTWV28").size(), 1u);
  EXPECT_EQ(sentences("$PQTWV28")[0].substr(0, 11), "$PQTWV28=0N");
  ASSERT_EQ(sentences("$PQTWV27").size(), 1u);
  EXPECT_EQ(sentences("$PQTWV27")[0].substr(0, 10), "$PQTWV27<0");

  // The radio keeps its own frequencies: every round asks again, until 2 s after the last change
  // the page takes the radio's.
  for (int i = 0; i < 4; ++i) {
    report(113'000'000, 110'500'000);
    round();
  }
  EXPECT_EQ(sentences("$PQTWV27").size(), 5u);
  EXPECT_EQ(page().active, 108'000'000u);
  expire(NVS_T_ADOPT);
  EXPECT_EQ(page().active, 113'000'000u);
  EXPECT_EQ(page().standby, 110'500'000u);
  written().clear();
  report(113'000'000, 110'500'000);
  round();
  EXPECT_TRUE(sentences("$PQTWV27").empty());
  EXPECT_TRUE(sentences("$PQTWV28").empty());
}

// The page behind asks for both of the radio's versions every second while neither answer has
// come, and stops asking for each once the radio has given it.
TEST_F(NavPageWithRadio, BothVersionsAreAskedForEverySecondUntilEachIsAnswered) {
  ASSERT_EQ(NavPageProc().state, NV_ST_BEHIND);
  auto versionRequests = [&] {
    std::string order;
    for (const std::string& s : written()) {
      if (s.rfind("$PQTWV2430000", 0) == 0) order += '1';
      if (s.rfind("$PQTWV2431000", 0) == 0) order += '2';
    }
    return order;
  };
  written().clear();
  for (int second = 0; second < 3; ++second) expire(NVS_T_VERSION);
  EXPECT_EQ(versionRequests(), "121212");

  // The radio gives its second version only: from then on only the first is asked for.
  char out[32];
  feed(std::string(out, RadioSentenceBuild('V', "3102150", 7, out)));
  round();
  written().clear();
  for (int second = 0; second < 2; ++second) expire(NVS_T_VERSION);
  EXPECT_EQ(versionRequests(), "11");
}

TEST_F(NavPageWithRadio, BackCourseOnALocalizerAndAFlipFlopThatEndsIt) {
  report(108'000'000, 109'000'000);
  round();
  // 108.10 (odd tenths below 112 MHz: a localizer) made active by another page.
  std::vector<uint8_t> tune(46, 0);
  std::memcpy(tune.data(), "108.10", 6);
  tune[42] = 1;
  send(NVS_TUNE, tune);
  EXPECT_EQ(page().active, 108'100'000u);
  EXPECT_EQ(page().standby, 108'000'000u);
  report(108'100'000, 108'000'000);  // the radio has followed
  round();

  key(ui::KEY_VOR);
  ASSERT_EQ(NavPageProc().state, NV_ST_FRONT);
  key(ui::KEY_INFO);
  ASSERT_EQ(NavPageProc().state, NV_ST_MENU);
  written().clear();
  key(ui::KEY_LINE3);  // the third entry: "Back CRS" for a localizer
  ASSERT_EQ(sentences("$PQTWV47").size(), 1u);
  EXPECT_EQ(sentences("$PQTWV47")[0].substr(0, 9), "$PQTWV47B");
  EXPECT_EQ(page().source, 2);

  // The flip-flop: the source back to the NAV receiver first, then the frequencies exchanged on
  // the radio at the next round.
  written().clear();
  key(ui::KEY_FLIP);
  report(108'100'000, 108'000'000);
  round();
  ASSERT_GE(written().size(), 2u);
  EXPECT_EQ(written()[0].substr(0, 9), "$PQTWV47N");
  ASSERT_EQ(sentences("$PQTWV27").size(), 1u);
  EXPECT_EQ(sentences("$PQTWV27")[0].substr(0, 10), "$PQTWV27<0");
  EXPECT_EQ(page().active, 108'000'000u);
  EXPECT_EQ(page().standby, 108'100'000u);
}

// The CDI's record (30 bytes: percent bytes at 16 and 17, flag word at 18) goes to the radio as
// G21 with those three bytes as nibble pairs ('0' + nibble).
TEST_F(NavPageWithRadio, TheCdiRecordIsPassedToTheRadioAsG21) {
  std::vector<uint8_t> record(30, 0xEE);
  record[16] = 0x05;
  record[17] = 0xCE;  // -50
  record[18] = 0xC8;
  written().clear();
  send(NVS_G21, record);
  const auto g21 = sentences("$PQTWG21");
  ASSERT_EQ(g21.size(), 1u);
  EXPECT_EQ(g21[0].substr(0, 14), "$PQTWG2105<><8");
}

TEST_F(NavPageWithRadio, ALostRadioIsReportedAndTuningWaitsForIt) {
  report(108'000'000, 109'000'000);
  round();
  ASSERT_EQ(page().radioPresent, 1);
  // No report for the item's time-out: the radio is absent.
  run([] {
    for (int i = 0; i < 21; ++i) rt::CommonDataAge();
  });
  expire(NVS_T_SYNC);
  EXPECT_EQ(page().radioPresent, 0);
  std::vector<uint8_t> tune(46, 0);
  std::memcpy(tune.data(), "114.85", 6);
  tune[42] = 1;
  send(NVS_TUNE, tune);
  EXPECT_EQ(page().active, 108'000'000u) << "neither a radio nor local operation";
  key(ui::KEY_VOR);
  key(ui::KEY_FLIP);
  EXPECT_EQ(page().active, 108'000'000u);
}

}  // namespace
}  // namespace radio
