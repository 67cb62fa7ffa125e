/*
 * Turns one cycle's GPS, guidance, CDI, altitude, I/O, radio and flight-plan data into the byte
 * records of two map outputs, and decodes the baro setting that the display sends back. The Map
 * functions build the moving-map block and the radio sentences, the Zr functions the display
 * block, its leg list and the leg images. Both groups share the small record writers, which test
 * validity themselves and mostly write a dashed form when a value is missing, so that the receiver
 * still gets the record. Plan access goes through MapActiveLeg, planLength and legType, which keep
 * leg indexes inside the plan. Of the code here only ZrBaroReader keeps state between calls; the
 * builders just append to or fill what the caller passes.
 */
#include "avionics/mapout_records.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/magvar.h"
#include "database/nearest.h"
#include "database/proc_names.h"
#include "database/records.h"
#include "navigation/path_types.h"
#include "radios/radio_sentences.h"

namespace avionics {

namespace {

using fp::NavLeg;
using fp::NavPlan;

void add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& out, const char* format, ...) {
  char text[96];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // vsnprintf returns the length the full text would have had, so a longer text is cut to the 95
  // characters that were really stored. A negative result appends nothing.
  if (n > 0) out.append(text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
}

// A rounded value limited to 0 .. limit (NaN gives 0).
long limited(double v, long limit) {
  // Written as a negated comparison so that NaN is caught too. The cast below truncates, so
  // callers that want rounding add 0.5 first; the limit is tested before the cast because an
  // out-of-range conversion is undefined.
  if (!(v > 0)) return 0;
  return v >= static_cast<double>(limit) ? limit : static_cast<long>(v);
}

// The range test keeps the shift defined and makes the 0xFFFFFFFF that legType gives for an absent
// leg a member of no set.
bool bit(uint32_t set, uint32_t type) { return type < 32 && (set >> type & 1u) != 0; }
constexpr uint32_t b(fp::NavLegType t) { return 1u << t; }

// Legs the route walk steps over.
constexpr uint32_t kRouteSkip = b(fp::NL_AF) | b(fp::NL_CA) | b(fp::NL_HA) | b(fp::NL_HF) | b(fp::NL_HM) |
                                b(fp::NL_PI) | b(fp::NL_RF) | b(fp::NL_VA) | b(fp::NL_VM) | b(fp::NL_DSC) |
                                b(fp::NL_CD) | b(fp::NL_CI) | b(fp::NL_CR) | b(fp::NL_FA) | b(fp::NL_FC) |
                                b(fp::NL_FD) | b(fp::NL_VD) | b(fp::NL_VI) | b(fp::NL_VR) | b(fp::NL_BK);
constexpr uint32_t kHoldLegs = b(fp::NL_HA) | b(fp::NL_HF) | b(fp::NL_HM);
// Legs that legName shows as "p-nav".
constexpr uint32_t kPnavLegs = b(fp::NL_CD) | b(fp::NL_CI) | b(fp::NL_CR) | b(fp::NL_FA) | b(fp::NL_FC) |
                               b(fp::NL_FD) | b(fp::NL_VD) | b(fp::NL_VI) | b(fp::NL_VR);
// Legs that get the letter 'x' in ZrLegRecords, unless the next leg is a DF.
constexpr uint32_t kXLetterLegs = b(fp::NL_PI) | b(fp::NL_HA) | b(fp::NL_HF) | b(fp::NL_HM) | b(fp::NL_DSC) |
                                  b(fp::NL_VA) | b(fp::NL_CA) | b(fp::NL_VM) | b(fp::NL_FM) | b(fp::NL_VD) |
                                  b(fp::NL_BK);

// An index outside the plan gives a value that equals no leg type, so callers can ask for the leg
// before or after without a bounds test of their own.
uint32_t legType(const NavPlan& p, int i) { return i >= 0 && i < p.length() ? p.leg[i].type() : 0xFFFFFFFFu; }
// Capped at the plan's leg capacity, so a length word that is too large cannot lead a loop past
// the leg array.
int planLength(const NavPlan& p) { return p.length() <= fp::kNavLegs ? p.length() : fp::kNavLegs; }

// The approach letter of a leg, 0 when it has none of the approach flags.
char approachLetter(uint32_t flags) {
  // The first match wins: a fix flagged both IAF and FAF must be tested before the single flags,
  // or it would come out as 'I'.
  const bool iaf = (flags & fp::NLF_IAF) != 0, faf = (flags & fp::NLF_FAF) != 0;
  if (iaf && faf) return 'A';
  if (iaf) return 'I';
  if (faf) return 'F';
  if (flags & fp::NLF_MAP) return 'M';
  if (flags & fp::NLF_HOLD_FIX) return 'H';
  return 0;
}


}  // namespace

// True also means that in.gps is not null; positionRecords and variationRecords rely on that.
bool MapGpsValid(const MapInputs& in) {
  return in.gps && in.gpsFresh && in.gps->u32(rt::GpsData::kValid) != 0 &&
         in.gps->u32(rt::GpsData::kMode) != rt::GPS_MODE_DEAD_RECKONING;
}

bool MapGuidanceValid(const MapInputs& in) {
  return in.guidance && in.guidanceFresh && in.guidance->u32(nav::GuidanceData::kWptBearingValid) != 0;
}

// A result of 0 or more can index plan->leg directly. A null plan and an active index outside the
// plan both give -1.
int MapActiveLeg(const fp::NavPlan* plan) {
  if (!plan) return -1;
  const int a = plan->activeLeg();
  return a >= 0 && a < planLength(*plan) ? a : -1;
}

void MapPosBytes(int32_t lat, int32_t lon, uint8_t out[7]) {
  auto split = [](int32_t v, uint32_t* deg, uint32_t* min, uint32_t* hund) {
    // Hundredths of a minute of the absolute value (2^31 units = 180 degrees), rounded.
    const double d = std::fabs(static_cast<double>(v)) * 180.0 / 2147483648.0;
    // Rounding happens once, before the split, so a carry reaches the degrees: 10 degrees 59.996
    // minutes is 65999.6, becomes 66000 and gives 11 degrees 0.00 minutes, never 60 minutes.
    long h = std::lround(d * 6000.0);
    *deg = static_cast<uint32_t>(h / 6000);
    h %= 6000;
    *min = static_cast<uint32_t>(h / 100);
    *hund = static_cast<uint32_t>(h % 100);
  };
  uint32_t d, m, h;
  split(lat, &d, &m, &h);
  // Latitude degrees go up to 90 and leave bit 7 free for the south flag. Longitude goes up to 180
  // and needs the whole byte, so its west flag has a byte to itself.
  out[0] = static_cast<uint8_t>((d & 0x7F) | (lat < 0 ? 0x80 : 0));
  out[1] = static_cast<uint8_t>(m);
  out[2] = static_cast<uint8_t>(h);
  split(lon, &d, &m, &h);
  out[3] = lon < 0 ? 0x80 : 0;
  out[4] = static_cast<uint8_t>(d);
  out[5] = static_cast<uint8_t>(m);
  out[6] = static_cast<uint8_t>(h);
}

uint8_t MapSum(const uint8_t* bytes, size_t length) {
  uint32_t s = 0;
  for (size_t i = 0; i < length; ++i) s += bytes[i];
  return static_cast<uint8_t>(s);
}

// The result has no terminating zero. A null identifier gives five blanks, and "#ABC" with
// dropHash gives "ABC" and two blanks.
void MapIdent5(const char* ident, bool dropHash, char out[5]) {
  std::memset(out, ' ', 5);
  if (!ident) return;
  const char* p = ident;
  if (dropHash && *p == '#') ++p;
  for (int i = 0; i < 5 && p[i]; ++i) out[i] = p[i];
}

// ---------------------------------------------------------------- moving-map block

namespace {

// Call only after MapGpsValid has returned true, since the GPS pointer is used without a test.
void positionRecords(const MapInputs& in, std::string& out) {
  const rt::GpsData& g = *in.gps;
  const char latH = static_cast<char>(g.u8(rt::GpsData::kLatHemisphere));
  const char lonH = static_cast<char>(g.u8(rt::GpsData::kLonHemisphere));
  // Seconds become hundredths of a minute: 47 degrees 30 minutes 45 seconds north gives "AN 47
  // 3075". A hemisphere byte of zero falls back to 'N' here and to 'E' below.
  add(out, "A%c %02d %02d%02d\r", latH ? latH : 'N', static_cast<int8_t>(g.u8(rt::GpsData::kLatDeg)),
      static_cast<int8_t>(g.u8(rt::GpsData::kLatMin)), static_cast<int8_t>(g.u8(rt::GpsData::kLatSec)) * 100 / 60);
  add(out, "B%c %03d %02d%02d\r", lonH ? lonH : 'E', static_cast<int16_t>(g.u16(rt::GpsData::kLonDeg)),
      static_cast<int8_t>(g.u8(rt::GpsData::kLonMin)), static_cast<int8_t>(g.u8(rt::GpsData::kLonSec)) * 100 / 60);
  // The track is rounded from tenths to whole degrees, and the modulo turns a round-up to 360 into
  // 0: 3596 gives 360, then "D"-independent text "C000".
  add(out, "C%03d\r", (g.trueTrack() + 5) / 10 % 360);
  // Centimetres per second to knots, rounded: 5144 gives 99.99 and is written as "D100".
  add(out, "D%03ld\r", limited(g.u16(rt::GpsData::kGroundSpeedCms) * 0.0194384449 + 0.5, 999));
}

void distanceRecord(const MapInputs& in, bool route, std::string& out) {
  // Tenths, rounded: a distance of 12.34 gives 123.9 after the 0.5 is added and is written as
  // "E00123". Without an active leg the distance is dashed even when guidance is valid.
  if (MapGuidanceValid(in) && route && in.guidance->u32(nav::GuidanceData::kWptDistValid))
    add(out, "E%05ld\r", limited(in.guidance->f32(nav::GuidanceData::kWptDist) * 10.0 + 0.5, 99999));
  else
    out += "E-----\r";
}

// GR/GL; false when the cross-track is not valid.
bool crossTrackRecord(const MapInputs& in, bool route, std::string& out) {
  // Cross-track has its own valid word, so the bearing-valid word that MapGuidanceValid tests
  // plays no part. On false nothing has been appended, and the caller writes the fallback it
  // wants.
  if (!in.guidance || !in.guidanceFresh || !route || !in.guidance->u32(nav::GuidanceData::kXtkValid)) return false;
  const double xtk = in.guidance->f32(nav::GuidanceData::kXtk);
  // Without this test NaN would be written as "GR0000", which reads as being exactly on track.
  if (std::isnan(xtk)) return false;
  // Zero and positive values give 'L', negative ones 'R', in hundredths: -0.25 becomes "GR0025".
  add(out, "G%c%04ld\r", xtk >= 0 ? 'L' : 'R', limited(std::fabs(xtk) * 100.0 + 0.5, 9999));
  return true;
}

// A u16 angle in tenths with its own valid word: "<letter>%04d" or "<letter>----".
void angleRecord(const MapInputs& in, char letter, uint32_t field, uint32_t valid, std::string& out) {
  // Only the field's own valid word counts here, not the active leg. The modulo keeps the number
  // to four digits so the record length stays fixed.
  if (in.guidance && in.guidanceFresh && in.guidance->u32(valid))
    add(out, "%c%04d\r", letter, in.guidance->u16(field) % 10000);
  else
    add(out, "%c----\r", letter);
}

// The active waypoint's identifier record.
void waypointRecord(const MapInputs& in, bool dropHash, bool pad3, std::string& out) {
  const int a = MapActiveLeg(in.plan);
  // This record has no dashed form: without valid guidance, an active leg or a non-blank
  // identifier it is left out.
  if (!MapGuidanceValid(in) || a < 0) return;
  const db::WptRec to = in.plan->leg[a].to();
  char id[5];
  MapIdent5(to.ident, dropHash, id);
  int n = 5;
  while (n > 0 && (id[n - 1] == ' ' || id[n - 1] == 0)) --n;
  if (n == 0) return;
  out += 'K';
  out.append(id, static_cast<size_t>(n));
  // With pad3 an identifier shorter than three characters is filled up again after the trim, so
  // "AB" gives "KAB" and one blank.
  for (int i = n; pad3 && i < 3; ++i) out += ' ';
  out += '\r';
}

// The 'T' record carries no value in either case; only its fixed text differs.
void variationRecords(const MapInputs& in, bool gpsValid, std::string& out) {
  if (!gpsValid) {
    out += "Q----\rT---A-----\r";
    return;
  }
  const char side = static_cast<char>(in.gps->u8(rt::GpsData::kMagVarSide));
  // Tenths of a degree rounded to whole degrees: 127 on side 'E' gives "QE013".
  add(out, "Q%c%03d\rT---------\r", side ? side : 'E', (in.gps->u16(rt::GpsData::kMagVar) + 5) / 10 % 1000);
}

void pressureRecord(const MapInputs& in, std::string& out) {
  if (in.alt && in.altFresh && in.alt->u8(rt::AltitudeData::kSource) != rt::ALT_SRC_NONE) {
    const double tens = in.alt->f32(rt::AltitudeData::kPresAltFt) / 10.0;
    // NaN and the limits are dealt with before the cast, which would be undefined for them. The
    // cast drops the fraction, so 12345 ft gives 1234 tens of feet and "p+1234".
    const long v = std::isnan(tens) ? 0 : tens > 9999 ? 9999 : tens < -9999 ? -9999 : static_cast<long>(tens);
    add(out, "p%+05ld\r", v);
  } else {
    out += "p-----\r";
  }
}

}  // namespace

// Every record except 'K' is written on each call, in this fixed order, with dashes for what is
// not valid.
void MapNavRecords(const MapInputs& in, std::string& out) {
  const bool gps = MapGpsValid(in);
  const bool route = MapActiveLeg(in.plan) >= 0;
  if (gps) positionRecords(in, out);
  else out += "A---------\rB----------\rC---\rD---\r";
  distanceRecord(in, route, out);
  if (!crossTrackRecord(in, route, out)) out += "G-----\r";
  angleRecord(in, 'I', nav::GuidanceData::kDtkMag, nav::GuidanceData::kDtkValid, out);
  waypointRecord(in, true, false, out);
  angleRecord(in, 'L', nav::GuidanceData::kWptBearingMag, nav::GuidanceData::kWptBearingValid, out);
  variationRecords(in, gps, out);
}

void MapIndicationRecords(const MapInputs& in, std::string& out) {
  const bool gps = MapGpsValid(in), guid = MapGuidanceValid(in);
  // MapGpsValid is required as well, so a roll command is not sent while the position is dead
  // reckoning.
  if (gps && guid && in.guidance->u32(nav::GuidanceData::kRollValid)) {
    const double roll = in.guidance->f32(nav::GuidanceData::kRollCommand);
    // Tenths, cut and not rounded: 12.37 gives 123. A NaN command passes as 'R' with 000, because
    // limited turns NaN into 0.
    add(out, "h%c%03ld\r", roll >= 0 || std::isnan(roll) ? 'R' : 'L', limited(std::fabs(roll) * 10.0, 999));
  } else {
    out += "hX000\r";
  }
  // Like 'K', this record has no dashed form and is missing when the route distance is not valid.
  if (guid && in.guidance->u32(nav::GuidanceData::kRouteDistValid))
    add(out, "l%06ld\r", limited(in.guidance->f32(nav::GuidanceData::kRouteDist) * 10.0 + 0.5, 999999));
  // Lamps: one bit of the two input words each; different 'B', both set 'O', else '-'.
  out += 'a';
  static constexpr uint32_t kLampBits[5] = {2, 2, 16, 4, 8};
  // A missing or stale I/O item reads as two zero words, which shows every lamp as '-'.
  const uint32_t wa = in.io && in.ioFresh ? rt::rdU32(in.io, kIoWordA) : 0;
  const uint32_t wb = in.io && in.ioFresh ? rt::rdU32(in.io, kIoWordB) : 0;
  for (uint32_t m : kLampBits) {
    const bool x = (wa & m) != 0, y = (wb & m) != 0;
    out += x != y ? 'B' : x ? 'O' : '-';
  }
  // Zero flags for a missing or stale CDI give '-' for to/from and the invalid forms of both
  // deviation records below. If both direction flags were set, 'T' would win.
  const uint8_t flags = in.cdi && in.cdiFresh ? in.cdi->flags() : 0;
  out += flags & nav::kCdiFlagTo ? 'T' : flags & nav::kCdiFlagFrom ? 'F' : '-';
  out += '\r';
  if (in.cdi && in.cdiFresh && (flags & nav::kCdiFlagLatValid)) {
    // The percentage is held as int, so negating it cannot overflow even at -128. The second
    // character of the record tells valid 'v' from invalid '-'.
    const int v = in.cdi->i8(nav::CdiRecord::kLatPercent);
    if (v > 0) add(out, "cvR%03d\r", v);
    else if (v < 0) add(out, "cvL%03d\r", -v);
    else out += "cvC000\r";
  } else {
    out += "c-C000\r";
  }
  pressureRecord(in, out);
  if (in.cdi && in.cdiFresh && (flags & nav::kCdiFlagVertValid)) {
    const int v = in.cdi->i8(nav::CdiRecord::kVertPercent);
    // Positive values are written as 'D' and negative ones as 'U', with the same layout as the
    // lateral record.
    if (v > 0) add(out, "vvD%03d\r", v);
    else if (v < 0) add(out, "vvU%03d\r", -v);
    else out += "vvC000\r";
  } else {
    out += "v-C000\r";
  }
}

// Lower-case 'p' for type 31 is a letter of its own; capital 'P' means no special letter, and
// ZrLegRecords tests for exactly that.
char MapWptTypeLetter(uint32_t wptType) {
  switch (wptType) {
    case 1: return 'i';
    case 2: return 'a';
    case 3: return 'v';
    case 4: return 'n';
    case 30: return 'u';
    case 31: return 'p';
    default: return 'P';
  }
}

int MapMagVarAtFix(const db::WptRec& fix) {
  int16_t var = 0;
  const db::DbKey key = fix.key;
  const uint32_t r = db::MagVarAtPosition(fix.lat, fix.lon, &key, 1, &var);
  return (r & db::kMagVarNoData) ? 0 : var;
}

void MapRouteRecords(const fp::NavPlan* plan, MagVarFn magVar, std::string& wRecords, std::string& typeRecord) {
  typeRecord += 't';
  const int active = MapActiveLeg(plan);
  // Without an active leg the type record is just "t" and CR, and no 'w' record is added.
  if (active < 0) {
    typeRecord += '\r';
    return;
  }
  const NavPlan& p = *plan;
  const int len = planLength(p);
  // Walks forward from the active leg to the first leg that is not skipped; the route then starts
  // one leg before it. Active leg 5 gives start 4 if leg 5 is kept, or 6 if legs 5 and 6 are
  // skipped and 7 is kept.
  int i = active;
  while (i < len && bit(kRouteSkip, p.leg[i].type())) ++i;
  int start = i - 1;
  if (start < 0) start = 0;
  if (start >= len) start = len - 1;
  // From the start: at most 20 legs, up to the plan's last, stopping before the next skipped leg.
  int end = start;
  while (end + 1 < len && end + 1 <= start + 19 && !bit(kRouteSkip, p.leg[end + 1].type())) ++end;
  // An IF followed by a DF is a direct-to. Its first record then takes the start point of the DF
  // leg, the name PPOS and the letter 'd' instead of the IF fix.
  const bool direct = legType(p, start) == fp::NL_IF && legType(p, start + 1) == fp::NL_DF;
  for (int k = start; k <= end; ++k) {
    const int pos = k - start + 1;
    const NavLeg& L = p.leg[k];
    db::WptRec fix = L.to();
    char id[5];
    if (k == start && direct) {
      fix = p.leg[k + 1].from();
      std::memcpy(id, "PPOS ", 5);
    } else {
      MapIdent5(fix.ident, true, id);
    }
    char rec[19];
    rec[0] = 'w';
    rec[1] = static_cast<char>('0' + pos / 10 % 10);
    rec[2] = static_cast<char>('0' + pos % 10);
    // Bits 0 to 4 hold the position from 1 to 20, bit 5 marks the active leg and bit 6 the last
    // record; 1 is added to the whole. Position 3 on the active leg gives 3 + 32 + 1 = 36.
    rec[3] = static_cast<char>(((pos & 31) | (k == active ? 32 : 0) | (k == end ? 64 : 0)) + 1);
    std::memcpy(rec + 4, id, 5);
    MapPosBytes(fix.lat, fix.lon, reinterpret_cast<uint8_t*>(rec + 9));
    // The sign flips from west positive to east positive and the unit becomes a sixteenth of a
    // degree, high byte first: 5 degrees west gives -80, sent as 0xFF 0xB0.
    const uint16_t mv = static_cast<uint16_t>((magVar ? magVar(fix) : 0) * -16);
    rec[16] = static_cast<char>(mv >> 8);
    rec[17] = static_cast<char>(mv & 0xFF);
    rec[18] = '\r';
    // Appended with an explicit size because the position and variation bytes may be zero.
    wRecords.append(rec, sizeof rec);
    char letter;
    // Each 'w' record gets one letter, in the same order. Approach flags take precedence over the
    // waypoint type.
    if (k == start && direct) letter = 'd';
    else if (char a = approachLetter(L.legFlags())) letter = a;
    else letter = MapWptTypeLetter(fix.type);
    typeRecord += letter;
  }
  typeRecord += '\r';
}

void MapNearestRecord(char letter, uint32_t index, uint32_t count, const char ident[5], int32_t lat, int32_t lon,
                      std::string& out) {
  out += 'Z';
  if (count == 0) {
    out += static_cast<char>(0xFF);
    out += letter;
    out += '\r';
    return;
  }
  // The list ends at 20 entries, so index 19 carries the last mark even if count is larger.
  const bool last = index + 1 >= count || index + 1 >= 20;
  // A single entry with index 0 gives 0x80 + 1 = 0x81; the first of several gives 1.
  out += static_cast<char>(((index & 0x7F) | (last ? 0x80 : 0)) + 1);
  out += letter;
  out.append(ident, 5);
  uint8_t pos[7];
  MapPosBytes(lat, lon, pos);
  out.append(reinterpret_cast<const char*>(pos), 7);
  out += '\r';
}

// ---------------------------------------------------------------- radio records

namespace {

void sentence(char cls, const char* fields, size_t n, std::string& out) {
  char s[radio::kRadioFrameBytes + 16];
  // RadioSentenceBuild fills the buffer and returns the length, and it runs before append copies
  // anything.
  out.append(s, radio::RadioSentenceBuild(cls, fields, n, s));
}

}  // namespace

void MapAirportIdentSentence(int subSlot, const char* ident, std::string& out) {
  // One character holds the sub-slot, so it must be 0 to 9. Identifiers shorter than four
  // characters keep the blanks, and longer ones are cut.
  char f[7] = {'0', '4', static_cast<char>('0' + subSlot), ' ', ' ', ' ', ' '};
  for (int i = 0; i < 4 && ident && ident[i]; ++i) f[3 + i] = ident[i];
  sentence('C', f, sizeof f, out);
}

void MapAirportFreqSentence(int subSlot, char use, const char* freqText, std::string& out) {
  // "%d.%d": the MHz, and the digits after the point scaled to three.
  if (!freqText) return;
  char* end = nullptr;
  const long mhz = std::strtol(freqText, &end, 10);
  // The MHz are sent as one byte less 48, so only 48 to 303 can be coded. Text without a number or
  // without a point directly after it writes nothing.
  if (end == freqText || *end != '.' || mhz < 48 || mhz > 48 + 255) return;
  long khz = 0;
  int digits = 0;
  // Digits after the third are ignored, and missing ones count as zero: ".3" becomes 300 kHz.
  for (const char* p = end + 1; *p >= '0' && *p <= '9' && digits < 3; ++p, ++digits) khz = khz * 10 + (*p - '0');
  for (; digits < 3; ++digits) khz *= 10;
  // For "118.3" the two code bytes are 118 - 48 = 70 and 300 / 25 + 48 = 60, so the fraction is
  // sent in steps of 25 kHz.
  const char f[6] = {'0', '5', static_cast<char>('0' + subSlot), use, static_cast<char>(mhz - 48),
                     static_cast<char>(khz / 25 + 48)};
  sentence('C', f, sizeof f, out);
}

void MapVorSentence(const char* ident, uint32_t hz, std::string& out) {
  char f[8] = {'2', '0', ' ', ' ', ' ', ' ', 0, 0};
  for (int i = 0; i < 4 && ident && ident[i]; ++i) f[2 + i] = ident[i];
  radio::RadioFreqCodeChars(hz, f + 6);
  sentence('V', f, sizeof f, out);
}

void MapVorEndSentence(std::string& out) { sentence('V', "21", 2, out); }

// ---------------------------------------------------------------- map display block

const float kZrRangeTable[kZrRanges] = {0,  0.25f, 0.5f, 0.75f, 1,  2,  3,   4,   5,   10,
                                        15, 20,    30,   40,    50, 75, 100, 150, 200, 300};

float ZrRangeForIndex(int index) {
  if (index < 0) index = 0;
  if (index >= kZrRanges) index = kZrRanges - 1;
  return kZrRangeTable[index];
}

void ZrMainRecords(const MapInputs& in, float rangeNm, std::string& out) {
  const bool gps = MapGpsValid(in);
  const bool route = MapActiveLeg(in.plan) >= 0;
  if (gps) {
    positionRecords(in, out);
    const rt::GpsData& g = *in.gps;
    add(out, "i%02d/%02d/%02d\r", g.u8(rt::GpsData::kMonth) % 100, g.u8(rt::GpsData::kDay) % 100,
        g.u16(rt::GpsData::kYear) % 100);
    add(out, "j%02d:%02d:%02d\r", g.u8(rt::GpsData::kHour) % 100, g.u8(rt::GpsData::kMinute) % 100,
        g.u8(rt::GpsData::kSecond) % 100);
  } else {
    // Without a valid GPS the 'U' and 'W' records take the place of the date 'i' and time 'j'.
    out += "A---------\rB----------\rC---\rD---\rU------\rW----\r";
  }
  // The integrity alert shows in this record only when there is no valid cross-track to send.
  if (!crossTrackRecord(in, route, out))
    out += gps && in.gps->u32(rt::GpsData::kIntegrityAlert) ? "GIIIII\r" : "G-----\r";
  distanceRecord(in, route, out);
  angleRecord(in, 'I', nav::GuidanceData::kDtkMag, nav::GuidanceData::kDtkValid, out);
  waypointRecord(in, true, true, out);
  angleRecord(in, 'L', nav::GuidanceData::kWptBearingMag, nav::GuidanceData::kWptBearingValid, out);
  variationRecords(in, gps, out);
  pressureRecord(in, out);
  if (in.alt && in.altFresh && in.alt->u32(rt::AltitudeData::kBaroSource) <= rt::BARO_SRC_AIR_DATA)
    add(out, "r%04ld\r", limited(in.alt->f32(rt::AltitudeData::kBaro) * 100.0 + 0.005, 9999));
  else
    out += "r----\r";
  if (gps) {
    const rt::GpsData& g = *in.gps;
    const double alt = g.altitudeFt() + 0.5;
    // Floor after adding 0.5 rounds negative altitudes to the nearest foot as well: -12.3 gives
    // -11.8 and then -12. A plain cast would give -11.
    const long a = std::isnan(alt) ? 0 : alt > 99999 ? 99999 : alt < -99999 ? -99999 : static_cast<long>(std::floor(alt));
    add(out, "g%+06ld\r", a);
    add(out, "u%05u\rb%05u\r", g.u16(rt::GpsData::kSolutionA), g.u16(rt::GpsData::kSolutionB));
    add(out, "m%05u\rn%05u\r", g.u32(rt::GpsData::kHpl) % 100000u, g.u32(rt::GpsData::kVpl) % 100000u);
  } else {
    out += "g------\ru----\rb----\rm-----\rn-----\r";
  }
  add(out, "z%05ld\r", limited(rangeNm * 100.0 + 0.5, 99999));
}

namespace {

void airportIdent(uint32_t key, char out[7]) {
  std::memset(out, 0, 7);
  if (!key) return;
  const db::DbKey k = key;
  db::GetWptIdent(&k, out);
  // Trims trailing blanks, since procRecord pads to its own width. A zero key returns before this
  // with an empty text.
  for (int i = 6; i >= 0 && (out[i] == ' ' || out[i] == 0); --i) out[i] = 0;
}

// The runway of a procedure reference without its "RW" prefix, at most 3 characters.
void runwayText(const char* runway, char out[4]) {
  // "RW04L" becomes "04L"; text without the prefix is cut to three characters as it stands.
  std::memset(out, 0, 4);
  if (std::strncmp(runway, "RW", 2) == 0) runway += 2;
  std::snprintf(out, 4, "%.3s", runway);
}

void procRecord(char kind, const char* airport, const char* runway, const char* name, std::string& out) {
  // Each field is both padded and cut to its width, so the record is always 28 bytes with its CR.
  add(out, "d%c%-6.6s%-3.3s%-16.16s\r", kind, airport, runway, name);
}

}  // namespace

// Three records are written every time, in the order approach, departure, arrival. A zero airport
// key selects the dashed form.
void ZrProcRecords(const fp::FlightSummary& s, std::string& out) {
  char apt[7], rwy[4];
  if (s.approach.airportKey) {
    airportIdent(s.approach.airportKey, apt);
    uint8_t ident[4];
    std::memcpy(ident, s.approach.procName, 4);
    char name[32] = {}, r[8] = {};
    if (!db::GetApprNameAlt(s.approach.navaidFilter, ident, name, r)) name[0] = 0;
    procRecord('A', apt, r, name, out);
  } else {
    procRecord('A', "------", "---", "----------------", out);
  }
  const db::ProcRef* refs[2] = {&s.departure, &s.arrival};
  const char kinds[2] = {'D', 'V'};
  for (int i = 0; i < 2; ++i) {
    const db::ProcRef& r = *refs[i];
    if (!r.airportKey) {
      procRecord(kinds[i], "------", "---", "----------------", out);
      continue;
    }
    airportIdent(r.airportKey, apt);
    runwayText(r.runway, rwy);
    char name[40];
    // The buffer holds both names in full, but procRecord keeps only 16 characters, so a long
    // procedure name pushes out the transition.
    std::snprintf(name, sizeof name, "%.17s.%.17s", r.procName, r.transName);
    procRecord(kinds[i], apt, rwy, name, out);
  }
}

void ZrRadioRecords(const radio::NavRadioData& radio, bool fresh, VorMagVarFn magVar, std::string& out) {
  using R = radio::NavRadioData;
  const uint32_t hz = radio.u32(R::kActive);
  const bool vor = nav::FreqIsVor(hz);
  const uint8_t status = radio.u8(R::kStatus3);
  // Reception needs a fresh item and bit 7 of the status byte; stale data always shows 0.
  const int received = fresh && (status & 0x80) ? 1 : 0;
  char ident[6] = {};
  for (int i = 0; i < 5; ++i) {
    const char c = static_cast<char>(radio.u8(R::kIdent + i));
    // The identifier ends at the first byte that is not printable ASCII, which keeps control
    // characters such as CR out of the record.
    ident[i] = c >= ' ' && c < 127 ? c : 0;
    if (!ident[i]) break;
  }
  const bool known = ident[0] != 0;
  char id5[6] = "-----";
  if (known) std::snprintf(id5, sizeof id5, "%-5.5s", ident);
  char decl[8] = "----";
  // The declination is looked up only for a received VOR with an identifier; otherwise it stays
  // "----". The lookup takes units of 10 kHz, so 113700000 Hz is passed as 11370.
  if (vor && received && known && magVar) {
    const int32_t v = magVar(hz / 10000u, ident);
    // The range test keeps the signed text at four characters, as in "+012" for 12.
    if (v != db::kNrstNoMagVar && v > -1000 && v < 1000) std::snprintf(decl, sizeof decl, "%+04d", static_cast<int>(v));
  }
  const unsigned khz = hz / 1000u % 1000000u;
  if (radio.u32(R::kRadialValid)) {
    char radial[4];
    radio::RadialText(radio.u16(R::kRadial), radial);
    add(out, "e%06u%c%d%d%s%s%s\r", khz, vor ? 'V' : 'L', received, status & 1, radial, decl, id5);
  } else {
    add(out, "e%06u%c%d%d---%s%s\r", khz, vor ? 'V' : 'L', received, status & 1, decl, id5);
  }
  const uint32_t standby = radio.u32(R::kStandby);
  // The standby record is left out when the item is stale or the standby frequency is zero.
  if (fresh && standby)
    add(out, "s%06u%c%d\r", standby / 1000u % 1000000u, nav::FreqIsVor(standby) ? 'V' : 'L',
        radio.u8(R::kMonitor) == 1 ? 1 : 0);
}

// ---------------------------------------------------------------- leg list

namespace {

// Starts one leg before the active one so that the leg's starting fix is listed too; without an
// active leg the list starts at the first leg.
int firstListedLeg(const NavPlan& p) {
  const int a = MapActiveLeg(&p);
  return a > 0 ? a - 1 : 0;
}

bool atDirectStart(const NavPlan& p, int i) {
  // True for a leg after a BK, or for a DF after an IF. Such a leg is drawn from its from-point,
  // which ZrLegRecords uses as the position.
  return i > 0 && (legType(p, i - 1) == fp::NL_BK || (legType(p, i) == fp::NL_DF && legType(p, i - 1) == fp::NL_IF));
}

// The 5-character name of leg i; true when it is no fix name.
bool legName(const NavPlan& p, int i, char out[5]) {
  // The tests run in order and the first match wins: the leg's own type mostly decides before its
  // neighbours do. Each fixed text must be exactly five characters, since five bytes are copied.
  const uint32_t t = legType(p, i), next = legType(p, i + 1);
  const char* fixed = nullptr;
  if (bit(kPnavLegs, t)) fixed = "p-nav";
  else if (bit(kHoldLegs, t)) fixed = "hold ";
  else if (t == fp::NL_VM || t == fp::NL_FM) fixed = atDirectStart(p, i) && t == fp::NL_FM ? "-----" : "vect ";
  else if (t == fp::NL_VA || t == fp::NL_CA) fixed = "alt  ";
  else if (t == fp::NL_PI) fixed = "pturn";
  else if (t == fp::NL_DSC) fixed = "disco";
  else if (t == fp::NL_BK) fixed = "-----";
  else if (t == fp::NL_IF && (next == fp::NL_CF || next == fp::NL_FM)) fixed = "-----";
  else if (t == fp::NL_CF && atDirectStart(p, i)) fixed = "-----";
  else if (next == fp::NL_OB) fixed = "obs  ";
  else if (t == fp::NL_DF && atDirectStart(p, i)) fixed = "PPOS ";
  if (fixed) {
    std::memcpy(out, fixed, 5);
    return true;
  }
  MapIdent5(p.leg[i].to().ident, true, out);
  return false;
}

}  // namespace

void ZrLegHeader(const fp::NavPlan& plan, std::string& out) {
  uint8_t r[10];
  r[0] = 'X';
  r[1] = static_cast<uint8_t>(planLength(plan));
  // The active index goes out as the plan holds it, not through MapActiveLeg, so -1 is sent as
  // 0xFFFF.
  rt::wrU16(r, 2, static_cast<uint16_t>(plan.activeLeg()));
  rt::wrU32(r, 4, plan.seqWord());
  r[8] = MapSum(r + 1, 6);
  r[9] = '\r';
  out.append(reinterpret_cast<const char*>(r), sizeof r);
}

void ZrLegRecords(const fp::NavPlan& plan, std::string* records, int* count, int maxRecords) {
  *count = 0;
  const int len = planLength(plan);
  const int active = MapActiveLeg(&plan);
  // When the active leg is a hold, the mark moves to the leg before it.
  const int marked = active > 0 && bit(kHoldLegs, legType(plan, active)) ? active - 1 : active;
  for (int i = firstListedLeg(plan); i < len && *count < maxRecords; ++i) {
    const uint32_t t = legType(plan, i);
    uint8_t r[18];
    r[0] = 'x';
    // Numbers count from 1 within this list and are not plan indexes.
    r[1] = static_cast<uint8_t>(*count + 1);
    const bool unnamed = legName(plan, i, reinterpret_cast<char*>(r + 2));
    const db::WptRec fix = atDirectStart(plan, i) ? plan.leg[i].from() : plan.leg[i].to();
    char letter;
    // The leg before a DF gets 'd' ahead of everything else; then come the 'x' legs, the approach
    // flags and the waypoint type. A type without a letter of its own gets 0xCC.
    if (legType(plan, i + 1) == fp::NL_DF) letter = 'd';
    else if (bit(kXLetterLegs, t)) letter = 'x';
    else if (char a = approachLetter(plan.leg[i].legFlags())) letter = a;
    else if (fix.type == 31 || MapWptTypeLetter(fix.type) != 'P') letter = MapWptTypeLetter(fix.type);
    else letter = static_cast<char>(0xCC);
    r[7] = static_cast<uint8_t>(letter);
    // Bit 0 is the marked leg, bit 1 the plan's last leg, bit 2 a fixed text instead of a fix
    // name, bit 3 an altitude leg. An active VA that ends the plan has all four: 15.
    r[8] = static_cast<uint8_t>((i == marked ? 1 : 0) | (i == len - 1 ? 2 : 0) | (unnamed ? 4 : 0) |
                                (t == fp::NL_VA || t == fp::NL_CA ? 8 : 0));
    MapPosBytes(fix.lat, fix.lon, r + 9);
    r[16] = MapSum(r + 1, 14);
    r[17] = '\r';
    records[*count].assign(reinterpret_cast<const char*>(r), sizeof r);
    ++*count;
  }
}

namespace {

// Writes little-endian values into a buffer of kZrImageBytes. Bytes beyond the end are dropped and
// n stops there, so n is always the number of bytes really stored.
struct ImageWriter {
  uint8_t* p;
  size_t n = 0;
  void u8(uint32_t v) {
    if (n < kZrImageBytes) p[n++] = static_cast<uint8_t>(v);
  }
  void u16(uint32_t v) { u8(v & 0xFF), u8(v >> 8 & 0xFF); }
  void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
};

void segmentImage(const nav::PathSegment& s, ImageWriter& w) {
  const uint32_t count = s.count() <= nav::PathSegment::kMaxElements ? s.count() : nav::PathSegment::kMaxElements;
  w.u8(count);
  for (uint32_t k = 0; k < count; ++k) {
    const nav::PathElement& e = s.element(k);
    w.i32(e.fromLat()), w.i32(e.fromLon()), w.i32(e.toLat()), w.i32(e.toLon());
    const uint32_t kind = e.elemType() & 0xFF;
    // The low two bits hold the turn direction, and bit 7 is set for element type 254.
    w.u8((e.turnDir() & 3) | (kind == 254 ? 0x80 : 0));
    w.i32(e.ctrLat()), w.i32(e.ctrLon());
    w.u8(kind);
    // The element's length in nautical miles as 16.16 fixed point.
    const double v = e.dist();
    // 2.5 gives 163840. Zero, negative and NaN lengths give 0, and 65535 or more gives all ones,
    // so the cast stays in range.
    w.u32(!(v > 0) ? 0u : v >= 65535.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v * 65536.0));
  }
  w.u8(s.transType() & 0xFF);
}

}  // namespace

