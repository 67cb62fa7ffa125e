// How near the aircraft is to one airspace: the horizontal distance to its boundary, whether the
// present track enters it within the look-ahead time, whether the aircraft is inside it laterally,
// and how its altitude stands to the floor and ceiling. The result goes into one row of the
// airspace alert list (db::AirspaceAlert, 20 bytes):
//
//   byte 0  u32 DbKey of the airspace record     byte 10 u16 distance in whole nm, (tenths + 5) / 10
//   byte 4  u16 airspace number                  byte 12 i32 feet below the floor (negative) or
//   byte 6  i32 distance to the boundary, tenths         above the ceiling (positive); 0 otherwise
//           of a nautical mile, 0 or more        byte 16 u32 alert state (AirspaceAlertState)
#pragma once

#include <cstdint>

#include "database/nearest.h"

namespace map {

// The airspace alert settings (fixed values).
struct SuaSettings {
  uint32_t enabled = 1;
  uint32_t spare1 = 0, spare2 = 0;
  uint16_t horizontalBuffer = 20;  // tenths of a nautical mile
  uint16_t verticalBuffer = 500;   // feet
  uint16_t lookAheadMinutes = 2;
  uint32_t typeMask = 0x0AA80888;
};
void GetSuaSettings(SuaSettings* out);

enum AirspaceAlertState : uint32_t {
  ASA_NONE = 0,
  ASA_ENTERING = 1,     // outside; the track enters within the look-ahead distance
  ASA_NEAR = 2,         // within the horizontal buffer, or inside laterally within the vertical buffer
  ASA_ABOVE = 3,        // inside laterally, above the ceiling by more than the buffer plus 30 ft
  ASA_BELOW = 4,        // inside laterally, below the floor by more than the buffer plus 30 ft
  ASA_INSIDE = 5,       // inside laterally and vertically (or laterally without an altitude)
};
// Distance in tenths that a row holds before its first evaluation.
constexpr int32_t kAirspaceUnknownDistance = 9999;

// The row's fields.
uint16_t AlertNumber(const db::AirspaceAlert& e);
int32_t AlertDistance(const db::AirspaceAlert& e);
uint16_t AlertDistanceNm(const db::AirspaceAlert& e);
int32_t AlertVerticalDistance(const db::AirspaceAlert& e);
uint32_t AlertState(const db::AirspaceAlert& e);
void AlertSetFields(db::AirspaceAlert* e, int32_t distance, int32_t verticalDistance, uint32_t state);
// A row for airspace `number` not evaluated yet: state 0, distance 9999.
db::AirspaceAlert AlertNewEntry(uint32_t key, uint16_t number);

// Distance (tenths of a nm) and bearing (tenths of a degree, 0..3599) from point 1 to point 2 by
// the flat mid-latitude formula, each rounded at the second decimal.
void DistBrgTenths(int32_t lat1, int32_t lon1, int32_t lat2, int32_t lon2, int32_t* dist, int32_t* brg);
// |a - b| in tenths of a degree folded into 0..1800.
int32_t AngleDiffTenths(int32_t a, int32_t b);

// Evaluates the airspace of the row's key from (lat, lon) at `altitude` feet (used when
// altitudeValid), ground speed `speed` knots and true track `track` (tenths). Sets the row's
// distance, distanceNm, verticalDistance and state. A row whose record cannot be read, or whose
// boundary scan is stopped because the database turned busy, keeps what it held.
void AirspaceProximity(db::AirspaceAlert* entry, int32_t lat, int32_t lon, int32_t altitude, uint32_t altitudeValid,
                       int16_t speed, uint16_t track);

}  // namespace map
