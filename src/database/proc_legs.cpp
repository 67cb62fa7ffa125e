// Airport and runway routines for procedure loading.
#include "database/proc_legs.h"

#include <cstring>
#include <memory>

#include "database/db.h"
#include "database/geodesy.h"
#include "database/gridalt.h"
#include "database/texts.h"
#include "runtime/port/hw.h"

namespace db {

namespace {

// Turns airport and navaid keys into the values a procedure needs: altitudes, variation, geoid
// difference, frequency codes and runway ends. The airport routines go through unpackAirport,
// which unpacks the record afresh on each call and keeps nothing between calls, and they ask only
// for the detail parts they use. Runway positions come from hasThresholds and threshold, in that
// order, since a runway may be stored without them. Failure shows only in the return value or a
// found flag, so callers must check these before using a position.
constexpr const char* kSource = "ui\\proc";

// An unpacked airport with its flag words and runways.
struct Airport {
  LfacRec lfac;
  LfacDetails details;
  bool ok = false;
};

std::unique_ptr<Airport> unpackAirport(DbKey key, uint32_t parts) {
  auto a = std::make_unique<Airport>();
  LfacUnpk(&key, &a->lfac);
  // A record without the expected mark comes back with ok false and its details not unpacked; the
  // pointer itself is not null, so callers test ok.
  if (a->lfac.mark != kLfacMark) return a;
  LfacUnpkDetails(&a->lfac, &a->details, parts);
  a->ok = true;
  return a;
}

// Variation from a word: sign code at `shift` (1 plus, 2 minus, else none), value in the 10 bits
// above it.
int16_t signedVariation(uint32_t word, unsigned shift) {
  // With shift 4, the word 0x0320 has sign code 2 and value 12, which gives -12.
  const uint32_t code = (word >> shift) & 3;
  const auto value = static_cast<int16_t>((word >> (shift + 2)) & 0x3FF);
  return code == 1 ? value : code == 2 ? static_cast<int16_t>(-value) : 0;
}

// Must be true before threshold() is used: the top bit of byte 3 tells that the end positions
// follow the fixed part.
bool hasThresholds(const uint8_t* rw) { return (rw[3] & 0x80) != 0; }

void threshold(const uint8_t* rw, bool second, int32_t* lat, int32_t* lon) {
  // The two ends are packed in 6 bytes each, the second directly after the first.
  UnpkLatLon6(rw + kRunwayFixedRead + (second ? 6 : 0), lat, lon);
}

// The end text of a runway without trailing blanks ("14", "28L").
void endText(const char* text, char out[4]) {
  // Stops at three characters, a blank or the terminator, so the text and its final zero always
  // fit the 4 bytes of out.
  std::size_t n = 0;
  while (n < 3 && text[n] && text[n] != ' ') ++n;
  std::memcpy(out, text, n);
  out[n] = 0;
}

}  // namespace

uint32_t ProcAltitudeWord(uint16_t stored) {
  // Bit 0 marks a flight level, with the number in the bits above: 361 gives level 180. Otherwise
  // those bits are feet plus 1000: 12000 gives 6000 - 1000 = 5000 feet, and results below zero
  // become 0.
  if (stored & 1) return kAltFlightLevel | static_cast<uint32_t>(stored >> 1);
  const int32_t feet = static_cast<int32_t>(stored >> 1) - 1000;
  return feet < 0 ? 0 : static_cast<uint32_t>(feet);
}

int16_t GetLfacMagVar(DbKey airportKey) {
  if (airportKey == 0) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "GetLfacMagVar key is zero.");
    return 0;
  }
  auto a = unpackAirport(airportKey, LFAC_FLAGS);
  rt::dbgTrace(1, "F000", kSource, __LINE__, "Magvar for airport %u \r\n", airportKey);
  if (!a->ok) return 0;
  // The sign code is in bits 4-5 of the third flag word and the value above it. A failed unpack
  // also returns 0, so callers cannot tell it from no variation.
  return signedVariation(a->details.flags[2], 4);
}

int16_t GetLfacGeoidDiff(DbKey airportKey) {
  if (airportKey == 0) return kGeoidNone;
  auto a = unpackAirport(airportKey, LFAC_FLAGS);
  if (!a->ok) return kGeoidNone;
  // The word is read as signed: 0xFFE2 means -30.
  return static_cast<int16_t>(a->details.flags[3]);
}

