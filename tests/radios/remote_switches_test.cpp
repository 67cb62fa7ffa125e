#include "radios/remote_switches.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/port/hw.h"
#include "runtime/sdl.h"
#include "support/signal_recorder.h"

namespace radio {
namespace {

class RemoteSwitches : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::ioPortsReset();
    RemoteSwitchesReset();
  }
  void TearDown() override { rt::ioPortsReset(); }
  // Polls with the switch bits as given, one poll each.
  void polls(std::initializer_list<uint8_t> bits) {
    for (uint8_t b : bits) {
      rt::ioSetInputByte(kRemoteSwitchPort, b);
      ParallelPollSwitches();
    }
  }
  // "signal:destination type:value" of each signal sent.
  std::string sent() const {
    std::string out;
    for (uint32_t sig : {kComRemoteSignal, kNavRemoteSignal})
      for (const auto& s : rec.sent(sig))
        out += std::to_string(s.signal) + ":" + std::to_string(rt::processType(s.to)) + ":" +
               std::to_string(s.payload.at(0)) + " ";
    return out;
  }
  testsupport::SignalRecorder rec;
};

TEST_F(RemoteSwitches, AHeldSwitchSendsOnceOnItsThirdPoll) {
  polls({1, 1});
  EXPECT_EQ(sent(), "");
  polls({1});
  EXPECT_EQ(sent(), "171:12:0 ");
  polls({1, 1, 1, 1});
  EXPECT_EQ(sent(), "171:12:0 ");
  // Released and pressed again: a new press.
  polls({0, 1, 1, 1});
  EXPECT_EQ(sent(), "171:12:0 171:12:0 ");
}

TEST_F(RemoteSwitches, ASwitchReleasedAfterTwoPollsSendsNothing) {
  polls({8, 8, 0, 8, 8, 0});
  EXPECT_EQ(sent(), "");
}

TEST_F(RemoteSwitches, EachBitHasItsSignalAndValue) {
  polls({0x0F, 0x0F, 0x0F});
  // Polled in the order 0, 3, 1, 2.
  ASSERT_EQ(rec.sent(0).size(), 0u);
  std::string order;
  for (const auto& s : rec.sent(kComRemoteSignal)) order += std::to_string(s.payload.at(0));
  EXPECT_EQ(order, "032");
  EXPECT_EQ(sent(), "171:12:0 171:12:3 171:12:2 150:10:1 ");
  // The upper bits of the port are no switches.
  RemoteSwitchesReset();
  rec.clear();
  polls({0xF0, 0xF0, 0xF0});
  EXPECT_EQ(sent(), "");
}

}  // namespace
}  // namespace radio
