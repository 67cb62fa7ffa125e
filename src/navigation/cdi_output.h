// The deviation record of the CDI/VDI output (common data items 3 and 25) and the word that drives
// the CDI/VDI indicator. The record is 30 bytes, little-endian:
//   0 i32 lateral deviation, thousandths of a NM     4 i32 lateral full scale, hundredths of a NM
//   8 i32 vertical deviation, hundredths of a metre  12 i32 vertical full scale (0: vertical flagged)
//   16 i8 lateral deflection percent                 17 i8 vertical deflection percent
//   18 flags (bits 2 and 3 TO/FROM, 5 vertical valid, 7 lateral valid, 4 and 6 copies of 5 and 7),
//   19..21 the rest of the flag word, 22 u32 and 26 u32 carried from the executive's CDI drive.
// The indicator word: bits 0-7 the vertical deflection byte, 8-15 the lateral byte (128 centre),
// bit 16 lateral valid, bit 20 vertical valid, bits 24-27 TO/FROM (2 TO, 1 FROM, 0 none).
#pragma once

#include <cstdint>

#include "runtime/altitude_data.h"

namespace nav {

struct CdiRecord : rt::ByteRecord<30> {
  enum : uint32_t {
    kLatDev = 0, kLatFullScale = 4, kVertDev = 8, kVertFullScale = 12, kLatPercent = 16, kVertPercent = 17,
    kFlags = 18, kAngular = 22, kRamping = 26,
  };
  int32_t i32(uint32_t at) const { return static_cast<int32_t>(u32(at)); }
  void setI32(uint32_t at, int32_t v) { setU32(at, static_cast<uint32_t>(v)); }
  int8_t i8(uint32_t at) const { return static_cast<int8_t>(b[at]); }
  void setI8(uint32_t at, int8_t v) { b[at] = static_cast<uint8_t>(v); }
  uint8_t flags() const { return b[kFlags]; }
};
static_assert(sizeof(CdiRecord) == 30);

// Flag bits of record byte 18.
constexpr uint8_t kCdiFlagFrom = 0x04, kCdiFlagTo = 0x08, kCdiFlagVertCopy = 0x10, kCdiFlagVertValid = 0x20,
                  kCdiFlagLatCopy = 0x40, kCdiFlagLatValid = 0x80;

// Both pointers centred, nothing valid: the word after start-up (bytes 80 80 00 00).
constexpr uint32_t kCdiWordCentred = 0x00008080;

// NavRadioData (item 2, 179 bytes): the fields read here.
struct NavRadioRecord : rt::ByteRecord<179> {
  enum : uint32_t {
    kLatDev = 0, kVertDev = 1, kFlags = 2, kValid = 6, kStationId = 10, kObs = 52, kBearingValid = 54,
    kBearing = 58, kActiveFreq = 112,
  };
};
// The radio flag word's bits. Its TO/FROM senses are those of the deviation record's flags (the
// word is copied into item 25 as it is): bit 3 draws the TO symbol, bit 2 the FROM symbol.
constexpr uint32_t kRadioBackCourse = 0x01, kRadioSenseB = 0x04, kRadioSenseA = 0x08, kRadioGlideSlope = 0x20,
                   kRadioDevValid = 0x80;


// A VOR frequency (Hz): 112 MHz and above, or an even 100-kHz digit; a localizer otherwise.
bool FreqIsVor(uint32_t hz);

// A stored trim (CDI_CAL, VDI_CAL) as a signed byte; values outside -8 .. 7 count as 0.
int CdiTrim(uint8_t stored);

// Deflection percent of a deviation against a full scale: deviation x scale / full scale,
// clamped to -100 .. 100 (0 when the full scale is 0).
int CdiPercent(int32_t deviation, int32_t fullScale, int scale);

// The deflection output of a record: writes the percent bytes (16, 17) of the record and returns
// the indicator word built from `word`. With `flagsFirst` (the start-up test) the flag bits are set
// before the deflections, so that a zero full scale leaves them clear; otherwise they follow the
// flags whatever the full scales.
uint32_t CdiDeflectionOutput(CdiRecord& record, uint32_t word, int cdiTrim, int vdiTrim, bool flagsFirst);

}  // namespace nav
