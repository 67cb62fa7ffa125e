// Grid altitude from section 31 and the field conversions.
#include "database/gridalt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "database/geodesy.h"

namespace db {

namespace {

// Looks up the minimum-altitude grid and converts between packed database values and display text.
// A grid lookup turns a position into a whole-degree cell and a 30-degree block, finds the block
// by binary search over the section's sorted keys and reads the cell's byte. The path query
// repeats that lookup at samples along and beside the route and keeps the highest value. Writing
// and reading position texts rely on the same fixed character offsets, so the two must change
// together. No state is kept between calls.
constexpr double kK = 11930464.711111112;  // Semicircles per degree
constexpr int64_t kUnitsPerDegree = 11930464;
constexpr double kHalfUnit = 5965232.355555556;
constexpr char kDegreeGlyph = 0x40;
constexpr int kMaxPathSteps = 5000;  // more than half the earth's circumference in 5 nm steps

// Whole degrees truncated toward zero, then 1 less for a negative value.
int cellOf(double degrees, int* truncated) {
  const int t = static_cast<int>(degrees);
  *truncated = t;
  return degrees < 0.0 ? t - 1 : t;
}

// The low four bits are a two's-complement number: 0x0A is 10 - 16 = -6, the block that starts at
// longitude -180.
int blockNumber(uint8_t b) {
  const int v = b & 0x0F;
  return (v & 0x08) ? v - 16 : v;
}

struct GridBlock {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
};

// Block i of the index (nullptr bytes when the index entry or the block head is not readable).
GridBlock readBlock(const uint8_t* index, uint32_t count, uint32_t i) {
  GridBlock block;
  const DbKey key = getU32(index + 4 * i);
  if (!dbBytes(key, kGridBlockHead)) return block;
  const uint8_t flags = dbBytes(key, kGridBlockHead)[1];
  uint64_t length = kGridFullBlock;
  // A short block carries no length, so the next key in the index marks its end. If that key is
  // not above this one, only the head is kept and the block has no cells. The last entry has no
  // successor and starts from the full length.
  if (!(flags & 0x10) && i + 1 < count) {
    const DbKey next = getU32(index + 4 * (i + 1));
    length = next > key ? next - key : kGridBlockHead;
  }
  length = std::clamp<uint64_t>(length, kGridBlockHead, kGridFullBlock);
  // The last bytes of the image end a block that runs past it.
  while (length > kGridBlockHead && !dbBytes(key, static_cast<uint32_t>(length))) --length;
  block.bytes = dbBytes(key, static_cast<uint32_t>(length));
  block.length = static_cast<uint32_t>(length);
  return block;
}

// Degrees as Semicircles; latitudes held to +-90, longitudes wrapped into 32 bits.
Semicircles latUnits(double deg) {
  return static_cast<Semicircles>(std::clamp(deg * kK, -1073741824.0, 1073741824.0));
}
Semicircles lonUnits(double deg) {
  if (!std::isfinite(deg)) return 0;
  // fmod keeps the product small enough for int64_t, and the cast through uint32_t does the wrap:
  // 190 degrees becomes 2266788295 units, which reads as -2028179001, or -170 degrees.
  return static_cast<Semicircles>(static_cast<uint32_t>(static_cast<int64_t>(std::fmod(deg, 360.0) * kK)));
}

uint16_t altitudeAt(double latDeg, double lonDeg, const DbSectionEntry& section) {
  uint16_t alt = kGridAltNone;
  GridAltAtPos(latUnits(latDeg), lonUnits(lonDeg), &alt, section);
  return alt;
}

// Reads an unsigned number at text; blanks before it are skipped, an underscore reads as 0.
int64_t fieldNumber(const char* text) {
  size_t i = 0;
  while (text[i] == ' ') ++i;
  int64_t v = 0;
  // Nine digits at most keep the value below 10^9. Any other character, such as the degree glyph,
  // the point or the NUL, ends the number earlier.
  for (int digits = 0; digits < 9; ++i, ++digits) {
    const char c = text[i];
    if (c == '_') {
      v *= 10;
    } else if (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
    } else {
      break;
    }
  }
  return v;
}

Semicircles textToUnits(const char* text, char negative) {
  const int64_t degrees = fieldNumber(text);
  const int64_t minutes = fieldNumber(text + 4);
  const int64_t hundredths = fieldNumber(text + 7);
  // The 3000 over 6000 adds half a unit, so the later truncation rounds. For 47 degrees 30.00
  // minutes the sum is 566697074.28, cut to 566697074 and then masked to 566696960.
  const double value = degrees * kK + minutes * kK / 60.0 + (hundredths * kK + 3000.0) / 6000.0;
  int64_t units = static_cast<int64_t>(std::min(value, 4.0e12));
  if (text[9] == negative) units = -units;
  // 180 degrees east wraps to -2^31, the same meridian as 180 degrees west.
  const uint32_t wrapped = static_cast<uint32_t>(units) & 0xFFFFFF00u;
  return static_cast<Semicircles>(wrapped);
}

// degrees, minutes, hundredths of |value| with the hundredths rounded.
void toDegMinHundredths(Semicircles value, int64_t* degrees, int64_t* minutes, int64_t* hundredths) {
  const int64_t v = std::llabs(static_cast<int64_t>(value));
  int64_t deg = v / kUnitsPerDegree;
  const int64_t r1 = v % kUnitsPerDegree;
  int64_t min = r1 * 60 / kUnitsPerDegree;
  const int64_t r2 = r1 * 60 % kUnitsPerDegree;
  int64_t hun = r2 * 100 / kUnitsPerDegree;
  const int64_t r3 = r2 * 100 % kUnitsPerDegree;
  // The remainder rounds the hundredths, and the carry must run up to the degrees or the text
  // could show 60 minutes. 566696960 splits into 47 degrees, 29 minutes, 99 hundredths and a
  // remainder of 11450464, which rounds up to 47 degrees 30.00 minutes.
  if (static_cast<double>(r3) >= kHalfUnit) {
    if (++hun == 100) {
      hun = 0;
      if (++min == 60) {
        min = 0;
        ++deg;
      }
    }
  }
  *degrees = deg;
  *minutes = min;
  *hundredths = hun;
}

// Fills from the right with leading zeros. Digits beyond width are dropped, and no NUL is written.
void putDigits(char* dst, int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    dst[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

void GridAltAtPos(Semicircles lat, Semicircles lon, uint16_t* pAlt, DbSectionEntry section) {
  *pAlt = kGridAltNone;
  const uint32_t count = section.length / 4;
  if (count == 0) return;  // no grid altitude section
  const uint8_t* index = dbBytes(section.key, count * 4);
  if (!index) return;

  int latTrunc = 0, lonTrunc = 0;
  const int latD = cellOf(lat * kDegPerSemicircle, &latTrunc);
  const double lonDeg = lon * kDegPerSemicircle;
  const int lonD = cellOf(lonDeg, &lonTrunc);
  // Division truncates toward zero, so negative longitudes need one block less: -100.5 gives -100
  // / 30 = -3, then -4, the block that starts at -120.
  const int block = lonTrunc / 30 - (lonDeg < 0.0 ? 1 : 0);

  // Finds the first block not below (latD, block). hi starts at the last entry, so lo always names
  // a real block, even for a position past the end of the index; the equality test below decides
  // whether it is the right one.
  uint32_t lo = 0, hi = count - 1;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const GridBlock b = readBlock(index, count, mid);
    if (!b.bytes) return;
    const int headLat = static_cast<int8_t>(b.bytes[0]);
    const int headBlock = blockNumber(b.bytes[1]);
    if (latD < headLat || (latD == headLat && block <= headBlock)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  const GridBlock b = readBlock(index, count, lo);
  if (!b.bytes) return;
  uint16_t result = 0;
  if (static_cast<int8_t>(b.bytes[0]) == latD && blockNumber(b.bytes[1]) == block) {
    // The block may begin some degrees into its 30. With block -4 and an offset of 5 the first
    // cell is -115, so lonD -101 reads cell 14.
    const int start = 30 * block + ((b.bytes[2] >> 3) & 0x1F);
    const int cells = static_cast<int>(b.length) - static_cast<int>(kGridBlockHead);
    if (cells <= 0 || lonD < start || lonD > start + cells - 1) {
      result = kGridAltUncovered;
    } else {
      result = b.bytes[kGridBlockHead + (lonD - start)];
    }
  }
  *pAlt = result == 0 ? kGridAltNone : result;
}

void GridAltMaxAlongPath(Semicircles lat1, Semicircles lon1, Semicircles lat2, Semicircles lon2, uint16_t* pMax,
                         DbSectionEntry section) {
  constexpr double kStep = 5.0;
  const double endLat = lat2 * kDegPerSemicircle, endLon = lon2 * kDegPerSemicircle;
  double pLat = lat1 * kDegPerSemicircle, pLon = lon1 * kDegPerSemicircle;
  // Only raises *pMax, so the caller must set it before the call. 255 is the largest value a cell
  // byte can hold and means no altitude; once reached it cannot be lowered, and the true result
  // ends the whole query.
  auto take = [&](double la, double lo) {
    *pMax = std::max(*pMax, altitudeAt(la, lo, section));
    return *pMax == kGridAltNone;
  };
  auto sides = [&](double la, double lo, double course) {
    double sLat = 0, sLon = 0;
    RadialPointDeg(la, lo, course - 90.0, kStep, &sLat, &sLon);
    if (take(sLat, sLon)) return true;
    RadialPointDeg(la, lo, course + 90.0, kStep, &sLat, &sLon);
    return take(sLat, sLon);
  };

  // The course of the side samples at the end: the last one computed, or (when the start already
  // shares the end's latitude or longitude) the course from the start to the end.
  double d = 0, c = 0;
  DistBrgDeg(pLat, pLon, endLat, endLon, &d, &c);
  bool first = true;
  // The step limit ends the walk even if it never comes within one step of the end point.
  for (int step = 0; step < kMaxPathSteps; ++step) {
    if (pLat == endLat || pLon == endLon) break;
    if (!first) {
      // d is the distance left from the current point, so the walk stops before it would
      // overshoot. On a 12 nm path it advances to 5 and 10 nm and stops with 2 nm left.
      if (d < kStep) break;
      RadialPointDeg(pLat, pLon, c, kStep, &pLat, &pLon);
    }
    // The course is computed again at each point, which keeps the walk aimed at the end and the
    // side samples square to the local track.
    DistBrgDeg(pLat, pLon, endLat, endLon, &d, &c);
    if (sides(pLat, pLon, c)) return;
    if (!first && take(pLat, pLon)) return;
    first = false;
  }
  if (sides(endLat, endLon, c)) return;
  take(pLat, pLon);
}

// The shift puts the top bit of the 24-bit value into the sign bit: 0xC00000 becomes -2^30, which
// is 90 degrees south.
void UnpkRecLatLon(const DbRecHeader& header, Semicircles* pLat, Semicircles* pLon) {
  *pLat = static_cast<Semicircles>(getU24(header.lat) << 8);
  *pLon = static_cast<Semicircles>(getU24(header.lon) << 8);
}

void UnpkLatLon6(const uint8_t* bytes, Semicircles* pLat, Semicircles* pLon) {
  *pLat = static_cast<Semicircles>(getU24(bytes) << 8);
  *pLon = static_cast<Semicircles>(getU24(bytes + 3) << 8);
}

void LatLonToText(Semicircles lat, Semicircles lon, char* latText, char* lonText) {
  int64_t deg = 0, min = 0, hun = 0;
  if (latText) {
    toDegMinHundredths(lat, &deg, &min, &hun);
    // The leading blank puts the degree glyph of a latitude at offset 3, as in a longitude, so
    // textToUnits can read both with the same offsets.
    latText[0] = ' ';
    putDigits(latText + 1, deg, 2);
    latText[3] = kDegreeGlyph;
    putDigits(latText + 4, min, 2);
    latText[6] = '.';
    putDigits(latText + 7, hun, 2);
    latText[9] = lat < 0 ? 'S' : 'N';
    latText[10] = 0;
  }
  if (lonText) {
    toDegMinHundredths(lon, &deg, &min, &hun);
    putDigits(lonText, deg, 3);
    lonText[3] = kDegreeGlyph;
    putDigits(lonText + 4, min, 2);
    lonText[6] = '.';
    putDigits(lonText + 7, hun, 2);
    lonText[9] = lon < 0 ? 'W' : 'E';
    lonText[10] = 0;
  }
}

// Each half is converted on its own; a null text or target skips that half and leaves its output
// as it was.
void LatLonTextToSemis(const char* latText, const char* lonText, Semicircles* pLat, Semicircles* pLon) {
  if (latText && pLat) *pLat = textToUnits(latText, 'S');
  if (lonText && pLon) *pLon = textToUnits(lonText, 'W');
}

int IdentCompare(const char* a, const char* b, int n) {
  auto rank = [](char ch) {
    const int c = static_cast<unsigned char>(ch);
    // '0' to '9' become 0x61 to 0x6A, above 'Z' at 0x5A. The binary search over the identifier
    // index relies on this order, so a change here must match the order of the stored lists.
    return (c >= '0' && c <= '9') ? c + 0x31 : c;
  };
  for (int i = 0; i < n; ++i) {
    const int ca = rank(a[i]), cb = rank(b[i]);
    if (ca != cb) return ca - cb;
    if (ca == 0) break;
  }
  return 0;
}

void IntToField(char* dst, int32_t value, int width, int zeroFill) {
  const bool negative = value < 0;
  const int64_t v = std::llabs(static_cast<int64_t>(value));
  int64_t power = 1000000000;
  size_t out = 0;
  bool started = false;
  for (int position = 9; position >= 0; --position, power /= 10) {
    const int digit = static_cast<int>(v / power % 10);
    if (!started && (digit != 0 || position == 0)) {
      started = true;
      if (negative) {
        // The sign replaces the last fill character, so the width holds: -42 in width 5 gives two
        // blanks and -42, or 00-42 with zeroFill. Without fill before it the sign takes a place of
        // its own, and the text grows beyond width.
        if (out > 0) {
          dst[out - 1] = '-';
        } else {
          dst[out++] = '-';
        }
      }
    }
    if (started) {
      dst[out++] = static_cast<char>('0' + digit);
    } else if (position < width) {
      dst[out++] = zeroFill ? '0' : ' ';
    }
  }
  dst[out] = 0;
}

void IdentFromLetterCodes(const uint8_t* codes, char* dst, int n) {
  for (int i = 0; i < n; ++i) dst[n - 1 - i] = static_cast<char>(codes[i] <= 26 ? codes[i] + 0x40 : codes[i]);
  dst[n] = 0;
}

// With months up to 12 and days up to 31 the numbers keep date order: 31 December 2023 gives
// 752959 and 1 January 2024 gives 752960. Differences are not day counts, since every month takes
// 31 numbers.
uint32_t DateToDayNumber(uint32_t year, uint32_t month, uint32_t day) { return year * 372 + month * 31 + day; }

}  // namespace db
