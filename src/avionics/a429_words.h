// ARINC 429 output words: one encoder per transmitted label. Each encoder rewrites the word slot
// of its label from the navigation, radio and time data that the output process refreshes every
// tick (A429Inputs), with the port's SDI and the word's validity (SSM), and the self-test value
// where the label has one. The words keep the label in bits 0-7 in bus order, the SDI in bits 8-9,
// BNR data as two's complement with the sign in bit 28 and the SSM in bits 29-30; the parity bit
// is left to the transmitter.
#pragma once

#include <cstdint>

#include "runtime/cio.h"

namespace avionics {

constexpr uint32_t kSsmMask = 0x60000000u;
constexpr uint32_t kSsmNormal = 0x60000000u;  // BNR valid (SSM 3)
constexpr uint32_t kSsmNcd = 0x20000000u;     // no computed data (SSM 1)

// Bits 0-7 of a word for a label given by its octal digits written as a decimal number (377 ->
// 0xFF, 310 -> 0x13): the octal value, bit-reversed over 8 bits. 0 for a number with a digit 8 or
// 9 or more than three digits.
uint32_t A429LabelBits(uint32_t octalDigits);

// The two's complement of `value` in bits lo..28 (the sign in bit 28).
uint32_t A429Bnr(int64_t value, int lo);
// value / step rounded half away from zero.
int64_t A429RoundAway(double value);

enum class A429PortKind : uint8_t { Arinc429, Gamanofp, Vorils };

// The transmit channel record of the port being served.
struct A429Channel {
  A429PortKind kind = A429PortKind::Arinc429;
  uint8_t sdi = 0;  // 0..3
  rt::CioHandle handle = rt::kCioNoHandle;
};

// What the encoders read, by meaning; the output process fills it from the common data items.
struct A429Inputs {
  // GPS (GpsData).
  bool gpsFresh = false, gpsValid = false;
  bool gpsNoOutputFix = false;  // the fix must not be output (fix quality 1)
  double groundSpeedKt = 0;
  uint32_t groundSpeedCms = 0;   // 0.01 m/s
  uint32_t trackTenths = 0;      // true track, tenths of a degree
  int32_t lat = 0, lon = 0;      // Semicircles
  uint32_t year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool raimAvailable = false, raimAlarm = false;
  uint32_t raimError = 0, raimLimit = 0;
  uint8_t fixMode = 0;  // 5, 6, 4 or other
  // Guidance (GuidanceData).
  bool guidFresh = false, guidValid = false, toWptValid = false, trackValid = false, xtkValid = false,
       vertValid = false, destValid = false, obsMode = false, modeFlagM = false;
  double distToGoNm = 0, timeToGoS = 0, distDestNm = 0, timeDestS = 0;
  double desiredTrackTenths = 0, magDesiredTrackTenths = 0, bearingTenths = 0;
  double xtkNm = 0, vertDevM = 0, rollDeg = 0, vertFsdM = 0;
  // NavData.
  bool navFresh = false, trueHdgValid = false, magHdgValid = false, windValid = false;
  double trueHdgDeg = 0, magHdgDeg = 0, windKt = 0, windDirDeg = 0;
  // AltitudeData.
  bool altFresh = false;
  uint32_t altSource = 0;
  double altFt = 0;
  // NavRadioData.
  bool radioFresh = false, courseValid = false, bearingValid = false;
  uint32_t freqHz = 0;
  bool freqIsVor = true;
  double courseDeg = 0;
  uint32_t radioStatus = 0;  // bit 1 localizer tuned, bit 5 glideslope, bits 7 up deviation valid
  int8_t locDevPct = 0, gsDevPct = 0;
  uint32_t radialTenths = 0;
  // CDI item.
  bool cdiFresh = false, approach1 = false, approach2 = false;
  uint8_t cdiMode = 0;
  double lateralFsdHundredths = 0;
  // Magnetic variation, whole degrees west positive, and how it was found (0 none, 2 model).
  int32_t magVarWestDeg = 0;
  uint32_t varLookup = 0;
  bool varLookupFailed = false;
  // Output process state.
  bool selfTest = false, gpsValidWindowOpen = false;
  uint32_t xtkTestFlag = 1, vertTestFlag = 1, testVertMode = 0;
  double testXtk = 0, testVert = 0;
  uint32_t guidanceDiscrete = 0, messageByte = 0;
  bool directToLeg = false, planLegIndexNonZero = false, planRefreshed = false;
};

// The new word of label `label` (octal digits as a decimal number) from `slot`, the label's word
// slot as it was last sent (its data bits are kept where an invalid word says nothing else).
// Labels without an encoder give the slot unchanged.
uint32_t A429EncodeWord(uint32_t label, uint32_t slot, const A429Channel& ch, const A429Inputs& in);

// Encodes into the slot and writes it to the channel's device as one word; the write's status.
rt::CioStatus A429SendWord(uint32_t label, uint32_t& slot, const A429Channel& ch, const A429Inputs& in);

}  // namespace avionics
