/*
 * Checks what the radio's builders put on the line and how frequencies, radials and checksums
 * convert. The builder tests run on the recording devices: run() calls a builder under the
 * scheduler, the driver appends its write to the shared log, and written() reads it back for
 * comparison. The conversion tests need no fixture, because they call functions that work on their
 * arguments alone.
 */
#include "radios/radio_sentences.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "radio_devices.h"

namespace radio {
namespace {

using radiotest::RadioLinkTest;

// Every builder, byte for byte as the radio must receive it. The checksums were worked out by
// hand from the characters' codes (e.g. "0603000": 5 x 48 + 54 + 51 = 345 = 0x159 -> "59").
struct BuilderCase {
  const char* name;
  // Held as a callable so that the call happens inside run(), under the scheduler, and not while
  // the table is being built.
  std::function<void()> send;
  std::string expected;
};

class RadioBuilders : public RadioLinkTest {};

TEST_F(RadioBuilders, EachBuilderWritesItsSentenceWhole) {
  // First row traced: 136 - 48 = 88 'X', '0' + 975 / 25 = 87 'W'. The characters "00XWN" sum to
  // 349 = 0x15D; the low byte 0x5D is written "5=", since '0' + 13 is '='.
  const BuilderCase cases[] = {
      {"C00", [] { SendComActive(136975000); }, "$PQTWC00XWN5=\r\n"},
      {"C01 monitor", [] { SendComStandby(118000000, 1); }, "$PQTWC01F0M24\r\n"},
      {"C01", [] { SendComStandby(121500000, 0); }, "$PQTWC01IDN3<\r\n"},
      {"C02", [] { SendComSetting(4, 0xAB); }, "$PQTWC024:;0;\r\n"},
      {"C03 on", [] { SendComSquelch(1); }, "$PQTWC03194\r\n"},
      {"C03 off", [] { SendComSquelch(0); }, "$PQTWC03093\r\n"},
      {"C06 version", [] { RequestComVersion(); }, "$PQTWC060300059\r\n"},
      {"V28", [] { SendNavStandby(117950000, 1); }, "$PQTWV28EVM52\r\n"},
      {"V31", [] { SendNavMode(1); }, "$PQTWV31I:=\r\n"},
      {"V44 low byte", [] { SendNavVolume(0x1FE); }, "$PQTWV44?>>5\r\n"},
      {"V47", [] { SendNavSource(3); }, "$PQTWV47b<=\r\n"},
      {"V34 small", [] { SendRadioV34(7); }, "$PQTWV34007?>\r\n"},
      {"G21", [] { SendRadioG21(0x12, 0xF0, 0x80); }, "$PQTWG2112?0809=\r\n"},
      {"V24 30", [] { RequestNavVersion(); }, "$PQTWV243000059\r\n"},
      {"V24 31", [] { RequestNavVersion2(); }, "$PQTWV24310005:\r\n"},
      {"V24 42", [] { RequestNavV42(); }, "$PQTWV244200L78\r\n"},
      {"V24 29", [] { RequestNavMode(); }, "$PQTWV242900061\r\n"},
  };
  for (const auto& c : cases) {
    // The log grows over the whole test, so without this the size check would count the earlier
    // cases' sentences too.
    written().clear();
    run(c.send);
    // An assertion that ends the test, because the next line indexes the first entry.
    ASSERT_EQ(written().size(), 1u) << c.name;
    EXPECT_EQ(written()[0], c.expected) << c.name;
  }
}

TEST_F(RadioBuilders, SignalRequestSendsTwoSentencesWithQuestionMarkNibble) {
  run(RequestComSignal);
  ASSERT_EQ(written().size(), 2u);
  // 0x5F: the low nibble 15 is written as '?', not as a hexadecimal letter.
  EXPECT_EQ(written()[0], "$PQTWC06090005?\r\n");
  // One selector step raises the sum from 0x15F to 0x160, so both checksum characters change.
  EXPECT_EQ(written()[1], "$PQTWC060901060\r\n");
}

TEST_F(RadioBuilders, NavActiveTunesTheDmeFirst) {
  run([] { SendNavActive(108050000); });
  ASSERT_EQ(written().size(), 1u);
  // 108.05 MHz is coded as 108 - 48 = '<' and '0' + 50 / 25 = '2'. "27<20" sums to 263 = 0x107,
  // hence "07".
  EXPECT_EQ(written()[0], "$PQTWV27<2007\r\n");
  // 108.05: n = 8, 8 x 32 = 256 -> 0, kHz / 100 = 0, the 50 kHz bit; bit 3 of n in the second byte.
  ASSERT_EQ(radiotest::devices().dme.size(), 1u);
  EXPECT_EQ(radiotest::devices().dme[0], std::string("\x01\x01", 2));
}

// Values outside the tables would put characters the radio cannot read on the line.
TEST_F(RadioBuilders, ValuesOutsideTheTablesSendNoUndefinedCharacters) {
  // Mode and source are refused outright, while the V34 number is limited to 0..999 and still
  // sent.
  run([] {
    SendNavMode(3);
    SendNavSource(4);
  });
  EXPECT_TRUE(written().empty());
  run([] {
    SendRadioV34(1234);
    SendRadioV34(-5);
  });
  ASSERT_EQ(written().size(), 2u);
  // Skips the six characters of "$PQTWV" and takes the id with its three digits; the checksum is
  // not compared here.
  EXPECT_EQ(written()[0].substr(6, 5), "34999");
  EXPECT_EQ(written()[1].substr(6, 5), "34000");
}

// SetUp asks navCommOpens() before it starts the link, so the driver's open call already reports
// CIO_OPEN_ERROR when NavCommInit runs.
class RadioBuildersClosed : public RadioLinkTest {
  bool navCommOpens() const override { return false; }
};

TEST_F(RadioBuildersClosed, NothingIsWrittenWhileTheDeviceIsClosed) {
  EXPECT_FALSE(NavCommPortOpen());
  run([] {
    SendComActive(118000000);
    RequestComSignal();
  });
  EXPECT_TRUE(written().empty());
}

// For 'A' the last check works out as 'A' - '0' = 0x11: shifted and masked it gives 0x10, masked
// alone 0x01, together 0x11.
TEST(RadioChecksum, NibbleCharactersAndReadBack) {
  char c[2];
  NibblePairChars(0x59, c);
  EXPECT_EQ(std::string(c, 2), "59");
  NibblePairChars(0xFA, c);
  EXPECT_EQ(std::string(c, 2), "?:");
  EXPECT_EQ(NibblePairValue('?', ':'), 0xFA);
  EXPECT_EQ(NibblePairValue('5', '9'), 0x59);
  // The receiver masks each nibble, whatever the characters.
  EXPECT_EQ(NibblePairValue('A', 'A'), ((('A' - '0') << 4) & 0xF0) | (('A' - '0') & 0x0F));
}

TEST(RadioChecksum, SentenceCheck) {
  const auto checked = [](const std::string& s) {
    return RadioSentenceChecked(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  EXPECT_TRUE(checked("$PQTWC060300059\r\n"));
  EXPECT_FALSE(checked("$PQTWC060300058\r\n"));
  // These characters sum to 595 = 0x253; only the low byte counts, so "53" matches.
  EXPECT_TRUE(checked("$PQTWV41025015001053\r\n"));
  // Too short to hold an id: the empty sum would match "00".
  EXPECT_FALSE(checked("$PQTWC00\r\n"));
  EXPECT_FALSE(checked("$PQTWC\r\n"));
}

TEST(RadioFrequencies, TwoCharacterCode) {
  struct Case {
    uint32_t hz;
    const char* code;
  } cases[] = {{136975000, "XW"}, {118000000, "F0"}, {108000000, "<0"}, {121500000, "ID"}, {117950000, "EV"}};
  for (const auto& c : cases) {
    // The code is two characters with no terminator, so the comparison gives the length
    // explicitly.
    char out[2];
    RadioFreqCodeChars(c.hz, out);
    EXPECT_EQ(std::string(out, 2), c.code) << c.hz;
    EXPECT_EQ(RadioFreqCodeHz(c.code[0], c.code[1]), c.hz) << c.code;
  }
}

// Zero stands for no frequency in both directions: 118.010 MHz is stored as 0, and 0 reads back as
// 0 Hz.
TEST(RadioFrequencies, StoredForm) {
  // High byte MHz - 48, low byte '0' + kHz / 25.
  EXPECT_EQ(StoredFreqFromHz(118000000), 0x4630);
  EXPECT_EQ(StoredFreqFromHz(136975000), 0x5857);
  EXPECT_EQ(StoredFreqFromHz(118010000), 0);  // no 25 kHz channel
  EXPECT_EQ(StoredFreqHz(0x5857), 136975000u);
  EXPECT_EQ(StoredFreqHz(0), 0u);
  char text[8];
  ComStoredText(0x5857, text);
  EXPECT_STREQ(text, "136.975");
  // The NAV list's start values (108.00 to 108.35 in 50 kHz steps) are kept in the same form.
  NavStoredText(0x3C32, text);
  EXPECT_STREQ(text, "108.05");
  NavStoredText(0x3C3E, text);
  EXPECT_STREQ(text, "108.35");
}

TEST(RadioFrequencies, TextForms) {
  // Each buffer holds its text and the terminator exactly: seven characters for a COM frequency,
  // "121." with its point, three kHz digits, two NAV decimals.
  char text[8], mhz[5], khz[4], nav[3];
  ComFreqText(118975000, text);
  EXPECT_STREQ(text, "118.975");
  ComFreqParts(121500000, mhz, khz);
  EXPECT_STREQ(mhz, "121.");
  EXPECT_STREQ(khz, "500");
  NavFreqParts(108050000, mhz, nav);
  EXPECT_STREQ(mhz, "108.");
  EXPECT_STREQ(nav, "05");
  EXPECT_EQ(ComFreqFromText("118.975"), 118975000u);
  EXPECT_EQ(NavFreqFromText("108.05"), 108050000u);
  EXPECT_EQ(NavFreqFromText("117.95"), 117950000u);
  // Text must have the full length, digits in every digit place and a point between; anything
  // else, a null pointer included, gives 0.
  for (const char* bad : {"", "118.97", "118,975", "1l8.975", "-18.975"}) EXPECT_EQ(ComFreqFromText(bad), 0u) << bad;
  for (const char* bad : {"108.0", "108x05", "10 .05"}) EXPECT_EQ(NavFreqFromText(bad), 0u) << bad;
  EXPECT_EQ(ComFreqFromText(nullptr), 0u);
}

// Tenths are rounded to the nearest degree and then wrapped: 3594 gives 359, but 3595 rounds to
// 360 and is shown as "000".
TEST(RadioFrequencies, RadialText) {
  const struct {
    uint16_t tenths;
    const char* text;
  } cases[] = {{0, "000"}, {4, "000"}, {5, "001"}, {1804, "180"}, {3594, "359"}, {3595, "000"}, {3599, "000"}};
  for (const auto& c : cases) {
    char out[4];
    RadialText(c.tenths, out);
    EXPECT_STREQ(out, c.text) << c.tenths;
  }
}

// The result is the change to add, not the new frequency: 118.975 MHz plus -975000 Hz is 118.000,
// so a step past either end never alters the MHz.
TEST(RadioFrequencies, KhzStepStaysWithinTheMegahertz) {
  EXPECT_EQ(KhzStepWrap(118975000, 25000), -975000);
  EXPECT_EQ(KhzStepWrap(118000000, -25000), 975000);
  EXPECT_EQ(KhzStepWrap(118500000, 25000), 25000);
  EXPECT_EQ(KhzStepWrap(117950000, 50000), -950000);
  EXPECT_EQ(KhzStepWrap(108000000, -50000), 950000);
}

// The length counts only the characters between id and checksum: C01 has two 2-character codes, a
// status letter and a squelch digit, 6 in all. An id that is not taken gives -1, which must stay
// distinct from 0, the length of V40 with its empty field.
TEST(RadioIncoming, FieldLengthsOfTheIdsTaken) {
  EXPECT_EQ(RadioIncomingFieldLength('C', 1), 6);
  EXPECT_EQ(RadioIncomingFieldLength('C', 9), 3);
  EXPECT_EQ(RadioIncomingFieldLength('C', 0), -1);
  EXPECT_EQ(RadioIncomingFieldLength('V', 40), 0);
  EXPECT_EQ(RadioIncomingFieldLength('V', 28), 5);
  EXPECT_EQ(RadioIncomingFieldLength('V', 26), -1);
  EXPECT_EQ(RadioIncomingFieldLength('G', 21), -1);
}

}  // namespace
}  // namespace radio
