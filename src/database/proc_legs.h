// Airport and runway routines for procedure loading: the threshold and bearing of a named runway
// end, a runway end as a waypoint, the threshold elevation of an approach's runway, the magnetic
// variation of an airport and of a navaid, and the coding of a stored procedure altitude.
// (The procedure legs themselves are read into navigation legs by the flight-plan manager,
// flightplan/fp_proc_legs.h.)
#pragma once

#include <cstdint>

#include "database/db_format.h"
#include "database/records.h"

namespace db {

// Altitude word of a navigation leg: bit 29 flight level, bits 0-28 the value.
constexpr uint32_t kAltFlightLevel = 1u << 29;
constexpr uint32_t kAltValueMask = (1u << 29) - 1;
// Codes a stored altitude field (bit 0 set: flight level A >> 1; clear: feet (A >> 1) - 1000).
// Feet below 0 are kept at 0: a negative altitude never reaches the flight-level bit.
uint32_t ProcAltitudeWord(uint16_t stored);

// Threshold (Semicircles) of runway end ident ("RW" and the end's text, e.g. "RW27L") and the
// bearing along the runway in whole degrees. False when the end is not found.
bool GetRunwayLatLon(DbKey airportKey, const char* ident, int32_t* lat, int32_t* lon, uint16_t* bearing);
// Runway end of a leg's runway code (bits 0-3 runway index, bit 4 second end) as a waypoint:
// identifier "RW" and the end's text, the threshold position, key 0. False when there is no such
// runway.
bool GetRunwayPoint(DbKey airportKey, uint8_t runwayCode, WptRec* out);
// Threshold elevation (feet) of the runway end of an approach identifier; lat/lon of the
// threshold (the airport's position when the runway has none); the airport's geoid difference.
// *found (when given) tells whether the position is the runway end's own threshold.
int32_t GetRunwayThreshold(DbKey airportKey, const uint8_t ident[4], int32_t* lat, int32_t* lon,
                           uint16_t* geoidDiff, bool* found = nullptr);
// The airport's magnetic variation in tenths of a degree (east positive).
int16_t GetLfacMagVar(DbKey airportKey);
// The variation of a navaid (kind 0: VOR record; kind 1: localizer-type record) into *variation
// (unchanged when the record gives none) and a byte of its record.
uint8_t GetApprFreq(DbKey navaidKey, uint8_t kind, int16_t* variation);
// Geoid difference value meaning "none" in an airport's flag words.
constexpr int16_t kGeoidNone = -30000;
// The airport's geoid difference (flag word 3), kGeoidNone when the airport has none.
int16_t GetLfacGeoidDiff(DbKey airportKey);

}  // namespace db
