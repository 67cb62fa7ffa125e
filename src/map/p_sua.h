// The airspace alert process "sua": every 15 s it looks at the airspaces near the aircraft. It
// keeps up to 30 nearby airspaces sorted by distance (a full search from the database, then up to
// five cheaper re-evaluations of the same list while the aircraft stays within 0.17578125 degrees),
// and ten alert slots for the nearest ten. An airspace of an alerting type that enters or leaves an
// alert state posts or clears the system message of its slot (message slots 0 to 9). A slot freed
// while its message is up (the airspace left the nearest ten, or the alerts were switched off in
// the system settings) clears the message.
//
// Process type 7, ProcessId 0x070000, queue 17, timer 144; reader 49 of common data items 0
// (GpsData), 14 (AltitudeData) and 12 (SysModeType, airspace alerts on at byte 31).
#pragma once

#include <cstdint>

#include "database/nearest.h"
#include "runtime/altitude_data.h"
#include "runtime/gps_data.h"
#include "runtime/sdl.h"
#include "runtime/sysmode.h"

namespace map {

constexpr uint32_t kSuaProcType = 7;
constexpr uint32_t kSuaReader = 49;
constexpr uint32_t kSuaTimer = 144;
constexpr uint32_t kSuaPeriodMs = 15000;

constexpr uint32_t kSuaListRoom = 32;
constexpr uint32_t kSuaListMax = 30;
constexpr uint32_t kSuaSlots = 10;
constexpr int16_t kSuaChecksPerSearch = 5;
constexpr int32_t kSuaNearMove = 0x200000;  // Semicircles: 0.17578125 degrees
constexpr uint16_t kSuaFree = 0xFFFF;

struct SuaSlot {
  uint16_t number = kSuaFree;  // airspace number; kSuaFree when the slot is free
  uint16_t pending = 0;
  uint16_t lastState = 0;
  uint16_t index = kSuaFree;   // index into the list
  uint16_t posted = 0;         // 1 while the slot's message is set
};

struct SuaData {
  uint32_t alertsOn = 1;
  uint32_t suppressNew = 0;
  db::AirspaceAlert list[kSuaListRoom] = {};
  int16_t count = 0;
  db::NrstAirspaceState search;
  int32_t lastLat = 0, lastLon = 0;
  int16_t checks = kSuaChecksPerSearch;  // incremental checks since the last full search
  SuaSlot slots[kSuaSlots];
  uint32_t checksDone = 0;   // checks run (with a database and a valid position) since power-on
  uint32_t fullSearches = 0;  // of them, full searches
  rt::GpsData gps{};
  rt::AltitudeData altitude{};
  rt::SysModeType sysMode{};
};

// One check of the list and the slots (speed in knots, track in tenths of a degree).
void AirspaceAlertCheck(uint32_t suppressNew, float altitude, uint32_t altitudeValid, int32_t lat, int32_t lon,
                        float groundSpeed, uint16_t track, uint32_t gpsValid);
// Frees the ten slots (clearing each slot's message that is up), forgets the last position,
// empties the list and makes the next check a full search.
void AirspaceAlertReset();
// The slots follow the first ten list entries; composes the messages of the slots that changed.
void AirspaceAlertUpdate(uint32_t suppressNew);

void SuaProcCreate();
void SuaProcMain();
// Power-on state of the process and its data.
void SuaReset();
rt::SdlProcess& SuaProc();
SuaData& Sua();

}  // namespace map
