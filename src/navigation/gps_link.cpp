// The receive side of the GPS receiver link: frame building, the receive task's rounds (checks,
// configuration, baud rate hunt) and the decoding of each message into the link's record.
#include "navigation/gps_link.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/geometry.h"
#include "database/magvar.h"
#include "navigation/gps_link_state.h"
#include "runtime/console.h"
#include "runtime/msg_slots.h"
#include "runtime/port/hw.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"
#include "runtime/util.h"

namespace nav {

using G = rt::GpsData;
using gpslink::link;

namespace {

// Milliarcseconds in one Semicircle (648000000 / 2^31).
constexpr double kMasPerSemicircle = 0.30174851417541504;
// Speeds below this, about 2 knots (102 * 0.0194384449 = 1.98), are recorded by decodeWt as
// standing still, with both velocity components zero.
constexpr uint16_t kMinSpeedCms = 102;

struct IdLength {
  uint16_t id, length;
};
// An identifier missing here gets length 0, and frameByte then opens no message for it. The
// identifier letters are stored at index length and length + 1, so both must stay inside
// kRxBufferBytes; the longest entry, 288, reaches index 289.
constexpr IdLength kReceived[] = {
    {GpsId('A', 'F'), 3},   {GpsId('A', 'I'), 3},  {GpsId('A', 'H'), 2},  {GpsId('A', 'f'), 9},
    {GpsId('B', 'd'), 17},  {GpsId('C', 'j'), 288}, {GpsId('C', 'l'), 30}, {GpsId('Y', 'l'), 7},
    {GpsId('A', 'a'), 4},   {GpsId('A', 'c'), 5},  {GpsId('A', 'd'), 5},  {GpsId('A', 'e'), 5},
    {GpsId('W', 'A'), 4},   {GpsId('W', 'R'), 2},  {GpsId('W', 'Y'), 5},  {GpsId('W', 'b'), 4},
    {GpsId('W', 'c'), 9},   {GpsId('W', 'd'), 3},  {GpsId('W', 'h'), 93}, {GpsId('W', 'm'), 23},
    {GpsId('W', 't'), 42},  {GpsId('W', 'x'), 133},
};
constexpr IdLength kSent[] = {
    {GpsId('A', 'd'), 5}, {GpsId('A', 'e'), 5}, {GpsId('A', 'f'), 6},  {GpsId('A', 'c'), 5},
    {GpsId('A', 'a'), 4}, {GpsId('A', 'H'), 2}, {GpsId('A', 'I'), 3},  {GpsId('W', 'd'), 3},
    {GpsId('W', 'b'), 4}, {GpsId('W', 'A'), 4}, {GpsId('W', 'R'), 2},  {GpsId('C', 'l'), 25},
    {GpsId('W', 'Y'), 3}, {GpsId('W', 'c'), 1}, {GpsId('C', 'j'), 1},  {GpsId('A', 'F'), 3},
    {GpsId('W', 't'), 3}, {GpsId('W', 'x'), 3}, {GpsId('W', 'm'), 3},  {GpsId('Y', 'l'), 3},
    {GpsId('W', 'h'), 2}, {GpsId('B', 'd'), 2},
};

template <size_t N>
uint16_t lengthIn(const IdLength (&table)[N], uint16_t id) {
  for (const IdLength& e : table)
    if (e.id == id) return e.length;
  return 0;
}

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
  char text[200];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  rt::dbgTrace(1, "GPS", gpslink::kSource, 0, "%s", text);
}

// Payload fields of the message in wire order (most significant byte first).
uint8_t p8(uint32_t j) { return link().wire[j]; }
uint16_t p16(uint32_t j) { return static_cast<uint16_t>(link().wire[j] << 8 | link().wire[j + 1]); }
// The upper bytes are widened to unsigned 32 bits before the shift; a first byte of 0x80 or more
// would otherwise be shifted into the sign bit of an int. Signed fields such as the latitude are
// cast by the caller.
uint32_t p32(uint32_t j) {
  const uint8_t* w = link().wire + j;
  return uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 | w[3];
}

// ---------------------------------------------------------------- frame building
void frameByte(uint8_t b) {
  // Works in two states: with expected at 0 it hunts for "@@" and two letters, otherwise it stores
  // bytes by count alone. A "@@" inside a payload therefore does not start a new message.
  gpslink::Link& k = link();
  k.shift = k.shift << 8 | b;
  if (k.expected != 0) {
    ++k.count;
    // expected covers payload and checksum, so the byte after the checksum closes the message and
    // is not stored. For "Wt", bytes 1 to 42 are stored and byte 43, the CR, sets complete. The LF
    // then falls to the hunting branch.
    if (k.count > k.expected) {
      k.complete = true;
      k.expected = 0;
    } else {
      // The reversed copy puts the checksum at index 0 whatever the length: for "Wt" the first
      // payload byte lands at 41 and the checksum at 0. GpsRxStep sums this copy, while the
      // decoders read wire.
      k.buffer[k.expected - k.count] = b;
      k.wire[k.count - 1] = b;
    }
    return;
  }
  if ((k.shift >> 16) == 0x4040) {
    k.id = static_cast<uint16_t>(k.shift);
    k.count = 0;
    k.expected = k.length = GpsReceiveLength(k.id);
    k.buffer[k.length + 1] = static_cast<uint8_t>(k.id >> 8);
    k.buffer[k.length] = static_cast<uint8_t>(k.id);
  }
}

// ---------------------------------------------------------------- decoding
void setValidity(bool valid, bool goodStatus) {
  G& g = link().record;
  const uint32_t v = valid ? 1 : 0;
  g.setU32(G::kValid, v);
  g.setU32(G::kPositionValid, v);
  g.setU32(G::kVelocityValid, v);
  g.setU32(G::kTrackValid, v);
  uint8_t bits = g.u8(G::kSolutionBits);
  bits = static_cast<uint8_t>(valid && goodStatus ? bits | 0x80 : bits & 0x7F);
  g.setU8(G::kSolutionBits, bits);
}

struct Dms {
  int32_t degrees, minutes, seconds;
};
// Integer division rounds toward zero, so the three parts share the sign of mas and it can be
// dropped from each. -3723000 gives -1, -2 and -3, returned as 1, 2 and 3. Fractions of a second
// are lost, and the caller takes the hemisphere from the original value.
Dms dmsOf(int32_t mas) {
  const int32_t degrees = mas / 3600000;
  const int32_t minutes = (mas - degrees * 3600000) / 60000;
  const int32_t seconds = (mas - degrees * 3600000 - minutes * 60000) / 1000;
  return {std::abs(degrees), std::abs(minutes), std::abs(seconds)};
}

// Order matters here: the position is stored before the geoid and variation lookups use it,
// validity before the solution bits are built, and the old track is read before the new one
// replaces it.
void decodeWt() {
  gpslink::Link& k = link();
  G& g = k.record;
  const uint8_t status = p8(33);
  k.timeoutCounter = 0;
  g.setU32(G::kPositionValid, 1);
  // Position.
  const int32_t latMas = static_cast<int32_t>(p32(11)), lonMas = static_cast<int32_t>(p32(15));
  g.setI32(G::kLatMas, latMas);
  g.setI32(G::kLonMas, lonMas);
  // A position beyond a half turn has no Semicircles: it is held at their limits.
  g.setI32(G::kLat, rt::SaturatingCast<int32_t>(latMas / kMasPerSemicircle));
  // 180 degrees is 648000000 milliarcseconds, or 2^31 Semicircles, one more than an int32_t holds,
  // so it becomes 2147483647. 90 degrees gives 1073741824.
  g.setI32(G::kLon, rt::SaturatingCast<int32_t>(lonMas / kMasPerSemicircle));
  const Dms la = dmsOf(latMas), lo = dmsOf(lonMas);
  g.setU8(G::kLatDeg, static_cast<uint8_t>(la.degrees));
  g.setU8(G::kLatMin, static_cast<uint8_t>(la.minutes));
  g.setU8(G::kLatSec, static_cast<uint8_t>(la.seconds));
  g.setU8(G::kLatHemisphere, latMas >= 0 ? 'N' : 'S');
  g.setU16(G::kLonDeg, static_cast<uint16_t>(lo.degrees));
  g.setU8(G::kLonMin, static_cast<uint8_t>(lo.minutes));
  g.setU8(G::kLonSec, static_cast<uint8_t>(lo.seconds));
  g.setU8(G::kLonHemisphere, lonMas >= 0 ? 'E' : 'W');
  // Validity: the first five solutions after a start or a silence are never taken.
  if (k.wtCount < 5) {
    setValidity(false, false);
    // wtCount runs from 0 to 4 over the refused solutions, so the sixth is the first judged by its
    // status byte. A queue time-out in GpsRxStep sets the count back to 0.
    ++k.wtCount;
  } else {
    const bool valid = (status & 0x04) == 0;
    setValidity(valid, (status & 0x01) == 0);
  }
  g.setU32(G::kIntegrityAlert, (status >> 3) & 1);
  // Time.
  g.setU8(G::kMonth, p8(0));
  g.setU8(G::kDay, p8(1));
  g.setU16(G::kYear, p16(2));
  g.setU8(G::kHour, p8(4));
  g.setU8(G::kMinute, p8(5));
  g.setU8(G::kSecond, p8(6));
  g.setU32(G::kNanoseconds, p32(7));
  g.setU32(G::kTimeValid, 1);
  // Heights.
  const int32_t heightCm = static_cast<int32_t>(p32(19));
  const float heightM = static_cast<float>(heightCm * 0.01);
  g.setF32(G::kHeightM, heightM);
  g.setF32(G::kHeightFt, static_cast<float>(heightCm * 0.0328083));
  const float mslM = static_cast<float>(heightM - db::GetGeoidHeight(g.lat(), g.lon()));
  g.setF32(G::kAltitudeM, mslM);
  g.setF32(G::kAltitudeFt, static_cast<float>(mslM / 0.3048));
  // Speeds, the velocity components from the track the record held before this message.
  const uint16_t speedCms = p16(27);
  if (speedCms < kMinSpeedCms) {
    g.setU16(G::kGroundSpeedCms, 0);
    g.setF32(G::kVelNorth, 0.0f);
    g.setF32(G::kVelEast, 0.0f);
  } else {
    // The track is in tenths of a degree, and the factor is pi / 1800. A stored track of 900 is 90
    // degrees, which puts the whole speed in the east component.
    const double track = g.u16(G::kTrueTrack) * 0.00174532925;
    const double speed = speedCms * 0.01;
    g.setU16(G::kGroundSpeedCms, speedCms);
    g.setF32(G::kVelNorth, static_cast<float>(speed * std::cos(track)));
    g.setF32(G::kVelEast, static_cast<float>(speed * std::sin(track)));
  }
  const uint16_t cms = g.u16(G::kGroundSpeedCms);
  g.setF32(G::kGroundSpeedKt, static_cast<float>(cms * 0.0194384449));
  g.setF32(G::kGroundSpeedKmh, static_cast<float>(cms * 0.036));
  g.setF32(G::kGroundSpeedMph, static_cast<float>(cms * 0.0223693629));
  const uint16_t track = p16(29);
  g.setU16(G::kTrueTrack, track);
  const int16_t vertical = static_cast<int16_t>(p16(31));
  g.setU16(G::kVertVelRaw, static_cast<uint16_t>(vertical));
  g.setF32(G::kVertVelMetric, static_cast<float>(vertical * 0.02));
  g.setF32(G::kVertVelFeet, static_cast<float>(vertical * 0.0656167979));
  // Magnetic track and variation (whole degrees, west positive).
  int16_t variation = 0;
  db::MagVarAtPosition(g.lat(), g.lon(), nullptr, 0, &variation);
  // West variation is added, in tenths of a degree, and the loops fold the sum into 0 to 3599.
  // Track 3550 with variation 10 gives 3650, then 50, that is 5.0 degrees.
  int32_t magnetic = track + variation * 10;
  while (magnetic < 0) magnetic += 3600;
  while (magnetic >= 3600) magnetic -= 3600;
  g.setU16(G::kMagTrack, static_cast<uint16_t>(magnetic));
  g.setU16(G::kMagVar, static_cast<uint16_t>(std::abs(variation * 10)));
  g.setU8(G::kMagVarSide, variation < 0 ? 'E' : 'W');
  g.setU8(G::kSolutionC, p8(38));
  g.setU16(G::kSolutionB, p16(34));
  g.setU16(G::kSolutionA, p16(36));
  // Solution bits: bit n is status bit 7 - n; bit 7 a valid position with a good status.
  uint8_t bits = 0;
  // The loop stops before status bit 0, which only takes part in bit 7 below. Status 0x08 (bit 3)
  // becomes 0x10 (bit 4).
  for (int n = 0; n < 7; ++n)
    if (status & (1u << (7 - n))) bits |= static_cast<uint8_t>(1u << n);
  if (g.valid() && (status & 0x01) == 0) bits |= 0x80;
  g.setU8(G::kSolutionBits, bits);

  const char latSide = static_cast<char>(g.u8(G::kLatHemisphere)), lonSide = static_cast<char>(g.u8(G::kLonHemisphere));
  if (!k.statusDisplay) {
    trace("GPS Date/Time:  %d/%02d/%02d %d:%02d:%02d", g.u16(G::kYear), g.u8(G::kMonth), g.u8(G::kDay), g.u8(G::kHour),
          g.u8(G::kMinute), g.u8(G::kSecond));
    trace("GPS Lat %d deg %d min %d sec %c", la.degrees, la.minutes, la.seconds, latSide);
    trace("GPS Lon %d deg %d min %d sec %c", lo.degrees, lo.minutes, lo.seconds, lonSide);
  } else if (k.dateRequest) {
    k.dateRequest = false;
    const int dev = k.consoleDevice;
    rt::ConsolePrintf(dev, "GPS Date/Time:  %d/%02d/%02d %d:%02d:%02d\r\n", g.u16(G::kYear), g.u8(G::kMonth),
                      g.u8(G::kDay), g.u8(G::kHour), g.u8(G::kMinute), g.u8(G::kSecond));
    char fix[9];
    for (int b = 0; b < 8; ++b) fix[b] = (status & (0x80 >> b)) ? '1' : '0';
    rt::ConsolePrintf(dev, "Visible Sats: %d  Tracked Sats: %d  Fix: %c%c%c%c%c%c%c%c\r\n", g.u8(G::kSatsVisible),
                      g.u8(G::kSatsTracked), fix[0], fix[1], fix[2], fix[3], fix[4], fix[5], fix[6], fix[7]);
    rt::ConsolePrintf(dev, "GPS Lat %d deg %d min %d sec %c\r\n", la.degrees, la.minutes, la.seconds, latSide);
    rt::ConsolePrintf(dev, "GPS Lon %d deg %d min %d sec %c\r\n", lo.degrees, lo.minutes, lo.seconds, lonSide);
    rt::ConsolePrintf(dev, "HFOM = %u\r\n", g.u16(G::kEpu));
  }
}

void decodeWx() {
  gpslink::Link& k = link();
  G& g = k.record;
  g.setU8(G::kSatsVisible, p8(9));
  g.setU8(G::kSatsTracked, p8(10));
  for (uint32_t group = 0; group < G::kChannelCount; ++group) {
    const uint32_t j = 11 + group * 8;
    uint8_t* ch = g.b + G::kChannels + (G::kChannelCount - 1 - group) * G::kChannelSize;
    ch[G::kChNumber] = p8(j);
    ch[G::kChStatus] = p8(j + 1);
    ch[G::kChLevel] = p8(j + 2);
    rt::wrU32(ch, G::kChFlags, p32(j + 3));
  }
  g.setU32(G::kSbasNotInUse, p8(131));
  uint8_t searching = 0, tracking = 0;
  for (uint32_t c = 0; c < G::kChannelCount; ++c) {
    const uint8_t status = g.channel(c)[G::kChStatus];
    if (status == 3 || status == 4) ++searching;
    if (status >= 5 && status <= 11) ++tracking;
  }
  g.setU8(G::kChannelsSearching, searching);
  g.setU8(G::kChannelsTracking, tracking);
  if (k.statusDisplay && k.channelRequest) {
    k.channelRequest = false;
    for (uint32_t c = 0; c < G::kChannelCount; ++c) {
      const uint8_t* ch = g.channel(c);
      rt::ConsolePrintf(k.consoleDevice, "%03d  %2d   %03d  %08" PRIX32 "    ", ch[G::kChNumber], ch[G::kChStatus],
                        ch[G::kChLevel], rt::rdU32(ch, G::kChFlags));
      if (rt::rdU32(ch, G::kChKnown))
        rt::ConsolePrintf(k.consoleDevice, "%02d     %03d", rt::rdU16(ch, G::kChElevation), rt::rdU16(ch, G::kChAzimuth));
      rt::ConsoleWrite(k.consoleDevice, "\r\n");
    }
  }
}

// Adds directions to the channels decodeWx has filled, matching by satellite number. A satellite
// on no channel is skipped, and one found on several channels is written to each.
void decodeWh() {
  G& g = link().record;
  for (uint32_t group = 0; group < G::kChannelCount; ++group) {
    const uint32_t j = 1 + group * 6;
    const uint8_t sat = p8(j);
    for (uint32_t c = 0; c < G::kChannelCount; ++c) {
      uint8_t* ch = g.b + G::kChannels + c * G::kChannelSize;
      if (ch[G::kChNumber] != sat) continue;
      rt::wrU16(ch, G::kChElevation, p8(j + 3));
      rt::wrU16(ch, G::kChAzimuth, p16(j + 4));
      rt::wrU32(ch, G::kChKnown, 1);
    }
  }
}

void decodeWm() {
  gpslink::Link& k = link();
  G& g = k.record;
  const uint8_t s = p8(5);
  g.setU8(G::kIntegrityPhase, p8(0));
  g.setU16(G::kHal, p16(1));
  g.setU16(G::kVal, p16(3));
  g.setU32(G::kIntegrityOk, (s & 0x30) != 0x30 ? 1 : 0);
  g.setU32(G::kIntegrityAlert, (s >> 7) & 1);
  // Must come before the branches below, which clear these flags again when the receiver has no
  // level. Without a valid solution the flags keep the value they had, unless a branch clears
  // them.
  if (g.valid()) {
    g.setU32(G::kHplValid, 1);
    g.setU32(G::kVplValid, 1);
  }
  // Bit 4 picks the horizontal level at offset 12 instead of the one at 8, and bit 2 counts only
  // along with it: 0x10 reads offset 12, 0x14 means none, 0x04 reads offset 8.
  if (s & 0x10) {
    if (s & 0x04) {
      g.setU32(G::kHpl, G::kProtectionLevelNone);
      g.setU32(G::kHplValid, 0);
    } else {
      g.setU32(G::kHpl, p16(12));
    }
  } else {
    g.setU32(G::kHpl, p16(8));
  }
  if (s & 0x08) {
    g.setU32(G::kVpl, G::kProtectionLevelNone);
    g.setU32(G::kVplValid, 0);
  } else {
    g.setU32(G::kVpl, p16(10));
  }
  g.setU16(G::kEpu, static_cast<uint16_t>(p16(14) / 2));
  g.setU32(G::kEpuValid, (s & 0x02) == 0 ? 1 : 0);
  g.setU16(G::kIntegrityA, p16(16));
  g.setU16(G::kIntegrityB, p16(18));
  trace("Receive raim stat. Alert = %d HAL = %d VAL = %d Phase = %d", (s >> 7) & 1, g.u16(G::kHal), g.u16(G::kVal),
        g.u8(G::kIntegrityPhase));
  if (k.statusDisplay && k.hplRequest) {
    k.hplRequest = false;
    rt::ConsolePrintf(k.consoleDevice, "HPL = %u\r\n", g.u32(G::kHpl));
  }
  gpslink::postRecord();
  // Cleared after posting, so a further "Wm" with no "Wt" before it posts the old position with
  // these flags off. kValid itself is left alone.
  g.setU32(G::kPositionValid, 0);
  g.setU32(G::kVelocityValid, 0);
  g.setU32(G::kTrackValid, 0);
  g.setU8(G::kSolutionBits, g.u8(G::kSolutionBits) & 0x7F);
}

void decodeWc() {
  gpslink::Link& k = link();
  G& g = k.record;
  const uint32_t status = p32(0), address = p32(4);
  g.setU32(G::kSelfTestGood, (status & 0x20) == 0 ? 1 : 0);
  // Accepted are statuses with no bits beyond 0x33, and those that equal 0x42 once bits 0x31 are
  // masked out: 0x21 and 0x73 pass, 0x04 counts as a fault.
  if ((status & ~0x33u) == 0 || (status & ~0x31u) == 0x42) {
    k.faultCount = 0;
  } else if (k.faultCount < 2) {
    // Two bad statuses in a row are only counted; the third is posted. An accepted status in
    // between starts the count again.
    ++k.faultCount;
  } else if (status != k.lastReportedStatus) {
    char code[20], addr[20];
    std::snprintf(code, sizeof code, "Code: %08" PRIX32, status);
    std::snprintf(addr, sizeof addr, "Addr: %08" PRIX32, address);
    gpslink::postMessage(rt::SLOT_GPS_RECEIVER_FAULT, 0, 1, code, addr, "");
    k.lastReportedStatus = status;
  }
  g.setU32(G::kReceiverStatus, status);
  if ((status & 0x03) != 0 && !k.faultShown) {
    gpslink::postMessage(rt::SLOT_LOW_BATTERY, 1, 1, "", "", "");
    k.faultShown = true;
  } else if ((status & 0x03) == 0 && k.faultShown) {
    gpslink::postMessage(rt::SLOT_LOW_BATTERY, 1, 0, "", "", "");
    k.faultShown = false;
  }
}

void decodeCj() {
  gpslink::Link& k = link();
  k.cjReceived = true;
  // 285 bytes of text, ended before anything prints it.
  char text[286];
  std::memcpy(text, k.wire + 2, 285);
  text[285] = 0;
  rt::ConsoleWrite(k.consoleDevice, text);
  if (rt::sched() && rt::sched()->inTask()) rt::osSleep(10);
  // These cuts limit the number scans to the text at 78 to 89 and 106 to 117. They have to follow
  // the console output, which would otherwise end at 90.
  text[90] = 0;
  text[118] = 0;
  long major = 0, a = 0, b = 0;
  std::sscanf(text + 78, "%ld", &major);
  const int numbers = std::sscanf(text + 106, "%ld %ld", &a, &b);
  char version[40];
  // Major 3 with the single number 5 gives "03.50"; with 5 and 1 it gives "03.05.01". Where
  // nothing can be read, the zeros set above stand.
  if (numbers == 1)
    std::snprintf(version, sizeof version, "%02ld.%02ld", major, a * 10);
  else
    std::snprintf(version, sizeof version, "%02ld.%02ld.%02ld", major, a, b);
  rt::setComponentVersion(2, version);
  GpsRequestStatus();
}

// Repacks the answer into a signal for kInfoProcess, leaving out payload bytes 6 to 8 and widening
// the last byte to 32 bits. The body ends at 29 bytes, which with the signal header must fit in
// kGpsRaimAnswerBytes.
void decodeCl() {
  uint8_t* s = rt::g2s_alloc(kGpsRaimAnswerBytes);
  if (!s) {
    rt::errReport(1, 0, "F000", gpslink::kSource, __LINE__, "MEMORY ALLOC ERROR");
    return;
  }
  uint8_t* r = s + rt::kSignalHeader;
  r[0] = p8(0);
  r[1] = p8(1);
  rt::wrU16(r, 2, p16(2));
  r[4] = p8(4);
  r[5] = p8(5);
  rt::wrU32(r, 6, p32(9));
  rt::wrU32(r, 10, p32(13));
  rt::wrU16(r, 14, p16(17));
  rt::wrU16(r, 16, p16(19));
  rt::wrU16(r, 18, p16(21));
  rt::wrU16(r, 20, p16(23));
  rt::wrU16(r, 22, p16(25));
  r[24] = p8(27);
  rt::wrU32(r, 25, p8(28));
  rt::g2s_output(rt::IFS_RAIM_RESULT, 0, rt::kInfoProcess, s);
}

void decodeYl() {
  gpslink::Link& k = link();
  G& g = k.record;
  g.setU16(G::kHealthA, p16(0));
  g.setU16(G::kHealthB, p16(2));
  g.setU16(G::kHealthC, p16(4));
  // Compared as signed, so 0xFFF6 counts as -10 and not as 65526. healthPosted limits the message
  // to once, as nothing in this function clears it.
  if (static_cast<int16_t>(g.u16(G::kHealthA)) >= 821 && !k.healthPosted) {
    gpslink::postMessage(rt::SLOT_EXCESSIVE_HEAT, 0, 1, "", "", "");
    k.healthPosted = true;
  }
}

void decode(uint16_t id) {
  switch (id) {
    case GpsId('W', 't'): decodeWt(); break;
    case GpsId('W', 'x'): decodeWx(); break;
    case GpsId('W', 'h'): decodeWh(); break;
    case GpsId('W', 'm'): decodeWm(); break;
    case GpsId('W', 'c'): decodeWc(); break;
    case GpsId('C', 'j'): decodeCj(); break;
    case GpsId('C', 'l'): decodeCl(); break;
    case GpsId('Y', 'l'): decodeYl(); break;
    case GpsId('W', 'A'): link().record.setU8(G::kSbasMode, p8(2)); break;
    default: break;  // checked and otherwise ignored
  }
}

// The link is established: configuration sent, short waits.
void establish(uint32_t now) {
  // Calling this again is normal: goodMessage does so until a "Cj" answer has come, with at least
  // a second between tries. Lock 2 stops rateChange, and the waits lengthened during the hunt go
  // back to fixed values.
  gpslink::Link& k = link();
  k.queueWait = 1000;
  k.highWait = 500;
  k.longWait = 6000;
  k.lowWait = 1000;
  k.lock = 2;
  k.linkState = 3;
  GpsSendConfiguration();
  k.configDeadline = now + 1000;
}

void goodMessage(uint32_t now) {
  gpslink::Link& k = link();
  k.checksumError = false;
  // A time-out sets configDeadline to 0 and forgets the "Cj", so a good message after it normally
  // establishes the link afresh through the second test. The same test repeats the configuration
  // when the deadline passes without a "Cj".
  if ((k.linkState == 3 && k.lock != 2) || (!k.cjReceived && rt::tickBefore(k.configDeadline, now))) establish(now);
  if (k.linkState == 3) {
    k.record.setU32(G::kCommLost, 0);
    if (k.configDeadline == 0xFFFFFFFFu) k.configDeadline = now + 1000;
  }
  // A good "WY" shows that the present rate works. At the low rate the port moves up and linkState
  // stays 1, so that rateChange repeats the baud command at the high rate after lowWait; at the
  // high rate the link is established.
  if (k.id == GpsId('W', 'Y') && k.lock == 0) {
    if (k.linkState == 1) {
      gpslink::reopenPort("InternalGPS_Hi", k.highRate);
      k.lastChange = now;
      k.queueWait = k.lowWait;
      gpslink::restartFraming();
    } else if (k.linkState == 2) {
      k.rehunt = false;
      establish(now);
    }
  }
  decode(k.id);
}

void rateChange(uint32_t now) {
  gpslink::Link& k = link();
  // A checksum error means framed bytes are arriving, so the hunt pauses until a good message or a
  // time-out clears the flag.
  if (k.lock == 2 || k.checksumError || k.linkState >= 4) return;
  if (!rt::tickBefore(k.lastChange + k.queueWait, now)) return;
  if (k.linkState == 0 || k.linkState == 2) {
    gpslink::reopenPort("InternalGPS_Lo", k.lowRate);
    k.lock = 0;
    k.linkState = 1;
    GpsSetBaud(0, k.baudCode);
    k.lastChange = now;
    gpslink::restartFraming();
  } else {
    if (k.linkState == 1) gpslink::reopenPort("InternalGPS_Hi", k.highRate);
    k.lock = 0;
    k.linkState = 2;
    GpsSetBaud(0, k.baudCode);
    k.lastChange = now;
    gpslink::restartFraming();
    // Each return to the high rate lengthens the waits by a fifth up to a cap: 2000 becomes 2400,
    // then 2880.
    k.highWait = std::min<uint32_t>(k.highWait * 6 / 5, 10000);
    k.longWait = std::min<uint32_t>(k.longWait * 6 / 5, 120000);
    k.lowWait = std::min<uint32_t>(k.lowWait * 6 / 5, 20000);
    k.queueWait = k.highWait;
  }
}

}  // namespace

