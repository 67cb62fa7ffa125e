// The OBI output: the word of one cycle from its inputs, and the process run on a thread of its
// own with the indicator behind I/O port 0x39C played by a peer task that reads the port every
// 100 ms, as the indicator would.
#include "navigation/p_obi.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/cdts.h"
#include "runtime/g2_timer.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/process_ids.h"
#include "runtime/task_table.h"

namespace nav {
namespace {

ObiInputs gps(uint16_t magneticBearing, bool valid = true) {
  ObiInputs in;
  in.guidanceRead = true;
  rt::wrU16(in.guidance.b, GuidanceData::kWptBearingMag, magneticBearing);
  in.guidance.setU32(GuidanceData::kWptBearingValid, valid ? 1 : 0);
  return in;
}

ObiInputs radio(uint32_t hz, uint16_t bearing, bool valid = true) {
  ObiInputs in;
  in.inputA = 0x08;
  in.radioRead = true;
  in.radio.setU32(NavRadioRecord::kActiveFreq, hz);
  rt::wrU16(in.radio.b, NavRadioRecord::kBearing, bearing);
  in.radio.setU32(NavRadioRecord::kBearingValid, valid ? 1 : 0);
  return in;
}

// Expected words are the BCD digits of the bearing written out by hand, with bit 14 (source
// valid) and bit 15 (bearing valid).
TEST(ObiWord, EachSourceAndItsFlags) {
  struct Case {
    const char* what;
    ObiInputs in;
    uint16_t word;
  } cases[] = {
      {"GPS 045.0: the radial 225.0", gps(450), 0xE250},
      {"GPS 359.9: radial 179.9", gps(3599), 0xD799},
      {"GPS 180.0: radial 000.0", gps(1800), 0xC000},
      {"GPS bearing not valid", gps(450, false), 0x4000},
      {"GPS bearing out of range", gps(3600), 0x4000},
      {"VOR radial 123.4", radio(113900000, 1234), 0xD234},
      {"VOR 108.20, bearing not valid", radio(108200000, 1234, false), 0x4000},
      {"localizer 110.30", radio(110300000, 1234), 0x0000},
  };
  for (const Case& c : cases) {
    const auto w = ObiBuildWord(c.in);
    ASSERT_TRUE(w) << c.what;
    EXPECT_EQ(*w, c.word) << c.what << std::hex << " got " << *w;
  }
  ObiInputs unread = gps(450);
  unread.guidanceRead = false;
  EXPECT_EQ(ObiBuildWord(unread), std::optional<uint16_t>(0x4000));
  ObiInputs noRadio = radio(113900000, 1234);
  noRadio.radioRead = false;
  EXPECT_EQ(ObiBuildWord(noRadio), std::optional<uint16_t>(0));
  ObiInputs off = gps(450);
  off.inputB = 0x10;
  EXPECT_FALSE(ObiBuildWord(off)) << "input word B bit 4 switches the output off";
}

class ObiTask : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::taskTableReset();
    ObiReset();
    rt::ioPortsReset();
    rt::setSched(&sched);
    sched.runExclusive([this] {
      rt::CommonDataInit();
      rt::ShareCommonData(rt::CD_IO, io, ioStore, sizeof io, 0);
      rt::ShareCommonData(rt::CD_GUIDANCE, guidance.b, guidanceStore, sizeof guidance.b, 0);
      rt::osQueueCreate("obi", rt::processQueue(rt::kObiProcess), 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::g2t_service_start();
      ObiProcCreate();
    });
    // The unit has no thread for the task: the test gives it one, and one to the indicator.
    const int obi = sched.createTask("obi", 150, [] { ObiProcMain(); });
    const int peer = sched.createTask("indicator", 160, [this] {
      for (;;) {
        rt::sched()->sleepFor(100);
        if (rt::ioWordWrites(kObiPort) != 0) seen.push_back(rt::ioLastWord(kObiPort));
      }
    });
    sched.resume(obi);
    sched.resume(peer);
    sched.runUntilIdle();
  }
  void TearDown() override {
    sched.shutdown();
    auto drop = [](const rt::QWord* m, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*m)); };
    rt::osQueueDrain(rt::processQueue(rt::kObiProcess), drop);
    rt::osQueueDrain(rt::kTimerQueueId, drop);
    rt::sdlReset();
    rt::g2t_service_reset();
    rt::setSched(nullptr);
    rt::osReset();
    rt::taskTableReset();
    ObiReset();
  }
  void publish(uint16_t magnetic, uint32_t inputB = 0) {
    sched.runExclusive([&] {
      rt::wrU16(guidance.b, GuidanceData::kWptBearingMag, magnetic);
      guidance.setU32(GuidanceData::kWptBearingValid, 1);
      rt::wrU32(io, kIoInputB, inputB);
      rt::UpdateCommonData(rt::CD_GUIDANCE);
      rt::UpdateCommonData(rt::CD_IO);
    });
  }

  rt::Scheduler sched{rt::ClockMode::Virtual};
  uint8_t io[kIoDataBytes] = {}, ioStore[kIoDataBytes] = {};
  GuidanceData guidance{};
  uint8_t guidanceStore[sizeof(GuidanceData)] = {};
  std::vector<uint16_t> seen;
};

TEST_F(ObiTask, TheIndicatorReadsTheRadialEveryTenthOfASecond) {
  publish(450);
  sched.advance(1000);
  ASSERT_GE(seen.size(), 8u);
  EXPECT_EQ(seen.back(), 0xE250);
  const uint32_t writes = rt::ioWordWrites(kObiPort);
  EXPECT_GE(writes, 9u);
  EXPECT_LE(writes, 11u) << "one word every 100 ms";
  // A new bearing reaches the indicator within a cycle.
  publish(900);
  sched.advance(200);
  EXPECT_EQ(seen.back(), 0xE700);  // radial 270.0
  // Switched off by input word B: the indicator keeps the last word and no more are written.
  publish(1200, 0x10);
  const uint32_t before = rt::ioWordWrites(kObiPort);
  sched.advance(1000);
  EXPECT_EQ(rt::ioWordWrites(kObiPort), before);
  EXPECT_EQ(seen.back(), 0xE700);
}

}  // namespace
}  // namespace nav