// An index outside the plan returns 0 and leaves the buffer untouched. An element takes 30 bytes
// and everything else 43, so five elements in each of the two segments make exactly 343.
size_t ZrLegImage(const fp::NavPlan& plan, int leg, uint8_t out[kZrImageBytes]) {
  if (leg < 0 || leg >= planLength(plan)) return 0;
  const NavLeg& L = plan.leg[leg];
  ImageWriter w{out};
  w.u16(0);  // the length, filled in below
  w.u8(static_cast<uint32_t>(leg));
  segmentImage(nav::BeginPath(L), w);
  segmentImage(nav::EndPath(L), w);
  const db::WptRec from = L.from(), to = L.to();
  w.i32(from.lat), w.i32(from.lon), w.i32(to.lat), w.i32(to.lon);
  w.u8(L.type() & 0xFF);
  // Leg data: the two navaid bytes, course, hold length and altitude, the arc centre of the leg.
  w.u8(L.b[NavLeg::kNavaid1]), w.u8(L.b[NavLeg::kNavaid2]);
  w.u16(L.course()), w.u16(L.holdLength()), w.u16(L.u32(NavLeg::kAltitude) & 0xFFFF);
  const nav::PathSegment& end = nav::EndPath(L);
  // The centre is taken from the first element of the end path, and only if that is an arc;
  // otherwise both coordinates are zero.
  const bool arc = end.count() > 0 && end.element(0).elemType() == nav::kElemArc;
  w.i32(arc ? end.element(0).ctrLat() : 0), w.i32(arc ? end.element(0).ctrLon() : 0);
  w.u8(L.legFlags() & fp::NLF_HOLD_TURN);
  // The variation at the leg as a 15-bit magnitude with a sign bit.
  const int mv = L.magVar();
  // This is sign and magnitude, not two's complement: -12 is written as 0x800C.
  w.u16((mv < 0 ? 0x8000u : 0u) | (static_cast<uint32_t>(mv < 0 ? -mv : mv) & 0x7FFF));
  // Filled in last, when the size is known; the length includes its own two bytes.
  rt::wrU16(out, 0, static_cast<uint16_t>(w.n));
  return w.n;
}

