// The shared small routines: point offsets, sorting, BCD, bit reversal, the double helpers,
// special-character expansion, key classes, edit-character stepping, latitude/longitude texts.
#include "runtime/util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace rt {
namespace {

TEST(PolarOffset, PointsUpAtZeroAndTurnsClockwise) {
  // The offsets are looked up in this table, so it has to be filled first.
  SinCosTableInit();
  struct Case {
    int32_t angle;
    float x, y;
  } cases[] = {{0, 100, 90}, {900, 110, 100}, {1800, 100, 110}, {2700, 90, 100}, {3600, 100, 90},
               {-900, 90, 100}, {450, 107, 93}};
  // Angles are tenths of a degree and y grows downwards, so angle 0 gives y = 100 - 10 = 90.
  // Results are whole numbers: at 450 both parts are 7.07, giving 107.07 and 92.93, which round to
  // 107 and 93.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    const PointF32 p = PolarOffset(100, 100, 10, c.angle);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
  // At a quarter turn only the horizontal radius counts: 50 + 20 = 70.
  const PointF32 e = EllipseOffset(50, 50, 20, 10, 900);
  EXPECT_EQ(e.x, 70);
  EXPECT_EQ(e.y, 50);
}

TEST(PolarOffset, AnyAngleIsTakenModuloAFullTurn) {
  SinCosTableInit();
  // Far below -2700 and far above 3600, up to the ends of the range: same as the angle brought
  // into 0 .. 3599 (the table is never indexed outside).
  for (int32_t angle : {-2701, -3000, -3600, -7300, 7300, 36000 + 123, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(angle);
    // The remainder keeps the sign of the angle, so a full turn is added and the remainder taken
    // again: -2701 stays -2701, becomes 899 and remains 899.
    int32_t reduced = static_cast<int32_t>(((static_cast<int64_t>(angle) % 3600) + 3600) % 3600);
    const PointF32 a = PolarOffset(100, 100, 50, angle), b = PolarOffset(100, 100, 50, reduced);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
  }
}

struct Item {
  int key;
  // Not looked at by the comparison, so it reveals where equal keys ended up.
  char tag;
};

TEST(BubbleSort, SortsAndKeepsTheOrderOfEqualElements) {
  std::vector<Item> items{{3, 'a'}, {1, 'b'}, {3, 'c'}, {2, 'd'}, {1, 'e'}, {0, 'f'}, {3, 'g'}};
  BubbleSort(items.data(), items.size(), sizeof(Item), [](const void* a, const void* b) {
    return static_cast<const Item*>(a)->key - static_cast<const Item*>(b)->key;
  });
  std::string order;
  for (const Item& i : items) order += i.tag;
  // Key 0 is f, key 1 is b then e, key 2 is d, key 3 is a, c, g: within a key the tags keep their
  // input order.
  EXPECT_EQ(order, "fbedacg");

  // Nothing to compare for 0 or 1 element.
  static int calls = 0;
  auto counting = [](const void*, const void*) {
    ++calls;
    return 1;
  };
  BubbleSort(items.data(), 0, sizeof(Item), counting);
  BubbleSort(items.data(), 1, sizeof(Item), counting);
  EXPECT_EQ(calls, 0);
}

TEST(Bcd, AllTwoDigitValuesRoundTrip) {
  EXPECT_EQ(BinToBcd(59), 0x59);
  EXPECT_EQ(BcdToBin(0x59), 59);
  for (int v = 0; v <= 99; ++v) {
    const uint8_t bcd = BinToBcd(static_cast<uint8_t>(v));
    // Tens go in the high four bits and units in the low four: 59 gives 5 and 9, so 0x59.
    EXPECT_EQ(bcd, ((v / 10) << 4) | (v % 10));
    EXPECT_EQ(BcdToBin(bcd), v);
  }
}

TEST(ReverseBits, ReversesTheLowBits) {
  EXPECT_EQ(ReverseBits(0x01, 8), 0x80u);
  // 10110001 read backwards is 10001101, which is 0x8D.
  EXPECT_EQ(ReverseBits(0xB1, 8), 0x8Du);
  EXPECT_EQ(ReverseBits(0x0A, 8), 0x50u);      // a bus label
  EXPECT_EQ(ReverseBits(0xFF01, 8), 0x80u);    // bits above n are dropped
  EXPECT_EQ(ReverseBits(0x1, 1), 0x1u);
  EXPECT_EQ(ReverseBits(0x5, 0), 0x0u);
  EXPECT_EQ(ReverseBits(0x1, 32), 0x80000000u);
  // Widths above 32 are treated as 32.
  EXPECT_EQ(ReverseBits(0x1, 40), ReverseBits(0x1, 32));
  EXPECT_EQ(ReverseBits(0x12345678, 40), 0x1E6A2C48u);
}

TEST(DoubleHelpers, TiesGiveTheSecondArgument) {
  EXPECT_EQ(MinDouble(1.5, 2.5), 1.5);
  EXPECT_EQ(MaxDouble(1.5, 2.5), 2.5);
  // The two zeros compare equal, so only the sign bit tells which argument came back.
  EXPECT_TRUE(std::signbit(MinDouble(0.0, -0.0)));
  EXPECT_TRUE(std::signbit(MaxDouble(0.0, -0.0)));
  EXPECT_FALSE(std::signbit(MaxDouble(-0.0, 0.0)));
  EXPECT_EQ(AbsDouble(-2.5), 2.5);
  EXPECT_EQ(AbsDouble(3.0), 3.0);
  int a = 1, b = 2;
  EXPECT_EQ(SelectPtr(5, &a, &b), &a);
  EXPECT_EQ(SelectPtr(0, &a, &b), &b);
}

class ExpandSpecialCharsTest : public ::testing::Test {
 protected:
  // The reader is global, so one left in place would change the next test's expansion.
  void TearDown() override { setSpecialCharReader(nullptr); }
  static std::vector<int> entries;
  // Entry n reads as "<letter><digit>" with letter 'a' + n / 10 and digit '0' + n % 10.
  static int reader(int entry, uint8_t pair[2]) {
    entries.push_back(entry);
    pair[0] = static_cast<uint8_t>('a' + entry / 10);
    pair[1] = static_cast<uint8_t>('0' + entry % 10);
    return 1;
  }
};
std::vector<int> ExpandSpecialCharsTest::entries;

TEST_F(ExpandSpecialCharsTest, WithoutADatabaseTheTextPassesThrough) {
  const char source[] = {'A', 1, ' ', '[', static_cast<char>(254), static_cast<char>(255), 'Z', 0};
  // One byte may turn into two, so twice the source plus a terminator is always enough.
  char dest[2 * sizeof source + 1];
  std::memset(dest, 'x', sizeof dest);
  ExpandSpecialChars(source, dest);
  EXPECT_STREQ(dest, source);
  ExpandSpecialChars("", dest);
  EXPECT_STREQ(dest, "");
}

TEST_F(ExpandSpecialCharsTest, SpecialBytesBecomeTheirTableEntries) {
  setSpecialCharReader(reader);
  entries.clear();
  // 1 -> entry 0, 31 -> 30, 91 -> 31, 254 -> 194; 32..90 and 255 stay.
  const char source[] = {'K', 1, 31, ' ', 'Z', 91, static_cast<char>(254), static_cast<char>(255), 0};
  char dest[2 * sizeof source + 1];
  ExpandSpecialChars(source, dest);
  // Bytes 1 to 31 map to the byte less 1, and 91 to 254 to the byte less 60, so 254 asks for entry
  // 194.
  EXPECT_EQ(entries, (std::vector<int>{0, 30, 31, 194}));
  // Entry 194 reads as t4, since 'a' + 19 is t and 194 % 10 is 4. Entries 30 and 31 read as d0 and
  // d1 in the same way.
  const std::string expected = std::string("Ka0d0 Zd1t4") + static_cast<char>(255);
  EXPECT_EQ(std::string(dest), expected);
}

TEST_F(ExpandSpecialCharsTest, AnEntryThatCannotBeReadKeepsTheByte) {
  // A reader that returns 0 has delivered nothing, so its pair must not be used.
  setSpecialCharReader([](int, uint8_t*) { return 0; });
  char dest[8];
  ExpandSpecialChars("A\x05[", dest);
  EXPECT_STREQ(dest, "A\x05[");
}

TEST(KeyClassTest, FlagsExactlyTheModeKeyCodes) {
  std::vector<int> flagged;
  for (int code = 0; code < 256; ++code) {
    // Starts at neither 0 nor 1, so a code for which no flag is written fails the check below.
    uint32_t flag = 7;
    KeyClassTest(0, 0, code, &flag);
    ASSERT_TRUE(flag == 0 || flag == 1) << code;
    if (flag) flagged.push_back(code);
  }
  EXPECT_EQ(flagged, (std::vector<int>{71, 76, 77, 79, 80, 81, 82, 160, 161, 163, 164, 165, 166, 167, 168,
                                       169, 170, 171}));
}

TEST(CycleEditChar, StepsRoundLettersDigitsAndBlank) {
  char text[] = "XAX";
  std::string up, down;
  // 26 letters, 10 digits and the blank make 37 steps, which bring the character back to A.
  for (int i = 0; i < 37; ++i) {
    CycleEditChar(text, 0, 1);
    up += text[1];
  }
  EXPECT_EQ(up, "BCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 A");
  for (int i = 0; i < 37; ++i) {
    // The second argument picks the direction: 0 steps forward, 1 back. The first step back from A
    // gives the blank.
    CycleEditChar(text, 1, 1);
    down += text[1];
  }
  EXPECT_EQ(down, " 9876543210ZYXWVUTSRQPONMLKJIHGFEDCBA");
  EXPECT_STREQ(text, "XAX");  // only the one position changes
}

// A half turn is 2^31 units, so 45 degrees become 536870912. Plus 180 does not fit in an int32_t,
// but minus 180 is exactly INT32_MIN.
int32_t semicircles(double degrees) { return static_cast<int32_t>(std::llround(degrees * 2147483648.0 / 180.0)); }

TEST(LatLonText, DegreesAndRoundedMinutesWithTheCarry) {
  struct Case {
    double degrees;
    const char* lat;
    const char* lon;
  } cases[] = {
      {0.0, "00&00.00'N", "000&00.00'E"},
      {45.5, "45&30.00'N", "045&30.00'E"},
      {-45.5, "45&30.00'S", "045&30.00'W"},
      {45 + 59.999 / 60, "46&00.00'N", "046&00.00'E"},    // 59.999' rounds to the next degree
      {-(7 + 59.996 / 60), "08&00.00'S", "008&00.00'W"},
      {45 + 59.994 / 60, "45&59.99'N", "045&59.99'E"},
      {8 + 0.0051 / 60, "08&00.01'N", "008&00.01'E"},
      {90.0, "90&00.00'N", "090&00.00'E"},
      {10.99999, "11&00.00'N", "011&00.00'E"},
      {-0.5, "00&30.00'S", "000&30.00'W"},
      {179 + 59.999 / 60, nullptr, "180&00.00'E"},
  };
  char text[kLatLonTextSize];
  // The hemisphere follows the sign of the whole angle, not of the degrees: -0.5 has zero degrees
  // and still reads S and W.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    // The last case lies beyond the pole and has no latitude text.
    if (c.lat) {
      FormatLatText(semicircles(c.degrees), text);
      EXPECT_STREQ(text, c.lat);
    }
    FormatLonText(semicircles(c.degrees), text);
    EXPECT_STREQ(text, c.lon);
  }
  // The magnitude of this value does not fit in 32 bits, so simply negating it as an int32_t would
  // overflow.
  FormatLonText(INT32_MIN, text);
  EXPECT_STREQ(text, "180&00.00'W");
}

TEST(MapRange, NextStepOfTheLadder) {
  struct Case {
    double range, above;
  } cases[] = {{-1.0, 0.25}, {0.0, 0.25}, {0.1, 0.25}, {0.25, 0.5}, {0.74, 0.75}, {1.0, 2.0},   {2.0, 3.0},
               {5.0, 10.0},  {74.9, 75.0}, {200.0, 300.0}, {299.9, 300.0}, {300.0, 300.0}, {1e6, 300.0}};
  // The step is strictly above the range, so 0.25 gives 0.5. The ladder ends at 300, which is also
  // the answer for anything larger, and negative input gets the lowest step.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(MapRangeStepAbove(c.range), c.above) << c.range;
}

TEST(MapRange, TextInTheDisplayUnit) {
  struct Case {
    float range;
    int16_t unit;
    const char* text;
  } cases[] = {{0.5f, 0, "0.5nm"},   {2.0f, 1, "2sm"},   {0.75f, 2, "0.75km"}, {1.5f, 3, "1.50"},
               {0.25f, 0, "0.25nm"}, {300.0f, 0, "300nm"}, {550.0f, 2, "550km"}, {1.5f, -1, "1.50"},
               {0.0f, 0, "0nm"}};
  char text[kRangeTextSize];
  // Units 0, 1 and 2 add nm, sm and km and drop trailing zeros. Other units, here 3 and -1, get
  // two fixed decimals and no suffix.
  for (const Case& c : cases) {
    FormatRangeText(c.range, c.unit, text);
    EXPECT_STREQ(text, c.text) << c.range << " unit " << c.unit;
  }
  // Values no integer can hold still give a bounded text.
  FormatRangeText(3e38f, 0, text);
  EXPECT_LT(std::strlen(text), kRangeTextSize);
  FormatRangeText(std::nanf(""), 1, text);
  EXPECT_LT(std::strlen(text), kRangeTextSize);
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

TEST(SerialNumCompare, TheFirstDifferingByteDecides) {
  const uint8_t a[10] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};
  uint8_t b[10];
  std::memcpy(b, a, 10);
  // The result is 1 for equal numbers, 0 when the first is lower and 2 when it is higher.
  EXPECT_EQ(SerialNumCompare(a, b), 1);
  b[9] = '1';
  EXPECT_EQ(SerialNumCompare(a, b), 0);
  EXPECT_EQ(SerialNumCompare(b, a), 2);
  // As a signed byte 0xF0 would be negative and sort below '1'.
  b[0] = 0xF0;  // bytes compare unsigned, and the first difference wins
  EXPECT_EQ(SerialNumCompare(a, b), 0);
}

TEST(SaturatingCast, NotANumberIsZeroAndTheRangeHoldsItsLimits) {
  // A plain cast of these out-of-range values would be undefined in C++. Values that fit lose
  // their fraction towards zero, so -2.9 gives -2.
  EXPECT_EQ(SaturatingCast<int32_t>(std::nan("")), 0);
  EXPECT_EQ(SaturatingCast<int32_t>(1e300), INT32_MAX);
  EXPECT_EQ(SaturatingCast<int32_t>(-HUGE_VAL), INT32_MIN);
  EXPECT_EQ(SaturatingCast<uint16_t>(-3.5), 0);
  EXPECT_EQ(SaturatingCast<uint16_t>(70000.0), 65535);
  EXPECT_EQ(SaturatingCast<int32_t>(-2.9), -2);
}

}  // namespace
}  // namespace rt