uint8_t GetApprFreq(DbKey navaidKey, uint8_t kind, int16_t* variation) {
  if (navaidKey == 0) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "GetApprFreq key is zero.");
    return 0;
  }
  if (kind == 0) {
    // Only a VOR key is accepted here. On a wrong type or a failed read, *variation is left as the
    // caller had it.
    if (GetWptType(&navaidKey) != WPT_VOR) return 0;
    uint8_t b[4];
    if (!dbReadAt(b, navaidKey + kVorBAt, 4)) return 0;
    if (variation) *variation = signedVariation(getU16(b), 4);
    return b[2];  // the frequency code
  }
  // This layout is read from the start of the record without a type check, so the caller must pass
  // a key of the matching kind. The variation's sign code sits at bit 2 here, not at bit 4.
  if (kind == 1) {
    uint8_t b[8];
    if (!dbReadAt(b, navaidKey, 8)) return 0;
    if (variation) *variation = signedVariation(getU32(b + 4), 2);
    return b[7];
  }
  return 0;
}

bool GetRunwayLatLon(DbKey airportKey, const char* ident, int32_t* lat, int32_t* lon, uint16_t* bearing) {
  if (airportKey == 0) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "GetRunwayLatLon key is zero.");
    return false;
  }
  if (!ident) return false;
  const char* end = std::strncmp(ident, "RW", 2) == 0 ? ident + 2 : ident;
  // A two-character end is compared on two characters only, so "14" also matches a stored "14L",
  // and the first such runway with thresholds wins. "14L" has to match in full.
  const std::size_t n = std::strlen(end) < 3 ? 2 : 3;
  auto a = unpackAirport(airportKey, LFAC_RUNWAYS);
  if (a->ok) {
    for (uint32_t j = 0; j < a->details.runwayCount() && j < kMaxRunways; ++j) {
      LfacRwy texts;
      LfacRwyText(&a->details, j, &texts);
      rt::dbgTrace(1, "F000", kSource, __LINE__, "Rwy %s %s %s \r\n", texts.end1, texts.end2, texts.length);
      const uint8_t* rw = a->details.runways[j];
      // A runway without stored thresholds cannot answer, so the search goes on to the next one.
      if (!hasThresholds(rw)) continue;
      int32_t la1, lo1, la2, lo2;
      threshold(rw, false, &la1, &lo1);
      threshold(rw, true, &la2, &lo2);
      int second = -1;
      if (std::strncmp(texts.end1, end, n) == 0) second = 0;
      else if (std::strncmp(texts.end2, end, n) == 0) second = 1;
      if (second < 0) continue;
      uint32_t tenths = 0;
      uint16_t degrees = 0;
      if (second == 0) {
        if (lat) *lat = la1;
        if (lon) *lon = lo1;
        // The matched end is passed first, so the bearing runs from it towards the opposite end;
        // the distance is not used.
        DistBrgRounded(la1, lo1, la2, lo2, &tenths, &degrees);
      } else {
        if (lat) *lat = la2;
        if (lon) *lon = lo2;
        DistBrgRounded(la2, lo2, la1, lo1, &tenths, &degrees);
      }
      if (bearing) *bearing = degrees;
      return true;
    }
  }
  rt::dbgTrace(1, "F000", kSource, __LINE__, "Rwy ident not found \r\n");
  return false;
}

bool GetRunwayPoint(DbKey airportKey, uint8_t runwayCode, WptRec* out) {
  if (airportKey == 0) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "GetRunwayPoint key is zero.");
    return false;
  }
  if (!out) return false;
  out->key = 0;
  auto a = unpackAirport(airportKey, LFAC_RUNWAYS);
  // The low four bits are the runway's index in the airport record: code 0x12 is the second end of
  // runway 2, counted from 0.
  const uint32_t j = runwayCode & 0x0F;
  if (!a->ok || j >= a->details.runwayCount() || j >= kMaxRunways) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "Rwy record not found \r\n");
    return false;
  }
  // Bit 4 names the runway's second end, whichever number the runway is stored under.
  const bool second = (runwayCode & 0x10) != 0;
  LfacRwy texts;
  LfacRwyText(&a->details, j, &texts);
  char end[4];
  endText(second ? texts.end2 : texts.end1, end);
  *out = WptRec{};
  std::memset(out->ident, 0, sizeof out->ident);
  out->ident[0] = 'R';
  out->ident[1] = 'W';
  // Copies without the terminator, which the memset above has already supplied; the result reads
  // like "RW28L".
  std::memcpy(out->ident + 2, end, std::strlen(end));
  const uint8_t* rw = a->details.runways[j];
  if (hasThresholds(rw)) {
    threshold(rw, second, &out->lat, &out->lon);
  } else {
    // Without thresholds the point falls back to the airport's own position, and the function
    // still returns true.
    out->lat = a->lfac.lat;
    out->lon = a->lfac.lon;
  }
  return true;
}

