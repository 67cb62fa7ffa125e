/*
 * Gathers stateless helpers for screen geometry, sorting, number conversion, key handling and
 * display text. Two pieces of state are shared: the sine/cosine table and the installed
 * special-character reader. SinCosTableInit has to run before PolarOffset or EllipseOffset,
 * because the table is all zeros until then and both would return just the rounded centre. The
 * text formatters write into buffers the caller owns, bounded by the size constants of the header,
 * while ExpandSpecialChars relies on the caller for enough room.
 */
#include "runtime/util.h"

#include <charconv>
#include <system_error>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/key_values.h"

namespace rt {

SinCos SinCosTable[kSinCosEntries];

void SinCosTableInit() {
  for (int i = 0; i < kSinCosEntries; ++i) {
    const double a = i / 10.0 * 3.14159265358979323846 / 180.0;
    SinCosTable[i] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
  }
}

// With angle 0 the index is 2700 (270 degrees), where cos is about 0 and sin is -1, so the point
// lies yLength above y on a screen whose y grows downward.
PointF32 EllipseOffset(float x, float y, float xLength, float yLength, int32_t angle) {
  // Angle 0 points up the screen: a quarter turn back from the table's 0 (pointing right). The
  // sum is taken in 64 bits and brought into 0 .. 3599 whatever the sign and size of the angle.
  int64_t t = (static_cast<int64_t>(angle) + 2700) % kSinCosEntries;
  // The remainder keeps the sign of the dividend: angle -3000 gives -300, which becomes index
  // 3300.
  if (t < 0) t += kSinCosEntries;
  const SinCos& sc = SinCosTable[t];
  // Rounds to the nearest whole number with halves going up, also below zero: -2.5 + 10000.5 is
  // 9998, which gives -2.
  return {std::floor(x + xLength * sc.cos + 10000.5f) - 10000.0f,
          std::floor(y + yLength * sc.sin + 10000.5f) - 10000.0f};
}

PointF32 PolarOffset(float x, float y, float length, int32_t angle) {
  return EllipseOffset(x, y, length, length, angle);
}

void BubbleSort(void* base, size_t count, size_t size, int (*compare)(const void* a, const void* b)) {
  if (!base || !compare || count < 2 || size == 0) return;
  auto* bytes = static_cast<unsigned char*>(base);
  // Each pass carries the largest remaining element to position n - 1, so the next pass can stop
  // one earlier. Four elements take 3 + 2 + 1 comparisons, whatever their starting order.
  for (size_t n = count; n >= 1; --n) {
    for (size_t j = 2; j <= n; ++j) {
      unsigned char* a = bytes + (j - 2) * size;
      unsigned char* b = bytes + (j - 1) * size;
      if (compare(a, b) > 0) {
        // Swapping byte by byte needs no buffer of element size, but it bypasses copy operations,
        // so the elements must be plain data.
        for (size_t k = 0; k < size; ++k) {
          const unsigned char t = a[k];
          a[k] = b[k];
          b[k] = t;
        }
      }
    }
  }
}

uint32_t FloatTenths(float value) {
  // Written as a negated comparison so that NaN is caught here as well.
  if (!(value > 0.0f)) return 0;
  // The cap also catches infinity and keeps the digit sums below within 32 bits.
  if (value >= 1e8f) return 1000000000u;
  // The shortest fixed-point text that reads back as the same float: its digits are the decimal
  // value the float was made from.
  char text[48];
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return 0;
  uint32_t tenths = 0;
  const char* p = text;
  // For 4.2f the text is "4.2": the whole part gives 4, then 40, and the first decimal makes 42. A
  // text without a point, such as "7", ends the loop at r.ptr and gives 70.
  for (; p < r.ptr && *p != '.'; ++p) tenths = tenths * 10u + static_cast<uint32_t>(*p - '0');
  tenths *= 10u;
  if (p + 1 < r.ptr) tenths += static_cast<uint32_t>(p[1] - '0');
  return tenths;
}

uint8_t BcdToBin(uint8_t bcd) { return static_cast<uint8_t>((bcd >> 4) * 10 + (bcd & 0x0F)); }

uint8_t BinToBcd(uint8_t value) { return static_cast<uint8_t>((value / 10) * 16 + value % 10); }

// The lowest bit is taken first and ends up highest: value 3 with n = 4 gives 12. Bits of value
// above n are dropped.
uint32_t ReverseBits(uint32_t value, uint32_t n) {
  if (n > 32) n = 32;
  uint32_t out = 0;
  for (uint32_t i = 0; i < n; ++i) {
    out = (out << 1) | (value & 1u);
    value >>= 1;
  }
  return out;
}

double MinDouble(double a, double b) { return a < b ? a : b; }
double MaxDouble(double a, double b) { return a > b ? a : b; }
// Zero takes the second branch and comes back as -0.0, which still compares equal to 0.0.
double AbsDouble(double a) { return a > 0 ? a : -a; }

namespace {
std::atomic<SpecialCharReader> specialCharReader{nullptr};
}  // namespace

void setSpecialCharReader(SpecialCharReader reader) { specialCharReader.store(reader); }
SpecialCharReader installedSpecialCharReader() { return specialCharReader.load(); }

void ExpandSpecialChars(const char* source, char* dest) {
  if (!dest) return;
  char* out = dest;
  if (source) {
    // Loaded once, so a reader installed meanwhile cannot change the table halfway through a text.
    const SpecialCharReader reader = specialCharReader.load();
    for (const char* p = source; *p; ++p) {
      // Bytes from 128 up would be negative in a signed char and miss the range test below.
      const auto c = static_cast<unsigned char>(*p);
      // -1 marks a byte that is copied as it is. The two ranges join without a gap: 31 maps to
      // entry 30 and 91 to entry 31.
      int entry = -1;
      if (c < 32)
        entry = c - 1;
      else if (c >= 91 && c <= 254)
        entry = c - 60;
      uint8_t pair[2];
      if (entry >= 0 && reader && reader(entry, pair)) {
        *out++ = static_cast<char>(pair[0]);
        *out++ = static_cast<char>(pair[1]);
      } else {
        *out++ = static_cast<char>(c);
      }
    }
  }
  *out = '\0';
}

void KeyClassTest(int, int, int keyCode, uint32_t* flag) {
  if (!flag) return;
  switch (keyCode) {
    case KEY_XPDR: case KEY_COM: case KEY_VOR: case KEY_DTO: case KEY_NRST: case KEY_INFO: case KEY_MAP:
    case KEY_MSG: case KEY_PROC:
      *flag = 1;
      return;
    default:
      *flag = (keyCode >= KEY_FPL && keyCode <= KEY_TFC) ? 1 : 0;
  }
}

// The position is not compared with the text's length, so the caller must keep it inside the
// string.
void CycleEditChar(char* text, int down, int position) {
  if (!text || position < 0) return;
  char& c = text[position];
  if (down == 0) {
    if (c == 'Z')
      c = '0';
    else if (c == '9')
      c = ' ';
    else if (c == ' ')
      c = 'A';
    else
      ++c;
  } else {
    if (c == 'A')
      c = ' ';
    else if (c == ' ')
      c = '9';
    else if (c == '0')
      c = 'Z';
    else
      --c;
  }
}

namespace {

// Degrees and hundredths of a minute of |angle| (Semicircles), rounded to the hundredth, so a
// value that rounds to 60.00' is the next whole degree.
void degreesMinutes(int32_t angle, int* degrees, int* hundredths) {
  // Widening to double before taking the absolute value lets the most negative angle, which has no
  // positive int32_t counterpart, come out as 180 degrees.
  const double deg = std::fabs(static_cast<double>(angle) * (180.0 / 2147483648.0));
  // One degree is 6000 hundredths of a minute: 45.5 degrees gives 273000, which splits into 45 and
  // 3000, shown as 30.00.
  const long long total = std::llround(deg * 6000.0);
  *degrees = static_cast<int>(total / 6000);
  *hundredths = static_cast<int>(total % 6000);
}

void formatAngle(int32_t angle, char* buffer, int degreeDigits, char positive, char negative) {
  if (!buffer) return;
  int degrees = 0, hundredths = 0;
  degreesMinutes(angle, &degrees, &hundredths);
  char text[32];
  // The letter follows the sign of the unrounded angle, so a tiny negative latitude reads
  // 00&00.00'S.
  std::snprintf(text, sizeof text, "%0*d&%02d.%02d'%c", degreeDigits, degrees, hundredths / 100, hundredths % 100,
                angle < 0 ? negative : positive);
  size_t n = std::strlen(text);  // at most "180&00.00'E"
  if (n > kLatLonTextSize - 1) n = kLatLonTextSize - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

}  // namespace

void FormatLatText(int32_t latitude, char* buffer) { formatAngle(latitude, buffer, 2, 'N', 'S'); }

void FormatLonText(int32_t longitude, char* buffer) { formatAngle(longitude, buffer, 3, 'E', 'W'); }

// The steps must stay in ascending order, since MapRangeStepAbove returns the first one that is
// greater.
const float kMapRangeLadder[kMapRangeSteps] = {0.25f, 0.5f, 0.75f, 1.0f,  2.0f,  3.0f,   4.0f,   5.0f,   10.0f, 15.0f,
                                               20.0f, 30.0f, 40.0f, 50.0f, 75.0f, 100.0f, 150.0f, 200.0f, 300.0f};

double MapRangeStepAbove(double range) {
  for (float step : kMapRangeLadder)
    if (static_cast<double>(step) > range) return step;
  return kMapRangeLadder[kMapRangeSteps - 1];
}

void FormatRangeText(float range, int16_t unit, char* buffer) {
  if (!buffer) return;
  const double r = range;
  char number[kRangeTextSize];
  // The 1e9 limit keeps the cast to int in range.
  if (std::isfinite(r) && r == std::trunc(r) && std::fabs(r) < 1e9)
    std::snprintf(number, sizeof number, "%d", static_cast<int>(r));
  else if (r == 0.5)
    std::snprintf(number, sizeof number, "%1.1f", r);
  else
    std::snprintf(number, sizeof number, "%1.2f", r);
  const char* suffix = unit == 0 ? "nm" : unit == 1 ? "sm" : unit == 2 ? "km" : "";
  // Cutting the number to 21 characters leaves room for the two-letter unit and the terminator.
  std::snprintf(buffer, kRangeTextSize, "%.*s%s", static_cast<int>(kRangeTextSize - 3), number, suffix);
}

// The result does not follow the usual comparison convention: 0 means smaller, not equal, so it
// cannot serve as a BubbleSort compare function.
int SerialNumCompare(const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < 10; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? 0 : 2;
  return 1;
}

}  // namespace rt