uint16_t GpsReceiveLength(uint16_t id) { return lengthIn(kReceived, id); }
uint16_t GpsSendLength(uint16_t id) { return lengthIn(kSent, id); }

size_t GpsFrame(uint16_t id, const uint8_t* payload, size_t payloadBytes, uint8_t* out) {
  const uint16_t length = GpsSendLength(id);
  // Table lengths count the checksum, hence the + 1. The + 7 is "@@", two letters, checksum, CR
  // and LF: a "Wt" command with 2 payload bytes makes a 9-byte frame.
  if (length == 0 || payloadBytes + 1 != length || payloadBytes + 7 > kGpsFrameMax) return 0;
  size_t n = 0;
  out[n++] = '@';
  out[n++] = '@';
  out[n++] = static_cast<uint8_t>(id >> 8);
  out[n++] = static_cast<uint8_t>(id);
  uint8_t sum = static_cast<uint8_t>((id >> 8) ^ id);
  for (size_t i = 0; i < payloadBytes; ++i) {
    out[n++] = payload[i];
    sum ^= payload[i];
  }
  out[n++] = sum;
  out[n++] = '\r';
  out[n++] = '\n';
  return n;
}

void GpsRxStart() {
  gpslink::Link& k = link();
  k.lastChange = rt::osTicks();
  GpsSetBaud(0, k.baudCode);
}

