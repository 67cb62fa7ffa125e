// The map-display process: every 500 ms it writes a block to the multifunction map display
// (STX; the main records; on every fifth block also the procedure names, the NAV radio records,
// the leg list header and records and up to 20 leg images; ETX) through the host's "MapZr"
// output. The display can send a baro correction back ("r2992" between STX and ETX), which goes
// on to the altitude process as signal 17 while it keeps coming, and with 0 once it stops.
//
// Process type 27, ProcessId 0x1B0000, queue 37, semaphore "navzr"; reader 48; timers 234
// (100 ms, the display's messages), 235 (2 s, the release check) and 236 (500 ms, the block);
// receive queue "NAVZR_RX" (165).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "avionics/mapout_records.h"
#include "runtime/queue_ids.h"
#include "runtime/signal_ids.h"
#include "runtime/sdl.h"

namespace avionics {

constexpr uint32_t kNavzrProcType = 27;
constexpr uint32_t kNavzrReader = 48;
using rt::kNavzrRxQueue;
constexpr uint32_t kNavzrRxTimer = 234, kNavzrReleaseTimer = 235, kNavzrBlockTimer = 236;
constexpr uint32_t kNavzrRxMs = 100, kNavzrReleaseMs = 2000, kNavzrBlockMs = 500;
constexpr uint32_t kNavzrRouteChanged = 21;
using rt::kNavzrRangeSignal;
constexpr uint32_t kNavzrBaroSignalBytes = 18;  // the altitude process's MapBaroSignal
constexpr int kNavzrImagesPerBlock = 20;

using ZrWriteFn = int (*)(const void* bytes, uint32_t length);
void NavzrSetWriter(ZrWriteFn write);

struct NavzrState {
  int rangeIndex = kZrStartRangeIndex;
  float range = 40;
  uint32_t blockCounter = 0;
  bool planReady = false;
  int imageIndex = 0;
  // Baro correction from the display.
  float lastBaro = 0;
  bool baroRecent = false;
};

// The CIO receive callback of "MAPZRT1": queues each byte for the 100 ms poll.
int NavzrRxCallback(const uint8_t* bytes, int count, int unused);

void NavzrProcCreate();
void NavzrProcMain();
void NavzrReset();
rt::SdlProcess& NavzrProc();

}  // namespace avionics
