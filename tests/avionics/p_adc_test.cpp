// The air data process: the labels' words decoded by hand, and the process run on a thread of its
// own behind a stand-in receive process: subscriptions, item 15 as a reader sees it, validity and
// time-outs, the EFIS SDI filter, the course sent to the NAV radio and the words relayed to the
// terrain-awareness transmitter.
#include "avionics/p_adc.h"

#include <gtest/gtest.h>

#include "avionics_env.h"
#include "radios/radio_link.h"
#include "runtime/process_ids.h"

namespace {

using A = avionics::AirDataRecord;
using avionics::AdcWordValue;
using avionics::AdcBaroAltWord;

// Labels in bus order, worked out by hand: octal 210 is 010 001 000, reversed 0001 0001.
constexpr uint32_t k100 = 0x02, k203 = 0xC1, k204 = 0x21, k210 = 0x11, k212 = 0x51, k314 = 0x33, k315 = 0xB3,
                   k316 = 0x73, k320 = 0x0B;
constexpr uint32_t kSsm3 = 0x60000000u, kSsm1 = 0x20000000u;

uint32_t word(uint32_t label, int32_t data, int lo, uint32_t ssm = kSsm3, uint32_t sdi = 0) {
  return label | sdi << 8 | (static_cast<uint32_t>(data) & ((1u << (29 - lo)) - 1u)) << lo | ssm;
}

TEST(AirDataWords, DecodedByLabel) {
  struct Case {
    uint32_t word;
    double value;
  } cases[] = {
      {0x6FFFE011u, 2047.9375},               // 210: 0x7FFF x 0.0625 kt
      {word(k210, 1600, 13), 100.0},          // 210: 1600 x 0.0625
      {word(k203, 5000, 11), 5000.0},         // 203
      {0x7FE0C0C1u, -1000.0},                 // 203: -1000 ft, worked out in full
      {word(k204, -131072, 11), -131072.0},   // 204: only the sign bit
      {word(k212, -32, 17), -512.0},          // 212: x 16 ft/min
      {0x78000033u, 270.0},                   // 314: -16384 x 360 / 65536 = -90, + 360
      {word(k316, 8192, 13), 45.0},           // 316
      {word(k320, 32767, 13), 32767 * 360.0 / 65536.0},
      {0x6FF000B3u, 255.0},                   // 315: bits 20-27 all ones
      {word(k315, 0x1FF, 20), 255.0},         // 315: bit 28 is not part of the speed
      {0x78000002u, 270.0},                   // 100: -2048 x 180 / 4096 = -90, + 360
      {word(k100, 1024, 16, kSsm1), 45.0},    // the value whatever the SSM
  };
  for (const Case& c : cases) {
    const auto v = AdcWordValue(c.word);
    ASSERT_TRUE(v) << std::hex << c.word;
    EXPECT_DOUBLE_EQ(*v, c.value) << std::hex << c.word;
  }
  EXPECT_FALSE(AdcWordValue(0x600000FFu)) << "label 377 is not decoded";
  EXPECT_FALSE(AdcWordValue(0)) << "label 000";
}

TEST(AirDataWords, BaroCorrectedAltitudeWordFromThePressureAltitude) {
  // 5000 ft with SDI 2 and bit 10 set: both are carried over, the label becomes 204.
  const uint32_t w203 = 0x609C40C1u | 0x600u;
  EXPECT_EQ(AdcBaroAltWord(w203, 2992, true), 0x609C4621u) << "29.92 inHg: the same altitude";
  EXPECT_EQ(AdcBaroAltWord(w203, 3092, true), 0x60BB8621u) << "30.92 inHg: 6000 ft";
  EXPECT_EQ(AdcBaroAltWord(0x809C40C1u, 2992, true), 0x809C4021u) << "bit 31 and the SSM are the 203 word's";
  // No setting: 5000 - 29920 ft would be sent as if it were good; the word says no computed data.
  EXPECT_EQ(AdcBaroAltWord(w203, 0, false), 0x3CF54621u);
}

class AirDataProcess : public avtest::ProcessEnv {
 protected:
  static constexpr rt::ProcessId kRx = rt::kArincProcess;
  static constexpr uint8_t kAdcCh = 1, kEfisCh = 2;
  void SetUp() override {
    baroSetting = 2992;
    boot(avionics::kAdcProcType, avionics::AdcProcCreate, avionics::AdcProcMain, {avionics::kArincProcType});
  }
  void beforeCreate() override {
    radio::NavCommReset();
    radio::NavCommInit();
    rt::AccessCommonData(rt::CD_AIR_DATA, kReader, air.b);
  }
  void TearDown() override {
    ProcessEnv::TearDown();
    radio::NavCommReset();
  }
  // The receive process's answers: ADC on channel 1, no port for AHRS, EFIS on channel 2.
  void subscribed() {
    run(1000);
    answer("ADC", kAdcCh);
    answer("AHRS", -1);
    answer("EFIS", kEfisCh);
  }
  void answer(const char* name, int32_t channel) {
    std::vector<uint8_t> p(42, 0);
    std::memcpy(p.data(), name, std::strlen(name));
    send(avionics::kArincSubscribeReply, kRx, cat(p, u32(static_cast<uint32_t>(channel))));
  }
  void in(uint32_t w, uint8_t channel = kAdcCh) { send(avionics::kArincWordSignal, kRx, cat(u32(w), {channel})); }
  const A& read() {
    sched.runExclusive([&] { fresh = rt::GetCommonData(rt::CD_AIR_DATA, kReader) != 0; });
    return air;
  }
  static std::vector<uint32_t>& taws() { return avtest::dev().written["TAWS_TX"]; }