// Handles one queue answer from start to end: a time-out drops the lock, a byte goes to frameByte,
// a completed message is checked and decoded, and rateChange gets its turn in every case except
// after shutdown.
void GpsRxStep(rt::Status status, uint8_t byte) {
  gpslink::Link& k = link();
  if (k.shutDown) return;
  const bool timedOut = status == rt::OS_TIMEOUT;
  if (timedOut) {
    k.wtCount = 0;
    k.cjReceived = false;
    k.configDeadline = 0;
    k.checksumError = false;
  }
  // Silence is an error only once the link was locked; during the hunt it is expected. The test
  // has to stand before the lock is dropped below.
  if ((timedOut && k.lock == 2) || (!timedOut && status != rt::OS_SUCCESS))
    rt::errReport(1, 0, "F000", gpslink::kSource, __LINE__, "GPS queue receive error");
  const uint32_t now = rt::osTicks();
  k.complete = false;
  if (timedOut) {
    k.lock = 0;
  } else if (status == rt::OS_SUCCESS) {
    if (k.statusDisplay && !rt::tickBefore(now, k.nextDisplay)) {
      k.dateRequest = k.channelRequest = k.hplRequest = true;
      k.nextDisplay += 1000;
      if (rt::tickBefore(k.nextDisplay, now)) k.nextDisplay = now + 1000;
    }
    frameByte(byte);
    if (k.lock == 2 && k.rehunt) {
      k.rehunt = false;
      k.lock = 1;
      k.linkState = 2;
      k.lastChange = now;
      k.queueWait = k.highWait;
    }
  }
  if (k.complete && GpsReceiveLength(k.id) != 0) {
    const uint16_t L = k.length;
    uint8_t sum = 0;
    for (uint32_t i = 1; i <= static_cast<uint32_t>(L) + 1; ++i) sum ^= k.buffer[i];
    if (sum != k.buffer[0]) {
      trace("GPS checksum fail on type %c%c checksum = %d", static_cast<char>(k.id >> 8), static_cast<char>(k.id),
            k.buffer[0]);
      k.checksumError = true;
      k.timeoutCounter = 6;
      k.highWait = 2000;
    } else {
      goodMessage(now);
    }
  }
  rateChange(now);
}

}  // namespace nav
