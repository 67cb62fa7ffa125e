// The ARINC 429 receive process run on a thread of its own: subscriptions by configuration
// section, and the words of the receiver handed to each channel's subscriber.
#include "avionics/p_arinc.h"

#include <gtest/gtest.h>

#include "avionics_env.h"
#include "runtime/process_ids.h"

namespace {

using rt::kArincProcess;
constexpr rt::ProcessId kTraffic = 0x080001, kAirData = 0x1F0001;

class ArincRx : public avtest::ProcessEnv {
 protected:
  void SetUp() override {
    boot(avionics::kArincProcType, avionics::ArincProcCreate, avionics::ArincProcMain,
         {rt::processType(rt::kTrafProcess), rt::processType(rt::kAdcProcess)});
    avtest::setConfig("ADC", "Port", 1);
    avtest::setConfig("TIS", "Port", 1);
    avtest::setConfig("EFIS", "Port", 2);
    avtest::setConfig("WIDE", "Port", 4);
  }
  void subscribe(rt::ProcessId from, const char* section) {
    std::vector<uint8_t> p(42, 0);
    std::memcpy(p.data(), section, std::min<std::size_t>(42, std::strlen(section)));
    send(rt::ARINC_SIG_SUBSCRIBE, from, p);
  }
  static int32_t replyChannel(const testsupport::SentSignal& s) { return static_cast<int32_t>(rt::rdU32(s.payload.data(), 42)); }
};

TEST_F(ArincRx, SubscriptionsAnswerTheSectionsPort) {
  run(1100);
  subscribe(kAirData, "ADC");
  subscribe(kTraffic, "NOPORT");
  subscribe(kTraffic, "WIDE");  // a channel the receiver does not have
  const auto replies = rec.sent(avionics::kArincSubscribeReply);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].to, kAirData);
  EXPECT_STREQ(reinterpret_cast<const char*>(replies[0].payload.data()), "ADC");
  EXPECT_EQ(replyChannel(replies[0]), 1);
  EXPECT_EQ(replies[1].to, kTraffic);
  EXPECT_STREQ(reinterpret_cast<const char*>(replies[1].payload.data()), "NOPORT");
  // A section without a port keeps the start value of the look-up's variable: channel 0.
  EXPECT_EQ(replyChannel(replies[1]), 0);
  EXPECT_EQ(replyChannel(replies[2]), -1);
  const auto& table = avionics::ArincState().table;
  EXPECT_EQ(table[1].inUse, 1u);
  EXPECT_EQ(table[1].pid, kAirData);
  EXPECT_EQ(table[0].inUse, 1u);
  EXPECT_EQ(table[0].pid, kTraffic);
  EXPECT_EQ(table[2].inUse + table[3].inUse, 0u);
  // A name of 42 characters or more is kept as 41 and a terminator.
  subscribe(kTraffic, std::string(45, 'X').c_str());
  const auto last = rec.sent(avionics::kArincSubscribeReply).back();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(last.payload.data())), std::string(41, 'X'));
}

TEST_F(ArincRx, WordsGoUnchangedToTheChannelsLatestSubscriber) {
  subscribe(kAirData, "ADC");
  subscribe(kTraffic, "TIS");  // the same port: it takes the channel over
  subscribe(kAirData, "EFIS");
  auto& rx = avtest::dev().rxWaiting;
  rx.push_back({1, 0x6FFFE011u});
  rx.push_back({2, 0x60001234u});
  rx.push_back({2, 0xE0001234u});  // bit 31 set: never passed on
  rx.push_back({0, 0x60000001u});  // no subscriber
  rx.push_back({7, 0x60000002u});  // no such channel
  rx.push_back({1, 0x20000088u});
  run(999);
  EXPECT_EQ(rec.sent(avionics::kArincWordSignal).size(), 0u) << "the receiver opens 1000 ms after start";
  run(100);
  const auto words = rec.sent(avionics::kArincWordSignal);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].to, kTraffic);
  EXPECT_EQ(rt::rdU32(words[0].payload.data(), 0), 0x6FFFE011u);
  EXPECT_EQ(words[0].payload[4], 1);
  EXPECT_EQ(words[1].to, kAirData);
  EXPECT_EQ(rt::rdU32(words[1].payload.data(), 0), 0x60001234u);
  EXPECT_EQ(words[1].payload[4], 2);
  EXPECT_EQ(words[2].to, kTraffic);
  EXPECT_EQ(rt::rdU32(words[2].payload.data(), 0), 0x20000088u);
  // Six words waiting were taken in back-to-back polls: no 10 ms gap between them.
  EXPECT_EQ(words[0].timeMs, words[2].timeMs);
  EXPECT_EQ(avionics::ArincState().lastWord, 0x20000088u);
  // Idle, the receiver is polled every 10 ms.
  const uint32_t polls = avtest::dev().rxPolls;
  run(1000);
  EXPECT_NEAR(static_cast<double>(avtest::dev().rxPolls - polls), 100.0, 2.0);
}

}  // namespace
