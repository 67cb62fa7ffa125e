// The COM page process with a radio behind "NavComm" and no simulator position, so that the page
// stays out of its local operation: the radio's own state adopted once it has stayed for 2 s, and
// the radio lost and found again.
#include "radios/p_com.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radio_devices.h"
#include "radios/radio_sentences.h"
#include "runtime/g2_timer.h"
#include "runtime/process_ids.h"
#include "runtime/watchdog.h"
#include "ui/p_msg.h"

namespace radio {
namespace {

class ComPageWithRadio : public radiotest::RadioLinkTest {
 protected:
  void SetUp() override {
    RadioLinkTest::SetUp();
    run([&] {
      rt::TaskWdInit();
      for (rt::ProcessId p : kOthers)
        rt::osQueueCreate("comtest", rt::processQueue(p), 100, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::osQueueCreate("comtest", rt::processQueue(rt::kComProcess), 100, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::osQueueCreate("timer", rt::kTimerQueueId, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      ComPageReset();
      ComProcCreate();
    });
    pump();
  }
  void TearDown() override {
    run([&] {
      for (rt::ProcessId p : kOthers) rt::osQueueDrain(rt::processQueue(p), radiotest::freeBlock);
      rt::osQueueDrain(rt::processQueue(rt::kComProcess), radiotest::freeBlock);
      rt::osQueueDrain(rt::kTimerQueueId, radiotest::freeBlock);
      rt::osQueueDrain(kMsgQueue, radiotest::freeBlock);
      rt::sdlReset();
      ComPageReset();
      rt::TaskWdReset();
    });
    RadioLinkTest::TearDown();
  }
  void pump() {
    run([&] {
      rt::QWord word = 0;
      while (rt::osQueueReceive(rt::processQueue(rt::kComProcess), 1, &word, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS)
        rt::sdlProcessDispatch(ComProc(), reinterpret_cast<uint8_t*>(word));
    });
  }
  // The expiry of a running timer of the page.
  void expire(uint32_t timer) {
    run([&] {
      const uint32_t seq = rt::sdlTimerHandle(ComProc(), timer)->sequence;
      uint8_t* s = rt::g2s_alloc(14);
      rt::wrU32(s, 10, seq);
      rt::g2s_output(timer, 0, rt::kComProcess, s);
    });
    pump();
  }
  // The delay (ms) of the last start of a timer the page asked the timer service for since the
  // last call; -1 when it asked for none (a cancel counts as none).
  int timerDelay(uint32_t timer) {
    int delay = -1;
    run([&] {
      rt::QWord word = 0;
      while (rt::osQueueReceive(rt::kTimerQueueId, 1, &word, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) {
        uint8_t* r = reinterpret_cast<uint8_t*>(word);
        // [10] the sequence (0: a cancel), [14] the expiry tick (ms).
        if (rt::sigNumber(r) == timer)
          delay = rt::rdU32(r, 10) == 0 ? -1 : static_cast<int>(rt::rdU32(r, 14) - rt::osTicks());
        rt::g2s_free(r);
      }
    });
    return delay;
  }
  // One synchronisation round, the radio's report published just before it.
  void round() {
    run([&] { rt::CommonDataAge(); });
    expire(COMS_T_SYNC);
  }
  // The radio's state report C01: active and standby codes, status letter, squelch digit.
  void report(uint32_t active, uint32_t standby) {
    char f[8] = {'0', '1', 0, 0, 0, 0, 'R', '0'};
    RadioFreqCodeChars(active, f + 2);
    RadioFreqCodeChars(standby, f + 4);
    char out[32];
    feed(std::string(out, RadioSentenceBuild('C', f, 8, out)));
  }
  // The COM radio's caution (message slot 16) posts since the last call: 1 set, 0 cleared.
  std::vector<int> cautions() {
    std::vector<int> out;
    run([&] {
      rt::QWord word = 0;
      while (rt::osQueueReceive(kMsgQueue, 1, &word, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) {
        uint8_t* s = reinterpret_cast<uint8_t*>(word);
        if (rt::sigNumber(s) == rt::MSG_SIG_POST && s[10] == 16) out.push_back(s[12]);
        rt::g2s_free(s);
      }
    });
    return out;
  }
  const ComPageState& page() { return ComPage(); }

  static constexpr rt::ProcessId kOthers[] = {rt::kKeyProcess, rt::kUiMainProcess, rt::kVorProcess, rt::kNavmapProcess};
};

TEST_F(ComPageWithRadio, TheRadiosOwnStateIsAdoptedAfterTwoSecondsAndItsLossIsACaution) {
  expire(COMS_T_STARTUP);  // no simulator position: no local operation
  ASSERT_EQ(page().local, 0u);
  const uint32_t active = page().active, standby = page().standby;
  ASSERT_NE(active, 0u);
  timerDelay(COMS_T_ADOPT);

  // The radio is found on another pair of frequencies (121.500 / 118.000): the page brings it
  // to its own and waits 2 s (1998 ms) for the radio's to stay.
  report(121'500'000, 118'000'000);
  round();
  EXPECT_EQ(page().radioPresent, 1u);
  EXPECT_EQ(timerDelay(COMS_T_ADOPT), 1998);
  EXPECT_EQ(cautions(), (std::vector<int>{ui::MSG_CLEAR})) << "the radio found: no caution";
  // Until then the page keeps its own.
  for (int i = 0; i < 4; ++i) {
    report(121'500'000, 118'000'000);
    round();
  }
  EXPECT_EQ(page().active, active);
  EXPECT_EQ(page().standby, standby);
  expire(COMS_T_ADOPT);
  EXPECT_EQ(page().active, 121'500'000u);
  EXPECT_EQ(page().standby, 118'000'000u);
  EXPECT_TRUE(cautions().empty());

  // No report for the item's time-out: the radio is lost, the caution set; back again, cleared.
  run([] {
    for (int i = 0; i < 21; ++i) rt::CommonDataAge();
  });
  expire(COMS_T_SYNC);
  EXPECT_EQ(page().radioPresent, 0u);
  EXPECT_EQ(cautions(), (std::vector<int>{ui::MSG_SET}));
  expire(COMS_T_SYNC);
  EXPECT_TRUE(cautions().empty()) << "posted once";
  report(121'500'000, 118'000'000);
  round();
  EXPECT_EQ(page().radioPresent, 1u);
  EXPECT_EQ(cautions(), (std::vector<int>{ui::MSG_CLEAR}));
}

}  // namespace
}  // namespace radio
