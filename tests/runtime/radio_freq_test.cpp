/*
 * Checks the two-byte form of a radio frequency in both directions and the inputs it refuses.
 * fromMHz and fromHz yield an empty result for a bad frequency, whereas fromBytes yields a code
 * whose valid() has to be asked.
 */
#include "runtime/radio_freq.h"

#include <gtest/gtest.h>

namespace {

using rt::RadioFreqCode;

TEST(RadioFreqCode, StoredBytesAndFrequencyAgree) {
  struct Case {
    int mhz, khz;
    uint8_t byte0, byte1;
  };
  // byte0 is 0x30 plus the kHz in steps of 25, byte1 is the MHz less 48. For 136.975 that is 0x30
  // + 39 = 0x57 and 136 - 48 = 88 = 0x58.
  const Case cases[] = {
      {118, 0, 0x30, 0x46},    // the first COM channel
      {136, 975, 0x57, 0x58},  // the last COM channel
      {108, 50, 0x32, 0x3C},
      {48, 0, 0x30, 0x00},     // lowest that two bytes hold
      {303, 975, 0x57, 0xFF},  // highest
  };
  for (const auto& c : cases) {
    auto code = RadioFreqCode::fromMHz(c.mhz, c.khz);
    ASSERT_TRUE(code) << c.mhz << "." << c.khz;
    EXPECT_EQ(code->byte0(), c.byte0) << c.mhz << "." << c.khz;
    EXPECT_EQ(code->byte1(), c.byte1) << c.mhz << "." << c.khz;
    const uint64_t hz = uint64_t(c.mhz) * 1000000 + uint64_t(c.khz) * 1000;
    EXPECT_EQ(RadioFreqCode::fromHz(hz), code);
    const auto back = RadioFreqCode::fromBytes(c.byte0, c.byte1);
    EXPECT_TRUE(back.valid());
    EXPECT_EQ(back.mhz(), c.mhz);
    EXPECT_EQ(back.khz(), c.khz);
    EXPECT_EQ(back.hz(), hz);
    uint8_t raw[2];
    back.toBytes(raw);
    EXPECT_EQ(RadioFreqCode::fromBytes(raw), back);
  }
}

TEST(RadioFreqCode, FrequenciesOffTheChannelsOrOutOfRangeAreRefused) {
  EXPECT_FALSE(RadioFreqCode::fromMHz(118, 10));    // not on a 25 kHz channel
  EXPECT_FALSE(RadioFreqCode::fromMHz(118, 1000));  // kHz beyond the megahertz
  EXPECT_FALSE(RadioFreqCode::fromMHz(118, -25));
  EXPECT_FALSE(RadioFreqCode::fromMHz(47, 975));
  EXPECT_FALSE(RadioFreqCode::fromMHz(304, 0));
  EXPECT_FALSE(RadioFreqCode::fromHz(118010000));
  // 500 Hz above a channel has to be refused, not rounded down to 118.000.
  EXPECT_FALSE(RadioFreqCode::fromHz(118000500));
  EXPECT_FALSE(RadioFreqCode::fromHz(304000000));
  EXPECT_FALSE(RadioFreqCode::fromHz(0));
}

TEST(RadioFreqCode, StoredBytesOutsideTheChannelsAreInvalid) {
  // Valid first bytes end at 0x30 and 0x57, so 0x2F and 0x58 are the nearest bad ones.
  for (uint8_t b0 : {uint8_t{0x00}, uint8_t{0x2F}, uint8_t{0x58}, uint8_t{0xFF}}) {
    const auto code = RadioFreqCode::fromBytes(b0, 0x46);
    EXPECT_FALSE(code.valid()) << int(b0);
    EXPECT_EQ(code.hz(), 0u) << int(b0);
    EXPECT_EQ(code.khz(), 0) << int(b0);
  }
  EXPECT_FALSE(RadioFreqCode().valid());
}

}  // namespace