void ZrImageRecord(const uint8_t* image, size_t length, std::string& out) {
  out += 'W';
  out.append(reinterpret_cast<const char*>(image), length);
  // The sum covers the image with its length bytes, but not the leading 'W'.
  out += static_cast<char>(MapSum(image, length));
  out += '\r';
}

// ---------------------------------------------------------------- baro message

bool ZrBaroReader::feed(uint8_t byte, float* inHg) {
  // A start byte begins afresh at any time, so a message that lost its end byte is dropped and
  // cannot mix with the next.
  if (byte == kStx) {
    collecting_ = true;
    overflow_ = false;
    length_ = 0;
    std::memset(text_, 0, sizeof text_);
    return false;
  }
  if (!collecting_) return false;  // bytes before a message starts
  if (byte != kEtx) {
    // After an overflow the reader keeps consuming until the end byte, so the tail of a long
    // message is not taken for a new one.
    if (length_ < kZrBaroTextMax) text_[length_++] = static_cast<char>(byte);
    else overflow_ = true;
    return false;
  }
  collecting_ = false;
  text_[length_] = 0;
  // The strlen comparison rejects a message with a zero byte inside, which would otherwise be
  // parsed only up to that byte.
  if (overflow_ || length_ < 2 || text_[0] != 'r' || std::strlen(text_) != length_) return false;
  char* end = nullptr;
  const float hundredths = std::strtof(text_ + 1, &end);
  // strtof also accepts texts such as "inf" and "nan", so the result must be tested for being
  // finite.
  if (end == text_ + 1 || !std::isfinite(hundredths)) return false;
  const float v = hundredths / 100.0f;
  // The small margin allows for float rounding at both ends, so "r3299" is accepted while "r3300"
  // is not. On rejection *inHg is left as it was.
  if (!(v >= kZrBaroMin - 0.0005f && v <= kZrBaroMax + 0.0005f)) return false;
  if (inHg) *inHg = v;
  return true;
}

}  // namespace avionics
