/*
 * Turns a set of navigation, radio and GPS inputs into 32-bit ARINC 429 words and writes them to a
 * channel. A429SendWord hands the label and the caller's slot to A429EncodeWord, which puts label
 * and SDI in a head and lets the label's case add data and SSM. When the inputs of a word are
 * missing or stale, most cases return the slot's previous data marked as no computed data. The
 * slot is therefore the only state carried from one send to the next, and it belongs to the
 * caller. Bit positions count from 0, so BNR data ends with its sign in bit 28.
 */
#include "avionics/a429_words.h"

#include <algorithm>

#include "runtime/sdl.h"
#include "runtime/util.h"

namespace avionics {

namespace {

constexpr uint32_t kSdiMask = 0x300u;
constexpr uint32_t kBcdNcd = 0x20000000u;  // BCD / discrete "not valid" (SSM 1)

// The mask drops bits of the value that do not fit, so an oversized digit cannot spill into the
// neighbouring field.
uint32_t field(uint32_t value, int lo, int bits) { return (value & ((1u << bits) - 1u)) << lo; }

// The slot with its data kept and the SSM set to no computed data.
uint32_t ncd(uint32_t slot, uint32_t head) { return (slot & ~(kSsmMask | kSdiMask | 0xFFu)) | head | kSsmNcd; }

// Scales that round by adding one half and truncating.
int64_t roundUp(double v) { return static_cast<int64_t>(v + 0.5); }

// Holds references only, so it must not outlive the A429EncodeWord call that builds it.
struct Ctx {
  const A429Inputs& in;
  const A429Channel& ch;
  uint32_t head;  // label and SDI
  bool gpsUsable() const { return in.gpsFresh && in.gpsValid && !in.gpsNoOutputFix; }
  bool guidValid() const { return in.guidFresh && in.guidValid; }
  // Does not look at gpsFresh; the status words test freshness separately, for their SSM.
  bool integrityGood() const {
    return in.gpsValid && !in.gpsNoOutputFix && in.raimAvailable && in.raimError <= in.raimLimit && !in.raimAlarm;
  }
  bool locTuned() const { return (in.radioStatus & 0x2u) != 0; }
};

// BCD distance in tenths of a mile, one digit per field: 123.4 nm gives 1234, so 0, 1, 2, 3, 4 go
// to bits 26, 22, 18, 14 and 10. The top field has only three bits.
uint32_t distToGo001(const Ctx& c, uint32_t slot) {
  const A429Inputs& in = c.in;
  // The distance is the guidance's 32-bit value: its tenths are read from that value's decimal
  // form (4.2 nm is 4.1999998 as a float and must not give 4.1).
  const uint32_t tenths = rt::FloatTenths(static_cast<float>(in.distToGoNm));
  // The ceiling is tested before validity, so an out-of-range distance sends 3999.9 as not valid
  // even when the guidance is stale, instead of the slot's old data.
  if (tenths >= 39999)
    return c.head | field(3, 26, 3) | field(9, 22, 4) | field(9, 18, 4) | field(9, 14, 4) | field(9, 10, 4) | kBcdNcd;
  if (!(in.gpsFresh && in.gpsValid && c.guidValid() && in.toWptValid)) return ncd(slot, c.head);
  return c.head | field(tenths / 10000 % 10, 26, 3) | field(tenths / 1000 % 10, 22, 4) |
         field(tenths / 100 % 10, 18, 4) | field(tenths / 10 % 10, 14, 4) | field(tenths % 10, 10, 4);
}

uint32_t timeToGo002(const Ctx& c, uint32_t slot) {
  const A429Inputs& in = c.in;
  // Whole seconds: tenths of a minute are seconds / 6, exactly.
  const uint64_t seconds = in.timeToGoS > 0 ? rt::SaturatingCast<uint64_t>(in.timeToGoS) : 0;
  // The limit keeps the narrowing to 32 bits from wrapping a huge time into a small, plausible
  // one. 754 s gives 125, which is sent as 12.5 minutes.
  const uint32_t tenths = static_cast<uint32_t>(std::min<uint64_t>(seconds / 6, 1000000u));
  if (tenths >= 3999)
    return c.head | field(3, 26, 3) | field(9, 22, 4) | field(9, 18, 4) | field(9, 14, 4) | kBcdNcd;
  // Below 5 kt the time is withheld; the ceiling of 399.9 minutes above is sent whatever the
  // speed.
  if (!(in.gpsFresh && in.gpsValid && in.groundSpeedKt >= 5 && c.guidValid() && in.toWptValid))
    return ncd(slot, c.head);
  return c.head | field(tenths / 1000 % 10, 26, 3) | field(tenths / 100 % 10, 22, 4) |
         field(tenths / 10 % 10, 18, 4) | field(tenths % 10, 14, 4);
}

// The Vorils kind takes its course from the radio inputs. The other kinds use the guidance track,
// or the selected course in OBS mode, and send empty data when the guidance is stale. The slot is
// not used, so old data is never repeated here.
uint32_t selectedCourse100(const Ctx& c) {
  const A429Inputs& in = c.in;
  const bool gamaVorils = c.ch.kind != A429PortKind::Arinc429;
  uint32_t w = c.head;
  bool fromGuidance = false;
  if (c.ch.kind != A429PortKind::Vorils && !in.guidFresh) {
    w |= kSsmNcd;
  } else if (c.ch.kind != A429PortKind::Vorils && !in.obsMode) {
    fromGuidance = true;
    // 180 degrees is 4096 steps and the 13-bit field wraps: 270.0 degrees gives 6144, which a
    // receiver reads as -2048, or -90 degrees.
    w |= A429Bnr(roundUp(in.magDesiredTrackTenths / 1800.0 * 4096.0), 16);
    w |= (in.guidValid && in.trackValid) ? kSsmNormal : kSsmNcd;
  } else {
    w |= A429Bnr(roundUp(in.courseDeg / 180.0 * 4096.0), 16);
    w |= (in.radioFresh && in.courseValid) ? kSsmNormal : kSsmNcd;
  }
  const bool forced = in.selfTest || (c.ch.kind != A429PortKind::Vorils && in.gpsValidWindowOpen);
  // Only the SSM is replaced. The data stays as chosen above, so with stale guidance a forced word
  // carries zero data marked normal.
  if (forced) w = (w & ~kSsmMask) | kSsmNormal;
  if (gamaVorils && (fromGuidance || forced)) w |= 1u << 10;
  return w;
}

// The sign is reversed on the way out: a positive xtkNm gives a negative code. 1.5 nm gives -384
// in the coarse form and -3072 in the fine one.
uint32_t crossTrack116(const Ctx& c, uint32_t slot) {
  const A429Inputs& in = c.in;
  const bool fine = c.ch.kind == A429PortKind::Gamanofp;  // 1/2048 nm in bits 10-28, else 1/256 nm in 13-28
  const int lo = fine ? 10 : 13;
  const double full = fine ? 262144.0 : 32768.0;
  if (in.selfTest) {
    if (in.xtkTestFlag != 0) return ncd(slot, c.head);
    return c.head | A429Bnr(A429RoundAway(-(in.testXtk / 1.28e7 * full)), lo) | kSsmNormal;
  }
  if (!(c.guidValid() && in.xtkValid)) return ncd(slot, c.head);
  const int64_t half = static_cast<int64_t>(full);  // 128 nm full scale: codes -full .. full - 1
  int64_t code;
  if (in.xtkNm >= 128.0) code = -half;             // only the sign bit
  else if (in.xtkNm <= -128.0) code = half - 1;    // the most positive code
  else code = A429RoundAway(-in.xtkNm / 128.0 * full);
  // Rounding can still reach the limit: -127.999 nm in the coarse form is 32767.74, rounds to
  // 32768 and would wrap to the most negative code without this clamp.
  if (code > half - 1) code = half - 1;
  if (code < -half) code = -half;
  return c.head | A429Bnr(code, lo) | kSsmNormal;
}

uint32_t verticalDev117(const Ctx& c, uint32_t slot) {
  const A429Inputs& in = c.in;
  if (in.selfTest) {
    if (in.vertTestFlag != 0) return ncd(slot, c.head);
    return c.head | A429Bnr(roundUp(in.testVert * 150.0 / 100.0), 14) | kSsmNormal;
  }
  if (!(c.guidValid() && in.vertValid && in.gpsFresh && in.gpsValid)) return ncd(slot, c.head);
  // Metres become whole feet, so 30.48 m is sent as 100.
  const int64_t ft = A429RoundAway(in.vertDevM / 0.3048);
  uint32_t w = c.head | kSsmNormal;
  // Beyond the 15-bit range the code is held at the end stop, 16383 upwards or the lone sign bit
  // (-16384) downwards, because A429Bnr would wrap it to the opposite sign.
  if (ft >= 16383) w |= field(0x3FFF, 14, 14);
  else if (ft < -16383) w |= 1u << 28;
  else w |= A429Bnr(ft, 14);
  if (ft > 1000 || ft < -1000) w |= 1u << 10;
  return w;
}

// The tens digits get only the bits they need: two for the day and one for the month. Day 25 puts
// 2 at bit 27 and 5 at bit 23. Only freshness is required, not a valid fix.
uint32_t bcdDate260(const Ctx& c, uint32_t slot) {
  const A429Inputs& in = c.in;
  if (!in.gpsFresh) return ncd(slot, c.head);
  const uint32_t y = in.year % 100;
  return c.head | field(in.day / 10, 27, 2) | field(in.day % 10, 23, 4) | field(in.month / 10, 22, 1) |
         field(in.month % 10, 18, 4) | field(y / 10, 14, 4) | field(y % 10, 10, 4);
}

uint32_t bcdUtc125(const Ctx& c, uint32_t slot) {
  const A429Inputs& in = c.in;
  if (!in.gpsFresh) return ncd(slot, c.head);
  // Seconds are sent as truncated tenths of a minute: 45 s gives 7 and 59 s gives 9, so the digit
  // never needs a carry into the minutes.
  return c.head | field(in.hour / 10, 26, 3) | field(in.hour % 10, 22, 4) | field(in.minute / 10, 18, 4) |
         field(in.minute % 10, 14, 4) | field(in.second * 10 / 60, 10, 4);
}

uint32_t navFreq034(const Ctx& c, uint32_t slot) {
  const A429Inputs& in = c.in;
  if (in.selfTest)
    return c.head | field(0, 26, 3) | field(8, 22, 4) | field(1, 18, 4) | field(0, 14, 4) | (1u << 12) | (1u << 13);
  if (!in.radioFresh) return ncd(slot, c.head);
  // The hundreds of MHz are dropped: 11030 is sent as the digits 1, 0, 3, 0.
  const uint32_t khz10 = in.freqHz / 10000;  // hundredths of a MHz (110.30 -> 11030)
  uint32_t w = c.head | field(khz10 / 1000 % 10, 26, 3) | field(khz10 / 100 % 10, 22, 4) |
               field(khz10 / 10 % 10, 18, 4) | field(khz10 % 10, 14, 4) | (1u << 12);
  if (!in.freqIsVor) w |= 1u << 13;
  return w;
}

uint32_t navFreq035(const Ctx& c, uint32_t slot) {
  const A429Inputs& in = c.in;
  if (!in.radioFresh) return ncd(slot, c.head);
  const uint32_t khz10 = in.freqHz / 10000;
  // The hundredths digit is reduced to one bit, the parity of the number of 50 kHz steps: 110.30
  // MHz is 2206 steps and gives 0, 110.35 MHz is 2207 and gives 1.
  uint32_t w = c.head | field(khz10 / 1000 % 10, 26, 3) | field(khz10 / 100 % 10, 22, 4) |
               field(khz10 / 10 % 10, 18, 4) | field(in.freqHz / 50000, 17, 1) | field(1, 10, 3) | (1u << 15) |
               (1u << 16);
  if (!in.freqIsVor) w |= 1u << 13;
  return w;
}

uint32_t gpsStatus261(const Ctx& c) {
  const A429Inputs& in = c.in;
  // The flags and mode below are filled in from the current inputs even when the SSM says no
  // computed data.
  uint32_t w = c.head | ((in.cdiFresh && in.gpsFresh) ? kSsmNormal : kSsmNcd);
  if (in.approach1) w |= 1u << 20;
  if (in.approach2) w |= (1u << 21) | (1u << 22);
  if (!c.integrityGood()) w |= 1u << 23;
  const uint32_t mode = in.fixMode == 5 ? 0 : in.fixMode == 6 ? 1 : in.fixMode == 4 ? 4 : 2;
  return w | field(mode, 24, 3);
}

uint32_t navStatus275(const Ctx& c) {
  const A429Inputs& in = c.in;
  if (in.selfTest) {
    uint32_t w = c.head | kSsmNormal;
    if (in.xtkTestFlag == 0) w |= 1u << 28;
    if (in.testVertMode == 0) w |= 1u << 22;
    else if (in.testVertMode == 1) w |= 1u << 23;
    return w;
  }
  // All five conditions decide only the SSM; the discrete bits are set from the inputs either way.
  const bool ok = in.gpsFresh && in.cdiFresh && in.guidFresh && in.varLookup != 0 && in.planRefreshed;
  uint32_t w = c.head | (ok ? kSsmNormal : kSsmNcd);
  if (in.guidanceDiscrete == 2) w |= 1u << 10;
  if (in.gpsNoOutputFix) w |= 1u << 11;
  if (in.directToLeg) w |= 1u << 12;
  if (in.approach2) w |= (1u << 15) | (1u << 20) | (1u << 13);
  if (!c.integrityGood()) w |= 1u << 21;
  // Exactly one of bits 22 and 23 is set outside the self-test. In the self-test both stay clear
  // when testVertMode is neither 0 nor 1.
  w |= in.modeFlagM ? (1u << 22) : (1u << 23);
  if (in.planLegIndexNonZero) w |= 1u << 24;
  if (in.messageByte == 2) w |= 1u << 26;
  if (in.varLookupFailed) w |= 1u << 27;
  if (in.cdiMode & 0x80u) w |= 1u << 28;
  return w;
}

// A BNR word: the data when `valid`, else the slot's data with no computed data.
uint32_t bnr(const Ctx& c, uint32_t slot, bool valid, int64_t code, int lo) {
  // The caller has already computed the code when validity is tested here, so a code made from
  // stale inputs is simply discarded.
  return valid ? (c.head | A429Bnr(code, lo) | kSsmNormal) : ncd(slot, c.head);
}

}  // namespace

// Takes the label as written, with its octal digits in a decimal number: 310 becomes 3 x 64 + 1 x
// 8 = 200 (0xC8), reversed to 0x13. The reversal is needed because ARINC 429 sends the label's
// most significant bit first. A digit 8 or 9, or a fourth digit, gives 0.
uint32_t A429LabelBits(uint32_t octalDigits) {
  uint32_t value = 0, scale = 1;
  for (int i = 0; i < 3; ++i, octalDigits /= 10, scale *= 8) {
    const uint32_t d = octalDigits % 10;
    if (d > 7) return 0;
    value += d * scale;
  }
  if (octalDigits != 0) return 0;
  return rt::ReverseBits(value, 8);
}

// Keeps the low 29 - lo bits in two's complement and does not saturate: with lo 16, -1 gives
// 0x1FFF0000 and 4096 becomes the sign bit alone. Angles rely on this wrap; linear values need a
// limit first.
uint32_t A429Bnr(int64_t value, int lo) {
  return (static_cast<uint32_t>(value) & ((1u << (29 - lo)) - 1u)) << lo;
}

// Treats both signs alike, 2.5 to 3 and -2.5 to -3, so equal deviations to either side get codes
// of equal size.
int64_t A429RoundAway(double value) {
  return static_cast<int64_t>(value < 0 ? value - 0.5 : value + 0.5);
}

uint32_t A429EncodeWord(uint32_t label, uint32_t slot, const A429Channel& ch, const A429Inputs& in) {
  const bool positionWord = label == 310 || label == 311;
  // The position words carry no SDI because their 21 data bits start at bit 8 and use its place.
  const uint32_t head = A429LabelBits(label) | (positionWord ? 0u : field(ch.sdi, 8, 2));
  const Ctx c{in, ch, head};
  const bool gpsOk = in.gpsFresh && in.gpsValid;
  switch (label) {
    case 1: return distToGo001(c, slot);
    case 2: return timeToGo002(c, slot);
    case 12: {
      if (!c.gpsUsable()) return ncd(slot, head);
      const uint32_t t = rt::FloatTenths(static_cast<float>(in.groundSpeedKt));
      return head | field(t / 1000 % 10, 22, 4) | field(t / 100 % 10, 18, 4) | field(t / 10 % 10, 14, 4) |
             field(t % 10, 10, 4);
    }
    case 34: return navFreq034(c, slot);
    case 35: return navFreq035(c, slot);
    case 100: return selectedCourse100(c);
    case 114:
      return bnr(c, slot, c.guidValid() && in.trackValid, roundUp(in.desiredTrackTenths / 1800.0 * 4096.0), 16);
    case 115: return bnr(c, slot, c.guidValid(), roundUp(in.bearingTenths / 1800.0 * 4096.0), 16);
    case 116: return crossTrack116(c, slot);
    case 117: return verticalDev117(c, slot);
    case 121: return bnr(c, slot, gpsOk && c.guidValid(), A429RoundAway(in.rollDeg * 16384.0 / 180.0), 14);
    case 125: return bcdUtc125(c, slot);
    case 147: {
      if (!(c.gpsUsable() && in.varLookup != 0)) return ncd(slot, head);
      // The input is positive to the west and the word positive to the east: 10 degrees west gives
      // -227 after truncation.
      uint32_t w = head | A429Bnr(static_cast<int64_t>(-in.magVarWestDeg / 180.0 * 4096.0), 16) | kSsmNormal;
      if (in.varLookup == 2) w |= 1u << 10;
      return w;
    }
    case 173: {
      if (in.selfTest) {
        if (in.xtkTestFlag != 0) return ncd(slot, head);
        return head | A429Bnr(static_cast<int64_t>(in.testXtk / 1000.0 * 0.00155 * 10240.0), 16) | kSsmNormal;
      }
      const bool v = in.radioFresh && c.locTuned() && (in.radioStatus >> 7) != 0;
      // A deviation of 100 gives 1587. The self-test divides testXtk by 1000 to reach the same
      // scale.
      return bnr(c, slot, v, static_cast<int64_t>(in.locDevPct * 0.00155 * 10240.0), 16);
    }
    case 174: {
      if (in.selfTest) {
        if (in.vertTestFlag != 0) return ncd(slot, head);
        return head | A429Bnr(static_cast<int64_t>(in.testVert * 0.00175 * 5120.0), 16) | kSsmNormal;
      }
      const bool v = in.radioFresh && c.locTuned() && (in.radioStatus & 0x20u) != 0;
      return bnr(c, slot, v, static_cast<int64_t>(in.gsDevPct * 0.00175 * 5120.0), 16);
    }
    case 204:
      return bnr(c, slot, in.altFresh && in.altSource < 4, static_cast<int64_t>(in.altFt), 11);
    case 222: {
      const bool v = in.radioFresh && in.bearingValid && !c.locTuned();
      // Adding 1800 tenths turns the radial from the station into the bearing to it: radial 90.0
      // becomes 270.0, code 6144. The modulo keeps the sum below a full circle.
      return bnr(c, slot, v, roundUp((in.radialTenths + 1800) % 3600 * 4096.0 / 1800.0), 16);
    }
    case 251: {
      // 4095.875 nm is 32767 eighths of a mile, the largest code that leaves the sign bit clear.
      if (in.distToGoNm >= 4095.875) return head | field(0x7FFF, 13, 15) | kSsmNcd;
      return bnr(c, slot, c.guidValid() && in.gpsFresh, roundUp(in.distToGoNm * 32768.0 / 4096.0), 13);
    }
    case 252: {
      // 30660 s is 511 minutes, which fills the nine bits below the sign.
      if (in.timeToGoS >= 30660) return head | field(0x1FF, 19, 9) | kSsmNcd;
      const bool v = c.guidValid() && in.gpsFresh && in.groundSpeedKt >= 5;
      return bnr(c, slot, v, static_cast<int64_t>(in.timeToGoS / 60.0), 19);
    }
    case 260: return bcdDate260(c, slot);
    case 261: return gpsStatus261(c);
    case 275: return navStatus275(c);
    case 310:
    case 311: {
      const double semi = label == 310 ? in.lat : in.lon;  // degrees / 180 x 2^20 = Semicircles / 2^11
      return bnr(c, slot, c.gpsUsable(), A429RoundAway(semi / 2048.0), 8);
    }
    // The factor converts cm/s to eighths of a knot: 5144 cm/s, about 100 kt, gives 800.
    case 312: return bnr(c, slot, c.gpsUsable(), roundUp(in.groundSpeedCms * 0.155508), 13);
    case 313: {
      // Below 5 kt the true heading is sent in place of the track, and the word then also depends
      // on the heading being valid.
      if (in.groundSpeedKt >= 5)
        return bnr(c, slot, c.gpsUsable(), static_cast<int64_t>(in.trackTenths * 2.275556), 16);
      return bnr(c, slot, c.gpsUsable() && in.navFresh && in.trueHdgValid, roundUp(in.trueHdgDeg / 180.0 * 4096.0), 16);
    }
    case 314: return bnr(c, slot, in.navFresh && in.trueHdgValid, roundUp(in.trueHdgDeg / 180.0 * 32768.0), 13);
    case 315: {
      if (in.windKt >= 255) return head | field(0xFF, 20, 8) | kSsmNcd;
      return bnr(c, slot, gpsOk && in.navFresh && in.windValid, static_cast<int64_t>(in.windKt), 20);
    }
    case 316:
      return bnr(c, slot, gpsOk && in.navFresh && in.windValid, roundUp(in.windDirDeg / 180.0 * 256.0), 20);
    case 320: return bnr(c, slot, in.navFresh && in.magHdgValid, roundUp(in.magHdgDeg / 180.0 * 32768.0), 13);
    case 321: {
      // The difference is not brought into +/-180 degrees because the 13-bit field does it: track
      // 5 and heading 355 give -350 degrees, code -7964, which wraps to 228, or about 10 degrees.
      const double drift = in.trackTenths / 10.0 - in.trueHdgDeg;
      return bnr(c, slot, in.navFresh && in.trueHdgValid && c.gpsUsable(),
                 static_cast<int64_t>(drift / 180.0 * 4096.0), 16);
    }
    case 326: {
      // The scale is 2048 steps per mile, so the self-test value stands for 1 nm.
      if (in.selfTest) return in.xtkTestFlag == 0 ? (head | A429Bnr(2048, 10) | kSsmNormal) : ncd(slot, head);
      return bnr(c, slot, in.cdiFresh && c.guidValid(),
                 roundUp(in.lateralFsdHundredths / 100.0 / 128.0 * 262144.0), 10);
    }
    case 327: {
      if (in.selfTest) return in.vertTestFlag == 0 ? (head | A429Bnr(2400, 13) | kSsmNormal) : ncd(slot, head);
      // 624.2304 m is 2048 ft, which makes 16 steps per foot; the self-test's 2400 is therefore
      // 150 ft.
      return bnr(c, slot, c.guidValid() && in.vertValid, static_cast<int64_t>(in.vertFsdM * 32768.0 / 624.2304), 13);
    }
    case 351:
      return bnr(c, slot, gpsOk && c.guidValid() && in.destValid, roundUp(in.distDestNm / 32768.0 * 262144.0), 10);
    case 352: {
      // 245700 s is 4095 minutes, all twelve bits below the sign.
      if (in.timeDestS >= 245700) return head | field(0xFFF, 16, 12) | kSsmNcd;
      const bool v = gpsOk && in.groundSpeedKt >= 5 && c.guidValid() && in.destValid;
      return bnr(c, slot, v, static_cast<int64_t>(in.timeDestS / 60.0), 16);
    }
    case 371:
      if (ch.kind == A429PortKind::Vorils)
        return head | field(24, 18, 6) | field(1, 14, 4) | field(c.locTuned() ? 0 : 1, 10, 4) | kSsmNormal;
      return head | field(24, 18, 6) | field(2, 10, 4) | kSsmNormal;
    case 377:
      if (ch.kind == A429PortKind::Vorils)
        return head | field(1, 14, 4) | field(c.locTuned() ? 0 : 1, 10, 4) | kSsmNormal;
      return head | field(2, 10, 4) | kSsmNormal;
    // A label without a case leaves the slot untouched, and A429SendWord still writes it.
    default: return slot;
  }
}

// The slot is updated before the write and keeps the new word whatever status comes back. Each
// label on each channel needs its own slot, otherwise a word without valid inputs would repeat
// another word's data.
rt::CioStatus A429SendWord(uint32_t label, uint32_t& slot, const A429Channel& ch, const A429Inputs& in) {
  slot = A429EncodeWord(label, slot, ch, in);
  uint8_t bytes[4];
  rt::wrU32(bytes, 0, slot);
  return rt::cioWrite(ch.handle, bytes, sizeof bytes);
}

}  // namespace avionics
