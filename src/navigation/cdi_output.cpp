/*
 * Converts a deviation record into the indicator word: each deviation becomes a clamped percent,
 * is stored back in the record and is then scaled to a trimmed pointer byte. Validity and TO/FROM
 * bits come from the record's flags, before or after the pointers as the caller chooses.
 */
#include "navigation/cdi_output.h"

#include <algorithm>

namespace nav {

namespace {

constexpr uint32_t kLatValidBit = 1u << 16, kVertValidBit = 1u << 20, kToFromBits = 0x0Fu << 24;

// A pointer byte for a percent: 120 counts each way of the centre, plus the trim, modulo 256.
uint32_t pointerByte(int percent, int trim) {
  // 100 percent gives 248 and -100 gives 8, so the trims CdiTrim lets through (-8 to 7) just stay
  // within 0 to 255.
  const int raw = percent * 240 / 200 + 128;
  return static_cast<uint32_t>(((raw + trim) % 256 + 256) % 256);
}

uint32_t lateral(CdiRecord& r, uint32_t word, int trim) {
  const int32_t fullScale = r.i32(CdiRecord::kLatFullScale);
  uint32_t byte = 128;
  // Without a full scale the pointer is centred untrimmed and the stored percent keeps its old
  // value.
  if (fullScale == 0) {
    word &= ~kToFromBits;
  } else {
    const int p = CdiPercent(r.i32(CdiRecord::kLatDev), fullScale, 10);
    r.setI8(CdiRecord::kLatPercent, static_cast<int8_t>(p));
    // The lateral pointer runs against the sign of the deviation: 500 on a full scale of 100 is 50
    // percent and gives byte 68.
    byte = pointerByte(-p, trim);
  }
  return (word & ~0xFF00u) | byte << 8;
}

uint32_t vertical(CdiRecord& r, uint32_t word, int trim) {
  const int32_t fullScale = r.i32(CdiRecord::kVertFullScale);
  uint32_t byte = 128;
  if (fullScale == 0) {
    word &= ~kVertValidBit;
  } else {
    const int p = CdiPercent(r.i32(CdiRecord::kVertDev), fullScale, 100);
    r.setI8(CdiRecord::kVertPercent, static_cast<int8_t>(p));
    byte = pointerByte(p, trim);
  }
  return (word & ~0xFFu) | byte;
}

uint32_t flagBits(const CdiRecord& r, uint32_t word) {
  const uint8_t f = r.flags();
  word &= ~(kLatValidBit | kVertValidBit | kToFromBits);
  if (f & kCdiFlagLatValid) word |= kLatValidBit;
  if (f & kCdiFlagVertValid) word |= kVertValidBit;
  // TO wins if both flags are set.
  const uint32_t toFrom = (f & kCdiFlagTo) ? 2 : (f & kCdiFlagFrom) ? 1 : 0;
  return word | toFrom << 24;
}

}  // namespace

// 110.30 MHz has the odd digit 3, a localizer; 110.20 is a VOR.
bool FreqIsVor(uint32_t hz) { return hz >= 112000000u || (hz / 100000u) % 2u == 0; }

int CdiTrim(uint8_t stored) {
  const int v = static_cast<int8_t>(stored);
  return v >= -8 && v <= 7 ? v : 0;
}

int CdiPercent(int32_t deviation, int32_t fullScale, int scale) {
  if (fullScale == 0) return 0;
  // In 64 bits: a deviation of any size is clamped, never wrapped.
  const int64_t p = static_cast<int64_t>(deviation) * scale / fullScale;
  return static_cast<int>(std::clamp<int64_t>(p, -100, 100));
}

uint32_t CdiDeflectionOutput(CdiRecord& r, uint32_t word, int cdiTrim, int vdiTrim, bool flagsFirst) {
  if (flagsFirst) word = flagBits(r, word);
  word = lateral(r, word, cdiTrim);
  word = vertical(r, word, vdiTrim);
  if (!flagsFirst) word = flagBits(r, word);
  return word;
}

}  // namespace nav
