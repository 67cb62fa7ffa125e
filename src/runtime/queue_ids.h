// The firmware's message queues: one name per queue. Every process has one queue, found from its
// ProcessId (process_ids.h); the other queues belong to a task of their own (a receiver, the timer
// service, the airspace check) and are named here. Every module and test takes its queue from
// this table.
#pragma once

#include <cstdint>

#include "runtime/process_ids.h"

namespace rt {

// The queue of a process: type + 10 for ProcessIds of 0x10000 and more, 90 - type otherwise.
constexpr uint32_t processQueue(ProcessId pid) {
  const int32_t type = static_cast<int32_t>(pid) >> 16;
  if (type >= 1) return static_cast<uint32_t>(type + 10);
  return static_cast<uint32_t>(90 - type);
}

// The queues of the processes, first and last (the start-up process's .. the altitude process's).
constexpr uint32_t kFirstProcessQueue = processQueue(kStartupProcess);
constexpr uint32_t kLastProcessQueue = processQueue(kAltituProcess);

constexpr uint32_t kTimerQueueId = 10;     // "G2_Timer": requests to the timer service
constexpr uint32_t kGpsRxQueue = 151;      // "GPS_RX": the GPS receiver's bytes
constexpr uint32_t kNavCommQueue = 153;    // "NAVCOMM_RX": the NAV/COM radio's bytes
constexpr uint32_t kXpdrQueue = 154;       // "XPDR": the transponder's bytes
constexpr uint32_t kHrzComQueue = 160;     // "HRZCOM": the cross-link's bytes
constexpr uint32_t kAltEncQueue = 162;     // "ALTENC": the altitude encoder's bytes
constexpr uint32_t kKovoQueue = 164;       // "KOVO": the distance-and-speed radio's bytes
constexpr uint32_t kNavzrRxQueue = 165;    // "NAVZR_RX": the map output's answers
constexpr uint32_t kAeroCoQueue = 166;     // "AEROCO": the CO detector's bytes
constexpr uint32_t kAirspaceQueue = 177;   // "AIRSPACE": requests to the airspace check

}  // namespace rt
