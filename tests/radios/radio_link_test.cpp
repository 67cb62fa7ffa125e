#include "radios/radio_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "navigation/cdi_output.h"
#include "radio_devices.h"
#include "runtime/process_ids.h"
#include "support/signal_recorder.h"
#include "ui/p_cdi.h"
#include "ui/p_msg.h"

namespace radio {
namespace {

// The sentences below were framed by hand: the checksum is the byte sum of the characters from the
// id on, as '0' + high nibble and '0' + low nibble.
constexpr char kC01Monitor[] = "$PQTWC01XWF0M104\r\n";  // 136.975 / 118.000, 'M', squelch 1
constexpr char kC01Unknown[] = "$PQTWC01F0XWX00>\r\n";  // 118.000 / 136.975, 'X', squelch 0

class RadioLink : public radiotest::RadioLinkTest {
 protected:
  static constexpr uint32_t kReader = 40;
  void SetUp() override {
    RadioLinkTest::SetUp();
    run([&] {
      rt::AccessCommonData(kComRadioItem, kReader, com.b);
      rt::AccessCommonData(kNavRadioItem, kReader, nav.b);
    });
  }
  // 1 when the item was published since the last look, and the reader's copy refreshed. A
  // publication sets the item's age to its full time-out; each look ages every item by one step.
  int updated(uint32_t item) {
    int r = 0;
    run([&] {
      r = rt::CommonDataAgeOf(item) == 2000 ? 1 : 0;
      rt::GetCommonData(item, kReader);
      rt::CommonDataAge();
    });
    return r;
  }
  int comUpdated() { return updated(kComRadioItem); }
  int navUpdated() { return updated(kNavRadioItem); }
  std::string navText(uint32_t at, size_t n) const { return std::string(reinterpret_cast<const char*>(nav.b + at), n); }