int32_t GetRunwayThreshold(DbKey airportKey, const uint8_t ident[4], int32_t* lat, int32_t* lon,
                           uint16_t* geoidDiff, bool* found) {
  if (found) *found = false;
  if (airportKey == 0) {
    rt::dbgTrace(1, "F000", kSource, __LINE__, "GetRunwayThreshold key is zero.");
    if (geoidDiff) *geoidDiff = static_cast<uint16_t>(kGeoidNone);
    return 0;
  }
  auto a = unpackAirport(airportKey, LFAC_FLAGS | LFAC_RUNWAYS);
  const int16_t elevation = static_cast<int16_t>(a->details.flags[1]);
  const int16_t geoid = a->ok ? static_cast<int16_t>(a->details.flags[3]) : kGeoidNone;
  if (geoidDiff) *geoidDiff = static_cast<uint16_t>(geoid);
  // The airport's position is the default; a matching runway with thresholds replaces it below,
  // and only then is found set.
  if (lat) *lat = a->lfac.lat;
  if (lon) *lon = a->lfac.lon;
  if (!ident || !a->ok) return elevation;
  uint32_t n = ident[1] & 0x3F;
  bool reciprocal = false;
  // Runways are looked up by the lower number of the pair: 28 becomes 10 with reciprocal set.
  if (n >= 19) {
    n -= 18;
    reciprocal = true;
  }
  const uint32_t desIdx = (ident[0] & 0x20) ? 4 : ident[0] >> 6;
  rt::dbgTrace(1, "F000", kSource, __LINE__, "rwy = %u, desc = %u, elev = %d geoidDiff = %d\r\n", n, desIdx, elevation,
               geoid);
  static const uint32_t kDirect[5] = {0, 1, 2, 3, 4};
  // Codes 1 and 2 change places for the reciprocal end, as side designators do when seen from the
  // other direction; the others stay.
  static const uint32_t kReciprocal[5] = {0, 2, 1, 3, 4};
  const uint32_t want = reciprocal ? kReciprocal[desIdx] : kDirect[desIdx];
  int32_t offset = 0;
  for (uint32_t j = 0; j < a->details.runwayCount() && j < kMaxRunways; ++j) {
    const uint8_t* rw = a->details.runways[j];
    const uint16_t d = getU16(rw + 1);
    // Bits 7-12 hold the number and bits 13-15 the designator code: 0x2500 is number 10, code 1.
    const uint32_t number = (d >> 7) & 0x3F, code = d >> 13;
    rt::dbgTrace(1, "F000", kSource, __LINE__, "check rwy %u, desc %u\r\n", number, code);
    if (!(number == n || (number >= 19 && number == n + 18)) || code != want) continue;
    // Tells whether the wanted end is the one the runway is stored under. For a wanted 28, a
    // runway stored as 10 gives the second end, one stored as 28 the first.
    const bool first = (number == n && !reciprocal) || (number != n && reciprocal);
    uint32_t raw = getU16(rw + (first ? 7 : 9)) & 0x3FF;
    // The height offset is a signed 10-bit value: 0x3F6 is 1014 - 1024 = -10. It applies even when
    // the runway has no thresholds.
    offset = (raw & 0x200) ? static_cast<int32_t>(raw) - 0x400 : static_cast<int32_t>(raw);
    if (hasThresholds(rw)) {
      int32_t la, lo;
      threshold(rw, !first, &la, &lo);
      if (lat) *lat = la;
      if (lon) *lon = lo;
      if (found) *found = true;
    }
    break;
  }
  rt::dbgTrace(1, "F000", kSource, __LINE__, "offset = %d\r\n", offset);
  // With no matching runway the offset is still 0, so the result is the plain airport elevation.
  return offset + elevation;
}

}  // namespace db
