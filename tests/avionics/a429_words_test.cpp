// ARINC 429 output words, checked against words worked out by hand from the bit layouts.
#include <gtest/gtest.h>

#include "avionics/a429_words.h"

namespace {

using avionics::A429Channel;
using avionics::A429EncodeWord;
using avionics::A429Inputs;
using avionics::A429PortKind;

// Baseline for the tests below: the flags they rely on are set, and each test then changes the
// fields it is about. The 120 kt matters, because at 4.9 kt the time words lose their data and the
// track word switches to heading.
A429Inputs navigating() {
  A429Inputs in;
  in.gpsFresh = in.gpsValid = true;
  in.guidFresh = in.guidValid = in.toWptValid = in.trackValid = in.xtkValid = in.vertValid = true;
  in.destValid = true;
  in.navFresh = in.trueHdgValid = in.magHdgValid = in.windValid = true;
  in.radioFresh = true;
  in.groundSpeedKt = 120;
  return in;
}

// Signed data in bits lo..28.
int32_t bnrData(uint32_t word, int lo) { return static_cast<int32_t>(word << 3) >> (3 + lo); }

// The argument is the label written as a decimal number whose digits are read as octal. 116 is
// octal 116 = 0b01001110, which reversed is 0b01110010 = 0x72. A digit 8 or 9 makes it no label,
// and the result is 0.
TEST(A429Words, LabelsAreOctalBitReversed) {
  EXPECT_EQ(avionics::A429LabelBits(377), 0xFFu);
  EXPECT_EQ(avionics::A429LabelBits(310), 0x13u);  // 0b11001000 reversed
  EXPECT_EQ(avionics::A429LabelBits(1), 0x80u);
  EXPECT_EQ(avionics::A429LabelBits(116), 0x72u);
  EXPECT_EQ(avionics::A429LabelBits(128), 0u);  // not an octal number
}

// The inputs here don't come from navigating(): the identifier word must carry SSM 3 (0x60000000)
// without this test setting any validity flag.
TEST(A429Words, EquipmentIdentifierPerPortKind) {
  A429Inputs in;
  struct Case { A429PortKind kind; uint8_t sdi; uint32_t status; uint32_t word; };
  const Case cases[] = {
      {A429PortKind::Arinc429, 0, 0, 0x600008FFu},
      {A429PortKind::Gamanofp, 2, 0, 0x60000AFFu},   // SDI 2 in bits 8-9
      {A429PortKind::Vorils, 0, 0x2, 0x600040FFu},   // localizer tuned
      {A429PortKind::Vorils, 0, 0, 0x600044FFu},
  };
  for (const Case& c : cases) {
    // Matters to the two Vorils rows, which differ in nothing else: without status bit 0x2 the
    // word gains bit 10, 0x40FF becoming 0x44FF.
    in.radioStatus = c.status;
    EXPECT_EQ(A429EncodeWord(377, 0, {c.kind, c.sdi, rt::kCioNoHandle}, in), c.word);
  }
}

// Right-hand values come out negative. The steps are 1/256 nm from bit 13 on an Arinc429 port, so
// 0.5 nm gives -128, and 1/2048 nm from bit 10 on a Gamanofp port, giving -1024.
TEST(A429Words, CrossTrackIsNegatedAndScaledPerPort) {
  A429Inputs in = navigating();
  in.xtkNm = 0.5;
  const uint32_t arinc = A429EncodeWord(116, 0, {A429PortKind::Arinc429, 0, rt::kCioNoHandle}, in);
  EXPECT_EQ(arinc, 0x7FF00072u);  // -128 in bits 13-28, SSM 3
  EXPECT_EQ(bnrData(arinc, 13), -128);
  const uint32_t gama = A429EncodeWord(116, 0, {A429PortKind::Gamanofp, 0, rt::kCioNoHandle}, in);
  EXPECT_EQ(bnrData(gama, 10), -1024);  // 1/2048 nm
  in.xtkNm = 130;
  // 130 nm x 256 = 33280 doesn't fit 16 signed bits, so it must stop at -32768 and not wrap round
  // to the other side. The opposite sign stops one step earlier, at 32767.
  EXPECT_EQ(A429EncodeWord(116, 0, {}, in) & 0x1FFFE000u, 0x10000000u);  // only the sign bit
  in.xtkNm = -130;
  EXPECT_EQ(bnrData(A429EncodeWord(116, 0, {}, in), 13), 32767);
  // Invalid: the last data stays, the SSM says no computed data.
  in.xtkValid = false;
  // The second argument is the word sent before. With invalid input its data bits come back
  // unchanged and the SSM alone is replaced.
  EXPECT_EQ(A429EncodeWord(116, arinc, {}, in), (arinc & ~avionics::kSsmMask) | avionics::kSsmNcd);
}

// The digits sit at bits 26, 22, 18, 14 and 10. From 3999.9 on the word is at its limit and the
// SSM changes to 1; one tenth less is still ordinary data.
TEST(A429Words, DistanceToGoBcdLimit) {
  A429Inputs in = navigating();
  in.distToGoNm = 3999.9;
  EXPECT_EQ(A429EncodeWord(1, 0, {}, in), 0x2E666480u);  // 3,9,9,9,9 with SSM 1
  in.distToGoNm = 3999.8;
  EXPECT_EQ(A429EncodeWord(1, 0, {}, in), 0x0E666080u);  // 3,9,9,9,8 with SSM 0
  in.distToGoNm = 12.34;
  // 12.34 gives the digits 1, 2, 3: the hundredths are cut off.
  EXPECT_EQ(A429EncodeWord(1, 0, {}, in), 0x80u | (1u << 18) | (2u << 14) | (3u << 10));
}

// The BCD words carry the tenths of the value as the process passes it, a 32-bit float: 4.2 nm is
// 4.19999980926513671875 as a float and still reads 4.2. Digits from the decimal values by hand.
TEST(A429Words, BcdDigitsAreTheTenthsOfTheFloatValue) {
  struct Digits { uint32_t d[5]; uint32_t ssm; };
  // Splits a word into its digits, most significant first. `first` skips leading fields: ground
  // speed has no thousands digit, so it starts at index 1 (bit 22) and its hundreds land in d[0].
  auto digits = [](uint32_t w, int first) {
    Digits r{{}, (w >> 29) & 3u};
    const int lo[5] = {26, 22, 18, 14, 10};
    // The field at bit 26 has three bits below the SSM, so its mask is 7; a mask of 15 would take
    // in the lowest SSM bit.
    for (int i = first; i < 5; ++i) r.d[i - first] = (w >> lo[i]) & (i == 0 ? 7u : 15u);
    return r;
  };
  struct Case { float value; Digits want; };
  // Label 001, distance to go: thousands, hundreds, tens, units, tenths.
  const Case dist[] = {
      {4.2f, {{0, 0, 0, 4, 2}, 0}},       {0.1f, {{0, 0, 0, 0, 1}, 0}},     {0.3f, {{0, 0, 0, 0, 3}, 0}},
      {2.9f, {{0, 0, 0, 2, 9}, 0}},       {12.34f, {{0, 0, 1, 2, 3}, 0}},   {123.4f, {{0, 1, 2, 3, 4}, 0}},
      {1000.3f, {{1, 0, 0, 0, 3}, 0}},    {2049.7f, {{2, 0, 4, 9, 7}, 0}},  {0.05f, {{0, 0, 0, 0, 0}, 0}},
      {3999.8f, {{3, 9, 9, 9, 8}, 0}},    {3999.9f, {{3, 9, 9, 9, 9}, 1}},  {3999.95f, {{3, 9, 9, 9, 9}, 1}},
      {7312.6f, {{3, 9, 9, 9, 9}, 1}},
  };
  // Ten times 4.2f is 41.999998 in double precision, and cutting that off would give 4.1, so these
  // rows catch a conversion through double. 0.05f must still give 0, which rules out rounding to
  // the nearest tenth. Values above the limit, such as 7312.6, hold at 3999.9.
  for (const Case& c : dist) {
    A429Inputs in = navigating();
    in.distToGoNm = c.value;
    const Digits got = digits(A429EncodeWord(1, 0, {}, in), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got.d[i], c.want.d[i]) << c.value << " nm, digit " << i;
    EXPECT_EQ(got.ssm, c.want.ssm) << c.value << " nm";
  }
  // Label 012, ground speed: hundreds, tens, units, tenths.
  const Case speed[] = {
      {4.2f, {{0, 0, 4, 2}, 0}},   {120.7f, {{1, 2, 0, 7}, 0}}, {0.9f, {{0, 0, 0, 9}, 0}},
      {999.9f, {{9, 9, 9, 9}, 0}}, {66.6f, {{0, 6, 6, 6}, 0}},  {80.3f, {{0, 8, 0, 3}, 0}},
  };
  for (const Case& c : speed) {
    A429Inputs in = navigating();
    in.groundSpeedKt = c.value;
    const Digits got = digits(A429EncodeWord(12, 0, {}, in), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got.d[i], c.want.d[i]) << c.value << " kt, digit " << i;
    // SSM 0 holds at the top value 999.9, unlike the distance word at its limit, and also at 0.9
    // kt: slow speed doesn't invalidate the speed word itself.
    EXPECT_EQ(got.ssm, 0u);
  }
  // Label 002, time to go in whole seconds: minutes' hundreds, tens, units, tenths.
  struct TimeCase { double seconds; Digits want; };
  // A tenth of a minute is 6 s, and the remainder is dropped: 59 / 6 gives 9 tenths, 42 / 6 gives
  // 7. 23994 / 6 = 3999 is 399.9 minutes, where the limit SSM starts; 36000 s holds there.
  const TimeCase time[] = {
      {252, {{0, 0, 4, 2}, 0}},     {59, {{0, 0, 0, 9}, 0}},      {42, {{0, 0, 0, 7}, 0}},
      {23993, {{3, 9, 9, 8}, 0}},   {23994, {{3, 9, 9, 9}, 1}},   {36000, {{3, 9, 9, 9}, 1}},
  };
  for (const TimeCase& c : time) {
    A429Inputs in = navigating();
    in.timeToGoS = c.seconds;
    const Digits got = digits(A429EncodeWord(2, 0, {}, in), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got.d[i], c.want.d[i]) << c.seconds << " s, digit " << i;
    EXPECT_EQ(got.ssm, c.want.ssm) << c.seconds << " s";
  }
}

// First the normal case: in bits 16-28, 180 degrees is 4096, so the 45 degree track gives 1024.
// The times are whole minutes, 600 s giving 10 and 1200 s giving 20.
TEST(A429Words, SlowGroundSpeedMakesTimesNcdAndTrackFromHeading) {
  A429Inputs in = navigating();
  in.timeToGoS = 600;
  in.timeDestS = 1200;
  in.trackTenths = 450;  // 45 degrees
  in.trueHdgDeg = 90;
  EXPECT_EQ(bnrData(A429EncodeWord(313, 0, {}, in), 16), 1024);
  EXPECT_EQ(bnrData(A429EncodeWord(252, 0, {}, in), 19), 10);
  EXPECT_EQ(bnrData(A429EncodeWord(352, 0, {}, in), 16), 20);
  // Nothing but the speed changes. Label 313 now reads the 90 degree heading, 90 / 180 x 4096 =
  // 2048, and stays normal, while the three time words turn to no computed data.
  in.groundSpeedKt = 4.9;
  EXPECT_EQ(bnrData(A429EncodeWord(313, 0, {}, in), 16), 2048);
  for (uint32_t label : {2u, 252u, 352u})
    EXPECT_EQ(A429EncodeWord(label, 0, {}, in) & avionics::kSsmMask, avionics::kSsmNcd) << label;
  EXPECT_EQ(A429EncodeWord(313, 0, {}, in) & avionics::kSsmMask, avionics::kSsmNormal);
}

// The speed is in whole knots from bit 20. 255 fills the field (0x0FF00000) and is marked with SSM
// 1; 254.9 is cut to 254, not rounded up to the limit, and keeps SSM 3.
TEST(A429Words, WindSpeedLimit) {
  A429Inputs in = navigating();
  in.windKt = 255;
  EXPECT_EQ(A429EncodeWord(315, 0, {}, in), 0x2FF000B3u);
  in.windKt = 254.9;
  EXPECT_EQ(A429EncodeWord(315, 0, {}, in), 0x6FE000B3u);
}

// The leading 1 of the frequency isn't sent: 110.30 MHz goes out as 1, 0, 3, 0 at bits 26, 22, 18
// and 14. Bit 13 is set for a localizer and clear for a VOR.
TEST(A429Words, NavFrequencyAndSelfTest) {
  A429Inputs in = navigating();
  in.freqHz = 110300000;
  in.freqIsVor = false;
  EXPECT_EQ(A429EncodeWord(34, 0, {}, in), 0x040C3038u);
  in.freqHz = 113000000;
  in.freqIsVor = true;
  EXPECT_EQ(A429EncodeWord(34, 0, {}, in), 0x04C01038u);
  // Self-test must override both the tuned frequency and the VOR flag, which are still those of
  // 113.00 MHz.
  in.selfTest = true;
  EXPECT_EQ(A429EncodeWord(34, 0, {}, in), 0x02043038u);  // 108.10, localizer
}

// A latitude of 2^31 would be 180 degrees, so 1 << 29 is 45. The word keeps the top 21 bits from
// bit 8, 262144 << 8 = 0x04000000. The channel's SDI 3 would add 0x300 and must not appear.
TEST(A429Words, PresentPositionUsesSdiBitsAsData) {
  A429Inputs in = navigating();
  in.lat = 1 << 29;   // 45 N
  in.lon = -(1 << 29);  // 45 W
  const A429Channel sdi3{A429PortKind::Arinc429, 3, rt::kCioNoHandle};
  EXPECT_EQ(A429EncodeWord(310, 0, sdi3, in), 0x60000000u | 0x04000000u | 0x13u);
  EXPECT_EQ(bnrData(A429EncodeWord(311, 0, sdi3, in), 8), -262144);
  // This flag wins although the GPS is still marked fresh and valid.
  in.gpsNoOutputFix = true;
  EXPECT_EQ(A429EncodeWord(310, 0, sdi3, in) & avionics::kSsmMask, avionics::kSsmNcd);
}

// The two sources hold different courses, so the data shows which one was used: 90 degrees from
// the guidance gives 2048, 45 degrees from the course input gives 1024.
TEST(A429Words, SelectedCourseSources) {
  A429Inputs in = navigating();
  in.magDesiredTrackTenths = 900;  // 90 degrees
  in.courseDeg = 45;
  in.courseValid = true;
  const A429Channel arinc{}, gama{A429PortKind::Gamanofp, 0, rt::kCioNoHandle},
      vorils{A429PortKind::Vorils, 0, rt::kCioNoHandle};
  EXPECT_EQ(bnrData(A429EncodeWord(100, 0, arinc, in), 16), 2048);
  EXPECT_EQ(A429EncodeWord(100, 0, gama, in) & 0x400u, 0x400u);  // from the guidance
  const uint32_t v = A429EncodeWord(100, 0, vorils, in);
  EXPECT_EQ(bnrData(v, 16), 1024);
  // Bit 10 marks a course from the guidance, so it stays clear on a Vorils port.
  EXPECT_EQ(v & 0x400u, 0u);
  // Stale guidance takes the course away, but an open GPS validity window brings it back to normal
  // with the guidance still stale.
  in.guidFresh = false;
  EXPECT_EQ(A429EncodeWord(100, 0, arinc, in) & avionics::kSsmMask, avionics::kSsmNcd);
  in.gpsValidWindowOpen = true;
  EXPECT_EQ(A429EncodeWord(100, 0, arinc, in) & avionics::kSsmMask, avionics::kSsmNormal);
}

}  // namespace