  ComRadioData com{};
  NavRadioData nav{};
};

TEST_F(RadioLink, ComStateFromC01KeepsTheStatusOnAnUnknownLetter) {
  feed(kC01Monitor);
  ASSERT_EQ(comUpdated(), 1);
  EXPECT_EQ(com.u32(ComRadioData::kActive), 136975000u);
  EXPECT_EQ(com.u32(ComRadioData::kStandby), 118000000u);
  EXPECT_EQ(com.u32(ComRadioData::kStatus), 2u);
  EXPECT_EQ(com.u32(ComRadioData::kSquelch), 1u);

  feed(kC01Unknown);
  ASSERT_EQ(comUpdated(), 1);
  EXPECT_EQ(com.u32(ComRadioData::kActive), 118000000u);
  EXPECT_EQ(com.u32(ComRadioData::kStandby), 136975000u);
  EXPECT_EQ(com.u32(ComRadioData::kStatus), 2u);
  EXPECT_EQ(com.u32(ComRadioData::kSquelch), 0u);
}

TEST_F(RadioLink, ComLevelsAndVersion) {
  feed("$PQTWC0902?0:\r\n");  // RF level 0x2F
  ASSERT_EQ(comUpdated(), 1);
  EXPECT_EQ(com.u8(ComRadioData::kRfLevel), 0x2F);
  feed("$PQTWC0913F13\r\n");   // noise level 0x36
  ASSERT_EQ(comUpdated(), 1);
  EXPECT_EQ(com.u8(ComRadioData::kNoiseLevel), 0x36);
  feed("$PQTWC09200?;\r\n");   // selector 2: ignored
  EXPECT_EQ(comUpdated(), 0);
  EXPECT_EQ(com.u32(ComRadioData::kVersionSeen), 0u);
  feed("$PQTWC0301A338\r\n");
  ASSERT_EQ(comUpdated(), 1);
  EXPECT_EQ(com.u32(ComRadioData::kVersionSeen), 1u);
}

// A sentence whose length does not match its id is dropped: an empty "$PQTWC00" carries the sum
// of no bytes, "00", and used to be parsed from the bytes of the sentence before it.
TEST_F(RadioLink, SentencesOfTheWrongLengthAreDropped) {
  feed(kC01Monitor);
  ASSERT_EQ(comUpdated(), 1);
  const struct {
    const char* what;
    const char* bytes;
  } cases[] = {
      {"empty body", "$PQTWC00\r\n"},
      {"no id", "$PQTWC\r\n"},
      {"C01 short", "$PQTWC01XW10\r\n"},
      {"C01 long", "$PQTWC01XWF0M10?0\r\n"},
      {"unknown id", "$PQTWC2668\r\n"},
      {"bad checksum", "$PQTWC01F0XWX00?\r\n"},
  };
  for (const auto& c : cases) {
    feed(c.bytes);
    EXPECT_EQ(comUpdated(), 0) << c.what;
    EXPECT_EQ(com.u32(ComRadioData::kActive), 136975000u) << c.what;
  }
  // The receiver is back in step for the next good sentence.
  feed(kC01Unknown);
  EXPECT_EQ(comUpdated(), 1);
}

TEST_F(RadioLink, NoiseAndOtherTalkersDoNotDisturbTheNextSentence) {
  std::string garbage = "xx\r\n$GPGGA,123519,4807.038,N\r\n";
  garbage += std::string(60, '$');                // a '$' run longer than the buffer
  garbage += "$PQTWV23V1804";                      // cut off, then 50 bytes without LF
  garbage += std::string(40, '7');
  feed(garbage + kC01Monitor);
  EXPECT_EQ(comUpdated(), 1);
  EXPECT_EQ(com.u32(ComRadioData::kActive), 136975000u);
  EXPECT_EQ(navUpdated(), 0);
}

TEST_F(RadioLink, NavFieldsWhereTheReadersFindThem) {
  feed("$PQTWV21?60:85:?\r\n");   // lateral -10 %, vertical 10 %, flags 0x85
  feed("$PQTWV22V09053\r\n");     // OBS 90, valid
  feed("$PQTWV23V180488\r\n");    // radial 180.4
  feed("$PQTWV24N01237:\r\n");
  feed("$PQTWV25VZUE  ?1\r\n");
  feed("$PQTWV29I;4\r\n");
  feed("$PQTWV42AB720\r\n");
  ASSERT_EQ(navUpdated(), 1);
  using R = nav::NavRadioRecord;
  EXPECT_EQ(static_cast<int8_t>(nav.u8(R::kLatDev)), -10);
  EXPECT_EQ(static_cast<int8_t>(nav.u8(R::kVertDev)), 10);
  EXPECT_EQ(nav.u32(R::kFlags), 0x85u);
  EXPECT_EQ(nav.u32(R::kValid), 1u);
  EXPECT_EQ(rt::rdU16(nav.b, R::kObs), 90);
  EXPECT_EQ(navText(NavRadioData::kV22Text, 4), std::string("090\0", 4));
  EXPECT_EQ(nav.u32(R::kBearingValid), 1u);
  EXPECT_EQ(rt::rdU16(nav.b, R::kBearing), 1804);
  EXPECT_EQ(nav.u32(NavRadioData::kV24Valid), 0u);
  EXPECT_EQ(nav.u16(NavRadioData::kV24Value), 123);
  EXPECT_EQ(nav.u32(NavRadioData::kIdentValid), 1u);
  EXPECT_EQ(navText(R::kStationId, 6), std::string("ZUE\0\0\0", 6));
  EXPECT_EQ(nav.u8(NavRadioData::kMode), 1);
  EXPECT_EQ(navText(NavRadioData::kV42Text, 4), std::string("AB7\0", 4));
}

TEST_F(RadioLink, FirstV28TunesTheDmeToTheRadiosFrequency) {
  EXPECT_EQ(NavRadioPublished().u8(NavRadioData::kMode), 3);  // before the radio says otherwise
  feed("$PQTWV28<0EVM;>\r\n");  // 108.00 / 117.95, monitoring
  ASSERT_EQ(navUpdated(), 1);
  EXPECT_EQ(nav.u32(nav::NavRadioRecord::kActiveFreq), 108000000u);
  EXPECT_EQ(nav.u32(NavRadioData::kStandby), 117950000u);
  EXPECT_EQ(nav.u8(NavRadioData::kMonitor), 1);
  ASSERT_EQ(radiotest::devices().dme.size(), 1u);
  EXPECT_EQ(radiotest::devices().dme[0], std::string("\x00\x01", 2));
  feed("$PQTWV28<0EVM;>\r\n");
  EXPECT_EQ(radiotest::devices().dme.size(), 1u);
}

TEST_F(RadioLink, SourceGoesOutWithTheNextPublication) {
  feed("$PQTWV41B:7\r\n");
  EXPECT_EQ(navUpdated(), 0);
  feed("$PQTWV29I;4\r\n");
  ASSERT_EQ(navUpdated(), 1);
  EXPECT_EQ(nav.u8(NavRadioData::kSource), 2);
}

TEST_F(RadioLink, V40WakesTheCdiProcess) {
  testsupport::SignalRecorder rec;
  feed("$PQTWV4064\r\n");
  const auto sent = rec.sent(ui::CDI_SIG_RADIO_TOGGLE);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, rt::kCdiProcess);
  EXPECT_EQ(sent[0].from, 0u);
  EXPECT_EQ(navUpdated(), 0);
}

// V43 bit 0 raises "NAV Radio" (slot 28) once while it keeps coming; when it stops, the next V
// sentence more than 5 s after the last request clears it. A clear bit clears at once.
TEST_F(RadioLink, NavRadioMessagesFollowV43) {
  testsupport::SignalRecorder rec;
  const auto posts = [&] {
    std::string out;
    for (const auto& s : rec.sent(rt::MSG_SIG_POST)) out += std::to_string(s.payload[0]) + (s.payload[2] ? "+" : "-") + " ";
    return out;
  };
  for (int i = 0; i < 4; ++i) {
    feed("$PQTWV4301<8\r\n");
    sched.advance(1000);
  }
  EXPECT_EQ(posts(), "28+ ");
  sched.advance(4000);  // 5000 ms since the last request: not yet
  feed("$PQTWV29I;4\r\n");
  EXPECT_EQ(posts(), "28+ ");
  sched.advance(1);
  feed("$PQTWV29I;4\r\n");
  EXPECT_EQ(posts(), "28+ 28- ");

  rec.clear();
  feed("$PQTWV4303<:\r\n");  // both
  feed("$PQTWV4300<7\r\n");  // both cleared at once
  EXPECT_EQ(posts(), "28+ 29+ 28- 29- ");
}

TEST(SerialDme, TuningWords) {
  // byte 0: (n x 32, low 8 bits) | (100 kHz digit x 2) | the 50 kHz bit; byte 1: bit 3 of n, where
  // n = MHz - 100 below 110 MHz, MHz - 110 from there.
  const struct {
    uint8_t mhz;
    uint16_t khz;
    uint8_t b0, b1;
  } cases[] = {
      {108, 0, 0x00, 0x01},    // n 8
      {117, 950, 0xF3, 0x00},  // n 7: 0xE0 | 18 | 1
      {109, 150, 0x23, 0x01},  // n 9: 0x20 | 2 | 1
      {112, 300, 0x46, 0x00},  // n 2: 0x40 | 6
      {110, 0, 0x00, 0x00},
  };
  for (const auto& c : cases) {
    uint8_t w[2];
    SerialDmeWord(c.mhz, c.khz, w);
    EXPECT_EQ(w[0], c.b0) << int(c.mhz) << "." << c.khz;
    EXPECT_EQ(w[1], c.b1) << int(c.mhz) << "." << c.khz;
  }
}

}  // namespace
}  // namespace radio