  static constexpr uint32_t kReader = 29;
  A air{};
  bool fresh = false;
};

TEST_F(AirDataProcess, SubscribesThenPublishesDecodedLabels) {
  EXPECT_EQ(read().u32(A::kTasValid), 0u);
  in(0x6FFFE011u);  // before the answers: kept, not decoded
  subscribed();
  const auto subs = rec.sent(rt::ARINC_SIG_SUBSCRIBE);
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_EQ(subs[0].timeMs, 1000u);
  EXPECT_STREQ(reinterpret_cast<const char*>(subs[0].payload.data()), "ADC");
  EXPECT_STREQ(reinterpret_cast<const char*>(subs[1].payload.data()), "AHRS");
  EXPECT_STREQ(reinterpret_cast<const char*>(subs[2].payload.data()), "EFIS");
  EXPECT_EQ(read().u32(A::kTasValid), 0u);

  in(0x6FFFE011u);
  in(word(k203, 5000, 11));
  in(0x78000033u, kEfisCh);
  in(word(k315, 20, 20));
  const A& a = read();
  EXPECT_TRUE(fresh);
  EXPECT_FLOAT_EQ(a.f32(A::kTasKt), 2047.9375f);
  EXPECT_NEAR(a.f32(A::kTasKmh), 3792.7803, 1e-3);   // x 1.852
  EXPECT_NEAR(a.f32(A::kTasMph), 2356.7241, 1e-3);   // x 1.150779356061
  EXPECT_EQ(a.u32(A::kTasValid), 1u);
  EXPECT_FLOAT_EQ(a.f32(A::kPresAltFt), 5000.0f);
  EXPECT_NEAR(a.f32(A::kPresAltM), 1524.0, 1e-3);
  EXPECT_EQ(a.u32(A::kPresAltValid), 1u);
  EXPECT_FLOAT_EQ(a.f32(A::kTrueHeading), 270.0f);
  EXPECT_EQ(a.u32(A::kTrueHeadingValid), 1u);
  EXPECT_NEAR(a.f32(A::kWindKmh), 37.04, 1e-4);
  EXPECT_EQ(a.u32(A::kWindValid), 1u);
  EXPECT_EQ(a.u32(A::kBaroAltValid), 0u);
}

TEST_F(AirDataProcess, ValidityFollowsTheSsmAndTheTimeOut) {
  subscribed();
  in(word(k210, 1600, 13));
  in(word(k210, 1700, 13, kSsm1));
  in(word(k210, 1800, 13, 0));
  EXPECT_EQ(read().u32(A::kTasValid), 1u) << "two words of another SSM keep the field";
  EXPECT_FLOAT_EQ(air.f32(A::kTasKt), 100.0f) << "and its value";
  in(word(k210, 1900, 13, kSsm1));
  EXPECT_EQ(read().u32(A::kTasValid), 0u) << "the third clears it";
  in(word(k210, 2000, 13));
  EXPECT_EQ(read().u32(A::kTasValid), 1u);
  EXPECT_FLOAT_EQ(air.f32(A::kTasKt), 125.0f);
  // Words of another label do not keep it alive: 2000 ms after its last good word it goes.
  run(1500);
  in(word(k320, 0, 13));
  EXPECT_EQ(read().u32(A::kTasValid), 1u);
  run(600);
  EXPECT_EQ(read().u32(A::kTasValid), 0u);
  EXPECT_EQ(air.u32(A::kMagHeadingValid), 1u);
  run(1400);
  EXPECT_EQ(read().u32(A::kMagHeadingValid), 0u);
}

TEST_F(AirDataProcess, EfisSdiFilterAndTheCourseToTheRadio) {
  avtest::setConfig("EFIS", "SDI", 2);
  subscribed();
  in(word(k314, 8192, 13, kSsm3, 1), kEfisCh);
  EXPECT_EQ(read().u32(A::kTrueHeadingValid), 0u) << "EFIS word of SDI 1 dropped";
  EXPECT_TRUE(taws().empty()) << "and not relayed";
  in(word(k314, 8192, 13, kSsm3, 2), kEfisCh);
  EXPECT_EQ(read().u32(A::kTrueHeadingValid), 1u);
  in(word(k320, 8192, 13, kSsm3, 0), kEfisCh);
  EXPECT_EQ(read().u32(A::kMagHeadingValid), 1u) << "SDI 0 passes";
  in(word(k316, 8192, 13, kSsm3, 1), kAdcCh);
  EXPECT_EQ(read().u32(A::kWindDirValid), 1u) << "no filter on the ADC channel";
  EXPECT_EQ(taws().size(), 3u);

  auto v34 = [] {
    std::vector<std::string> out;
    for (const std::string& t : avtest::dev().text["NavComm"])
      if (t.find("V34") != std::string::npos) out.push_back(t);
    return out;
  };
  in(word(k100, 1024, 16), kAdcCh);
  run(1000);
  EXPECT_TRUE(v34().empty()) << "a course from the ADC channel is not the selected course";
  EXPECT_EQ(avionics::AdcState().courseValid, 0u);
  in(word(k100, -2048, 16, kSsm3, 2), kEfisCh);  // 270 degrees
  run(450);
  const auto sent = v34();
  ASSERT_EQ(sent.size(), 2u) << "every 200 ms";
  EXPECT_NE(sent[0].find("V34270"), std::string::npos) << sent[0];
  run(300);  // 666 ms after the course word it is no longer valid
  const std::size_t n = v34().size();
  run(1000);
  EXPECT_EQ(v34().size(), n);
  EXPECT_EQ(avionics::AdcState().courseValid, 0u);
}

TEST_F(AirDataProcess, PressureAltitudeRelayedTwiceWithItsBaroCorrectedWord) {
  avtest::dev().baroSetting = 3012;  // 30.12 inHg: +200 ft
  run(1000);                          // read at the next second
  subscribed();
  const uint32_t w203 = word(k203, 5000, 11);
  in(w203);
  ASSERT_EQ(taws().size(), 3u);
  EXPECT_EQ(taws()[0], w203);
  EXPECT_EQ(taws()[1], w203);
  EXPECT_EQ(taws()[2], word(k204, 5200, 11));
}

class AirDataNoBaro : public AirDataProcess {
 protected:
  void SetUp() override {
    boot(avionics::kAdcProcType, avionics::AdcProcCreate, avionics::AdcProcMain, {avionics::kArincProcType});
  }
};

TEST_F(AirDataNoBaro, WithoutAnAltimeterSettingTheBuiltWordIsNoComputedData) {
  subscribed();
  in(word(k203, 5000, 11));
  ASSERT_EQ(taws().size(), 3u);
  EXPECT_EQ(taws()[2] & 0x60000000u, kSsm1);
  EXPECT_EQ(taws()[2] & 0xFFu, k204);
  // A setting read later makes it good again.
  avtest::dev().baroSetting = 2992;
  run(1000);
  in(word(k203, 5000, 11));
  EXPECT_EQ(taws().back(), word(k204, 5000, 11));
}

}  // namespace
