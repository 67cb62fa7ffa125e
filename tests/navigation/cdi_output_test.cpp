// The CDI/VDI indicator word from a deviation record: pointer bytes, trims, clamping, the valid and
// TO/FROM bits, and the order of the flag step in the normal cycle and the start-up test.
#include "navigation/cdi_output.h"

#include <gtest/gtest.h>

#include <climits>

namespace nav {
namespace {

CdiRecord record(int32_t latDev, int32_t latScale, int32_t vertDev, int32_t vertScale, uint8_t flags) {
  CdiRecord r{};
  r.setI32(CdiRecord::kLatDev, latDev);
  r.setI32(CdiRecord::kLatFullScale, latScale);
  r.setI32(CdiRecord::kVertDev, vertDev);
  r.setI32(CdiRecord::kVertFullScale, vertScale);
  r.b[CdiRecord::kFlags] = flags;
  return r;
}

uint32_t latByte(uint32_t word) { return word >> 8 & 0xFF; }
uint32_t vertByte(uint32_t word) { return word & 0xFF; }

TEST(CdiOutputWord, HalfScaleRightIsTheDocumentedWord) {
  CdiRecord r = record(500, 100, 0, 0, 0x88);
  const uint32_t word = CdiDeflectionOutput(r, kCdiWordCentred, 0, 0, false);
  EXPECT_EQ(word, 0x02014480u);  // bytes 80 44 01 02
  EXPECT_EQ(r.i8(CdiRecord::kLatPercent), 50);
}

// Lateral byte = 128 - 1.2 x percent (pointer moves left for a positive deviation), plus the trim;
// the values are worked out by hand.
TEST(CdiOutputWord, LateralPointerBytes) {
  struct Case {
    int32_t dev, scale;
    uint8_t storedTrim;
    uint32_t byte;
    int percent;
  } cases[] = {
      {500, 100, 0, 68, 50},         {-500, 100, 0, 188, -50},      {5000, 100, 0, 8, 100},
      {-5000, 100, 0, 248, -100},    {500, 100, 7, 75, 50},         {500, 100, static_cast<uint8_t>(-8), 60, 50},
      {500, 100, 8, 68, 50},         {500, 100, static_cast<uint8_t>(-9), 68, 50},
      {0, 0, 7, 128, 0},             {INT32_MAX, 1, 0, 8, 100},     {INT32_MIN, 1, 0, 248, -100},
      {-5000, 100, 7, 255, -100},    {333, 100, 0, 89, 33},
  };
  for (const Case& c : cases) {
    CdiRecord r = record(c.dev, c.scale, 0, 0, 0x80);
    const uint32_t word = CdiDeflectionOutput(r, kCdiWordCentred, CdiTrim(c.storedTrim), 0, false);
    EXPECT_EQ(latByte(word), c.byte) << c.dev << "/" << c.scale << " trim " << int(int8_t(c.storedTrim));
    EXPECT_EQ(r.i8(CdiRecord::kLatPercent), c.percent) << c.dev;
  }
}

// The vertical pointer is not negated: up for a positive deviation; percent = dev x 100 / scale.
TEST(CdiOutputWord, VerticalPointerBytesAndTrim) {
  CdiRecord r = record(0, 0, 50, 100, 0x20);
  uint32_t word = CdiDeflectionOutput(r, kCdiWordCentred, 0, CdiTrim(uint8_t(-3)), false);
  EXPECT_EQ(vertByte(word), 128u + 60u - 3u);
  EXPECT_EQ(r.i8(CdiRecord::kVertPercent), 50);
  EXPECT_NE(word & (1u << 20), 0u);
  r = record(0, 0, -400, 100, 0x20);
  word = CdiDeflectionOutput(r, kCdiWordCentred, 0, 0, false);
  EXPECT_EQ(vertByte(word), 8u);
  EXPECT_EQ(r.i8(CdiRecord::kVertPercent), -100);
}

TEST(CdiOutputWord, FlagsSetAndClearTheValidAndToFromBits) {
  struct Case {
    uint8_t flags;
    uint32_t bits;  // bits 16, 20 and 24-27
  } cases[] = {{0x88, 0x02010000}, {0x84, 0x01010000}, {0x8C, 0x02010000}, {0x20, 0x00100000}, {0x00, 0}};
  for (const Case& c : cases) {
    CdiRecord r = record(0, 100, 0, 100, c.flags);
    // Start from a word with every flag bit set: the step clears what the flags do not set.
    const uint32_t word = CdiDeflectionOutput(r, 0x0F118080, 0, 0, false);
    EXPECT_EQ(word & 0x0F110000u, c.bits) << int(c.flags);
  }
}

// With zero full scales the normal cycle still shows the flags; the start-up test leaves the
// vertical valid and TO/FROM bits clear.
TEST(CdiOutputWord, ZeroFullScalesInTheNormalCycleAndTheStartupTest) {
  CdiRecord normal = record(300, 0, 20, 0, 0xA8);
  const uint32_t n = CdiDeflectionOutput(normal, kCdiWordCentred, 5, 5, false);
  EXPECT_EQ(n, 0x02118080u);
  CdiRecord test = record(300, 0, 20, 0, 0xA8);
  const uint32_t t = CdiDeflectionOutput(test, kCdiWordCentred, 5, 5, true);
  EXPECT_EQ(t, 0x00018080u);
}

TEST(CdiOutputWord, VorAndLocalizerFrequencies) {
  struct Case {
    uint32_t hz;
    bool vor;
  } cases[] = {{108000000, true},  {108100000, false}, {108200000, true}, {110300000, false},
               {111950000, false}, {112000000, true},  {113100000, true}, {117950000, true}};
  for (const Case& c : cases) EXPECT_EQ(FreqIsVor(c.hz), c.vor) << c.hz;
}

}  // namespace
}  // namespace nav
