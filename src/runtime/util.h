// Small shared routines of the firmware: the sine/cosine table in tenths of a degree and the
// screen point offsets built on it, a stable bubble sort, BCD conversion, bit reversal for bus
// labels, double minimum/maximum/absolute value, a pointer selector, the expansion of special
// characters in database texts, the key-code class test of process input, the character
// stepping of text entry, and the latitude/longitude texts. (The drawing routines of the system
// pages are in graphics/system_pages.h.)
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace rt {

struct SinCos {
  float cos, sin;
};
constexpr int kSinCosEntries = 3600;
// One entry per tenth of a degree, 0.0 .. 359.9.
extern SinCos SinCosTable[kSinCosEntries];
void SinCosTableInit();

struct PointF32 {
  float x, y;
};
// The point `length` from (x, y) at `angle` tenths of a degree (0 up the screen, clockwise);
// whole numbers held in floats. Any angle is taken modulo a full turn.
PointF32 PolarOffset(float x, float y, float length, int32_t angle);
PointF32 EllipseOffset(float x, float y, float xLength, float yLength, int32_t angle);

// Sorts `count` elements of `size` bytes in place by adjacent swaps; elements that compare
// equal keep their order.
void BubbleSort(void* base, size_t count, size_t size, int (*compare)(const void* a, const void* b));

// (high nibble) * 10 + low nibble.
uint8_t BcdToBin(uint8_t bcd);
// value 0..99 as two BCD digits.
uint8_t BinToBcd(uint8_t value);
// The low n bits of value in reverse order (n above 32 counts as 32).
uint32_t ReverseBits(uint32_t value, uint32_t n);

// Ties give b for both.
double MinDouble(double a, double b);
double MaxDouble(double a, double b);
double AbsDouble(double a);

// A floating value as an integer type, truncated toward zero: NaN gives 0 and values beyond the
// type's range its nearest limit (a plain conversion of either is undefined).
template <class T>
T SaturatingCast(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// The whole tenths of a 32-bit value as its shortest decimal reading shows them, truncated
// (4.2f, held as 4.19999980926..., gives 42; 3999.9f gives 39999): the value is read as the
// decimal that the float stands for, not as the binary fraction widened to double. Negative
// values and NaN give 0; values of 100 000 000 or more give 1 000 000 000.
uint32_t FloatTenths(float value);

// Compares two 10-byte serial numbers byte by byte from the first (unsigned): the first byte
// that differs decides. 0 when a is the smaller, 1 when all ten are equal, 2 when a is greater.
int SerialNumCompare(const uint8_t* a, const uint8_t* b);

// p when flag is not 0, else q.
template <class T>
T* SelectPtr(int flag, T* p, T* q) {
  return flag != 0 ? p : q;
}

// Reads entry `entry` of the database's special-character table (two bytes) into pair; 1 when
// read, 0 when there is no database. Set by the composition root once the database is loaded.
using SpecialCharReader = int (*)(int entry, uint8_t pair[2]);
void setSpecialCharReader(SpecialCharReader reader);
SpecialCharReader installedSpecialCharReader();

// Copies a database text to dest, turning each byte 1..31 and 91..254 into the two bytes of its
// entry of the special-character table (byte - 1, resp. byte - 60); other bytes are copied. While
// no table can be read the text is copied unchanged. dest must hold 2 * strlen(source) + 1 bytes.
void ExpandSpecialChars(const char* source, char* dest);

// flag = 1 for the key codes that go to the mode keys' handling (71, 76, 77, 79..82, 160, 161,
// 163..171), else 0.
void KeyClassTest(int unused, int value, int keyCode, uint32_t* flag);

// Steps text[position] through A..Z, 0..9, blank and round again: up when down is 0, else down.
void CycleEditChar(char* text, int down, int position);

// Latitude (Semicircles) as "DD&MM.MM'N" / "S", longitude as "DDD&MM.MM'E" / "W" ('&' is the
// degree sign of the unit's fonts); minutes rounded to two decimals, 60.00 carried into the
// degrees. The buffer holds at least kLatLonTextSize bytes.
constexpr size_t kLatLonTextSize = 12;
void FormatLatText(int32_t latitude, char* buffer);
void FormatLonText(int32_t longitude, char* buffer);

// The map ranges of the range ladder, nautical miles: 0.25 .. 300.
constexpr int kMapRangeSteps = 19;
extern const float kMapRangeLadder[kMapRangeSteps];
// The first ladder step strictly above `range`; 300 for a range at or above the top step.
double MapRangeStepAbove(double range);
// A map range as text in the display unit: a whole number as "%d", 0.5 as "0.5", others with two
// decimals, followed by "nm" (unit 0), "sm" (1) or "km" (2); another unit adds nothing. The
// buffer holds at least kRangeTextSize bytes.
constexpr size_t kRangeTextSize = 24;
void FormatRangeText(float range, int16_t unit, char* buffer);

}  // namespace rt
