// The airspace types that raise alerts: the type of an airspace (bits 12-15 of its record's
// first word; type 8 refined by its class byte) picks one bit of the alert type mask. The map
// draws the airspaces of an alerting type in the bright colour; the airspace alert process
// composes messages only for them.
#pragma once

#include <cstdint>

#include "database/records.h"

namespace map {

// The fixed alert type mask.
constexpr uint32_t kAirspaceAlertTypeMask = 0x0AA80888;

// The mask bit of an airspace type (0..15) with its class byte; -1 for the types that never alert
// (class D, CTR zone, D outer).
int AirspaceTypeMaskBit(uint32_t type, uint8_t classByte);

// 1 when the airspace of this record (as AirspaceGetRec gives it: header word at 0, class byte
// at 39) is of a type that alerts under the mask, else 0.
int AirspaceTypeAlerts(const uint8_t rec[db::kAirspaceRecBytes], uint32_t mask = kAirspaceAlertTypeMask);

}  // namespace map
