/*
 * Packs one GPS record into a block of 32-bit label words and writes them to the device one at a
 * time. A743Start must run first, because A743OnGpsUpdated returns at once unless the state is 1.
 * An update copies the record into the context, rounds the copy's time and compares its fraction
 * with that of the update before to decide on sending. A743BuildBlock depends only on its
 * arguments, so validity is settled by its caller, apart from the record's own integrity flags.
 */
#include "avionics/a743.h"

#include <cmath>

#include "avionics/a429_words.h"
#include "database/geometry.h"
#include "runtime/port/hw.h"
#include "runtime/util.h"

namespace avionics {

// A position here is the index into w[] in A743BuildBlock, so the two must change together or data
// goes out under the wrong label. Label 076 is written 76 because a leading zero would make it an
// octal literal.
const std::array<uint32_t, kA743Words> kA743Labels = {273, 355, 76,  101, 102, 103, 110, 111, 112,
                                                      120, 121, 370, 130, 133, 136, 165, 166, 174,
                                                      247, 260, 125, 140, 141, 150, 377};

namespace {

using G = rt::GpsData;
constexpr uint32_t kBnrValid = 0x60000000u;  // SSM 3; 0 when not valid
constexpr uint32_t kBcdInvalid = 0x20000000u;

// The mask drops bits that don't fit, so an oversized value can't spill into the next field:
// bits(0x1F, 15, 4) gives 0xF << 15. `count` must stay below 32.
uint32_t bits(uint32_t value, int lo, int count) { return (value & ((1u << count) - 1u)) << lo; }

// Limited to lo..hi, else rounded half away from zero.
int64_t clampRound(double v, int64_t lo, int64_t hi) {
  // The limits are tested before the conversion, so a huge value never reaches the integer cast.
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return A429RoundAway(v);
}

uint32_t bcd(uint32_t v) { return rt::BinToBcd(static_cast<uint8_t>(v % 100)); }

}  // namespace

void A743RoundTime(rt::GpsData& g) {
  if (!g.timeValid()) return;
  uint8_t days = 31;
  db::GetDaysInMonth(0, 0, g.u8(G::kMonth), g.u16(G::kYear), &days);
  // `days` divides below, so it must not be zero.
  if (days == 0) days = 31;
  // Adding 0.1 s before the division rounds to the nearest step: 950,000,000 becomes
  // 1,000,000,000, a full second that the next line carries.
  uint32_t fraction = (g.u32(G::kNanoseconds) % 1000000000u + 100000000u) / 200000000u * 200000000u;
  uint32_t seconds = g.u8(G::kSecond) + fraction / 1000000000u;
  uint32_t minutes = g.u8(G::kMinute) + seconds / 60;
  uint32_t hours = g.u8(G::kHour) + minutes / 60;
  // Day and month count from 0 here so that division gives the carry. 31 December 23:59:59.95
  // gives day index 31 and month index 12, hence 1 January of the next year.
  uint32_t day = (g.u8(G::kDay) > 0 ? g.u8(G::kDay) - 1u : 0u) + hours / 24;
  uint32_t month = (g.u8(G::kMonth) > 0 ? g.u8(G::kMonth) - 1u : 0u) + day / days;
  const uint32_t year = g.u16(G::kYear) + month / 12;
  g.setU32(G::kNanoseconds, fraction % 1000000000u);
  g.setU8(G::kSecond, static_cast<uint8_t>(seconds % 60));
  g.setU8(G::kMinute, static_cast<uint8_t>(minutes % 60));
  g.setU8(G::kHour, static_cast<uint8_t>(hours % 24));
  g.setU8(G::kDay, static_cast<uint8_t>(day % days + 1));
  g.setU8(G::kMonth, static_cast<uint8_t>(month % 12 + 1));
  g.setU16(G::kYear, static_cast<uint16_t>(year));
}

std::array<uint32_t, kA743Words> A743BuildBlock(const rt::GpsData& g, bool usable) {
  // The two word formats mark validity in opposite ways: a usable fix sets the SSM to 3 in BNR
  // words but leaves it 0 in BCD words.
  const uint32_t bnrSsm = usable ? kBnrValid : 0u;
  const uint32_t bcdSsm = usable ? 0u : kBcdInvalid;
  std::array<uint32_t, kA743Words> w{};
  for (uint32_t i = 0; i < kA743Words; ++i) w[i] = A429LabelBits(kA743Labels[i]);

  // 273 sensor status.
  const uint32_t tracked = g.u8(G::kSatsTracked), visible = g.u8(G::kSatsVisible);
  const uint8_t fixMode = g.u8(G::kIntegrityPhase), fixStatus = g.u8(G::kSolutionBits);
  // Mode 21 also needs bits 0, 2 and 3 of the solution bits clear.
  const uint32_t sensorMode = (fixMode >= 8 && (fixStatus & 0x0Du) == 0) ? 21u : g.u8(G::kSolutionC);
  // Each satellite count is split, its fifth bit apart from the low four: 18 tracked sets bit 10
  // and puts 2 in bits 15-18.
  w[0] |= bits(tracked >> 4, 10, 1) | (1u << 11) | (1u << 13) | bits(tracked, 15, 4) | bits(visible, 19, 4) |
          bits(sensorMode, 23, 5) | bits(visible >> 4, 28, 1);
  // 355 status.
  const uint32_t status0 = g.u8(G::kSbasMode) & 1u;
  w[1] |= bits(0x3F, 18, 6) | (status0 << 24) | (status0 << 26);
  // 076 altitude, 370 height above the ellipsoid: 0.125 ft.
  w[2] |= A429Bnr(clampRound(g.f32(G::kAltitudeFt) / 0.125, -1048576, 1048575), 8) | bnrSsm;
  w[11] |= A429Bnr(clampRound(g.f32(G::kHeightFt) / 0.125, -1048576, 1048575), 8) | bnrSsm;
  // 101 / 102 dilutions.
  w[3] |= bits(static_cast<uint32_t>(clampRound(g.u16(G::kSolutionA) * 3.2, 0, 32767)), 13, 15) | bnrSsm;
  // Inputs from 10240 up are held at 32767 instead of wrapping round to a small dilution.
  w[4] |= bits(static_cast<uint32_t>(clampRound(g.u16(G::kSolutionB) * 3.2, 0, 32767)), 13, 15) | bnrSsm;
  // 103 track, 112 ground speed.
  w[5] |= A429Bnr(static_cast<int64_t>(g.trueTrack() / 1800.0 * 32768.0 + 0.5), 13) | bnrSsm;
  w[8] |= A429Bnr(static_cast<int64_t>(g.groundSpeedKt() / 0.125 + 0.5), 13) | bnrSsm;
  // 110 / 111 position, 120 / 121 the fine parts.
  const int32_t lat = g.lat(), lon = g.lon();
  // The upper 21 bits go here and the lower 11 into the fine words, with the sign repeated in bit
  // 28. The shift rounds down, so negatives rejoin correctly: -1 splits into -1 and 2047, and
  // -2048 + 2047 = -1.
  w[6] |= A429Bnr(lat >> 11, 8) | bnrSsm;
  w[7] |= A429Bnr(lon >> 11, 8) | bnrSsm;
  w[9] |= bits(static_cast<uint32_t>(lat), 17, 11) | bits(static_cast<uint32_t>(lat) >> 31, 28, 1) | bnrSsm;
  w[10] |= bits(static_cast<uint32_t>(lon), 17, 11) | bits(static_cast<uint32_t>(lon) >> 31, 28, 1) | bnrSsm;
  // 130 / 133 integrity: the protection levels travel in half-metres.
  const double hplM = g.u32(G::kHpl) * 0.5, vplM = g.u32(G::kVpl) * 0.5;
  // One nautical mile (1852 m) is 8192 units, so the field tops out just under 16 NM.
  w[12] |= bits(static_cast<uint32_t>(clampRound(hplM * 8192.0 / 1852.0, 0, 131071)), 11, 17) |
           (usable && g.u32(G::kHplValid) ? kBnrValid : 0u);
  // Units of a quarter foot: 10 m is sent as 131. Word 136 sends the same distance in eighths of a
  // foot.
  w[13] |= bits(static_cast<uint32_t>(clampRound(vplM * 13.123359580052492, 0, 262143)), 10, 18) |
           (usable && g.u32(G::kVplValid) ? kBnrValid : 0u);
  // 136 vertical figure of merit: the vertical protection level in metres (as the VFOM data field
  // shows it); 247 horizontal figure of merit: the estimated position uncertainty (metres).
  const double vfom = vplM, hfom = g.u16(G::kEpu);
  w[14] |= bits(static_cast<uint32_t>(clampRound(vfom * 26.246719160104984, 0, 262143)), 10, 18) | bnrSsm;
  w[18] |= bits(static_cast<uint32_t>(clampRound(hfom * 16384.0 / 1852.0, 0, 262143)), 10, 18) | bnrSsm;
  // 165 vertical velocity (ft/s to ft/min), 166 / 174 north and east velocity (0.125 kt).
  w[15] |= A429Bnr(clampRound(g.f32(G::kVertVelFeet) * 60.0, -32768, 32767), 13) | bnrSsm;
  w[16] |= A429Bnr(A429RoundAway(g.f32(G::kVelNorth) * 1.943844 / 0.125), 13) | bnrSsm;
  w[17] |= A429Bnr(A429RoundAway(g.f32(G::kVelEast) * 1.943844 / 0.125), 13) | bnrSsm;
  // 260 date, 125 UTC (BCD).
  w[19] |= bits(bcd(g.u16(G::kYear)), 10, 8) | bits(bcd(g.u8(G::kMonth)), 18, 5) | bits(bcd(g.u8(G::kDay)), 23, 6) |
           bcdSsm;
  const uint32_t sec = g.u8(G::kSecond), min = g.u8(G::kMinute), hour = g.u8(G::kHour);
  // Seconds travel as whole tenths of a minute: 45 s gives 7.
  w[20] |= bits(sec / 6, 10, 4) | bits(bcd(min), 14, 8) | bits(bcd(hour), 22, 7) | bcdSsm;
  // 140 / 141 fraction of the second, 150 UTC in binary fields.
  const uint32_t ns = g.u32(G::kNanoseconds);
  // The scale is a little above 2^20 / 10^9: a fraction past 0.9996 s (an unrounded time) is
  // held at the top code instead of spilling into the sign bit.
  const uint32_t fractionCode = static_cast<uint32_t>(ns * 0.001049);
  w[21] |= bits(fractionCode > 0xFFFFFu ? 0xFFFFFu : fractionCode, 8, 20) | bnrSsm;
  w[22] |= bits(static_cast<uint32_t>(static_cast<uint64_t>(ns * 4.294967)), 16, 12) | bnrSsm;
  w[23] |= bits(g.timeValid() ? 1u : 0u, 10, 1) | bits(sec, 11, 6) | bits(min, 17, 6) | bits(hour, 23, 5) | bnrSsm;
  // 377 equipment identifier.
  w[24] |= bits(0xB, 10, 4) | kBnrValid;
  return w;
}

void A743Start(A743Context& c) {
  c.device = rt::cioOpen("ARINC743", nullptr, &c.openStatus);
  c.word = 0;
  // The state becomes running even if the open failed; updates are then still tracked, but the
  // openStatus test stops the sending.
  c.state = 1;
}

bool A743OnGpsUpdated(A743Context& c, const rt::GpsData& gps, bool fresh) {
  if (c.state != 1) return false;
  c.gps = gps;
  c.fresh = fresh;
  if (c.gps.timeValid()) {
    // Taken before the rounding, which may carry the date into the next month.
    db::GetDaysInMonth(0, 0, c.gps.u8(G::kMonth), c.gps.u16(G::kYear), &c.daysInMonth);
    A743RoundTime(c.gps);
  }
  const uint32_t fraction = c.gps.u32(G::kNanoseconds);
  bool send = false;
  if (c.openStatus == rt::CIO_OK) {
    // Rounded times hit this window only at fraction 0. The comparison with the last fraction
    // keeps a repeated time from sending again at once; while the fraction stands still, the
    // counter lets one update in five send.
    if ((fraction < 100000000u || fraction > 900000000u) && fraction != c.lastFraction) send = true;
    else if (fraction == c.lastFraction && c.counter == 0) send = true;
  }
  // Must follow the decision above, which needs the previous update's values.
  c.lastFraction = fraction;
  c.counter = static_cast<uint8_t>((c.counter + 1) % 5);
  if (!send) return false;
  // An unusable fix doesn't stop the block; its words go out marked invalid.
  const bool usable = c.fresh && c.gps.valid() && c.gps.mode() != rt::GPS_MODE_DEAD_RECKONING;
  for (uint32_t word : A743BuildBlock(c.gps, usable)) {
    c.word = word;
    uint8_t bytes[4];
    rt::wrU32(bytes, 0, c.word);
    c.writeStatus = rt::cioWrite(c.device, bytes, sizeof bytes);
    // A failed write is reported and the loop goes on, so the block still counts as sent.
    if (c.writeStatus != rt::CIO_OK)
      rt::errReport(1, 0, "F000", "a743", __LINE__, "Error writing A743 word:  %08X", c.word);
  }
  ++c.blocksSent;
  return true;
}

}  // namespace avionics
