// The map-communication process: once a second it writes the moving-map block on the map
// channels (STX; the navigation records; one nearest record; the indication records; the route
// records and the route type record; ETX), then, in a rotation of five cycles, the frequency
// records of the plan's airports (three cycles, one airport each), the VOR records of the nearest
// VORs (one cycle), and nothing (one cycle). Every byte leaves through the host's map-output hook.
// The distance-and-speed answer (signal 244) is written as it arrives.
//
// Process type 29, ProcessId 0x1D0000, queue 39, semaphore "mapcom"; reader 27; timer 245.
#pragma once

#include <cstdint>
#include <string>

#include "avionics/mapout_records.h"
#include "database/nearest.h"
#include "runtime/sdl.h"
#include "runtime/signal_ids.h"

namespace avionics {

constexpr uint32_t kMapcomProcType = 29;
constexpr uint32_t kMapcomReader = 27;
constexpr uint32_t kMapcomTimer = 245;
constexpr uint32_t kMapcomPeriodMs = 1000;
constexpr uint32_t kMapcomRouteChanged = 21;
using rt::MAPCOM_SIG_ANSWER;  // taken from runtime/signal_ids.h
constexpr uint32_t kMapcomAnswerField = 551, kMapcomAnswerLengthAt = 561;
constexpr uint32_t kMapcomNearestMax = 20;
constexpr uint32_t kMapcomNearestNm = 600;

// Where the bytes go (the host's hook unless a test sets another).
using MapWriteFn = int (*)(const void* bytes, uint32_t length);
void MapcomSetWriter(MapWriteFn write);

struct MapcomState {
  // Nearest rotation: the type, its letter, the next index, the current list.
  uint32_t nearestType = 2;
  char nearestLetter = 'a';
  uint32_t nearestIndex = 0;
  uint32_t nearestCount = 0;
  db::NrstEntry nearest[kMapcomNearestMax] = {};
  uint32_t radioSlot = 0;
  uint32_t radioSubSlot = 0;
};

// One cycle from the given inputs, each write as the process makes it (STX, the navigation
// records, the nearest record, the indication records, the route records, the route type
// record, ETX, then the radio records when the rotation has any); the nearest and radio
// rotations advance as in a cycle.
using MapEmitFn = void (*)(void* context, const std::string& bytes);
void MapcomBuildCycle(const MapInputs& in, MapcomState& state, MapEmitFn emit, void* context);
// The same as one string.
std::string MapcomCycleBytes(const MapInputs& in, MapcomState& state);

void MapcomProcCreate();
void MapcomProcMain();
void MapcomReset();
rt::SdlProcess& MapcomProc();
const MapcomState& MapcomStateNow();

}  // namespace avionics
