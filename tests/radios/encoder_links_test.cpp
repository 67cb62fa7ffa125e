// The altitude encoder and carbon-monoxide detector links, fed byte by byte as their receive
// tasks would be (the tasks get no thread here). Checksums and status words are worked out by
// hand in the comments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "radios/aeroco_link.h"
#include "radios/altenc_link.h"
#include "runtime/cdts.h"
#include "runtime/cio.h"
#include "runtime/os.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"
#include "support/signal_recorder.h"
#include "ui/p_msg.h"

namespace radio {
namespace {

constexpr uint32_t kMsgQueue = rt::processQueue(rt::kMsgProcess);
constexpr uint32_t kReader = 50;

void freeBlock(const rt::QWord* message, uint32_t) { rt::g2s_free(reinterpret_cast<uint8_t*>(*message)); }

// Both links on fresh devices "ALTENC" and "COG", with the message process's queue in place and a
// reader of items 21 and 24.
class EncoderLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::cioReset();
    rt::diagnosticsReset();
    rt::setSched(&sched);
    sched.runExclusive([&] {
      rt::cioInit();
      rt::CommonDataInit();
      rt::osQueueCreate("msg", kMsgQueue, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY);
      rt::cioRegisterDriver("ALTENC", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      rt::cioRegisterDriver("COG", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      AltEncReset();
      AeroCoReset();
      AltEncInit();
      AeroCoInit();
      rt::AccessCommonData(rt::CD_ALTENC, kReader, enc);
      rt::AccessCommonData(rt::CD_CO, kReader, co);
    });
  }
  void TearDown() override {
    sched.shutdown();
    rt::osQueueDrain(kMsgQueue, freeBlock);
    AltEncReset();
    AeroCoReset();
    rt::cioReset();
    rt::osReset();
    rt::setSched(nullptr);
  }
  void feedAltEnc(const std::string& bytes) {
    sched.runExclusive([&] {
      for (char c : bytes) AltEncRxByte(static_cast<uint8_t>(c));
    });
  }
  void feedCo(const std::string& bytes) {
    sched.runExclusive([&] {
      for (char c : bytes) AeroCoRxByte(static_cast<uint8_t>(c));
    });
  }
  // Item 21 as a reader gets it: fresh, valid, feet, metres.
  struct Enc {
    bool fresh;
    uint32_t valid;
    float feet, metres;
  };
  Enc readEnc() {
    Enc e{};
    sched.runExclusive([&] { e.fresh = rt::GetCommonData(rt::CD_ALTENC, kReader) != 0; });
    e.valid = rt::rdU32(enc, 8);
    std::memcpy(&e.feet, enc, 4);
    std::memcpy(&e.metres, enc + 4, 4);
    return e;
  }
  bool readCo() {
    bool fresh = false;
    sched.runExclusive([&] { fresh = rt::GetCommonData(rt::CD_CO, kReader) != 0; });
    return fresh;
  }
  uint32_t coStatus() const { return rt::rdU32(co, 0); }
  // MsgPosts as "slot+" (set) or "slot-" (clear).
  std::string posts() const {
    std::string out;
    for (const auto& s : rec.sent(rt::MSG_SIG_POST))
      out += std::to_string(s.payload[0]) + (s.payload[2] ? "+" : "-") + " ";
    return out;
  }

  rt::Scheduler sched{rt::ClockMode::Virtual};
  uint8_t enc[12] = {};
  uint8_t co[6] = {};
  testsupport::SignalRecorder rec;
};

// "#AL +01500T+00D0": '#' + "AL +01500T+00" sums to 720 = 0x2D0, so D0.
TEST_F(EncoderLinks, AltitudeMessagesAreCheckedAndPublished) {
  const Enc start = readEnc();
  EXPECT_TRUE(start.fresh);  // published at start-up, not yet valid
  EXPECT_EQ(start.valid, 0u);

  feedAltEnc("#AL +01500T+00D0\r");
  Enc e = readEnc();
  EXPECT_TRUE(e.fresh);
  EXPECT_EQ(e.valid, 1u);
  EXPECT_FLOAT_EQ(e.feet, 1500.0f);
  EXPECT_FLOAT_EQ(e.metres, 457.2f);

  // Variant 'R' "MS" is summed from '#' all the same: '#' + "MS -01499T+00" = 0x2F6.
  // High bits on the wire are cleared first.
  std::string r = "RMS -01499T+00F6\r";
  r[5] = static_cast<char>(r[5] | 0x80);
  feedAltEnc(r);
  e = readEnc();
  EXPECT_EQ(e.valid, 1u);
  EXPECT_FLOAT_EQ(e.feet, -1499.0f);
  EXPECT_FLOAT_EQ(e.metres, -1499.0f * 0.3048f);
}

TEST_F(EncoderLinks, BadAltitudeMessages) {
  feedAltEnc("#AL +01500T+00D0\r");
  ASSERT_EQ(readEnc().valid, 1u);
  // Wrong checksum, a lower-case hex digit and an unreadable altitude: checked, published invalid.
  for (const char* m : {"#AL +01500T+00D1\r", "#AL +50000T+00cf\r", "#AL +0A500T+00E0\r"}) {
    feedAltEnc("#AL +01500T+00D0\r");
    feedAltEnc(m);
    const Enc e = readEnc();
    EXPECT_TRUE(e.fresh) << m;
    EXPECT_EQ(e.valid, 0u) << m;
  }
  // 14 or 16 characters before CR, a wrong id: ignored, so the last good altitude stands (an
  // evaluated message would have made it invalid).
  feedAltEnc("#AL +01500T+00D0\r");
  for (const char* m : {"#AL +01500T+0D0\r", "#AL +01500T+000D0\r", "#MS +01500T+00D0\r", "RAL +01500T+00D0\r",
                        "#AL +01500T+00D0#AL +01500T+00D0\r"}) {
    feedAltEnc(m);
    EXPECT_EQ(readEnc().valid, 1u) << m;
  }
  // The next good message after the rubbish is taken.
  feedAltEnc("xx#AL -09980T+00E6\r");  // heater not ready
  Enc e = readEnc();
  EXPECT_TRUE(e.fresh);
  EXPECT_EQ(e.valid, 0u);
  feedAltEnc("#AL -09981T+00E7\r");  // hardware problem
  EXPECT_EQ(readEnc().valid, 0u);
  EXPECT_EQ(posts(), "");  // neither raises the range message
}

TEST_F(EncoderLinks, OutOfRangeRaisesSlot19OnceUntilAGoodAltitude) {
  feedAltEnc("#AL +50000T+00CF\r");
  EXPECT_EQ(readEnc().valid, 1u);
  EXPECT_EQ(posts(), "");
  feedAltEnc("#AL +50001T+00D0\r");
  EXPECT_EQ(readEnc().valid, 0u);
  feedAltEnc("#AL -01500T+00D2\r");
  feedAltEnc("#AL -09982T+00E8\r");
  EXPECT_TRUE(AltEncOutOfRange());
  EXPECT_EQ(posts(), "19+ ");
  feedAltEnc("#AL +00000T+00CA\r");
  EXPECT_EQ(readEnc().valid, 1u);
  EXPECT_EQ(posts(), "19+ 19- ");
  EXPECT_FALSE(AltEncOutOfRange());
}

// "$PCOG" + three characters + 'C' + type + one character + fields + CR LF.
TEST_F(EncoderLinks, CarbonMonoxideSentences) {
  // Fault 0, alarm 1, level 123: bit 2 | 123 << 4 = 4 + 1968 = 1972.
  feedCo("$PCOGxyzCOa01123\r\n");
  EXPECT_TRUE(readCo());
  EXPECT_EQ(coStatus(), 1972u);
  EXPECT_EQ(posts(), "58+ ");
  EXPECT_EQ(rec.sent(rt::MSG_SIG_POST)[0].payload[1], 1);
  feedCo("$PCOGxyzCOa01123\r\n");  // same alarm: no second post
  EXPECT_EQ(posts(), "58+ ");

  // P: flag 1 (bit 3) and 70000 & 0x1FFFF = 70000 in bits 14-30, the O bits kept.
  feedCo("$PCOG123CPb170000\r\n");
  EXPECT_TRUE(readCo());
  EXPECT_EQ(coStatus(), 1972u + 8u + (70000u << 14));
  // T: -12 and 25, temperature valid (bit 1); 999 makes it invalid.
  feedCo("$PCOG123CTc-12 25\r\n");
  EXPECT_TRUE(readCo());
  EXPECT_EQ(static_cast<int8_t>(co[4]), -12);
  EXPECT_EQ(static_cast<int8_t>(co[5]), 25);
  EXPECT_TRUE(coStatus() & 2u);
  feedCo("$PCOG123CTc-12 999\r\n");
  readCo();
  EXPECT_FALSE(coStatus() & 2u);

  // Alarm off, fault on, level 1023 + 1 wraps to 0: 1 | 8 | 70000 << 14.
  feedCo("$PCOGxyzCOa101024\r\n");
  readCo();
  EXPECT_EQ(coStatus(), 1u + 8u + (70000u << 14));
  EXPECT_EQ(posts(), "58+ 58- ");
}

// Each piece of rubbish, read, would change the status word or post the alarm.
TEST_F(EncoderLinks, CarbonMonoxideRubbishIsDropped) {
  feedCo("$PCOGxyzCOa10005\r\n");
  readCo();
  ASSERT_EQ(coStatus(), 81u);  // fault | 5 << 4
  for (const char* s : {"$PCOGxyzXOa01123\r\n",    // no 'C' at byte 8
                        "$PCOXxyzCOa01123\r\n",    // prefix
                        "$PCOGxyzCQa01123\r\n",    // unknown type
                        "$PCOGxyzCOa0\r\n",        // fields missing
                        "$PCOGxyzCOa\r\n",         // none at all
                        "$PCOGxyzCO\r\n",          // ends before the fields
                        "$PCOGxyzCPa1\r\n",        // number missing
                        "$PCOGxyzCOa01123456789012345\r\n"}) {  // longer than 21 bytes
    feedCo(s);
    readCo();
    EXPECT_EQ(coStatus(), 81u) << s;
  }
  EXPECT_EQ(posts(), "");
  // After all that the next sentence is read whole.
  feedCo("$PCOGxyzCOa00007\r\n");
  EXPECT_TRUE(readCo());
  EXPECT_EQ(coStatus(), 7u << 4);
}

TEST_F(EncoderLinks, NoCarbonMonoxideByteSetsTheFault) {
  feedCo("$PCOGxyzCOa00123\r\n");
  readCo();
  sched.runExclusive([] { AeroCoRxFailed(rt::OS_TIMEOUT); });
  EXPECT_TRUE(readCo());
  EXPECT_EQ(coStatus(), 1u | (123u << 4));
}

// No driver behind "COG": the link stops after the open, item 24 is never registered.
TEST(AeroCoWithoutDevice, StopsAtTheOpen) {
  rt::osReset();
  rt::cioReset();
  rt::Scheduler sched{rt::ClockMode::Virtual};
  rt::setSched(&sched);
  sched.runExclusive([] {
    rt::cioInit();
    rt::CommonDataInit();
    AeroCoReset();
    AeroCoInit();
    AltEncReset();
    AltEncInit();
  });
  EXPECT_EQ(rt::CommonDataSizeOf(rt::CD_CO), 0u);
  EXPECT_EQ(rt::CommonDataSizeOf(rt::CD_ALTENC), 12u);  // the encoder's item is there all the same
  sched.shutdown();
  AeroCoReset();
  AltEncReset();
  rt::cioReset();
  rt::osReset();
  rt::setSched(nullptr);
}

}  // namespace
}  // namespace radio
